#include "support/media.h"

#include <QProcess>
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
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit &&
           p.exitCode() == 0;
}

} // namespace quorla::test
