#include "measurement/devicediscovery.h"

#include "base/hiddenconsole.h"
#include "measurement/analyserargs.h"
#include "measurement/analyserlimits.h"
#include "measurement/analyserprocess.h"
#include "measurement/devicelisting.h"
#include "measurement/pulsesources.h"

#include <QTimer>

namespace quorla {

namespace {

constexpr int kReconnectMs = 2000; // after the sound server went away, ms

} // namespace

DeviceDiscovery::DeviceDiscovery(PlatformForm form, QString ffmpeg, QObject* parent)
    : QObject(parent), form_(form), ffmpeg_(std::move(ffmpeg)) {}

DeviceDiscovery::~DeviceDiscovery() {
    if (listing_) {
        listing_->disconnect(this);
        listing_->kill();
        listing_->waitForFinished(1000);
    }
}

void DeviceDiscovery::start() {
    if (form_ != PlatformForm::Linux || !PulseSources::supported()) {
        listWithAnalyser();
        return;
    }
    pulse_ = new PulseSources(this);
    connect(pulse_, &PulseSources::sourcesChanged, this, [this](const QList<DeviceRecord>& s) {
        following_ = true;
        deliver(s);
    });
    connect(pulse_, &PulseSources::unavailable, this, [this] {
        const bool wasFollowing = following_;
        following_ = false;
        pulse_->stop(); // the dead connection's thread and memory go now
        if (!listed_ && !listing_) {
            // No server to follow: the analyser lists once, as on the other systems.
            listWithAnalyser();
        } else if (wasFollowing) {
            // The server went away (a restart, say): the list stays as it was until it is back.
            QTimer::singleShot(kReconnectMs, pulse_, &PulseSources::start);
        }
    });
    pulse_->start();
}

void DeviceDiscovery::prepareListing(QProcess& listing, PlatformForm form) {
    // Only the listing's own stream is read; the other goes where ours goes.
    listing.setProcessChannelMode(listingOnStandardOutput(form) ? QProcess::ForwardedErrorChannel
                                                                : QProcess::ForwardedOutputChannel);
    hideConsoleWindow(listing);
}

std::optional<QList<DeviceRecord>> DeviceDiscovery::readListing(QProcess& listing,
                                                                PlatformForm form) {
    const QByteArray bytes = listingOnStandardOutput(form) ? listing.readAllStandardOutput()
                                                           : listing.readAllStandardError();
    return parseDeviceListing(form, bytes);
}

void DeviceDiscovery::listWithAnalyser() {
    if (ffmpeg_.isEmpty()) {
        QTimer::singleShot(0, this, [this] { deliver({}); });
        return;
    }
    auto* run = new AnalyserProcess(this); // dies with this program
    listing_ = run;
    prepareListing(*run, form_);
    connect(run, &QProcess::finished, this,
            [this, run] { finishListing(run, readListing(*run, form_)); });
    connect(run, &QProcess::errorOccurred, this, [this, run](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            finishListing(run, std::nullopt);
    });
    // A hung analyser must not keep the chooser empty for ever.
    QTimer::singleShot(analyserLimits().listingTimeoutMs, run, [this, run] {
        run->disconnect(this);
        run->kill();
        finishListing(run, std::nullopt);
    });
    run->start(ffmpeg_, listingArguments(form_), QIODevice::ReadOnly);
}

void DeviceDiscovery::finishListing(QProcess* run,
                                    const std::optional<QList<DeviceRecord>>& devices) {
    if (listing_ != run)
        return;
    listing_ = nullptr;
    run->disconnect(this);
    run->deleteLater();
    deliver(devices.value_or(QList<DeviceRecord>{}));
}

void DeviceDiscovery::deliver(const QList<DeviceRecord>& devices) {
    listed_ = true;
    emit devicesListed(devices);
}

} // namespace quorla
