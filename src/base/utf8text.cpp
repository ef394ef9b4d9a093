#include "base/utf8text.h"

namespace quorla {

std::optional<QString> decodeUtf8Strict(const QByteArray& bytes) {
    // Qt replaces every malformed sequence (overlong forms and surrogates included) with
    // U+FFFD, so only valid input survives the round trip unchanged.
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

} // namespace quorla
