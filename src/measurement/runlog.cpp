/*
 * Turns meter readings into CSV text, names and prunes the log files, and writes one run's log to
 * disk. The text functions keep no state, so the logs and the CSV export build their rows from the
 * same code. RunLog is used in the order open, write as often as needed, close. Its byte and row
 * counts tell how far the current file is whole, and a failed write falls back to that point and
 * closes the file, after which further writes return false.
 */
#include "measurement/runlog.h"

#include "base/checkedsave.h"
#include "base/csvfield.h"
#include "measurement/figuretext.h"
#include "timecode/timecode.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace quorla {

namespace {

constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
constexpr double kReadingInterval = 0.1; // s between two readings
constexpr int kDefaultNameLimit = 255;   // bytes
// Room kept in a log's name for the " (n)" that makes it unique.
constexpr int kUniqueRoom = 10;
// RunLog also relies on this mark: it counts these to know how many rows a text holds, and looks
// for the last one to find where a row cut short begins. So the header and the rows must all end
// in it.
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

// A figure as a field: one decimal, empty when there is none.
QByteArray figureField(std::optional<double> value) {
    return value ? figureText(value).toLatin1() : QByteArray();
}

} // namespace

LoggedReading shownAsPrinted(const MeterReading& reading, double elapsed, const QDateTime& at) {
    return LoggedReading{reading,
                         elapsed,
                         integratedFigure(reading.I),
                         rangeFigure(reading.LRA, reading.I, reading.S),
                         false,
                         at};
}

// Gives times that go up with each reading as long as the caller passes the last result back in.
// After 100000, a printed "100000" gives 100000.1, the next 100000.2, and so on until a printed
// time is greater than the last result. A first reading printed as 0 is taken as it stands.
double nextElapsed(const QString& printedTime, std::optional<double> previous) {
    const std::optional<double> printed = readNumber(printedTime);
    const double after = previous.value_or(0) + kReadingInterval;
    if (!printed || !std::isfinite(*printed) || *printed < 0 || (previous && *printed <= *previous))
        return after;
    return *printed;
}

QByteArray runLogHeader() {
    return QByteArrayLiteral("elapsed,M_LUFS,S_LUFS,I_LUFS,LRA_LU,TP_dBFS,ffmpeg_I_LUFS,"
                             "ffmpeg_LRA_LU,paused,time") +
           kLineEnd;
}

