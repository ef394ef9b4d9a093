// The main window's measuring: device discovery and the analyser run.
#include "base/diagnostic.h"
#include "measurement/analyserargs.h"
#include "measurement/analyserlimits.h"
#include "measurement/analyserprocess.h"
#include "measurement/devicediscovery.h"
#include "measurement/devicelisting.h"
#include "measurement/integrationtext.h"
#include "measurement/outputgatherer.h"
#include "measurement/readinghistory.h"
#include "prefs/prefs.h"
#include "shell/appcontext.h"
#include "shell/interface.h"
#include "shell/windowInit.h"

#include <QLabel>

namespace quorla {

void Mywindow::start() {
    const QString device = prefs.text("inputdevice").value_or(QStringLiteral("None"));
    if (device.contains(QLatin1String("None"))) {
        warnuser(QStringLiteral("Pick an input device first!"));
        return;
    }
    if (!meterStopped()) {
        warnuser(QStringLiteral("Already running, stop first!"));
        return;
    }
    info_status(QStringLiteral("Starting..."));
    startff();
}

void Mywindow::startff() {
    const QString device = prefs.text("inputdevice").value_or(QStringLiteral("None"));
    if (device == QLatin1String("None"))
        return;
    if (!devicesListed) {
        // The device list is still coming: the start goes on when it arrives.
        startWaitsForDevices = true;
        return;
    }
    const PlatformForm form = platformForm(_ctx->system());
    const QString program = prefs.text("FFmpeg").value_or(QString());

    QString input = device;
    if (form != PlatformForm::Windows) {
        // macOS captures by index, Linux by source name: both kept beside the chosen name.
        const int at = sounddevicenamelist.indexOf(device);
        if (at < 0 || at >= sounddevicenumlist.size()) {
            info_status(QStringLiteral("Stopped"));
            warnuser(QStringLiteral("The input device ") + device +
                     QStringLiteral(" is not available; pick another one."));
            return;
        }
        input = sounddevicenumlist[at];
    }
    const QStringList arguments = meteringArguments(form, input);
    diag(program);
    diag(QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));

    forcestop = false;
    status.clear();
    clearIntegration();
    leaveFileGraph();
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
        info_status(QStringLiteral("Stopped"));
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
        info_status(QStringLiteral("Stopped"));
        return;
    }
    if (!proc) {
        info_status(QStringLiteral("Stopped"));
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
    for (const MeterReading& reading : batch.readings) {
        addReading(last_values, reading);
        integrate(reading);
    }
    logReadings(batch.readings);
    // A batch cut short by a line missing a value draws nothing.
    if (batch.complete && !batch.readings.isEmpty())
        plot(withIntegration(batch.readings.back(), integration_));
}

void Mywindow::renderdone(int exitCode, QProcess::ExitStatus exitStatus) {
    diag(QStringLiteral("%1 %2 code / status").arg(exitCode).arg(int(exitStatus)));
    info_status(QStringLiteral("Stopped"));
    const bool stopAsked = forcestop;
    forcestop = false;
    if (proc)
        status.append(proc->readAllStandardOutput());
    status.finish();
    const QString report = status.endOfRun(stopAsked, exitCode, exitStatus == QProcess::CrashExit);
    endRunLog(status.summary());
    resetplot(true);
    showIntegration();
    warnuser(report + integrationSummary(integration_) + verdictText(status.summary(), true));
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
