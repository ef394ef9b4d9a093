#include "provisioning/sevenzipextract.h"

#include "base/hiddenconsole.h"

#include <QDir>
#include <QProcess>

namespace quorla {

QStringList SevenZipExtract::arguments(const QString& archive, const QString& folder) {
    return {QStringLiteral("e"),           archive,
            QStringLiteral("-o") + folder, QStringLiteral("*.exe"),
            QStringLiteral("-r"),          QStringLiteral("-aoa")};
}

SevenZipExtract::Outcome SevenZipExtract::run(const QString& program, const QString& archive,
                                              const QString& folder, int timeoutMs) {
    Outcome outcome;
    QProcess process;
    // Standard output goes where the program's own goes; standard error is collected.
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    hideConsoleWindow(process);
    process.start(program,
                  arguments(QDir::toNativeSeparators(archive), QDir::toNativeSeparators(folder)));
    if (!process.waitForStarted(timeoutMs))
        return outcome;
    // Any other question from 7-Zip reads end of input and fails the run, never hangs it.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(timeoutMs);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        outcome.finished = true;
        outcome.exitCode = process.exitCode();
    }
    outcome.standardError = process.readAllStandardError();
    return outcome;
}

} // namespace quorla
