#pragma once

#include "batch/batchoptions.h"

#include <optional>
#include <QString>
#include <QStringList>

namespace quorla {

// What `quorla tag` was asked to do.
struct TagOptions {
    AlbumMode album = AlbumMode::None; // album gains too: each folder an album, or the list
    bool dryRun = false;               // measure and tell, write nothing
    int jobs = 0;                      // workers at once; 0: the cores this process may use
    int stream = -1;   // stream measured in each file; -1: FFmpeg's best audio stream
    QStringList paths; // files and folders, in the order given
};

// The options, or why they cannot be taken.
using ParsedTagOptions = ParsedOptions<TagOptions>;

// Reads the arguments after "tag", the way `quorla measure` reads its own: a value as the next
// argument or after "=", "--" ends the options; "--album all" takes the whole list as one
// album, "--album" alone each folder.
ParsedTagOptions parseTagOptions(const QStringList& arguments);

// The usage text of `quorla tag`.
QString tagUsage();

} // namespace quorla
