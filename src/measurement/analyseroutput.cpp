/*
 * Collects the analyser's output as decoded text and hands it on in batches of readings, while
 * noting the run's summary and its error lines. Bytes go in through append(), and once
 * batchReady() says so, takeBatch() parses the text and removes it. Questions about the summary or
 * errors also look at text not yet taken, so they can be asked after finish() without another
 * batch.
 */
#include "measurement/analyseroutput.h"

#include "measurement/meterline.h"
#include "measurement/outputlines.h"

#include <algorithm>
#include <QRegularExpression>

namespace quorla {

namespace {

constexpr ushort kBatchEndBelow = 14;
constexpr int kSaidLines = 3; // enough for FFmpeg's reason and what led to it

// FFmpeg's usual output around a run: headers, stream details, the closing statistics and the
// summary's heading. Anything else it prints is an error or a warning.
bool isUsualOutput(const QString& line) {
    static const QLatin1String kUsualStarts[] = {
        QLatin1String("Input #"),         QLatin1String("Output #"),
        QLatin1String("Stream mapping:"), QLatin1String("Press [q]"),
        QLatin1String("[q] command"),     QLatin1String("size="),
        QLatin1String("video:"),          QLatin1String("Guessed Channel Layout")};
    // The empty test must come first, as front() needs a character. Indented lines are details
    // under some heading and count as usual.
    if (line.trimmed().isEmpty() || line.front().isSpace() || isMeasurementLine(line) ||
        line.trimmed().endsWith(QLatin1String("Summary:")))
        return true;
    return std::any_of(std::begin(kUsualStarts), std::end(kUsualStarts),
                       [&](QLatin1String start) { return line.startsWith(start); });
}

// "[pulse @ 0x55d8d93665c0] message" -> "message".
QString withoutComponent(const QString& line) {
    // The " @ " is required, so a bracket without an address, as in "[q] command", stays in the
    // line.
    static const QRegularExpression kComponent(QStringLiteral("^\\[[^\\]]* @ [^\\]]*\\] "));
    return QString(line).remove(kComponent);
}

} // namespace

void AnalyserOutput::RunNotes::note(const QString& line) {
    if (line.startsWith(QLatin1String("Stream mapping:")) || isMeasurementLine(line)) {
        // Set-up is over; a summary before this point was FFmpeg's trial of the filter.
        started = true;
        // A reading after a summary discards that summary, so the one left at the end is the run's
        // last.
        inSummary = false;
        summary.clear();
    } else if (started && line.contains(QLatin1String("Integrated loudness:"))) {
        inSummary = true;
        summary = QStringList{line};
    } else if (inSummary) {
        // Lines past the limit are dropped, but the summary stays open, so they are not taken for
        // errors.
        if (summary.size() < kSummaryLines)
            summary.append(line);
    } else if (!isUsualOutput(line)) {
        said.append(withoutComponent(line));
        if (said.size() > kSaidLines)
            said.removeFirst();
    }
}

void AnalyserOutput::append(const QByteArray& bytes) {
    if (overflowed_)
        return;
    const QString piece = decoder_.decode(bytes);
    int last = int(piece.size()) - 1;
    while (last >= 0 && !isOutputLineBoundary(piece[last]))
        --last;
    // With tail_ at 5, a piece "ab\ncd" has its last boundary at 2 and leaves a tail of 5 - 2 - 1
    // = 2; a piece "abc" has none and makes it 5 + 3 = 8.
    const int tail = last < 0 ? tail_ + int(piece.size()) : int(piece.size()) - last - 1;
    if (tail > kLineLimit) {
        // The line without an end is dropped; the whole lines before it stay.
        overflowed_ = true;
        // If the piece holds a boundary, the text up to it completes the earlier line. If not,
        // nothing is added and the chop removes the start of the endless line.
        text_ += piece.left(last + 1);
        text_.chop(last < 0 ? tail_ : 0);
        tail_ = 0;
        decoder_.reset();
        return;
    }
    text_ += piece;
    tail_ = tail;
}

void AnalyserOutput::finish() {
    if (overflowed_)
        return;
    const QString rest = decoder_.finish();
    text_ += rest;
    tail_ += int(rest.size());
}

bool AnalyserOutput::batchReady() const {
    if (text_.isEmpty())
        return false;
    // Only the last character is looked at, so a batch may hold many lines.
    if (text_.back().unicode() < kBatchEndBelow)
        return true;
    // Held too long: the whole lines go on.
    return (text_.size() > kHeldLimit || overflowed_) && tail_ < text_.size();
}

// A control character at the end takes the whole text, whatever tail_ says; otherwise the
// unfinished line is left behind.
int AnalyserOutput::batchEnd() const {
    if (text_.isEmpty() || text_.back().unicode() < kBatchEndBelow)
        return int(text_.size());
    return int(text_.size()) - tail_;
}

QString AnalyserOutput::batchText() const {
    return text_.left(batchEnd());
}

AnalyserOutput::Batch AnalyserOutput::takeBatch() {
    Batch batch;
    const int end = batchEnd();
    const QStringList lines = splitOutputLines(end == text_.size() ? text_ : text_.left(end));
    // All lines are noted before any is parsed, so a reading that cannot be parsed does not cost
    // the summary or errors after it in the batch.
    for (const QString& line : lines)
        notes_.note(line);
    for (const QString& line : lines) {
        if (!isMeasurementLine(line))
            continue;
        std::optional<MeterReading> reading = parseMeterLine(line);
        if (!reading) {
            batch.complete = false;
            break;
        }
        batch.readings.append(std::move(*reading));
    }
    text_.remove(0, end);
    // What remains is the unfinished line or nothing, so its length is the new tail.
    tail_ = int(text_.size());
    return batch;
}

// Works on a copy: the pending text stays in text_, and noting it in notes_ would count it again
// when takeBatch() reaches it.
AnalyserOutput::RunNotes AnalyserOutput::notesWithText() const {
    RunNotes notes = notes_;
    for (const QString& line : splitOutputLines(text_))
        notes.note(line);
    return notes;
}

// The heading is returned even when no summary was seen, so ask hasSummary() rather than testing
// for an empty string.
QString AnalyserOutput::summary() const {
    QString summary = QStringLiteral("Summary:\n\n");
    for (const QString& line : notesWithText().summary)
        summary += line + QLatin1Char('\n');
    return summary;
}

bool AnalyserOutput::hasSummary() const {
    return !notesWithText().summary.isEmpty();
}

QStringList AnalyserOutput::said() const {
    return notesWithText().said;
}

// Needed before output of another run is appended: this alone lifts overflowed_, and old notes
// would otherwise mark the new run as set up.
void AnalyserOutput::clear() {
    decoder_.reset();
    text_.clear();
    tail_ = 0;
    overflowed_ = false;
    notes_ = RunNotes{};
}

} // namespace quorla
