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

// Height in pixels above the bottom edge of a level (LUFS) in a panel h pixels high.
double levelHeight(double level, double target, int h);
// The pixel a real coordinate falls on (truncated toward zero); nothing when it is not finite
// or does not fit a 32-bit integer, and the drawing that needs it is left out.
std::optional<int> toPixel(double coordinate);

// The label of scale step i (0 at the top): blank for +12 LU and every odd value, one leading
// blank for 0 to 9, otherwise the value with "-" when negative.
QString scaleLabel(int step);
// The baseline of step i's label, pixels from the top.
double scaleLabelBaseline(int step, int h);
// Top row and height of the target band, and the row of grid line i, in pixels.
int bandTop(int h);
int bandHeight(int h);
int gridRow(int line, int h);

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
