/*
 * Replaces a file by way of an edited copy, so that its path leads to the old content until the
 * new is complete. The calls go prepare(), edits through copy(), then commit(), which syncs the
 * copy, gives it the original's permissions and renames it over the original. Failures go through
 * fail(), which removes the copy and leaves the original alone. The copy lies in the same folder,
 * since a rename cannot cross file systems.
 */
#include "tagging/filereplacement.h"

#include "base/checkedsave.h"

#include <cerrno>
#include <QDir>
#include <QFileInfo>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace quorla {

namespace {

// Makes the rename itself durable; a folder that cannot be synced is no failure.
void syncFolder(const QString& folder) {
#ifdef Q_OS_UNIX
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

bool renameOver(const QString& from, const QString& to, QString* error) {
#ifdef Q_OS_WIN
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()),
                    reinterpret_cast<const wchar_t*>(to.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    *error = QStringLiteral("error %1").arg(GetLastError());
    return false;
#else
    // rename() swaps the name in one step: another process opening the path gets the old file or
    // the new one, not a mixture.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *error = systemError(errno);
    return false;
#endif
}

} // namespace

FileReplacement::FileReplacement(const QString& path) {
    // Through a symbolic link the file it points to is replaced, and the link stays.
    const QString target = QFileInfo(path).canonicalFilePath();
    // The canonical path is empty for a file that does not exist; the given path is then kept, and
    // prepare() reports why it cannot be opened.
    path_ = target.isEmpty() ? path : target;
    temp_.setFileTemplate(
        QFileInfo(path_).absoluteDir().filePath(QStringLiteral(".quorla-tag-XXXXXX")));
}

FileReplacement::~FileReplacement() {
    // Runs before the members are destroyed, so the copy is closed when temp_ deletes its file;
    // Windows may refuse to delete an open one.
    copy_.close();
}

// Returns false so that a caller can record the reason, clean up and leave in one statement.
bool FileReplacement::fail(const QString& why) {
    error_ = why;
    copy_.close();
    temp_.remove();
    return false;
}

bool FileReplacement::prepare() {
    QFile source(path_);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("cannot read the file: %1").arg(source.errorString()));
    if (!temp_.open())
        return fail(QStringLiteral("cannot make a copy beside it: %1").arg(temp_.errorString()));
    // temp_ only reserves a unique name and deletes the file later; the content goes through
    // copy_, opened unbuffered on that name.
    temp_.close();
    copy_.setFileName(temp_.fileName());
    if (!copy_.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return fail(QStringLiteral("cannot make a copy beside it: %1").arg(copy_.errorString()));
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const qint64 got = source.read(buffer.data(), qint64(buffer.size()));
        if (got < 0)
            return fail(QStringLiteral("cannot read the file: %1").arg(source.errorString()));
        if (got == 0)
            break;
        errno = 0;
        if (copy_.write(buffer.data(), got) != got)
            return fail(
                QStringLiteral("cannot make a copy beside it: %1").arg(writeFailure(copy_, errno)));
    }
    // Differing sizes mean that the source grew or shrank during the copying.
    if (copy_.size() != source.size())
        return fail(QStringLiteral("the file changed while it was copied"));
    // Copying left the position at the end; editing starts from the beginning.
    return copy_.seek(0) ? true : fail(copy_.errorString());
}

bool FileReplacement::commit() {
    QString why;
    // Comes before the rename: otherwise a power cut could leave the file's name on a copy whose
    // data never reached the disk.
    if (!syncToDisk(copy_, &why))
        return fail(QStringLiteral("cannot write the copy to the disk: %1").arg(why));
#ifdef Q_OS_UNIX
    struct stat original {};
    if (::stat(QFile::encodeName(path_).constData(), &original) != 0)
        return fail(
            QStringLiteral("cannot read the file's permissions: %1").arg(systemError(errno)));
    // An owner or group we may not give is left as ours; the permissions are always kept.
    if (::fchown(copy_.handle(), original.st_uid, original.st_gid) != 0) {
        // An owner of -1 means unchanged: an ordinary user may not give a file away, but may set a
        // group they belong to.
        [[maybe_unused]] const int ignored =
            ::fchown(copy_.handle(), static_cast<uid_t>(-1), original.st_gid);
    }
    // Follows the change of owner, which can clear the set-user-ID and set-group-ID bits. The mask
    // drops the file type: 0100644 becomes 0644.
    if (::fchmod(copy_.handle(), original.st_mode & 07777) != 0)
        return fail(QStringLiteral("cannot give the copy the file's permissions: %1")
                        .arg(systemError(errno)));
#else
    copy_.setPermissions(QFile::permissions(path_));
#endif
    // A network file system may report a failed write only when the file is closed.
    copy_.unsetError();
    copy_.close();
    // The error was cleared just before closing, so one found here comes from the close.
    if (copy_.error() != QFileDevice::NoError)
        return fail(QStringLiteral("cannot write the copy: %1").arg(copy_.errorString()));
    if (!renameOver(temp_.fileName(), path_, &why))
        return fail(QStringLiteral("cannot put the copy in the file's place: %1").arg(why));
    // The temporary name is gone after the rename, so temp_ has nothing left to delete.
    temp_.setAutoRemove(false);
    syncFolder(QFileInfo(path_).absolutePath());
    return true;
}

} // namespace quorla
