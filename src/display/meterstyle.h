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
inline constexpr int readoutFontPoints = 10;
inline constexpr int readoutPadding = 4; // pixels around the lines

inline constexpr int gridPenWidth = 2; // pixels
inline constexpr int graphPenWidth = 1;

// The scale's labels: family, bold, point size (Windows draws fonts smaller).
inline constexpr const char* scaleFontFamily = "Arial";
inline constexpr int scaleFontPoints = 14;
inline constexpr int scaleFontPointsWindows = 10;

} // namespace quorla::meterstyle
