/*
 * Cuts text into lines in one pass, with `start` at the first character not yet handed out.
 */
#include "measurement/outputlines.h"

namespace quorla {

bool isOutputLineBoundary(QChar c) {
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QStringList splitOutputLines(const QString& text) {
    QStringList lines;
    const int n = text.size();
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (!isOutputLineBoundary(c))
            continue;
        // Two boundaries in a row give an empty line between them.
        lines.append(text.mid(start, i - start));
        // Skipping the LF keeps "a\r\nb" at two lines, without an empty one between.
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

} // namespace quorla
