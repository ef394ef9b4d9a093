#include "batch/filelist.h"

#include "measurement/mediafiles.h"

#include <algorithm>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace quorla {

namespace {

// FNV-1a over the path's UTF-8 bytes: small, fixed for ever, the same on every machine.
quint64 pathHash(const QString& path) {
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : path.toUtf8()) {
        hash ^= quint64(quint8(byte));
        hash *= 1099511628211ULL;
    }
    return hash;
}

QStringList walk(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (hasMediaSuffix(path))
            found << QDir::cleanPath(path);
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

std::vector<ListedFile> listFiles(const QStringList& paths) {
    std::vector<ListedFile> files;
    QSet<QString> seen; // canonical paths listed so far
    const auto add = [&files, &seen](const QString& path) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty() && seen.contains(canonical))
            return;
        seen.insert(canonical);
        files.push_back({path, QString()});
    };
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            for (const QString& file : walk(path))
                add(file);
        } else if (info.exists()) {
            add(path);
        } else {
            files.push_back({path, QStringLiteral("No such file or folder")});
        }
    }
    return files;
}

bool inShard(const QString& path, int index, int count) {
    if (count <= 1)
        return true;
    return int(pathHash(path) % quint64(count)) == index - 1;
}

QStringList reportFileNames(const std::vector<ListedFile>& files) {
    QHash<QString, int> uses;
    for (const ListedFile& f : files)
        ++uses[QFileInfo(f.path).fileName()];
    QStringList names;
    for (const ListedFile& f : files) {
        const QString name = QFileInfo(f.path).fileName();
        if (uses.value(name) > 1)
            names << QStringLiteral("%1-%2.pdf")
                         .arg(name)
                         .arg(pathHash(f.path) & 0xffffffffULL, 8, 16, QLatin1Char('0'));
        else
            names << name + QStringLiteral(".pdf");
    }
    return names;
}

} // namespace quorla
