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

std::optional<int> toPixel(double coordinate) {
    if (!std::isfinite(coordinate))
        return std::nullopt;
    const double whole = std::trunc(coordinate);
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(whole);
}

QString scaleLabel(int step) {
    const int value = static_cast<int>(kScaleAboveLU) - step;
    if (value == kScaleAboveLU || value % 2 != 0)
        return QString();
    if (value >= 0 && value <= 9)
        return QStringLiteral(" ") + QString::number(value);
    return QString::number(value);
}

double scaleLabelBaseline(int step, int h) {
    return h / kScaleSpanLU * step + kLabelBelowLevel;
}

int bandTop(int h) {
    return toPixel(h / kScaleSpanLU * kBandTopStep).value_or(0);
}

int bandHeight(int h) {
    return toPixel(h / kScaleSpanLU * kBandSteps).value_or(0);
}

int gridRow(int line, int h) {
    return toPixel(line * (h / double(kGridLines))).value_or(0);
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
