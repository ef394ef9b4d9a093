// The main window's live run: starting and stopping the analyser, reading its output and
// its end.
#include "base/diagnostic.h"
#include "display/statustext.h"
#include "measurement/analyserargs.h"
#include "measurement/analyserlimits.h"
#include "measurement/analyserprocess.h"
#include "measurement/figuretext.h"
#include "measurement/integrationtext.h"
#include "measurement/outputgatherer.h"
#include "measurement/readinghistory.h"
#include "prefs/prefs.h"
#include "shell/appcontext.h"
#include "shell/interface.h"
#include "shell/windowInit.h"

#include <QComboBox>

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
    runDeviceLost = false;
    const QStringList arguments = meteringArguments(form, input);
    diag(program);
    diag(QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));

    forcestop = false;
    status.clear();
    clearIntegration();
    leaveFileGraph();
    liveRows.clear();
    liveClosing.clear();
    beginRunLog(QString());

    // The previous run has ended (start refuses otherwise); only the current one is kept.
    if (proc)
        proc->deleteLater();
    auto* run = new AnalyserProcess(this);
    proc = run;
    connect(run, &QProcess::finished, this,
            [this, run](int exitCode, QProcess::ExitStatus exitStatus) {
                if (run == proc)
                    renderdone(exitCode, exitStatus);
            });
    connect(run, &QProcess::errorOccurred, this, [this, run, program](QProcess::ProcessError e) {
        // A run that never started sends no finished notification: go back to idle here.
        if (e != QProcess::FailedToStart || run != proc)
            return;
        forcestop = false;
        info_status(stoppedStatus());
        warnuser(QStringLiteral("Could not start the analyser FFmpeg at \"") + program +
                 QStringLiteral("\": ") + run->errorString());
    });
    new OutputGatherer(run, [this, run] {
        if (run == proc)
            readStdOutput();
    });
    run->setProcessChannelMode(QProcess::MergedChannels);
    run->start(program, arguments, QIODevice::Unbuffered | QIODevice::ReadWrite);
}

void Mywindow::stop() {
    if (measuringFile()) {
        cancelFileMeasurement();
        return;
    }
    forcestop = true;
    if (startWaitsForDevices) {
        startWaitsForDevices = false;
        info_status(stoppedStatus());
        return;
    }
    if (!proc) {
        info_status(stoppedStatus());
        return;
    }
    if (proc->state() == QProcess::Running) {
        proc->write("q");
    } else if (proc->state() == QProcess::Starting) {
        // Still being started: the "q" goes out as soon as the process runs.
        QProcess* run = proc;
        connect(run, &QProcess::started, run, [run] { run->write("q"); });
    }
}

void Mywindow::readStdOutput() {
    if (!proc)
        return;
    status.append(proc->readAllStandardOutput());
    if (!status.batchReady() || forcestop)
        return;
    const AnalyserOutput::Batch batch = status.takeBatch();
    QList<LoggedReading> rows;
    rows.reserve(batch.readings.size());
    for (const MeterReading& reading : batch.readings) {
        addReading(last_values, reading);
        integrate(reading);
        rows.append(loggedReading(reading, true));
    }
    logReadings(rows);
    // A batch cut short by a line missing a value draws nothing.
    if (batch.complete && !batch.readings.isEmpty())
        plot(withIntegration(batch.readings.back(), integration_));
}

void Mywindow::renderdone(int exitCode, QProcess::ExitStatus exitStatus) {
    diag(QStringLiteral("%1 %2 code / status").arg(exitCode).arg(int(exitStatus)));
    info_status(stoppedStatus());
    const bool stopAsked = forcestop;
    forcestop = false;
    if (proc)
        status.append(proc->readAllStandardOutput());
    status.finish();
    QString report = status.endOfRun(stopAsked, exitCode, exitStatus == QProcess::CrashExit);
    if (runDeviceLost) {
        report = QStringLiteral("The input device %1 (%2) went away, so the measurement ended.\n\n")
                     .arg(runDevice.device, runDevice.num) +
                 report;
        runDeviceLost = false;
    }
    // The figures the window shows at the end: FFmpeg's summary, or Quorla's integration once
    // paused or reset (and where FFmpeg printed no summary).
    SummaryFigures shown = shownSummaryFigures(status.summary());
    if (integration_.intervened() || !status.hasSummary())
        shown = {integration_.integrated(), integration_.loudnessRange()};
    liveClosing = runLogSummaryRows(status.summary(), shown.I, shown.LRA);
    endRunLog(liveClosing);
    resetplot(true);
    showIntegration();
    // A run stopped and answered with its summary shows it as such; anything else that ended
    // the run is a warning.
    const bool summaryAlone = stopAsked && status.hasSummary();
    warnuser(shownSummary(report) + integrationSummary(integration_) +
                 verdictText(status.summary(), true),
             summaryAlone ? QStringLiteral("Summary") : QStringLiteral("Warning"));
}

void Mywindow::shutdownAnalyser() {
    if (!proc)
        return;
    // The window is going: no notification of this run may reach it any more.
    proc->disconnect(this);
    if (proc->state() != QProcess::NotRunning) {
        if (proc->state() == QProcess::Running)
            proc->write("q");
        if (!proc->waitForFinished(analyserLimits().quitGraceMs)) {
            proc->kill();
            proc->waitForFinished(analyserLimits().quitGraceMs);
        }
    }
}

} // namespace quorla
