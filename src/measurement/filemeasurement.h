#pragma once

#include "measurement/albumloudness.h"
#include "measurement/audiofilemeter.h"
#include "measurement/fileplan.h"
#include "measurement/loudnessintegrator.h"
#include "measurement/meterreading.h"

#include <memory>
#include <optional>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace quorla {

// The outcome of one file's measurement.
struct FileMeasurementResult {
    QString path;  // the file measured
    QString error; // empty when measured; else why not (FFmpeg's own reason when it gave one)
    bool cancelled = false;             // cancel() ended it
    std::optional<double> integrated;   // I, LUFS; none when nothing passed the gate
    std::optional<double> range;        // LRA, LU; none when too little was measured
    std::optional<double> truePeak;     // highest true peak of every channel, dBTP; none: silence
    std::optional<double> maxMomentary; // highest M, LUFS; none for digital silence
    std::optional<double> maxShortTerm; // highest S, LUFS; none for digital silence
    std::optional<double> duration;     // s of audio decoded (not the header's claim)
    QString summary;                    // FFmpeg's summary text as the window's box shows it
    int stream = -1;                    // index of the stream measured among the file's streams
    QString codec;                      // its decoder ("flac", "aac")
    int channels = 0;                   // its channels
    int sampleRate = 0;                 // its sample rate, Hz
    // Set when the figures may not cover the file: less audio decoded than the header tells
    // (by more than FilePlan::kShortBy), or damaged data skipped. Empty otherwise.
    QString warning;
    // The track's gating blocks, for an album's figures (AlbumLoudness); only when the
    // measurement was asked to keep them (FileMeasurement::keepLevels).
    std::shared_ptr<const TrackLevels> levels;
    bool ok() const { return error.isEmpty() && !cancelled; }
};

// A figure (LUFS, LU, dBTP) at the precision records and summaries show Quorla's own figures
// in, and judge them by: two decimals, never -0; none for no value or one that is not finite.
std::optional<double> shownFigure(std::optional<double> value);

// The figures of a measurement at two decimals and the stream measured, in one line for the
// window's summary: "Measured: I -23.04 LUFS, LRA 5.12 LU, true peak -1.03 dBTP (stream 0:
// flac, 2 channels, 48000 Hz)". "-" for a figure that has no value.
QString measuredFiguresText(const FileMeasurementResult& result);

// Why a file in which nothing could be measured failed: "FFmpeg found no sound to measure in
// it."
QString noSoundText();

// The CPUs this process may run on (its affinity mask, which `taskset` and a batch system's
// allocation set), at least 1.
int usableCores();

// One file measured by FFmpeg's libraries (AudioFileMeter) in the program's measuring processes
// (MeasuringWorkers), with no widgets. A long file is split into stretches measured by several
// workers in parallel (as many at once as `jobs`), as FilePlan lays them out: each worker seeks
// a pre-roll before its stretch, so that its momentary and short-term windows are full when the
// stretch begins, and keeps only the blocks that end inside its stretch, on the same 100 ms grid
// as one run from the start. The readings go out in time order, as one run would print them: the
// time from the file's start, and I and LRA as integrated over the file so far
// (LoudnessIntegrator's histograms, fed the filter's figures at full precision,
// reckoned as the filter reckons its own: LevelHistogram::binnedGatedMean). A short file, a
// file of unknown duration, and an input that cannot seek (a FIFO, a pipe, a device) are measured
// by one worker, whose I and LRA are the filter's own.
//
// A worker process that ends during its job (a decoder that crashed on a hostile file) fails
// this file with a sentence that says so; the program and its other files go on. cancel() and
// the destructor kill the workers of the file at once: nothing of them is told afterwards.
class FileMeasurement : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kPrestartFrom = 4 << 20; // bytes: a file may be long enough to
                                                     // split (a minute of a 512 kb/s stream)

    // jobs: workers at once for one long file; 0 means usableCores(). stream: the index of the
    // stream to measure among the file's streams, -1 for FFmpeg's best audio stream.
    explicit FileMeasurement(QString path, int jobs = 0, int stream = -1,
                             QObject* parent = nullptr);
    ~FileMeasurement() override; // cancels a run still going
    // Keeps the file's gating blocks for its result's `levels` (an album's figures need them):
    // some 160 bytes a second of audio. Call before start().
    void keepLevels();
    void start();
    // Stops every worker at once (its measuring process is killed, whatever it waits for);
    // finished() follows with cancelled.
    void cancel();

    // Beyond the one measurement's outcome, for the window and the tests:

    // Whether `path` names something read as a stream rather than a file (a FIFO, a device, a
    // socket): it is measured in one run and ends only when its writer closes it.
    static bool isStream(const QString& path);
    // FFmpeg's error messages (the last few): for a measured file, the problems it had with it.
    const QStringList& problems() const { return problems_; }
    // Workers measuring a stretch of the file now.
    int workersRunning() const;
    // The stretches the file is measured in, once decided (1 for one run), else 0.
    int runs() const { return laidOut_ ? int(runs_.size()) : 0; }

signals:
    void progress(int percent);                              // 0..100
    void readings(const QList<quorla::MeterReading>& batch); // in time order, oldest first
    void finished(const quorla::FileMeasurementResult& result);

private:
    struct Run;

    void onOpened(const QString& error, const AudioStreamInfo& info);
    void startRuns();
    void startRun(std::size_t index);
    void onBlocks(std::size_t index, std::vector<MeterBlock>&& blocks);
    void onRunDone(std::size_t index, const MeterRunOutcome& outcome);
    void deliver(std::vector<MeterBlock>&& blocks);
    void advance();
    void fail(const QString& why);
    void complete();
    void stopAll();
    void end(FileMeasurementResult result);
    QString summaryText(const FileMeasurementResult& result) const;

    QString path_;
    int jobs_;
    int stream_;
    bool started_ = false;
    bool ended_ = false;
    bool laidOut_ = false;                   // the stretches are known
    std::optional<double> duration_;         // s, the header's
    std::vector<std::unique_ptr<Run>> runs_; // in the file's order
    std::size_t current_ = 0;                // the first run whose readings are not all out
    std::size_t next_ = 0;                   // the next run to start
    std::int64_t measured_ = 0;              // blocks kept by all runs, for the progress
    int percent_ = -1;                       // last progress told
    LoudnessIntegrator integrator_;          // every block out, in time order
    std::vector<double> peaks_;              // highest block true peak per channel, dBFS
    std::optional<MeterReading> last_;       // the newest reading out
    double lastIntegrated_ = 0;              // the filter's I at the newest block, LUFS
    double lastRange_ = 0;                   // and its LRA, LU
    int decodeErrors_ = 0;                   // damaged packets skipped by all runs
    std::int64_t decodedSamples_ = 0;        // audio decoded by all runs, each its stretch,
    int decodedRate_ = 0;                    // in samples at this rate (Hz)
    AudioStreamInfo info_;                   // the stream measured, from the first run
    QStringList problems_;
    std::shared_ptr<TrackLevels> levels_; // kept for the result, when asked to
};

// Cancels a measurement that is no longer wanted, if there is one: `measurement` is empty
// before its finished() (with cancelled) is told, its workers have stopped when this returns,
// and the object is deleted from the event loop, as its owner may be inside one of its signals.
void dropMeasurement(std::unique_ptr<FileMeasurement>& measurement);

} // namespace quorla

// Both cross queued connections.
Q_DECLARE_METATYPE(quorla::MeterReading)
Q_DECLARE_METATYPE(quorla::FileMeasurementResult)
