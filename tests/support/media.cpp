#include "support/media.h"

#include "measurement/analyserargs.h"
#include "support/testenv.h"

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

QByteArray bareMeasurement(const QString& path, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(ffmpeg(), bareMeteringArguments({"-i", path}));
    p.waitForFinished(timeoutMs);
    return p.readAll();
}

QString writeFileOnlyFFmpeg(const QString& folder) {
    return writeScript(folder, "ffmpeg",
                       QStringLiteral("case \" $* \" in *' -sources '*) exit 1;; esac\n"
                                      "exec '%1' \"$@\"\n")
                           .arg(ffmpeg()));
}

} // namespace quorla::test
