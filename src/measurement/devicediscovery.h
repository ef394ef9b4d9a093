#pragma once

#include "base/systemname.h"
#include "measurement/devicerecord.h"
#include "measurement/reconnectbackoff.h"

#include <optional>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>

namespace quorla {

class PulseSources;

// Finds the capture devices without holding up its thread. On Linux it follows the sound
// server through libpulse, so devices that come and go are reported as they do; elsewhere, and
// when the server cannot be reached at first, it runs the analyser's own listing once. A server
// that cannot be reached, or goes away, is tried again with a growing wait (ReconnectBackoff)
// for as long as this object lives, so a server that starts late or restarts is followed too.
class DeviceDiscovery : public QObject {
    Q_OBJECT

public:
    // form: the platform's listing; ffmpeg: the analyser that lists where the server is not
    // followed.
    DeviceDiscovery(PlatformForm form, QString ffmpeg, QObject* parent = nullptr);
    ~DeviceDiscovery() override;

    // Begins the listing; devicesListed follows from the event loop, never from inside start.
    void start();
    // The first listing has finished (whether or not it found anything).
    bool listed() const { return listed_; }
    // The device list follows the sound server's changes.
    bool following() const { return following_; }
    // The latest listing holds every device there is: the server's, or the analyser's where no
    // server is followed. Not while the sound server is looked for: what lists it is missing.
    bool complete() const { return following_ || !pulse_; }
    // The capture name (Linux: the source) of what the computer plays, the monitor of the
    // sound server's default output, as the server last told it while followed; empty when
    // the server is not followed or has no output.
    QString playbackMonitor() const { return following_ ? playbackMonitor_ : QString(); }
    // Attempts to reach the sound server since it was last reached (or since the start).
    int reconnectAttempts() const { return reconnectAttempts_; }

signals:
    // The devices in listing order: the first listing (empty when it failed), then every change.
    void devicesListed(const QList<DeviceRecord>& devices);

private:
    // The analyser's listing process, set up for the platform (hidden console on Windows), and
    // its reading once finished.
    static void prepareListing(QProcess& listing, PlatformForm form);
    static std::optional<QList<DeviceRecord>> readListing(QProcess& listing, PlatformForm form);
    void listWithAnalyser();
    void finishListing(QProcess* run, const std::optional<QList<DeviceRecord>>& devices);
    void deliver(const QList<DeviceRecord>& devices);
    void followPulse();
    void pulseLost(const QString& why);

    PlatformForm form_;
    QString ffmpeg_;
    PulseSources* pulse_ = nullptr;
    QPointer<QProcess> listing_;
    bool listed_ = false;
    bool following_ = false;
    QString playbackMonitor_;  // as the server last told it
    ReconnectBackoff backoff_; // the waits between attempts to reach the sound server
    QTimer reconnect_;         // single shot: the next attempt
    int reconnectAttempts_ = 0;
};

} // namespace quorla
