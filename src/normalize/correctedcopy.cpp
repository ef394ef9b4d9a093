/*
 * Makes one corrected copy as a chain of asynchronous steps: probe the source, settle codec and
 * name, measure the source, write through a plain gain or two-pass loudnorm, measure the result,
 * and rename it into place. Each step starts a process or a measurement, and its completion
 * handler starts the next one, so at most one of them is at work at a time. What the steps learn
 * is kept in outcome_, audio_, codec_ and aim_ for the later ones. The copy grows under a
 * temporary name and may be written a second time if it missed its target. Success, failure and
 * cancelling all go through end(), which emits finished once.
 */
#include "normalize/correctedcopy.h"

#include "base/filenamebytes.h"
#include "measurement/analyserprocess.h"
#include "tagging/coverart.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace quorla {

namespace {

constexpr int kMaxErrorLines = 4; // of FFmpeg's own, in an error

// The progress of each stage, as parts of the whole (0 to 1).
constexpr double kMeasured = 0.25; // the source measured
// Reached only with loudnorm; with a plain gain the writing takes the whole stretch from kMeasured
// to kWritten.
constexpr double kAnalysed = 0.45; // loudnorm's first pass done
constexpr double kWritten = 0.85;  // the copy written; its measurement fills the rest

// The last lines FFmpeg printed as errors, for the user.
QString lastLines(const QByteArray& errors) {
    QStringList lines = QString::fromUtf8(errors).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.trimmed();
    // Skipping empty parts leaves lines of blanks or a lone carriage return, which become empty
    // only after trimming.
    lines.removeAll(QString());
    if (lines.size() > kMaxErrorLines)
        lines = lines.mid(lines.size() - kMaxErrorLines);
    return lines.join(QStringLiteral("; "));
}

// Moves the finished copy to its name, replacing a file there only with `replace`.
bool moveIntoPlace(const QString& from, const QString& to, bool replace, QString* error) {
    // onProbed has asked this already, but a file may have appeared under the name during the
    // minutes the run can take.
    if (!replace && QFileInfo::exists(to)) {
        *error = QStringLiteral("%1 exists (give --force to replace it)").arg(shownPath(to));
        return false;
    }
#ifdef Q_OS_WIN
    const BOOL moved =
        MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()),
                    reinterpret_cast<const wchar_t*>(to.utf16()), MOVEFILE_REPLACE_EXISTING);
    if (!moved) {
        *error = QStringLiteral("the copy could not be moved to %1").arg(shownPath(to));
        return false;
    }
#else
    // rename replaces an existing file in one step, but works only within one file system, which
    // is why write() puts the temporary file in the destination folder.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        *error = QStringLiteral("the copy could not be moved to %1: %2")
                     .arg(shownPath(to), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
#endif
    return true;
}

} // namespace

FileMeter programFileMeter() {
    return [](const QString& path) { return std::make_unique<FileMeasurement>(path); };
}

// Judged on the figures as shownFigure gives them, so that the verdict agrees with the record. For
// a target of -16, -15.5 is exactly kCopyTolerance away and counts as a hit; the 1e-9 keeps
// floating-point error from turning it down. A copy without a true peak cannot break the limit.
bool CopyOutcome::onTarget() const {
    if (!made() || !after.integrated)
        return false;
    const std::optional<double> i = shownFigure(after.integrated);
    const std::optional<double> tp = shownFigure(after.truePeak);
    return std::abs(*i - target.integrated) <= kCopyTolerance + 1e-9 &&
           (!tp || *tp <= target.truePeak + 1e-9);
}

CorrectedCopy::CorrectedCopy(QString ffmpeg, QString ffprobe, FileMeter meter, CopyRequest request,
                             QObject* parent)
    : QObject(parent), ffmpeg_(std::move(ffmpeg)), ffprobe_(std::move(ffprobe)),
      meter_(std::move(meter)), request_(std::move(request)) {
    // Registered so that finished can carry the outcome through a queued connection. Source and
    // target are filled in here, so even a run that fails at once reports them.
    qRegisterMetaType<quorla::CopyOutcome>();
    outcome_.source = request_.source;
    outcome_.target = request_.target;
}

