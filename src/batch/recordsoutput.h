#pragma once

#include <QByteArray>
#include <QString>

namespace quorla {

// Where the records of a run go: standard output or the --output file. The file is locked for
// the whole run (an advisory lock, flock), so that a second run given the same file is refused
// rather than writing over it. Every write and the final flush are checked; a record that
// cannot be written whole is cut off the file again, so that the file holds only whole records.
class RecordsOutput {
public:
    RecordsOutput() = default;
    ~RecordsOutput();
    RecordsOutput(const RecordsOutput&) = delete;
    RecordsOutput& operator=(const RecordsOutput&) = delete;

    // Records go to the open descriptor `fd` (taken over), called `name` in messages.
    void useDescriptor(int fd, const QString& name);

    // Opens the file at `path` for the run: a new name or a regular file, never anything else
    // (a device, a FIFO). Takes its lock and reads what it holds. False with `error` when it is
    // not a regular file, another run holds its lock, or it cannot be opened or read.
    bool openFile(const QString& path, QString* error);
    // What the file held when it was opened.
    const QByteArray& existing() const { return existing_; }
    // A warning to show, or empty: the file could not be locked (a file system without locks).
    const QString& warning() const { return warning_; }

    // Makes the file begin with `start` (the records kept of an earlier run): added at the end
    // when `start` continues what the file holds, else the file is replaced whole and at once,
    // its lock taken on the new file before that file takes the name.
    bool begin(const QByteArray& start, QString* error);

    // Writes one record whole; false with the system's reason when it cannot be.
    bool write(const QByteArray& line, QString* error);

    // Forces what was written to the disk and closes, checked (a network file system may tell
    // of a full disk only here).
    bool finish(QString* error);

    const QString& name() const { return name_; }

private:
    bool writeAll(const QByteArray& data, QString* error);

    int fd_ = -1;
    QString path_;        // the --output file; empty for a descriptor
    QString name_;        // for messages
    QByteArray existing_; // what the file held
    QString warning_;
    qint64 end_ = 0;       // bytes of whole records in the file
    bool regular_ = false; // a file that can be cut back
};

} // namespace quorla
