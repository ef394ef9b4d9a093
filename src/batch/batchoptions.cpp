/*
 * Turns the arguments of a batch run into one set of options, or into the reason they were
 * refused. parseBatchOptions walks them through an OptionReader, checks each value as it comes and
 * stops at the first bad one. Checks that need more than one option, or the paths, wait until the
 * loop has ended, because options may come in any order. albumFlag and albumValue serve the two
 * ways of writing --album, and batchUsage holds the help text for the same options.
 */
#include "batch/batchoptions.h"

#include "batch/optionreader.h"

#include <QRegularExpression>

namespace quorla {

// The match is exact, so "All" and an empty value are refused. The error is written only on
// refusal.
std::optional<AlbumMode> albumValue(const QString& value, QString* error) {
    if (value == QLatin1String("folder"))
        return AlbumMode::Folders;
    if (value == QLatin1String("all"))
        return AlbumMode::All;
    *error = QStringLiteral("--album takes folder or all, not \"%1\"").arg(value);
    return std::nullopt;
}

// Serves a bare --album, whose mode is optional. Only "all" is asked for, so in "--album music"
// the next word is not read as a mode and the album mode is Folders.
AlbumMode albumFlag(OptionReader& reader) {
    // A file named "all" is given as "./all".
    return reader.takeWord(QLatin1String("all")) ? AlbumMode::All : AlbumMode::Folders;
}

ParsedBatchOptions parseBatchOptions(const QStringList& arguments) {
    BatchOptions options;
    // Stays empty until --format is given, so that the end of the function can tell an explicit
    // json from no choice at all.
    std::optional<RecordFormat> format;
    // A refusal carries no options, so whatever was filled in before the bad argument is dropped.
    const auto fail = [](const QString& why) { return ParsedBatchOptions{std::nullopt, why}; };
    OptionReader reader(arguments);
    QString error;
    while (reader.next()) {
        // This flag has no value and is missing from the known list below, so it must be dealt
        // with before reader.value() is called.
        if (reader.option() == QLatin1String("--no-fail-exit")) {
            options.noFailExit = true;
            continue;
        }
        // Also handled ahead of reader.value(), since a bare --album may stand without a value.
        if (reader.option() == QLatin1String("--album")) {
            options.album = albumFlag(reader);
            continue;
        }
        // Each name here needs a branch in the chain below: a name without one would be accepted
        // with its value and then have no effect.
        static const QStringList known = {
            "--jobs", "-j",       "--format", "--standard",      "--shard", "--output",
            "-o",     "--report", "--stream", "--stall-timeout", "--album"};
        const std::optional<OptionValue> option = reader.value(known, &error);
        if (!option)
            return fail(error);
        const QString& name = option->name;
        const QString& value = option->value;
        if (name == QLatin1String("--jobs") || name == QLatin1String("-j")) {
            if (!setFrom(options.jobs, jobsValue(value, &error)))
                return fail(error);
        } else if (name == QLatin1String("--stream")) {
            // The stream number is checked as text only; no file has been opened at this point.
            if (!setFrom(options.stream, streamValue(value, &error)))
                return fail(error);
        } else if (name == QLatin1String("--format")) {
            if (value == QLatin1String("json"))
                format = RecordFormat::Json;
            else if (value == QLatin1String("csv"))
                format = RecordFormat::Csv;
            else
                return fail(QStringLiteral("--format takes csv or json, not \"%1\"").arg(value));
        } else if (name == QLatin1String("--standard")) {
            // An empty result means a refused name here, while in the finished options it means
            // that no --standard was given.
            options.standard = standardValue(value, &error);
            if (!options.standard)
                return fail(error);
        } else if (name == QLatin1String("--shard")) {
            // Six digits at most keep both numbers within an int: 999999 is the largest that can
            // be read.
            static const QRegularExpression pattern(QStringLiteral("^(\\d{1,6})/(\\d{1,6})$"));
            const QRegularExpressionMatch m = pattern.match(value);
            // Text that does not match gives 0, which the range check refuses together with a real
            // 0. So "x/4", "0/4" and "5/4" all end in the same message, while "4/4" passes.
            const int k = m.hasMatch() ? m.captured(1).toInt() : 0;
            const int n = m.hasMatch() ? m.captured(2).toInt() : 0;
            if (k < 1 || n < 1 || k > n)
                return fail(
                    QStringLiteral("--shard takes K/N with 1 <= K <= N, not \"%1\"").arg(value));
            // The index counts from 1: "2/4" stores 2 and 4. A later --shard replaces an earlier
            // one.
            options.shardIndex = k;
            options.shardCount = n;
        } else if (name == QLatin1String("--output") || name == QLatin1String("-o")) {
            if (value.isEmpty())
                return fail(QStringLiteral("--output needs a file name"));
            options.output = value;
        } else if (name == QLatin1String("--stall-timeout")) {
            // Zero is refused, so the time limit cannot be turned off this way; 86400 seconds are
            // one day.
            const std::optional<int> seconds = wholeNumber(value);
            if (!seconds || *seconds < 1 || *seconds > 86400)
                return fail(QStringLiteral("--stall-timeout takes whole seconds from 1 to 86400, "
                                           "not \"%1\"")
                                .arg(value));
            options.stallSeconds = *seconds;
        } else if (name == QLatin1String("--album")) {
            // Reached only when the argument was not exactly "--album", as that form was taken at
            // the top of the loop. Here the mode must be spelt out, and "folder" is a valid word
            // too.
            if (!setFrom(options.album, albumValue(value, &error)))
                return fail(error);
        } else if (name == QLatin1String("--report")) {
            // Only an empty name is refused; whether the folder exists is not checked while
            // parsing.
            if (value.isEmpty())
                return fail(QStringLiteral("--report needs a folder"));
            options.reportDir = value;
        }
    }
    // The paths are taken from the reader after the loop, once it has gone through all the
    // arguments.
    options.paths = reader.paths();
    if (options.paths.isEmpty())
        return fail(QStringLiteral("no file or folder to measure"));
    // Tested after the loop so that the order of --album and --shard does not matter. "--shard
    // 1/1" passes, since one part is the whole list. With more parts, the single shard key that
    // listAlbums gives this album could not spread its files over them.
    if (options.album == AlbumMode::All && options.shardCount > 1)
        return fail(QStringLiteral("--album all takes the whole list as one album: it cannot be "
                                   "split by --shard"));
    // An explicit --format wins over the file name: "-o a.CSV" gives csv, but "-o a.CSV --format
    // json" gives json. Without --output the name is empty, has no such ending, and json is used.
    options.format = format.value_or(
        options.output.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? RecordFormat::Csv
                                                                            : RecordFormat::Json);
    return {options, QString()};
}

// The text repeats defaults, limits and names that the code decides, such as the csv choice by
// suffix and the words --album takes, so a change to the parser has to be carried over here by
// hand.
QString batchUsage() {
    // Every line fits a terminal of 80 columns.
    return QStringLiteral(
        "Usage: quorla [FILE...]\n"
        "       quorla measure [OPTION...] PATH...\n"
        "       quorla tag [OPTION...] PATH...\n"
        "       quorla normalize --target LUFS --true-peak DBTP [OPTION...] PATH...\n"
        "       quorla --help | --version\n"
        "\n"
        "Without a command Quorla opens its window, the live loudness meter; files\n"
        "named on the command line are measured in it one after another.\n"
        "\n"
        "quorla measure measures audio and video files without a window (EBU R128 by\n"
        "FFmpeg's libraries, in the program) and writes one record per file, in the\n"
        "order given. A folder is searched, with its subfolders, for media files by\n"
        "their suffix; a file named is measured whatever its name.\n"
        "\n"
        "quorla tag measures files the same way and writes ReplayGain 2.0 tags into\n"
        "them for players (see quorla tag --help).\n"
        "\n"
        "quorla normalize writes loudness-corrected copies of files (see quorla\n"
        "normalize --help).\n"
        "\n"
        "Options:\n"
        "  -j, --jobs N         measure with N workers at once: N files, or the parts\n"
        "                       of a long file (default: the CPUs this process may\n"
        "                       use)\n"
        "      --stream N       measure the stream with index N in each file (as FFmpeg\n"
        "                       numbers them: 0 is the first stream); default: FFmpeg's\n"
        "                       choice of the best audio stream\n"
        "      --format F       csv or json (JSON lines); default json, or csv when the\n"
        "                       output file's name ends in .csv\n"
        "      --standard S     judge each file against ebu (EBU R128, -23 LUFS\n"
        "                       +/- 0.5 LU, -1 dBTP), atsc (ATSC A/85, -24 LUFS\n"
        "                       +/- 2 LU, -2 dBTP), streaming (-14 LUFS +/- 1 LU,\n"
        "                       -1 dBTP) or podcast (-16 LUFS +/- 1 LU, -1 dBTP)\n"
        "      --shard K/N      keep the K-th of N parts of the file list (the same\n"
        "                       split on every machine); the outputs of all N merge\n"
        "                       by concatenation\n"
        "  -o, --output FILE    write the records to FILE instead of standard output;\n"
        "                       a re-run skips files already measured there that have\n"
        "                       not changed (size and modification time), judging\n"
        "                       them again under another --standard (an album is\n"
        "                       kept only whole, and only under the same --album);\n"
        "                       one run at a time per FILE\n"
        "      --album          take each folder's files as an album: every record\n"
        "                       gets its album's I, LRA and true peak, measured over\n"
        "                       the gating blocks of all its files (with --standard,\n"
        "                       its verdict too); an album's records wait until its\n"
        "                       last file is measured; --shard keeps albums whole\n"
        "      --album all      take the whole list as one album (a file named \"all\"\n"
        "                       is then given as ./all)\n"
        "      --report DIR     write a one-page PDF loudness report per file into DIR\n"
        "      --no-fail-exit   exit 0 when every file was measured, whatever the\n"
        "                       verdicts\n"
        "      --stall-timeout S\n"
        "                       give up on a file that makes no progress for S\n"
        "                       seconds (default 60): it gets an error record\n"
        "  -h, --help           show this help and exit\n"
        "  -v, --version        show the version and exit\n"
        "\n"
        "Record fields: file, integrated_lufs, range_lu, true_peak_dbtp,\n"
        "max_momentary_lufs, max_short_term_lufs (two decimals; none for digital\n"
        "silence), duration_s (the audio decoded), pass (with --standard, judged on\n"
        "the figures shown), error (when a file could not be measured: FFmpeg's\n"
        "reason), size_bytes, modified, standard (with --standard), stream, codec,\n"
        "channels, sample_rate (the stream measured), warning (less audio decoded\n"
        "than the header tells, or damaged data skipped), ffmpeg (the library\n"
        "versions), then with --album: album_integrated_lufs, album_range_lu,\n"
        "album_true_peak_dbtp (none when a file of the album could not be measured),\n"
        "album (its folder as listed, or \"all\"), album_pass (with --standard).\n"
        "\n"
        "Exit status: 0 every file was measured (and passed the standard), 1 some file\n"
        "or album failed the standard (0 with --no-fail-exit), 2 some file could not be\n"
        "measured, the records could not be written or the command line was wrong,\n"
        "130, 143 or 129 interrupted (Ctrl+C, SIGTERM, SIGHUP).\n"
        "\n"
        "Files are decoded by FFmpeg's libraries in the program; no FFmpeg program\n"
        "is run for them.\n"
        "\n"
        "Examples:\n"
        "  quorla measure --standard podcast episode-12.mp3\n"
        "  quorla measure --album --standard streaming --output album.csv \\\n"
        "      ~/Music/Artist/Album\n"
        "\n"
        "Quorla is free software under the GNU General Public License, version 3 or\n"
        "later.\n");
}

} // namespace quorla
