#include "measurement/analyserprocess.h"

#include <QCoreApplication>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace quorla {

namespace {

#ifdef Q_OS_LINUX

// A pipe whose write end only this program holds (both ends close on exec): when this program
// ends, however it ends, the read end reports a hang-up. The watchers of the analyser groups
// wait on it.
int lifePipeReadEnd() {
    static const int readEnd = [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        return fds[0]; // the write end stays open for this program's life
    }();
    return readEnd;
}

constexpr int kWatchMs = 250; // how often the watcher looks whether the analyser still runs

// Closes every descriptor but `keep`; only async-signal-safe calls.
void closeAllBut(int keep) {
    const int highest = 65536;
#ifdef SYS_close_range
    if (keep > 0 && ::syscall(SYS_close_range, 0u, unsigned(keep - 1), 0u) == 0 &&
        ::syscall(SYS_close_range, unsigned(keep + 1), ~0u, 0u) == 0)
        return;
#endif
    for (int fd = 0; fd < highest; ++fd)
        if (fd != keep)
            ::close(fd);
}

// The watcher: a process in the analyser's group, a child of the analyser-to-be. It kills the
// group when this program is gone and ends by itself once the analyser has ended.
[[noreturn]] void watchGroup(int lifeFd, pid_t analyser) {
    closeAllBut(lifeFd);
    // It ends by itself or by SIGKILL; a SIGTERM to the group is the analyser's to answer, and
    // the handlers of this program it inherited have nothing to act on here.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE})
        ::sigaction(signal, &ignore, nullptr);
    const auto programGone = [lifeFd](int timeoutMs) {
        pollfd p{lifeFd, POLLIN, 0};
        int r;
        do
            r = ::poll(&p, 1, timeoutMs);
        while (r < 0 && errno == EINTR);
        return r > 0;
    };
    for (;;) {
        if (programGone(kWatchMs))
            break;
        if (::getppid() != analyser) {
            // The analyser has ended. This program closes its pipe before the system kills
            // the analyser for it, so a look now tells which of the two happened.
            if (programGone(0))
                break;
            ::_exit(0);
        }
    }
    ::kill(0, SIGKILL); // the whole group, this watcher with it
    ::_exit(0);
}

#endif

} // namespace

AnalyserProcess::AnalyserProcess(QObject* parent)
    : QProcess(parent), parentPid_(QCoreApplication::applicationPid()) {
#ifdef Q_OS_LINUX
    lifePipeReadEnd();
    connect(this, &QProcess::stateChanged, this, [this](QProcess::ProcessState state) {
        if (state == QProcess::Starting)
            groupId_ = 0;
        else if (state == QProcess::Running)
            groupId_ = processId();
    });
    // Whatever the child started and left behind goes with it.
    connect(this, &QProcess::finished, this, [this] { signalGroup(true); });
#endif
}

AnalyserProcess::~AnalyserProcess() {
    if (state() != QProcess::NotRunning) {
        killGroup();
        waitForFinished(3000);
    }
}

bool AnalyserProcess::signalGroup(bool hard) {
#ifdef Q_OS_LINUX
    if (groupId_ > 0)
        return ::kill(-pid_t(groupId_), hard ? SIGKILL : SIGTERM) == 0;
#endif
    if (state() == QProcess::NotRunning)
        return false;
    if (hard)
        kill();
    else
        terminate();
    return true;
}

void AnalyserProcess::setupChildProcess() {
#ifdef Q_OS_LINUX
    // Runs in the child between fork and exec: only async-signal-safe calls.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return;
    // The parent may have died before the request was made.
    if (::getppid() != pid_t(parentPid_))
        ::_exit(1);
    // A group of its own, led by the child: its id is the child's process id.
    ::setpgid(0, 0);
    const int lifeFd = lifePipeReadEnd();
    if (lifeFd < 0)
        return;
    const pid_t analyser = ::getpid();
    const pid_t watcher = ::fork();
    if (watcher == 0)
        watchGroup(lifeFd, analyser);
#endif
}

} // namespace quorla
