#include "shell/quitsignals.h"

#include "base/diagnostic.h"
#include "shell/messagebox.h"

#include <QApplication>

namespace quorla {

QuitSignals::QuitSignals() {
    connect(&watch_, &SignalWatch::arrived, this, [this](int signal) {
        diag(QStringLiteral("signal %1: closing").arg(signal));
        closeWindow();
    });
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
