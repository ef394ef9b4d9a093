#include "cli/commandline.h"

#include "base/filenamebytes.h"
#include "base/signalwatch.h"
#include "batch/albumlist.h"
#include "batch/batchoptions.h"
#include "batch/batchprogress.h"
#include "batch/batchrecord.h"
#include "batch/batchrun.h"
#include "batch/filelist.h"
#include "batch/recordsoutput.h"
#include "batch/reportplacement.h"
#include "batch/resume.h"
#include "batch/tagoptions.h"
#include "batch/tagrun.h"
#include "cli/normalizecommand.h"
#include "cli/windowarguments.h"
#include "measurement/audiofilemeter.h"
#include "measurement/filemeasurement.h"
#include "prefs/prefs.h"
#include "report/loudnessreport.h"

#include <cstdio>
#include <memory>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_WIN
#include <io.h>
#define QUORLA_DUP _dup
#define QUORLA_DUP2 _dup2
#define QUORLA_ISATTY _isatty
#define QUORLA_CLOSE _close
#else
#include <unistd.h>
#define QUORLA_DUP ::dup
#define QUORLA_DUP2 ::dup2
#define QUORLA_ISATTY ::isatty
#define QUORLA_CLOSE ::close
#endif

namespace quorla {

namespace {

// A text for the user (help, version) on standard output.
void printText(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

// The records own standard output: every other line (diagnostics included) goes to standard
// error from here on. The descriptor that was standard output, for the records; -1 when it was
// closed.
int standardOutputForRecords() {
    std::fflush(stdout);
    const int recordsFd = QUORLA_DUP(1);
    QUORLA_DUP2(2, 1);
    return recordsFd;
}

// A run's exit code once its records are finished: 2 when they could not all be written (which
// is told), else the run's own `code`. writeError: why the run could not write a record.
int recordsEnded(int code, RecordsOutput& records, const QString& writeError) {
    if (!writeError.isEmpty()) {
        printError(
            QStringLiteral("cannot write the records to %1: %2").arg(records.name(), writeError));
        code = 2;
    }
    // Finished in any case: what was written is forced to the disk.
    QString error;
    if (!records.finish(&error) && writeError.isEmpty()) {
        printError(QStringLiteral("cannot write the records to %1: %2").arg(records.name(), error));
        code = 2;
    }
    return code;
}

// Text for the terminal on standard error, at once.
void printToTerminal(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// The run's progress line on standard error, a terminal: drawn anew whenever the run tells how
// far it has come, it makes way for records (they may go to the same terminal; the line comes
// back below them) and goes when the run ends.
void showProgressLine(BatchRun& run) {
    QObject::connect(&run, &BatchRun::progressed, &run, [](const BatchProgress& progress) {
        printToTerminal(eraseTerminalLine() + progress.line(terminalColumns(2)));
    });
    const auto erase = [] { printToTerminal(eraseTerminalLine()); };
    QObject::connect(&run, &BatchRun::writingRecords, &run, erase);
    QObject::connect(&run, &BatchRun::progressEnded, &run, erase);
}

// "1 file", "3 files".
QString counted(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QString versionText() {
    return QStringLiteral("Quorla %1\n"
                          "Copyright (C) Ostrel. License GPL-3.0-or-later: GNU GPL version 3 or "
                          "later <https://gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n"
                          "Quorla measures files with FFmpeg's libraries, runs FFmpeg (a "
                          "separate program) for the live meter and is built with Qt %2.\n"
                          "FFmpeg's libraries: %3\n")
        .arg(QStringLiteral(QUORLA_VERSION), QStringLiteral(QT_VERSION_STR),
             QString::fromStdString(AudioFileMeter::libraryVersions()));
}

} // namespace

void printError(const QString& text) {
    std::fprintf(stderr, "quorla: %s\n", text.toLocal8Bit().constData());
}

AnalyserPrograms batchAnalyserPrograms() {
    // Only read: a broken file stays as it is, for the window to tell of it.
    Prefs prefs;
    prefs.readprefs();
    const auto program = [&prefs](Pref pref, const char* name) {
        const QString stored = prefs.textValue(pref);
        return QFileInfo(stored).isFile() ? stored
                                          : QStandardPaths::findExecutable(QLatin1String(name));
    };
    return {program(Pref::FFmpeg, "ffmpeg"), program(Pref::FFprobe, "ffprobe")};
}

QStringList exactArguments(int argc, char** argv, const QStringList& arguments) {
    useByteExactFileNames();
    if (argc - 2 != arguments.size())
        return arguments;
    QStringList exact;
    for (int i = 2; i < argc; ++i)
        exact << QString::fromLocal8Bit(argv[i]);
    return exact;
}

std::optional<int> runCommandLine(int& argc, char** argv) {
    // The commands that run without a window: their word, their help and their run.
    struct Command {
        const char* word;
        QString (*usage)();
        int (*run)(int& argc, char** argv, const QStringList& arguments);
    };
    static const Command commands[] = {
        {"measure", batchUsage, runMeasure},
        {"normalize", normalizeUsage, runNormalize},
        {"tag", tagUsage, runTag},
    };
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    for (const Command& command : commands) {
        if (arguments.isEmpty() || arguments.first() != QLatin1String(command.word))
            continue;
        const QStringList rest = arguments.mid(1);
        // -h or --help anywhere among the options asks for the command's help.
        for (const QString& a : rest) {
            if (a == QLatin1String("--"))
                break;
            if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
                printText(command.usage());
                return 0;
            }
        }
        return command.run(argc, argv, rest);
    }
    // The window's command line is read in full here, so that a wrong one is told before Qt
    // looks for a display.
    const WindowArguments window = windowArguments(programArguments(argc, argv));
    switch (window.ask) {
    case WindowArguments::Ask::Help:
        printText(batchUsage());
        return 0;
    case WindowArguments::Ask::Version:
        printText(versionText());
        return 0;
    case WindowArguments::Ask::Wrong:
        printError(window.error);
        return 2;
    case WindowArguments::Ask::Window:
        break;
    }
    return std::nullopt;
}

int runMeasure(int& argc, char** argv, const QStringList& arguments) {
    const ParsedBatchOptions parsed = parseBatchOptions(exactArguments(argc, argv, arguments));
    if (!parsed.options) {
        printError(parsed.error + QStringLiteral(" (see quorla measure --help)"));
        return 2;
    }
    const BatchOptions& options = *parsed.options;

    const int recordsFd = standardOutputForRecords();

    // No display is needed: without reports there is no GUI at all; the reports' fonts need
    // Qt's GUI layer, which then draws off screen.
    std::unique_ptr<QCoreApplication> app;
    if (options.reportDir.isEmpty()) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Quorla"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORLA_VERSION));

    BatchSettings settings;
    const AnalyserPrograms programs = batchAnalyserPrograms();
    settings.ffmpeg = programs.ffmpeg;
    settings.ffprobe = programs.ffprobe;
    // Files are measured in this process: no FFmpeg program is needed.
    settings.jobs = options.jobs > 0 ? options.jobs : usableCores();
    settings.stream = options.stream;
    settings.standard = options.standard;
    settings.format = options.format;
    settings.noFailExit = options.noFailExit;
    settings.stallMs = options.stallSeconds * 1000;
    // Standard error is a terminal: it shows the run's progress.
    const bool terminal = QUORLA_ISATTY(2) != 0;
    if (!options.reportDir.isEmpty()) {
        if (!QDir().mkpath(options.reportDir)) {
            printError(QStringLiteral("cannot make the report folder %1").arg(options.reportDir));
            return 2;
        }
        settings.reportDir = options.reportDir;
        const std::optional<LoudnessStandard> standard = options.standard;
        settings.report = [standard](const QString& pdf, const FileMeasurementResult& result,
                                     const std::vector<FilePoint>& points, QString* error) {
            const LoudnessReport report = reportOf(
                result, points, QFileInfo(result.path).lastModified(), QDateTime::currentDateTime(),
                standard ? std::optional<double>(standard->target) : std::nullopt,
                standard ? std::optional<double>(standard->truePeak) : std::nullopt);
            QByteArray bytes;
            if (!renderLoudnessReport(report, &bytes, error))
                return false;
            // Other runs may share the folder: a name another file's report has is left alone.
            const QFileInfo file(result.path);
            const QFileInfo named(pdf);
            const QString canonical = file.canonicalFilePath();
            QString saved;
            return placeReport(named.path(), named.fileName(),
                               named.fileName() != file.fileName() + QStringLiteral(".pdf"),
                               shownPath(canonical.isEmpty() ? result.path : canonical), bytes,
                               &saved, error);
        };
    }

    // One run at a time per output file: its lock is taken before anything is measured.
    RecordsOutput records;
    if (options.output.isEmpty()) {
        if (recordsFd < 0) {
            printError(QStringLiteral("standard output is closed: there is nowhere to write the "
                                      "records (give --output FILE)"));
            return 2;
        }
        records.useDescriptor(recordsFd, QStringLiteral("standard output"));
    } else {
        if (recordsFd >= 0)
            QUORLA_CLOSE(recordsFd);
        QString error;
        if (!records.openFile(options.output, &error)) {
            printError(error);
            return 2;
        }
        if (!records.warning().isEmpty())
            printError(records.warning());
    }

    // The whole list first: shards and report names come from it, the same on every machine.
    const std::vector<ListedFile> listed = listFiles(options.paths);
    const QStringList reportNames = reportFileNames(listed);
    // An album goes whole into one shard.
    const AlbumList albums = listAlbums(listed, options.album);
    settings.albums = albums.names;
    std::vector<BatchItem> items;
    std::vector<ListedFile> inThisRun;
    QStringList albumsInThisRun;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const int album = albums.albumOf[i];
        const QString& key = album >= 0 ? albums.shardKeys[album] : listed[i].shardKey;
        if (!inShard(key, options.shardIndex, options.shardCount))
            continue;
        items.push_back({listed[i].path, listed[i].error, reportNames[int(i)], album});
        inThisRun.push_back(listed[i]);
        albumsInThisRun << (album >= 0 ? albums.names[album] : QString());
    }

    ResumePlan resume;
    QString error;
    if (options.output.isEmpty()) {
        if (options.format == RecordFormat::Csv && options.shardIndex == 1 &&
            !records.write(csvHeader(), &error)) {
            printError(
                QStringLiteral("cannot write the records to standard output: %1").arg(error));
            return 2;
        }
    } else {
        resume = planResume(records.existing(), options.format, options.standard, inThisRun,
                            options.stream, albumsInThisRun);
        if (!resume.error.isEmpty()) {
            printError(QStringLiteral("%1 is not a %2 output of quorla measure: %3")
                           .arg(options.output,
                                options.format == RecordFormat::Json ? QStringLiteral("JSON")
                                                                     : QStringLiteral("CSV"),
                                resume.error));
            return 2;
        }
        // A CSV header once: in the first shard's output, so that the shards concatenate.
        if (options.format == RecordFormat::Csv && resume.kept.isEmpty() && options.shardIndex == 1)
            resume.kept = csvHeader();
        if (!records.begin(resume.kept, &error)) {
            printError(error);
            return 2;
        }
    }

    std::vector<BatchItem> toMeasure;
    std::vector<std::optional<bool>> priorVerdicts;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ListedFile& f = inThisRun[i];
        const QString key = f.canonical.isEmpty() ? resumeKey(f.path) : f.canonical;
        if (f.error.isEmpty() && resume.done.contains(key))
            priorVerdicts.push_back(resume.done.value(key));
        else
            toMeasure.push_back(std::move(items[i]));
    }

