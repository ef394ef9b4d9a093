/*
 * Runs a pulseaudio daemon in a temporary folder and points PULSE_SERVER at its socket for the
 * object's life. The constructor sets the variable before the daemon starts, start() polls pactl
 * until the monitor source is listed, and the destructor stops the daemon before it restores the
 * variable. Queries and changes go through short pactl processes that inherit the variable, while
 * tones come from ffmpeg players that the caller owns.
 */
#include "support/pulseserver.h"

#include "support/wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace quorla::test {

namespace {

constexpr int kReadyTimeoutMs = 15000;

} // namespace

// An unset variable and an empty one both read as an empty byte array, so hadServer_ keeps them
// apart for the destructor.
PulseServer::PulseServer(Launch launch)
    : previousServer_(qgetenv("PULSE_SERVER")),
      hadServer_(qEnvironmentVariableIsSet("PULSE_SERVER")) {
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Set for Launch::Later too: until start() brings the socket up, clients fail to connect
    // instead of reaching the user's own server.
    qputenv("PULSE_SERVER", ("unix:" + runtime_.path() + "/native").toUtf8());
    if (launch == Launch::Now)
        start();
    else
        why_ = "not started yet";
}

PulseServer::~PulseServer() {
    stop();
    if (hadServer_)
        qputenv("PULSE_SERVER", previousServer_);
    else
        qunsetenv("PULSE_SERVER");
}

