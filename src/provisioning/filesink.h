#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace quorla {

// The local file a download goes to. Every piece is written, flushed and forced to the disk
// before the next one comes; a download that does not complete is removed, so no partial file
// is ever taken for a whole one.
class FileSink {
public:
    FileSink() = default;
    ~FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Creates the file, or empties it when it exists; a symbolic link at the path is replaced
    // by the file. False when it cannot be opened.
    bool open(const QString& path);
    // Writes one piece and forces it to the disk; false on any failure.
    bool write(const QByteArray& piece);
    // Closes the completed file; when the last flush fails, removes it and gives false.
    bool finish();
    // Closes and removes an incomplete file (only one this sink opened).
    void discard();

    QString errorString() const { return file_.errorString(); }

private:
    QFile file_;
    bool opened_ = false;
};

} // namespace quorla
