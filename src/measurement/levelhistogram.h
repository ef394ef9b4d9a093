#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quorla {

// The loudness levels of a measurement, kept as a histogram so that adding a level costs O(1)
// and a gated mean or a percentile costs one pass over the bins, however long the history.
//
// Levels are in LUFS (LKFS). Only levels that pass the absolute gate of -70 LUFS are kept.
// Bins are 0.01 LU wide from -70 LUFS up; levels of +30 LUFS or more share the top bin.
// Each bin keeps the number of its levels, the sum of their powers and the sum of their
// levels, so a gate that falls inside a bin is decided on the bin's mean level, and a
// percentile is the mean level of its bin. Both are exact when a bin's levels are equal, as
// they are for levels printed to 0.1 LU, and within 0.01 LU otherwise.
class LevelHistogram {
public:
    // How a level is compared with a gate: ITU-R BS.1770 keeps levels strictly above its
    // gates; the reference computation of EBU Tech 3342 keeps levels at or above them.
    enum class Gate { Above, AtOrAbove };

    static constexpr double kAbsoluteGate = -70.0; // LUFS
    static constexpr double kTop = 30.0;           // LUFS, the top bin's lower edge and above
    static constexpr int kBinsPerLU = 100;         // bins of 0.01 LU

    explicit LevelHistogram(Gate gate);

    // Adds one level (LUFS). A level that does not pass the absolute gate, and one that is not
    // a number, is not kept.
    void add(double level);
    void clear();
    // Levels kept (above the absolute gate).
    std::uint64_t count() const { return count_; }

    // The power mean (LUFS) of the kept levels that pass a relative gate `relativeGate` LU
    // (negative: below) under the power mean of all kept levels. Nothing when none is kept.
    std::optional<double> gatedMean(double relativeGate) const;

    // The spread (LU) between the `low` and `high` percentiles (0 to 1) of the kept levels
    // that pass the relative gate, each percentile taken at percentileRank. Nothing when none
    // is kept.
    std::optional<double> gatedSpread(double relativeGate, double low, double high) const;

    // The 0-based rank, among n levels sorted from the lowest, of percentile p (0 to 1): the
    // rank rule of FFmpeg's ebur128 filter, the level at 1-based rank floor(p * n + 0.5)
    // (at least the lowest), so that LRA agrees with the analyser's own to its printed 0.1 LU.
    static std::uint64_t percentileRank(std::uint64_t n, double p);

    // The power mean (LUFS) of all kept levels, under which the relative gates are set.
    // Nothing when none is kept.
    std::optional<double> mean() const;

    // The level (LUFS) at the `p` percentile (0 to 1) of the kept levels that pass the relative
    // gate, ranked as gatedSpread ranks them: the ends of the spread it gives. Nothing when
    // none is kept.
    std::optional<double> gatedLevel(double relativeGate, double p) const;

    // gatedMean, gatedSpread and gatedLevel as FFmpeg's ebur128 filter reckons them from its
    // own histogram of the same 0.01 LU bins, so that levels measured in parts and put
    // together here give the filter's figures for the whole: every level counts at its bin's
    // lower edge, and the bin that holds the relative gate passes whole. (Levels are then
    // some 0.005 LU lower on the mean than gatedMean's.) For LRA the percentiles are taken as
    // the filter takes them: the lower one at the first bin where the levels from the gate up
    // reach rank floor(p * n + 0.5), the upper one at the first bin from the top below which
    // fewer than that many remain.
    std::optional<double> binnedGatedMean(double relativeGate) const;
    std::optional<double> binnedGatedSpread(double relativeGate, double low, double high) const;
    std::optional<double> binnedGatedLevel(double relativeGate, double p, bool upper) const;

private:
    struct Bin {
        std::uint64_t count = 0; // levels in the bin
        double power = 0;        // sum of their powers, 10^(L/10)
        double level = 0;        // sum of their levels, LUFS
    };
    // The first bin whose levels pass a gate of `threshold` LUFS: the bin holding the
    // threshold when its mean level passes, else the next one.
    std::size_t firstPassing(double threshold) const;
    bool passes(double level, double threshold) const;
    static std::size_t binOf(double level);
    std::optional<std::pair<double, double>> gatedLevels(double relativeGate, double low,
                                                         double high) const;
    std::optional<std::pair<double, double>> binnedGatedLevels(double relativeGate, double low,
                                                               double high) const;

    Gate gate_;               // how levels are compared with the gates
    std::vector<Bin> bins_;   // 0.01 LU each, from -70 LUFS up
    std::uint64_t count_ = 0; // levels kept
    double power_ = 0;        // sum of the kept levels' powers
    std::size_t lowest_ = 0;  // lowest bin in use, when any
    std::size_t highest_ = 0; // highest bin in use, when any
};

} // namespace quorla
