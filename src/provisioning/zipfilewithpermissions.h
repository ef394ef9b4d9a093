#pragma once

#include <optional>
#include <QString>
#include <QStringList>

struct zip;

namespace quorla {

// A zip archive opened for reading that restores each extracted member's Unix permission
// bits from its external attributes. Member names that would leave the target folder are
// refused, and only the permission bits without write for group and others (0755) are
// applied: set-user-ID, set-group-ID and sticky bits are dropped. A member larger than the
// size limit, or one that inflates beyond the size the archive declares, is not written.
class ZipFileWithPermissions {
public:
    explicit ZipFileWithPermissions(const QString& path);
    ~ZipFileWithPermissions();
    ZipFileWithPermissions(const ZipFileWithPermissions&) = delete;
    ZipFileWithPermissions& operator=(const ZipFileWithPermissions&) = delete;

    // The largest member written (bytes).
    static constexpr qint64 kDefaultMaxMemberBytes = 512LL * 1024 * 1024;

    bool isOpen() const { return archive_ != nullptr; }
    void setMaxMemberBytes(qint64 bytes) { maxMemberBytes_ = bytes; }
    // Why the last operation failed.
    QString errorString() const { return error_; }

    // The stored names of all entries, in the archive's order.
    QStringList names() const;

    // Extracts the program with exactly this stored name below `folder` (its stored folders
    // created on the way), applies the permission bits and gives the written path. A member
    // whose recorded mode does not let its owner read and run it is refused.
    std::optional<QString> extract(const QString& member, const QString& folder);
    // Copies the member's content to `target`, created or overwritten; no permission bits.
    bool copyTo(const QString& member, const QString& target);

    // A stored name that stays inside the target folder: not empty, not absolute, no drive
    // letter and no ".." step.
    static bool isSafeName(const QString& name);
    // The mode to apply for an entry's external attributes: their high 16 bits cut to the
    // permission bits without group and other write; nothing when the high 16 bits are 0 (no
    // Unix mode recorded).
    static std::optional<unsigned> permissionBits(quint32 externalAttributes);

private:
    std::optional<qint64> locate(const QString& member);
    // The member's declared size when it may be written; nothing (with the reason) otherwise.
    std::optional<qint64> allowedSize(qint64 index);
    bool writeMember(qint64 index, qint64 declaredSize, const QString& target);

    zip* archive_ = nullptr;
    qint64 maxMemberBytes_ = kDefaultMaxMemberBytes;
    QString error_;
};

} // namespace quorla
