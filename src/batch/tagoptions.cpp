#include "batch/tagoptions.h"

namespace quorla {

namespace {

std::optional<int> wholeNumber(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

ParsedTagOptions parseTagOptions(const QStringList& arguments) {
    ParsedTagOptions parsed;
    TagOptions options;
    const auto fail = [&parsed](const QString& why) {
        parsed.error = why;
        return parsed;
    };
    bool optionsEnd = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (optionsEnd || !argument.startsWith(QLatin1Char('-')) ||
            argument == QLatin1String("-")) {
            options.paths << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        if (argument == QLatin1String("--album")) {
            // A file named "all" is tagged as "./all".
            const bool all = i + 1 < arguments.size() && arguments[i + 1] == QLatin1String("all");
            options.album = all ? AlbumMode::All : AlbumMode::Folders;
            i += all ? 1 : 0;
            continue;
        }
        if (argument == QLatin1String("--dry-run") || argument == QLatin1String("-n")) {
            options.dryRun = true;
            continue;
        }
        QString name = argument;
        std::optional<QString> value;
        if (const int eq = argument.indexOf(QLatin1Char('='));
            eq > 0 && argument.startsWith(QLatin1String("--"))) {
            name = argument.left(eq);
            value = argument.mid(eq + 1);
        }
        static const QStringList known = {"--jobs", "-j", "--stream", "--album"};
        if (!known.contains(name))
            return fail(QStringLiteral("unknown option %1").arg(name));
        if (!value) {
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("%1 needs a value").arg(name));
            value = arguments[++i];
        }
        if (name == QLatin1String("--album")) {
            if (*value == QLatin1String("folder"))
                options.album = AlbumMode::Folders;
            else if (*value == QLatin1String("all"))
                options.album = AlbumMode::All;
            else
                return fail(QStringLiteral("--album takes folder or all, not \"%1\"").arg(*value));
        } else if (name == QLatin1String("--stream")) {
            const std::optional<int> stream = wholeNumber(*value);
            if (!stream || *stream < 0 || *stream > 65535)
                return fail(
                    QStringLiteral("--stream takes a stream's index (0, 1, ...), not \"%1\"")
                        .arg(*value));
            options.stream = *stream;
        } else {
            const std::optional<int> jobs = wholeNumber(*value);
            if (!jobs || *jobs < 1 || *jobs > 1024)
                return fail(QStringLiteral("--jobs takes a whole number from 1 to 1024, not \"%1\"")
                                .arg(*value));
            options.jobs = *jobs;
        }
    }
    if (options.paths.isEmpty())
        return fail(QStringLiteral("no file or folder to tag"));
    parsed.options = options;
    return parsed;
}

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
