#pragma once

#include "measurement/filemeasurement.h"
#include "measurement/meterreading.h"

#include <cstdint>
#include <optional>
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorla {

// The CSV form of a run's readings, shared by the run logs and the export: a header line,
// one row per reading, then the summary values of both integrations. Figures are written in
// the C locale with one decimal (a point before it); a figure with no value (FFmpeg's
// placeholders, silence, see figuretext.h) is an empty field. Lines end in CR LF as CSV asks.

// One reading with what the window showed beside it.
struct LoggedReading {
    MeterReading reading;      // as FFmpeg printed it
    double elapsed = 0;        // s since the run's start (nextElapsed)
    std::optional<double> I;   // LUFS, the integrated loudness the window showed
    std::optional<double> LRA; // LU, the loudness range it showed
    bool paused = false;       // Quorla's integration was paused
    QDateTime at;              // the wall-clock time the reading arrived
};

// A reading of a run whose window shows FFmpeg's own figures (a file measurement, or a live
// run before Pause or Reset).
LoggedReading shownAsPrinted(const MeterReading& reading, double elapsed, const QDateTime& at);

// The reading's elapsed time (s): its printed time, or, where FFmpeg's printed time stands
// still (it prints six significant digits, whole seconds from 100000 s on) or cannot be read,
// 100 ms after the previous reading's (0.1 s for the first).
double nextElapsed(const QString& printedTime, std::optional<double> previous);

// "elapsed,M_LUFS,S_LUFS,I_LUFS,LRA_LU,TP_dBFS,ffmpeg_I_LUFS,ffmpeg_LRA_LU,paused,time"
QByteArray runLogHeader();

// The elapsed time as a millisecond timecode ("00:01:02.345") made by the timecode type, the
// hours going on past 24 ("49:00:00.000"); nothing when the seconds are not a time (negative,
// not finite).
std::optional<QString> elapsedTimecode(double seconds);

// A wall-clock time in ISO 8601 with milliseconds and the UTC offset of its time zone:
// "2026-03-01T14:05:09.123+01:00".
QString wallClockText(const QDateTime& at);

// One row: elapsed time; M, S, the shown I and LRA and the true peak; FFmpeg's own I and LRA;
// "1" while paused, else "0"; the wall-clock time.
QByteArray runLogRow(const LoggedReading& row);
// The rows of a batch, one after another, as runLogRow makes them.
QByteArray runLogRows(const QList<LoggedReading>& rows);

// The closing rows "summary,<name>,<value>,<unit>": the I and LRA the window showed at the
// end ("I", "LRA"), then the values of FFmpeg's summary named "ffmpeg I", "ffmpeg I threshold",
// "ffmpeg LRA", "ffmpeg LRA threshold", "ffmpeg LRA low", "ffmpeg LRA high", and "True peak".
// FFmpeg's rows are left out when its text holds no summary; its placeholders are empty fields.
QByteArray runLogSummaryRows(const QString& ffmpegSummary, std::optional<double> shownI,
                             std::optional<double> shownLRA);

// The I (LUFS) and LRA (LU) of FFmpeg's summary as the summary box shows them; nothing for
// its placeholders or a summary that is missing.
struct SummaryFigures {
    std::optional<double> I;
    std::optional<double> LRA;
};
SummaryFigures shownSummaryFigures(const QString& ffmpegSummary);
// The same of a measured file, from its figures (the summary is printed from them): no
// integrated loudness where it prints as the gate's floor, and no range without one.
SummaryFigures shownSummaryFigures(const FileMeasurementResult& measured);

// The row that tells why a run failed: "failed,<reason>".
QByteArray runLogFailureRow(const QString& reason);

// A log file's name: the start date and time, and for a file measurement the file's name
// (characters no file system takes replaced by "_"), e.g. "2026-03-01_14-05-09 mix.csv". The
// file's part is shortened (by whole grapheme clusters, marked "~") so that the name, with room for
// a " (n)" that keeps it unique, takes at most `maxBytes` bytes in UTF-8.
QString runLogFileName(const QDateTime& start, const QString& measuredFile = {},
                       int maxBytes = 255);
// The longest file name (bytes) the folder's file system takes; 255 where it cannot be asked.
int fileNameLimit(const QString& folder);

// How many logs the logs folder keeps: the newest files up to both limits.
struct LogRetention {
    std::int64_t files = 1000;                // files
    std::int64_t bytes = 500LL * 1000 * 1000; // bytes (500 MB)
};
struct LogFile {
    QString path;
    QDateTime modified;
    std::int64_t bytes = 0;
};
// Of the logs, those to remove: all but the newest that fit both limits together (the newest
// is always kept).
QStringList logsToRemove(QList<LogFile> logs, const LogRetention& keep);
// Removes the folder's logs (files named like runLogFileName's) beyond the limits, never
// `current`; the paths removed.
QStringList pruneLogs(const QString& folder, const LogRetention& keep, const QString& current);

// Writes one run's log as it goes: the header when opened, each batch of rows written to the
// file at once, so a run that is cut off keeps everything up to its last reading. A write that
// fails (a full disk) never leaves a row cut: the file is cut back to its last whole row, and
// a file left holding no reading is removed; the log takes nothing more after that.
class RunLog {
public:
    // Creates the log in `folder` (made when missing); a name in use gets " (2)", " (3)", ...
    // With `splitDaily`, a row stamped on a later local date than the file's starts a new file
    // named by that date ("2026-03-02_00-00-00.csv"), the run's rows continuing there.
    // False with `error` set when it cannot be written; no file is left then.
    bool open(const QString& folder, const QString& fileName, QString* error,
              std::optional<QDate> splitDaily = std::nullopt);
    bool isOpen() const { return file_.isOpen(); }
    // The file being written, and every file of this run so far.
    QString path() const { return file_.fileName(); }
    const QStringList& paths() const { return paths_; }
    // Appends rows; false (with error()) when the file could not take them.
    bool write(const QList<LoggedReading>& rows);
    // Appends `count` rows made by runLogRows, for a log that is not split daily (their dates
    // are not looked at).
    bool write(const QByteArray& rows, std::int64_t count);
    // Why the last write failed, with the system's reason ("No space left on device").
    QString error() const { return error_; }
    // Appends the closing rows and closes the log; false (with error()) when they could not
    // all be written, the closing rows written whole staying. A log that holds no reading is
    // removed instead (with the files of its run), so a run cut off at its start leaves no
    // header alone; `failure` rows are only kept when readings are.
    bool close(const QByteArray& closingRows = {});

private:
    bool openFile(const QString& fileName);
    bool flushRows(const QByteArray& text);
    // After a failed write of `text`, of which `written` bytes reached the file: the file is
    // cut back to its last whole row, or removed when it holds no reading, and closed.
    void giveUp(const QByteArray& text, qint64 written);

    QFile file_;
    QString folder_;
    QStringList paths_;
    std::optional<QDate> day_;  // the local date of the file being written, when split daily
    std::int64_t rows_ = 0;     // readings written in this run
    std::int64_t fileRows_ = 0; // readings written in the file being written
    qint64 whole_ = 0;          // bytes of the file being written up to its last whole row
    QString error_;
};

} // namespace quorla
