#include "provisioning/filesink.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quorla {

namespace {

bool forceToDisk(int fd) {
#ifdef Q_OS_WIN
    return _commit(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

} // namespace

FileSink::~FileSink() {
    if (opened_)
        discard();
}

bool FileSink::open(const QString& path) {
    // A link standing at the target is replaced, never written through: the bytes land where
    // the path says, and discard() removes what was written.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path))
        return false;
    file_.setFileName(path);
    opened_ = file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
    return opened_;
}

bool FileSink::write(const QByteArray& piece) {
    if (!opened_)
        return false;
    return file_.write(piece) == piece.size() && file_.flush() && forceToDisk(file_.handle());
}

bool FileSink::finish() {
    if (!opened_)
        return false;
    const bool flushed = file_.flush();
    file_.close();
    opened_ = false;
    if (flushed && file_.error() == QFileDevice::NoError)
        return true;
    file_.remove();
    return false;
}

void FileSink::discard() {
    if (!opened_)
        return;
    file_.close();
    file_.remove();
    opened_ = false;
}

} // namespace quorla
