#pragma once

#include <QObject>

class QSocketNotifier;

namespace quorla {

// Turns SIGINT, SIGTERM and SIGHUP (Ctrl+C, kill, a logout or closed terminal, a service
// manager) into a signal of the event loop: the handler only writes a byte to a socket pair,
// and the loop reads it. One at a time in a program; nothing happens on systems without these
// signals.
class SignalWatch : public QObject {
    Q_OBJECT

public:
    SignalWatch();
    ~SignalWatch() override;
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // The signals are being watched (the socket pair could be made).
    bool watching() const { return notifier_ != nullptr; }

signals:
    // One or more of the signals arrived since the loop last looked (the first one's number).
    void arrived(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quorla
