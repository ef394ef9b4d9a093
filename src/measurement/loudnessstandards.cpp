#include "measurement/loudnessstandards.h"

#include <cmath>

namespace quorla {

const std::vector<LoudnessStandard>& loudnessStandards() {
    static const std::vector<LoudnessStandard> standards = {
        {"ebu_r128", "EBU R128", -23, -1},
        {"atsc_a85", "ATSC A/85", -24, -2},
        {"streaming_music", "Streaming music", -14, -1},
        {"podcast", "Podcast and spoken word", -16, -1},
    };
    return standards;
}

std::optional<LoudnessStandard> matchingStandard(double target, double truePeak) {
    for (const LoudnessStandard& s : loudnessStandards()) {
        // A value that is not a number is never close: the comparison is false.
        if (std::fabs(s.target - target) < kStandardTolerance &&
            std::fabs(s.truePeak - truePeak) < kStandardTolerance)
            return s;
    }
    return std::nullopt;
}

} // namespace quorla
