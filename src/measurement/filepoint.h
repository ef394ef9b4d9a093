#pragma once

#include "measurement/meterreading.h"

#include <optional>

namespace quorla {

// What the whole-file graph keeps of one reading.
struct FilePoint {
    std::optional<double> S; // short-term loudness, LUFS; nothing when it cannot be read
    double peak;             // highest frame true peak of its channels, dBFS; -inf when none
    std::optional<double> M = std::nullopt; // momentary loudness, LUFS; none when unreadable
};

FilePoint filePoint(const MeterReading& reading);

} // namespace quorla
