#include "base/checkedsave.h"

#include <cerrno>
#include <cstring>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace quorla {

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

bool syncToDisk(QFileDevice& file, QString* error) {
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    if (fd < 0 || ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP)
        return true;
    *error = systemError(errno);
    return false;
#else
    Q_UNUSED(file);
    Q_UNUSED(error);
    return true;
#endif
}

namespace {

// Writes, flushes and syncs data at the device's position; false with `error` set.
bool writeWhole(QFileDevice& file, const QByteArray& data, QString* error) {
    errno = 0;
    const qint64 written = file.write(data);
    if (written != data.size()) {
        *error = writeFailure(file, errno);
        return false;
    }
    errno = 0;
    if (!file.flush()) {
        *error = writeFailure(file, errno);
        return false;
    }
    return syncToDisk(file, error);
}

// Rewrites an existing file in place; on a failure its earlier content is written back.
bool saveInPlace(const QString& path, const QByteArray& data, QString* error) {
    QFile file(path);
    // Unbuffered: a failed write leaves nothing behind in a buffer to block the way back.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray old = file.readAll();
    if (file.seek(0) && writeWhole(file, data, error) && file.resize(data.size()) &&
        syncToDisk(file, error))
        return true;
    if (error->isEmpty())
        *error = file.errorString();
    QString ignored;
    const bool restored = file.seek(0) && writeWhole(file, old, &ignored) &&
                          file.resize(old.size()) && syncToDisk(file, &ignored);
    if (!restored)
        *error += QStringLiteral("; its earlier content could not be written back");
    return false;
}

} // namespace

QString writeFailure(const QFileDevice& file, int code) {
    return code != 0 ? systemError(code) : file.errorString();
}

bool checkedSave(const QString& path, const QByteArray& data, QString* error, InPlace inPlace) {
    QString why;
    {
        // The temporary file is removed when the save file goes without a commit.
        QSaveFile file(path);
        file.setDirectWriteFallback(false);
        if (file.open(QIODevice::WriteOnly)) {
            if (writeWhole(file, data, &why) && file.commit())
                return true;
            *error = why.isEmpty() ? file.errorString() : why;
            return false;
        }
        why = file.errorString();
    }
    // Typically a folder that takes no new file while the file itself may be written.
    if (inPlace == InPlace::WhenFolderRefuses && QFileInfo(path).isFile())
        return saveInPlace(path, data, error);
    *error = why;
    return false;
}

} // namespace quorla
