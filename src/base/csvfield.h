#pragma once

#include <QByteArray>
#include <QString>

namespace quorla {

// A text as one field of a CSV row (RFC 4180), in UTF-8: within quotes, its own quotes doubled,
// when it holds a comma, a quote or a line break; as it is otherwise.
QByteArray csvField(const QString& text);

} // namespace quorla
