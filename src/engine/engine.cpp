// The measurement without widgets: the live run, the file run and the run logs.
#include "engine/engine.h"

#include "base/diagnostic.h"
#include "measurement/analyserlimits.h"
#include "measurement/analyserprocess.h"
#include "measurement/figuretext.h"
#include "measurement/integrationtext.h"
#include "measurement/outputgatherer.h"
#include "measurement/readinghistory.h"
#include "prefs/prefs.h"

#include <QDir>

namespace quorla {

namespace {

// The display follows a file measurement at most this often: ten times a second, as it follows
// a live run; every frame costs the FFmpeg runs a share of the cores.
constexpr int kFrameMs = 100;

bool logRunsOn(const Prefs& prefs) {
    return prefs.boolValue(Pref::LogRuns);
}

// Why a log failed, and which: "No space left on device (/home/a/logs/x.csv)".
QString logFailure(const QString& why, const QString& path) {
    return why + QStringLiteral(" (") + QDir::toNativeSeparators(path) + QLatin1Char(')');
}

// How many logs the logs folder keeps: the preferences' Pref::LogsKeepFiles (files) and
// Pref::LogsKeepMegabytes (MB); one that is missing, or not a whole number of at least 1,
// takes the default.
LogRetention logRetention(const Prefs& prefs) {
    LogRetention keep;
    const auto read = [&](Pref key, std::int64_t fallback) {
        if (!prefs.contains(key))
            return fallback;
        const Prefs::Json& value = prefs.at(key);
        if (value.is_number_integer() && value.get<std::int64_t>() >= 1)
            return value.get<std::int64_t>();
        return fallback;
    };
    keep.files = read(Pref::LogsKeepFiles, keep.files);
    const std::int64_t megabytes = read(Pref::LogsKeepMegabytes, keep.bytes / (1000 * 1000));
    keep.bytes = megabytes > (std::int64_t(1) << 40) ? keep.bytes : megabytes * 1000 * 1000;
    return keep;
}

// The retention settings the preferences lack take their defaults, so that once there are
// logs the user finds the two in the preferences file and can change them.
void addRetentionSettings(Prefs& prefs) {
    const LogRetention defaults;
    if (!prefs.contains(Pref::LogsKeepFiles))
        prefs.set(Pref::LogsKeepFiles, defaults.files);
    if (!prefs.contains(Pref::LogsKeepMegabytes))
        prefs.set(Pref::LogsKeepMegabytes, defaults.bytes / (1000 * 1000));
}

} // namespace

Engine::Engine(Prefs& prefs, QObject* parent) : QObject(parent), prefs_(prefs) {
    qRegisterMetaType<quorla::MeterReading>();
    qRegisterMetaType<quorla::RunEnd>();
    qRegisterMetaType<quorla::FileEnd>();
    stopTimer_.setSingleShot(true);
    connect(&stopTimer_, &QTimer::timeout, this, &Engine::pressStop);
}

Engine::~Engine() {
    // Nothing of a run may be told once the engine goes.
    if (fileRun_ && fileRun_->measurement)
        fileRun_->measurement->disconnect(this);
    if (proc)
        proc->disconnect(this);
}

// ---- the live run ----

void Engine::startRun(const QString& program, const QStringList& arguments) {
    forcestop = false;
    stopStage_ = StopStage::None;
    stopWaitsForSetUp_ = false;
    unreadable_ = false;
    stopTimer_.stop();
    status.clear();
    clearIntegration();
    leaveFileGraph();
    liveRows_.clear();
    liveClosing_.clear();
    beginRunLog(QString());

    // The previous run has ended (the window refuses otherwise); only the current one is kept.
    if (proc)
        proc->deleteLater();
    auto* run = new AnalyserProcess(this);
    proc = run;
    connect(run, &QProcess::finished, this,
            [this, run](int exitCode, QProcess::ExitStatus exitStatus) {
                if (run == proc)
                    renderdone(exitCode, exitStatus);
            });
    connect(run, &QProcess::errorOccurred, this, [this, run, program](QProcess::ProcessError e) {
        // A run that never started sends no finished notification: go back to idle here.
        if (e != QProcess::FailedToStart || run != proc)
            return;
        forcestop = false;
        stopTimer_.stop();
        stopStage_ = StopStage::None;
        RunEnd end;
        end.reason = RunEnd::Reason::FailedToStart;
        end.program = program;
        end.startError = run->errorString();
        emit runEnded(end);
    });
    new OutputGatherer(run, [this, run] {
        if (run == proc)
            readStdOutput();
    });
    run->setProcessChannelMode(QProcess::MergedChannels);
    run->start(program, arguments, QIODevice::Unbuffered | QIODevice::ReadWrite);
}

bool Engine::stopRun() {
    forcestop = true;
    if (!proc)
        return false;
    // A stop under way goes on at its own pace; asking again does not put it off.
    if (stopStage_ != StopStage::None || proc->state() == QProcess::NotRunning)
        return true;
    if (proc->state() == QProcess::Running) {
        proc->write("q");
    } else {
        // Still being started: the "q" goes out as soon as the process runs.
        QProcess* run = proc;
        connect(run, &QProcess::started, run, [run] { run->write("q"); });
    }
    stopStage_ = StopStage::Asked;
    // FFmpeg reads "q" only once it has set up its run, which a slow device or a loaded
    // machine can put off: until then it gets longer.
    stopWaitsForSetUp_ = !status.setUp();
    stopTimer_.start(stopWaitsForSetUp_ ? analyserLimits().setUpGraceMs
                                        : analyserLimits().stopGraceMs);
    return true;
}

void Engine::pressStop() {
    if (!proc || proc->state() == QProcess::NotRunning)
        return;
    if (stopStage_ == StopStage::Asked) {
        diag(QStringLiteral("the analyser did not stop after \"q\": SIGTERM"));
        stopStage_ = StopStage::Terminated;
        proc->terminateGroup();
        stopTimer_.start(analyserLimits().terminateGraceMs);
    } else if (stopStage_ == StopStage::Terminated) {
        diag(QStringLiteral("the analyser did not end on SIGTERM: SIGKILL"));
        stopStage_ = StopStage::Killed;
        proc->killGroup();
    }
}

void Engine::endUnreadableRun() {
    if (unreadable_ || !proc)
        return;
    diag(QStringLiteral("the analyser's output overflowed: ending the run"));
    unreadable_ = true;
    forcestop = true;
    // Its output cannot be read on, so "q" and a summary are not waited for.
    stopTimer_.stop();
    stopStage_ = StopStage::Terminated;
    proc->terminateGroup();
    stopTimer_.start(analyserLimits().terminateGraceMs);
}

RunEnd::Reason Engine::endReason(bool stopAsked) const {
    if (unreadable_)
        return RunEnd::Reason::Overflowed;
    switch (stopStage_) {
    case StopStage::Terminated:
        return RunEnd::Reason::Terminated;
    case StopStage::Killed:
        return RunEnd::Reason::Killed;
    default:
        return stopAsked ? RunEnd::Reason::Stopped : RunEnd::Reason::EndedByItself;
    }
}

bool Engine::running() const {
    return proc && proc->state() != QProcess::NotRunning;
}

void Engine::readStdOutput() {
    if (!proc)
        return;
    handleOutput(proc->readAllStandardOutput());
}

void Engine::handleOutput(const QByteArray& bytes) {
    status.append(bytes);
    handleBatch();
    // A line that overflowed ends the run once the whole lines before it, which may have come
    // in the same read, are handled as any others.
    if (status.overflowed())
        endUnreadableRun();
}

void Engine::handleBatch() {
    if (!status.batchReady())
        return;
    if (forcestop) {
        // Stopping: the lines are only looked at for the summary and FFmpeg's words, not kept.
        status.takeBatch();
        if (stopWaitsForSetUp_ && stopStage_ == StopStage::Asked && status.setUp()) {
            stopWaitsForSetUp_ = false;
            stopTimer_.start(analyserLimits().stopGraceMs);
        }
        return;
    }
    const AnalyserOutput::Batch batch = status.takeBatch();
    QList<LoggedReading> rows;
    rows.reserve(batch.readings.size());
    for (const MeterReading& reading : batch.readings) {
        addReading(last_values, reading);
        integrate(reading);
        rows.append(loggedReading(reading, true));
    }
    logReadings(rows);
    // A batch cut short by a line missing a value draws nothing.
    if (batch.complete && !batch.readings.isEmpty())
        emit this->reading(withIntegration(batch.readings.back(), integration_));
}

void Engine::renderdone(int exitCode, QProcess::ExitStatus exitStatus) {
    diag(QStringLiteral("%1 %2 code / status").arg(exitCode).arg(int(exitStatus)));
    const bool stopAsked = forcestop;
    forcestop = false;
    stopTimer_.stop();
    if (proc)
        status.append(proc->readAllStandardOutput());
    status.finish();
    RunEnd end;
    end.reason = endReason(stopAsked);
    end.exitCode = exitCode;
    end.crashed = exitStatus == QProcess::CrashExit;
    end.graceMs = stopWaitsForSetUp_ ? analyserLimits().setUpGraceMs : analyserLimits().stopGraceMs;
    end.summary = status.summary();
    end.hasSummary = status.hasSummary();
    end.said = status.said();
    stopStage_ = StopStage::None;
    unreadable_ = false;
    // The figures the window shows at the end: FFmpeg's summary, or Quorla's integration once
    // paused or reset (and where FFmpeg printed no summary).
    SummaryFigures shown = shownSummaryFigures(end.summary);
    if (integration_.intervened() || !end.hasSummary)
        shown = {integration_.integrated(), integration_.loudnessRange()};
    liveClosing_ = runLogSummaryRows(end.summary, shown.I, shown.LRA);
    end.logError = endRunLog(liveClosing_);
    emit runEnded(end);
}

void Engine::shutdown() {
    if (!proc)
        return;
    // The engine's owner is going: no notification of this run may reach it any more.
    proc->disconnect(this);
    stopTimer_.stop();
    if (proc->state() != QProcess::NotRunning) {
        if (proc->state() == QProcess::Running)
            proc->write("q");
        if (!proc->waitForFinished(analyserLimits().quitGraceMs)) {
            proc->killGroup();
            proc->waitForFinished(analyserLimits().quitGraceMs);
        }
    }
    // Whatever the run started and left behind goes with it.
    proc->killGroup();
}

void Engine::forgetReadings() {
    // Reset forgets a measured file's graph as well as the history.
    file_ = MeasuredFile();
    last_values.clear();
    liveRows_.clear();
    liveClosing_.clear();
}

// ---- integration ----

void Engine::clearIntegration() {
    integration_.clear();
    emit integrationChanged();
}

void Engine::integrate(const MeterReading& reading) {
    const IntegratorInput in = integratorInput(reading);
    integration_.add(in.momentary, in.shortTerm, in.channelPeaks);
    emit integrationChanged();
}

void Engine::pauseIntegration() {
    if (running())
        integration_.pause();
    emit integrationChanged();
}

void Engine::resumeIntegration() {
    if (running())
        integration_.resume();
    emit integrationChanged();
}

void Engine::resetIntegration() {
    integration_.reset();
    emit integrationChanged();
}

// ---- files ----

void Engine::measureFile(const QString& path) {
    if (measuringFile())
        return;
    diag(QStringLiteral("measuring in-process with ") +
         QString::fromStdString(AudioFileMeter::libraryVersions()));

    fileRun_ = std::make_unique<FileRun>();
    fileRun_->path = path;
    // The maxima readout shows the file's.
    clearIntegration();

    beginRunLog(path);
    // Long files are split between workers on every core this process may use.
    auto* measurement = new FileMeasurement(path, 0, -1, this);
    fileRun_->measurement = measurement;
    // Signals of a measurement that has been replaced or cancelled are passed over.
    const auto current = [this, measurement] {
        return fileRun_ && fileRun_->measurement == measurement;
    };
    connect(measurement, &FileMeasurement::readings, this,
            [this, current](const QList<MeterReading>& batch) {
                if (current())
                    takeFileReadings(batch);
            });
    connect(measurement, &FileMeasurement::progress, this, [this, current](int percent) {
        if (current())
            emit fileProgress(percent);
    });
    connect(measurement, &FileMeasurement::finished, this,
            [this, current](const FileMeasurementResult& result) {
                if (current())
                    onFileFinished(result);
            });
    fileRun_->sinceDrawn.start();
    measurement->start();
}

void Engine::takeFileReadings(const QList<MeterReading>& readings) {
    FileRun& run = *fileRun_;
    if (readings.isEmpty())
        return;
    // The batch arrived at once: its rows share one wall-clock time.
    const QDateTime at = clock_();
    QList<LoggedReading> rows;
    rows.reserve(readings.size());
    for (const MeterReading& reading : readings) {
        run.points.push_back(filePoint(reading));
        lastElapsed_ = nextElapsed(reading.time, lastElapsed_);
        rows.append(shownAsPrinted(reading, *lastElapsed_, at));
        // The maxima readout follows the file.
        const IntegratorInput in = integratorInput(reading);
        integration_.add(in.momentary, in.shortTerm, in.channelPeaks);
    }
    const QByteArray text = runLogRows(rows);
    run.rows += text;
    logReadings(rows, text);
    run.last = readings.back();
    emit integrationChanged();

    // Every reading is kept; the display follows once per frame.
    if (run.drawnOnce && run.sinceDrawn.elapsed() < kFrameMs)
        return;
    run.drawnOnce = true;
    run.sinceDrawn.restart();
    emit this->reading(*run.last);
}

void Engine::onFileFinished(const FileMeasurementResult& result) {
    if (!fileRun_)
        return;
    FileEnd end;
    end.path = fileRun_->path;
    if (result.cancelled) {
        endFileRun();
        // The log keeps the rows measured so far, without summary values.
        end.cancelled = true;
        end.logError = endRunLog(QByteArray());
        emit fileEnded(end);
        return;
    }
    if (!result.ok() || !fileRun_->last) {
        const QString why = result.error.isEmpty() ? noSoundText() : result.error.trimmed();
        endFileRun();
        end.error = why;
        end.logError = endRunLog(runLogFailureRow(why));
        emit fileEnded(end);
        return;
    }

    end.problems = fileRun_->measurement ? fileRun_->measurement->problems() : QStringList();
    end.last = *fileRun_->last;
    file_.result = result;
    if (!file_.result.duration)
        file_.result.duration = readNumber(end.last->time);
    file_.graph = std::move(fileRun_->points);
    file_.rows = std::move(fileRun_->rows);
    const SummaryFigures figures = shownSummaryFigures(result);
    file_.closingRows = runLogSummaryRows(result.summary, figures.I, figures.LRA);
    file_.measuredAt = QDateTime::currentDateTime();
    endFileRun();
    end.logError = endRunLog(file_.closingRows);
    emit fileEnded(end);
}

void Engine::endFileRun() {
    if (!fileRun_)
        return;
    if (FileMeasurement* measurement = fileRun_->measurement) {
        measurement->disconnect(this);
        measurement->cancel(); // its workers have stopped when this returns
        measurement->deleteLater();
    }
    fileRun_.reset();
}

void Engine::cancelFileMeasurement() {
    if (!fileRun_)
        return;
    if (fileRun_->measurement) {
        fileRun_->measurement->cancel(); // its finished() ends the run here
        if (!fileRun_)
            return;
    }
    FileMeasurementResult cancelled;
    cancelled.path = fileRun_->path;
    cancelled.cancelled = true;
    onFileFinished(cancelled);
}

void Engine::leaveFileGraph() {
    if (file_.graph.empty())
        return;
    file_ = MeasuredFile();
    emit fileLeft();
}

// ---- run logs ----

QString Engine::logsFolder() const {
    return QDir(prefs_.folder()).filePath(QStringLiteral("logs"));
}

void Engine::beginRunLog(const QString& measuredFile) {
    runLog_.reset();
    lastElapsed_.reset();
    if (!logRunsOn(prefs_))
        return;
    auto log = std::make_unique<RunLog>();
    QString error;
    const QString folder = logsFolder();
    const QDateTime start = clock_();
    QDir().mkpath(folder);
    // A live run goes on past midnight in a file of the new day; a file is measured at once.
    const std::optional<QDate> splitDaily =
        measuredFile.isEmpty() ? std::optional<QDate>(start.date()) : std::nullopt;
    const QString name = runLogFileName(start, measuredFile, fileNameLimit(folder));
    if (!log->open(folder, name, &error, splitDaily)) {
        tellLogFailure(logFailure(error, QDir(folder).filePath(name)));
        return;
    }
    addRetentionSettings(prefs_);
    for (const QString& removed : pruneLogs(folder, logRetention(prefs_), log->path()))
        diag(QStringLiteral("run log: removed the old log ") + removed);
    runLog_ = std::move(log);
}

LoggedReading Engine::loggedReading(const MeterReading& reading, bool live) {
    lastElapsed_ = nextElapsed(reading.time, lastElapsed_);
    LoggedReading row = shownAsPrinted(reading, *lastElapsed_, clock_());
    if (live) {
        const ShownIntegration shown = shownIntegration(reading, integration_);
        row.I = shown.I;
        row.LRA = shown.LRA;
        row.paused = integration_.paused();
        // The export holds the history's rows.
        liveRows_.push_front(runLogRow(row));
        while (liveRows_.size() > kHistoryCap)
            liveRows_.pop_back();
    }
    return row;
}

void Engine::logReadings(const QList<LoggedReading>& readings, const QByteArray& rows) {
    if (!runLog_ ||
        (rows.isNull() ? runLog_->write(readings) : runLog_->write(rows, readings.size())))
        return;
    // Told at once, and once: the run goes on without its log.
    const QString error = logFailure(runLog_->error(), runLog_->path());
    runLog_.reset();
    tellLogFailure(error);
}

void Engine::tellLogFailure(const QString& error) {
    diag(QStringLiteral("run log: ") + error);
    emit logFailed(error);
}

QString Engine::endRunLog(const QByteArray& closingRows) {
    QString error;
    if (runLog_ && !runLog_->close(closingRows))
        error = logFailure(runLog_->error(), runLog_->path());
    if (!error.isEmpty())
        diag(QStringLiteral("run log: ") + error);
    runLog_.reset();
    return error;
}

QByteArray Engine::readingsCsvText() const {
    if (!file_.graph.empty())
        return runLogHeader() + file_.rows + file_.closingRows;
    QByteArray csv = runLogHeader();
    for (auto it = liveRows_.rbegin(); it != liveRows_.rend(); ++it)
        csv += *it;
    return csv + liveClosing_;
}

} // namespace quorla
