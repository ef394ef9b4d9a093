#include "shell/quitsignals.h"

#include "base/diagnostic.h"
#include "shell/messagebox.h"

#include <QApplication>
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
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
int wakeFds[2] = {-1, -1}; // [0] written by the handler, [1] read by the event loop

void onQuitSignal(int signal) {
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(wakeFds[0], &byte, 1);
    errno = saved;
}
#endif

} // namespace

QuitSignals::QuitSignals() {
#ifdef Q_OS_UNIX
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0) {
        diag(QStringLiteral("quit signals are not handled"));
        return;
    }
    notifier_ = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (::read(wakeFds[1], &byte, 1) == 1)
            diag(QStringLiteral("signal %1: closing").arg(int(byte)));
        closeWindow();
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kQuitSignals)
        ::sigaction(signal, &action, nullptr);
#endif
}

QuitSignals::~QuitSignals() {
#ifdef Q_OS_UNIX
    if (!notifier_)
        return;
    for (int signal : kQuitSignals)
        ::signal(signal, SIG_DFL);
    ::close(wakeFds[0]);
    ::close(wakeFds[1]);
    wakeFds[0] = wakeFds[1] = -1;
#endif
}

void QuitSignals::closeWindow() {
    if (!window_)
        return;
    // An open message box holds a nested event loop; it goes first so the program can end.
    for (int i = 0; i < 16 && QApplication::activeModalWidget(); ++i)
        QApplication::activeModalWidget()->close();
    // What the close has to tell (a save that failed) goes to the diagnostics: no box may
    // hold the program up now.
    MessageBox::setUnattended(true);
    window_->close();
}

} // namespace quorla
