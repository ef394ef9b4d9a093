#pragma once

#include "batch/batchoptions.h"
#include "batch/filelist.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace quorla {

// The albums of a listed batch.
struct AlbumList {
    std::vector<int> albumOf; // per listed file: its album's index, -1 for none
    QStringList names;        // per album: its folder as the first of its files is listed
                              // ("music/Album"; "." for the working folder), or "all"
    QStringList shardKeys;    // per album: what the shard split hashes for all its files
};

// Takes the listed files as albums. Folders: the files of one folder are an album (a folder's
// subfolders are albums of their own), however the folder is spelt or reached (its canonical
// path decides); All: every file is one album "all". A file listed with an error (missing, not
// a regular file, a folder that cannot be read) belongs to no album. An album's shard key is
// the folder part of its first file's key, so that --shard keeps an album in one part.
AlbumList listAlbums(const std::vector<ListedFile>& files, AlbumMode mode);

} // namespace quorla
