#pragma once

#include "base/systemname.h"
#include "measurement/devicerecord.h"

#include <optional>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

namespace quorla {

class PulseSources;

// Finds the capture devices without holding up its thread. On Linux it follows the sound
// server through libpulse, so devices that come and go are reported as they do; elsewhere, and
// when the server cannot be reached, it runs the analyser's own listing once.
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

    PlatformForm form_;
    QString ffmpeg_;
    PulseSources* pulse_ = nullptr;
    QPointer<QProcess> listing_;
    bool listed_ = false;
    bool following_ = false;
};

} // namespace quorla
