#include "measurement/devicediscovery.h"

#include "base/diagnostic.h"
#include "base/hiddenconsole.h"
#include "measurement/analyserargs.h"
#include "measurement/analyserlimits.h"
#include "measurement/analyserprocess.h"
#include "measurement/devicelisting.h"
#include "measurement/pulsesources.h"

#include <QTimer>

namespace quorla {

DeviceDiscovery::DeviceDiscovery(PlatformForm form, QString ffmpeg, QObject* parent)
    : QObject(parent), form_(form), ffmpeg_(std::move(ffmpeg)) {
    reconnect_.setSingleShot(true);
    connect(&reconnect_, &QTimer::timeout, this, [this] {
        ++reconnectAttempts_;
        pulse_->start();
    });
}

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
        if (!following_)
            followPulse();
        deliver(s);
    });
    connect(pulse_, &PulseSources::playbackMonitorChanged, this,
            [this](const QString& source) { playbackMonitor_ = source; });
    connect(pulse_, &PulseSources::unavailable, this, &DeviceDiscovery::pulseLost);
    pulse_->start();
}

void DeviceDiscovery::followPulse() {
    if (reconnectAttempts_ > 0)
        diag(QStringLiteral("sound server reached again"));
    following_ = true;
    backoff_.reset();
    reconnectAttempts_ = 0;
    if (listing_) {
        // The server answered first: what the analyser would list is older news.
        QProcess* run = listing_;
        listing_ = nullptr;
        run->disconnect(this);
        run->kill();
        run->deleteLater();
    }
}

void DeviceDiscovery::pulseLost(const QString& why) {
    const bool wasFollowing = following_;
    following_ = false;
    pulse_->stop(); // the dead connection's thread and memory go now
    // No server at the start: the analyser lists once meanwhile, as on the other systems.
    if (!listed_ && !listing_)
        listWithAnalyser();
    // The list stays as it was until the server is back (a restart, say, or a late start).
    const int wait = backoff_.next();
    if (wasFollowing || reconnectAttempts_ == 0)
        diag(QStringLiteral("sound server unavailable (%1); trying again in %2 ms")
                 .arg(why)
                 .arg(wait));
    reconnect_.start(wait);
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
