/*
 * Builds the command lines that measure a file and probe its duration, and reads back what they
 * print. FileRunOutput passes raw bytes to its AnalyserOutput; taking a batch first sorts that
 * batch's other lines into summary, input description, errors and warnings, then hands the batch
 * over. What is sorted out stays in members between batches, so a summary or description may
 * arrive in several pieces. finish() belongs after the last append().
 */
#include "measurement/filemeasure.h"

#include "base/decimaltext.h"
#include "measurement/meterline.h"
#include "measurement/outputlines.h"

#include <cmath>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace quorla {

namespace {

constexpr int kMaxProblems = 8; // error lines kept; the last ones say why
// Bounds what a long run of indented or empty lines after a summary heading can add.
constexpr int kMaxSummaryLines = 64;

// The text after one of the level tags, or nothing when the line has none of them.
std::optional<QString> taggedText(const QString& line, std::initializer_list<const char*> tags) {
    // The order of the tags decides, not their place in the line. Whatever stands before the tag
    // is dropped: "[mov @ 0x1] [error] no header" gives "no header".
    for (const char* tag : tags) {
        const int at = line.indexOf(QLatin1String(tag));
        if (at >= 0)
            return line.mid(at + int(qstrlen(tag))).trimmed();
    }
    return std::nullopt;
}

} // namespace

QString fileInput(const QString& path) {
    return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
}

QStringList fileMeteringArguments(const QString& path, std::optional<double> seek,
                                  std::optional<double> length, bool oneDecoderThread) {
    // "level+" puts the tags taggedText() looks for into the log; the description and the summary
    // are logged at info level, so a lower level would lose them.
    QStringList arguments = {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
                             QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                             QStringLiteral("level+info")};
    // Input options: they seek in the file and cut its reading short.
    if (seek && *seek > 0)
        arguments << QStringLiteral("-ss") << QString::number(*seek, 'f', 3);
    if (length)
        arguments << QStringLiteral("-t") << QString::number(*length, 'f', 3);
    // FFmpeg applies options before -i to the input, so this limits the decoder.
    if (oneDecoderThread)
        arguments << QStringLiteral("-threads") << QStringLiteral("1");
    // The null muxer throws the audio away; the filter's log is the result.
    arguments << QStringLiteral("-i") << fileInput(path) << QStringLiteral("-vn")
              << QStringLiteral("-sn") << QStringLiteral("-dn") << QStringLiteral("-filter_complex")
              << QStringLiteral("[0:a:0]ebur128=peak=true") << QStringLiteral("-f")
              << QStringLiteral("null") << QStringLiteral("-");
    return arguments;
}

QStringList durationProbeArguments(const QString& path) {
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-select_streams"),
            QStringLiteral("a:0"),
            QStringLiteral("-show_entries"),
            QStringLiteral("stream=duration:format=duration"),
            QStringLiteral("-of"),
            QStringLiteral("json"),
            fileInput(path)};
}

std::optional<double> probedDuration(const QByteArray& output) {
    // Output that is not JSON gives an empty object, and a missing key or an empty array gives an
    // undefined value that reads as an empty string, so the lookups below need no checks.
    const QJsonObject probed = QJsonDocument::fromJson(output).object();
    const auto seconds = [](const QJsonValue& value) -> std::optional<double> {
        // FFprobe writes durations as JSON strings ("62.500000"), hence toString(): a JSON number
        // would read as empty.
        const std::optional<double> s = readDecimal(value.toString().toStdString());
        if (!s || !std::isfinite(*s) || *s <= 0)
            return std::nullopt;
        return s;
    };
    if (const std::optional<double> stream = seconds(probed.value(QLatin1String("streams"))
                                                         .toArray()
                                                         .at(0)
                                                         .toObject()
                                                         .value(QLatin1String("duration"))))
        return stream;
    return seconds(
        probed.value(QLatin1String("format")).toObject().value(QLatin1String("duration")));
}