// May be called again after stop(). The socket path stays the same, so PULSE_SERVER needs no
// change; a failure leaves ok_ false and its reason in why_.
bool PulseServer::start() {
    ok_ = false;
    const QString pulseaudio = QStandardPaths::findExecutable("pulseaudio");
    if (pulseaudio.isEmpty() || QStandardPaths::findExecutable("pactl").isEmpty()) {
        why_ = "pulseaudio or pactl is not installed";
        return false;
    }
    const QString socket = runtime_.path() + "/native";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    // The variable names the socket this daemon itself serves, so it is kept from the daemon,
    // while the pactl children still inherit it.
    env.remove("PULSE_SERVER");
    daemon_.setProcessEnvironment(env);
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the output of earlier runs, so after a restart why_ can quote those as well.
    daemon_.setStandardOutputFile(runtime_.path() + "/pulseaudio.log", QIODevice::Append);
    // -n: no default.pa, so no saved volumes; the sink keeps 48 kHz so nothing is resampled.
    daemon_.start(pulseaudio,
                  {"--daemonize=no", "--exit-idle-time=-1", "-n",
                   "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                   "--load=module-null-sink sink_name=testsink rate=48000 channels=2"});
    if (!daemon_.waitForStarted()) {
        why_ = "pulseaudio did not start: " + daemon_.errorString();
        return false;
    }

    QElapsedTimer timer;
    timer.start();
    // A started process is not yet a listening one, hence the polling. The time is checked between
    // tries only, so a pactl call that hangs can add about 5 seconds to the limit.
    while (timer.elapsed() < kReadyTimeoutMs && daemon_.state() == QProcess::Running) {
        const std::optional<QByteArray> sources = pactl({"list", "short", "sources"});
        if (sources && sources->contains(monitor)) {
            ok_ = true;
            why_.clear();
            return true;
        }
        QThread::msleep(100);
    }
    QFile log(runtime_.path() + "/pulseaudio.log");
    log.open(QIODevice::ReadOnly);
    why_ =
        "the monitor source did not appear; pulseaudio said: " + QString::fromUtf8(log.readAll());
    return false;
}

// Does nothing more when no daemon runs, which lets the destructor follow an explicit stop(). A
// daemon that ignores SIGTERM for 3 seconds is killed.
void PulseServer::stop() {
    ok_ = false;
    if (daemon_.state() == QProcess::NotRunning)
        return;
    daemon_.terminate();
    if (!daemon_.waitForFinished(3000)) {
        daemon_.kill();
        daemon_.waitForFinished(3000);
    }
}

// Blocks for up to 5 seconds. A failed start, a timeout, a crash and a non-zero exit code all give
// nullopt; a success that prints nothing still gives a value, so the setters test has_value()
// alone.
std::optional<QByteArray> PulseServer::pactl(const QStringList& arguments) {
    QProcess run;
    run.start(QStandardPaths::findExecutable("pactl"), arguments);
    if (!run.waitForFinished(5000) || run.exitStatus() != QProcess::NormalExit ||
        run.exitCode() != 0)
        return std::nullopt;
    return run.readAllStandardOutput();
}

bool PulseServer::unloadSink() const {
    // "index<TAB>module-null-sink<TAB>sink_name=testsink ..." in the module list.
    const std::optional<QByteArray> modules = pactl({"list", "short", "modules"});
    if (!modules)
        return false;
    for (const QByteArray& line : modules->split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // The module's arguments are compared word by word, so a sink named testsink2 does not
        // match.
        if (fields.size() >= 3 && fields[1] == "module-null-sink" &&
            fields[2].split(' ').contains("sink_name=testsink"))
            return unloadModule(fields[0].toInt());
    }
    return false;
}

bool PulseServer::playing(const QString& sink) const {
    // "index<TAB>name<TAB>module<TAB>sample format<TAB>state" for each sink.
    const std::optional<QByteArray> sinks = pactl({"list", "short", "sinks"});
    if (!sinks)
        return false;
    for (const QByteArray& line : sinks->split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // The output's last newline leaves a piece with one field, which the size check drops
        // before fields[4] is read.
        if (fields.size() >= 5 && fields[1] == sink.toUtf8())
            return fields[4].trimmed() == "RUNNING";
    }
    return false;
}

bool PulseServer::waitForPlayback(int timeoutMs, const QString& sink) const {
    return waitUntil([&] { return playing(sink); }, timeoutMs);
}

bool PulseServer::setDefaultSource(const QString& name) const {
    return pactl({"set-default-source", name}).has_value();
}

bool PulseServer::setDefaultSink(const QString& name) const {
    return pactl({"set-default-sink", name}).has_value();
}

int PulseServer::loadNullSink(const QString& name, const QString& description) const {
    // The description goes in as it stands, so any quoting that the module's argument parser needs
    // must be part of the text.
    const std::optional<QByteArray> out =
        pactl({"load-module", "module-null-sink", "sink_name=" + name, "rate=48000",
               "sink_properties=device.description=" + description});
    bool ok = false;
    // pactl prints the new module's index; output that is no number gives -1, like a failed call.
    const int index = out ? out->trimmed().toInt(&ok) : -1;
    return ok ? index : -1;
}

bool PulseServer::unloadModule(int index) const {
    return pactl({"unload-module", QString::number(index)}).has_value();
}

std::unique_ptr<QProcess> PulseServer::playTone(double left, double right, int seconds,
                                                const QString& sink) const {
    const QString sine = QStringLiteral("%1*sin(2*PI*1000*t)");
    // One expression per channel, parted by "|": 1.0 and 0.5 for 3 seconds give
    // aevalsrc=1*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=48000:d=3.
    return play(QStringLiteral("aevalsrc=%1|%2:s=48000:d=%3")
                    .arg(sine.arg(left, 0, 'g', 9), sine.arg(right, 0, 'g', 9))
                    .arg(seconds),
                sink);
}

std::unique_ptr<QProcess> PulseServer::playLevels(const QString& amplitude, int seconds) const {
    // The parentheses make an amplitude such as 0.1+t scale the sine as a whole.
    const QString sine = QStringLiteral("(%1)*sin(2*PI*1000*t)").arg(amplitude);
    // Quoted, so that the expression's commas do not split the filter graph.
    return play(QStringLiteral("aevalsrc='%1|%1':s=48000:d=%2").arg(sine).arg(seconds));
}

// -re paces the source in real time, so the player runs about as long as the tone. Destroying the
// returned QProcess kills a player that still runs, so the caller must hold it while the sound is
// needed.
std::unique_ptr<QProcess> PulseServer::play(const QString& source, const QString& sink) const {
    auto player = std::make_unique<QProcess>();
    player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player->start(QStandardPaths::findExecutable("ffmpeg"),
                  {"-hide_banner", "-nostats", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                   source, "-f", "pulse", "-buffer_duration", "20", "-device", sink, "tone"});
    player->waitForStarted();
    return player;
}

} // namespace quorla::test
