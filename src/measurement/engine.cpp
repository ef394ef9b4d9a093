// The measurement without widgets: the live run, the file run and the run logs.
#include "measurement/engine.h"

#include "base/diagnostic.h"
#include "measurement/analyserlimits.h"
#include "measurement/analyserprocess.h"
#include "measurement/figuretext.h"
#include "measurement/filemeasure.h"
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

// How many logs the logs folder keeps: the preferences' Pref::LogsKeepFiles (files) and
// Pref::LogsKeepMegabytes (MB), written with their defaults when the first log is made so that
// they can be changed; a value that is not a whole number of at least 1 takes the default.

LogRetention logRetention(Prefs& prefs) {
    LogRetention keep;
    const auto read = [&](Pref key, std::int64_t fallback) {
        if (!prefs.contains(key)) {
            prefs.set(key, fallback);
            return fallback;
        }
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

} // namespace

Engine::Engine(Prefs& prefs, QObject* parent) : QObject(parent), prefs(prefs) {
    qRegisterMetaType<quorla::MeterReading>();
    qRegisterMetaType<quorla::RunEnd>();
    qRegisterMetaType<quorla::FileEnd>();
}

Engine::~Engine() {
    // Nothing of a run may be told once the engine goes.
    if (fileRun && fileRun->measurement)
        fileRun->measurement->disconnect(this);
    if (proc)
        proc->disconnect(this);
}

// ---- the live run ----

void Engine::startRun(const QString& program, const QStringList& arguments) {
    forcestop = false;
    endNote_.clear();
    status.clear();
    clearIntegration();
    leaveFileGraph();
    liveRows.clear();
    liveClosing.clear();
    beginRunLog(QString());

    // The previous run has ended (the window refuses otherwise); only the current one is kept.
    if (proc)
        proc->deleteLater();
    auto* run = new AnalyserProcess(this);
    proc = run;
    connect(run, &QProcess::finished, this,
            [this, run](int exitCode, QProcess::ExitStatus exitStatus) {
                if (run == proc)
                    endRun(exitCode, exitStatus);
            });
    connect(run, &QProcess::errorOccurred, this, [this, run, program](QProcess::ProcessError e) {
        // A run that never started sends no finished notification: go back to idle here.
        if (e != QProcess::FailedToStart || run != proc)
            return;
        forcestop = false;
        emit startFailed(QStringLiteral("Could not start the analyser FFmpeg at \"") + program +
                         QStringLiteral("\": ") + run->errorString());
    });
    new OutputGatherer(run, [this, run] {
        if (run == proc)
            readOutput();
    });
    run->setProcessChannelMode(QProcess::MergedChannels);
    run->start(program, arguments, QIODevice::Unbuffered | QIODevice::ReadWrite);
}

bool Engine::stopRun() {
    forcestop = true;
    if (!proc)
        return false;
    if (proc->state() == QProcess::Running) {
        proc->write("q");
    } else if (proc->state() == QProcess::Starting) {
        // Still being started: the "q" goes out as soon as the process runs.
        QProcess* run = proc;
        connect(run, &QProcess::started, run, [run] { run->write("q"); });
    }
    return true;
}

void Engine::setEndNote(const QString& note) {
    endNote_ = note;
}

bool Engine::running() const {
    return proc && proc->state() != QProcess::NotRunning;
}

void Engine::readOutput() {
    if (!proc)
        return;
    handleOutput(proc->readAllStandardOutput());
}

void Engine::handleOutput(const QByteArray& bytes) {
    status.append(bytes);
    if (!status.batchReady() || forcestop)
        return;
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

void Engine::endRun(int exitCode, QProcess::ExitStatus exitStatus) {
    diag(QStringLiteral("%1 %2 code / status").arg(exitCode).arg(int(exitStatus)));
    const bool stopAsked = forcestop;
    forcestop = false;
    if (proc)
        status.append(proc->readAllStandardOutput());
    status.finish();
    QString report = status.endOfRun(stopAsked, exitCode, exitStatus == QProcess::CrashExit);
    if (!endNote_.isEmpty()) {
        report = endNote_ + report;
        endNote_.clear();
    }
    // The figures the window shows at the end: FFmpeg's summary, or Quorla's integration once
    // paused or reset (and where FFmpeg printed no summary).
    SummaryFigures shown = shownSummaryFigures(status.summary());
    if (integration_.intervened() || !status.hasSummary())
        shown = {integration_.integrated(), integration_.loudnessRange()};
    liveClosing = runLogSummaryRows(status.summary(), shown.I, shown.LRA);
    RunEnd end;
    end.logError = endRunLog(liveClosing);
    end.text = shownSummary(report) + integrationSummary(integration_);
    end.summary = status.summary();
    // A run stopped and answered with its summary shows it as such; anything else that ended
    // the run is a warning.
    end.summaryAlone = stopAsked && status.hasSummary();
    emit runEnded(end);
}

void Engine::shutdown() {
    if (!proc)
        return;
    // The engine's owner is going: no notification of this run may reach it any more.
    proc->disconnect(this);
    if (proc->state() != QProcess::NotRunning) {
        if (proc->state() == QProcess::Running)
            proc->write("q");
        if (!proc->waitForFinished(analyserLimits().quitGraceMs)) {
            proc->kill();
            proc->waitForFinished(analyserLimits().quitGraceMs);
        }
    }
}

void Engine::forgetReadings() {
    // Reset forgets a measured file's graph as well as the history.
    file_.graph.clear();
    file_.rows.clear();
    file_.summary.clear();
    last_values.clear();
    liveRows.clear();
    liveClosing.clear();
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

    fileRun = std::make_unique<FileRun>();
    fileRun->path = path;
    // The maxima readout shows the file's.
    clearIntegration();

    beginRunLog(path);
    // Long files are split between workers on every core this process may use.
    auto* measurement = new FileMeasurement(path, 0, -1, this);
    fileRun->measurement = measurement;
    // Signals of a measurement that has been replaced or cancelled are passed over.
    const auto current = [this, measurement] {
        return fileRun && fileRun->measurement == measurement;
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
    fileRun->sinceDrawn.start();
    measurement->start();
}

FileMeasurement* Engine::fileMeasurement() const {
    return fileRun ? fileRun->measurement.data() : nullptr;
}

void Engine::takeFileReadings(const QList<MeterReading>& readings) {
    FileRun& run = *fileRun;
    if (readings.isEmpty())
        return;
    // The batch arrived at once: its rows share one wall-clock time.
    const QDateTime at = clock();
    QList<LoggedReading> rows;
    rows.reserve(readings.size());
    for (const MeterReading& reading : readings) {
        run.points.push_back(filePoint(reading));
        lastElapsed = nextElapsed(reading.time, lastElapsed);
        rows.append(shownAsPrinted(reading, *lastElapsed, at));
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
    if (!fileRun)
        return;
    FileEnd end;
    end.path = fileRun->path;
    if (result.cancelled) {
        endFileRun();
        // The log keeps the rows measured so far, without summary values.
        end.cancelled = true;
        end.logError = endRunLog(QByteArray());
        emit fileEnded(end);
        return;
    }
    if (!result.ok() || !fileRun->last) {
        const QString why = result.error.isEmpty()
                                ? QStringLiteral("FFmpeg found no sound to measure in it.")
                                : result.error.trimmed();
        endFileRun();
        end.error = why;
        end.logError = endRunLog(runLogFailureRow(why));
        emit fileEnded(end);
        return;
    }

    end.problems = fileRun->measurement ? fileRun->measurement->problems() : QStringList();
    end.figures = measuredFiguresText(result);
    end.warning = result.warning;
    const QString summary = result.summary;
    const MeterReading last = *fileRun->last;
    file_.graph = std::move(fileRun->points);
    file_.rows = std::move(fileRun->rows);
    file_.summary = summary;
    file_.path = fileRun->path;
    file_.seconds = result.duration ? result.duration : readNumber(last.time);
    file_.measuredAt = QDateTime::currentDateTime();
    endFileRun();
    const SummaryFigures figures = shownSummaryFigures(summary);
    end.summary = summary;
    end.last = last;
    end.logError = endRunLog(runLogSummaryRows(summary, figures.I, figures.LRA));
    emit fileEnded(end);
}

void Engine::endFileRun() {
    if (!fileRun)
        return;
    if (FileMeasurement* measurement = fileRun->measurement) {
        measurement->disconnect(this);
        measurement->cancel(); // its workers have stopped when this returns
        measurement->deleteLater();
    }
    fileRun.reset();
}

void Engine::cancelFileMeasurement() {
    if (!fileRun)
        return;
    if (fileRun->measurement) {
        fileRun->measurement->cancel(); // its finished() ends the run here
        if (!fileRun)
            return;
    }
    FileMeasurementResult cancelled;
    cancelled.path = fileRun->path;
    cancelled.cancelled = true;
    onFileFinished(cancelled);
}

void Engine::leaveFileGraph() {
    if (file_.graph.empty())
        return;
    file_.graph.clear();
    file_.rows.clear();
    file_.summary.clear();
    emit fileLeft();
}

// ---- run logs ----

QString Engine::logsFolder() const {
    return QDir(prefs.folder()).filePath(QStringLiteral("logs"));
}

void Engine::setClock(std::function<QDateTime()> stamp) {
    clock = std::move(stamp);
}

void Engine::beginRunLog(const QString& measuredFile) {
    runlog.reset();
    runlogError.clear();
    lastElapsed.reset();
    if (!logRunsOn(prefs))
        return;
    auto log = std::make_unique<RunLog>();
    QString error;
    const QString folder = logsFolder();
    const QDateTime start = clock();
    QDir().mkpath(folder);
    // A live run goes on past midnight in a file of the new day; a file is measured at once.
    const std::optional<QDate> splitDaily =
        measuredFile.isEmpty() ? std::optional<QDate>(start.date()) : std::nullopt;
    if (!log->open(folder, runLogFileName(start, measuredFile, fileNameLimit(folder)), &error,
                   splitDaily)) {
        runlogError = error;
        diag(QStringLiteral("run log: ") + error);
        return;
    }
    for (const QString& removed : pruneLogs(folder, logRetention(prefs), log->path()))
        diag(QStringLiteral("run log: removed the old log ") + removed);
    runlog = std::move(log);
}

LoggedReading Engine::loggedReading(const MeterReading& reading, bool live) {
    lastElapsed = nextElapsed(reading.time, lastElapsed);
    LoggedReading row = shownAsPrinted(reading, *lastElapsed, clock());
    if (live) {
        const ShownIntegration shown = shownIntegration(reading, integration_);
        row.I = shown.I;
        row.LRA = shown.LRA;
        row.paused = integration_.paused();
        // The export holds the history's rows.
        liveRows.push_front(runLogRow(row));
        while (liveRows.size() > kHistoryCap)
            liveRows.pop_back();
    }
    return row;
}

void Engine::logReadings(const QList<LoggedReading>& readings, const QByteArray& rows) {
    if (!runlog || (rows.isNull() ? runlog->write(readings) : runlog->write(rows, readings.size())))
        return;
    // Told at the end of the run, not in the middle of the analyser's output.
    runlogError = QStringLiteral("writing ") + QDir::toNativeSeparators(runlog->path()) +
                  QStringLiteral(" failed");
    diag(QStringLiteral("run log: ") + runlogError);
    runlog.reset();
}

QString Engine::endRunLog(const QByteArray& closingRows) {
    if (runlog)
        runlog->close(closingRows);
    runlog.reset();
    const QString error = runlogError;
    runlogError.clear();
    return error;
}

QByteArray Engine::readingsCsvText() const {
    if (!file_.graph.empty()) {
        const SummaryFigures figures = shownSummaryFigures(file_.summary);
        return runLogHeader() + file_.rows +
               runLogSummaryRows(file_.summary, figures.I, figures.LRA);
    }
    QByteArray csv = runLogHeader();
    for (auto it = liveRows.rbegin(); it != liveRows.rend(); ++it)
        csv += *it;
    return csv + liveClosing;
}

} // namespace quorla