CorrectedCopy::~CorrectedCopy() {
    if (started_ && !ended_) {
        // Set first, so that fail() and end() do nothing from here on and no signal leaves a
        // half-destroyed object. The process gets up to 3 s to go before partial_ is destroyed and
        // removes its file.
        ended_ = true; // nobody is told any more
        if (process_) {
            process_->disconnect(this);
            process_->killGroup();
            process_->waitForFinished(3000);
        }
        if (measurement_)
            measurement_->disconnect(this);
        measurement_.reset();
    }
}

QString CorrectedCopy::partialPath() const {
    return partial_ ? partial_->fileName() : QString();
}

// Works once; later calls do nothing. A bad target or a missing file emits finished before this
// returns, so receivers have to be connected beforehand.
void CorrectedCopy::start() {
    if (started_)
        return;
    started_ = true;
    tell(Stage::Measuring, 0);
    const QString targetError = copyTargetError(request_.target);
    if (!targetError.isEmpty()) {
        fail(targetError);
        return;
    }
    const QFileInfo source(request_.source);
    if (!source.exists()) {
        fail(QStringLiteral("no such file"));
        return;
    }
    if (!source.isFile()) {
        fail(QStringLiteral("not a regular file"));
        return;
    }
    probe();
}

void CorrectedCopy::probe() {
    auto* process = new AnalyserProcess(this);
    process_ = process;
    processOutput_.clear();
    processErrors_.clear();
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { processOutput_ += process->readAllStandardOutput(); });
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { processErrors_ += process->readAllStandardError(); });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, process](int code, QProcess::ExitStatus status) {
                // Takes what arrived after the last readyRead, or the end of the JSON could be
                // missing.
                processOutput_ += process->readAllStandardOutput();
                processErrors_ += process->readAllStandardError();
                process->deleteLater();
                // Cleared before onProbed, which may fail and call end(); that would otherwise
                // kill and wait for a process already gone.
                process_ = nullptr;
                onProbed(status == QProcess::NormalExit ? code : -1, processOutput_,
                         processErrors_);
            });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError e) {
        // Only a failed start comes without a finished signal. A crash is followed by one and is
        // handled there as exit code -1.
        if (e != QProcess::FailedToStart)
            return;
        process->deleteLater();
        process_ = nullptr;
        fail(QStringLiteral("FFprobe could not be started (%1)").arg(ffprobe_));
    });
    // The process is the timer's context, so the timer dies with it and cannot hit a later run.
    // The handlers are disconnected before the kill, or the finished handler would report a second
    // end.
    QTimer::singleShot(kProbeWaitMs, process, [this, process] {
        if (process->state() == QProcess::NotRunning)
            return;
        process->disconnect(this);
        process->killGroup();
        process->deleteLater();
        process_ = nullptr;
        fail(QStringLiteral("FFprobe did not describe the file in time"));
    });
    process->start(ffprobe_, sourceProbeArguments(request_.source));
}

void CorrectedCopy::onProbed(int exitCode, const QByteArray& output, const QByteArray& errors) {
    if (exitCode != 0) {
        const QString why = lastLines(errors);
        fail(why.isEmpty() ? QStringLiteral("FFprobe could not read the file") : why);
        return;
    }
    QString error;
    const std::optional<SourceAudio> audio = parseSourceProbe(output, &error);
    if (!audio) {
        fail(error);
        return;
    }
    audio_ = *audio;
    // Kept as a copy, because processOutput_ is cleared by the next run and onSourceMeasured may
    // have to read the description again for another stream.
    probed_ = output;

    const QString codecName = request_.codec.isEmpty() ? audio_.codec : request_.codec;
    const std::optional<CopyCodec> codec = copyCodec(codecName);
    if (!codec) {
        fail(request_.codec.isEmpty()
                 ? QStringLiteral("Quorla does not write %1 audio; choose a codec with --codec "
                                  "(%2)")
                       .arg(audio_.codec, copyCodecNames().join(QStringLiteral(", ")))
                 : QStringLiteral("unknown codec %1 (choose one of %2)")
                       .arg(request_.codec, copyCodecNames().join(QStringLiteral(", "))));
        return;
    }
    codec_ = *codec;

    // The copy's name: the one chosen, else the source's base name in its container when that
    // holds the codec, else in the codec's own.
    QString copy = request_.output;
    // For song.flac and the codec mp3, .flac cannot hold it and the name becomes
    // song.normalized.mp3; an .mkv source keeps .mkv.
    if (copy.isEmpty()) {
        const QString suffix = QFileInfo(request_.source).suffix();
        const QString extension = containerHolds(suffix, codec_.codec) ? suffix : codec_.extension;
        copy = quorla::copyPath(request_.source, request_.outputDir, extension);
    } else if (!containerHolds(QFileInfo(copy).suffix(), codec_.codec)) {
        outcome_.copy = copy;
        fail(QStringLiteral("a .%1 file cannot hold %2 audio")
                 .arg(QFileInfo(copy).suffix(), codec_.codec));
        return;
    }
    copy = QFileInfo(copy).absoluteFilePath();
    outcome_.copy = copy;
    // The names are compared first, then the files behind them, which catches a link that leads to
    // the source. sameFile alone says no when a path cannot be looked up.
    if (QFileInfo(copy).absoluteFilePath() == QFileInfo(request_.source).absoluteFilePath() ||
        sameFile(copy, request_.source)) {
        fail(QStringLiteral("the copy would overwrite the source"));
        return;
    }
    if (request_.taken.contains(copy)) {
        fail(QStringLiteral("another file of this run has its copy at %1").arg(shownPath(copy)));
        return;
    }
    // Asked before the long measurement, to fail early. With force a folder of that name gets past
    // this test, hence the next one.
    if (QFileInfo::exists(copy) && !request_.force) {
        fail(QStringLiteral("%1 exists (give --force to replace it)").arg(shownPath(copy)));
        return;
    }
    if (QFileInfo(copy).isDir()) {
        fail(QStringLiteral("%1 is a folder").arg(shownPath(copy)));
        return;
    }
    const QString folder = QFileInfo(copy).absolutePath();
    if (!QDir().mkpath(folder)) {
        fail(QStringLiteral("the folder %1 cannot be made").arg(shownPath(folder)));
        return;
    }
    measureSource();
}