    if (terminal && !records.existing().isEmpty())
        printError(QStringLiteral("resuming %1: %2 kept, %3 to measure")
                       .arg(options.output, counted(resume.records, "record", "records"),
                            counted(int(toMeasure.size()), "file", "files")));

    BatchRun run(settings, std::move(toMeasure), &records);
    for (const std::optional<bool>& verdict : priorVerdicts)
        run.countPrior(verdict);
    if (terminal)
        showProgressLine(run);
    QObject::connect(
        &run, &BatchRun::reportFailed, &run, [terminal](const QString& path, const QString& why) {
            if (terminal)
                printToTerminal(eraseTerminalLine());
            printError(QStringLiteral("no report for %1: %2").arg(shownPath(path), why));
        });
    // Ctrl+C and the like end every FFmpeg started (a repeated signal changes nothing).
    SignalWatch watch;
    QObject::connect(&watch, &SignalWatch::arrived, &run, &BatchRun::interrupt);
    QObject::connect(&run, &BatchRun::finished, app.get(),
                     [](int code) { QCoreApplication::exit(code); });
    run.start();
    const int code = QCoreApplication::exec();
    return recordsEnded(code, records, run.writeError());
}

int runTag(int& argc, char** argv, const QStringList& arguments) {
    const ParsedTagOptions parsed = parseTagOptions(exactArguments(argc, argv, arguments));
    if (!parsed.options) {
        printError(parsed.error + QStringLiteral(" (see quorla tag --help)"));
        return 2;
    }
    const TagOptions& options = *parsed.options;

    const int recordsFd = standardOutputForRecords();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quorla"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORLA_VERSION));
    if (recordsFd < 0) {
        printError(QStringLiteral("standard output is closed: there is nowhere to write the "
                                  "records"));
        return 2;
    }
    RecordsOutput records;
    records.useDescriptor(recordsFd, QStringLiteral("standard output"));

    TagSettings settings;
    settings.jobs = options.jobs > 0 ? options.jobs : usableCores();
    settings.stream = options.stream;
    settings.dryRun = options.dryRun;
    settings.album = options.album;
    TagRun run(settings, listFiles(options.paths), &records);
    // Ctrl+C and the like stop the measurements; a tag being written is finished first.
    SignalWatch watch;
    QObject::connect(&watch, &SignalWatch::arrived, &run, &TagRun::interrupt);
    QObject::connect(&run, &TagRun::finished, &app, [](int code) { QCoreApplication::exit(code); });
    run.start();
    const int code = QCoreApplication::exec();
    return recordsEnded(code, records, run.writeError());
}

} // namespace quorla
