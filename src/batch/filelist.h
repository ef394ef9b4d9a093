#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace quorla {

// One entry of a batch: a file to measure, or a path that cannot be measured and says why.
struct ListedFile {
    QString path;  // as given, or the folder as given joined with the path found inside it
    QString error; // why it cannot be measured (no such file, not a regular file, a folder
                   // that cannot be read); empty otherwise
    // What the shard split hashes: for a file found in a folder, its path inside the folder
    // named on the command line; for a path named, that path cleaned (relative to the working
    // folder when it lies inside it). The same however the folder is spelt or wherever it is
    // mounted.
    QString shardKey;
    QString canonical; // the file's canonical path; empty when it has none (missing, broken)
};

// The files the paths stand for, in their order. A file named is measured whatever its name;
// a FIFO named is read as a stream; any other special file named (a device, a socket) is
// listed with an error. A folder is walked with its subfolders for names with a media suffix,
// sorted by path; hidden files and folders and links to folders are left out; a broken link, a
// FIFO, a device and a subfolder that cannot be read are listed with their error. Names that
// are not valid UTF-8 are listed by their bytes (see useByteExactFileNames). A file reached
// twice is listed once, where it first appears, under the name it was named by on the command
// line, else its own name found in a walk rather than a link's.
std::vector<ListedFile> listFiles(const QStringList& paths);

// Whether a shard key belongs to part `index` (1 to `count`) of a list split into `count`
// parts. The same on every machine; a file added to a folder leaves every other file where it
// was.
bool inShard(const QString& shardKey, int index, int count);

// A report file name for each listed file: its name with ".pdf" added, and where two files of
// the list share a name, a short hash of its canonical path too ("take.wav-1a2b3c4d.pdf").
// Computed on the whole list, so the shards of one library never write the same name.
QStringList reportFileNames(const std::vector<ListedFile>& files);

// The name with a short hash of `identity` (a canonical path): "take.wav-1a2b3c4d.pdf".
QString hashedReportName(const QString& fileName, const QString& identity);

} // namespace quorla
