// The main window's file measurements, run logs and export.
#include "base/diagnostic.h"
#include "display/meterarith.h"
#include "display/meterpainter.h"
#include "measurement/filerun.h"
#include "measurement/mediafiles.h"
#include "measurement/runlog.h"
#include "shell/filechooser.h"
#include "shell/interface.h"
#include "shell/windowInit.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QSaveFile>

namespace quorla {

namespace {

constexpr int kFrameMs = 33;        // the display follows a file measurement at most this often
constexpr int kCancelWaitMs = 3000; // for a killed FFmpeg to be gone

bool logRunsOn(const Prefs& prefs) {
    return prefs.contains("logruns") && prefs.at("logruns").is_boolean() &&
           prefs.at("logruns").get<bool>();
}

// A chosen path without a suffix gets the format's.
QString withSuffix(const QString& path, const QString& suffix) {
    return QFileInfo(path).suffix().isEmpty() ? path + QLatin1Char('.') + suffix : path;
}

// The status line after a measured file: idle ("Stopped", which the run state is read from),
// then the file's final values: the last reading's M and S, the summary's I, LRA and true peak
// (the last reading's where the summary lacks them).
QString fileStatus(const MeterReading& last, const QString& summary) {
    const QString i = summaryValue(summary, QStringLiteral("I")).value_or(last.I);
    const QString lra = summaryValue(summary, QStringLiteral("LRA")).value_or(last.LRA);
    const QString tp =
        summaryValue(summary, QStringLiteral("True peak")).value_or(readingTruePeak(last));
    return QStringLiteral("Stopped\tM: ") + last.M + QStringLiteral("\tS: ") + last.S +
           QStringLiteral("\tI: ") + i + QStringLiteral(" LUFS\tLRA: ") + lra +
           QStringLiteral(" LU\tTP: ") + tp + QStringLiteral(" dBFS");
}

} // namespace

QString Mywindow::logsFolder() const {
    return QDir(prefs.folder()).filePath(QStringLiteral("logs"));
}

void Mywindow::measure_a_file() {
    if (measuringFile() || !meterStopped()) {
        warnuser(QStringLiteral("Already running, stop first!"));
        return;
    }
    const QString path =
        FileChooser::openFile(this, QStringLiteral("Measure a file"), mediaFileFilter());
    if (!path.isEmpty())
        measureFile(path);
}

void Mywindow::measureFile(const QString& path) {
    if (measuringFile() || !meterStopped()) {
        warnuser(QStringLiteral("Already running, stop first!"));
        return;
    }
    const QString name = QFileInfo(path).fileName();
    const QString program = prefs.text("FFmpeg").value_or(QString());
    const QStringList arguments = fileMeteringArguments(path);
    diag(program);
    diag(QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));

    fileRun = std::make_unique<FileRun>();
    fileRun->path = path;
    info_status(QStringLiteral("Measuring ") + name + QStringLiteral("..."));

    openFileProgress(name);
    beginRunLog(path);
    startFileAnalyser(program, arguments);
    // The duration comes from FFprobe alongside; without it, from FFmpeg's own description.
    if (fileRun)
        startDurationProbe(path);
}

