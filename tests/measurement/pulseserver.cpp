/*
 * Runs a throwaway PulseAudio daemon in a temporary folder and plays FFmpeg-generated sines into
 * its null sink. The constructor starts the daemon, points this process's PULSE_SERVER at its
 * socket and polls pactl until the monitor source shows up. The helpers start pactl or ffmpeg as
 * child processes that find the daemon through that inherited variable, so they need a constructor
 * that succeeded. The destructor stops the daemon and puts the variable back.
 */
#include "measurement/pulseserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace quorla::test {

namespace {

constexpr int kReadyTimeoutMs = 15000;

} // namespace

PulseServer::PulseServer()
    : previousServer_(qgetenv("PULSE_SERVER")),
      hadServer_(qEnvironmentVariableIsSet("PULSE_SERVER")) {
    const QString pulseaudio = QStandardPaths::findExecutable("pulseaudio");
    const QString pactl = QStandardPaths::findExecutable("pactl");
    if (pulseaudio.isEmpty() || pactl.isEmpty()) {
        why_ = "pulseaudio or pactl is not installed";
        return;
    }
    // The socket below accepts clients without authentication, so this owner-only folder is what
    // limits who can reach it.
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = runtime_.path() + "/native";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    env.remove("PULSE_SERVER");
    daemon_.setProcessEnvironment(env);
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    // With the channels merged, errors land in this file too, and the failure path below reads it
    // back for why().
    daemon_.setStandardOutputFile(runtime_.path() + "/pulseaudio.log");
    // -n: no default.pa, so no saved volumes; the sink keeps 48 kHz so nothing is resampled.
    daemon_.start(pulseaudio,
                  {"--daemonize=no", "--exit-idle-time=-1", "-n",
                   "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                   "--load=module-null-sink sink_name=testsink rate=48000 channels=2"});
    if (!daemon_.waitForStarted()) {
        why_ = "pulseaudio did not start: " + daemon_.errorString();
        return;
    }
    // Must come before the polling: pactl is given no environment of its own and inherits this
    // one.
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());

    QElapsedTimer timer;
    timer.start();
    // The limit is checked only between polls, so one begun just before 15 s can add up to 5 s
    // more. A daemon that exits ends the wait early.
    while (timer.elapsed() < kReadyTimeoutMs && daemon_.state() == QProcess::Running) {
        QProcess list;
        list.start(pactl, {"list", "short", "sources"});
        if (list.waitForFinished(5000) && list.readAllStandardOutput().contains(monitor)) {
            ok_ = true;
            return;
        }
        QThread::msleep(100);
    }
    QFile log(runtime_.path() + "/pulseaudio.log");
    log.open(QIODevice::ReadOnly);
    why_ =
        "the monitor source did not appear; pulseaudio said: " + QString::fromUtf8(log.readAll());
}

PulseServer::~PulseServer() {
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(3000)) {
            daemon_.kill();
            daemon_.waitForFinished(3000);
        }
    }
    // qgetenv() gives an empty value both for an unset variable and for one set to nothing; the
    // flag keeps the two apart.
    if (hadServer_)
        qputenv("PULSE_SERVER", previousServer_);
    else
        qunsetenv("PULSE_SERVER");
}

bool PulseServer::unloadSink() const {
    QProcess pactl;
    // Unloading by name removes every null sink, including those added by loadNullSink();
    // unloadModule() takes out a single one.
    pactl.start(QStandardPaths::findExecutable("pactl"), {"unload-module", "module-null-sink"});
    return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit &&
           pactl.exitCode() == 0;
}

int PulseServer::loadNullSink(const QString& name, const QString& description) const {
    QProcess pactl;
    pactl.start(QStandardPaths::findExecutable("pactl"),
                {"load-module", "module-null-sink", "sink_name=" + name, "rate=48000",
                 "sink_properties=device.description=" + description});
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0)
        return -1;
    bool ok = false;
    // On success pactl prints the new module's index, which unloadModule() accepts.
    const int index = pactl.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? index : -1;
}

bool PulseServer::unloadModule(int index) const {
    QProcess pactl;
    pactl.start(QStandardPaths::findExecutable("pactl"), {"unload-module", QString::number(index)});
    return pactl.waitForFinished(5000) && pactl.exitCode() == 0;
}

std::unique_ptr<QProcess> PulseServer::playTone(double left, double right, int seconds) const {
    const QString sine = QStringLiteral("%1*sin(2*PI*1000*t)");
    // The bar separates the channels: 0.5 and 0.25 give
    // "0.5*sin(2*PI*1000*t)|0.25*sin(2*PI*1000*t)".
    return play(QStringLiteral("aevalsrc=%1|%2:s=48000:d=%3")
                    .arg(sine.arg(left, 0, 'g', 9), sine.arg(right, 0, 'g', 9))
                    .arg(seconds));
}

std::unique_ptr<QProcess> PulseServer::playLevels(const QString& amplitude, int seconds) const {
    const QString sine = QStringLiteral("(%1)*sin(2*PI*1000*t)").arg(amplitude);
    // Quoted, so that the expression's commas do not split the filter graph.
    return play(QStringLiteral("aevalsrc='%1|%1':s=48000:d=%2").arg(sine).arg(seconds));
}

std::unique_ptr<QProcess> PulseServer::play(const QString& source) const {
    auto player = std::make_unique<QProcess>();
    player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -re feeds the tone at real-time pace, so it lasts about as long as its duration says. The
    // caller must hold on to the returned process, since destroying a running QProcess kills it.
    player->start(QStandardPaths::findExecutable("ffmpeg"),
                  {"-hide_banner", "-nostats", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                   source, "-f", "pulse", "-buffer_duration", "20", "-device", "testsink", "tone"});
    player->waitForStarted();
    return player;
}

} // namespace quorla::test