std::optional<double> headerDuration(const QString& line) {
    static const QRegularExpression pattern(
        QStringLiteral("Duration: (\\d+):(\\d{2}):(\\d{2}(?:\\.\\d+)?)"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    // "00:01:02.50" gives 0 * 3600 + 1 * 60 + 2.5 = 62.5.
    const double seconds = match.captured(1).toDouble() * 3600 + match.captured(2).toDouble() * 60 +
                           readDecimal(match.captured(3).toStdString()).value_or(0);
    if (seconds <= 0)
        return std::nullopt;
    return seconds;
}

std::optional<double> headerStart(const QString& line) {
    static const QRegularExpression pattern(
        QStringLiteral("Duration: .*, start: (-?\\d+(?:\\.\\d+)?)"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return readDecimal(match.captured(1).toStdString());
}

std::optional<int> progressPercent(double measuredSeconds, std::optional<double> duration) {
    // Written as !(x > 0) so that a nan duration is refused too.
    if (!duration || !(*duration > 0) || !std::isfinite(measuredSeconds))
        return std::nullopt;
    const double percent = measuredSeconds / *duration * 100;
    // Clamped before the cast, which keeps the conversion in range. The fraction is cut off: 59.9
    // s of 60 s gives 99, and 100 needs the whole duration.
    return int(std::clamp(percent, 0.0, 100.0));
}

void FileRunOutput::append(const QByteArray& bytes) {
    output_.append(bytes);
}

AnalyserOutput::Batch FileRunOutput::finish() {
    output_.finish();
    if (!output_.text().isEmpty())
        output_.append(QByteArrayLiteral("\n"));
    return takeBatch();
}

AnalyserOutput::Batch FileRunOutput::takeBatch() {
    // Has to come first, as it reads the batch text that the next call hands over.
    keepOtherLines();
    return output_.takeBatch();
}

// A line of FFmpeg's description of its input, which ends where the stream mapping begins.
void FileRunOutput::noteDescription(const QString& line) {
    // The \S* lets a language or id follow the number, as in "Stream #0:1(eng): Audio: aac".
    static const QRegularExpression stream(QStringLiteral("^\\s*Stream #0:\\d+\\S*: (\\w+):"));
    const QString text = taggedText(line, {"[info] "}).value_or(line.trimmed());
    // The output's streams are also printed as "Stream #0:"; once described_ is set,
    // keepOtherLines() stops calling this and they are not counted.
    if (text.startsWith(QLatin1String("Stream mapping:"))) {
        described_ = true;
        return;
    }
    // Only the first duration found counts, and the start is read from that same line.
    if (!duration_ && (duration_ = headerDuration(text))) {
        start_ = headerStart(text);
        return;
    }
    const QRegularExpressionMatch kind = stream.match(text);
    if (!kind.hasMatch() || text.endsWith(QLatin1String("(attached pic)")))
        return;
    if (kind.capturedView(1) == QLatin1String("Audio"))
        ++audioStreams_;
    else
        ++otherStreams_;
}

std::optional<double> FileRunOutput::describedAudioDuration() const {
    // A start of 0.025 s passes as 0, one of 1.4 s does not.
    constexpr double kStartNear0 = 1; // s: an MP3's encoder delay, AAC's priming
    // No start is told where the format keeps no times (WAV): it starts at 0.
    if (!described_ || audioStreams_ != 1 || otherStreams_ != 0 ||
        (start_ && std::abs(*start_) >= kStartNear0))
        return std::nullopt;
    return duration_;
}

void FileRunOutput::keepOtherLines() {
    for (const QString& line : splitOutputLines(output_.batchText())) {
        if (isMeasurementLine(line))
            continue;
        if (line.contains(QLatin1String("Integrated loudness:"))) {
            // A later summary replaces an earlier one.
            summaryLines_.clear();
            // The heading is itself indented, so the check below leaves the summary open.
            inSummary_ = true;
        }
        // The summary's lines are indented or empty; the next line of the log ends it.
        if (inSummary_ && !line.isEmpty() && !line.front().isSpace())
            inSummary_ = false;
        if (inSummary_) {
            // Lines past the limit are dropped, yet still kept away from the description and the
            // problems.
            if (summaryLines_.size() < kMaxSummaryLines)
                summaryLines_.append(line);
            continue;
        }
        if (!described_)
            noteDescription(line);
        const auto keep = [](QStringList& list, const QString& text) {
            list.append(text);
            while (list.size() > kMaxProblems)
                list.removeFirst();
        };
        // Errors are looked for first, so a line goes into one list at most.
        if (std::optional<QString> problem = taggedText(line, {"[error] ", "[fatal] "}))
            keep(problems_, *problem);
        else if (std::optional<QString> warning = taggedText(line, {"[warning] "}))
            keep(warnings_, *warning);
    }
}

QString FileRunOutput::summary() const {
    QString summary = QStringLiteral("Summary:\n\n");
    // Only trailing blank lines are cut; those between the sections stay.
    int end = int(summaryLines_.size());
    while (end > 0 && summaryLines_[end - 1].trimmed().isEmpty())
        --end;
    for (int i = 0; i < end; ++i)
        summary += summaryLines_[i] + QLatin1Char('\n');
    return summary;
}

} // namespace quorla
