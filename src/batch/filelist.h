#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace quorla {

// One entry of a batch: a file to measure, or a path that names nothing to measure.
struct ListedFile {
    QString path;  // as given, or the folder as given joined with the path found inside it
    QString error; // why it cannot be measured (no such file); empty otherwise
};

// The files the paths stand for, in their order: a file as it stands (whatever its name), a
// folder walked with its subfolders for files with a media suffix, sorted by path (hidden files
// and folders and links to folders left out). A path that does not exist is kept with its
// error. A file reached twice is listed once, where it first appears.
std::vector<ListedFile> listFiles(const QStringList& paths);

// Whether a path belongs to part `index` (1 to `count`) of a list split into `count` parts.
// The split hashes the path as listed, so it is the same on every machine given the same
// paths, whatever their order, and a file added to a folder leaves every other file where it
// was.
bool inShard(const QString& path, int index, int count);

// A report file name for each listed file: its name with ".pdf" added, and where two files
// of the list share a name, the path's hash too ("take.wav-1a2b3c4d.pdf"). Computed on the
// whole list, so the shards of one library never write the same name.
QStringList reportFileNames(const std::vector<ListedFile>& files);

} // namespace quorla
