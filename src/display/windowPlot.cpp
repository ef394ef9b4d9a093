// The main window's meter drawing and panel layout.
#include "base/diagnostic.h"
#include "display/meterarith.h"
#include "display/meterpainter.h"
#include "display/statustext.h"
#include "shell/appcontext.h"
#include "shell/interface.h"
#include "shell/windowInit.h"

#include <QLabel>
#include <QResizeEvent>

namespace quorla {

namespace {

QSize panelSize(const QLabel* panel) {
    return panel->frameGeometry().size();
}

} // namespace

MeterNumbers Mywindow::meterNumbers() const {
    return MeterNumbers{readNumber(prefs.text("target").value_or(QString())),
                        prefs.text("truepeak").value_or(QString())};
}

void Mywindow::plot(const MeterReading& reading) {
    info_status(statusLine(reading));
    const MeterNumbers numbers = meterNumbers();

    bool drawn = false;
    QImage bar = MeterPainter::bar(panelSize(ui->label_current), reading, numbers, &drawn);
    // A steady level leaves the bar as it is: no repaint.
    if (bar != ui->label_current->pixmap(Qt::ReturnByValue).toImage())
        ui->label_current->setPixmap(QPixmap::fromImage(std::move(bar)));
    if (!drawn)
        // The values as FFmpeg printed them: the status line shows no value for them.
        diag(QStringLiteral("WTF M: ") + reading.M + QStringLiteral("\tS: ") + reading.S);

    const QSize plotSize = panelSize(ui->label_plot);
    if (plotSize.isEmpty())
        return;
    // The label lets go of the image it shows, so the step scrolls the pixels in place, and the
    // new pixmap shares them: no copy of the panel per reading.
    ui->label_plot->setPixmap(QPixmap());
    if (oldimage.size() != plotSize ||
        !MeterPainter::scrollInPlace(oldimage, column, reading, numbers))
        oldimage = MeterPainter::scroll(plotSize, oldimage, column, reading, numbers);
    ui->label_plot->setPixmap(QPixmap::fromImage(QImage(oldimage)));
}

void Mywindow::resetplot(bool redraw) {
    ui->label_scale->setPixmap(QPixmap::fromImage(
        MeterPainter::scale(panelSize(ui->label_scale), platformForm(_ctx->system()))));

    if (!redraw) {
        // Reset forgets a measured file's graph as well as the history.
        fileGraph.clear();
        fileRows.clear();
        fileSummary.clear();
    }
    const QSize plotSize = panelSize(ui->label_plot);
    if (fileGraph.empty()) {
        oldimage = MeterPainter::plot(plotSize, meterNumbers(), redraw ? &last_values : nullptr);
        column = MeterPainter::cleanColumn(oldimage);
    } else {
        oldimage = MeterPainter::wholeFile(plotSize, meterNumbers(), fileGraph);
        column = MeterPainter::cleanColumn(MeterPainter::plot(plotSize, meterNumbers()));
    }
    if (!redraw) {
        last_values.clear();
        liveRows.clear();
        liveClosing.clear();
    }
    ui->label_plot->setPixmap(QPixmap::fromImage(oldimage));

    // Bar: empty until the next reading.
    ui->label_current->setPixmap(
        QPixmap::fromImage(MeterPainter::blank(panelSize(ui->label_current))));
}

void Mywindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const QRect inside = geometry();
    // The central area has been laid out for the new size before this handler runs.
    const CentralArea area{centralWidget()->height(), ui->label_scale->y()};
    const PanelLayout layout =
        panelLayout(inside.width(), inside.height(), platformForm(_ctx->system()), area);
    ui->label_scale->setFixedSize(ui->label_scale->width(), layout.panelHeight);
    ui->label_current->move(layout.currentX, ui->label_current->y());
    ui->label_current->setFixedSize(ui->label_current->width(), layout.panelHeight);
    ui->label_plot->setFixedSize(layout.plotWidth, layout.panelHeight);
    resetplot(true);
}

} // namespace quorla
