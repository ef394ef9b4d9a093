#pragma once

// Debian's FFmpeg for tests and benchmarks: where it is, and files made with it.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtNumeric>

namespace quorla::test {

QString ffmpeg();
QString ffprobe();

// The files a test program makes once and its cases share: a temporary folder that lasts as
// long as the program.
class Files {
public:
    static Files& get() {
        static Files files;
        return files;
    }
    QString path(const QString& name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
};

// Makes a file with FFmpeg (from lavfi sources, say): `arguments` then `path`; false when
// FFmpeg failed or took longer than the time.
bool makeMedia(const QString& path, const QStringList& arguments, int timeoutMs = 120000);

// What bare FFmpeg prints (standard error and output together) measuring the file on its own:
// bareMeteringArguments with "-i PATH".
QByteArray bareMeasurement(const QString& path, int timeoutMs = 120000);

// The figures of bare FFmpeg's closing summary of the file (bareMeasurement's): integrated
// loudness (LUFS), loudness range (LU) and true peak (dBFS); NaN for one it did not print.
struct BareFigures {
    double I = qQNaN();
    double LRA = qQNaN();
    double TP = qQNaN();
};
BareFigures bareFigures(const QString& path);

// FFmpeg's checksum of every audio packet, the stream copied as it is in the file
// ("-map 0:a -c copy -f framemd5"): the stream parameters (codec, rate, layout, the codec's
// own header) and each packet's times, size and hash. The side data FFmpeg attaches to a
// packet is left out: it holds the ReplayGain that FFmpeg read from the tags. A text that
// starts "<ffmpeg failed" when FFmpeg could not read the file.
QString packetChecksums(const QString& path);

// A tag as FFprobe reads it from the file (format and stream tags alike); empty when there is
// none.
QString probedTag(const QString& path, const QString& key);

// Writes `folder`/ffmpeg: Debian's FFmpeg, except that it lists no capture devices. For a window
// that measures files and needs no device; returns its path.
QString writeFileOnlyFFmpeg(const QString& folder);

} // namespace quorla::test
