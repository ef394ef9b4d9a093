#include "measurement/runlog.h"

#include "base/checkedsave.h"
#include "base/decimaltext.h"
#include "measurement/outputlines.h"
#include "timecode/timecode.h"

#include <cerrno>
#include <cmath>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace quorla {

namespace {

constexpr double kDaySeconds = 24 * 60 * 60;
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

std::optional<double> number(const QString& text) {
    return readDecimal(text.toStdString());
}

// A field as CSV takes it: quoted when it holds a separator, a quote or a line break.
QByteArray field(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') ||
        bytes.contains('\r')) {
        bytes.replace('"', QByteArrayLiteral("\"\""));
        bytes = '"' + bytes + '"';
    }
    return bytes;
}

struct SummaryValue {
    const char* section; // the summary's heading the value stands under
    const char* key;     // its label there
    const char* name;    // its name in the log
};

// FFmpeg's summary: "Integrated loudness:" with I and Threshold, "Loudness range:" with LRA,
// Threshold, LRA low and LRA high, "True peak:" with Peak.
const SummaryValue kSummaryValues[] = {
    {"Integrated loudness:", "I:", "I"},
    {"Integrated loudness:", "Threshold:", "I threshold"},
    {"Loudness range:", "LRA:", "LRA"},
    {"Loudness range:", "Threshold:", "LRA threshold"},
    {"Loudness range:", "LRA low:", "LRA low"},
    {"Loudness range:", "LRA high:", "LRA high"},
    {"True peak:", "Peak:", "True peak"},
};

} // namespace

QByteArray runLogHeader() {
    return QByteArrayLiteral("elapsed,M_LUFS,S_LUFS,I_LUFS,LRA_LU,TP_dBFS") + kLineEnd;
}

std::optional<QString> elapsedTimecode(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= kDaySeconds)
        return std::nullopt;
    try {
        return QString::fromStdString(
            Timecode::fromSeconds(std::string("ms"), seconds).to_string());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString readingTruePeak(const MeterReading& reading) {
    const QString* highest = nullptr;
    double highestValue = 0;
    for (const QString& peak : reading.FTPK) {
        const std::optional<double> value = number(peak);
        if (value && !std::isnan(*value) && (!highest || *value > highestValue)) {
            highest = &peak;
            highestValue = *value;
        }
    }
    return highest ? *highest : reading.TPK;
}

std::optional<QByteArray> runLogRow(const MeterReading& reading) {
    const std::optional<double> seconds = number(reading.time);
    if (!seconds)
        return std::nullopt;
    const std::optional<QString> elapsed = elapsedTimecode(*seconds);
    if (!elapsed)
        return std::nullopt;
    QByteArray row = elapsed->toLatin1();
    for (const QString& value :
         {reading.M, reading.S, reading.I, reading.LRA, readingTruePeak(reading)})
        row += ',' + field(value);
    return row + kLineEnd;
}

QList<SummaryEntry> summaryValues(const QString& summary) {
    QList<SummaryEntry> entries;
    QString section;
    for (const QString& rawLine : splitOutputLines(summary)) {
        const QString line = rawLine.trimmed();
        if (line.endsWith(QLatin1Char(':'))) {
            section = line;
            continue;
        }
        for (const SummaryValue& value : kSummaryValues) {
            if (section != QLatin1String(value.section) ||
                !line.startsWith(QLatin1String(value.key)))
                continue;
            // "I:         -23.0 LUFS": the value, then its unit.
            const QStringList parts =
                line.mid(int(qstrlen(value.key))).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (!parts.isEmpty() && number(parts[0]))
                entries.append({QString::fromLatin1(value.name), parts[0], parts.value(1)});
            break;
        }
    }
    return entries;
}

std::optional<QString> summaryValue(const QString& summary, const QString& name) {
    for (const SummaryEntry& entry : summaryValues(summary))
        if (entry.name == name)
            return entry.value;
    return std::nullopt;
}

QByteArray runLogSummaryRows(const QString& summary) {
    QByteArray rows;
    for (const SummaryEntry& entry : summaryValues(summary))
        rows += QByteArrayLiteral("summary,") + field(entry.name) + ',' + field(entry.value) + ',' +
                field(entry.unit) + kLineEnd;
    return rows;
}

QByteArray readingsCsv(const std::deque<MeterReading>& history, const QString& summary) {
    QByteArray csv = runLogHeader();
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (const std::optional<QByteArray> row = runLogRow(*it))
            csv += *row;
    return csv + runLogSummaryRows(summary);
}

QString runLogFileName(const QDateTime& start, const QString& measuredFile) {
    QString name = start.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    if (!measuredFile.isEmpty()) {
        QString base = QFileInfo(measuredFile).fileName();
        static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
        base.replace(unsafe, QStringLiteral("_"));
        name += QLatin1Char(' ') + base;
    }
    return name + QStringLiteral(".csv");
}

bool RunLog::open(const QString& folder, const QString& fileName, QString* error) {
    close();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create the folder ") + QDir::toNativeSeparators(folder);
        return false;
    }
    const QFileInfo name(fileName);
    QString path = QDir(folder).filePath(fileName);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(
            QStringLiteral("%1 (%2).%3").arg(name.completeBaseName()).arg(n).arg(name.suffix()));
    file_.setFileName(path);
    // NewOnly: never write into a file another run has just made.
    errno = 0;
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file_.write(runLogHeader()) < 0 ||
        !file_.flush()) {
        *error = writeFailure(file_, errno);
        file_.close();
        return false;
    }
    return true;
}

bool RunLog::write(const QList<MeterReading>& readings) {
    if (!file_.isOpen())
        return false;
    QByteArray rows;
    for (const MeterReading& reading : readings)
        if (const std::optional<QByteArray> row = runLogRow(reading))
            rows += *row;
    return file_.write(rows) == rows.size() && file_.flush();
}

void RunLog::close(const QString& summary) {
    if (!file_.isOpen())
        return;
    file_.write(runLogSummaryRows(summary));
    file_.close();
}

bool writeWholeFile(const QString& path, const QByteArray& data, QString* error) {
    return checkedSave(path, data, error);
}

} // namespace quorla