void CorrectedCopy::measureSource() {
    measure(request_.source, Stage::Measuring, 0, kMeasured, &CorrectedCopy::onSourceMeasured);
}

void CorrectedCopy::measure(const QString& path, Stage stage, double from, double to,
                            void (CorrectedCopy::*then)(const FileMeasurementResult&)) {
    tell(stage, from);
    measurement_ = meter_(path);
    connect(measurement_.get(), &FileMeasurement::progress, this,
            [this, stage, from, to](int percent) {
                // Maps the measurement's own 0 to 100 onto this stage's stretch: 50 percent
                // between 0 and 0.25 is 0.125, told as 12.
                tell(stage, from + (to - from) * percent / 100.0);
            });
    // Queued, so the handler runs after the measurement's emit has returned: it gives up the very
    // object that sent the signal.
    connect(measurement_.get(), &FileMeasurement::finished, this, then, Qt::QueuedConnection);
    measurement_->start();
}

void CorrectedCopy::releaseMeasurement() {
    if (measurement_) {
        measurement_->disconnect(this);
        measurement_.release()->deleteLater();
    }
}

void CorrectedCopy::onSourceMeasured(const FileMeasurementResult& result) {
    releaseMeasurement();
    outcome_.before = result;
    outcome_.before.path = request_.source;
    if (!result.ok()) {
        fail(result.cancelled ? QStringLiteral("the measurement was cancelled")
                              : QStringLiteral("could not be measured: ") + result.error);
        return;
    }
    if (!result.integrated) {
        fail(QStringLiteral("nothing in it passed the gate (silence?): there is no loudness to "
                            "correct"));
        return;
    }
    // The copy is of the stream measured.
    if (result.stream >= 0 && result.stream != audio_.stream) {
        // The probe took the first audio stream, but the measurement may have chosen another.
        // Sample rate, format and bit rate must come from the stream that is copied, so the kept
        // description is read again; if that fails, the first reading stands.
        QString error;
        if (const std::optional<SourceAudio> audio =
                parseSourceProbe(probed_, &error, result.stream))
            audio_ = *audio;
    }
    const CopyChoice choice =
        chooseCopyMethod(*result.integrated, result.truePeak, request_.target, codec_.lossy);
    outcome_.method = choice.method;
    outcome_.gain = choice.gain;
    // aim_ is what the filters are told, request_.target what the copy is judged by. For a lossy
    // copy to -16 and -1, aim_ starts as -16 and -1.5, and a second writing may move it further.
    aim_ = {request_.target.integrated, choice.peakLimit};
    if (choice.method == CopyMethod::Gain)
        write(gainFilter(choice.gain));
    else
        firstPass();
}

