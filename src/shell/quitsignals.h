#pragma once

#include "base/signalwatch.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quorla {

// Turns SIGTERM, SIGINT and SIGHUP (a logout, kill, a service manager, Ctrl+C) into an orderly
// close of the main window, the same as File > Quit: the analyser is stopped and the settings
// are saved. The signal only wakes the event loop; the window closes from there.
// One per program; nothing happens on systems without these signals.
class QuitSignals : public QObject {
public:
    QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // The window to close. A signal that came before is acted on once the event loop runs.
    void closeOnSignal(QWidget* window) { window_ = window; }

private:
    void closeWindow();

    QPointer<QWidget> window_;
    SignalWatch watch_;
};

} // namespace quorla
