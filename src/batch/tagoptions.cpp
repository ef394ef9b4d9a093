/*
 * Turns the words after "tag" into a TagOptions, or into the text of the first error met, and
 * holds the command's help text. parseTagOptions steps through the options with one OptionReader
 * and takes the paths from it once the loop has ended. Nothing is printed here: runTag reports the
 * error and exits with 2, while runCommandLine answers --help and -h before any parsing, which is
 * why neither is known below.
 */
#include "batch/tagoptions.h"

#include "batch/optionreader.h"

namespace quorla {

ParsedTagOptions parseTagOptions(const QStringList& arguments) {
    TagOptions options;
    // Gives no options, only the reason. runTag appends " (see quorla tag --help)" to it, so a
    // reason ends without a full stop.
    const auto fail = [](const QString& why) { return ParsedTagOptions{std::nullopt, why}; };
    OptionReader reader(arguments);
    QString error;
    while (reader.next()) {
        // The bare word is tested first because its value is optional, which albumFlag sorts out.
        // A form such as --album=all is not equal to this text and goes on to reader.value()
        // below.
        if (reader.option() == QLatin1String("--album")) {
            options.album = albumFlag(reader);
            continue;
        }
        if (reader.option() == QLatin1String("--dry-run") ||
            reader.option() == QLatin1String("-n")) {
            options.dryRun = true;
            continue;
        }
        // The options that take a value. The chain below ends in a plain else for --jobs and -j,
        // so a name added here needs its own branch before that, or its value would be read as a
        // number of workers.
        static const QStringList known = {"--jobs", "-j", "--stream", "--album"};
        const std::optional<OptionValue> option = reader.value(known, &error);
        if (!option)
            return fail(error);
        if (option->name == QLatin1String("--album")) {
            if (!setFrom(options.album, albumValue(option->value, &error)))
                return fail(error);
        } else if (option->name == QLatin1String("--stream")) {
            if (!setFrom(options.stream, streamValue(option->value, &error)))
                return fail(error);
        } else if (!setFrom(options.jobs, jobsValue(option->value, &error))) {
            return fail(error);
        }
    }
    options.paths = reader.paths();
    // Options alone, as in "quorla tag --dry-run", are an error: no folder is assumed.
    if (options.paths.isEmpty())
        return fail(QStringLiteral("no file or folder to tag"));
    return {options, QString()};
}

// The outcome words and field names quoted here are written by tagrecord.cpp and the exit codes
// come from TagRun, so they must change together. The sample values can be checked: -3.80 dB is
// -18 less a loudness of -14.20 LUFS, and 0.860994 is 10^(-1.30 / 20), a true peak of -1.30 dBTP.
QString tagUsage() {
    // Every line fits a terminal of 80 columns.
    return QStringLiteral(
        "Usage: quorla tag [OPTION...] PATH...\n"
        "\n"
        "quorla tag measures each file (EBU R128, as quorla measure does) and writes\n"
        "ReplayGain 2.0 tags that players read to bring it to -18 LUFS:\n"
        "REPLAYGAIN_TRACK_GAIN (\"-3.80 dB\") and REPLAYGAIN_TRACK_PEAK (its true peak\n"
        "as a linear ratio, \"0.860994\") as ID3v2 TXXX frames in MP3, Vorbis comments\n"
        "in FLAC and Ogg Vorbis, freeform atoms in MP4 and M4A; R128_TRACK_GAIN\n"
        "(1/256 dB against -23 LUFS, RFC 7845) in Opus, whose ReplayGain fields are\n"
        "removed. Earlier gain tags are replaced, other tags and the audio are kept.\n"
        "WAV and other files get no tag (their record says so). A folder is searched,\n"
        "with its subfolders, for media files by their suffix.\n"
        "\n"
        "A file is tagged in a copy beside it that takes its place only when all was\n"
        "written: a full disk or any other failure leaves the file as it was. A file\n"
        "without write permission is refused.\n"
        "\n"
        "Options:\n"
        "      --album [all]    album gains too (REPLAYGAIN_ALBUM_GAIN and _PEAK,\n"
        "                       R128_ALBUM_GAIN): the files of each folder are an\n"
        "                       album, or with \"all\" the whole list; its loudness is\n"
        "                       measured over all its tracks' audio\n"
        "  -n, --dry-run        measure and tell what would be written; write nothing\n"
        "  -j, --jobs N         measure with N workers at once (default: the CPUs this\n"
        "                       process may use)\n"
        "      --stream N       measure the stream with index N in each file; default:\n"
        "                       FFmpeg's choice of the best audio stream\n"
        "  -h, --help           show this help and exit\n"
        "\n"
        "One JSON line per file, in the order given, on standard output: file,\n"
        "integrated_lufs, true_peak_dbtp, track_gain_db, track_peak, with --album\n"
        "album, album_integrated_lufs, album_true_peak_dbtp, album_gain_db,\n"
        "album_peak (or album_error when the album has no figures), format, outcome\n"
        "(\"written\", \"unchanged\" when the file had these tags already, \"dry run\",\n"
        "or \"no tag written\"), tags (the fields and their texts), reason (why no tag\n"
        "was written), error (why the file could not be measured).\n"
        "\n"
        "Exit status: 0 every file was tagged or needs no tag (WAV, silence), 2 some\n"
        "file could not be measured or tagged, or the command line was wrong,\n"
        "130, 143 or 129 interrupted (Ctrl+C, SIGTERM, SIGHUP).\n"
        "\n"
        "Examples: a podcast episode, first without writing anything, then tagged;\n"
        "a music album, each track with its track gain and the album's gain:\n"
        "  quorla tag --dry-run episode-42.mp3\n"
        "  quorla tag episode-42.mp3\n"
        "  quorla tag --album ~/Music/Artist/Album\n");
}

} // namespace quorla
