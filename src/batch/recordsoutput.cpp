/*
 * Writes records through a bare file descriptor, so that locking, syncing, cutting back and each
 * error of the system stay in reach. A descriptor is handed in or a file is opened, locked and
 * read; begin() then settles what the output starts with, write() adds records and finish() syncs
 * and closes. begin() has to come before the records, since it compares with what was read at
 * opening. end_ follows the last whole record and is where a failed write is cut back to.
 */
#include "batch/recordsoutput.h"

#include "base/checkedsave.h"

#include <cerrno>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace quorla {

namespace {

#ifdef Q_OS_WIN
int closeFd(int fd) {
    return ::_close(fd);
}
qint64 seekEnd(int fd) {
    return ::_lseeki64(fd, 0, SEEK_END);
}
#else
int closeFd(int fd) {
    return ::close(fd);
}
qint64 seekEnd(int fd) {
    return qint64(::lseek(fd, 0, SEEK_END));
}
#endif

QString kindOf(unsigned mode) {
#ifdef Q_OS_UNIX
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
#endif
#ifdef Q_OS_WIN
    if (mode & _S_IFDIR)
        return QStringLiteral("a folder");
#else
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
#endif
    return QStringLiteral("a special file");
}

QString notRegular(const QString& path, unsigned mode) {
    return QStringLiteral("%1 is not a regular file (%2); --output takes a file for the records")
        .arg(path, kindOf(mode));
}

} // namespace

RecordsOutput::~RecordsOutput() {
    // Still open only when finish() has not run; this close neither syncs nor reports an error.
    if (fd_ >= 0)
        closeFd(fd_);
}

void RecordsOutput::useDescriptor(int fd, const QString& name) {
    fd_ = fd;
    name_ = name;
    // Holds even when the descriptor leads to a file: a failed write is then not cut back.
    regular_ = false;
}

bool RecordsOutput::openFile(const QString& path, QString* error) {
    path_ = path;
    name_ = path;
    const QByteArray native = QFile::encodeName(path);
#ifdef Q_OS_WIN
    struct _stat64 st = {};
    if (::_stat64(native.constData(), &st) == 0 && !(st.st_mode & _S_IFREG)) {
        *error = notRegular(path, st.st_mode);
        return false;
    }
    fd_ = ::_open(native.constData(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT, 0666);
    if (fd_ < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, systemError(errno));
        return false;
    }
    warning_ = QStringLiteral("%1 is not locked on this system: a second run writing to it at "
                              "the same time would lose records")
                   .arg(path);
#else
    // The name may move on to another file between the open and the lock (a run replacing it
    // whole): then the file now under the name is taken instead.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        struct stat st = {};
        // Checked before the open, so that a device or FIFO already under the name is not opened
        // at all. A name that does not exist passes, and the open creates it.
        if (::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            *error = notRegular(path, st.st_mode);
            return false;
        }
        // Never blocks, even when a FIFO took the name since.
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) {
            *error = QStringLiteral("cannot open %1: %2").arg(path, systemError(errno));
            return false;
        }
        struct stat opened = {};
        // The name may have changed hands since the check above, so the file actually opened is
        // checked again through its descriptor.
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            *error = notRegular(path, opened.st_mode);
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // Does not wait for the lock. EWOULDBLOCK means that another open of the file holds it,
        // which ends the attempt; any other failure only leaves a warning and the run goes on
        // without a lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                ::close(fd);
                *error = QStringLiteral("%1 is being written by another run of quorla measure "
                                        "(it holds the file's lock); wait for that run to end, "
                                        "or give another --output")
                             .arg(path);
                return false;
            }
            warning_ = QStringLiteral("cannot lock %1 (%2): a second run writing to it at the "
                                      "same time would lose records")
                           .arg(path, systemError(errno));
        }
        struct stat now = {};
        // Device and inode together tell whether the name still leads to the locked file. If
        // another run's begin() has put a new file there, records written to the old one would be
        // lost with it, so it is closed, which drops its lock, and the loop tries the new one.
        if ((::stat(native.constData(), &now) == 0 && now.st_dev == opened.st_dev &&
             now.st_ino == opened.st_ino) ||
            attempt >= 100) {
            fd_ = fd;
        } else {
            ::close(fd);
        }
    }
