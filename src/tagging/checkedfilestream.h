#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <taglib/tiostream.h>

namespace quorla {

// TagLib's view of an open file that notices every failed read, write, seek and resize. TagLib's
// own file stream lets a failed write pass without a word (a full disk leaves a cut file behind
// a "successful" save); this one records the first failure, and after it writes nothing more,
// so that the caller can throw the file away.
//
// The file is opened by the caller (unbuffered, read-write to be written) and outlives the
// stream.
class CheckedFileStream : public TagLib::IOStream {
public:
    // `chunkBytes`: the most moved at once when bytes shift to make or close a gap.
    explicit CheckedFileStream(QFile& file, qint64 chunkBytes = 1 << 20);

    // True once any step failed; error() says which and why.
    bool failed() const { return !error_.isEmpty(); }
    QString error() const { return error_; }

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0,
                unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(long offset, Position p = Beginning) override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

private:
    void fail(const QString& what);
    bool writeAt(qint64 position, const char* data, qint64 size);
    // Copies `size` bytes from `from` to `to` in chunks, starting at the end when moving up so
    // that no byte is overwritten before it is read.
    bool move(qint64 from, qint64 to, qint64 size);

    QFile& file_;
    QByteArray name_;   // the file's name as the system spells it, for TagLib's messages
    qint64 chunkBytes_; // bytes
    QString error_;     // the first failure; empty while all went well
};

} // namespace quorla
