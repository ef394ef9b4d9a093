// The main window's file measurements, run logs and export.
#include "base/checkedsave.h"
#include "base/diagnostic.h"
#include "display/meterarith.h"
#include "display/meterpainter.h"
#include "display/statustext.h"
#include "measurement/figuretext.h"
#include "measurement/filemeasure.h"
#include "measurement/filerun.h"
#include "measurement/integrationtext.h"
#include "measurement/mediafiles.h"
#include "measurement/readinghistory.h"
#include "measurement/runlog.h"
#include "shell/filechooser.h"
#include "shell/interface.h"
#include "shell/windowInit.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>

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

// The status line after a measured file: idle (stoppedStatus, which the run state is read from),
// then the file's final values: the last reading's M and S, the summary's I, LRA and true peak
// (the last reading's where the summary lacks them), "-" where there is no value.
QString fileStatus(const MeterReading& last, const QString& summary) {
    MeterReading shown = last;
    const bool hasSummary = summary.contains(QLatin1String("Integrated loudness:"));
    if (hasSummary) {
        const SummaryFigures figures = shownSummaryFigures(summary);
        shown.I = figureText(figures.I);
        shown.LRA = figureText(figures.LRA);
    }
    const QString tp =
        summaryValue(summary, QStringLiteral("True peak")).value_or(highestPeak(last));
    shown.FTPK = QStringList{tp};
    shown.TPK = tp;
    return stoppedStatusLine(shown);
}

} // namespace

QString Mywindow::logsFolder() const {
    return QDir(prefs.folder()).filePath(QStringLiteral("logs"));
}

void Mywindow::measure_a_file() {
    if (measuringFile() || !meterStopped()) {
        warnAlreadyRunning();
        return;
    }
    const QString path =
        FileChooser::openFile(this, QStringLiteral("Measure a file"), mediaFileFilter());
    if (!path.isEmpty())
        measureFile(path);
}

void Mywindow::measureFile(const QString& path) {
    if (measuringFile() || !meterStopped()) {
        warnAlreadyRunning();
        return;
    }
    const QString name = QFileInfo(path).fileName();
    const QString program = prefs.textValue(Pref::FFmpeg);
    diag(program);
    diag(QLatin1Char(' ') + fileMeteringArguments(path).join(QLatin1Char(' ')));

    fileRun = std::make_unique<FileRun>();
    fileRun->path = path;
    // The maxima readout shows the file's.
    clearIntegration();
    info_status(QStringLiteral("Measuring ") + name + QStringLiteral("..."));

    openFileProgress(name, FileMeasurement::isStream(path));
    beginRunLog(path);
    // Long files are split between FFmpeg runs on every core; the duration comes from FFprobe,
    // else from FFmpeg's own description.
    auto* measurement = new FileMeasurement(program, prefs.textValue(Pref::FFprobe), path, 0, this);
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
        if (!current() || !fileRun->bar)
            return;
        fileRun->percentKnown = true;
        fileRun->bar->setRange(0, 100);
        fileRun->bar->setValue(percent);
    });
    connect(measurement, &FileMeasurement::finished, this,
            [this, current](const FileMeasurementResult& result) {
                if (current())
                    onFileFinished(result);
            });
    fileRun->sinceDrawn.start();
    measurement->start();
}

