#pragma once

#include "measurement/filemeasurement.h"
#include "normalize/copyplan.h"

#include <functional>
#include <memory>
#include <optional>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

class QTemporaryFile;

namespace quorla {

class AnalyserProcess;

// Measures one file, not yet started: how the program measures files, handed to the copy.
using FileMeter = std::function<std::unique_ptr<FileMeasurement>(const QString& path)>;
// The file measurement the command line and the window use (in this process, by FFmpeg's
// libraries).
FileMeter programFileMeter();

// What is asked of one corrected copy.
struct CopyRequest {
    QString source;      // the file to copy
    CopyTarget target;   // the loudness the copy is brought to
    QString outputDir;   // the copy goes there under its default name; empty: beside the source
    QString output;      // the copy's exact path, when chosen (the window's chooser): wins over
                         // outputDir and the default name
    QString codec;       // written in this codec; empty: the source's
    bool force = false;  // an existing copy is replaced
    QSet<QString> taken; // absolute paths of copies made earlier in the same run: never replaced
};

// How one copy went.
struct CopyOutcome {
    QString source;
    QString copy;           // the copy's path (also when it could not be made)
    QString error;          // why there is no copy; empty when there is one
    bool cancelled = false; // cancel() ended it: there is no copy
    CopyMethod method = CopyMethod::Gain;
    double gain = 0; // dB, the plain gain (or the gain loudnorm aimed at)
    CopyTarget target;
    FileMeasurementResult before; // the source measured
    FileMeasurementResult after;  // the copy measured
    QStringList warnings;         // the copy misses the target, a picture could not be kept
    bool made() const { return error.isEmpty() && !cancelled; }
    // The copy is within kCopyTolerance of the target and its true peak at or under the limit.
    bool onTarget() const;
};

// One loudness-corrected copy of a file, with no widgets: the source measured; a plain gain
// when its true peak allows it, else FFmpeg's loudnorm in two passes (the first pass's figures
// fed to the second with the limit); written by the real FFmpeg program in the same container
// and codec with the source's tags and pictures, to a temporary name in the destination folder;
// the copy measured, and only then renamed to its name. The source is never written: a copy
// that would land on it (also through a link) is refused, as is an existing copy without
// `force`. A copy cancelled or failed leaves no file behind.
class CorrectedCopy : public QObject {
    Q_OBJECT
public:
    static constexpr int kProbeWaitMs = 30000;  // for FFprobe's description of the source
    static constexpr double kRetryFrom = 0.15;  // LU: a plain gain that missed by more is
                                                // written once more, corrected by the miss
    static constexpr double kRetryMargin = 0.1; // dB more under the limit for a copy written
                                                // again because its peak passed it

    CorrectedCopy(QString ffmpeg, QString ffprobe, FileMeter meter, CopyRequest request,
                  QObject* parent = nullptr);
    ~CorrectedCopy() override; // cancels a copy still going
    void start();
    // Ends the FFmpeg or the measurement under way and removes the unfinished copy;
    // finished() follows with cancelled.
    void cancel();

    // The copy's path once it is decided (before its FFmpeg runs).
    const QString& copyPath() const { return outcome_.copy; }
    // The temporary file written now; empty when none.
    QString partialPath() const;

    // What the copy is doing, for a progress line: "measuring", "analysing", "writing",
    // "checking".
    enum class Stage { Measuring, Analysing, Writing, Checking };

signals:
    void progress(int percent, quorla::CorrectedCopy::Stage stage); // percent 0..100 of it all
    void finished(const quorla::CopyOutcome& outcome);

private:
    void probe();
    void onProbed(int exitCode, const QByteArray& output, const QByteArray& errors);
    void measureSource();
    void onSourceMeasured(const FileMeasurementResult& result);
    void firstPass();
    void onFirstPass(int exitCode);
    void write(const QString& filter);
    void onWritten(int exitCode);
    void measureCopy();
    void onCopyMeasured(const FileMeasurementResult& result);
    // Measures the file as the part from `from` to `to` of the whole (0 to 1); `then` gets the
    // result, and lets the measurement go with releaseMeasurement().
    void measure(const QString& path, Stage stage, double from, double to,
                 void (CorrectedCopy::*then)(const FileMeasurementResult&));
    void releaseMeasurement();
    void tell(Stage stage, double fraction);
    // Runs FFmpeg as the part from `from` to `to` of the whole, told by its progress lines;
    // `then` gets its exit code (-1 when it crashed) once its output is read.
    void runFFmpeg(const QStringList& arguments, double from, double to, Stage stage,
                   void (CorrectedCopy::*then)(int exitCode));
    void fail(const QString& why);
    // Fails with `what` and the last lines FFmpeg printed as errors.
    void failWithErrors(const QString& what);
    void end();

    QString ffmpeg_;
    QString ffprobe_;
    FileMeter meter_;
    CopyRequest request_;
    CopyOutcome outcome_;
    QByteArray probed_; // FFprobe's description of the source
    SourceAudio audio_;
    CopyCodec codec_;
    std::optional<LoudnormMeasurement> loudnorm_;
    QPointer<AnalyserProcess> process_;            // the FFprobe or FFmpeg run now
    std::unique_ptr<FileMeasurement> measurement_; // the measurement under way
    std::unique_ptr<QTemporaryFile> partial_;      // the copy while it is written
    QByteArray processOutput_;                     // its standard output so far
    QByteArray processErrors_;                     // its standard error so far
    int percent_ = -1;
    bool started_ = false;
    bool ended_ = false;
    bool retried_ = false; // the copy was written once more
    CopyTarget aim_;       // what the copy is written to: the target, and the limit less the
                           // headroom; moved by what a first copy missed
};

// One JSON line for a copy's record (with its line end): the source and copy, the method and
// gain, the target, the source's and the copy's figures, and any warning or error.
QByteArray copyRecordLine(const CopyOutcome& outcome);

} // namespace quorla

Q_DECLARE_METATYPE(quorla::CopyOutcome)
