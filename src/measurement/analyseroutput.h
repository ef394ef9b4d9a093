#pragma once

#include "measurement/meterreading.h"
#include "measurement/utf8decoder.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace quorla {

// What the running analyser has printed and not yet handled. Output is handled in batches:
// a batch is ready once the text ends in a character below code 14 (a line end or another
// control character), so a line still arriving is only collected.
class AnalyserOutput {
public:
    struct Batch {
        QList<MeterReading> readings; // in the order printed, newest last
        bool complete = true;         // false: a line missing a value ended the batch there
    };

    // Appends freshly read bytes.
    void append(const QByteArray& bytes);
    // The stream has ended: bytes held back inside a character are added as U+FFFD.
    void finish();
    bool batchReady() const;
    // Parses the measurement lines (10 or more characters holding "TPK") of the text collected
    // so far and empties it. A line from which a value cannot be taken ends the batch; the rest
    // of that batch is dropped, so later batches are not held up by it.
    Batch takeBatch();
    // "Summary:\n\n" and the collected lines from the first one holding "Integrated loudness:"
    // on, each with a line feed.
    QString summary() const;
    void clear();
    const QString& text() const { return text_; }

private:
    Utf8Decoder decoder_;
    QString text_;
};

} // namespace quorla
