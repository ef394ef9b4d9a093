#pragma once

#include "measurement/filemeasurement.h"
#include "measurement/filepoint.h"
#include "measurement/loudnessstandards.h"

#include <optional>
#include <QDateTime>
#include <QString>
#include <vector>

namespace quorla {

// What a one-page loudness report shows of one measured file.
struct LoudnessReport {
    FileMeasurementResult result;             // path, figures and duration
    std::vector<FilePoint> points;            // every reading, 100 ms apart, for the graph
    QDateTime fileDate;                       // the file's modification time
    QDateTime measured;                       // when it was measured
    std::optional<LoudnessStandard> standard; // judged against; none: not judged
    std::optional<double> target;             // LUFS, the graph's target line; none: no band
    double bandTolerance = 1;                 // LU either side of the target, the band
    std::optional<double> truePeakLimit;      // dBTP; graph columns above it are red
    QString version;                          // of Quorla, in the footer
};

// The report of a measured file, the same whichever part of the program makes it: `points` are
// its readings, `fileDate` the file's modification time, `measuredAt` when it was measured. Its
// figures are the result's at two decimals (shownFigure), as records show and judge them. It is
// judged against the standard whose target (LUFS) and true-peak limit (dBTP) these are, and not
// judged when they match none (the user's own values); the graph shows the target with the
// standard's tolerance as its band (1 LU without a standard) and the limit.
LoudnessReport reportOf(const FileMeasurementResult& result, std::vector<FilePoint> points,
                        const QDateTime& fileDate, const QDateTime& measuredAt,
                        std::optional<double> target, std::optional<double> truePeakLimit);

// The report's text lines, top to bottom, as they are printed (the tests read them back).
QStringList reportLines(const LoudnessReport& report);

// Writes the report as a one-page A4 PDF with Qt's PDF writer: the lines above, then the
// whole-file graph of the short-term loudness with a time axis, a LUFS axis and the target
// band. Needs a QGuiApplication (fonts). False with `error` when the file cannot be written.
bool writeLoudnessReport(const QString& path, const LoudnessReport& report, QString* error);
// The same report as PDF bytes. Its metadata (XMP) names the measured file's canonical path as
// its source (dc:source), as shownPath shows it, so that a report folder can tell whose a
// report is.
bool renderLoudnessReport(const LoudnessReport& report, QByteArray* pdf, QString* error);
// The source a report names, read back from its bytes; nothing when it names none.
std::optional<QString> reportSource(const QByteArray& pdf);

// "1:02:03.4", "2:03.4", "3.4 s"
QString durationText(double seconds);

} // namespace quorla
