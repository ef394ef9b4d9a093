#pragma once

#include <memory>
#include <optional>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace quorla::test {

// A private PulseAudio server for one test: a null sink "testsink" at 48 kHz stereo whose
// monitor "testsink.monitor" can be captured. Clients of this process (and its children) reach
// it through PULSE_SERVER while it lives.
class PulseServer {
public:
    enum class Launch { Now, Later };

    // Later: clients are pointed at the server's socket, but the server runs only after start().
    explicit PulseServer(Launch launch = Launch::Now);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Whether the server runs and the monitor source is listed; why() tells otherwise.
    bool ok() const { return ok_; }
    QString why() const { return why_; }

    // Plays a 1 kHz sine into the sink ("testsink" unless another is named), peak amplitude
    // per channel (1.0 = 0 dBFS), with a 20 ms playback buffer so the sound reaches the sink at
    // once.
    std::unique_ptr<QProcess> playTone(double left, double right, int seconds,
                                       const QString& sink = "testsink") const;
    // Plays a 1 kHz sine on both channels whose peak amplitude follows `amplitude`, an FFmpeg
    // expression of the time t in seconds (for example "if(lt(t,4),0.07,0.03)").
    std::unique_ptr<QProcess> playLevels(const QString& amplitude, int seconds) const;

    // Whether the sink plays: a client's stream is connected to it and running, so what is
    // played reaches its monitor from now on.
    bool playing(const QString& sink = "testsink") const;
    // Waits until the sink plays (see playing()); false when it did not within the time.
    bool waitForPlayback(int timeoutMs = 10000, const QString& sink = "testsink") const;

    // Ends the server (SIGTERM, as a user's restart does) and starts it again on the same
    // socket, fresh: only the sink "testsink". start() waits until the monitor is listed.
    void stop();
    bool start();

    // The server's process id while it runs (to freeze it with SIGSTOP, say).
    qint64 processId() const { return daemon_.processId(); }

    // Unloads the null sink "testsink" (no other), as when a device is unplugged: its monitor
    // vanishes.
    bool unloadSink() const;
    // Makes that source the one the server records from by default (and moves captures to
    // when theirs goes away).
    bool setDefaultSource(const QString& name) const;
    // Makes that sink the server's default output: where players play unless told otherwise.
    bool setDefaultSink(const QString& name) const;

    // Adds a null sink with that name and description (its monitor's description is
    // "Monitor of " and the description); the module's index, or -1.
    int loadNullSink(const QString& name, const QString& description) const;
    bool unloadModule(int index) const;

    static constexpr const char* monitor = "testsink.monitor";
    static constexpr const char* monitorDescription = "Monitor of Null Output";

private:
    std::unique_ptr<QProcess> play(const QString& source, const QString& sink = "testsink") const;
    // Runs pactl with the arguments; its standard output, or nothing when it failed.
    static std::optional<QByteArray> pactl(const QStringList& arguments);

    QTemporaryDir runtime_;
    QProcess daemon_;
    QByteArray previousServer_;
    bool hadServer_ = false;
    bool ok_ = false;
    QString why_;
};

} // namespace quorla::test
