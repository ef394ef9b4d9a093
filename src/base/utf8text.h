#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

namespace quorla {

// The bytes as text; nothing when they are not valid UTF-8 (malformed, overlong or surrogate
// sequences included).
std::optional<QString> decodeUtf8Strict(const QByteArray& bytes);

} // namespace quorla
