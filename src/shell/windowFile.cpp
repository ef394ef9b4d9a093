// The main window's file measurements (the progress dialog and the end box), the logs folder
// and export.
#include "base/checkedsave.h"
#include "base/diagnostic.h"
#include "display/meterarith.h"
#include "display/meterpainter.h"
#include "display/statustext.h"
#include "measurement/figuretext.h"
#include "measurement/mediafiles.h"
#include "measurement/runlog.h"
#include "shell/filechooser.h"
#include "shell/interface.h"
#include "shell/messagebox.h"
#include "shell/windowInit.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>

namespace quorla {

namespace {

// The status line after a measured file: idle (stoppedStatus, which the run state is read from),
// then the file's final values: the last reading's M and S, the file's I, LRA and true peak as
// its summary shows them, "-" where there is no value.
QString fileStatus(const MeterReading& last, const FileMeasurementResult& measured) {
    MeterReading shown = last;
    const SummaryFigures figures = shownSummaryFigures(measured);
    shown.I = figureText(figures.I);
    shown.LRA = figureText(figures.LRA);
    const QString tp = figureText(measured.truePeak);
    shown.FTPK = QStringList{tp};
    shown.TPK = tp;
    return stoppedStatusLine(shown);
}

} // namespace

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
    if (measuringFile() || copying() || !meterStopped()) {
        warnAlreadyRunning();
        return;
    }
    const QString name = QFileInfo(path).fileName();
    info_status(QStringLiteral("Measuring ") + name + QStringLiteral("..."));
    openFileProgress(name, FileMeasurement::isStream(path));
    filePercentKnown = false;
    engine_->measureFile(path);
}

// The progress dialog of the file run; its Cancel ends the measurement.
void Mywindow::openFileProgress(const QString& name, bool stream) {
    QString text = QStringLiteral("Measuring ") + name + QStringLiteral("...");
    if (stream)
        text += QStringLiteral("\n\nThis is a stream, not a file: the measurement ends when "
                               "its writer closes it, or with Cancel.");
    QProgressDialog* progress = restingProgress(text, QStringLiteral("Measure a file"));
    connect(progress, &QProgressDialog::canceled, this, &Mywindow::cancelFileMeasurement);
    fileProgress = progress;
    fileBar = progress->findChild<QProgressBar*>();
    progress->show();
}

QProgressDialog* Mywindow::restingProgress(const QString& text, const QString& title) {
    auto* progress = new QProgressDialog(text, QStringLiteral("Cancel"), 0, 100, this);
    progress->setWindowTitle(title);
    // Not modal: Qt drops the close of a window that a modal dialog blocks, so closing the
    // window could not end the run. The window's controls rest instead.
    progress->setWindowModality(Qt::NonModal);
    restControls(true);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    // The bar is set directly: the dialog's own setValue runs the event loop when modal,
    // which would let the run end under the hands of the code that reports it.
    auto* bar = new QProgressBar(progress);
    bar->setRange(0, 100);
    bar->setValue(0);
    progress->setBar(bar);
    return progress;
}

void Mywindow::onFileFinished(const FileEnd& end) {
    endFileRun();
    warnRunLog(end.logError);
    if (end.cancelled) {
        info_status(stoppedStatus());
        resetplot(true);
        return;
    }
    const QString name = QFileInfo(end.path).fileName();
    if (!end.measured()) {
        info_status(stoppedStatus());
        resetplot(true);
        warnuser(QStringLiteral("Could not measure ") + name + QStringLiteral(":\n") + end.error);
        return;
    }

    const FileMeasurementResult& measured = engine_->measuredFile().result;
    resetplot(true);
    info_status(fileStatus(*end.last, measured));

    // The verdict first, then the summary; in the summary box, with its Copy button and the
    // figures in columns. The verdict judges Quorla's own figures as the box shows them, to
    // two decimals, as a record of the file judges them: the summary's 0.1 could pass a file
    // at a tolerance's edge that its record fails.
    const std::optional<double> integrated = shownFigure(measured.integrated);
    const std::optional<double> truePeak = shownFigure(measured.truePeak);
    const QString verdict = verdictText(integrated, truePeak, false);
    QString text = name + QStringLiteral("\n\n") +
                   (verdict.isEmpty() ? QString() : verdict + QLatin1Char('\n')) +
                   shownSummary(measured.summary);
    // Quorla's own figures, to the precision records keep them.
    text += QLatin1Char('\n') + measuredFiguresText(measured) + QLatin1Char('\n');
    if (!measured.warning.isEmpty())
        text += QStringLiteral("Warning: ") + measured.warning + QLatin1Char('\n');
    if (!end.problems.isEmpty())
        text += QStringLiteral("\nFFmpeg reported problems in the file:\n") +
                end.problems.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // A file that misses the target is offered a copy brought to it.
    QList<MessageBox::Action> actions;
    if (missesTarget(integrated, truePeak)) {
        const QString path = end.path;
        actions.append({correctedCopyAction(), QStringLiteral("correctedCopyButton"),
                        [this, path] { makeCorrectedCopy(path); }});
    }
    MessageBox::summary(this, name, text, actions);
}

void Mywindow::endFileRun() {
    if (QProgressDialog* progress = fileProgress) {
        progress->disconnect(this);
        progress->hide();
        progress->deleteLater();
    }
    fileProgress = nullptr;
    fileBar = nullptr;
    restControls(false);
}

// While a file is measured the window's controls rest. The panels that show the measurement
// stay enabled: a disabled graph would be greyed anew at every frame, and shown grey.
void Mywindow::restControls(bool rest) {
    const QList<const QWidget*> panels = {ui->label_plot, ui->label_current, ui->label_scale,
                                          ui->groupBox};
    for (QWidget* child :
         centralWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!panels.contains(child))
            child->setEnabled(!rest);
    menuBar()->setEnabled(!rest);
    if (!rest)
        showIntegration(); // Pause has its own state
}

void Mywindow::cancelFileMeasurement() {
    engine_->cancelFileMeasurement();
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
    // What the panels show now: the scale and the plot side by side, the plot with its time
    // axis.
    QImage plot = ui->label_plot->pixmap(Qt::ReturnByValue).toImage();
    const QImage axis = ui->label_axis->pixmap(Qt::ReturnByValue).toImage();
    if (!plot.isNull() && !axis.isNull()) {
        plot = plot.convertToFormat(QImage::Format_RGB32);
        QPainter painter(&plot);
        painter.drawImage(QPointF(ui->label_axis->pos()), axis);
    }
    const QImage image =
        MeterPainter::withScale(ui->label_scale->pixmap(Qt::ReturnByValue).toImage(), plot);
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
    const QByteArray csv = engine_->readingsCsvText();
    QString error;
    if (!checkedSave(path, csv, &error)) {
        warnuser(QStringLiteral("Could not save the readings to ") +
                 QDir::toNativeSeparators(path) + QStringLiteral(": ") + error);
        return false;
    }
    return true;
}

} // namespace quorla
