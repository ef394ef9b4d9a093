#pragma once

#include "measurement/devicerecord.h"

#include <memory>
#include <QList>
#include <QObject>
#include <QString>

namespace quorla {

// Follows the capture sources of the PulseAudio server (or PipeWire serving its protocol)
// through libpulse, on libpulse's own thread. Results are handed to this object's thread as
// signals, so receivers never see the library's thread. The records are those of FFmpeg's
// pulse listing: the description to show, the source name to capture.
class PulseSources : public QObject {
    Q_OBJECT

public:
    explicit PulseSources(QObject* parent = nullptr);
    ~PulseSources() override;
    PulseSources(const PulseSources&) = delete;
    PulseSources& operator=(const PulseSources&) = delete;

    // Whether this build can reach a sound server at all.
    static bool supported();

    // Connects to the server the environment names (PULSE_SERVER, else the user's own), never
    // spawning one, and returns at once. Called again, it drops the old connection first.
    void start();
    void stop();

signals:
    // The whole source list, in the server's order: once connected, then after every change
    // that alters it.
    void sourcesChanged(const QList<DeviceRecord>& sources);
    // The source that monitors the server's default output (what the computer plays), empty
    // when there is none: told once connected and whenever it changes, always before the
    // source list of the same answer.
    void playbackMonitorChanged(const QString& source);
    // The server could not be reached, or the connection was lost.
    void unavailable(const QString& why);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

} // namespace quorla