std::optional<QString> elapsedTimecode(double seconds) {
    // The upper bound keeps the milliseconds (at most 1e15) well inside 64 bits; the finite check
    // must come before llround, which has no defined result for NaN or infinity.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e12)
        return std::nullopt;
    // The timecode type counts one day; whole days go into the hours.
    const auto ms = static_cast<std::int64_t>(std::llround(seconds * 1000));
    // Days are split off after rounding to milliseconds, so 86399.9996 s becomes one day and 0 ms,
    // not a remainder that rounds up to a full day.
    const std::int64_t days = ms / kDayMs;
    try {
        QString text = QString::fromStdString(
            Timecode::fromSeconds(std::string("ms"), double(ms % kDayMs) / 1000).to_string());
        // Only the text before the first colon is rewritten. 176400 s is 2 days and 3600 s: the
        // "01" hours become 1 + 48 = 49.
        if (days > 0) {
            const int colon = int(text.indexOf(QLatin1Char(':')));
            text = QString::number(text.left(colon).toLongLong() + 24 * days) + text.mid(colon);
        }
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString wallClockText(const QDateTime& at) {
    const int offset = at.offsetFromUtc(); // s
    // The sign is written from the offset itself, so hours and minutes are taken from its absolute
    // value: -12600 s gives 210 minutes, thus "-03:30".
    const int minutes = std::abs(offset) / 60;
    return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// A row up to its wall-clock time.
void appendRowFigures(QByteArray& line, const LoggedReading& row) {
    const MeterReading& r = row.reading;
    line += elapsedTimecode(row.elapsed).value_or(QString()).toLatin1();
    for (const std::optional<double>& value :
         {loudnessFigure(r.M), loudnessFigure(r.S), row.I, row.LRA, peakFigure(highestPeak(r)),
          integratedFigure(r.I), rangeFigure(r.LRA, r.I, r.S)}) {
        line += ',';
        line += figureField(value);
    }
    // Both commas belong to the flag: the caller appends the wall-clock time straight after it.
    line += row.paused ? QByteArrayLiteral(",1,") : QByteArrayLiteral(",0,");
}

} // namespace

QByteArray runLogRow(const LoggedReading& row) {
    QByteArray line;
    appendRowFigures(line, row);
    return line + wallClockText(row.at).toLatin1() + kLineEnd;
}

QByteArray runLogRows(const QList<LoggedReading>& rows) {
    QByteArray text;
    // The rows of a batch share the time it arrived: its text is made once.
    QDateTime clockAt;
    QByteArray clockText;
    for (const LoggedReading& row : rows) {
        // The null check makes the first row format its time even when that equals the
        // default-constructed clockAt.
        if (clockText.isNull() || row.at != clockAt) {
            clockAt = row.at;
            clockText = wallClockText(row.at).toLatin1();
        }
        appendRowFigures(text, row);
        text += clockText;
        text += kLineEnd;
    }
    return text;
}

QByteArray runLogSummaryRows(const QString& ffmpegSummary, std::optional<double> shownI,
                             std::optional<double> shownLRA) {
    QByteArray rows = QByteArrayLiteral("summary,I,") + figureField(shownI) +
                      QByteArrayLiteral(",LUFS") + kLineEnd + QByteArrayLiteral("summary,LRA,") +
                      figureField(shownLRA) + QByteArrayLiteral(",LU") + kLineEnd;
    // FFmpeg's values as the summary box shows them: its placeholders have no value.
    const QList<SummaryEntry> printed = summaryValues(ffmpegSummary);
    const QList<SummaryEntry> shown = summaryValues(shownSummary(ffmpegSummary));
    for (const SummaryEntry& entry : printed) {
        bool hasValue = false;
        for (const SummaryEntry& s : shown)
            hasValue = hasValue || s.name == entry.name;
        const QString name = entry.name == QLatin1String("True peak")
                                 ? entry.name
                                 : QStringLiteral("ffmpeg ") + entry.name;
        rows += QByteArrayLiteral("summary,") + csvField(name) + ',' +
                (hasValue ? csvField(entry.value) : QByteArray()) + ',' + csvField(entry.unit) +
                kLineEnd;
    }
    return rows;
}

SummaryFigures shownSummaryFigures(const QString& ffmpegSummary) {
    const QString shown = shownSummary(ffmpegSummary);
    return {summaryNumber(shown, QStringLiteral("I")), summaryNumber(shown, QStringLiteral("LRA"))};
}

SummaryFigures shownSummaryFigures(const FileMeasurementResult& measured) {
    const std::optional<double> integrated = integratedFigure(measured.integrated);
    return {integrated, integrated ? measured.range : std::nullopt};
}

QByteArray runLogFailureRow(const QString& reason) {
    return QByteArrayLiteral("failed,") + csvField(reason.trimmed()) + kLineEnd;
}

QString runLogFileName(const QDateTime& start, const QString& measuredFile, int maxBytes) {
    const QString stamp = start.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QString suffix = QStringLiteral(".csv");
    if (measuredFile.isEmpty())
        return stamp + suffix;
    QString base = QFileInfo(measuredFile).fileName();
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    base.replace(unsafe, QStringLiteral("_"));
    const QString head = stamp + QLatin1Char(' ');
    const QString mark = QStringLiteral("~");
    // With the default 255 bytes, 245 remain. The stamp and its space take 20 and ".csv" 4, which
    // leaves 221 bytes for the measured file's name, or 220 when "~" is added.
    const int room = maxBytes - kUniqueRoom;
    const auto bytes = [](const QString& s) { return int(s.toUtf8().size()); };
    if (bytes(head + base + suffix) <= room)
        return head + base + suffix;
    // Whole characters as the reader sees them (grapheme clusters: a letter with its accents,
    // a flag, a family of emoji) off the end, until the name fits.
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, base);
    clusters.toEnd();
    int end = int(base.size());
    while (end > 0 && bytes(head + base.left(end) + mark + suffix) > room) {
        // The finder gives -1 when no boundary is left; taking that as 0 ends the loop.
        const int previous = int(clusters.toPreviousBoundary());
        end = previous < 0 ? 0 : previous;
    }
    return head + base.left(end) + mark + suffix;
}

int fileNameLimit(const QString& folder) {
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    return kDefaultNameLimit;
#else
    // pathconf answers -1 both on failure, as for a folder that does not exist, and where there is
    // no limit. The folder should therefore be created before this is asked.
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? int(std::min<long>(limit, 4096)) : kDefaultNameLimit;
#endif
}

QStringList logsToRemove(QList<LogFile> logs, const LogRetention& keep) {
    // Newest first; equal times are ordered by path, so the result does not depend on the order of
    // the listing.
    std::sort(logs.begin(), logs.end(), [](const LogFile& a, const LogFile& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.path > b.path;
    });
    QStringList remove;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    for (const LogFile& log : logs) {
        ++files;
        // Removed logs stay in the total, so once a limit is passed everything older goes too.
        // With a limit of 500 bytes, logs of 300, 250 and 10 give totals of 300, 550 and 560: the
        // last two go, though 10 would have fitted.
        bytes += log.bytes;
        if (files > 1 && (files > keep.files || bytes > keep.bytes))
            remove.append(log.path);
    }
    return remove;
}

QStringList pruneLogs(const QString& folder, const LogRetention& keep, const QString& current) {
    // Only names that begin with the stamp are touched, including those with a measured file's
    // name or a " (2)" after it. Other CSV files in the folder are neither counted nor removed.
    static const QRegularExpression logName(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d.*\\.csv$"));
    QList<LogFile> logs;
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral("*.csv")}, QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo& info : entries)
        if (logName.match(info.fileName()).hasMatch())
            logs.append({info.absoluteFilePath(), info.lastModified(), info.size()});
    const QString keepPath = current.isEmpty() ? QString() : QFileInfo(current).absoluteFilePath();
    // The run being written counts as the newest.
    for (LogFile& log : logs)
        if (log.path == keepPath)
            log.modified = QDateTime::currentDateTimeUtc().addYears(100);
    QStringList removed;
    // A log that could not be deleted is left out of the result and comes up again at the next
    // pruning.
    for (const QString& path : logsToRemove(logs, keep))
        if (path != keepPath && QFile::remove(path))
            removed.append(path);
    return removed;
}

