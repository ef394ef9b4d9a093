#pragma once

#include <optional>
#include <vector>

namespace quorla {

// A delivery standard: the loudness target and true-peak limit it asks for.
struct LoudnessStandard {
    const char* key;  // stable name, for object names and settings
    const char* name; // what the user reads
    double target;    // integrated loudness target, LUFS
    double truePeak;  // highest true peak allowed, dBTP
};

// The standards offered, in menu order: EBU R128, ATSC A/85, streaming music, podcast and
// spoken word.
const std::vector<LoudnessStandard>& loudnessStandards();

// Values closer than this count as equal, LU or dB: half the 0.1 step the meter shows.
inline constexpr double kStandardTolerance = 0.05;

// The first standard whose target (LUFS) and true-peak limit (dBTP) both match; nothing when
// none does (the user's own values) or a value is not a number.
std::optional<LoudnessStandard> matchingStandard(double target, double truePeak);

} // namespace quorla
