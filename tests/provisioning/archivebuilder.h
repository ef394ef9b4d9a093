#pragma once

#include <optional>
#include <QByteArray>
#include <QString>
#include <vector>

namespace quorla::test {

// One member of a zip archive built by a test.
struct ZipMember {
    QString name;
    QByteArray content;
    std::optional<quint32> externalAttributes; // stored as made on Unix when given
    bool deflate = false;                      // compressed instead of stored
};

// Writes a real zip archive with libzip (members stored uncompressed unless they ask for
// deflate, so tests can damage a member's bytes); false on failure.
bool writeZip(const QString& path, const std::vector<ZipMember>& members);

// The bytes of such an archive, built in a temporary folder; empty on failure.
QByteArray zipBytes(const std::vector<ZipMember>& members);

// External attributes for a Unix regular file with the given mode (e.g. 0755).
constexpr quint32 unixFile(quint32 mode) {
    return (0100000u | mode) << 16;
}

} // namespace quorla::test
