// The main window's meter drawing and panel layout.
#include "base/diagnostic.h"
#include "display/meterarith.h"
#include "display/meterpainter.h"
#include "display/readoutpainter.h"
#include "display/statustext.h"
#include "shell/appcontext.h"
#include "shell/interface.h"
#include "shell/windowInit.h"

#include <cmath>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

namespace quorla {

namespace {

// The size is in device-independent pixels, so the drawing code passes the pixel ratio beside it.
// Image sizes are compared through MeterPainter::deviceSize, not with this value.
QSize panelSize(const QLabel* panel) {
    return panel->frameGeometry().size();
}

// What a screen reader says of the panels besides their names.
QString scaleDescription(const MeterNumbers& numbers) {
    return QStringLiteral("Loudness in LU relative to the target of %1 LUFS: +12 at the top, "
                          "-24 at the bottom; the band marks the target plus or minus 1 LU.")
        .arg(numbers.target ? QString::number(*numbers.target, 'g', 6) : QStringLiteral("-"));
}

// A null reading means there is nothing to show, as after resetplot. The peak limit stays the text
// of the preference and is inserted as it was entered.
QString barDescription(const MeterReading* reading, const MeterNumbers& numbers) {
    if (!reading)
        return QStringLiteral("Momentary loudness: no reading.");
    const QString level =
        QStringLiteral("Momentary loudness M %1 LUFS.").arg(figureText(readNumber(reading->M)));
    return peakWarns(*reading, numbers.truepeak)
               ? level +
                     QStringLiteral(" True peak over the limit of %1 dBTP.").arg(numbers.truepeak)
               : level;
}

QString graphDescription(const MeterReading* reading, const MeterNumbers& numbers) {
    if (!reading)
        return QStringLiteral("Short-term loudness over time: no reading.");
    const std::optional<double> s = readNumber(reading->S);
    QString text = QStringLiteral("Short-term loudness S %1 LUFS").arg(figureText(s));
    // The distance needs a finite S and a target. With S at -20 and a target of -23 the difference
    // is 3, so a positive figure means louder than the target. Otherwise the text goes straight on
    // to I.
    if (s && std::isfinite(*s) && numbers.target)
        text += QStringLiteral(", %1 LU from the target").arg(figureText(*s - *numbers.target));
    text +=
        QStringLiteral("; integrated I %1 LUFS; true peak %2 dBTP")
            .arg(figureText(readNumber(reading->I)), figureText(readNumber(highestPeak(*reading))));
    if (peakWarns(*reading, numbers.truepeak))
        text += QStringLiteral(", over the limit");
    return text + QLatin1Char('.');
}

} // namespace

// Read from the preferences on each call, so a changed target, limit or colour choice takes effect
// at the next reading or redraw.
MeterNumbers Mywindow::meterNumbers() const {
    const bool safe = prefs.boolValue(Pref::SafeColours);
    return MeterNumbers{readNumber(prefs.text(Pref::Target).value_or(QString())),
                        prefs.text(Pref::TruePeak).value_or(QString()), safe};
}

// The graph panel's ratio stands for all three panels, and showEvent compares it with that of
// oldimage.
qreal Mywindow::panelRatio() const {
    return ui->label_plot->devicePixelRatioF();
}

// Shows one new reading: the texts first, then the bar, then the graph moved on by one step. The
// graph step builds on oldimage and column, which resetplot prepares.
void Mywindow::plot(const MeterReading& reading) {
    info_status(statusLine(reading));
    const MeterNumbers numbers = meterNumbers();
    const qreal dpr = panelRatio();
    ui->label_current->setAccessibleDescription(barDescription(&reading, numbers));
    ui->label_plot->setAccessibleDescription(graphDescription(&reading, numbers));
    showReadoutReading(reading);

    bool drawn = false;
    QImage bar = MeterPainter::bar(panelSize(ui->label_current), reading, numbers, &drawn, dpr);
    // A steady level leaves the bar as it is: no repaint.
    if (bar != ui->label_current->pixmap(Qt::ReturnByValue).toImage())
        ui->label_current->setPixmap(QPixmap::fromImage(std::move(bar)));
    if (!drawn)
        // The values as FFmpeg printed them: the status line shows no value for them.
        diag(QStringLiteral("WTF M: ") + reading.M + QStringLiteral("\tS: ") + reading.S);

    // The graph comes last because an empty panel ends the method here. The status line,
    // descriptions, readout and bar are up to date by then, and oldimage stays as it was.
    const QSize plotSize = panelSize(ui->label_plot);
    if (plotSize.isEmpty())
        return;
    // The label lets go of the image it shows, so the step scrolls the pixels in place, and the
    // new pixmap shares them: no copy of the panel per reading.
    ui->label_plot->setPixmap(QPixmap());
    // The checks run left to right: scrollInPlace is tried only on an image whose size and ratio
    // fit the panel. If one differs, or scrolling in place fails, scroll builds a new image from
    // the old one.
    if (oldimage.size() != MeterPainter::deviceSize(plotSize, dpr) ||
        oldimage.devicePixelRatio() != dpr ||
        !MeterPainter::scrollInPlace(oldimage, column, reading, numbers))
        oldimage = MeterPainter::scroll(plotSize, oldimage, column, reading, numbers, dpr);
    // The temporary QImage shares its pixels with oldimage and can be given away to the pixmap,
    // while oldimage keeps its own reference for the next step.
    ui->label_plot->setPixmap(QPixmap::fromImage(QImage(oldimage)));
}

// Draws all panels anew. With redraw true the kept readings are painted again, as after a resize;
// with false they are forgotten first and the panels start empty.
void Mywindow::resetplot(bool redraw) {
    const qreal dpr = panelRatio();
    const MeterNumbers numbers = meterNumbers();
    ui->label_scale->setPixmap(QPixmap::fromImage(
        MeterPainter::scale(panelSize(ui->label_scale), platformForm(_ctx->system()), dpr)));
    ui->label_scale->setAccessibleDescription(scaleDescription(numbers));

    // Reset forgets a measured file's graph as well as the history.
    if (!redraw)
        engine_->forgetReadings();
    // What follows must come after forgetReadings, which also empties the measured file's graph: a
    // Reset then finds no file graph and takes the first branch below.
    const QSize plotSize = panelSize(ui->label_plot);
    const std::deque<MeterReading>& history = engine_->history();
    const std::vector<FilePoint>& fileGraph = engine_->measuredFile().graph;
    if (fileGraph.empty()) {
        oldimage = MeterPainter::plot(plotSize, numbers, redraw ? &history : nullptr, dpr);
        column = MeterPainter::cleanColumn(oldimage);
    } else {
        oldimage = MeterPainter::wholeFile(plotSize, numbers, fileGraph, dpr);
        // The column is taken from a plot drawn without readings, because oldimage holds the
        // file's curve here. Later calls of plot() pass this column on when they scroll.
        column = MeterPainter::cleanColumn(MeterPainter::plot(plotSize, numbers, nullptr, dpr));
    }
    ui->label_plot->setPixmap(QPixmap::fromImage(oldimage));
    // The history is newest first, so its front is the latest reading. An empty history gives
    // null, which graphDescription words as no reading.
    const MeterReading* newest = history.empty() ? nullptr : &history.front();
    ui->label_plot->setAccessibleDescription(graphDescription(newest, numbers));

    // Bar: empty until the next reading.
    ui->label_current->setPixmap(
        QPixmap::fromImage(MeterPainter::blank(panelSize(ui->label_current), dpr)));
    ui->label_current->setAccessibleDescription(barDescription(nullptr, numbers));
    if (redraw)
        showReadoutNumbers();
    else
        clearReadout();
}

void Mywindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The native window handle may not exist before the window is shown, so the connection is made
    // here. Show events can come repeatedly, and the flag keeps it to one connection.
    if (!screenWatched_ && windowHandle()) {
        // A move to a screen of another device-pixel ratio draws the panels for it.
        connect(windowHandle(), &QWindow::screenChanged, this, [this] { screenChanged(); });
        screenWatched_ = true;
    }
    if (oldimage.devicePixelRatio() != panelRatio())
        screenChanged();
    if (!readoutRestored_) {
        // Set once, so hiding and showing the window again does not reopen a readout that was
        // closed in between.
        readoutRestored_ = true;
        if (prefs.boolValue(Pref::Readout))
            openReadout();
    }
}

void Mywindow::screenChanged() {
    // True keeps the history and a file's graph; only their pixels are made again at the new
    // ratio.
    resetplot(true);
    showIntegration();
}

void Mywindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const QRect inside = geometry();
    // The central area has been laid out for the new size before this handler runs.
    const CentralArea area{centralWidget()->height(), ui->label_scale->y()};
    const PanelLayout layout =
        panelLayout(inside.width(), inside.height(), platformForm(_ctx->system()), area);
    // The scale and the bar keep their widths and take only the new height, while the graph takes
    // both from the layout. All three sizes must be set before resetplot, which reads them back
    // from the labels to size its images.
    ui->label_scale->setFixedSize(ui->label_scale->width(), layout.panelHeight);
    ui->label_current->move(layout.currentX, ui->label_current->y());
    ui->label_current->setFixedSize(ui->label_current->width(), layout.panelHeight);
    ui->label_plot->setFixedSize(layout.plotWidth, layout.panelHeight);
    resetplot(true);
}

} // namespace quorla