void CorrectedCopy::firstPass() {
    runFFmpeg(loudnormPassArguments(request_.source, audio_, aim_, aim_.truePeak,
                                    outcome_.before.range.value_or(kMinLoudnormRange)),
              kMeasured, kAnalysed, Stage::Analysing, &CorrectedCopy::onFirstPass);
}

void CorrectedCopy::onFirstPass(int exitCode) {
    if (exitCode != 0) {
        failWithErrors(QStringLiteral("FFmpeg's loudnorm could not analyse the file"));
        return;
    }
    QString error;
    // loudnorm prints on standard error, so its JSON is in processErrors_. The figures stay in
    // loudnorm_, as a second writing uses them again without another first pass.
    loudnorm_ = parseLoudnormOutput(processErrors_, &error);
    if (!loudnorm_) {
        fail(error);
        return;
    }
    write(loudnormFilter(aim_, aim_.truePeak, loudnorm_->range, loudnorm_));
}

void CorrectedCopy::write(const QString& filter) {
    // A temporary name in the destination folder, so that the finished copy is renamed into
    // place on the same file system; hidden, and removed with this object unless kept.
    const QFileInfo copy(outcome_.copy);
    // QTemporaryFile replaces the XXXXXX. The real suffix has to stay last, because FFmpeg chooses
    // the container by it and copyArguments decides by it whether pictures are mapped.
    partial_ = std::make_unique<QTemporaryFile>(
        copy.absoluteDir().filePath(QStringLiteral(".") + copy.completeBaseName() +
                                    QStringLiteral(".XXXXXX.") + copy.suffix()));
    if (!partial_->open()) {
        const QString why = partial_->errorString();
        partial_.reset();
        fail(QStringLiteral("cannot write in %1: %2").arg(shownPath(copy.absolutePath()), why));
        return;
    }
    // Opening has created the file and claimed its name; it is closed so that FFmpeg can write to
    // it by name.
    partial_->close();

    CopyJob job;
    job.source = request_.source;
    job.output = partial_->fileName();
    job.audio = audio_;
    job.codec = codec_;
    job.filter = filter;
    const double from = outcome_.method == CopyMethod::Loudnorm ? kAnalysed : kMeasured;
    runFFmpeg(copyArguments(job), from, kWritten, Stage::Writing, &CorrectedCopy::onWritten);
}

void CorrectedCopy::onWritten(int exitCode) {
    if (exitCode != 0) {
        failWithErrors(QStringLiteral("FFmpeg could not write the copy"));
        return;
    }
    const QString suffix = QFileInfo(outcome_.copy).suffix();
    // Nothing to do where FFmpeg has already copied the pictures. For Ogg they are put in now,
    // before the copy is measured and renamed; elsewhere they are lost. Either failure is a
    // warning and does not stop the copy.
    if (!audio_.pictures.isEmpty() && !containerTakesPictures(suffix)) {
        QString warning;
        if (!containerTakesPictureComments(suffix)) {
            warning = QStringLiteral("the cover art was not kept: FFmpeg cannot write pictures "
                                     "into .%1 files")
                          .arg(suffix);
        } else if (const QString why = copyCoverArtIntoOgg(request_.source, partial_->fileName());
                   !why.isEmpty()) {
            warning = QStringLiteral("the cover art was not kept: ") + why;
        }
        // A copy written again says it once.
        if (!warning.isEmpty() && !outcome_.warnings.contains(warning))
            outcome_.warnings << warning;
    }
    measureCopy();
}

void CorrectedCopy::measureCopy() {
    measure(partial_->fileName(), Stage::Checking, kWritten, 1, &CorrectedCopy::onCopyMeasured);
}

