#pragma once

#include "measurement/levelhistogram.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quorla {

// Integrated loudness, loudness range and maxima computed from the analyser's readings, so
// that the integration can be paused, resumed and reset while the analyser runs on.
//
// The analyser prints one reading every 100 ms of audio. Its momentary loudness M is the
// loudness of the last 400 ms, which is the gating block of ITU-R BS.1770-4 (400 ms blocks,
// 75 % overlap); its short-term loudness S is that of the last 3 s, sampled 10 times a second
// as EBU Tech 3342 asks for the loudness range.
//
// - I (LUFS), ITU-R BS.1770-4: the power mean of the M blocks above the absolute gate
//   (-70 LUFS) and above the relative gate, 10 LU under the power mean of those blocks.
// - LRA (LU), EBU Tech 3342: of the S values at or above the absolute gate (-70 LUFS) and at
//   or above the relative gate, 20 LU under their power mean, the 95th minus the 10th
//   percentile, each taken by the analyser's own rank rule (LevelHistogram::percentileRank)
//   so that a pause or reset does not move LRA by a different rounding.
// - Maxima: the highest M (LUFS), the highest S (LUFS) and the highest true peak of any
//   channel (dBFS) since the integrator was cleared or reset.
//
// A reading's block counts only when it holds no audio from before the integration (re)started
// running: M from the 4th reading on, S from the 30th, counted from a clear, a reset or a
// resume. At the start of a run this skips exactly the readings the analyser prints before its
// windows are full. After a reset it keeps the audio before the reset out of I, LRA and the M
// and S maxima; after a resume it keeps paused audio out of I and LRA.
//
// Pause freezes I, LRA and their span; the maxima go on, since they cover everything since the
// last reset (a meter's peak memory should not miss a clip because the integration was paused).
// Reset starts I, LRA, span and maxima over and leaves the pause as it is.
//
// Adding a reading costs O(1); I and LRA cost one pass over the histogram's bins in use
// (at most 10001), never a sort of the history.
class LoudnessIntegrator {
public:
    static constexpr double kReadingInterval = 0.1; // s, audio between two readings
    static constexpr int kMomentaryReadings = 4;    // readings in a 400 ms block
    static constexpr int kShortTermReadings = 30;   // readings in a 3 s window
    static constexpr double kIntegratedGate = -10;  // LU, relative gate of I
    static constexpr double kRangeGate = -20;       // LU, relative gate of LRA
    static constexpr double kRangeLow = 0.10;       // lower percentile of LRA
    static constexpr double kRangeHigh = 0.95;      // upper percentile of LRA

    LoudnessIntegrator();

    // Adds one reading: momentary and short-term loudness (LUFS) and the true peak (dBFS) of
    // the audio since the previous reading, the highest of all channels or one per channel.
    // -inf stands for silence; a value that is not a number takes no part.
    void add(double momentary, double shortTerm, double truePeak);
    void add(double momentary, double shortTerm, const std::vector<double>& channelPeaks);

    // Starts afresh for a new analyser run: nothing integrated, running, not intervened.
    void clear();
    // Freezes I, LRA and the span; readings still count for the maxima. No effect if paused.
    void pause();
    // Continues the same integration. No effect unless paused.
    void resume();
    bool paused() const { return paused_; }
    // Starts I, LRA, span and maxima over from the next reading; a pause stays.
    void reset();
    // Whether pause or reset was used since the last clear: I and LRA may then differ from
    // the analyser's own, which always cover its whole run.
    bool intervened() const { return intervened_; }

    // Integrated loudness, LUFS. Nothing until a block passes the gates.
    std::optional<double> integrated() const;
    // Loudness range, LU. Nothing until an S value passes the gates.
    std::optional<double> loudnessRange() const;
    // Audio time (s) that I and LRA cover: the readings taken while running since the last
    // clear or reset, 100 ms each.
    double span() const;

    // The highest M and S (LUFS) and the highest true peak of any channel (dBFS) since the
    // last clear or reset; -inf while there is none.
    double maxMomentary() const { return maxMomentary_; }
    double maxShortTerm() const { return maxShortTerm_; }
    double maxTruePeak() const { return maxTruePeak_; }

    // The levels behind I (M blocks) and LRA (S values), for a summary that tells their gates
    // and percentiles.
    const LevelHistogram& momentaryLevels() const { return momentary_; }
    const LevelHistogram& shortTermLevels() const { return shortTerm_; }

private:
    void restart();

    LevelHistogram momentary_;    // M blocks that count, for I
    LevelHistogram shortTerm_;    // S values that count, for LRA
    bool paused_ = false;         // I, LRA and span frozen
    bool intervened_ = false;     // pause or reset used since the last clear
    std::int64_t running_ = 0;    // readings in a row while running, since (re)start
    std::int64_t sinceReset_ = 0; // readings since the last clear or reset
    std::int64_t integrated_ = 0; // readings taken while running since the last clear/reset
    double maxMomentary_;         // LUFS
    double maxShortTerm_;         // LUFS
    double maxTruePeak_;          // dBFS
};

} // namespace quorla
