/*
 * Reads members of a zip archive through libzip and writes them to disk. extract and copyTo share
 * one path: locate turns the name into an index, allowedSize holds the declared size against the
 * limit, and writeMember inflates the data into a temporary file that takes the target's place at
 * the end. Only extract also judges the name and the mode, creates folders and sets permission
 * bits. Both clear error_ first, because writeMember takes an empty error_ to mean that no reason
 * has been recorded yet.
 */
#include "provisioning/zipfilewithpermissions.h"

#include "base/diagnostic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <zip.h>

namespace quorla {

namespace {

constexpr qint64 kCopyBytes = 64 * 1024;

// The message belongs to the error object, so it is copied into a QString before the constructor
// calls zip_error_fini.
QString zipError(zip_error_t* error) {
    return QString::fromUtf8(zip_error_strerror(error));
}

// Unix permission bits (0777) as Qt's permission flags; Qt applies them with chmod.
QFileDevice::Permissions toPermissions(unsigned mode) {
    QFileDevice::Permissions permissions;
    const std::pair<unsigned, QFileDevice::Permissions> bits[] = {
        {0400, QFileDevice::ReadOwner | QFileDevice::ReadUser},
        {0200, QFileDevice::WriteOwner | QFileDevice::WriteUser},
        {0100, QFileDevice::ExeOwner | QFileDevice::ExeUser},
        {0040, QFileDevice::ReadGroup},
        {0020, QFileDevice::WriteGroup},
        {0010, QFileDevice::ExeGroup},
        {0004, QFileDevice::ReadOther},
        {0002, QFileDevice::WriteOther},
        {0001, QFileDevice::ExeOther},
    };
    // Mode 0755, for example, matches seven of the nine rows, all but write for group and others.
    for (const auto& [bit, flags] : bits) {
        if (mode & bit)
            permissions |= flags;
    }
    return permissions;
}

} // namespace

ZipFileWithPermissions::ZipFileWithPermissions(const QString& path) {
    int code = 0;
    const QByteArray native = QFile::encodeName(path);
    // ZIP_CHECKCONS makes the opening fail when the archive's directory and its entries disagree.
    // After a failure archive_ stays null, which is what isOpen and the other methods test.
    archive_ = zip_open(native.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive_) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        error_ = path + QStringLiteral(": ") + zipError(&error);
        zip_error_fini(&error);
    }
}

ZipFileWithPermissions::~ZipFileWithPermissions() {
    // The archive was only read, so it is closed without writing anything back.
    if (archive_)
        zip_discard(archive_);
}

QStringList ZipFileWithPermissions::names() const {
    QStringList list;
    if (!archive_)
        return list;
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        // An entry without a readable name still gets an empty string, so a position in the list
        // equals the entry's index. Bytes that are not valid UTF-8 become replacement characters,
        // and locate will not find such an entry by its listed name.
        list.append(name ? QString::fromUtf8(name) : QString());
    }
    return list;
}

bool ZipFileWithPermissions::isSafeName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false; // "C:..." names a drive on Windows
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // Both separators count on every platform. Only a whole step of ".." is refused: "bin\..\x"
    // fails, while "a..b/x" passes.
    const QStringList steps = name.split(separators, Qt::KeepEmptyParts);
    return !steps.contains(QStringLiteral(".."));
}

std::optional<unsigned> ZipFileWithPermissions::permissionBits(quint32 externalAttributes) {
    // For example 0x89ED0000 gives 0x89ED, octal 104755; the mask drops the file type and the
    // set-user-ID bit and leaves 0755. Octal 100666 becomes 0644.
    const quint32 mode = externalAttributes >> 16;
    if (mode == 0)
        return std::nullopt;
    return mode & 0755u;
}

std::optional<qint64> ZipFileWithPermissions::locate(const QString& member) {
    if (!archive_) {
        return std::nullopt;
    }
    const QByteArray name = member.toUtf8();
    const zip_int64_t index = zip_name_locate(archive_, name.constData(), ZIP_FL_ENC_RAW);
    if (index < 0) {
        error_ = QStringLiteral("no member named ") + member;
        return std::nullopt;
    }
    return index;
}

std::optional<qint64> ZipFileWithPermissions::allowedSize(qint64 index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE)) {
        error_ = QStringLiteral("the archive does not say how large the member is");
        return std::nullopt;
    }
    // Compared unsigned, so a huge declared size cannot turn negative and slip under the limit. A
    // member of exactly the limit is accepted.
    if (stat.size > static_cast<zip_uint64_t>(maxMemberBytes_)) {
        error_ = QStringLiteral("the member is %1 bytes, more than the limit of %2 bytes")
                     .arg(stat.size)
                     .arg(maxMemberBytes_);
        return std::nullopt;
    }
    return static_cast<qint64>(stat.size);
}