// The progress dialog of the file run; its Cancel ends the measurement.
void Mywindow::openFileProgress(const QString& name, bool stream) {
    QString text = QStringLiteral("Measuring ") + name + QStringLiteral("...");
    if (stream)
        text += QStringLiteral("\n\nThis is a stream, not a file: the measurement ends when "
                               "its writer closes it, or with Cancel.");
    auto* progress = new QProgressDialog(text, QStringLiteral("Cancel"), 0, 100, this);
    progress->setWindowTitle(QStringLiteral("Measure a file"));
    // Not modal: Qt drops the close of a window that a modal dialog blocks, so closing the
    // window could not end the measurement. The window's controls rest instead.
    progress->setWindowModality(Qt::NonModal);
    centralWidget()->setEnabled(false);
    menuBar()->setEnabled(false);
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

void Mywindow::takeFileReadings(const QList<MeterReading>& readings) {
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
    showIntegration();

    // Every reading is kept; the display follows once per frame.
    if (run.drawnOnce && run.sinceDrawn.elapsed() < kFrameMs)
        return;
    run.drawnOnce = true;
    run.sinceDrawn.restart();
    plot(*run.last);
    if (run.bar && !run.percentKnown)
        run.bar->setRange(0, 0); // no duration: a busy indicator
}

void Mywindow::onFileFinished(const FileMeasurementResult& result) {
    if (!fileRun)
        return;
    if (result.cancelled) {
        endFileRun();
        // The log keeps the rows measured so far, without summary values.
        endRunLog(QByteArray());
        info_status(stoppedStatus());
        resetplot(true);
        return;
    }
    const QString name = QFileInfo(fileRun->path).fileName();
    if (!result.ok() || !fileRun->last) {
        const QString why = result.error.isEmpty()
                                ? QStringLiteral("FFmpeg found no sound to measure in it.")
                                : result.error.trimmed();
        endFileRun();
        endRunLog(runLogFailureRow(why));
        info_status(stoppedStatus());
        resetplot(true);
        warnuser(QStringLiteral("Could not measure ") + name + QStringLiteral(":\n") + why);
        return;
    }

    const QStringList problems =
        fileRun->measurement ? fileRun->measurement->problems() : QStringList();
    const QString summary = result.summary;
    const MeterReading last = *fileRun->last;
    fileGraph = std::move(fileRun->points);
    fileRows = std::move(fileRun->rows);
    fileSummary = summary;
    fileMeasured = fileRun->path;
    fileSeconds = result.duration ? result.duration : readNumber(last.time);
    fileMeasuredAt = QDateTime::currentDateTime();
    endFileRun();
    const SummaryFigures figures = shownSummaryFigures(summary);
    endRunLog(runLogSummaryRows(summary, figures.I, figures.LRA));
    resetplot(true);
    info_status(fileStatus(last, summary));

    QString text =
        name + QStringLiteral("\n\n") + shownSummary(summary) + verdictText(summary, false);
    if (!problems.isEmpty())
        text += QStringLiteral("\nFFmpeg reported problems in the file:\n") +
                problems.join(QLatin1Char('\n')) + QLatin1Char('\n');
    warnuser(text, name);
}

void Mywindow::endFileRun() {
    if (!fileRun)
        return;
    if (FileMeasurement* measurement = fileRun->measurement) {
        measurement->disconnect(this);
        measurement->cancel(); // FFmpeg and FFprobe are gone when this returns
        measurement->deleteLater();
    }
    if (QProgressDialog* progress = fileRun->progress) {
        progress->disconnect(this);
        progress->hide();
        progress->deleteLater();
    }
    centralWidget()->setEnabled(true);
    menuBar()->setEnabled(true);
    fileRun.reset();
}

void Mywindow::cancelFileMeasurement() {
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

void Mywindow::leaveFileGraph() {
    if (fileGraph.empty())
        return;
    fileGraph.clear();
    fileRows.clear();
    fileSummary.clear();
    resetplot(true);
}

void Mywindow::logruns() {
    togglepref(QLatin1String(Prefs::key(Pref::LogRuns)));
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

LoggedReading Mywindow::loggedReading(const MeterReading& reading, bool live) {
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

void Mywindow::logReadings(const QList<LoggedReading>& readings, const QByteArray& rows) {
    if (!runlog || (rows.isNull() ? runlog->write(readings) : runlog->write(rows, readings.size())))
        return;
    // Told at the end of the run, not in the middle of the analyser's output.
    runlogError = QStringLiteral("writing ") + QDir::toNativeSeparators(runlog->path()) +
                  QStringLiteral(" failed");
    diag(QStringLiteral("run log: ") + runlogError);
    runlog.reset();
}

void Mywindow::endRunLog(const QByteArray& closingRows) {
    if (runlog)
        runlog->close(closingRows);
    runlog.reset();
    if (!runlogError.isEmpty()) {
        const QString error = runlogError;
        runlogError.clear();
        warnuser(QStringLiteral("The run's log could not be written: ") + error);
    }
}

void Mywindow::save_the_graph_as_png() {
    const QString path =
        FileChooser::saveFile(this, QStringLiteral("Save the graph as PNG"),
                              QDir::home().filePath(QStringLiteral("loudness.png")),
                              QStringLiteral("PNG image (*.png)"), QStringLiteral("png"));
    if (!path.isEmpty())
        saveGraph(path);
}

void Mywindow::save_the_readings_as_csv() {
    const QString path =
        FileChooser::saveFile(this, QStringLiteral("Save the readings as CSV"),
                              QDir::home().filePath(QStringLiteral("loudness.csv")),
                              QStringLiteral("CSV file (*.csv)"), QStringLiteral("csv"));
    if (!path.isEmpty())
        saveReadings(path);
}

bool Mywindow::saveGraph(const QString& chosen) {
    const QString path = FileChooser::withSuffix(chosen, QStringLiteral("png"));
    // What the panels show now: the scale and the plot side by side.
    const QImage image =
        MeterPainter::withScale(ui->label_scale->pixmap(Qt::ReturnByValue).toImage(),
                                ui->label_plot->pixmap(Qt::ReturnByValue).toImage());
    QByteArray png;
    QBuffer buffer(&png);
    QString error;
    if (image.isNull())
        error = QStringLiteral("there is no graph");
    else if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        error = QStringLiteral("the image could not be encoded");
    else
        checkedSave(path, png, &error);
    if (!error.isEmpty()) {
        warnuser(QStringLiteral("Could not save the graph to ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") + error);
        return false;
    }
    return true;
}

bool Mywindow::saveReadings(const QString& chosen) {
    const QString path = FileChooser::withSuffix(chosen, QStringLiteral("csv"));
    const QByteArray csv = readingsCsvText();
    QString error;
    if (!checkedSave(path, csv, &error)) {
        warnuser(QStringLiteral("Could not save the readings to ") +
                 QDir::toNativeSeparators(path) + QStringLiteral(": ") + error);
        return false;
    }
    return true;
}

} // namespace quorla

namespace quorla {

QByteArray Mywindow::readingsCsvText() const {
    if (!fileGraph.empty()) {
        const SummaryFigures figures = shownSummaryFigures(fileSummary);
        return runLogHeader() + fileRows + runLogSummaryRows(fileSummary, figures.I, figures.LRA);
    }
    QByteArray csv = runLogHeader();
    for (auto it = liveRows.rbegin(); it != liveRows.rend(); ++it)
        csv += *it;
    return csv + liveClosing;
}

} // namespace quorla
