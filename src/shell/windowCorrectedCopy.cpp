// The main window's corrected copies: offered in a measured file's summary when the file misses
// the fields' target, made by a CorrectedCopy with a progress dialog and Cancel. The copy runs
// in FFmpeg processes and the measurement's own workers; the window only follows it.
#include "base/filenamebytes.h"
#include "display/statustext.h"
#include "measurement/figuretext.h"
#include "measurement/loudnessstandards.h"
#include "normalize/correctedcopy.h"
#include "shell/filechooser.h"
#include "shell/interface.h"
#include "shell/messagebox.h"
#include "shell/windowInit.h"

#include <cmath>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>

namespace quorla {

namespace {

// A missing, infinite or not-a-number value gives "-"; others get one decimal, so -23.04 reads
// "-23.0".
QString figure(std::optional<double> value) {
    return value && std::isfinite(*value) ? QString::number(*value, 'f', 1) : QStringLiteral("-");
}

QString stageText(CorrectedCopy::Stage stage, const QString& name) {
    switch (stage) {
    case CorrectedCopy::Stage::Measuring:
        return QStringLiteral("Measuring %1...").arg(name);
    case CorrectedCopy::Stage::Analysing:
        return QStringLiteral("Analysing the peaks of %1 (FFmpeg's loudnorm)...").arg(name);
    case CorrectedCopy::Stage::Writing:
        return QStringLiteral("Writing the corrected copy of %1...").arg(name);
    case CorrectedCopy::Stage::Checking:
        return QStringLiteral("Measuring the copy of %1...").arg(name);
    }
    // The switch has no default, so a compiler can warn about a stage left out; a value outside
    // the cases ends here with an empty text.
    return QString();
}

} // namespace

const QString& Mywindow::correctedCopyAction() {
    static const QString text = QStringLiteral("Make a corrected copy...");
    return text;
}

// Both fields must read as numbers, or there is no target at all. Whether the numbers are usable
// is not decided here: callers ask copyTargetError.
std::optional<CopyTarget> Mywindow::copyTarget() const {
    const std::optional<double> target = readNumber(ui->lineEdit_target->text());
    const std::optional<double> limit = readNumber(ui->lineEdit_truepeak->text());
    if (!target || !limit)
        return std::nullopt;
    return CopyTarget{*target, *limit};
}

bool Mywindow::missesTarget(std::optional<double> integrated,
                            std::optional<double> truePeak) const {
    // A target that makeCorrectedCopy would refuse counts as no miss, so it gives no reason to
    // offer a copy.
    const std::optional<CopyTarget> target = copyTarget();
    // Nothing passed the gate: there is nothing to correct.
    if (!target || !copyTargetError(*target).isEmpty() || !integratedFigure(integrated))
        return false;
    // A peak of minus infinity, as from digital silence, becomes "no peak", which the tolerance
    // check at the end never counts as a miss.
    const std::optional<double> tp = truePeak && std::isfinite(*truePeak) ? truePeak : std::nullopt;
    // Fields that match a known standard are judged by that standard. Otherwise loudness misses on
    // either side of the target, but a peak only above the limit: with a limit of -1, a peak of -3
    // is no miss.
    if (const std::optional<LoudnessStandard> standard =
            matchingStandard(target->integrated, target->truePeak))
        return !meetsStandard(*standard, integrated, tp);
    // The user's own values: the tolerance a copy is held to.
    return std::abs(*integrated - target->integrated) > kCopyTolerance + kStandardTolerance ||
           (tp && *tp > target->truePeak + kStandardTolerance);
}

void Mywindow::makeCorrectedCopy(const QString& path) {
    if (measuringFile() || copying() || !meterStopped()) {
        warnAlreadyRunning();
        return;
    }
    const std::optional<CopyTarget> target = copyTarget();
    // An empty error therefore also means that target holds a value, which the dereference for the
    // request below relies on.
    const QString targetError =
        target ? copyTargetError(*target) : QStringLiteral("the target fields hold no number");
    if (!targetError.isEmpty()) {
        warnuser(QStringLiteral("Cannot make a corrected copy: ") + targetError + QLatin1Char('.'));
        return;
    }
    const QFileInfo source(path);
    const QString suffix = source.suffix();
    const QString chosen = FileChooser::saveFile(
        this, QStringLiteral("Make a corrected copy"), copyPath(path, QString(), suffix),
        suffix.isEmpty() ? QStringLiteral("All files (*)")
                         : QStringLiteral("Same format (*.%1)").arg(suffix),
        suffix);
    if (chosen.isEmpty())
        return;
    // The name is completed before the comparison, so that the check sees the path that will be
    // written.
    const QString output = FileChooser::withSuffix(chosen, suffix);
    // Either test is enough to refuse. The second compares absolute paths as text and does not
    // resolve symbolic links. This must come before the request, which allows an existing file to
    // be replaced.
    if (sameFile(output, path) ||
        QFileInfo(output).absoluteFilePath() == source.absoluteFilePath()) {
        warnuser(QStringLiteral("The copy cannot replace the file itself: choose another name."));
        return;
    }

    CopyRequest request;
    request.source = path;
    request.target = *target;
    request.output = output;
    // The chooser asked before an existing file is replaced.
    request.force = true;
    const QString ffmpeg = prefs.textValue(Pref::FFmpeg);
    const QString ffprobe = prefs.textValue(Pref::FFprobe);
    auto* copy = new CorrectedCopy(ffmpeg, ffprobe, programFileMeter(), request, this);
    // From here copying() is true, even before the start, and it stays so until onCopyFinished
    // clears the pointer.
    correctedCopy_ = copy;

    const QString name = source.fileName();
    // As the file measurement's: the window rests, and closing it ends the copy.
    QProgressDialog* progress = restingProgress(stageText(CorrectedCopy::Stage::Measuring, name),
                                                QStringLiteral("Make a corrected copy"));
    progress->setObjectName(QStringLiteral("copyProgress"));
    copyProgress_ = progress;
    connect(progress, &QProgressDialog::canceled, this, &Mywindow::cancelCorrectedCopy);
    connect(copy, &CorrectedCopy::progress, this,
            [this, name](int percent, CorrectedCopy::Stage stage) {
                // onCopyFinished clears the dialog's pointer, so a progress report may find none.
                if (!copyProgress_)
                    return;
                copyProgress_->setLabelText(stageText(stage, name));
                // The bar is set directly: QProgressDialog::setValue would process events while
                // modal and could reset the dialog at its maximum.
                if (auto* bar = copyProgress_->findChild<QProgressBar*>())
                    bar->setValue(percent);
            });
    // Queued, so that the slot runs from the event loop once the emitting code has returned; even
    // a copy that fails inside start() is cleaned up only after this function is done.
    connect(copy, &CorrectedCopy::finished, this, &Mywindow::onCopyFinished, Qt::QueuedConnection);
    info_status(QStringLiteral("Making a corrected copy of ") + name + QStringLiteral("..."));
    progress->show();
    // Started last, when the connections and the dialog are there to receive the first report.
    copy->start();
}

bool Mywindow::copying() const {
    return !correctedCopy_.isNull();
}

// Only asks for the end. The controls stay at rest until finished arrives and onCopyFinished
// restores them.
void Mywindow::cancelCorrectedCopy() {
    if (correctedCopy_)
        correctedCopy_->cancel(); // its FFmpeg ends and its unfinished file goes
}

// The one ending for a copy made, failed or cancelled: the copy and its dialog are released and
// the controls given back first, and only then is the outcome told.
void Mywindow::onCopyFinished(const CopyOutcome& outcome) {
    if (correctedCopy_) {
        correctedCopy_->disconnect(this);
        correctedCopy_->deleteLater();
    }
    // deleteLater leaves the object alive for now, so the pointer is cleared by hand; otherwise
    // copying() would still be true.
    correctedCopy_ = nullptr;
    if (QProgressDialog* progress = copyProgress_) {
        // Cut off before it is hidden, so that the dialog's canceled signal no longer leads to
        // cancelCorrectedCopy.
        progress->disconnect(this);
        progress->hide();
        progress->deleteLater();
    }
    copyProgress_ = nullptr;
    restControls(false);
    info_status(stoppedStatus());
    const QString name = QFileInfo(outcome.source).fileName();
    // Asked before made(), so that the user's own cancel is not reported as a failure.
    if (outcome.cancelled)
        return;
    if (!outcome.made()) {
        warnuser(QStringLiteral("Could not make a corrected copy of ") + name +
                 QStringLiteral(":\n") + outcome.error);
        return;
    }
    QString text = QDir::toNativeSeparators(shownPath(outcome.copy)) + QStringLiteral("\n\n");
    text += QStringLiteral("Brought to %1 LUFS, true peak at most %2 dBTP, ")
                .arg(figure(outcome.target.integrated), figure(outcome.target.truePeak));
    // A plus is added by hand because QString::number writes only the minus: 2.5 reads "+2.5", -4
    // reads "-4.0".
    text += outcome.method == CopyMethod::Gain
                ? QStringLiteral("by a gain of %1 dB.\n")
                      .arg((outcome.gain >= 0 ? QStringLiteral("+") : QString()) +
                           QString::number(outcome.gain, 'f', 1))
                : QStringLiteral("by FFmpeg's loudnorm: a gain alone would have put the true "
                                 "peak over the limit.\n");
    text += outcome.onTarget() ? QStringLiteral("The copy meets the target.\n")
                               : QStringLiteral("The copy misses the target.\n");
    text += QStringLiteral("\n              File     Copy\n");
    // The width of 7 pads on the left, so "-23.0" gets two spaces before it; the columns line up
    // because the summary box uses a fixed-width font.
    text += QStringLiteral("Integrated: %1  %2 LUFS\n")
                .arg(figure(outcome.before.integrated), 7)
                .arg(figure(outcome.after.integrated), 7);
    text += QStringLiteral("LRA:        %1  %2 LU\n")
                .arg(figure(outcome.before.range), 7)
                .arg(figure(outcome.after.range), 7);
    text += QStringLiteral("True peak:  %1  %2 dBTP\n")
                .arg(figure(outcome.before.truePeak), 7)
                .arg(figure(outcome.after.truePeak), 7);
    for (const QString& warning : outcome.warnings)
        text += QStringLiteral("\nWarning: ") + warning + QLatin1Char('\n');
    // Comes last because outside macOS this call waits until the box is closed.
    MessageBox::summary(this, QStringLiteral("Corrected copy of ") + name, text);
}

} // namespace quorla