// The progress dialog of the file run; its Cancel ends the measurement.
void Mywindow::openFileProgress(const QString& name) {
    auto* progress =
        new QProgressDialog(QStringLiteral("Measuring ") + name + QStringLiteral("..."),
                            QStringLiteral("Cancel"), 0, 100, this);
    progress->setWindowTitle(QStringLiteral("Measure a file"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    // The bar is set directly: the dialog's own setValue runs the event loop when modal,
    // which would let the run end under the hands of the code that reports it.
    auto* bar = new QProgressBar(progress);
    bar->setRange(0, 100);
    bar->setValue(0);
    progress->setBar(bar);
    connect(progress, &QProgressDialog::canceled, this, &Mywindow::cancelFileMeasurement);
    fileRun->progress = progress;
    fileRun->bar = bar;
    progress->show();
}

void Mywindow::startFileAnalyser(const QString& program, const QStringList& arguments) {
    auto* analyser = new FileAnalyser(program, arguments, this);
    fileRun->analyser = analyser;
    // Signals of a run that has been replaced or cancelled are passed over.
    const auto current = [this, analyser] { return fileRun && fileRun->analyser == analyser; };
    connect(analyser, &FileAnalyser::outputReady, analyser, [this, current] {
        if (current())
            onFileOutput();
    });
    connect(analyser, &FileAnalyser::finished, analyser,
            [this, current, program](int exitCode, QProcess::ExitStatus exitStatus,
                                     const QString& startError) {
                if (!current())
                    return;
                if (startError.isEmpty()) {
                    onFileFinished(exitCode, exitStatus);
                    return;
                }
                endFileRun();
                endRunLog(QString());
                info_status(QStringLiteral("Stopped"));
                warnuser(QStringLiteral("Could not start the analyser FFmpeg at \"") + program +
                         QStringLiteral("\": ") + startError);
            });
    fileRun->sinceDrawn.start();
    analyser->start();
}

// Starts FFprobe on the file for its duration; nothing without an FFprobe path.
void Mywindow::startDurationProbe(const QString& path) {
    const QString probeProgram = prefs.text("FFprobe").value_or(QString());
    if (probeProgram.isEmpty())
        return;
    auto* probe = new QProcess(this);
    fileRun->probe = probe;
    probe->setProcessChannelMode(QProcess::SeparateChannels);
    connect(probe, &QProcess::finished, this, [this, probe](int, QProcess::ExitStatus) {
        if (fileRun && fileRun->probe == probe)
            fileRun->duration = probedDuration(probe->readAllStandardOutput());
        probe->deleteLater();
    });
    connect(probe, &QProcess::errorOccurred, probe, [probe](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            probe->deleteLater();
    });
    probe->start(probeProgram, durationProbeArguments(path), QIODevice::ReadOnly);
}

void Mywindow::onFileOutput() {
    if (!fileRun || !fileRun->analyser)
        return;
    fileRun->output.append(fileRun->analyser->takeOutput());
    if (!fileRun->output.batchReady())
        return;
    takeFileReadings(fileRun->output.takeBatch().readings);
}

void Mywindow::takeFileReadings(const QList<MeterReading>& readings) {
    FileRun& run = *fileRun;
    if (!run.duration)
        run.duration = run.output.duration();
    if (readings.isEmpty())
        return;
    run.points.reserve(run.points.size() + std::size_t(readings.size()));
    for (const MeterReading& reading : readings) {
        run.points.push_back(filePoint(reading));
        if (const std::optional<QByteArray> row = runLogRow(reading))
            run.rows += *row;
    }
    logReadings(readings);
    run.last = readings.back();

    // Every reading is kept; the display follows once per frame.
    if (run.drawnOnce && run.sinceDrawn.elapsed() < kFrameMs)
        return;
    run.drawnOnce = true;
    run.sinceDrawn.restart();
    plot(*run.last);
    if (run.bar) {
        const std::optional<double> seconds = readNumber(run.last->time);
        const std::optional<int> percent = progressPercent(seconds.value_or(0), run.duration);
        if (percent) {
            run.bar->setRange(0, 100);
            run.bar->setValue(*percent);
        } else {
            run.bar->setRange(0, 0); // no duration: a busy indicator
        }
    }
}

void Mywindow::onFileFinished(int exitCode, QProcess::ExitStatus exitStatus) {
    if (!fileRun || !fileRun->analyser)
        return;
    diag(QStringLiteral("%1 %2 code / status").arg(exitCode).arg(int(exitStatus)));
    fileRun->output.append(fileRun->analyser->takeOutput());
    takeFileReadings(fileRun->output.finish().readings);
    if (!fileRun)
        return;

    const QString name = QFileInfo(fileRun->path).fileName();
    const QString summary = fileRun->output.summary();
    const QStringList problems = fileRun->output.problems();
    const bool failed =
        exitStatus != QProcess::NormalExit || exitCode != 0 || fileRun->points.empty();
    if (failed) {
        // FFmpeg's errors say why; without any, its warnings may.
        QString why;
        if (fileRun->points.empty() && exitStatus == QProcess::NormalExit && exitCode == 0)
            why = QStringLiteral("FFmpeg found no sound to measure in it.\n");
        const QStringList& reasons = problems.isEmpty() ? fileRun->output.warnings() : problems;
        why += reasons.join(QLatin1Char('\n'));
        if (why.isEmpty())
            why = exitStatus == QProcess::NormalExit
                      ? QStringLiteral("FFmpeg ended with code %1.").arg(exitCode)
                      : QStringLiteral("FFmpeg ended abruptly.");
        endFileRun();
        endRunLog(QString());
        info_status(QStringLiteral("Stopped"));
        resetplot(true);
        warnuser(QStringLiteral("Could not measure ") + name + QStringLiteral(":\n") +
                 why.trimmed());
        return;
    }

    const MeterReading last = *fileRun->last;
    fileGraph = std::move(fileRun->points);
    fileRows = std::move(fileRun->rows);
    fileSummary = summary;
    fileMeasured = fileRun->path;
    fileSeconds = fileRun->duration ? fileRun->duration : readNumber(last.time);
    fileMeasuredAt = QDateTime::currentDateTime();
    endFileRun();
    endRunLog(summary);
    resetplot(true);
    info_status(fileStatus(last, summary));

    QString text = name + QStringLiteral("\n\n") + summary + verdictText(summary, false);
    if (!problems.isEmpty())
        text += QStringLiteral("\nFFmpeg reported problems in the file:\n") +
                problems.join(QLatin1Char('\n')) + QLatin1Char('\n');
    warnuser(text, name);
}

void Mywindow::endFileRun() {
    if (!fileRun)
        return;
    if (FileAnalyser* analyser = fileRun->analyser) {
        analyser->cancel(); // FFmpeg is gone when this returns
        analyser->deleteLater();
    }
    if (QProcess* probe = fileRun->probe) {
        probe->disconnect(this);
        if (probe->state() != QProcess::NotRunning) {
            probe->kill();
            probe->waitForFinished(kCancelWaitMs);
        }
        probe->deleteLater();
    }
    if (QProgressDialog* progress = fileRun->progress) {
        progress->disconnect(this);
        progress->hide();
        progress->deleteLater();
    }
    fileRun.reset();
}

void Mywindow::cancelFileMeasurement() {
    if (!fileRun)
        return;
    endFileRun();
    // The log keeps the rows measured so far, without summary values.
    endRunLog(QString());
    info_status(QStringLiteral("Stopped"));
    resetplot(true);
}

void Mywindow::leaveFileGraph() {
    if (fileGraph.empty())
        return;
    fileGraph.clear();
    fileRows.clear();
    fileSummary.clear();
    resetplot(true);
}

void Mywindow::logruns() {
    togglepref(QStringLiteral("logruns"));
}

void Mywindow::open_the_logs_folder() {
    const QString folder = logsFolder();
    if (!QDir().mkpath(folder)) {
        warnuser(QStringLiteral("Could not create the logs folder ") +
                 QDir::toNativeSeparators(folder));
        return;
    }
    open_file(folder);
}

void Mywindow::beginRunLog(const QString& measuredFile) {
    runlog.reset();
    runlogError.clear();
    if (!logRunsOn(prefs))
        return;
    auto log = std::make_unique<RunLog>();
    QString error;
    if (!log->open(logsFolder(), runLogFileName(QDateTime::currentDateTime(), measuredFile),
                   &error)) {
        runlogError = error;
        diag(QStringLiteral("run log: ") + error);
        return;
    }
    runlog = std::move(log);
}

void Mywindow::logReadings(const QList<MeterReading>& readings) {
    if (!runlog || runlog->write(readings))
        return;
    // Told at the end of the run, not in the middle of the analyser's output.
    runlogError = QStringLiteral("writing ") + QDir::toNativeSeparators(runlog->path()) +
                  QStringLiteral(" failed");
    diag(QStringLiteral("run log: ") + runlogError);
    runlog.reset();
}

void Mywindow::endRunLog(const QString& summary) {
    if (runlog)
        runlog->close(summary);
    runlog.reset();
    if (!runlogError.isEmpty()) {
        const QString error = runlogError;
        runlogError.clear();
        warnuser(QStringLiteral("The run's log could not be written: ") + error);
    }
}

void Mywindow::save_the_graph_as_png() {
    const QString path = FileChooser::saveFile(
        this, QStringLiteral("Save the graph as PNG"),
        QDir::home().filePath(QStringLiteral("loudness.png")), QStringLiteral("PNG image (*.png)"));
    if (!path.isEmpty())
        saveGraph(path);
}

void Mywindow::save_the_readings_as_csv() {
    const QString path = FileChooser::saveFile(
        this, QStringLiteral("Save the readings as CSV"),
        QDir::home().filePath(QStringLiteral("loudness.csv")), QStringLiteral("CSV file (*.csv)"));
    if (!path.isEmpty())
        saveReadings(path);
}

bool Mywindow::saveGraph(const QString& chosen) {
    const QString path = withSuffix(chosen, QStringLiteral("png"));
    // What the panels show now: the scale and the plot side by side.
    const QImage image =
        MeterPainter::withScale(ui->label_scale->pixmap(Qt::ReturnByValue).toImage(),
                                ui->label_plot->pixmap(Qt::ReturnByValue).toImage());
    QSaveFile file(path);
    if (image.isNull() || !file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") ||
        !file.commit()) {
        warnuser(QStringLiteral("Could not save the graph to ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") +
                 (image.isNull() ? QStringLiteral("there is no graph") : file.errorString()));
        return false;
    }
    return true;
}

bool Mywindow::saveReadings(const QString& chosen) {
    const QString path = withSuffix(chosen, QStringLiteral("csv"));
    const QByteArray csv = fileGraph.empty()
                               ? readingsCsv(last_values)
                               : runLogHeader() + fileRows + runLogSummaryRows(fileSummary);
    QString error;
    if (!writeWholeFile(path, csv, &error)) {
        warnuser(QStringLiteral("Could not save the readings to ") +
                 QDir::toNativeSeparators(path) + QStringLiteral(": ") + error);
        return false;
    }
    return true;
}

} // namespace quorla