bool RunLog::openFile(const QString& fileName) {
    const QFileInfo name(fileName);
    QString path = QDir(folder_).filePath(fileName);
    // The number goes before the last suffix only: "... mix.wav.csv" becomes "... mix.wav
    // (2).csv".
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder_).filePath(
            QStringLiteral("%1 (%2).%3").arg(name.completeBaseName()).arg(n).arg(name.suffix()));
    file_.setFileName(path);
    fileRows_ = 0;
    whole_ = 0;
    // NewOnly: never write into a file another run has just made. Unbuffered: what a write
    // could not take is not kept back to reach the file later, behind a row cut back.
    errno = 0;
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        error_ = writeFailure(file_, errno);
        return false;
    }
    const QByteArray header = runLogHeader();
    errno = 0;
    if (file_.write(header) != header.size()) {
        // No file with a header cut short, nor an empty one.
        error_ = writeFailure(file_, errno);
        file_.close();
        QFile::remove(path);
        return false;
    }
    // The header counts as whole bytes but not as a row, so a file with fileRows_ at 0 holds
    // nothing worth keeping.
    whole_ = header.size();
    paths_.append(path);
    return true;
}

bool RunLog::open(const QString& folder, const QString& fileName, QString* error,
                  std::optional<QDate> splitDaily) {
    // Must come before the resets below: closing a previous run that has no readings uses its
    // rows_ and paths_ to remove its files. `error` must not be null, as it is written on failure.
    close();
    paths_.clear();
    rows_ = 0;
    error_.clear();
    folder_ = folder;
    day_ = splitDaily;
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create the folder ") + QDir::toNativeSeparators(folder);
        return false;
    }
    if (!openFile(fileName)) {
        *error = error_;
        return false;
    }
    return true;
}

