#pragma once

#include "base/systemname.h"
#include "measurement/figuretext.h"
#include "measurement/meterreading.h"

#include <optional>
#include <QString>

namespace quorla {

// The meter's arithmetic. Every panel spans 36 LU: from target - 24 LU at the bottom edge to
// target + 12 LU at the top edge.
inline constexpr double kScaleSpanLU = 36;
inline constexpr double kScaleBelowLU = 24;
inline constexpr double kScaleAboveLU = 12;
inline constexpr int kScaleSteps = 36;        // one scale step per LU
inline constexpr int kGridLines = 18;         // one line every 2 LU
inline constexpr int kBandTopStep = 11;       // the target band: target + 1 LU ...
inline constexpr int kBandSteps = 2;          // ... down to target - 1 LU
inline constexpr double kLabelX = 8;          // scale labels: pixels from the left edge
inline constexpr double kLabelBelowLevel = 4; // baseline, pixels below the value's level

// The levels a panel spans, in LU relative to the target: +12 at the top edge, -24 at the
// bottom edge, unless a measured file lying outside them moves the scale (fileScaleRange).
struct ScaleRange {
    double top = kScaleAboveLU;     // LU at the top edge
    double bottom = -kScaleBelowLU; // LU at the bottom edge
    double span() const { return top - bottom; }
    bool operator==(const ScaleRange& o) const { return top == o.top && bottom == o.bottom; }
    bool operator!=(const ScaleRange& o) const { return !(*this == o); }
};

// Height in pixels above the bottom edge of a level (LUFS) in a panel h pixels high.
double levelHeight(double level, double target, int h);
double levelHeight(double level, double target, int h, const ScaleRange& range);

// The scale for a file whose short-term levels run from `lowest` to `loudest` (LUFS): the
// usual one while they lie within it, else one moved (and where needed widened) in steps of
// 2 LU so that they lie inside it with 2 LU to spare, the loudest kept in view first. The target
// stays inside unless the file lies too far from it.
ScaleRange fileScaleRange(std::optional<double> lowest, std::optional<double> loudest,
                          double target);
// Where a level stands against the scale: inside, above the top edge or below the bottom edge.
enum class OffScale { Inside, Above, Below };
OffScale offScale(double level, double target, const ScaleRange& range);
// The pixel a real coordinate falls on (truncated toward zero); nothing when it is not finite
// or does not fit a 32-bit integer, and the drawing that needs it is left out.
std::optional<int> toPixel(double coordinate);

// The label of scale step i (0 at the top): blank for +12 LU and every odd value, one leading
// blank for 0 to 9, otherwise the value with "-" when negative.
QString scaleLabel(int step);
QString scaleLabel(int step, const ScaleRange& range);
// The baseline of step i's label, pixels from the top.
double scaleLabelBaseline(int step, int h);
double scaleLabelBaseline(int step, int h, const ScaleRange& range);
// Top row and height of the target band, and the row of grid line i, in pixels. The band spans
// the target's tolerance (LU) either side of it.
int bandTop(int h);
int bandHeight(int h);
int bandTop(int h, double tolerance, const ScaleRange& range);
int bandHeight(int h, double tolerance, const ScaleRange& range);
int gridRow(int line, int h);
int gridRow(int line, int h, const ScaleRange& range);
// Grid lines (one every 2 LU from the top edge) and scale steps (one per LU) of a range.
int gridLines(const ScaleRange& range);
int scaleSteps(const ScaleRange& range);

// Whether a reading passes the true-peak limit (dBFS): the highest of its channels' frame
// true peaks must be strictly above it. Values that cannot be read take no part; when the
// limit cannot be read, nothing warns.
bool peakWarns(const MeterReading& reading, const QString& truepeak);
// Whether one true peak (dBFS) is strictly above the limit; never when the limit cannot be read.
bool peakPasses(double peak, const QString& truepeak);

// The meter panels' places for a main window of W x H pixels.
struct PanelLayout {
    int panelHeight; // all three panels
    int plotWidth;
    int currentX; // left edge of the level bar panel
};
// What the window really holds below its menus, measured (pixels): the height of its central
// area (the window less the menu bar and status bar inside it) and the panels' top edge there.
struct CentralArea {
    int height;
    int panelTop;
};
// Windows and macOS keep their fixed offsets from the window's height. Elsewhere (Linux) menu
// bar and status bar may or may not lie inside the window, so the panels take the measured
// central area below their top edge, less a gap: they are always wholly visible.
PanelLayout panelLayout(int W, int H, PlatformForm form, CentralArea area);

} // namespace quorla
