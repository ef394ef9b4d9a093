#pragma once

#include "measurement/analyseroutput.h"

#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorla {

// The analyser's view of a file: "file:" and the absolute path, so that no file name can be
// taken for an option or for another protocol.
QString fileInput(const QString& path);

// FFmpeg on a file, as fast as it can read it: the first audio stream through the loudness
// filter, nothing else decoded. Every log line carries its level ("[error]", "[fatal]"), so
// FFmpeg's reason for a failure can be told from its other output. With `seek` (s) the input
// is read from there on, with `length` (s) only so much of it. With `oneDecoderThread` the file
// is decoded on one thread: for runs that share the cores with each other, where the decoder's
// own threads only add their hand-over costs.
QStringList fileMeteringArguments(const QString& path, std::optional<double> seek = std::nullopt,
                                  std::optional<double> length = std::nullopt,
                                  bool oneDecoderThread = false);

// FFprobe asked for the duration of the file and of its first audio stream, as JSON.
QStringList durationProbeArguments(const QString& path);

// The duration FFprobe printed, seconds: the first audio stream's, else the file's (which for
// some containers counts from time 0 rather than from the stream's start, so a stream starting
// late would seem to fill a fraction of it). Nothing when it printed none ("N/A") or nonsense.
std::optional<double> probedDuration(const QByteArray& output);

// The duration in FFmpeg's description of its input ("Duration: 00:01:02.50, ..."), seconds.
std::optional<double> headerDuration(const QString& line);
// The start time in that line (", start: 0.025057,"), seconds.
std::optional<double> headerStart(const QString& line);

// How far a measurement has come, percent (0 to 100): the time measured so far (s) against
// the file's duration (s). Nothing without a duration.
std::optional<int> progressPercent(double measuredSeconds, std::optional<double> duration);

// What FFmpeg prints while it measures a file. The measurement lines are taken batch by batch
// as for a live run; of the other lines it keeps what the window needs afterwards: the last
// summary (FFmpeg may print one for a graph it set up and dropped before the real one), the
// duration of the input and the lines logged as errors.
class FileRunOutput {
public:
    void append(const QByteArray& bytes);
    // The stream has ended: an unfinished last line is handled too.
    AnalyserOutput::Batch finish();
    bool batchReady() const { return output_.batchReady(); }
    // A line too long to hold came (see AnalyserOutput): the run cannot be read on.
    bool overflowed() const { return output_.overflowed(); }
    AnalyserOutput::Batch takeBatch();

    // "Summary:\n\n" and the lines from the last "Integrated loudness:" on, each with a line
    // feed; "Summary:\n\n" alone when none came.
    QString summary() const;
    std::optional<double> duration() const { return duration_; }
    // FFmpeg has described its input in full ("Stream mapping:" follows the description).
    bool inputDescribed() const { return described_; }
    // The duration of the input's first audio stream as the description tells it: only where
    // the input's duration is that stream's, for an input holding that one stream (and
    // attached pictures, which last no time) and starting at 0 (or telling no start). Containers
    // that count their duration from 0 while the audio starts later, or hold other streams, need
    // FFprobe.
    std::optional<double> describedAudioDuration() const;
    // FFmpeg's error and fatal lines without their level tag, oldest first (the last few).
    const QStringList& problems() const { return problems_; }
    // Its warning lines, the same way.
    const QStringList& warnings() const { return warnings_; }

private:
    void keepOtherLines();
    void noteDescription(const QString& line);

    AnalyserOutput output_;
    QStringList summaryLines_;
    bool inSummary_ = false;
    std::optional<double> duration_;
    std::optional<double> start_; // s, the input's start time
    bool described_ = false;
    int audioStreams_ = 0; // streams of the input described, but attached pictures
    int otherStreams_ = 0;
    QStringList problems_;
    QStringList warnings_;
};

} // namespace quorla
