#include "display/meterarith.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorla {

namespace {

// Pixels the window keeps around the panels: menus, settings and status rows above, the
// status bar below. Windows' frame metrics need more.
constexpr int kPanelOffset = 185;
constexpr int kPanelOffsetWindows = 198;
// The measured form's gap between the panels and the central area's lower edge, as wide as the
// macOS form leaves above its status bar.
constexpr int kPanelGap = 13;
constexpr int kPlotMargin = 146;      // the window's width less the plot panel's
constexpr int kCurrentFromRight = 68; // the bar panel's left edge, from the window's right

} // namespace

double levelHeight(double level, double target, int h) {
    return (level - target + kScaleBelowLU) * h / kScaleSpanLU;
}

double levelHeight(double level, double target, int h, const ScaleRange& range) {
    return (level - target - range.bottom) * h / range.span();
}

ScaleRange fileScaleRange(std::optional<double> lowest, std::optional<double> loudest,
                          double target) {
    constexpr double kSpare = 2;   // LU kept free above the loudest and below the lowest
    constexpr double kWidest = 48; // LU: wider, the labels (every 2 LU) would crowd
    const ScaleRange usual;
    if (!loudest || !std::isfinite(*loudest) || !std::isfinite(target))
        return usual;
    const double high = *loudest - target;
    const double low = lowest && std::isfinite(*lowest) ? std::min(*lowest - target, high) : high;
    if (high <= usual.top - kSpare && low >= usual.bottom + kSpare)
        return usual;
    const auto even = [](double lu, bool up) {
        return 2 * (up ? std::ceil(lu / 2) : std::floor(lu / 2));
    };
    // The file's levels in the middle, with 1 LU as high as on the usual scale as long as they
    // fit it; a file of wider levels widens the scale, up to the widest, beyond which its
    // loudest stay in view.
    const double span =
        std::min(kWidest, std::max(usual.span(), even(high - low + 2 * kSpare, true)));
    ScaleRange range;
    range.top = even((high + low) / 2 + span / 2, true);
    if (range.top - span > low - kSpare || range.top < high + kSpare)
        range.top = even(high + kSpare, true);
    range.bottom = range.top - span;
    return range;
}

OffScale offScale(double level, double target, const ScaleRange& range) {
    const double relative = level - target;
    if (relative > range.top)
        return OffScale::Above;
    if (relative < range.bottom)
        return OffScale::Below;
    return OffScale::Inside;
}

std::optional<int> toPixel(double coordinate) {
    if (!std::isfinite(coordinate))
        return std::nullopt;
    const double whole = std::trunc(coordinate);
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(whole);
}

QString scaleLabel(int step) {
    return scaleLabel(step, ScaleRange{});
}

QString scaleLabel(int step, const ScaleRange& range) {
    const int top = int(std::lround(range.top));
    const int value = top - step;
    if (value == top || value % 2 != 0)
        return QString();
    if (value >= 0 && value <= 9)
        return QStringLiteral(" ") + QString::number(value);
    return QString::number(value);
}

double scaleLabelBaseline(int step, int h) {
    return h / kScaleSpanLU * step + kLabelBelowLevel;
}

double scaleLabelBaseline(int step, int h, const ScaleRange& range) {
    return h / range.span() * step + kLabelBelowLevel;
}

int bandTop(int h) {
    return toPixel(h / kScaleSpanLU * kBandTopStep).value_or(0);
}

int bandHeight(int h) {
    return toPixel(h / kScaleSpanLU * kBandSteps).value_or(0);
}

int bandTop(int h, double tolerance, const ScaleRange& range) {
    return toPixel(h / range.span() * (range.top - tolerance)).value_or(0);
}

int bandHeight(int h, double tolerance, const ScaleRange& range) {
    return toPixel(h / range.span() * (2 * tolerance)).value_or(0);
}

int gridRow(int line, int h) {
    return toPixel(line * (h / double(kGridLines))).value_or(0);
}

int gridRow(int line, int h, const ScaleRange& range) {
    return toPixel(line * (h / (range.span() / 2))).value_or(0);
}

int gridLines(const ScaleRange& range) {
    return int(std::lround(range.span() / 2));
}

int scaleSteps(const ScaleRange& range) {
    return int(std::lround(range.span()));
}

bool peakWarns(const MeterReading& reading, const QString& truepeak) {
    const std::optional<double> limit = readNumber(truepeak);
    if (!limit)
        return false;
    return std::any_of(reading.FTPK.begin(), reading.FTPK.end(), [&](const QString& peak) {
        const std::optional<double> value = readNumber(peak);
        return value && *value > *limit;
    });
}

bool peakPasses(double peak, const QString& truepeak) {
    const std::optional<double> limit = readNumber(truepeak);
    return limit && peak > *limit;
}

PanelLayout panelLayout(int W, int H, PlatformForm form, CentralArea area) {
    int offset = kPanelOffset;
    if (form == PlatformForm::Windows)
        offset = kPanelOffsetWindows;
    else if (form == PlatformForm::Linux)
        offset = H - area.height + area.panelTop + kPanelGap;
    return {std::max(0, H - offset), std::max(0, W - kPlotMargin), W - kCurrentFromRight};
}

} // namespace quorla
