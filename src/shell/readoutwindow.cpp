/*
 * Keeps copies of the last figures, numbers and state handed to it and paints the window from
 * those alone through ReadoutPainter. Empty child widgets mirror the painted cells for screen
 * readers. A change is stored first; then describe() renews the texts and geometry where they
 * depend on it, and a repaint is requested. Closing is reported through closedByUser unless it
 * came through closeWithOwner.
 */
#include "shell/readoutwindow.h"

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
    // With this off, a readout still open does not keep the application running after its last
    // main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Painted whole in every paint event.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Quorla readout"));
    for (QWidget*& item : items_) {
        item = new QWidget(this);
        // The items lie over the painted figures, so mouse events must pass through them to the
        // window.
        item->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    describe();
}

void ReadoutWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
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

void ReadoutWindow::setState(const MeterState& state) {
    if (state == state_)
        return;
    state_ = state;
    describe();
    update();
}

// No describe() here: neither the spoken texts nor the layout takes the held over, only the
// painting does.
void ReadoutWindow::setOverHeld(bool held) {
    if (held == overHeld_)
        return;
    overHeld_ = held;
    update();
}

// Run after the members are set and on each resize, as the cells' places follow from both. Items
// and cells share one index, so the layout must give at least as many cells as there are items.
void ReadoutWindow::describe() {
    setAccessibleDescription(ReadoutPainter::spoken(figures_, numbers_, state_));
    const ReadoutLayout l = ReadoutPainter::layout(size(), figures_, numbers_, state_);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const ReadoutCell& cell = l.cells[i];
        items_[i]->setObjectName(QStringLiteral("figure ") + cell.caption);
        items_[i]->setGeometry(cell.rect);
        items_[i]->setAccessibleName(cell.caption);
        items_[i]->setAccessibleDescription(ReadoutPainter::spokenValue(cell));
    }
}

void ReadoutWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ReadoutPainter::paint(painter, size(), reading_ ? &*reading_ : nullptr, figures_, numbers_,
                          devicePixelRatioF(), state_, overHeld_);
}

void ReadoutWindow::closeWithOwner() {
    // close() delivers closeEvent before it returns, so the flag covers just this close; it is
    // lowered again so that a later close by the user is reported.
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
