#pragma once

#include <QColor>

namespace quorla::meterstyle {

// Colours of the meter (red, green, blue, alpha).
inline const QColor background{10, 75, 75, 255};
inline const QColor targetBand{20, 105, 30, 255};
inline const QColor grid{200, 200, 200, 60};
inline const QColor labelBody{222, 222, 222, 255};
inline const QColor bar{75, 175, 75, 255};
inline const QColor barWarning{215, 75, 75, 255};
inline const QColor graph{120, 120, 120, 120};
inline const QColor graphWarning{215, 50, 50, 120};

// The maxima readout over the plot.
inline const QColor readoutBox{0, 30, 30, 190};
inline const QColor readoutText{222, 222, 222, 255};
inline const QColor readoutWarning{255, 95, 95, 255};
inline const QColor readoutPaused{245, 185, 60, 255};
inline const QColor readoutStale{120, 138, 138, 255}; // figures that stand still
inline const QColor readoutOverBox{0, 0, 0, 255};     // inside the frame of an over
inline constexpr int overFrameWidth = 2;              // pixels
// What the meter's state says when not live (STOPPED, PAUSED, a file's name).
inline const QColor stateText{245, 185, 60, 255};
inline const QColor stateBox{0, 30, 30, 210};
inline constexpr int readoutFontPoints = 10;
inline constexpr int readoutPadding = 4; // pixels around the lines

// The time axis along the plot's bottom edge (logical pixels).
inline constexpr int timeAxisFontPoints = 8;
inline constexpr int timeTickRows = 5;     // a tick's height
inline constexpr int timeAxisSpacing = 80; // labels at least this far apart
inline constexpr int timeAxisMargin = 24;  // no label closer to the ends

// What marks a peak warning without colour: diagonal stripes over the warning bar and a mark
// along the plot's top edge above each warning column (logical pixels).
inline constexpr int hatchPeriod = 12;    // stripe to stripe, along the bar's width
inline constexpr int hatchWidth = 4;      // one stripe
inline constexpr int warningMarkRows = 4; // the top edge mark's height

// What marks a level above the target's tolerance besides its colour: horizontal ribs across
// the bar and the graph above the band (every ribPeriod rows, one row wide); and a level off
// the scale: an arrow at the bar's end, a double line at the graph column's edge (rows).
inline constexpr int ribPeriod = 4;
inline constexpr int overMarkWidth = 3; // the graph's over mark, columns (logical pixels)
inline constexpr int edgeMarkLine = 2;  // one line of the off-scale double line
inline constexpr int edgeMarkGap = 1;   // between its two lines
inline constexpr int pinnedBarRows = 3; // a bar below the scale keeps this much

// The colours that change with the palette: Quorla's own, and one for colour-blind eyes in
// which normal and warning states differ in lightness and in the blue-yellow direction that
// red-green colour blindness keeps.
struct MeterColours {
    QColor bar;
    QColor barWarning;
    QColor hatch; // the stripes over the warning bar
    QColor graph;
    QColor graphWarning;
    QColor warningMark; // along the plot's top edge over a warning column
    QColor readoutWarning;
    QColor readoutHigh; // a loudness above the target's tolerance
    QColor barHigh;     // the bar above the target's tolerance
    QColor graphHigh;   // a graph column above it
    QColor rib;         // the ribs across both there
    QColor offScale;    // the arrow and edge mark of a level off the scale
};
inline const MeterColours normalColours{bar,
                                        barWarning,
                                        QColor(110, 20, 20, 255),
                                        graph,
                                        graphWarning,
                                        QColor(245, 245, 245, 255),
                                        readoutWarning,
                                        QColor(245, 185, 60, 255),
                                        QColor(235, 165, 45, 255),
                                        QColor(235, 165, 45, 150),
                                        QColor(90, 50, 0, 255),
                                        QColor(80, 215, 255, 255)};
inline const MeterColours safeColours{
    QColor(70, 140, 255, 255),  QColor(255, 200, 30, 255),  QColor(90, 60, 0, 255),
    QColor(120, 150, 210, 130), QColor(255, 190, 20, 150),  QColor(245, 245, 245, 255),
    QColor(255, 200, 30, 255),  QColor(120, 200, 255, 255), QColor(190, 225, 255, 255),
    QColor(190, 225, 255, 170), QColor(20, 50, 110, 255),   QColor(255, 120, 60, 255)};
inline const MeterColours& colours(bool safe) {
    return safe ? safeColours : normalColours;
}

inline constexpr int gridPenWidth = 2; // pixels
inline constexpr int graphPenWidth = 1;

// The scale's labels: family, bold, point size (Windows draws fonts smaller).
inline constexpr const char* scaleFontFamily = "Arial";
inline constexpr int scaleFontPoints = 14;
inline constexpr int scaleFontPointsWindows = 10;

} // namespace quorla::meterstyle
