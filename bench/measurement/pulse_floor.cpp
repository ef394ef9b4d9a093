// The floor for bench_pulse_run: a minimal Qt window of Quorla's size making the same visible
// changes as a metering window, 10 times a second, with nothing behind them: a new status
// text, a redrawn level bar, the graph scrolled one pixel with a new column at its right edge.
// Runs until it is ended.
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kTickMs = 100;     // a reading every 100 ms, as FFmpeg prints them
constexpr int kBarWidth = 40;    // pixels
constexpr int kPlotWidth = 700;  // pixels
constexpr int kPlotHeight = 480; // pixels

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets); // as Quorla starts
    QApplication app(argc, argv);
    QMainWindow window;
    auto* central = new QWidget(&window);
    auto* rows = new QVBoxLayout(central);
    auto* status = new QLabel(QStringLiteral("Stopped"), central);
    auto* panels = new QHBoxLayout;
    auto* bar = new QLabel(central);
    auto* plot = new QLabel(central);
    panels->addWidget(bar);
    panels->addWidget(plot);
    rows->addWidget(status);
    rows->addLayout(panels);
    window.setCentralWidget(central);
    window.move(48, 57);
    window.resize(828, 616);

    QImage graph(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
    graph.fill(Qt::black);
    QImage level(kBarWidth, kPlotHeight, QImage::Format_RGB32);
    int tick = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++tick;
        const double m = -23 + 3 * ((tick % 20) - 10) / 10.0; // LUFS, a level that moves
        status->setText(QStringLiteral("M: %1\tS: %2\tI: %3 LUFS\tLRA: %4 LU\tTP: %5 dBFS")
                            .arg(m, 0, 'f', 1)
                            .arg(m + 0.5, 0, 'f', 1)
                            .arg(-23.0, 0, 'f', 1)
                            .arg(2.0, 0, 'f', 1)
                            .arg(-3.0, 0, 'f', 1));
        const int height = int((m + 59) / 36 * kPlotHeight);
        level.fill(Qt::black);
        QPainter(&level).fillRect(0, kPlotHeight - height, kBarWidth, height, Qt::green);
        bar->setPixmap(QPixmap::fromImage(level));
        // The graph scrolls one pixel in place and takes a new column.
        QPainter painter(&graph);
        painter.drawImage(-1, 0, graph);
        painter.fillRect(kPlotWidth - 1, 0, 1, kPlotHeight, Qt::black);
        painter.fillRect(kPlotWidth - 1, kPlotHeight - height, 1, height, Qt::green);
        painter.end();
        plot->setPixmap(QPixmap::fromImage(graph));
    });
    timer.start(kTickMs);
    window.show();
    return app.exec();
}
