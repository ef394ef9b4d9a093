// The main window's meter drawing and panel layout.
#include "base/diagnostic.h"
#include "display/meterarith.h"
#include "display/meterpainter.h"
#include "display/meterstyle.h"
#include "display/readoutpainter.h"
#include "display/statustext.h"
#include "measurement/loudnessstandards.h"
#include "shell/appcontext.h"
#include "shell/interface.h"
#include "shell/readoutwindow.h"
#include "shell/windowInit.h"

#include <cmath>
#include <QFileInfo>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

namespace quorla {

namespace {

// How long the bar keeps showing an over after the reading that passed the limit (s).
constexpr double kPeakHoldSeconds = 2.0;
constexpr int kStateInset = 4;       // the state's distance from the plot's corner, pixels
constexpr double kSilenceLUFS = -70; // the absolute gate: quieter is silence

QSize panelSize(const QLabel* panel) {
    return panel->frameGeometry().size();
}

// What a screen reader says of the panels besides their names.
QString scaleDescription(const MeterNumbers& numbers) {
    return QStringLiteral("Loudness in LU relative to the target of %1 LUFS: %2 at the top, "
                          "%3 at the bottom; the band marks the target plus or minus %4 LU.")
        .arg(numbers.target ? QString::number(*numbers.target, 'g', 6) : QStringLiteral("-"))
        .arg(QString::asprintf("%+g", numbers.range.top),
             QString::asprintf("%+g", numbers.range.bottom),
             QString::number(numbers.tolerance, 'g', 3));
}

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

MeterNumbers Mywindow::meterNumbers() const {
    const bool safe = prefs.boolValue(Pref::SafeColours);
    const QString target = prefs.text(Pref::Target).value_or(QString());
    MeterNumbers numbers{readNumber(target), prefs.text(Pref::TruePeak).value_or(QString()), safe};
    // The band shows the standard's tolerance when the values are a standard's: for a file
    // the standard's own, for the live meter the one it allows live programmes.
    // A measured file lying outside the usual scale moves it.
    const std::vector<FilePoint>& file = engine_->measuredFile().graph;
    if (numbers.target && !file.empty()) {
        std::optional<double> lowest, loudest;
        for (const FilePoint& p : file)
            if (p.S && std::isfinite(*p.S)) {
                loudest = std::max(loudest.value_or(*p.S), *p.S);
                // Below the absolute gate a level is silence, which says nothing of the file.
                if (*p.S > kSilenceLUFS)
                    lowest = std::min(lowest.value_or(*p.S), *p.S);
            }
        numbers.range = fileScaleRange(lowest, loudest, *numbers.target);
    }
    if (const std::optional<LoudnessStandard> standard = matchingStandard(target, numbers.truepeak))
        numbers.tolerance = file.empty() ? standard->liveTolerance : standard->tolerance;
    return numbers;
}

qreal Mywindow::panelRatio() const {
    return ui->label_plot->devicePixelRatioF();
}

MeterState Mywindow::meterState() const {
    if (measuringFile())
        return MeterState{MeterState::File, fileMeasuring_, true};
    if (engine_->running())
        return MeterState{engine_->integration().paused() ? MeterState::Paused : MeterState::Live};
    if (!engine_->measuredFile().graph.empty())
        return MeterState{MeterState::File,
                          QFileInfo(engine_->measuredFile().result.path).fileName()};
    return MeterState{MeterState::Stopped};
}

void Mywindow::showState() {
    const MeterState state = meterState();
    if (readoutWindow_)
        readoutWindow_->setState(state);
    if (stateShown_ == state)
        return;
    stateShown_ = state;
    const QString text = stateText(state);
    ui->label_state->setText(text);
    ui->label_state->setToolTip(text);
    ui->label_state->setAccessibleDescription(text);
    ui->label_state->setVisible(!text.isEmpty());
    placeState();
    // The status line's figures stand still once the run has ended.
    ui->label_status->setStyleSheet(
        figureStale(state, Figure::M)
            ? QStringLiteral("QLabel { color: %1; }").arg(meterstyle::readoutStale.name())
            : QString());
}

void Mywindow::placeState() {
    QLabel* label = ui->label_state;
    const int room = std::max(0, ui->label_plot->width() / 2);
    const QString full = stateText(stateShown_.value_or(MeterState{}));
    const QString shown = label->fontMetrics().elidedText(full, Qt::ElideMiddle, room);
    if (label->text() != shown)
        label->setText(shown);
    label->adjustSize();
    label->move(ui->label_plot->width() - label->width() - kStateInset, kStateInset);
}

void Mywindow::plot(const MeterReading& reading) {
    info_status(statusLine(reading));
    const MeterNumbers numbers = meterNumbers();
    const qreal dpr = panelRatio();
    // Peak hold: an over stays on the bar for a while after the reading that passed the limit,
    // counted in the audio's time, so that a file measured fast holds it as long.
    const std::optional<double> time = readNumber(reading.time);
    const bool warns = peakWarns(reading, numbers.truepeak);
    if (warns)
        lastOverTime_ = time;
    else if (lastOverTime_ &&
             (!time || *time < *lastOverTime_ || *time - *lastOverTime_ >= kPeakHoldSeconds))
        lastOverTime_.reset();
    overHeld_ = !warns && lastOverTime_.has_value();
    ui->label_current->setAccessibleDescription(barDescription(&reading, numbers));
    ui->label_plot->setAccessibleDescription(graphDescription(&reading, numbers));
    showReadoutReading(reading);

    bool drawn = false;
    QImage bar =
        MeterPainter::bar(panelSize(ui->label_current), reading, numbers, &drawn, dpr, overHeld_);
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
    if (oldimage.size() != MeterPainter::deviceSize(plotSize, dpr) ||
        oldimage.devicePixelRatio() != dpr ||
        !MeterPainter::scrollInPlace(oldimage, column, reading, numbers))
        oldimage = MeterPainter::scroll(plotSize, oldimage, column, reading, numbers, dpr);
    ui->label_plot->setPixmap(QPixmap::fromImage(QImage(oldimage)));
}

void Mywindow::resetplot(bool redraw) {
    const qreal dpr = panelRatio();
    // Reset forgets a measured file's graph as well as the history.
    if (!redraw)
        engine_->forgetReadings();
    const MeterNumbers numbers = meterNumbers();
    ui->label_scale->setPixmap(QPixmap::fromImage(MeterPainter::scale(
        panelSize(ui->label_scale), platformForm(_ctx->system()), dpr, numbers.range)));
    ui->label_scale->setAccessibleDescription(scaleDescription(numbers));

    const QSize plotSize = panelSize(ui->label_plot);
    const std::deque<MeterReading>& history = engine_->history();
    const std::vector<FilePoint>& fileGraph = engine_->measuredFile().graph;
    if (fileGraph.empty()) {
        oldimage = MeterPainter::plot(plotSize, numbers, redraw ? &history : nullptr, dpr);
        column = MeterPainter::cleanColumn(oldimage);
    } else {
        oldimage = MeterPainter::wholeFile(plotSize, numbers, fileGraph, dpr);
        column = MeterPainter::cleanColumn(MeterPainter::plot(plotSize, numbers, nullptr, dpr));
    }
    ui->label_plot->setPixmap(QPixmap::fromImage(oldimage));
    showTimeAxis();
    const MeterReading* newest = history.empty() ? nullptr : &history.front();
    ui->label_plot->setAccessibleDescription(graphDescription(newest, numbers));

    placeState();
    // Bar: empty until the next reading, and no over held.
    lastOverTime_.reset();
    overHeld_ = false;
    ui->label_current->setPixmap(
        QPixmap::fromImage(MeterPainter::blank(panelSize(ui->label_current), dpr)));
    ui->label_current->setAccessibleDescription(barDescription(nullptr, numbers));
    if (redraw)
        showReadoutNumbers();
    else
        clearReadout();
}

TimeAxis Mywindow::timeAxis() const {
    const MeasuredFile& file = engine_->measuredFile();
    if (file.graph.empty())
        return TimeAxis{};
    // A file's own time: its duration, else its readings' (one every 100 ms).
    constexpr double kReadingSeconds = 0.1;
    return TimeAxis{false, kReadingSeconds,
                    file.result.duration.value_or(double(file.graph.size()) * kReadingSeconds)};
}

void Mywindow::showTimeAxis() {
    const TimeAxis axis = timeAxis();
    const QSize size(ui->label_plot->width(), MeterPainter::timeAxisHeight());
    ui->label_axis->setGeometry(QRect(QPoint(0, ui->label_plot->height() - size.height()), size));
    ui->label_axis->setPixmap(QPixmap::fromImage(MeterPainter::timeAxis(size, axis, panelRatio())));
    QStringList said;
    for (const auto& tick : MeterPainter::timeTicks(size.width(), axis, panelRatio()))
        said << MeterPainter::timeLabel(tick.first, axis.live);
    ui->label_axis->setAccessibleDescription(
        (axis.live ? QStringLiteral("Time before now: ") : QStringLiteral("Time in the file: ")) +
        said.join(QStringLiteral(", ")));
}

void Mywindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!screenWatched_ && windowHandle()) {
        // A move to a screen of another device-pixel ratio draws the panels for it.
        connect(windowHandle(), &QWindow::screenChanged, this, [this] { screenChanged(); });
        screenWatched_ = true;
    }
    if (oldimage.devicePixelRatio() != panelRatio())
        screenChanged();
    if (!readoutRestored_) {
        readoutRestored_ = true;
        if (prefs.boolValue(Pref::Readout))
            openReadout();
    }
}

void Mywindow::screenChanged() {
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
    ui->label_scale->setFixedSize(ui->label_scale->width(), layout.panelHeight);
    ui->label_current->move(layout.currentX, ui->label_current->y());
    ui->label_current->setFixedSize(ui->label_current->width(), layout.panelHeight);
    ui->label_plot->setFixedSize(layout.plotWidth, layout.panelHeight);
    resetplot(true);
}

} // namespace quorla
