#pragma once

#include "measurement/meterreading.h"

#include <deque>
#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>

namespace quorla {

// The CSV form of a run's readings, shared by the run logs and the export: a header line,
// one row per reading, then FFmpeg's summary values. Fields are written in the C locale
// (a point before decimals, "-inf" as FFmpeg prints it), lines end in CR LF as CSV asks.

// "elapsed,M_LUFS,S_LUFS,I_LUFS,LRA_LU,TP_dBFS"
QByteArray runLogHeader();

// The elapsed time as a millisecond timecode ("00:01:02.345") made by the timecode type;
// nothing when the seconds are not a time (negative, not finite, a day or more).
std::optional<QString> elapsedTimecode(double seconds);

// The reading's true peak: the highest of its channels' frame true peaks as printed (dBFS),
// or its TPK text when none can be read.
QString readingTruePeak(const MeterReading& reading);

// One row: elapsed time, M, S, I, LRA and true peak. Nothing when the reading's time cannot
// be read.
std::optional<QByteArray> runLogRow(const MeterReading& reading);

// One value of FFmpeg's summary: its name in the log ("I", "I threshold", "LRA",
// "LRA threshold", "LRA low", "LRA high", "True peak"), the value as printed and its unit.
struct SummaryEntry {
    QString name;
    QString value;
    QString unit;
};
QList<SummaryEntry> summaryValues(const QString& summary);
std::optional<QString> summaryValue(const QString& summary, const QString& name);

// The values of FFmpeg's summary ("Integrated loudness:" ... "Peak:") as rows
// "summary,<name>,<value>,<unit>"; none when the text holds no summary values.
QByteArray runLogSummaryRows(const QString& summary);

// The whole CSV text of a history (newest first, as the window keeps it): header, rows
// oldest first, then the summary values.
QByteArray readingsCsv(const std::deque<MeterReading>& history, const QString& summary = {});

// A log file's name: the start date and time, and for a file measurement the file's name
// (characters no file system takes replaced by "_"), e.g. "2026-03-01_14-05-09 mix.csv".
QString runLogFileName(const QDateTime& start, const QString& measuredFile = {});

// Writes one run's log as it goes: the header when opened, each batch of rows flushed to the
// file at once, so a run that is cut off keeps everything up to its last reading.
class RunLog {
public:
    // Creates the log in `folder` (made when missing); a name in use gets " (2)", " (3)", ...
    // False with `error` set when it cannot be written.
    bool open(const QString& folder, const QString& fileName, QString* error);
    bool isOpen() const { return file_.isOpen(); }
    QString path() const { return file_.fileName(); }
    // Appends rows and flushes them; false when the file could not take them.
    bool write(const QList<MeterReading>& readings);
    // Appends the summary values and closes the log.
    void close(const QString& summary = {});

private:
    QFile file_;
};

// Writes data whole to a file through checkedSave (every step checked, the old file kept whole
// on a failure); false with `error` set when it cannot be written.
bool writeWholeFile(const QString& path, const QByteArray& data, QString* error);

} // namespace quorla