void CorrectedCopy::onCopyMeasured(const FileMeasurementResult& result) {
    releaseMeasurement();
    outcome_.after = result;
    outcome_.after.path = outcome_.copy;
    if (!result.ok()) {
        fail(QStringLiteral("the copy could not be measured: ") + result.error);
        return;
    }
    // A lossy encoder takes or adds some loudness of its own (its low-pass filter, for one),
    // and loudnorm's limiter works at 192 kHz, so the peaks of the copy at its own rate may
    // pass it: a copy that missed the target by more than kRetryFrom, or the limit, is
    // written once more, aimed off by what it missed (a plain gain as far as the peak allows).
    if (!retried_ && result.integrated) {
        // Positive when the copy is too quiet: at -16.6 for a target of -16 it is 0.6. The excess
        // of the peak is taken from the limit asked for, not from the lowered one in aim_.
        const double miss = request_.target.integrated - *result.integrated;
        const double over = result.truePeak ? *result.truePeak - request_.target.truePeak : 0;
        const bool missed = std::abs(miss) > kRetryFrom;
        // The correction raises the peak as well, so it is made only if the result stays within
        // aim_. With a limit there of -1.5 and a miss of 0.4, a copy peaking at -2.1 is written
        // again (-1.7), one at -1.7 is not (-1.3).
        if (outcome_.method == CopyMethod::Gain && missed &&
            (!result.truePeak || *result.truePeak + miss <= aim_.truePeak + 1e-9)) {
            retried_ = true;
            outcome_.gain += miss;
            partial_.reset();
            write(gainFilter(outcome_.gain));
            return;
        }
        if (outcome_.method == CopyMethod::Loudnorm && (missed || over > 1e-9) &&
            aim_.truePeak - std::max(0.0, over) >= kMinCopyTruePeak) {
            retried_ = true;
            // A copy at -16.6 and -0.7 dBTP, aimed at -16 and -1, is next aimed at -15.4 if that
            // miss is over kRetryFrom, and its peak limit at -1.3 less kRetryMargin.
            aim_.integrated =
                std::clamp(aim_.integrated + (missed ? miss : 0), kMinCopyTarget, kMaxCopyTarget);
            if (over > 1e-9)
                aim_.truePeak -= over + kRetryMargin;
            // Removes the first attempt's file. The source has not changed, so the old first-pass
            // figures still fit the new aim.
            partial_.reset();
            write(loudnormFilter(aim_, aim_.truePeak, loudnorm_->range, loudnorm_));
            return;
        }
    }
    // The copy may be read by others as any file beside it, not only by its owner.
    const QFileDevice::Permissions readable =
        QFileInfo(request_.source).permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    partial_->setPermissions(readable);
    QString error;
    if (!moveIntoPlace(partial_->fileName(), outcome_.copy, request_.force, &error)) {
        fail(error);
        return;
    }
    // Only after the move, so that a failed one still leaves the temporary file to be removed by
    // end(). From here on the file is the finished copy.
    partial_->setAutoRemove(false);
    partial_.reset();

    // A miss that remains is a warning, not an error: the copy stays in place. These warnings are
    // put ahead of one about cover art.
    const std::optional<double> i = shownFigure(result.integrated);
    const std::optional<double> tp = shownFigure(result.truePeak);
    if (!i || std::abs(*i - request_.target.integrated) > kCopyTolerance + 1e-9)
        outcome_.warnings.prepend(
            QStringLiteral("the copy measures %1 LUFS, more than %2 LU from the target %3 LUFS")
                .arg(i ? QString::number(*i, 'f', 2) : QStringLiteral("no loudness"))
                .arg(kCopyTolerance)
                .arg(request_.target.integrated));
    if (tp && *tp > request_.target.truePeak + 1e-9)
        outcome_.warnings.prepend(
            QStringLiteral("the copy's true peak %1 dBTP is over the limit %2 dBTP")
                .arg(QString::number(*tp, 'f', 2))
                .arg(request_.target.truePeak));
    tell(Stage::Checking, 1);
    end();
}

void CorrectedCopy::runFFmpeg(const QStringList& arguments, double from, double to, Stage stage,
                              void (CorrectedCopy::*then)(int exitCode)) {
    tell(stage, from);
    auto* process = new AnalyserProcess(this);
    process_ = process;
    processOutput_.clear();
    processErrors_.clear();
    const std::optional<double> duration =
        outcome_.before.duration ? outcome_.before.duration : audio_.duration;
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process, duration, from, to, stage] {
                processOutput_ += process->readAllStandardOutput();
                const std::optional<double> seconds = progressSeconds(processOutput_);
                // Only the tail is needed for the next look.
                if (processOutput_.size() > 4096)
                    processOutput_ = processOutput_.right(1024);
                // The written time can run a little past the stated length, so the share is held
                // to 1. Without a known length the percentage waits at the start of the stage.
                if (seconds && duration && *duration > 0)
                    tell(stage, from + (to - from) * std::min(1.0, *seconds / *duration));
            });
    connect(process, &QProcess::readyReadStandardError, this, [this, process] {
        processErrors_ += process->readAllStandardError();
        // Cutting from the front is harmless, as loudnorm's JSON and the error lines shown to the
        // user are looked for at the end.
        if (processErrors_.size() > 1024 * 1024)
            processErrors_ = processErrors_.right(512 * 1024);
    });
    // Slots run in the order they were connected. This one must come before the one that calls
    // `then`: the next step may start a new process, and clearing process_ after that would lose
    // track of it.
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, process] {
                processErrors_ += process->readAllStandardError();
                process->deleteLater();
                process_ = nullptr;
            });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        process->deleteLater();
        process_ = nullptr;
        fail(QStringLiteral("FFmpeg could not be started (%1)").arg(ffmpeg_));
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, then](int code, QProcess::ExitStatus status) {
                (this->*then)(status == QProcess::NormalExit ? code : -1);
            });
    process->start(ffmpeg_, arguments);
}

