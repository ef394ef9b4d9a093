#pragma once

#include "batch/batchoptions.h"
#include "batch/batchprogress.h"
#include "batch/batchrecord.h"
#include "batch/orderedrecords.h"
#include "batch/recordsoutput.h"
#include "measurement/filemeasurement.h"
#include "measurement/filepoint.h"

#include <functional>
#include <optional>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <vector>

namespace quorla {

// One file of a batch, as listed.
struct BatchItem {
    QString path;       // the file
    QString error;      // why it cannot be measured at all (missing); empty otherwise
    QString reportName; // its report's file name in the report folder
    int album = -1;     // its album in BatchSettings::albums; -1 for none
};

// Writes a file's PDF report: the path, the measurement and its graph; false with `error`.
using ReportWriter = std::function<bool(const QString& pdfPath, const FileMeasurementResult&,
                                        const std::vector<FilePoint>& points, QString* error)>;

struct BatchSettings {
    QString ffmpeg; // the analyser programs
    QString ffprobe;
    int jobs = 1;    // files measured at once
    int stream = -1; // the stream measured in each file; -1 for FFmpeg's best audio stream
    std::optional<LoudnessStandard> standard; // judged against
    RecordFormat format = RecordFormat::Json;
    QString reportDir;       // reports written there when set
    ReportWriter report;     // and by this
    bool noFailExit = false; // exit 0 when every file was measured, whatever the verdicts
    // A file whose measurement makes no progress (no new reading) for this long is given up
    // with an error record.
    int stallMs = 60000;
    QStringList albums; // the names of the albums the items belong to, as their records show
};

// Measures the files of a batch, `jobs` at a time, and writes one record per file to the
// records output in the order of the list, each as soon as it and all before it are done. A
// file measured while others run gets a share of the jobs for its own split.
//
// The files of an album are measured keeping their gating blocks; when its last file is done,
// the album's figures (AlbumLoudness) are added to the records of all its files, which wait
// for that. The files of an album are measured one after another from where its first file is
// listed, so that however the list mixes albums only the albums under way hold their
// histograms; an album never holds its files' blocks.
//
// Every measurement is bounded: one that makes no progress for `stallMs`, or that decodes more
// than a regular file of its size can hold (a pseudo file that never ends), is ended with an
// error record. A failed file's record waits kSettleMs before it is taken: a signal that ended
// the file's FFmpeg on its way to ending the whole run (a job scheduler signals every process
// of a job) is then seen first, and the file gets no record. A record that cannot be written
// ends the run (exit 2, writeError()).
//
// The run prints nothing: it tells how far it has come (progressed), when records are about to
// be written (which may go to the terminal that shows the progress) and a report it could not
// write, and whoever runs it shows what it wants of that.
class BatchRun : public QObject {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 1500; // a failed file's record waits this long
    static constexpr int kWatchMs = 1000;  // how often the running files are looked at
    // No media file holds more audio per byte (FLAC or Opus of digital silence come nearest,
    // at some tens of bytes a second).
    static constexpr double kMinBytesPerSecond = 2;
    static constexpr double kMinBoundSeconds = 3600; // of audio any regular file may hold

    BatchRun(BatchSettings settings, std::vector<BatchItem> items, RecordsOutput* records,
             QObject* parent = nullptr);
    ~BatchRun() override;

    // A file skipped as measured before counts for the exit code with its earlier verdict.
    void countPrior(std::optional<bool> pass);
    void start();
    // Ends every FFmpeg under way; the records of files done so far are written (in list order,
    // even with gaps) and finished() follows with 128 + the signal.
    void interrupt(int signal);

    // 0 every file measured (and passed, unless noFailExit), 1 some failed the standard, 2 some
    // could not be measured or reported, or the records could not be written.
    int exitCode() const;
    // Why the records could not be written; empty while they could.
    const QString& writeError() const { return records_.error(); }

signals:
    // How far the run has come, each time that changes: a file begun, advanced or done.
    void progressed(const BatchProgress& progress);
    // No more progress follows: the run is over, or ends now.
    void progressEnded();
    // Records are about to be written to the records output.
    void writingRecords();
    // The report of a measured file could not be written (its record still is).
    void reportFailed(const QString& path, const QString& error);
    void finished(int exitCode);

private:
    void launchMore();
    void fileDone(std::size_t index, const FileMeasurementResult& result);
    void trackDone(std::size_t index, BatchRecord record, const FileMeasurementResult* result);
    void complete(std::size_t index, const BatchRecord& record, bool counted = false);
    BatchProgress::Outcome outcomeOf(const BatchRecord& record) const;
    void writeReady(bool all);
    void watch();
    void giveUp(std::size_t index, const QString& why);
    void stopAll();
    void tryFinish();

    struct Slot;
    struct Album;
    BatchSettings settings_;
    std::vector<BatchItem> items_;
    OrderedRecords records_;
    std::vector<Slot> slots_;
    std::vector<Album> albums_;
    QTimer watchdog_;
    int held_ = 0;                   // failed records waiting kSettleMs
    std::vector<std::size_t> order_; // the items in the order they are launched
    std::size_t next_ = 0;           // the next position in order_ to launch
    int running_ = 0;
    int done_ = 0;
    BatchProgress progress_;      // how far the run has come
    bool unmeasured_ = false;     // some file could not be measured or reported
    bool failedStandard_ = false; // some file failed the standard
    bool interrupted_ = false;
    bool finished_ = false;
};

} // namespace quorla
