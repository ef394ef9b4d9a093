#pragma once

#include <QString>

namespace quorla {

// File names are bytes on Unix and need not be valid UTF-8. Qt reads and writes them through
// the locale's codec, which turns a malformed byte into U+FFFD (and skips such a name in a
// folder listing). This installs, as that codec, UTF-8 in which each byte of a malformed
// sequence is carried as one lone code unit U+DC80..U+DCFF, and written back as that byte: a
// path read from the system then names the same file when given back to it (QFileInfo,
// QDirIterator, QProcess arguments, QFile). Valid UTF-8 reads as it always did. Called once,
// before any name is read; for the command-line batch, which has no window.
void useByteExactFileNames();

// A path as a person reads it: every byte carried as U+DCxx shown as "\xHH"; a valid name is
// shown unchanged.
QString shownPath(const QString& path);

// The path a shown text stands for: each "\xHH" of a byte from 80 to FF back as that byte's
// code unit. The inverse of shownPath for any name that shownPath changed.
QString pathFromShown(const QString& shown);

} // namespace quorla
