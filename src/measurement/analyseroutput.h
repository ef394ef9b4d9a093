#pragma once

#include "measurement/meterreading.h"
#include "measurement/utf8decoder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorla {

// What the running analyser has printed and not yet handled. Output is handled in batches:
// a batch is ready once the text ends in a character below code 14 (a line end or another
// control character), so a line still arriving is only collected. What is held stays bounded:
// past kHeldLimit characters the whole lines are a batch of their own, the line still
// arriving is kept back; a line that grows past kLineLimit without an end is given up
// (overflowed()), and from then on nothing more is collected.
class AnalyserOutput {
public:
    static constexpr int kLineLimit = 1 << 20; // characters of one line without an end
    static constexpr int kHeldLimit = 1 << 18; // characters held before whole lines are handled
    static constexpr int kSummaryLines = 64;   // lines of a summary kept

    struct Batch {
        QList<MeterReading> readings; // in the order printed, newest last
        bool complete = true;         // false: a line missing a value ended the batch there
    };

    // Appends freshly read bytes (none once overflowed).
    void append(const QByteArray& bytes);
    // A line grew past kLineLimit characters without an end: the analyser's output cannot be
    // handled any more; the text keeps the whole lines before it.
    bool overflowed() const { return overflowed_; }
    // The stream has ended: bytes held back inside a character are added as U+FFFD.
    void finish();
    bool batchReady() const;
    // The text the next takeBatch takes: all of it when it ends in a character below code 14,
    // else (held past kHeldLimit, or overflowed) its whole lines.
    QString batchText() const;
    // Parses the measurement lines (10 or more characters holding "TPK") of batchText() and
    // takes it away. A line from which a value cannot be taken ends the batch; the rest
    // of that batch is dropped, so later batches are not held up by it.
    Batch takeBatch();
    // "Summary:\n\n" and the lines of the run's final summary, from the last line holding
    // "Integrated loudness:" on, each with a line feed. FFmpeg also prints a summary while it
    // sets the filter up, before "Stream mapping:"; that one is never taken.
    QString summary() const;
    bool hasSummary() const;
    // What FFmpeg said about the run apart from its usual output: its last few error and
    // warning lines, without their "[component @ address]".
    QStringList said() const;
    // FFmpeg has set up its run ("Stream mapping:" or a measurement line was handled).
    bool setUp() const { return notes_.started; }
    void clear();
    const QString& text() const { return text_; }

private:
    // What the lines handled so far tell about the run as a whole.
    struct RunNotes {
        bool started = false;   // past the set-up ("Stream mapping:" or a measurement line)
        bool inSummary = false; // the latest lines belong to a summary
        QStringList summary;
        QStringList said;
        void note(const QString& line);
    };
    RunNotes notesWithText() const;

    // Where batchText ends.
    int batchEnd() const;

    Utf8Decoder decoder_;
    QString text_;
    int tail_ = 0; // characters after the last line boundary of text_
    bool overflowed_ = false;
    RunNotes notes_;
};

} // namespace quorla
