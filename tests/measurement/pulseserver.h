#pragma once

#include <memory>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace quorla::test {

// A private PulseAudio server for one test: a null sink "testsink" at 48 kHz stereo whose
// monitor "testsink.monitor" can be captured. Clients of this process (and its children) reach
// it through PULSE_SERVER while it lives.
class PulseServer {
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Whether the server runs and the monitor source is listed; why() tells otherwise.
    bool ok() const { return ok_; }
    QString why() const { return why_; }

    // Plays a 1 kHz sine into the sink, peak amplitude per channel (1.0 = 0 dBFS), with a
    // 20 ms playback buffer so the sound reaches the sink at once.
    std::unique_ptr<QProcess> playTone(double left, double right, int seconds) const;
    // Plays a 1 kHz sine on both channels whose peak amplitude follows `amplitude`, an FFmpeg
    // expression of the time t in seconds (for example "if(lt(t,4),0.07,0.03)").
    std::unique_ptr<QProcess> playLevels(const QString& amplitude, int seconds) const;

    // Unloads the null sink, as when a device is unplugged: its monitor vanishes.
    bool unloadSink() const;

    // Adds a null sink with that name and description (its monitor's description is
    // "Monitor of " and the description); the module's index, or -1.
    int loadNullSink(const QString& name, const QString& description) const;
    bool unloadModule(int index) const;

    static constexpr const char* monitor = "testsink.monitor";
    static constexpr const char* monitorDescription = "Monitor of Null Output";

private:
    std::unique_ptr<QProcess> play(const QString& source) const;

    QTemporaryDir runtime_;
    QProcess daemon_;
    QByteArray previousServer_;
    bool hadServer_ = false;
    bool ok_ = false;
    QString why_;
};

} // namespace quorla::test
