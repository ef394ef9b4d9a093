#pragma once

#include <QByteArray>
#include <QFileDevice>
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

// Why a write or flush of `file` failed, given errno (`code`) as it stood right after (set to
// 0 before it): Qt says "Unknown error" when the system took only part of the bytes, while errno
// holds the reason the system gave for stopping (a full disk, a file too large).
QString writeFailure(const QFileDevice& file, int code);

// The system's words for errno `code`.
QString systemError(int code);

// Forces the bytes written to `file` to the disk: some file systems (network ones, thin
// provisioning) report a full disk or a failed write only here. False with `error`; a file that
// cannot be synced at all is no failure.
bool syncToDisk(QFileDevice& file, QString* error);

} // namespace quorla
