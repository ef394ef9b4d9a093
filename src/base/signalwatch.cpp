/*
 * Carries a Unix signal out of its handler and into the Qt event loop. onSignal writes the
 * signal's number to one end of a socket pair, and a notifier on the other end emits arrived. Both
 * ends sit in globals, since a handler is given no object to work with.
 */
#include "base/signalwatch.h"

#include "base/diagnostic.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace quorla {

namespace {

#ifdef Q_OS_UNIX
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
int wakeFds[2] = {-1, -1}; // [0] written by the handler, [1] read by the event loop

void onSignal(int signal) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(wakeFds[0], &byte, 1);
    errno = saved;
}
#endif

} // namespace

SignalWatch::SignalWatch() {
#ifdef Q_OS_UNIX
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0) {
        diag(QStringLiteral("quit signals are not handled"));
        return;
    }
    notifier_ = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        int first = 0;
        // Empties the socket, or the notifier would fire again at once; the non-blocking read
        // fails when nothing is left.
        while (::read(wakeFds[1], &byte, 1) == 1)
            if (!first)
                first = int(byte);
        if (first)
            emit arrived(first);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
#endif
}

SignalWatch::~SignalWatch() {
#ifdef Q_OS_UNIX
    if (!notifier_)
        return;
    // Default actions return before the descriptors close, so the handler does not write to a
    // closed one.
    for (int signal : kSignals)
        ::signal(signal, SIG_DFL);
    ::close(wakeFds[0]);
    ::close(wakeFds[1]);
    wakeFds[0] = wakeFds[1] = -1;
#endif
}

} // namespace quorla
