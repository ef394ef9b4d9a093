/*
 * Holds the last reading, figures and numbers handed in, and paints from these copies alone. Each
 * change stores its values, rewrites the screen reader's description and then schedules a repaint,
 * so words and picture agree.
 */
#include "display/readoutwindow.h"

#include <QCloseEvent>
#include <QPainter>

namespace quorla {

namespace {
// Small enough to dock, large enough for every figure to stay legible.
constexpr QSize kMinimumSize{260, 200};
} // namespace

ReadoutWindow::ReadoutWindow(QWidget* owner, bool stayOnTop)
    : QWidget(owner, Qt::Window | (stayOnTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags())) {
    setObjectName(QStringLiteral("readoutWindow"));
    setWindowTitle(QStringLiteral("Quorla readout"));
    setMinimumSize(kMinimumSize);
    // Leaves this window out of Qt's last-window count, so an open readout does not by itself keep
    // the application running.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Painted whole in every paint event.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Quorla readout"));
    describe();
}

void ReadoutWindow::showReading(const MeterReading& reading, const MaximaReadout& maxima,
                                const MeterNumbers& numbers) {
    reading_ = reading;
    figures_ = readoutFigures(reading, maxima);
    numbers_ = numbers;
    describe();
    update();
}

void ReadoutWindow::clearReading(const MeterNumbers& numbers) {
    // The figures are a separate copy, so both must be emptied or old values would stand beside an
    // empty bar.
    reading_.reset();
    figures_ = ReadoutFigures{};
    numbers_ = numbers;
    describe();
    update();
}

void ReadoutWindow::setNumbers(const MeterNumbers& numbers) {
    numbers_ = numbers;
    describe();
    update();
}

void ReadoutWindow::describe() {
    setAccessibleDescription(ReadoutPainter::spoken(figures_, numbers_));
}

void ReadoutWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ReadoutPainter::paint(painter, size(), reading_ ? &*reading_ : nullptr, figures_, numbers_,
                          devicePixelRatioF());
}

void ReadoutWindow::closeWithOwner() {
    // close() runs closeEvent before it returns, so the flag covers just this close and a later
    // one by the user still emits closedByUser.
    closingWithOwner_ = true;
    close();
    closingWithOwner_ = false;
}

void ReadoutWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (!closingWithOwner_)
        emit closedByUser();
}

} // namespace quorla
