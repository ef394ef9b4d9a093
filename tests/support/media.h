#pragma once

// Debian's FFmpeg for tests and benchmarks: where it is, and files made with it.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorla::test {

QString ffmpeg();
QString ffprobe();

// Makes a file with FFmpeg (from lavfi sources, say): `arguments` then `path`; false when
// FFmpeg failed or took longer than the time.
bool makeMedia(const QString& path, const QStringList& arguments, int timeoutMs = 120000);

// What bare FFmpeg prints (standard error and output together) measuring the file on its own:
// bareMeteringArguments with "-i PATH".
QByteArray bareMeasurement(const QString& path, int timeoutMs = 120000);

// Writes `folder`/ffmpeg: Debian's FFmpeg, except that it lists no capture devices. For a window
// that measures files and needs no device; returns its path.
QString writeFileOnlyFFmpeg(const QString& folder);

} // namespace quorla::test
