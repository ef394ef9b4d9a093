#pragma once

#include "batch/optionreader.h"
#include "measurement/loudnessstandards.h"

#include <optional>
#include <QString>
#include <QStringList>

namespace quorla {

// How the records of a batch are written.
enum class RecordFormat {
    Json, // one JSON object per line
    Csv,  // a header line, then one row per file
};

// How the files of a batch are taken as albums.
enum class AlbumMode {
    None,    // no album figures
    Folders, // each folder's files are one album
    All,     // the whole list is one album
};

// What `quorla measure` was asked to do.
struct BatchOptions {
    int jobs = 0;                             // workers at once; 0: the cores this process may use
    int stream = -1;                          // stream measured in each file; -1: FFmpeg's best
    RecordFormat format = RecordFormat::Json; // of the records
    std::optional<LoudnessStandard> standard; // judged against, when given
    int shardIndex = 1;                       // K of --shard K/N, from 1
    int shardCount = 1;                       // N of --shard K/N
    QString output;                           // records file; empty: standard output
    QString reportDir;                        // a PDF report per file there; empty: none
    QStringList paths;                        // files and folders, in the order given
    bool noFailExit = false;           // exit 0 when every file was measured, whatever the verdicts
    int stallSeconds = 60;             // a file making no progress this long is given up
    AlbumMode album = AlbumMode::None; // album figures added to the records
};

// The options, or why they cannot be taken.
using ParsedBatchOptions = ParsedOptions<BatchOptions>;

// Reads the arguments after "measure". Options take their value as the next argument or after
// "=" ("--jobs 4", "--jobs=4"); "--" ends the options. "--album" takes "all" as its value when
// it is the next argument ("--album all"), else no value ("--album=folder" says it outright).
// Without --format the records are CSV when --output ends in ".csv", JSON lines otherwise.
ParsedBatchOptions parseBatchOptions(const QStringList& arguments);

// "--album" without "=": "--album all" takes the whole list as one album (the reader takes
// the "all"), "--album" alone each folder's files.
AlbumMode albumFlag(OptionReader& reader);

// --album's value: folder (each folder's files an album) or all (the whole list one). Nothing,
// with the reason for the user in `error`, for any other.
std::optional<AlbumMode> albumValue(const QString& value, QString* error);

// The usage text of `quorla measure`, and of the program as a whole.
QString batchUsage();

} // namespace quorla