// For a text "a\r\nb\r\n" of which 5 bytes arrived, the last full line end is at 1, so 3 bytes and
// one row are kept and "b\r" is cut off.
void RunLog::giveUp(const QByteArray& text, qint64 written) {
    // The rows of `text` that reached the file whole stay; a row cut short goes.
    const QByteArray reached = text.left(int(std::max<qint64>(0, written)));
    const int lastEnd = reached.lastIndexOf(kLineEnd);
    const QByteArray kept = lastEnd < 0 ? QByteArray() : reached.left(lastEnd + kLineEnd.size());
    fileRows_ += kept.count(kLineEnd);
    const QString path = file_.fileName();
    if (fileRows_ == 0) {
        file_.close();
        QFile::remove(path);
        paths_.removeAll(path);
        return;
    }
    file_.resize(whole_ + kept.size());
    file_.close();
}

bool RunLog::flushRows(const QByteArray& text) {
    // Happens when a batch is empty or its first row already belongs to a new day.
    if (text.isEmpty())
        return true;
    errno = 0;
    const qint64 written = file_.write(text);
    if (written == text.size()) {
        whole_ += written;
        fileRows_ += text.count(kLineEnd);
        return true;
    }
    error_ = writeFailure(file_, errno);
    giveUp(text, written);
    return false;
}

bool RunLog::write(const QByteArray& rows, std::int64_t count) {
    if (!file_.isOpen())
        return false;
    if (!flushRows(rows))
        return false;
    rows_ += count;
    return true;
}

bool RunLog::write(const QList<LoggedReading>& rows) {
    if (!file_.isOpen())
        return false;
    if (!day_)
        return write(runLogRows(rows), rows.size());
    QByteArray text;
    std::int64_t count = 0;
    // Empties the pending rows even on failure, so that none is written twice.
    const auto flush = [&] {
        const bool ok = flushRows(text);
        if (ok)
            rows_ += count;
        text.clear();
        count = 0;
        return ok;
    };
    for (const LoggedReading& row : rows) {
        const QDate date = row.at.toLocalTime().date();
        // Only a later date switches files; if the clock is set back, rows stay in the current
        // one. The pending rows must be flushed before the file is closed, since they belong to
        // the old day.
        if (date.isValid() && date > *day_) {
            // Local midnight has passed: this day's rows go to a file of its own.
            if (!flush())
                return false;
            file_.close();
            day_ = date;
            if (!openFile(runLogFileName(QDateTime(date, QTime(0, 0)))))
                return false;
        }
        text += runLogRow(row);
        ++count;
    }
    return flush();
}

bool RunLog::close(const QByteArray& closingRows) {
    // Also the case after a failed write, which has already closed the file and been reported by
    // write itself.
    if (!file_.isOpen())
        return true;
    // Counts the whole run, not the current file, so a run with readings on an earlier day keeps
    // its files.
    if (rows_ == 0) {
        // Nothing measured: no log holding a header alone.
        file_.close();
        for (const QString& path : paths_)
            QFile::remove(path);
        paths_.clear();
        return true;
    }
    if (closingRows.isEmpty()) {
        file_.close();
        return true;
    }
    errno = 0;
    const qint64 written = file_.write(closingRows);
    if (written == closingRows.size()) {
        file_.close();
        return true;
    }
    error_ = writeFailure(file_, errno);
    giveUp(closingRows, written);
    return false;
}

} // namespace quorla
