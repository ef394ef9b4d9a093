/*
 * Groups the listed files in one pass, adding to names and shardKeys together so that one album
 * index fits both.
 */
#include "batch/albumlist.h"

#include "base/filenamebytes.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace quorla {

AlbumList listAlbums(const std::vector<ListedFile>& files, AlbumMode mode) {
    AlbumList albums;
    albums.albumOf.assign(files.size(), -1);
    if (mode == AlbumMode::None)
        return albums;
    QHash<QString, int> byFolder; // canonical folder: album
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ListedFile& f = files[i];
        // A file with an error keeps the -1 set above.
        if (!f.error.isEmpty())
            continue;
        if (mode == AlbumMode::All) {
            if (albums.names.isEmpty()) {
                albums.names << QStringLiteral("all");
                albums.shardKeys << QString();
            }
            albums.albumOf[i] = 0;
            continue;
        }
        // The folder the file is listed in, not where a link to it leads.
        const QFileInfo folder(QFileInfo(f.path).absolutePath());
        // The canonical path is empty when the folder does not exist; the cleaned absolute path
        // then identifies it.
        QString identity = folder.canonicalFilePath();
        if (identity.isEmpty())
            identity = QDir::cleanPath(folder.absoluteFilePath());
        const auto known = byFolder.constFind(identity);
        if (known != byFolder.constEnd()) {
            albums.albumOf[i] = *known;
            continue;
        }
        // The count before the append is the new index: with two albums known, the third gets 2.
        const int album = albums.names.size();
        byFolder.insert(identity, album);
        albums.names << shownPath(QDir::cleanPath(QFileInfo(f.path).path()));
        // A first file with key "music/A/1.flac" gives the album the key "music/A".
        albums.shardKeys << QFileInfo(f.shardKey).path();
        albums.albumOf[i] = album;
    }
    return albums;
}

} // namespace quorla