void CorrectedCopy::tell(Stage stage, double fraction) {
    // Rounded down, so 100 is told only when the whole is reached. Equal values are not repeated,
    // but the number may fall: a second writing goes back to the start of its stage.
    const int percent = std::clamp(int(std::floor(fraction * 100)), 0, 100);
    if (percent == percent_)
        return;
    percent_ = percent;
    emit progress(percent, stage);
}

void CorrectedCopy::cancel() {
    // Nothing happens before start() or after the end. Otherwise finished comes before this
    // returns, with `cancelled` set and no error text.
    if (!started_ || ended_)
        return;
    outcome_.cancelled = true;
    end();
}

void CorrectedCopy::fail(const QString& why) {
    if (ended_)
        return;
    outcome_.error = why;
    end();
}

void CorrectedCopy::failWithErrors(const QString& what) {
    const QString why = lastLines(processErrors_);
    fail(what + (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
}

void CorrectedCopy::end() {
    if (ended_)
        return;
    // Set before anything else, so that nothing below can bring about a second end. The process is
    // stopped before partial_ removes the file it may be writing, and finished goes out last, when
    // all is released. After a success partial_ is already empty.
    ended_ = true;
    if (process_) {
        process_->disconnect(this);
        process_->killGroup();
        process_->waitForFinished(3000);
        process_->deleteLater();
        process_ = nullptr;
    }
    if (measurement_) {
        measurement_->disconnect(this);
        measurement_.reset(); // ends its FFmpeg
    }
    partial_.reset(); // an unfinished copy goes
    emit finished(outcome_);
}

QByteArray copyRecordLine(const CopyOutcome& o) {
    using Json = nlohmann::ordered_json;
    // A missing figure becomes null, so its key stays in the record.
    const auto number = [](std::optional<double> v) -> Json {
        const std::optional<double> r = shownFigure(v);
        return r ? Json(*r) : Json(nullptr);
    };
    Json j;
    j["file"] = shownPath(o.source).toStdString();
    j["copy"] = shownPath(o.copy).toStdString();
    // The source's path is set only once its measurement has come back, so an empty one means that
    // the run ended earlier. Method and gain are left out then, as their defaults would look like
    // a decision.
    const bool measured = !o.before.path.isEmpty() && o.before.ok();
    if (measured) {
        j["method"] = o.method == CopyMethod::Gain ? "gain" : "loudnorm";
        j["gain_db"] = number(o.gain);
    }
    j["target_lufs"] = number(o.target.integrated);
    j["true_peak_limit_dbtp"] = number(o.target.truePeak);
    if (measured) {
        j["source_integrated_lufs"] = number(o.before.integrated);
        j["source_range_lu"] = number(o.before.range);
        j["source_true_peak_dbtp"] = number(o.before.truePeak);
    }
    if (o.made()) {
        j["integrated_lufs"] = number(o.after.integrated);
        j["range_lu"] = number(o.after.range);
        j["true_peak_dbtp"] = number(o.after.truePeak);
        j["duration_s"] = number(o.after.duration);
        j["on_target"] = o.onTarget();
    }
    if (!o.warnings.isEmpty())
        j["warning"] = o.warnings.join(QStringLiteral("; ")).toStdString();
    if (o.cancelled)
        j["error"] = "cancelled";
    else if (!o.error.isEmpty())
        j["error"] = o.error.toStdString();
    // Without indentation the record is one line, line breaks inside strings being escaped. Bytes
    // that are not valid UTF-8, which a file name can hold, are replaced instead of making dump
    // throw.
    return QByteArray::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace)) + '\n';
}

} // namespace quorla
