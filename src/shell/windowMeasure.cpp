// The main window's live run: starting and stopping the engine's analyser run, and showing what
// the engine tells of it and of a file run.
#include "base/diagnostic.h"
#include "display/statustext.h"
#include "measurement/analyserargs.h"
#include "measurement/integrationtext.h"
#include "prefs/prefs.h"
#include "shell/appcontext.h"
#include "shell/interface.h"
#include "shell/windowInit.h"

#include <QComboBox>
#include <utility>

namespace quorla {

void Mywindow::start() {
    // The chooser's "None" item is no device. While it shows, a stored choice may still wait
    // for its device (the list still coming, or the device away): startff tells which.
    if (!deviceItemChosen() && !deviceChoiceStored()) {
        warnuser(QStringLiteral("Pick an input device first!"));
        return;
    }
    if (!meterStopped()) {
        warnAlreadyRunning();
        return;
    }
    info_status(startingStatus());
    startff();
}

void Mywindow::startff() {
    if (!deviceItemChosen() && !deviceChoiceStored())
        return;
    if (!devicesListed) {
        // The device list is still coming: the start goes on when it arrives.
        startWaitsForDevices = true;
        return;
    }
    const PlatformForm form = platformForm(_ctx->system());
    const QString program = prefs.textValue(Pref::FFmpeg);

    // The chosen item's own identity is what is captured (Windows: the name, macOS: the
    // index, Linux: the source name), so of two devices of one name the chosen one is measured.
    const QComboBox* box = ui->comboBox_inputdevice;
    if (!deviceItemChosen()) {
        refuseUnavailableDevice(prefs.textValue(Pref::InputDevice));
        return;
    }
    const QString input = box->currentData().toString();
    runDevice = {sounddevicenamelist.value(box->currentIndex()), input};
    const QStringList arguments = meteringArguments(form, input);
    diag(program);
    diag(QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
    runEndNote_.clear();
    engine_->startRun(program, arguments);
}

void Mywindow::stop() {
    if (measuringFile()) {
        cancelFileMeasurement();
        return;
    }
    const bool runLaunched = engine_->stopRun();
    if (startWaitsForDevices) {
        startWaitsForDevices = false;
        info_status(stoppedStatus());
        return;
    }
    if (!runLaunched)
        info_status(stoppedStatus());
}

void Mywindow::connectEngine() {
    connect(engine_.get(), &Engine::reading, this, &Mywindow::showReading);
    connect(engine_.get(), &Engine::integrationChanged, this, &Mywindow::showIntegration);
    connect(engine_.get(), &Engine::runEnded, this, &Mywindow::showRunEnd);
    connect(engine_.get(), &Engine::fileEnded, this, &Mywindow::onFileFinished);
    connect(engine_.get(), &Engine::fileProgress, this, [this](int percent) {
        if (!fileBar)
            return;
        filePercentKnown = true;
        fileBar->setRange(0, 100);
        fileBar->setValue(percent);
    });
    connect(engine_.get(), &Engine::fileLeft, this, [this] { resetplot(true); });
    // The box comes from the event loop, not from inside the engine's handling of a batch.
    connect(engine_.get(), &Engine::logFailed, this, &Mywindow::warnRunLog, Qt::QueuedConnection);
}

void Mywindow::showReading(const MeterReading& reading) {
    plot(reading);
    if (measuringFile() && fileBar && !filePercentKnown)
        fileBar->setRange(0, 0); // no duration: a busy indicator
}

void Mywindow::showRunEnd(const RunEnd& end) {
    info_status(stoppedStatus());
    const QString note = std::exchange(runEndNote_, QString());
    if (end.reason == RunEnd::Reason::FailedToStart) {
        warnuser(runEndText(end));
        return;
    }
    // Why the run ended, then Quorla's own figures when the integration was paused or reset,
    // as they stood at the end.
    const LoudnessIntegrator& integration = engine_->integration();
    const QString text = runEndText(end, note) + integrationSummary(integration);
    warnRunLog(end.logError);
    resetplot(true);
    showIntegration();
    // The verdict first, judged on the figures the window shows: Quorla's own once the
    // integration was paused or reset, FFmpeg's whole-run summary otherwise.
    const QString verdict =
        integration.intervened()
            ? verdictText(integration.integrated().value_or(-qInf()), integration.maxTruePeak(),
                          true,
                          QStringLiteral("judged on Quorla's figures since the pause or "
                                         "reset"))
            : verdictText(end.summary, true);
    warnuser((verdict.isEmpty() ? QString() : verdict + QLatin1Char('\n')) + text,
             end.summaryAlone() ? QStringLiteral("Summary") : QStringLiteral("Warning"));
}

void Mywindow::warnRunLog(const QString& error) {
    if (!error.isEmpty())
        warnuser(QStringLiteral("The run's log could not be written: ") + error);
}

void Mywindow::shutdownAnalyser() {
    engine_->shutdown();
}

} // namespace quorla
