/*
 * Makes loudness-corrected copies of the listed files, one after the other, and reads the command
 * line that asks for them. runNormalize settles options, programs and file list first, then starts
 * the event loop that NormalizeRun lives in. There next() starts a copy, and the copy's finished
 * signal leads through record() back to next() until the list or a signal ends the run. Records go
 * to standard output, messages and progress to standard error. The flags set by record() decide
 * the exit code unless a signal came first.
 */
#include "cli/normalizecommand.h"

#include "base/filenamebytes.h"
#include "base/signalwatch.h"
#include "batch/filelist.h"
#include "batch/optionreader.h"
#include "cli/commandline.h"
#include "measurement/figuretext.h"
#include "measurement/loudnessstandards.h"
#include "normalize/correctedcopy.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#ifdef Q_OS_WIN
#include <io.h>
#define QUORLA_ISATTY _isatty
#else
#include <unistd.h>
#define QUORLA_ISATTY ::isatty
#endif

namespace quorla {

namespace {

// The files of a run, made one after the other, each copy's record written as it ends.
class NormalizeRun : public QObject {
public:
    NormalizeRun(NormalizeOptions options, std::vector<ListedFile> files, AnalyserPrograms programs,
                 bool progress)
        : options_(std::move(options)), files_(std::move(files)), programs_(std::move(programs)),
          progress_(progress) {}

    void start() { next(); }

    // The first signal counts and later ones are ignored. While a copy is under way the loop must
    // keep running until that copy reports its end, so the exit is left to the finished handler.
    void interrupt(int signal) {
        if (signal_)
            return;
        signal_ = signal;
        if (copy_)
            copy_->cancel(); // its FFmpeg ends and its partial file goes; finished() follows
        else
            QCoreApplication::exit(128 + signal_);
    }

private:
    void next() {
        // Reached with a signal set when the copy had already ended by itself as the signal came:
        // its record is written, and the run stops here before another file.
        if (signal_) {
            QCoreApplication::exit(128 + signal_);
            return;
        }
        if (index_ >= files_.size()) {
            if (progress_)
                std::fputs("\n", stderr);
            // A file without a copy outranks a copy off target: one of each gives 2, not 1.
            QCoreApplication::exit(failed_ ? 2 : missed_ ? 1 : 0);
            return;
        }
        // The index moves on before the work starts, so the next() called after a failure or a
        // finished copy takes the following file.
        const ListedFile& file = files_[index_++];
        if (!file.error.isEmpty()) {
            // A file that could not be listed still gets its JSON line, from an outcome that holds
            // just source, target and error.
            CopyOutcome outcome;
            outcome.source = file.path;
            outcome.error = file.error;
            outcome.target = options_.target;
            record(outcome);
            next();
            return;
        }
        CopyRequest request;
        request.source = file.path;
        request.target = options_.target;
        request.outputDir = options_.outputDir;
        request.codec = options_.codec;
        request.force = options_.force;
        // With --output-dir, a/song.flac and b/song.flac both lead to song.normalized.flac. The
        // request carries the copies made so far, since --force may replace older copies but not
        // those of this run.
        request.taken = made_;
        copy_ = std::make_unique<CorrectedCopy>(programs_.ffmpeg, programs_.ffprobe,
                                                programFileMeter(), request);
        // Captured by value below, because the progress handler runs after this call has returned.
        const QString name = QFileInfo(file.path).fileName();
        if (progress_)
            QObject::connect(
                copy_.get(), &CorrectedCopy::progress,
                [name](int percent, CorrectedCopy::Stage stage) {
                    // Indexed by the stage's number, so the words must keep the order of
                    // CorrectedCopy::Stage, and a stage added there needs a word here.
                    static const char* words[] = {"measuring", "analysing", "writing", "checking"};
                    // The carriage return and the erase sequence redraw the same line, so a
                    // shorter text leaves no rest of a longer one.
                    std::fprintf(stderr, "\r\033[K%s: %s %d%%",
                                 shownPath(name).toLocal8Bit().constData(), words[int(stage)],
                                 percent);
                });
        // Queued, the handler runs from the event loop and not inside the copy's own emit. Even a
        // copy that ends within start() cannot bring next() in again before this call returns.
        QObject::connect(
            copy_.get(), &CorrectedCopy::finished, this,
            [this](const CopyOutcome& outcome) {
                // Released first, so copy_ is null and next() can set a new one; the old object is
                // deleted later by the event loop.
                copy_.release()->deleteLater();
                // A copy ended by the signal gets no record. One that ended before the cancelling
                // took effect is recorded as usual, and next() then exits.
                if (outcome.cancelled && signal_) {
                    QCoreApplication::exit(128 + signal_);
                    return;
                }
                record(outcome);
                next();
            },
            Qt::QueuedConnection);
        copy_->start();
    }