bool ZipFileWithPermissions::writeMember(qint64 index, qint64 declaredSize, const QString& target) {
    zip_file_t* entry = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (!entry) {
        error_ = zipError(zip_get_error(archive_));
        return false;
    }
    // A symbolic link standing at the target is removed, never followed (QSaveFile would
    // write through it). The new file replaces the target whole, so a failed copy leaves
    // nothing behind.
    if (QFileInfo(target).isSymLink() && !QFile::remove(target)) {
        zip_fclose(entry);
        error_ = QStringLiteral("cannot replace the link ") + target;
        return false;
    }
    QSaveFile out(target);
    bool ok = out.open(QIODevice::WriteOnly);
    QByteArray buffer(kCopyBytes, Qt::Uninitialized);
    qint64 written = 0;
    // Bytes are counted before they are written. With 100000 declared, the pieces are 65536 and
    // 34464 bytes and the next read gives 0 and ends the loop; one byte more would stop the copy
    // before that piece is written. If the file could not be opened, the loop is skipped.
    while (ok) {
        const zip_int64_t n =
            zip_fread(entry, buffer.data(), static_cast<zip_uint64_t>(kCopyBytes));
        if (n < 0) {
            error_ = zipError(zip_file_get_error(entry));
            ok = false;
        } else if (n == 0) {
            break;
        } else if ((written += n) > declaredSize) {
            // A member that inflates to more than declared is not what the archive says.
            error_ = QStringLiteral("the member inflates to more than the %1 bytes the "
                                    "archive declares")
                         .arg(declaredSize);
            ok = false;
        } else if (out.write(buffer.constData(), n) != n) {
            error_ = out.errorString();
            ok = false;
        }
    }
    zip_fclose(entry);
    if (!ok) {
        // Empty only when opening the output failed, as each failure inside the loop records its
        // own reason.
        if (error_.isEmpty())
            error_ = out.errorString();
        out.cancelWriting();
        return false;
    }
    // The last piece may still sit in Qt's buffer, and commit() does not report a failure to
    // write it (a full disk): flushed and checked first, the temporary file goes unused.
    if (!out.flush() || !out.commit()) {
        error_ = out.errorString();
        return false;
    }
    return true;
}

std::optional<QString> ZipFileWithPermissions::extract(const QString& member,
                                                       const QString& folder) {
    error_.clear();
    const std::optional<qint64> index = locate(member);
    if (!index)
        return std::nullopt;

    zip_stat_t stat;
    zip_stat_init(&stat);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // These two calls feed the diagnostic line, and their failure is tolerated: stat.valid stays 0
    // and the size is shown as -1, and attributes stay 0, which permissionBits later reads as no
    // mode recorded.
    zip_stat_index(archive_, static_cast<zip_uint64_t>(*index), ZIP_FL_ENC_RAW, &stat);
    zip_file_get_external_attributes(archive_, static_cast<zip_uint64_t>(*index), 0, &opsys,
                                     &attributes);
    diag(QStringLiteral("zip entry %1: %2 bytes, external attributes 0x%3, made on system %4")
             .arg(member)
             .arg((stat.valid & ZIP_STAT_SIZE) ? qint64(stat.size) : qint64(-1))
             .arg(attributes, 8, 16, QLatin1Char('0'))
             .arg(opsys));

    // The name, the mode and the size are all checked before the first change to the disk, so a
    // refused member leaves no folder behind.
    if (!isSafeName(member)) {
        error_ = QStringLiteral("refused member name ") + member;
        return std::nullopt;
    }
    if (member.endsWith(QLatin1Char('/'))) {
        error_ = QStringLiteral("a folder, not a file: ") + member;
        return std::nullopt;
    }
    const std::optional<unsigned> mode = permissionBits(attributes);
    // Both owner bits must be there: 0644 & 0500 is 0400 and is refused, 0755 & 0500 is 0500 and
    // passes. An entry without a recorded mode passes too and keeps the permissions its new file
    // was given.
    if (mode && (*mode & 0500u) != 0500u) {
        error_ = QStringLiteral("the archive does not let its owner read and run %1 (mode %2)")
                     .arg(member)
                     .arg(*mode, 3, 8, QLatin1Char('0'));
        return std::nullopt;
    }
    const std::optional<qint64> size = allowedSize(*index);
    if (!size)
        return std::nullopt;
    // filePath returns an absolute name unchanged, ignoring the folder, so this line depends on
    // the isSafeName check above.
    const QString target = QDir(folder).filePath(member);
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        error_ = QStringLiteral("cannot create the folder of ") + target;
        return std::nullopt;
    }
    if (!writeMember(*index, *size, target))
        return std::nullopt;
    // Set on the finished file, after writeMember has put it in place; a new file from QSaveFile
    // has no execute bit of its own.
    if (mode) {
        if (!QFile::setPermissions(target, toPermissions(*mode))) {
            error_ = QStringLiteral("cannot set the mode of ") + target;
            return std::nullopt;
        }
    }
    return target;
}

// The member name only selects an entry here and never becomes part of a path, so isSafeName is
// not asked. The folder of target must already exist, since nothing here creates it.
bool ZipFileWithPermissions::copyTo(const QString& member, const QString& target) {
    error_.clear();
    const std::optional<qint64> index = locate(member);
    if (!index)
        return false;
    const std::optional<qint64> size = allowedSize(*index);
    return size && writeMember(*index, *size, target);
}

} // namespace quorla
