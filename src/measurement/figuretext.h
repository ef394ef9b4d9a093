#pragma once

#include "measurement/meterreading.h"

#include <optional>
#include <QList>
#include <QString>

namespace quorla {

// The figures the window shows, read from what FFmpeg prints. FFmpeg prints placeholders where
// it has no value: -120.7 LUFS for a momentary or short-term window not yet full, -70.0 LUFS
// for an integrated loudness nothing has passed the gate of yet, 0.0 LU (and thresholds of
// 0.0 LUFS) for a loudness range with nothing in it, -inf for the peak of silence, and levels
// far below any meter (-163.5 LUFS) or "nan" for digital silence. None of these is shown as a
// reading: the window says missingValueText() there.

// LUFS. FFmpeg's loudness for a window not yet full; a level at or below it is no reading.
inline constexpr double kLoudnessFloor = -120.7;
// LUFS. The absolute gate: an integrated loudness at or below it means nothing passed.
inline constexpr double kIntegratedFloor = -70.0;

// The text shown where a figure has no value: "-".
QString missingValueText();

// A figure (LUFS, LU or dBFS) as shown: one decimal ("0.0", never "-0.0"), or
// missingValueText() when there is none.
QString figureText(std::optional<double> value);

// The analyser's printed figures read as values; nothing where the text cannot be read or is
// one of FFmpeg's placeholders.
// M or S (LUFS): nothing at or below kLoudnessFloor, for nan or an infinity.
std::optional<double> loudnessFigure(const QString& printed);
// I (LUFS): nothing at or below kIntegratedFloor, for nan or an infinity.
std::optional<double> integratedFigure(const QString& printed);
// LRA (LU) beside the I and S printed with it: nothing while I has no value, nor while the
// short-term window is not yet full (FFmpeg then prints 0.0 for a range it has not begun).
std::optional<double> rangeFigure(const QString& printedRange, const QString& printedIntegrated,
                                  const QString& printedShortTerm);
// A true peak (dBFS): nothing for nan or an infinity (-inf is the peak of silence).
std::optional<double> peakFigure(const QString& printed);
// The same for levels Quorla holds as numbers (the maxima, -inf while there is none).
std::optional<double> loudnessFigure(double level);
std::optional<double> peakFigure(double peak);
// An integrated loudness held as a number (read from FFmpeg's summary, or integrated here):
// nothing where there is none, where it prints as kIntegratedFloor or lower, nan or an infinity.
std::optional<double> integratedFigure(std::optional<double> integrated);

// A decimal number in text: white space around it, an optional sign, digits with an optional
// point and exponent, or inf, infinity, nan in any letter case. The same in every locale.
std::optional<double> readNumber(const QString& text);

// The reading's true peak as FFmpeg printed it (dBFS): the highest of its channels' frame true
// peaks, the values the peak warning looks at; its TPK text when none can be read.
QString highestPeak(const MeterReading& reading);

// One value of FFmpeg's summary: its name ("I", "I threshold", "LRA", "LRA threshold",
// "LRA low", "LRA high", "True peak"), the value as printed and its unit.
struct SummaryEntry {
    QString name;
    QString value;
    QString unit;
};
// The values of a summary that read as numbers, in its order.
QList<SummaryEntry> summaryValues(const QString& summary);
// The named value as printed, or nothing.
std::optional<QString> summaryValue(const QString& summary, const QString& name);
// The named value read as a number, or nothing.
std::optional<double> summaryNumber(const QString& summary, const QString& name);

// FFmpeg's closing summary as shown: its placeholders replaced by missingValueText() (I and
// its threshold while nothing passed the gate; the loudness range, its threshold, low and high
// while the range is empty; a peak of -inf).
QString shownSummary(const QString& summary);

} // namespace quorla
