// Builds without libpulse: there is no sound server to follow, and starting says so.
#include "measurement/pulsesources.h"

#include <QTimer>

namespace quorla {

struct PulseSources::Connection {};

PulseSources::PulseSources(QObject* parent) : QObject(parent) {}

PulseSources::~PulseSources() = default;

bool PulseSources::supported() {
    return false;
}

void PulseSources::start() {
    QTimer::singleShot(0, this, [this] {
        emit unavailable(QStringLiteral("this build has no PulseAudio client library"));
    });
}

void PulseSources::stop() {}

} // namespace quorla