    void record(const CopyOutcome& outcome) {
        // Wipes the progress text, as records and messages may appear on the same terminal.
        if (progress_)
            std::fputs("\r\033[K", stderr);
        const QByteArray line = copyRecordLine(outcome);
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
        // Standard output into a pipe or file is buffered in blocks; flushing hands over each
        // record as its file ends.
        std::fflush(stdout);
        const QString file = shownPath(outcome.source);
        if (!outcome.made()) {
            failed_ = true;
            printError(QStringLiteral("%1: no copy: %2").arg(file, outcome.error));
            return;
        }
        // A copy that misses the target is kept, so it is entered here as well.
        made_.insert(outcome.copy);
        if (!outcome.onTarget())
            missed_ = true;
        for (const QString& warning : outcome.warnings)
            printError(QStringLiteral("%1: warning: %2").arg(file, warning));
    }

    NormalizeOptions options_;
    std::vector<ListedFile> files_;
    AnalyserPrograms programs_;
    bool progress_;
    std::size_t index_ = 0;
    std::unique_ptr<CorrectedCopy> copy_;
    QSet<QString> made_; // the copies of this run, which no later file may replace
    bool failed_ = false;
    bool missed_ = false;
    // 0 until a signal arrives; the exit code is then 128 plus its number, so 130 for SIGINT (2).
    int signal_ = 0;
};

} // namespace

// The figures of --target, --true-peak and --standard are held apart until the loop ends, so their
// order on the command line does not matter. An option given twice keeps its last value.
ParsedNormalizeOptions parseNormalizeOptions(const QStringList& arguments) {
    NormalizeOptions options;
    std::optional<double> target;
    std::optional<double> truePeak;
    std::optional<LoudnessStandard> standard;
    const auto fail = [](const QString& why) { return ParsedNormalizeOptions{std::nullopt, why}; };
    OptionReader reader(arguments);
    QString error;
    while (reader.next()) {
        // Taken before reader.value(), as it has no value to read.
        if (reader.option() == QLatin1String("--force")) {
            options.force = true;
            continue;
        }
        static const QStringList known = {
            QStringLiteral("--target"), QStringLiteral("--true-peak"), QStringLiteral("--standard"),
            QStringLiteral("--output-dir"), QStringLiteral("--codec")};
        const std::optional<OptionValue> option = reader.value(known, &error);
        if (!option)
            return fail(error);
        const QString& name = option->name;
        const QString& value = option->value;
        if (name == QLatin1String("--target") || name == QLatin1String("--true-peak")) {
            const std::optional<double> number = readNumber(value);
            if (!number || !std::isfinite(*number))
                return fail(QStringLiteral("%1 takes a number, not \"%2\"").arg(name, value));
            (name == QLatin1String("--target") ? target : truePeak) = number;
        } else if (name == QLatin1String("--standard")) {
            standard = standardValue(value, &error);
            if (!standard)
                return fail(error);
        } else if (name == QLatin1String("--output-dir")) {
            // An empty folder stands for "beside each source" in the options, so an empty value
            // has to be refused here or the copies would land there unasked.
            if (value.isEmpty())
                return fail(QStringLiteral("--output-dir needs a folder"));
            options.outputDir = value;
        } else if (name == QLatin1String("--codec")) {
            // Checked while parsing, so a mistyped codec ends the command before any file is
            // touched.
            if (!copyCodec(value))
                return fail(QStringLiteral("--codec takes one of %1, not \"%2\"")
                                .arg(copyCodecNames().join(QStringLiteral(", ")), value));
            options.codec = value;
        }
    }
    options.paths = reader.paths();
    // The standard fills both figures and the explicit ones then overwrite theirs: "--target -16
    // --standard ebu" gives -16 LUFS with the standard's -1 dBTP.
    if (standard) {
        options.target.integrated = standard->target;
        options.target.truePeak = standard->truePeak;
    }
    if (target)
        options.target.integrated = *target;
    if (truePeak)
        options.target.truePeak = *truePeak;
    // Without a standard both figures are needed: --target alone would leave the peak limit unset
    // by the user.
    if (!standard && (!target || !truePeak))
        return fail(QStringLiteral("give the target with --target LUFS and --true-peak DBTP "
                                   "(or --standard)"));
    const QString targetError = copyTargetError(options.target);
    if (!targetError.isEmpty())
        return fail(targetError);
    if (options.paths.isEmpty())
        return fail(QStringLiteral("no file given"));
    return {options, QString()};
}

// The ranges, standards and exit codes told here are plain text and must be changed by hand along
// with the code that holds them.
QString normalizeUsage() {
    // Every line fits a terminal of 80 columns.
    return QStringLiteral(
        "Usage: quorla normalize --target LUFS --true-peak DBTP [OPTION...] PATH...\n"
        "       quorla normalize --standard S [OPTION...] PATH...\n"
        "\n"
        "Writes a loudness-corrected copy of each file; the file itself is never\n"
        "changed. Each file is measured; when one gain brings its integrated loudness\n"
        "to the target with its true peak at or under the limit, the copy gets that\n"
        "gain and nothing else. Otherwise FFmpeg's loudnorm filter corrects it in two\n"
        "passes (it measures first, then lowers the peaks that the gain would push\n"
        "over the limit). The copy keeps the container, codec (with the bit rate of a\n"
        "lossy one), sample rate, tags, chapters and cover art of the file; ReplayGain\n"
        "and R128 gain tags are left out, as they no longer fit. For a lossy codec the\n"
        "copy is written 0.5 dB under the limit, as decoding adds to its peaks.\n"
        "The copy is measured before it takes its name; one that misses the target by\n"
        "more than 0.5 LU or passes the limit is kept with a warning.\n"
        "\n"
        "A copy is named after its file: song.flac gives song.normalized.flac, beside\n"
        "the file or in --output-dir. A folder is searched, with its subfolders, for\n"
        "media files (earlier copies, *.normalized.*, left out).\n"
        "\n"
        "Options:\n"
        "      --target LUFS    integrated loudness of the copies (-70 to -5)\n"
        "      --true-peak DBTP highest true peak of the copies (-9 to 0)\n"
        "      --standard S     both from ebu (-23 LUFS, -1 dBTP), atsc (-24 LUFS,\n"
        "                       -2 dBTP), streaming (-14 LUFS, -1 dBTP) or podcast\n"
        "                       (-16 LUFS, -1 dBTP); --target and --true-peak win\n"
        "      --output-dir DIR write the copies into DIR (made when missing)\n"
        "      --codec C        write the copies in codec C: pcm_s16le, pcm_s24le,\n"
        "                       flac, alac, mp3, opus, vorbis, aac, ... (the file's\n"
        "                       extension follows when its container cannot hold C)\n"
        "      --force          replace copies that exist (never the file itself)\n"
        "  -h, --help           show this help and exit\n"
        "\n"
        "One JSON line per file on standard output: file, copy, method (gain or\n"
        "loudnorm), gain_db, target_lufs, true_peak_limit_dbtp, the file's\n"
        "source_integrated_lufs, source_range_lu, source_true_peak_dbtp, the copy's\n"
        "integrated_lufs, range_lu, true_peak_dbtp, duration_s, on_target, and\n"
        "warning or error when there is one.\n"
        "\n"
        "Exit status: 0 every copy was made on target, 1 some copy missed it (kept,\n"
        "with a warning), 2 some copy could not be made or the command line was wrong,\n"
        "130, 143 or 129 interrupted (Ctrl+C, SIGTERM, SIGHUP): the copy under way is\n"
        "removed, copies finished before stay.\n"
        "\n"
        "Files are measured by FFmpeg's libraries in the program; the copies are\n"
        "written by the ffmpeg program (with ffprobe) named in Quorla's settings, else\n"
        "the one on the PATH.\n"
        "\n"
        "Examples:\n"
        "  quorla normalize --standard podcast episode-12.wav\n"
        "  quorla normalize --target -14 --true-peak -1 --output-dir ~/Album-14 \\\n"
        "      ~/Music/Album\n");
}

bool isCorrectedCopyName(const QString& path) {
    // completeBaseName() drops just the last suffix: song.normalized.flac leaves song.normalized
    // and matches, while normalized.flac leaves normalized, without the dot, and does not.
    return QFileInfo(path).completeBaseName().endsWith(QLatin1String(".normalized"),
                                                       Qt::CaseInsensitive);
}

int runNormalize(int& argc, char** argv, const QStringList& arguments) {
    // Read before the application object exists, since QCoreApplication may take arguments of its
    // own out of argc and argv.
    const ParsedNormalizeOptions parsed =
        parseNormalizeOptions(exactArguments(argc, argv, arguments));
    if (!parsed.options) {
        printError(parsed.error + QStringLiteral(" (see quorla normalize --help)"));
        return 2;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quorla"));

    const AnalyserPrograms programs = batchAnalyserPrograms();
    // Checked once for the whole run, so a missing program gives one message and exit code 2
    // instead of a failure for each file.
    if (programs.ffmpeg.isEmpty() || !QFileInfo(programs.ffmpeg).isExecutable() ||
        programs.ffprobe.isEmpty() || !QFileInfo(programs.ffprobe).isExecutable()) {
        printError(QStringLiteral("FFmpeg and FFprobe were not found (install them, for example "
                                  "with \"sudo apt install ffmpeg\")"));
        return 2;
    }

    // Files named are copied whatever their name; earlier copies found in a folder are not.
    std::vector<ListedFile> files;
    // Compared as path text: song.normalized.flac stays when given by that path, but is dropped
    // when just its folder is given.
    const QSet<QString> named(parsed.options->paths.begin(), parsed.options->paths.end());
    for (ListedFile& file : listFiles(parsed.options->paths))
        if (named.contains(file.path) || !isCorrectedCopyName(file.path))
            files.push_back(std::move(file));

    // Progress is shown when standard error is a terminal, so a redirected log gets no control
    // sequences.
    NormalizeRun run(*parsed.options, std::move(files), programs, QUORLA_ISATTY(2) != 0);
    // Declared after run and so destroyed before it.
    SignalWatch watch;
    QObject::connect(&watch, &SignalWatch::arrived, &run,
                     [&run](int signal) { run.interrupt(signal); });
    // start() has to wait for the event loop: with an empty list next() calls exit() at once,
    // which has no effect before exec() runs, and the program would then hang.
    QMetaObject::invokeMethod(
        &run, [&run] { run.start(); }, Qt::QueuedConnection);
    return QCoreApplication::exec();
}

} // namespace quorla
