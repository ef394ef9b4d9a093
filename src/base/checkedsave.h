#pragma once

#include <QByteArray>
#include <QString>

namespace quorla {

// Where a file may be written when its folder takes no new file beside it.
enum class InPlace {
    Never,            // the save fails; the old file stays as it was
    WhenFolderRefuses // an existing, writable file is overwritten, and put back on a failure
};

// Writes data whole to the file at path and checks every step: each write, the flush to the
// system and the sync to the disk (where a full disk or an I/O error may show only then), then
// the rename of the temporary file over the old one. On any failure the temporary file is
// removed, the old file is left whole, and `error` says why. A symbolic link at path is
// written through. With InPlace::WhenFolderRefuses a folder that refuses the temporary file
// gets the file rewritten in place instead, its earlier content written back when the new
// content cannot be written whole.
bool checkedSave(const QString& path, const QByteArray& data, QString* error,
                 InPlace inPlace = InPlace::Never);

} // namespace quorla
