/*
 * Carries out TagLib's reads and edits straight on the caller's QFile and keeps the first error it
 * records. Written bytes pass through writeAt, which refuses once an error is recorded; insert and
 * removeBlock shift the end of the file with move and shorten it with truncate. TagLib's editing
 * calls return nothing, so the caller has to look at failed() after a save to learn whether the
 * bytes arrived.
 */
#include "tagging/checkedfilestream.h"

#include "base/checkedsave.h"

#include <algorithm>
#include <cerrno>
#include <QFileInfo>
#include <vector>

namespace quorla {

// A chunk is at least one byte: with zero, the buffer in move would be empty and its loop would
// not advance.
CheckedFileStream::CheckedFileStream(QFile& file, qint64 chunkBytes)
    : file_(file), name_(QFile::encodeName(file.fileName())),
      chunkBytes_(std::max<qint64>(1, chunkBytes)) {}

// failed() takes an empty error_ for success, so a message given here must have text.
void CheckedFileStream::fail(const QString& what) {
    if (error_.isEmpty())
        error_ = what;
}

TagLib::FileName CheckedFileStream::name() const {
#ifdef Q_OS_WIN
    return TagLib::FileName(reinterpret_cast<const wchar_t*>(file_.fileName().utf16()));
#else
    return name_.constData();
#endif
}

TagLib::ByteVector CheckedFileStream::readBlock(unsigned long length) {
    if (length == 0)
        return {};
    // The length is cut to what is left before memory is taken: at position 990 of 1000 bytes, a
    // request for 64 makes a block of 10.
    const qint64 size = std::min<qint64>(length, std::max<qint64>(0, file_.size() - file_.pos()));
    if (size <= 0)
        return {};
    TagLib::ByteVector block(static_cast<unsigned int>(size), 0);
    const qint64 got = file_.read(block.data(), size);
    if (got < 0) {
        fail(QStringLiteral("cannot read the file: %1").arg(file_.errorString()));
        return {};
    }
    block.resize(static_cast<unsigned int>(got));
    return block;
}

bool CheckedFileStream::writeAt(qint64 position, const char* data, qint64 size) {
    if (failed())
        return false;
    if (!file_.seek(position)) {
        fail(QStringLiteral("cannot seek in the file: %1").arg(file_.errorString()));
        return false;
    }
    // Cleared so that the errno given to writeFailure is not left over from an earlier call.
    errno = 0;
    if (file_.write(data, size) != size) {
        fail(QStringLiteral("cannot write the file: %1").arg(writeFailure(file_, errno)));
        return false;
    }
    return true;
}

void CheckedFileStream::writeBlock(const TagLib::ByteVector& data) {
    writeAt(file_.pos(), data.data(), data.size());
}

// With 10 bytes and chunks of 4, moving up copies offsets 6, 2 and 0 (the last chunk has 2 bytes);
// moving down copies 0, 4 and 8.
bool CheckedFileStream::move(qint64 from, qint64 to, qint64 size) {
    std::vector<char> buffer(static_cast<size_t>(std::min(chunkBytes_, std::max<qint64>(1, size))));
    qint64 done = 0;
    while (done < size && !failed()) {
        const qint64 chunk = std::min<qint64>(qint64(buffer.size()), size - done);
        // Moving up, the last chunk goes first; moving down, the first.
        const qint64 offset = to > from ? size - done - chunk : done;
        if (!file_.seek(from + offset) || file_.read(buffer.data(), chunk) != chunk) {
            fail(QStringLiteral("cannot read the file: %1").arg(file_.errorString()));
            return false;
        }
        if (!writeAt(to + offset, buffer.data(), chunk))
            return false;
        done += chunk;
    }
    return !failed();
}

// In a 100-byte file with start 10 and replace 20, 50 new bytes move the tail from 30 to 60 and
// the file grows to 130; 5 new bytes move it to 15 and the file is cut to 85. The tail moves
// first, as longer data would overwrite it.
void CheckedFileStream::insert(const TagLib::ByteVector& data, unsigned long start,
                               unsigned long replace) {
    if (failed())
        return;
    const qint64 size = file_.size();
    const qint64 begin = std::min<qint64>(start, size);
    const qint64 tail = std::min<qint64>(qint64(begin) + qint64(replace), size);
    const qint64 newTail = begin + qint64(data.size());
    if (newTail > tail) {
        if (!move(tail, newTail, size - tail))
            return;
    } else if (newTail < tail) {
        if (!move(tail, newTail, size - tail))
            return;
        truncate(static_cast<long>(size - (tail - newTail)));
    }
    // Leaves the position just behind the new data; after a failed truncate nothing is written.
    if (writeAt(begin, data.data(), data.size()))
        file_.seek(newTail);
}

// A length reaching past the end is clipped: start 90 and length 50 in 100 bytes move nothing and
// cut the file to 90.
void CheckedFileStream::removeBlock(unsigned long start, unsigned long length) {
    if (failed())
        return;
    const qint64 size = file_.size();
    if (qint64(start) >= size || length == 0)
        return;
    const qint64 end = std::min<qint64>(qint64(start) + qint64(length), size);
    if (move(end, start, size - end))
        truncate(static_cast<long>(size - (end - qint64(start))));
}

// Goes by the mode the file was opened in, not by its permissions on disk.
bool CheckedFileStream::readOnly() const {
    return !file_.isWritable();
}

bool CheckedFileStream::isOpen() const {
    return file_.isOpen();
}

void CheckedFileStream::seek(long offset, Position p) {
    qint64 base = 0;
    if (p == Current)
        base = file_.pos();
    else if (p == End)
        base = file_.size();
    // Like a stdio stream, a seek before the start is refused and leaves the position where it
    // was; TagLib tries that on files shorter than the tag it looks for, and reads nothing then.
    const qint64 position = base + offset;
    // From End, an offset of -128 in a 100-byte file gives -28 and is ignored.
    if (position >= 0)
        file_.seek(position);
}

long CheckedFileStream::tell() const {
    return static_cast<long>(file_.pos());
}

long CheckedFileStream::length() {
    return static_cast<long>(file_.size());
}

void CheckedFileStream::truncate(long length) {
    if (failed())
        return;
    errno = 0;
    if (!file_.resize(length))
        fail(QStringLiteral("cannot resize the file: %1").arg(writeFailure(file_, errno)));
}

} // namespace quorla
