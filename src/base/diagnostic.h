#pragma once

#include <QString>

namespace quorla {

// Writes one plain diagnostic line to standard output and flushes it. Diagnostics are not
// part of the user interface: no levels, no log file.
void diag(const QString& line);

} // namespace quorla
