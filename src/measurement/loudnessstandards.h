#pragma once

#include <optional>
#include <QString>
#include <vector>

namespace quorla {

// A delivery standard: the loudness target and true-peak limit it asks for, and how far the
// integrated loudness may lie from the target.
struct LoudnessStandard {
    const char* key;      // stable name, for object names and settings
    const char* name;     // what the user reads
    double target;        // integrated loudness target, LUFS
    double truePeak;      // highest true peak allowed, dBTP
    double tolerance;     // integrated loudness allowed either side of the target, LU
    double liveTolerance; // the same for live programmes, LU (wider where the standard says so)
    const char* option;   // its name on the command line ("ebu", "atsc", ...)
};

// The standards offered, in menu order: EBU R128, ATSC A/85, streaming music, podcast and
// spoken word.
const std::vector<LoudnessStandard>& loudnessStandards();

// Values closer than this count as equal, LU or dB: half the 0.1 step the meter shows.
inline constexpr double kStandardTolerance = 0.05;

// The first standard whose target (LUFS) and true-peak limit (dBTP) both match; nothing when
// none does (the user's own values) or a value is not a number.
std::optional<LoudnessStandard> matchingStandard(double target, double truePeak);
// The same for the two values as text (the Target and TruePeak fields, the settings): nothing
// when either cannot be read as a number.
std::optional<LoudnessStandard> matchingStandard(const QString& target, const QString& truePeak);

// The standard of a command-line name ("ebu", "atsc", "streaming", "podcast"); nothing for any
// other text.
std::optional<LoudnessStandard> standardByOption(const QString& option);

// Whether a measurement meets the standard: an integrated loudness (LUFS) within the tolerance
// of the target (the live one for a live programme) and a true peak (dBTP) at most the limit.
// No integrated loudness (nothing passed the gate) never meets it; no true peak (silence) is
// within any limit. Figures are compared as given: as the meter prints them (0.1) or as
// records and summaries show Quorla's own (0.01, shownFigure).
bool meetsStandard(const LoudnessStandard& standard, std::optional<double> integrated,
                   std::optional<double> truePeak, bool live = false);

// "EBU R128: -23 LUFS ± 0.5 LU (± 1 LU live), true peak at most -1 dBTP"
QString standardDescription(const LoudnessStandard& standard);

// The standard's entry in the Setup menu: its target with the tolerance it allows, and its
// true-peak limit: "ATSC A/85 (-24 LUFS ± 2 LU, -2 dBTP)".
QString standardMenuText(const LoudnessStandard& standard);

// The verdict for a measurement as the summaries show it: "passed", or "failed:" with each
// reason ("integrated loudness -18.0 LUFS is 5.0 LU above the target"; "-22.49 LUFS is 0.51
// LU above" for a figure with two decimals).
QString standardVerdict(const LoudnessStandard& standard, std::optional<double> integrated,
                        std::optional<double> truePeak, bool live = false);

} // namespace quorla
