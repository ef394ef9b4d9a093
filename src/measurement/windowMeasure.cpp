// The main window's measuring: device discovery and the analyser run.
#include "measurement/analyserargs.h"
#include "measurement/analyserlimits.h"
#include "measurement/devicelisting.h"
#include "measurement/readinghistory.h"
#include "prefs/prefs.h"
#include "shell/appcontext.h"
#include "base/diagnostic.h"
#include "shell/interface.h"
#include "shell/windowInit.h"

#include <QLabel>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace quorla {

std::optional<QList<DeviceRecord>> Mywindow::getSounddevices() {
    const PlatformForm form = platformForm(_ctx->system());
    const std::optional<QString> program = prefs.text("FFmpeg");
    if (!program || program->isEmpty())
        return std::nullopt;

    QProcess listing;
    const bool onStdout = listingOnStandardOutput(form);
    // Only the listing's own stream is read; the other goes where ours goes.
    listing.setProcessChannelMode(onStdout ? QProcess::ForwardedErrorChannel
                                           : QProcess::ForwardedOutputChannel);
#ifdef Q_OS_WIN
    listing.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
    });
#endif
    listing.start(*program, listingArguments(form), QIODevice::ReadOnly);
    if (!listing.waitForStarted())
        return std::nullopt;
    // A hung FFmpeg must not keep the window from opening.
    if (!listing.waitForFinished(analyserLimits().listingTimeoutMs)) {
        listing.kill();
        listing.waitForFinished();
        return std::nullopt;
    }
    const QByteArray bytes =
        onStdout ? listing.readAllStandardOutput() : listing.readAllStandardError();
    return parseDeviceListing(form, bytes);
}

void Mywindow::start() {
    const QString device = prefs.text("inputdevice").value_or(QStringLiteral("None"));
    if (device.contains(QLatin1String("None"))) {
        warnuser(QStringLiteral("Pick an input device first!"));
        return;
    }
    if (!ui->label_status->text().contains(QLatin1String("Stop"))) {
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
    leaveFileGraph();
    beginRunLog(QString());

    // The previous run has ended (start refuses otherwise); only the current one is kept.
    if (proc)
        proc->deleteLater();
    auto* run = new QProcess(this);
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
    connect(run, &QProcess::readyReadStandardOutput, this, [this, run] {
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
    if (!proc) {
        info_status(QStringLiteral("Stopped"));
        return;
    }
    if (proc->state() == QProcess::Running)
        proc->write("q");
}

void Mywindow::readStdOutput() {
    if (!proc)
        return;
    status.append(proc->readAllStandardOutput());
    if (!status.batchReady() || forcestop)
        return;
    const AnalyserOutput::Batch batch = status.takeBatch();
    for (const MeterReading& reading : batch.readings)
        addReading(last_values, reading);
    logReadings(batch.readings);
    // A batch cut short by a line missing a value draws nothing.
    if (batch.complete && !batch.readings.isEmpty())
        plot(batch.readings.back());
}

void Mywindow::renderdone(int exitCode, QProcess::ExitStatus exitStatus) {
    diag(QStringLiteral("%1 %2 code / status").arg(exitCode).arg(int(exitStatus)));
    info_status(QStringLiteral("Stopped"));
    forcestop = false;
    if (proc)
        status.append(proc->readAllStandardOutput());
    status.finish();
    const QString summary = status.summary();
    endRunLog(summary);
    resetplot(true);
    warnuser(summary);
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
