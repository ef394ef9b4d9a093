#pragma once

#include "engine/filerun.h"
#include "measurement/analyseroutput.h"
#include "measurement/analyserprocess.h"
#include "measurement/filepoint.h"
#include "measurement/loudnessintegrator.h"
#include "measurement/meterreading.h"
#include "measurement/runend.h"
#include "measurement/runlog.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <vector>

namespace quorla {

namespace test {
struct EngineAccess;
}

class Prefs;

// How a file measurement ended: measured, failed or cancelled. A measured file's result is
// measuredFile()'s.
struct FileEnd {
    QString path;                     // the file
    bool cancelled = false;           // Cancel, a Stop or the window's end ended it
    QString error;                    // why it could not be measured; empty when it was
    QStringList problems;             // FFmpeg's error lines about the file, when measured
    std::optional<MeterReading> last; // the file's last reading, when measured
    QString logError;                 // why the closing log rows could not be written
    bool measured() const { return !cancelled && error.isEmpty(); }
};

// The file measured last, which the graph, the export and the report show until a live run or a
// Reset leaves it.
struct MeasuredFile {
    // Its measurement as FileMeasurement told it: the path, the figures at full precision, the
    // duration (the last reading's time where the decoder told none) and FFmpeg's summary.
    FileMeasurementResult result;
    std::vector<FilePoint> graph; // its readings; empty: no file is shown, the history is
    QByteArray rows;              // their CSV rows
    QByteArray closingRows;       // and the closing rows after them
    QDateTime measuredAt;         // when it was measured
};

// The measurement without widgets: the live analyser run with its output, stop flag, reading
// history and Quorla's own integration; the file measurement and the file measured last; the run
// logs. It runs the analyser and tells what happens through its signals; showing it (the status
// line, the panels, the boxes) is the window's. Reads the FFmpeg and FFprobe paths and the log
// settings from the preferences it is given, which outlive it.
class Engine : public QObject {
    Q_OBJECT

public:
    explicit Engine(Prefs& prefs, QObject* parent = nullptr);
    ~Engine() override;

    // ---- the live run ----
    // Launches one analyser run of `program` with `arguments`, standard error merged into
    // standard output. Starts a new run log (when logs are on) and a new integration; leaves a
    // measured file's graph (fileLeft). The previous run must have ended.
    void startRun(const QString& program, const QStringList& arguments);
    // Asks the run to end: FFmpeg gets "q" (once it runs, when it is still being started), and
    // its output is only collected from now on. An FFmpeg that has not ended
    // analyserLimits().stopGraceMs later (setUpGraceMs while it has not set up its run yet) is
    // asked to end (SIGTERM), and killed when it still runs analyserLimits().terminateGraceMs
    // after that, with all it started; its RunEnd tells so. False when no run was ever
    // launched.
    bool stopRun();
    // Whether a run has been launched and has not ended.
    bool running() const;
    // A stop has been asked for and the run has not yet ended.
    bool stopping() const { return forcestop; }
    // At the end: a running analyser gets "q", a short grace, then is ended with all it
    // started; no signal follows.
    void shutdown();

    // The reading history: newest first, at most 5000.
    const std::deque<MeterReading>& history() const { return last_values; }
    // Forgets the history and its rows, and a measured file's graph.
    void forgetReadings();

    // ---- Quorla's own integration of I and LRA, and the maxima ----
    const LoudnessIntegrator& integration() const { return integration_; }
    // Pause and resume act on a running analyser only.
    void pauseIntegration();
    void resumeIntegration();
    // Starts I, LRA and the maxima over from now.
    void resetIntegration();

    // ---- files ----
    // Measures a file as fast as FFmpeg reads it; the readings go out as reading() at most once
    // per frame, the end as fileEnded(). One file at a time.
    void measureFile(const QString& path);
    bool measuringFile() const { return fileRun_ != nullptr; }
    // Ends a file measurement at once: FFmpeg is ended and waited for; fileEnded follows.
    void cancelFileMeasurement();
    const MeasuredFile& measuredFile() const { return file_; }

