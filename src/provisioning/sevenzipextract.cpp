#include "provisioning/sevenzipextract.h"

#include <QDir>
#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace quorla {

QStringList SevenZipExtract::arguments(const QString& archive, const QString& folder) {
    return {QStringLiteral("e"), archive, QStringLiteral("-o") + folder, QStringLiteral("*.exe"),
            QStringLiteral("-r")};
}

SevenZipExtract::Outcome SevenZipExtract::run(const QString& program, const QString& archive,
                                              const QString& folder, int timeoutMs) {
    Outcome outcome;
    QProcess process;
    // Standard output goes where the program's own goes; standard error is collected.
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
    });
#endif
    process.start(program,
                  arguments(QDir::toNativeSeparators(archive), QDir::toNativeSeparators(folder)));
    if (!process.waitForStarted(timeoutMs))
        return outcome;
    // A question from 7-Zip (to overwrite a file, say) reads end of input, never hangs.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(timeoutMs);
    } else {
        outcome.finished = true;
    }
    outcome.standardError = process.readAllStandardError();
    return outcome;
}

} // namespace quorla
