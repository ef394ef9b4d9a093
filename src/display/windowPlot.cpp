// The main window's meter drawing and panel layout.
#include "shell/windowInit.h"

#include <QResizeEvent>

namespace quorla {

void Mywindow::plot(const MeterReading&) {}

void Mywindow::resetplot(bool redraw) {
    if (!redraw)
        last_values.clear();
}

void Mywindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    resetplot(true);
}

} // namespace quorla
