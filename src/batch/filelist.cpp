#include "batch/filelist.h"

#include "measurement/mediafiles.h"

#include <algorithm>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace quorla {

namespace {

// FNV-1a over the text's UTF-8 bytes: small, fixed for ever, the same on every machine.
quint64 textHash(const QString& text) {
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : text.toUtf8()) {
        hash ^= quint64(quint8(byte));
        hash *= 1099511628211ULL;
    }
    return hash;
}

// How sure a name is to be the one a person means by a file reached more than once.
enum Rank {
    Named = 0,    // named on the command line
    OwnName = 1,  // found in a walk under its own name
    LinkName = 2, // found in a walk through a link
};

struct Candidate {
    ListedFile file;
    Rank rank = Named;
};

// What kind of special file `info` is (following links), for the record of one skipped.
QString specialKind(const QFileInfo& info) {
#ifdef Q_OS_UNIX
    struct stat st = {};
    if (::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) == 0) {
        if (S_ISFIFO(st.st_mode))
            return QStringLiteral("a FIFO");
        if (S_ISCHR(st.st_mode))
            return QStringLiteral("a character device");
        if (S_ISBLK(st.st_mode))
            return QStringLiteral("a block device");
        if (S_ISSOCK(st.st_mode))
            return QStringLiteral("a socket");
    }
#endif
    Q_UNUSED(info);
    return QStringLiteral("a special file");
}

bool isFifo(const QFileInfo& info) {
#ifdef Q_OS_UNIX
    struct stat st = {};
    return ::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) == 0 &&
           S_ISFIFO(st.st_mode);
#else
    Q_UNUSED(info);
    return false;
#endif
}

// Why a folder cannot be listed, or nothing when it can.
QString unreadableFolder(const QString& folder) {
#ifdef Q_OS_UNIX
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::closedir(dir);
    return QString();
#else
    return QFileInfo(folder).isReadable() ? QString() : QStringLiteral("Permission denied");
#endif
}

const QString kMissing = QStringLiteral("No such file or folder");
const QString kBrokenLink = QStringLiteral("No such file or folder (a broken link)");

QString notRegular(const QFileInfo& info) {
    return QStringLiteral("skipped: not a regular file (%1)").arg(specialKind(info));
}

QString cannotRead(const QString& why) {
    return QStringLiteral("cannot read the folder: %1").arg(why);
}

// Walks `folder` (named `root` on the command line; `inside` is the folder's path within it)
// and appends what it holds, unsorted.
void walk(const QString& folder, const QString& inside, std::vector<Candidate>& found) {
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        const QFileInfo info = it.fileInfo();
        const QString key = inside.isEmpty() ? info.fileName() : inside + '/' + info.fileName();
        const bool media = hasMediaSuffix(info.fileName());
        Candidate c;
        c.file.path = path;
        c.file.shardKey = key;
        c.rank = info.isSymLink() ? LinkName : OwnName;
        if (info.isSymLink() && !info.exists()) {
            if (!media)
                continue;
            c.file.error = kBrokenLink;
        } else if (info.isDir()) {
            if (info.isSymLink())
                continue; // links to folders are left out: no loops, no second copy
            if (const QString why = unreadableFolder(path); !why.isEmpty()) {
                c.file.error = cannotRead(why);
                found.push_back(c);
                continue;
            }
            walk(path, key, found);
            continue;
        } else if (!media) {
            continue;
        } else if (!info.isFile()) {
            c.file.error = notRegular(info); // a FIFO or device would be read for ever
        } else {
            c.file.canonical = info.canonicalFilePath();
        }
        found.push_back(c);
    }
}

// The shard key of a path named on the command line.
QString namedKey(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    if (QDir::isRelativePath(clean))
        return clean;
    const QString here = QDir::currentPath();
    if (clean.startsWith(here + '/'))
        return clean.mid(here.size() + 1);
    return clean;
}

} // namespace

std::vector<ListedFile> listFiles(const QStringList& paths) {
    std::vector<Candidate> candidates;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        Candidate c;
        c.file.path = path;
        c.file.shardKey = namedKey(path);
        if (info.isDir()) {
            if (const QString why = unreadableFolder(path); !why.isEmpty()) {
                c.file.error = cannotRead(why);
                candidates.push_back(c);
                continue;
            }
            std::vector<Candidate> found;
            walk(path, QString(), found);
            std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
                return a.file.path < b.file.path;
            });
            candidates.insert(candidates.end(), found.begin(), found.end());
            continue;
        }
        if (info.isFile() || isFifo(info))
            c.file.canonical = info.canonicalFilePath();
        else if (info.exists())
            c.file.error = QStringLiteral("not a regular file (%1)").arg(specialKind(info));
        else
            c.file.error = info.isSymLink() ? kBrokenLink : kMissing;
        candidates.push_back(c);
    }

    // Each file once, where it first appears, under its best name.
    std::vector<ListedFile> files;
    std::vector<Rank> ranks;
    QHash<QString, std::size_t> at; // canonical path: index in files
    for (const Candidate& c : candidates) {
        if (c.file.canonical.isEmpty()) {
            files.push_back(c.file);
            ranks.push_back(c.rank);
            continue;
        }
        const auto seen = at.constFind(c.file.canonical);
        if (seen == at.constEnd()) {
            at.insert(c.file.canonical, files.size());
            files.push_back(c.file);
            ranks.push_back(c.rank);
        } else if (c.rank < ranks[*seen]) {
            files[*seen] = c.file;
            ranks[*seen] = c.rank;
        }
    }
    return files;
}

bool inShard(const QString& shardKey, int index, int count) {
    if (count <= 1)
        return true;
    // FNV-1a's low bits depend only on the low bits of each byte ("take_a" and "take_e" would
    // always share a part of 2, 4, 8, ...): every bit is mixed into all others first (the
    // finaliser of MurmurHash3).
    quint64 hash = textHash(shardKey);
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ULL;
    hash ^= hash >> 33;
    return int(hash % quint64(count)) == index - 1;
}

QString hashedReportName(const QString& fileName, const QString& identity) {
    return QStringLiteral("%1-%2.pdf")
        .arg(fileName)
        .arg(textHash(identity) & 0xffffffffULL, 8, 16, QLatin1Char('0'));
}

QStringList reportFileNames(const std::vector<ListedFile>& files) {
    QHash<QString, int> uses;
    for (const ListedFile& f : files)
        ++uses[QFileInfo(f.path).fileName()];
    QStringList names;
    for (const ListedFile& f : files) {
        const QString name = QFileInfo(f.path).fileName();
        if (uses.value(name) > 1)
            names << hashedReportName(name, f.canonical.isEmpty() ? f.path : f.canonical);
        else
            names << name + QStringLiteral(".pdf");
    }
    return names;
}

} // namespace quorla
