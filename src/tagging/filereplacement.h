#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryFile>

namespace quorla {

// A copy of a file, made beside it in the same folder, to be changed and then put in the file's
// place in one rename, so that the file is either wholly the old one or wholly the new one. A
// replacement not committed removes its copy. Every step checks for errors: a full disk, a file
// too large for the system, a folder that takes no new file all leave the file as it was.
//
// The copy gets the file's permissions and, where the system lets us, its owner and group. Its
// times are the copy's own: the content changed, and backup and sync tools that compare size
// and modification time must see that.
class FileReplacement {
public:
    // `path` names the file to replace; through a symbolic link, the file it points to.
    explicit FileReplacement(const QString& path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Makes the copy and opens it unbuffered for reading and writing; false with error() set.
    bool prepare();
    // The copy, open after prepare(); changes go through it.
    QFile& copy() { return copy_; }
    // Syncs the copy to the disk, gives it the file's permissions and owner and renames it over
    // the file; false with error() set, the file then untouched and the copy removed.
    bool commit();

    QString error() const { return error_; }

private:
    bool fail(const QString& why);

    QString path_;        // the file to replace
    QTemporaryFile temp_; // names the copy and removes it unless committed
    QFile copy_;          // the copy, unbuffered, for the changes
    QString error_;       // why the last step failed
};

} // namespace quorla
