#pragma once

#include <QString>
#include <QStringList>

namespace quorla {

// The lines of a text. Boundaries: LF, CR, CR LF (one boundary), VT, FF, U+001C to U+001E,
// U+0085, U+2028 and U+2029. A final boundary gives no empty last line.
QStringList splitOutputLines(const QString& text);

// Whether the character is one of those line boundaries.
bool isOutputLineBoundary(QChar c);

} // namespace quorla