#endif
    regular_ = true;
    QFile file;
    // QFile only borrows the descriptor: closing it must not close fd_, as that would also give up
    // the lock.
    if (!file.open(fd_, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    existing_ = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    file.close();
    // Reading moved the offset that the descriptor shares with QFile. Writing starts at the end,
    // and the same call gives the size as the first end_.
    end_ = seekEnd(fd_);
    return true;
}

bool RecordsOutput::begin(const QByteArray& start, QString* error) {
    // With "a" and "b" in the file and a start of "a", "b", "c", only "c" is added. An equal start
    // adds nothing, and an empty file or a plain descriptor gets all of it.
    if (start.startsWith(existing_))
        return write(start.mid(existing_.size()), error);
    // The file's own name, past any link, so that the link stays a link.
    QString target = QFileInfo(path_).canonicalFilePath();
    if (target.isEmpty())
        target = path_;
    QSaveFile save(target);
    // Without a temporary file beside the target, opening fails instead of overwriting the old
    // records in place.
    save.setDirectWriteFallback(false);
    // Failures up to the commit leave fd_, existing_ and the old file as they were.
    const auto fail = [&](const QString& why) {
        *error = QStringLiteral("cannot write %1: %2").arg(path_, why);
        return false;
    };
    // Unbuffered, so that the bytes have reached the descriptor before the sync below and errno
    // belongs to this write.
    if (!save.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(save.errorString());
#ifdef Q_OS_WIN
    const int newFd = ::_dup(save.handle());
#else
    // QSaveFile closes its own handle on commit. The duplicate shares the same open file, and a
    // flock lock belongs to that, so both the file and its lock outlive the commit.
    const int newFd = ::fcntl(save.handle(), F_DUPFD_CLOEXEC, 0);
    if (newFd >= 0)
        ::flock(newFd, LOCK_EX | LOCK_NB); // a new file: nobody else can hold it yet
#endif
    if (newFd < 0)
        return fail(systemError(errno));
    // Cleared so that an older error is not reported when QSaveFile fails without setting errno.
    errno = 0;
    if (save.write(start) != start.size()) {
        const QString why = errno ? systemError(errno) : save.errorString();
        closeFd(newFd);
        return fail(why);
    }
#ifndef Q_OS_WIN
    // Synced before the rename, so that the name does not come to stand for a file whose bytes are
    // not on the disk. EINVAL and ENOTSUP mean that syncing is not supported here.
    if (::fsync(newFd) != 0 && errno != EINVAL && errno != ENOTSUP) {
        const QString why = systemError(errno);
        closeFd(newFd);
        return fail(why);
    }
#endif
    if (!save.commit()) {
        closeFd(newFd);
        return fail(save.errorString());
    }
    // The new file has the name and its lock; the old one goes, and its lock with it.
    closeFd(fd_);
    fd_ = newFd;
    existing_ = start;
    end_ = seekEnd(fd_);
    return true;
}

bool RecordsOutput::writeAll(const QByteArray& data, QString* error) {
    qint64 done = 0;
    while (done < data.size()) {
#ifdef Q_OS_WIN
        const int n = ::_write(fd_, data.constData() + done, unsigned(data.size() - done));
#else
        const ssize_t n = ::write(fd_, data.constData() + done, size_t(data.size() - done));
#endif
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and would repeat forever, so it counts as an I/O error.
        if (n <= 0) {
            *error = systemError(n < 0 ? errno : EIO);
            return false;
        }
        // A write may take only part: of 10 bytes it may take 4, and the next round sends the 6
        // from offset 4.
        done += n;
    }
    return true;
}

bool RecordsOutput::write(const QByteArray& line, QString* error) {
    if (line.isEmpty())
        return true;
    if (fd_ < 0) {
        *error = systemError(EBADF);
        return false;
    }
    if (writeAll(line, error)) {
        // Moves only after a whole record. With end_ at 100 and 15 of 40 bytes written, the file
        // is cut back to 100 and the offset set there too, or a later write would leave a gap.
        end_ += line.size();
        return true;
    }
    // No cut record: the file ends with the last whole one.
    if (regular_) {
#ifdef Q_OS_WIN
        ::_chsize_s(fd_, end_);
        ::_lseeki64(fd_, end_, SEEK_SET);
#else
        if (::ftruncate(fd_, off_t(end_)) == 0)
            ::lseek(fd_, off_t(end_), SEEK_SET);
#endif
    }
    return false;
}

bool RecordsOutput::finish(QString* error) {
    if (fd_ < 0)
        return true;
    bool ok = true;
#ifdef Q_OS_WIN
    if (regular_ && ::_commit(fd_) != 0) {
        *error = systemError(errno);
        ok = false;
    }
#else
    // Pipes and terminals cannot be synced; that is no failure.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS) {
        *error = systemError(errno);
        ok = false;
    }
#endif
    // Closed even after a failed sync, whose reason is kept over one from the close.
    if (closeFd(fd_) != 0 && ok) {
        *error = systemError(errno);
        ok = false;
    }
    // Cleared on failure too, so that the destructor does not close the number again, which may by
    // then belong to another file.
    fd_ = -1;
    return ok;
}

} // namespace quorla
