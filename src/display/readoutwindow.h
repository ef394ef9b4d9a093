#pragma once

#include "display/meterpainter.h"
#include "display/readoutpainter.h"
#include "measurement/meterreading.h"

#include <optional>
#include <QWidget>

namespace quorla {

// The readout window: the figures large enough to read across a room, with a level bar, in a
// window of its own that can be docked beside a stream or a session and sized freely. It only
// shows what the main window hands it.
class ReadoutWindow : public QWidget {
    Q_OBJECT

public:
    // A window of its own that belongs to `owner` (closed with it); it stays on top of other
    // windows when asked to.
    ReadoutWindow(QWidget* owner, bool stayOnTop);

    // The newest reading, with the maxima, drawn against the target and limit of `numbers`.
    void showReading(const MeterReading& reading, const MaximaReadout& maxima,
                     const MeterNumbers& numbers);
    // No reading: every figure "-", an empty bar.
    void clearReading(const MeterNumbers& numbers);
    // The target, limit or palette changed: the same figures drawn again.
    void setNumbers(const MeterNumbers& numbers);

    const ReadoutFigures& figures() const { return figures_; }

signals:
    // The user closed the window.
    void closedByUser();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void describe();

    std::optional<MeterReading> reading_;
    ReadoutFigures figures_;
    MeterNumbers numbers_;
    bool closingWithOwner_ = false;

public:
    // The owner closes the window without it counting as the user's choice.
    void closeWithOwner();
};

} // namespace quorla
