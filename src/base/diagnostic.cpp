/*
 * Writes the line by its byte count, so a NUL inside it cuts nothing short.
 */
#include "base/diagnostic.h"

#include <cstdio>

namespace quorla {

void diag(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace quorla
