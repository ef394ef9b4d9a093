#pragma once

#include "tagging/replaygain.h"

#include <QString>
#include <vector>

namespace quorla {

// The kinds of file whose ReplayGain fields we write, told by their content, not their name.
enum class TagFormat {
    Mp3,       // ID3v2 TXXX frames
    Flac,      // Vorbis comments
    OggVorbis, // Vorbis comments
    Opus,      // Vorbis comments with RFC 7845's R128 gains instead of ReplayGain fields
    Mp4,       // iTunes freeform atoms, "----:com.apple.iTunes:NAME"
    Wav,       // no field players read: left untouched
    Other,     // anything else: left untouched
};

// "MP3", "FLAC", "Ogg Vorbis", "Opus", "MP4", "WAV"; "other" for the rest.
QString tagFormatName(TagFormat format);

// One field: its name (for MP4 without the freeform atom's prefix) and text.
struct GainField {
    QString name;
    QString value;
    bool operator==(const GainField& other) const {
        return name == other.name && value == other.value;
    }
};
using GainFields = std::vector<GainField>;

// The fields a file of `format` gets: REPLAYGAIN_TRACK_GAIN and _PEAK (and the ALBUM pair for
// an album), or for Opus R128_TRACK_GAIN (and R128_ALBUM_GAIN); none for WAV and other formats.
GainFields gainFields(TagFormat format, const GainTags& tags);

enum class TagOutcome {
    Written,    // the fields are in the file
    Unchanged,  // the file had exactly these fields already; nothing was rewritten
    WouldWrite, // a dry run: the file could take the fields, and nothing was touched
    NotWritten, // the format takes no fields; the file is untouched
    Failed,     // the write failed; the file is as it was
};

struct TagResult {
    TagOutcome outcome = TagOutcome::Failed;
    TagFormat format = TagFormat::Other;
    GainFields fields; // written, found in place or, in a dry run, to be written
    QString reason;    // NotWritten and Failed: why, one line for the user
};

// Writes the gain fields into the file at `path`: earlier fields of the same names (any letter
// case) are replaced, other tags and the audio stay as they are. For Opus the ReplayGain fields
// are removed, since its players apply the R128 gains. A file that cannot take them, or a
// failed write, leaves the file byte for byte as it was: the fields go into a copy beside it
// that replaces it only when all was written and read back. A read-only file is refused.
TagResult writeGainTags(const QString& path, const GainTags& tags, bool dryRun = false);

// The ReplayGain and R128 fields a file holds, in the order the file has them, names in capitals
// (for MP4 without the freeform prefix); `error` says why the file could not be read.
struct StoredGainFields {
    TagFormat format = TagFormat::Other;
    GainFields fields;
    QString error;
};
StoredGainFields readGainTags(const QString& path);

} // namespace quorla
