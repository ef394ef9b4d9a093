// The main window's files from the command line, measured in turn, and the loudness report of
// the file measured last.
#include "display/meterarith.h"
#include "measurement/loudnessstandards.h"
#include "measurement/runlog.h"
#include "report/loudnessreport.h"
#include "shell/filechooser.h"
#include "shell/interface.h"
#include "shell/messagebox.h"
#include "shell/windowInit.h"

#include <cmath>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

namespace quorla {

namespace {

// The timer polls because the conditions for going on (a check done, a box closed, the meter
// stopped) come from different places; a waiting file starts at most about this long after the
// last of them is met.
constexpr int kQueueLookMs = 200; // how often a waiting file looks whether the window is idle

} // namespace

// Adds to whatever is still queued, so a second call extends the list instead of replacing it.
// Nothing is measured here: even the first file waits for a timer tick.
void Mywindow::measureFiles(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    fileQueue += paths;
    // Created once and kept, so the timeout is connected a single time and one tick cannot take
    // two files.
    if (!fileQueueTimer) {
        fileQueueTimer = new QTimer(this);
        fileQueueTimer->setInterval(kQueueLookMs);
        connect(fileQueueTimer, &QTimer::timeout, this, &Mywindow::measureNextFile);
    }
    fileQueueTimer->start();
}

void Mywindow::measureNextFile() {
    if (fileQueue.isEmpty()) {
        fileQueueTimer->stop();
        return;
    }
    // The next file waits for the analyser check, for the last file's box to be closed and
    // for the live meter to be stopped.
    if (!findff || measuringFile() || copying() || !meterStopped() ||
        QApplication::activeModalWidget())
        return;
    measureFile(fileQueue.takeFirst());
}

QString Mywindow::verdictText(const QString& summary, bool live) const {
    const std::optional<double> integrated = summaryNumber(summary, QStringLiteral("I"));
    if (!integrated)
        return QString(); // no summary to judge
    return verdictText(integrated, summaryNumber(summary, QStringLiteral("True peak")), live);
}

QString Mywindow::verdictText(std::optional<double> integrated, std::optional<double> truePeak,
                              bool live, const QString& note) const {
    const std::optional<LoudnessStandard> standard =
        matchingStandard(ui->lineEdit_target->text(), ui->lineEdit_truepeak->text());
    if (!standard)
        return QString();
    const std::optional<double> i = integratedFigure(integrated);
    const std::optional<double> tp = truePeak && std::isfinite(*truePeak) ? truePeak : std::nullopt;
    return QStringLiteral("%1%2%3:\n%4\n")
        .arg(standardDescription(*standard), live ? QStringLiteral(" (live)") : QString(),
             note.isEmpty() ? QString() : QStringLiteral(", ") + note,
             standardVerdict(*standard, i, tp, live));
}

void Mywindow::save_a_loudness_report() {
    if (engine_->measuredFile().graph.empty()) {
        warnuser(QStringLiteral("Measure a file first (File > Measure a file...); the report "
                                "is of the file measured last."));
        return;
    }
    const QString suggested = QDir::home().filePath(
        QFileInfo(engine_->measuredFile().result.path).completeBaseName() + QStringLiteral(".pdf"));
    // The chooser adds the suffix and asks before an existing file is replaced.
    const QString path =
        FileChooser::saveFile(this, QStringLiteral("Save a loudness report"), suggested,
                              QStringLiteral("PDF file (*.pdf)"), QStringLiteral("pdf"));
    if (!path.isEmpty())
        saveReport(path);
}

bool Mywindow::saveReport(const QString& chosen) {
    const QString path = FileChooser::withSuffix(chosen, QStringLiteral("pdf"));
    const MeasuredFile& file = engine_->measuredFile();
    if (file.graph.empty()) {
        warnuser(QStringLiteral("There is no measured file to report on."));
        return false;
    }

    // Judged against the standard the fields match, if any; the graph shows their target.
    const LoudnessReport report = reportOf(
        file.result, file.graph, QFileInfo(file.result.path).lastModified(), file.measuredAt,
        readNumber(ui->lineEdit_target->text()), readNumber(ui->lineEdit_truepeak->text()));
    QString error;
    if (!writeLoudnessReport(path, report, &error)) {
        warnuser(QStringLiteral("Could not save the report to ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") + error);
        return false;
    }
    return true;
}

} // namespace quorla
