#pragma once

#include "measurement/loudnessintegrator.h"
#include "measurement/meterreading.h"

#include <memory>
#include <optional>
#include <QElapsedTimer>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <vector>

class QProcess;

namespace quorla {

// The outcome of one file's measurement.
struct FileMeasurementResult {
    QString path;  // the file measured
    QString error; // empty when measured; else why not (FFmpeg's own reason when it gave one)
    bool cancelled = false;             // cancel() ended it
    std::optional<double> integrated;   // I, LUFS; none when nothing passed the gate
    std::optional<double> range;        // LRA, LU; none when too little was measured
    std::optional<double> truePeak;     // highest true peak of every channel, dBTP
    std::optional<double> maxMomentary; // highest M, LUFS
    std::optional<double> maxShortTerm; // highest S, LUFS
    std::optional<double> duration;     // s
    QString summary;                    // FFmpeg's summary text as the window's box shows it
    bool ok() const { return error.isEmpty() && !cancelled; }
};

// A stretch of a file that one FFmpeg run measures: the readings whose blocks end after
// `start` and, unless it is the last, at or before `end` (s from the file's start).
struct FileStretch {
    double start = 0;
    std::optional<double> end;
};

// How a file of `duration` (s) is split for `jobs` FFmpeg runs at once: one stretch for a file
// under FileMeasurement::kSplitFrom, of unknown length or with one job; else stretches of whole
// seconds, a whole number of rounds of `jobs` (fewer when kMinStretch allows no more), none
// shorter than kMinStretch nor longer than kMaxStretch by more than kRoundOverrun of it.
// A run begun before the split was known has measured `ahead` (s) of the file's start already:
// the first stretch is longer by that, as far as the others keep kMinStretch.
std::vector<FileStretch> fileStretches(std::optional<double> duration, int jobs, double ahead = 0);

// One file measured by FFmpeg, from its duration to the summary, with no widgets. A long file
// is split into stretches measured by FFmpeg runs in parallel (as many at once as `jobs`).
// Each run starts kPreRoll before its stretch, so that its momentary and short-term windows are
// full when the stretch begins, and keeps only the readings whose blocks end inside its
// stretch. The first run starts at once, without an end. Its description of the file tells the
// duration where that is the audio's (see FileRunOutput::describedAudioDuration); else FFprobe
// is asked. Once the stretches are known, the first run is cut where its stretch ends, which
// is as much longer as it will have come when the others begin. When a core comes free and no
// stretch waits, a run that fell behind gives the end of its stretch to a new run. The readings go
// out in time order, as one run would print them: the time from the file's start, and I and LRA as
// integrated over the file so far (LoudnessIntegrator's histograms); the summary is made from the
// same histograms in FFmpeg's form, with the highest frame true peak. A short file, a file of
// unknown duration, and an input that cannot seek (a FIFO, a pipe, a device) are measured in one
// run, whose readings and summary are FFmpeg's own.
//
// Every FFmpeg and FFprobe it starts dies with this program (AnalyserProcess).
class FileMeasurement : public QObject {
    Q_OBJECT

public:
    static constexpr double kSplitFrom = 60;     // s: a shorter file is measured in one run
    static constexpr double kPreRoll = 3;        // s before a stretch: the short-term window
    static constexpr double kMaxStretch = 600;   // s: longer files get more stretches than jobs,
                                                 // so that few readings wait for earlier ones
    static constexpr double kMinStretch = 30;    // s: the pre-roll stays a small part of a run
    static constexpr double kRoundOverrun = 0.1; // a round's stretches may be this much longer
                                                 // than kMaxStretch rather than another round
    static constexpr int kProbeWaitMs = 20000;   // for FFprobe; without its answer, one run

    // jobs: FFmpeg runs at once for one long file; 0 means as many as the machine has cores.
    FileMeasurement(QString ffmpeg, QString ffprobe, QString path, int jobs = 0,
                    QObject* parent = nullptr);
    ~FileMeasurement() override; // cancels a run still going
    void start();
    // Ends every FFmpeg/FFprobe it started (bounded wait); finished() follows with cancelled.
    void cancel();

    // Beyond the one measurement's outcome, for the window and the tests:

    // Whether `path` names something read as a stream rather than a file (a FIFO, a device, a
    // socket): it is measured in one run, ends only when its writer closes it, and is never
    // probed (FFprobe would take data from it).
    static bool isStream(const QString& path);
    // FFmpeg's error lines (the last few, without their level tag): for a measured file, the
    // problems FFmpeg reported in it.
    const QStringList& problems() const { return problems_; }
    // The FFmpeg and FFprobe processes running now.
    QList<qint64> processIds() const;
    // The FFmpeg runs the file is measured by, once decided (1 for one run), else 0; more as
    // runs that fell behind share out their rest.
    int runs() const { return laidOut_ ? int(runs_.size()) : 0; }

signals:
    void progress(int percent);                              // 0..100
    void readings(const QList<quorla::MeterReading>& batch); // in time order, oldest first
    void finished(const quorla::FileMeasurementResult& result);

private:
    struct Run;

    void lookAtDescription();
    void onProbed(std::optional<double> duration);
    double firstRunLead() const;
    std::size_t running() const;
    std::size_t indexOf(const Run* run) const;
    void startRuns();
    void startRun(std::size_t index);
    void shareTheRest();
    void onOutput(std::size_t index);
    void onRunFinished(std::size_t index, int exitCode, int exitStatus, const QString& startError);
    void concludeRun(std::size_t index, int code);
    void cut(std::size_t index);
    void take(std::size_t index, const QList<MeterReading>& batch);
    void deliver(QList<MeterReading> batch);
    void advance();
    void fail(const QString& why);
    void complete();
    void stopAll();
    void end(FileMeasurementResult result);
    double splitTruePeak() const;
    QString splitSummary() const;

    QString ffmpeg_;
    QString ffprobe_;
    QString path_;
    int jobs_;
    bool started_ = false;
    bool ended_ = false;
    bool laidOut_ = false;                   // the stretches are known
    QElapsedTimer clock_;                    // from start()
    QPointer<QProcess> probe_;               // FFprobe asked for the duration
    QTimer probeTimer_;                      // gives up on FFprobe
    std::optional<double> duration_;         // s, from FFprobe, else FFmpeg's description
    std::vector<std::unique_ptr<Run>> runs_; // in the file's order
    std::size_t current_ = 0;                // the first run whose readings are not all out
    std::size_t next_ = 0;                   // the next run to start
    std::int64_t measured_ = 0;              // readings kept by all runs, for the progress
    int percent_ = -1;                       // last progress told
    LoudnessIntegrator integrator_;          // every reading out, in time order
    std::vector<double> peaks_;              // highest frame true peak per channel so far, dBFS
    std::optional<MeterReading> last_;       // the newest reading out
    QStringList problems_;
};

} // namespace quorla

// Both cross queued connections.
Q_DECLARE_METATYPE(quorla::MeterReading)
Q_DECLARE_METATYPE(quorla::FileMeasurementResult)
