// The main window's meter drawing and panel layout.
#include "base/diagnostic.h"
#include "display/meterarith.h"
#include "display/meterpainter.h"
#include "shell/appcontext.h"
#include "shell/interface.h"
#include "shell/windowInit.h"

#include <QLabel>
#include <QResizeEvent>

namespace quorla {

namespace {

QString readingText(const MeterReading& r) {
    return QStringLiteral("M: ") + r.M + QStringLiteral("\tS: ") + r.S + QStringLiteral("\tI: ") +
           r.I + QStringLiteral(" LUFS") + QStringLiteral("\tLRA: ") + r.LRA +
           QStringLiteral(" LU") + QStringLiteral("\tTP: ") + r.TPK + QStringLiteral(" dBFS");
}

QSize panelSize(const QLabel* panel) {
    return panel->frameGeometry().size();
}

} // namespace

MeterNumbers Mywindow::meterNumbers() const {
    return MeterNumbers{readNumber(prefs.text("target").value_or(QString())),
                        prefs.text("truepeak").value_or(QString())};
}

void Mywindow::plot(const MeterReading& reading) {
    info_status(readingText(reading));
    const MeterNumbers numbers = meterNumbers();

    bool drawn = false;
    ui->label_current->setPixmap(QPixmap::fromImage(
        MeterPainter::bar(panelSize(ui->label_current), reading, numbers, &drawn)));
    if (!drawn)
        diag(QStringLiteral("WTF ") + readingText(reading));

    const QSize plotSize = panelSize(ui->label_plot);
    if (plotSize.isEmpty())
        return;
    oldimage = MeterPainter::scroll(plotSize, oldimage, column, reading, numbers);
    ui->label_plot->setPixmap(QPixmap::fromImage(oldimage));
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
    if (!redraw)
        last_values.clear();
    ui->label_plot->setPixmap(QPixmap::fromImage(oldimage));

    // Bar: empty until the next reading.
    ui->label_current->setPixmap(
        QPixmap::fromImage(MeterPainter::blank(panelSize(ui->label_current))));
}

void Mywindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const QRect inside = geometry();
    const PanelLayout layout =
        panelLayout(inside.width(), inside.height(), platformForm(_ctx->system()));
    ui->label_scale->setFixedSize(ui->label_scale->width(), layout.panelHeight);
    ui->label_current->move(layout.currentX, ui->label_current->y());
    ui->label_current->setFixedSize(ui->label_current->width(), layout.panelHeight);
    ui->label_plot->setFixedSize(layout.plotWidth, layout.panelHeight);
    resetplot(true);
}

} // namespace quorla
