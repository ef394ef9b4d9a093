#pragma once

#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorla {

// Text helpers for what FFmpeg prints.

// The bytes as text; nothing when they are not valid UTF-8.
std::optional<QString> decodeUtf8Strict(const QByteArray& bytes);

// The lines of a text. Boundaries: LF, CR, CR LF (one boundary), VT, FF, U+001C to U+001E,
// U+0085, U+2028 and U+2029. A final boundary gives no empty last line.
QStringList splitOutputLines(const QString& text);

} // namespace quorla
