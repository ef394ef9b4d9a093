#pragma once

#include <QString>
#include <QStringList>

namespace quorla {

// The suffixes of the audio and video files Quorla offers to measure, lower case, without the
// point ("wav", "flac", ...): the file chooser's filter and the folders walked on the command
// line use the same list.
const QStringList& mediaSuffixes();

// Whether a file's name ends in one of them, in any letter case.
bool hasMediaSuffix(const QString& fileName);

// The file chooser's filter: "Audio and video files (*.wav ...);;All files (*)".
QString mediaFileFilter();

} // namespace quorla
