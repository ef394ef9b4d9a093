#pragma once

#include "display/meterpainter.h"
#include "display/meterstate.h"
#include "measurement/figuretext.h"
#include "measurement/meterreading.h"

#include <array>
#include <optional>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

namespace quorla {

// The figures the readout window shows; nothing where there is no value (not yet measured,
// unreadable, or not a finite number such as the -inf of silence).
struct ReadoutFigures {
    std::optional<double> momentary;    // M, LUFS
    std::optional<double> shortTerm;    // S, LUFS
    std::optional<double> integrated;   // I, LUFS
    std::optional<double> range;        // LRA, LU
    std::optional<double> truePeak;     // TP, the highest channel's frame true peak, dBFS
    std::optional<double> maxMomentary; // since Start or the last reset, LUFS
    std::optional<double> maxShortTerm; // LUFS
    std::optional<double> maxTruePeak;  // dBFS
};

// The figures of a reading (its texts read as numbers) and of the maxima.
ReadoutFigures readoutFigures(const MeterReading& reading, const MaximaReadout& maxima);

// A font whose digits all have one width, so figures stand in columns: the system's fixed
// font, or the generic monospace face where the platform names none.
QFont fixedWidthFont();

// One figure of the readout: what it shows and where (logical pixels).
struct ReadoutCell {
    enum Mark { None, AboveTarget, OverLimit };
    QString caption; // "M", "Max TP", ...
    QString unit;    // "LUFS", "LU", "dBTP"
    QString value;   // figureText
    Mark mark = None;
    bool stale = false;  // drawn dimmed: the figure no longer follows the sound
    QRect rect;          // the cell: caption line above, figure below
    int captionPixels{}; // caption font's pixel size
    int figurePixels{};  // figure font's pixel size
};

// The readout's arrangement for a window of `size` (logical pixels): a level bar at the left;
// M large on top; S and I, then LRA and TP below; the three maxima in the bottom row. Every
// figure's type grows with the window; the figures of one row share one size.
struct ReadoutLayout {
    QRect bar;
    std::array<ReadoutCell, 8> cells; // M, S, I, LRA, TP, Max M, Max S, Max TP
};

// Draws the readout window's contents. Pure drawing: the window only hands it a painter.
class ReadoutPainter {
public:
    // The cells filled with the figures and their marks: a loudness (M, S, I) above the
    // target's tolerance is marked "above target", a true peak above the limit "over limit",
    // by text and by colour.
    // Figures that no longer follow the sound (figureStale) are marked stale.
    static ReadoutLayout layout(QSize size, const ReadoutFigures& figures,
                                const MeterNumbers& numbers,
                                const MeterState& state = MeterState{MeterState::Live});
    // Everything, on a painter whose device is `size` logical pixels at ratio `dpr`. `reading`
    // draws the level bar (empty without one). The state's text (stateText) stands at the top
    // right; stale figures, and the bar of a stale M, are dimmed. `overHeld` keeps the bar's
    // over indication after the reading that passed the limit (peak hold).
    static void paint(QPainter& painter, QSize size, const MeterReading* reading,
                      const ReadoutFigures& figures, const MeterNumbers& numbers, qreal dpr,
                      const MeterState& state = MeterState{MeterState::Live},
                      bool overHeld = false);
    // The same into an image of that size and ratio (tests, screenshots).
    static QImage render(QSize size, qreal dpr, const MeterReading* reading,
                         const ReadoutFigures& figures, const MeterNumbers& numbers,
                         const MeterState& state = MeterState{MeterState::Live});
    // The state's text: where it stands (logical pixels) in a window of `size`, and its colour.
    static QRect stateRect(QSize size, const MeterState& state);
    // The figures in words, for screen readers: "M -23.0 LUFS, S ..., TP -1.2 dBTP over limit".
    static QString spoken(const ReadoutFigures& figures, const MeterNumbers& numbers,
                          const MeterState& state = MeterState{MeterState::Live});
    // One figure's words: its value with unit and mark, "held" when stale ("-23.0 LUFS above
    // target").
    static QString spokenValue(const ReadoutCell& cell);
    // The colour a stale figure is drawn in instead of `colour`.
    static QColor dimmed(const QColor& colour);
    // The mark's words: "above target", "over limit", or empty.
    static QString markText(ReadoutCell::Mark mark);
};

} // namespace quorla
