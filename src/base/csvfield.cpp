/*
 * Makes text one CSV field in UTF-8, doubling inner quotes before adding the outer pair, which
 * must stay single.
 */
#include "base/csvfield.h"

namespace quorla {

QByteArray csvField(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') ||
        bytes.contains('\r')) {
        bytes.replace('"', QByteArrayLiteral("\"\""));
        bytes = '"' + bytes + '"';
    }
    return bytes;
}

} // namespace quorla
