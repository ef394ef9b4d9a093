#pragma once

// Debian's FFmpeg for tests and benchmarks: where it is, and files made with it.
#include <QString>
#include <QStringList>

namespace quorla::test {

QString ffmpeg();
QString ffprobe();

// Makes a file with FFmpeg (from lavfi sources, say): `arguments` then `path`; false when
// FFmpeg failed or took longer than the time.
bool makeMedia(const QString& path, const QStringList& arguments, int timeoutMs = 120000);

} // namespace quorla::test
