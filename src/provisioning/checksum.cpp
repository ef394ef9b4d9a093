/*
 * Checks a file against a published SHA-256: verify() takes the digest from the text, hashes the
 * file, and compares the two as lower-case hexadecimal.
 */
#include "provisioning/checksum.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

namespace quorla {

std::optional<QByteArray> Checksum::parseSha256(const QByteArray& text) {
    // A token: 64 hex digits not run together with further letters or digits.
    static const QRegularExpression token(
        QStringLiteral("(?<![0-9A-Za-z])[0-9A-Fa-f]{64}(?![0-9A-Za-z])"));
    // Latin-1 maps each byte to one character, so stray bytes around the digest cannot spoil the
    // decoding.
    const QRegularExpressionMatch match = token.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0).toLower().toLatin1();
}

std::optional<QByteArray> Checksum::fileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the file through to its end in blocks, so a large archive is not held in memory.
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result().toHex();
}

Checksum::Verdict Checksum::verify(const QString& path,
                                   const std::optional<QByteArray>& published) {
    if (!published)
        return Verdict::Unavailable;
    const std::optional<QByteArray> expected = parseSha256(*published);
    const std::optional<QByteArray> actual = fileSha256(path);
    // Mismatch needs two digests that differ; a text without a digest or an unreadable file gives
    // Unavailable.
    if (!expected || !actual)
        return Verdict::Unavailable;
    return *expected == *actual ? Verdict::Match : Verdict::Mismatch;
}

} // namespace quorla
