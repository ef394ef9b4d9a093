#include "measurement/analyserprocess.h"

#include <QCoreApplication>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace quorla {

AnalyserProcess::AnalyserProcess(QObject* parent)
    : QProcess(parent), parentPid_(QCoreApplication::applicationPid()) {}

void AnalyserProcess::setupChildProcess() {
#ifdef Q_OS_LINUX
    // Runs in the child between fork and exec: only async-signal-safe calls.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return;
    // The parent may have died before the request was made.
    if (::getppid() != pid_t(parentPid_))
        ::_exit(1);
#endif
}

} // namespace quorla
