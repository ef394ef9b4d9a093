/*
 * Sets the start-up details of a child process on Windows so that its console window opens hidden;
 * elsewhere the function does nothing.
 */
#include "base/hiddenconsole.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace quorla {

void hideConsoleWindow([[maybe_unused]] QProcess& process) {
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
    });
#endif
}

} // namespace quorla
