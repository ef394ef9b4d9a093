#include "measurement/analyseroutput.h"

#include "measurement/meterline.h"
#include "measurement/outputlines.h"

namespace quorla {

namespace {

constexpr int kMinLineLength = 10; // characters
constexpr ushort kBatchEndBelow = 14;

} // namespace

void AnalyserOutput::append(const QByteArray& bytes) {
    text_ += decoder_.decode(bytes);
}

void AnalyserOutput::finish() {
    text_ += decoder_.finish();
}

bool AnalyserOutput::batchReady() const {
    return !text_.isEmpty() && text_.back().unicode() < kBatchEndBelow;
}

AnalyserOutput::Batch AnalyserOutput::takeBatch() {
    Batch batch;
    for (const QString& line : splitOutputLines(text_)) {
        if (line.size() < kMinLineLength || !line.contains(QLatin1String("TPK")))
            continue;
        std::optional<MeterReading> reading = parseMeterLine(line);
        if (!reading) {
            batch.complete = false;
            break;
        }
        batch.readings.append(std::move(*reading));
    }
    text_.clear();
    return batch;
}

QString AnalyserOutput::summary() const {
    QString summary = QStringLiteral("Summary:\n\n");
    bool inSummary = false;
    for (const QString& line : splitOutputLines(text_)) {
        inSummary = inSummary || line.contains(QLatin1String("Integrated loudness:"));
        if (inSummary)
            summary += line + QLatin1Char('\n');
    }
    return summary;
}

void AnalyserOutput::clear() {
    decoder_.reset();
    text_.clear();
}

} // namespace quorla
