#pragma once

#include "display/meterpainter.h"
#include "display/meterstate.h"
#include "display/readoutpainter.h"
#include "measurement/meterreading.h"

#include <array>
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
    // What the figures stand for (live, paused, stopped, a file), and whether the bar holds
    // an over of moments ago.
    void setState(const MeterState& state);
    void setOverHeld(bool held);
    const MeterState& state() const { return state_; }

    const ReadoutFigures& figures() const { return figures_; }
    // One item per figure for screen readers, in the layout's order (M, S, I, LRA, TP, Max M,
    // Max S, Max TP): named by the figure's caption, its value with unit and mark as its
    // description, placed over the figure's cell.
    const std::array<QWidget*, 8>& figureItems() const { return items_; }

signals:
    // The user closed the window.
    void closedByUser();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void describe();

    std::array<QWidget*, 8> items_{};
    std::optional<MeterReading> reading_;
    ReadoutFigures figures_;
    MeterNumbers numbers_;
    MeterState state_{MeterState::Live};
    bool overHeld_ = false;
    bool closingWithOwner_ = false;

public:
    // The owner closes the window without it counting as the user's choice.
    void closeWithOwner();
};

} // namespace quorla
