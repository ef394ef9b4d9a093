#pragma once

#include <QString>

namespace quorla {

// Gives the Ogg Vorbis or Opus file at `ogg` the pictures (cover art) of the file at `source`,
// as METADATA_BLOCK_PICTURE comments, the form Ogg players read: FFmpeg reads such pictures as
// attached picture streams but writes none into Ogg. The source's pictures are taken from its
// FLAC picture blocks, Vorbis comments, ID3v2 APIC frames or MP4 "covr" atom; the source is
// only read. The pictures go into a copy of `ogg` that replaces it only when all was written,
// so that a failure leaves it as it was. Returns empty when the pictures were given, else why
// not (one line for the user: none could be read from the source, the write failed, ...).
QString copyCoverArtIntoOgg(const QString& source, const QString& ogg);

} // namespace quorla
