#pragma once

#include <QObject>

class QSocketNotifier;

namespace quorla {

// Turns SIGINT, SIGTERM and SIGHUP (Ctrl+C, kill, a closed terminal) into a signal of the
// event loop, so that a batch can end the FFmpeg runs it started before it exits. The handler
// only wakes the loop. One at a time; nothing happens on systems without these signals.
class InterruptWatch : public QObject {
    Q_OBJECT
public:
    InterruptWatch();
    ~InterruptWatch() override;
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

signals:
    // The first of the signals arrived (its number); later ones are passed over.
    void interrupted(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
    bool told_ = false;
};

} // namespace quorla
