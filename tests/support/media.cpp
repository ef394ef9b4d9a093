/*
 * Runs FFmpeg and FFprobe as child processes, blocking until they end or a time limit passes, and
 * turns their output into values tests can compare. The tools are looked up on PATH at each call.
 * The loudness figures are cut from the merged output of a metering run, while the packet
 * checksums and tags come from standard output alone.
 */
#include "support/media.h"

#include "measurement/analyserargs.h"
#include "support/testenv.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace quorla::test {

QString ffmpeg() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

QString ffprobe() {
    return QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
}

bool makeMedia(const QString& path, const QStringList& arguments, int timeoutMs) {
    QProcess p;
    p.start(ffmpeg(), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments +
                          QStringList{path});
    // False as well when FFmpeg could not be started, since waiting on a process that never ran
    // fails.
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit &&
           p.exitCode() == 0;
}

QByteArray bareMeasurement(const QString& path, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(ffmpeg(), bareMeteringArguments({"-i", path}));
    p.waitForFinished(timeoutMs);
    return p.readAll();
}

BareFigures bareFigures(const QString& path) {
    const QString out = QString::fromUtf8(bareMeasurement(path));
    const QString summary = out.mid(out.lastIndexOf("Integrated loudness:"));
    const auto take = [&summary](const char* label) {
        // Case and the colon matter: "Peak:" passes over the heading "True peak:", and "LRA:"
        // passes over "LRA low:".
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("%1:\\s+(\\S+)").arg(label)).match(summary);
        return m.hasMatch() ? m.captured(1).toDouble() : qQNaN();
    };
    return {take("I"), take("LRA"), take("Peak")};
}

QString packetChecksums(const QString& path) {
    QProcess p;
    p.start(ffmpeg(), {"-hide_banner", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f",
                       "framemd5", "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return "<ffmpeg failed: " + QString::fromUtf8(p.readAllStandardError()) + ">";
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    // A packet line of eight fields keeps its first six; the "#" header lines stay whole, so
    // differing stream parameters still show.
    for (QString& line : lines)
        if (!line.startsWith('#'))
            line = line.section(',', 0, 5); // stream, dts, pts, duration, size, hash
    return lines.join('\n');
}

QString probedTag(const QString& path, const QString& key) {
    QProcess p;
    p.start(ffprobe(),
            {"-v", "error", "-show_entries", "format_tags=" + key + ":stream_tags=" + key, "-of",
             "default=noprint_wrappers=1:nokey=1", path});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString writeFileOnlyFFmpeg(const QString& folder) {
    // The spaces around $* let -sources match as the first or last argument too, and "$@" keeps
    // paths with spaces whole.
    return writeScript(folder, "ffmpeg",
                       QStringLiteral("case \" $* \" in *' -sources '*) exit 1;; esac\n"
                                      "exec '%1' \"$@\"\n")
                           .arg(ffmpeg()));
}

} // namespace quorla::test