    // ---- run logs and export ----
    QString logsFolder() const;
    // What "Save the readings as CSV" writes: the shown file's rows, else the history's.
    QByteArray readingsCsvText() const;

signals:
    // A reading to draw: the newest of a handled batch (with Quorla's figures once the
    // integration was paused or reset), or a file's latest reading once per frame.
    void reading(const quorla::MeterReading& shown);
    // I, LRA, the maxima or the pause changed.
    void integrationChanged();
    // The live run ended: its process ended, or it could not be started at all.
    void runEnded(const quorla::RunEnd& end);
    // The file measurement ended; when measured, measuredFile() holds it.
    void fileEnded(const quorla::FileEnd& end);
    // The file measurement's progress, 0..100.
    void fileProgress(int percent);
    // The run's log could not be made or written (the disk is full, say): `message` tells
    // which file and why. Told once, at the moment it happens; the run goes on without its log.
    void logFailed(const QString& message);
    // A measured file's graph was left for the history.
    void fileLeft();

private:
    // Tests reach the steps below through this one accessor (tests/support/engineaccess.h).
    friend struct test::EngineAccess;

    // The steps of a live run. The handler of the analyser's ready-read notification: reads
    // what the current process `proc` has printed and handles it (handleOutput).
    void readStdOutput();
    // Handles analyser output as the current run printed it: collected until it ends in a
    // character below code 14, then parsed into readings for the history, the integration and
    // the log; the newest of a batch goes out as reading(). Only collected while stopping.
    void handleOutput(const QByteArray& bytes);
    // The handler of the process's finished notification: the rest of its output is read, its
    // log closed, runEnded.
    void renderdone(int exitCode, QProcess::ExitStatus exitStatus);

    void clearIntegration();
    void integrate(const MeterReading& reading);
    // A run's log: opened at its start when "logruns" is on, fed each batch, closed with
    // the closing rows (the summary values, or why the run failed). A live run's log goes on
    // in a new file at local midnight.
    void beginRunLog(const QString& measuredFile);
    // `rows`, when given, are the readings already formatted as the log's rows.
    void logReadings(const QList<LoggedReading>& readings, const QByteArray& rows = QByteArray());
    // Closes the log; why its closing rows could not be written (empty when they could, or
    // when the log had failed before and that was told then).
    QString endRunLog(const QByteArray& closingRows);
    // Tells at once that the run's log failed (logFailed).
    void tellLogFailure(const QString& error);
    // A reading as the log and the export keep it, stamped now: with what the window shows
    // (for a live run, Quorla's integration once paused or reset).
    LoggedReading loggedReading(const MeterReading& reading, bool live);
    // The steps of measureFile.
    void onFileFinished(const FileMeasurementResult& result);
    void takeFileReadings(const QList<MeterReading>& readings);
    void endFileRun();
    // A live run replaces a shown file's graph by the history.
    void leaveFileGraph();
    // The next step of ending a run that did not end when asked: SIGTERM, then SIGKILL.
    void pressStop();
    // Takes the batch of output that is ready, if any, into the history, the integration and
    // the log (while stopping only into the summary).
    void handleBatch();
    // A run whose output cannot be read on (a line too long to hold) is ended.
    void endUnreadableRun();
    // Why the run ended, as the window is told: asked to stop or not, and how far Quorla had
    // to go to end it.
    RunEnd::Reason endReason(bool stopAsked) const;

    // Members end in "_", but for the live run's four parts known by their own names: proc,
    // status, forcestop and last_values.
    Prefs& prefs_;

    // Measuring state.
    QPointer<AnalyserProcess> proc; // the current analyser run
    AnalyserOutput status;          // analyser output not yet handled
    bool forcestop = false;         // a stop is under way: collect output, parse nothing
    // How far ending the current run has come: "q" written, SIGTERM sent, SIGKILL sent.
    enum class StopStage { None, Asked, Terminated, Killed };
    StopStage stopStage_ = StopStage::None;
    bool stopWaitsForSetUp_ = false;      // Stop came before FFmpeg had set up its run
    bool unreadable_ = false;             // the run's output overflowed: Quorla ended it
    QTimer stopTimer_;                    // the grace of the current stop stage
    std::deque<MeterReading> last_values; // newest first, at most 5000
    LoudnessIntegrator integration_;      // I, LRA and maxima of the current run

    // Files and logs.
    std::unique_ptr<FileRun> fileRun_;  // the file measurement under way
    MeasuredFile file_;                 // the file measured last
    std::unique_ptr<RunLog> runLog_;    // the current run's log
    std::deque<QByteArray> liveRows_;   // the history's CSV rows, newest first, at most 5000
    QByteArray liveClosing_;            // the closing rows of the live run shown
    std::optional<double> lastElapsed_; // s, the current run's latest row
    // The wall clock that stamps each row (a test's clock may stand in).
    std::function<QDateTime()> clock_ = [] { return QDateTime::currentDateTime(); };
};

} // namespace quorla

Q_DECLARE_METATYPE(quorla::FileEnd)
