#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

namespace quorla {

// SHA-256 checks of downloaded archives against the checksum file their host publishes.
class Checksum {
public:
    enum class Verdict { Match, Mismatch, Unavailable };

    // The first token of exactly 64 hexadecimal digits in a checksum file, lower-cased;
    // nothing when the text holds none.
    static std::optional<QByteArray> parseSha256(const QByteArray& text);
    // The file's SHA-256 in lower-case hexadecimal; nothing when it cannot be read.
    static std::optional<QByteArray> fileSha256(const QString& path);
    // Compares a file with a published checksum text.
    static Verdict verify(const QString& path, const std::optional<QByteArray>& published);
};

} // namespace quorla
