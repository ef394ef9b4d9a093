#include "measurement/levelhistogram.h"

#include <algorithm>
#include <cmath>

namespace quorla {

namespace {

constexpr std::size_t kBins =
    static_cast<std::size_t>((LevelHistogram::kTop - LevelHistogram::kAbsoluteGate) *
                             LevelHistogram::kBinsPerLU) +
    1; // the last one takes +30 LUFS and above

double powerOf(double level) {
    return std::pow(10.0, level / 10.0);
}

double levelOf(double power) {
    return 10.0 * std::log10(power);
}

// The lower edge of bin `i`, LUFS, and its power, as FFmpeg's filter reckons them.
double edgeOf(std::size_t i) {
    return double(i) / double(LevelHistogram::kBinsPerLU) + LevelHistogram::kAbsoluteGate;
}

const std::vector<double>& edgePowers() {
    static const std::vector<double> powers = [] {
        std::vector<double> p(kBins);
        for (std::size_t i = 0; i < kBins; ++i)
            p[i] = powerOf(edgeOf(i));
        return p;
    }();
    return powers;
}

} // namespace

std::uint64_t LevelHistogram::percentileRank(std::uint64_t n, double p) {
    // FFmpeg's ebur128 takes the level at 1-based rank floor(p * n + 0.5); with fewer than
    // five levels its 10th percentile rank is 0, where the lowest level stands in.
    const auto rank = static_cast<std::uint64_t>(p * static_cast<double>(n) + 0.5);
    return std::min(std::max<std::uint64_t>(rank, 1), n) - 1;
}

LevelHistogram::LevelHistogram(Gate gate) : gate_(gate), bins_(kBins) {}

bool LevelHistogram::passes(double level, double threshold) const {
    return gate_ == Gate::Above ? level > threshold : level >= threshold;
}

// floor() keeps the order of levels: a level in a higher bin than the threshold's is above the
// threshold, one in a lower bin below it, whatever the rounding of the product.
std::size_t LevelHistogram::binOf(double level) {
    const double at = std::floor((level - kAbsoluteGate) * kBinsPerLU);
    if (at <= 0)
        return 0;
    return std::min(static_cast<std::size_t>(at), kBins - 1);
}

void LevelHistogram::add(double level) {
    if (std::isnan(level) || !passes(level, kAbsoluteGate))
        return;
    // +inf is no level a meter prints; it would spoil every mean.
    if (std::isinf(level))
        return;
    const std::size_t at = binOf(level);
    Bin& bin = bins_[at];
    const double power = powerOf(level);
    ++bin.count;
    bin.power += power;
    bin.level += level;
    if (count_ == 0) {
        lowest_ = highest_ = at;
    } else {
        lowest_ = std::min(lowest_, at);
        highest_ = std::max(highest_, at);
    }
    ++count_;
    power_ += power;
}

void LevelHistogram::clear() {
    if (count_ > 0)
        std::fill(bins_.begin() + lowest_, bins_.begin() + highest_ + 1, Bin{});
    count_ = 0;
    power_ = 0;
    lowest_ = highest_ = 0;
}

std::size_t LevelHistogram::firstPassing(double threshold) const {
    const std::size_t at = binOf(threshold);
    const Bin& bin = bins_[at];
    if (bin.count > 0 && !passes(bin.level / static_cast<double>(bin.count), threshold))
        return at + 1;
    // Levels below the absolute gate were never kept, so bin 0 passes whatever it holds.
    return at;
}

std::optional<double> LevelHistogram::gatedMean(double relativeGate) const {
    if (count_ == 0)
        return std::nullopt;
    const double threshold = levelOf(power_ / static_cast<double>(count_)) + relativeGate;
    std::uint64_t n = 0;
    double power = 0;
    for (std::size_t i = std::max(firstPassing(threshold), lowest_); i <= highest_; ++i) {
        n += bins_[i].count;
        power += bins_[i].power;
    }
    // The loudest kept level always passes a gate below the mean.
    if (n == 0)
        return std::nullopt;
    return levelOf(power / static_cast<double>(n));
}

std::optional<double> LevelHistogram::gatedSpread(double relativeGate, double low,
                                                  double high) const {
    const std::optional<std::pair<double, double>> ends = gatedLevels(relativeGate, low, high);
    if (!ends)
        return std::nullopt;
    return ends->second - ends->first;
}

std::optional<double> LevelHistogram::mean() const {
    if (count_ == 0)
        return std::nullopt;
    return levelOf(power_ / static_cast<double>(count_));
}

std::optional<double> LevelHistogram::gatedLevel(double relativeGate, double p) const {
    const std::optional<std::pair<double, double>> levels = gatedLevels(relativeGate, p, p);
    if (!levels)
        return std::nullopt;
    return levels->first;
}

std::optional<double> LevelHistogram::binnedGatedMean(double relativeGate) const {
    if (count_ == 0)
        return std::nullopt;
    const double threshold = levelOf(power_ / static_cast<double>(count_)) + relativeGate;
    const std::vector<double>& powers = edgePowers();
    std::uint64_t n = 0;
    double power = 0;
    for (std::size_t i = std::max(binOf(threshold), lowest_); i <= highest_; ++i) {
        n += bins_[i].count;
        power += static_cast<double>(bins_[i].count) * powers[i];
    }
    if (n == 0)
        return std::nullopt;
    return levelOf(power / static_cast<double>(n));
}

std::optional<double> LevelHistogram::binnedGatedLevel(double relativeGate, double p,
                                                       bool upper) const {
    const std::optional<std::pair<double, double>> levels =
        binnedGatedLevels(relativeGate, upper ? 0 : p, upper ? p : 1);
    if (!levels)
        return std::nullopt;
    return upper ? levels->second : levels->first;
}

std::optional<double> LevelHistogram::binnedGatedSpread(double relativeGate, double low,
                                                        double high) const {
    const std::optional<std::pair<double, double>> levels =
        binnedGatedLevels(relativeGate, low, high);
    if (!levels)
        return std::nullopt;
    return levels->second - levels->first;
}

// The lower percentile's level and the upper one's, as the filter finds them.
std::optional<std::pair<double, double>>
LevelHistogram::binnedGatedLevels(double relativeGate, double low, double high) const {
    if (count_ == 0)
        return std::nullopt;
    const double threshold = levelOf(power_ / static_cast<double>(count_)) + relativeGate;
    const std::size_t gate = binOf(threshold);
    std::uint64_t n = 0;
    for (std::size_t i = std::max(gate, lowest_); i <= highest_; ++i)
        n += bins_[i].count;
    if (n == 0)
        return std::nullopt;
    // The filter's ranks, from the percents: 10 * n * 0.01 + 0.5.
    const auto rank = [n](double p) {
        return static_cast<std::uint64_t>(std::round(p * 100) * static_cast<double>(n) * 0.01 +
                                          0.5);
    };
    double bottom = edgeOf(highest_);
    const std::uint64_t lowRank = rank(low);
    std::uint64_t below = 0;
    for (std::size_t i = gate; i <= highest_; ++i) {
        below += bins_[i].count;
        if (below >= lowRank) {
            bottom = edgeOf(i);
            break;
        }
    }
    double top = edgeOf(0);
    const std::uint64_t highRank = rank(high);
    std::uint64_t left = n;
    for (std::size_t i = highest_ + 1; i-- > 0;) {
        left -= std::min(left, bins_[i].count);
        if (left < highRank) {
            top = edgeOf(i);
            break;
        }
    }
    return std::make_pair(bottom, top);
}

// The levels at two percentiles, in one walk over the bins.
std::optional<std::pair<double, double>>
LevelHistogram::gatedLevels(double relativeGate, double low, double high) const {
    if (count_ == 0)
        return std::nullopt;
    const double threshold = levelOf(power_ / static_cast<double>(count_)) + relativeGate;
    const std::size_t first = std::max(firstPassing(threshold), lowest_);
    std::uint64_t n = 0;
    for (std::size_t i = first; i <= highest_; ++i)
        n += bins_[i].count;
    if (n == 0)
        return std::nullopt;
    // The level at a percentile's rank (0 = lowest) of the gated levels: its bin's mean level.
    const bool swapped = low > high;
    if (swapped)
        std::swap(low, high);
    const std::uint64_t ranks[] = {percentileRank(n, low), percentileRank(n, high)};
    double levels[2];
    int found = 0;
    std::uint64_t below = 0;
    for (std::size_t i = first; i <= highest_ && found < 2; ++i) {
        const Bin& bin = bins_[i];
        while (found < 2 && ranks[found] < below + bin.count)
            levels[found++] = bin.level / static_cast<double>(bin.count);
        below += bin.count;
    }
    while (found < 2)
        levels[found++] = bins_[highest_].level / static_cast<double>(bins_[highest_].count);
    if (swapped)
        std::swap(levels[0], levels[1]);
    return std::make_pair(levels[0], levels[1]);
}

} // namespace quorla
