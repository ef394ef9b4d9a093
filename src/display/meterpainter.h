#pragma once

#include "base/systemname.h"
#include "display/filegraph.h"
#include "display/meterarith.h"
#include "measurement/meterreading.h"

#include <deque>
#include <optional>
#include <QImage>
#include <QSize>
#include <QString>
#include <vector>

namespace quorla {

// The target's tolerance when the fields hold no standard's values, LU.
inline constexpr double kDefaultToleranceLU = 1.0;

// What the drawing takes from the preferences.
struct MeterNumbers {
    std::optional<double> target; // loudness target, LUFS; nothing when it cannot be read
    QString truepeak;             // true-peak limit, dBFS, as the user typed it
    bool safeColours = false;     // the palette for colour-blind eyes
    // How far the loudness may lie either side of the target (LU): the target band's half
    // height, above which a level counts as above target.
    double tolerance = kDefaultToleranceLU;
    ScaleRange range{}; // the levels the panels span
};

// What the maxima readout shows: the loudest moments since Start or the last reset.
struct MaximaReadout {
    double momentary;   // highest M, LUFS; -inf while there is none
    double shortTerm;   // highest S, LUFS
    double truePeak;    // highest true peak of any channel, dBFS
    bool paused;        // I and LRA are held
    bool stale = false; // the run has ended: the figures stand still and are drawn dimmed

    bool operator==(const MaximaReadout& o) const {
        return momentary == o.momentary && shortTerm == o.shortTerm && truePeak == o.truePeak &&
               paused == o.paused && stale == o.stale;
    }
};

// What the time axis along the plot's bottom edge tells: the time before now for the live
// graph (one column per reading), or a file's own time across the whole width.
struct TimeAxis {
    bool live = true;
    double columnSeconds = 0.1;        // live: audio per graph column, s
    std::optional<double> fileSeconds; // file: its duration, s
};

// Draws the meter's panels into images, from a size, the preferences' numbers and readings.
// No widget and no window: the main window only puts the images on its labels.
//
// The plot follows the static-art pattern: `plot` renders band and grid (and, when asked, a
// history) once per size, `cleanColumn` cuts the one-pixel strip of band and grid, and `scroll`
// composes one reading onto the previous image (`scrollInPlace` onto the same one, without a
// new image). Every image is `size` pixels large and opaque (RGB32, so showing it needs no
// blending); an empty size gives a null image.
//
// Sizes are logical pixels. On a screen of device-pixel ratio `dpr` an image holds
// deviceSize(size, dpr) pixels and carries that ratio, so it is shown at its logical size with
// every device pixel drawn: band, grid, bar and graph are drawn in device pixels with the
// widths scaled by the ratio, the scale's labels at the ratio's resolution. The graph moves by
// graphColumnWidth(dpr) device pixels per reading: one logical pixel at whole ratios, one
// device pixel between them (1.5), so that no column ever straddles two device pixels.
class MeterPainter {
public:
    static QSize deviceSize(QSize size, qreal dpr);
    static int graphColumnWidth(qreal dpr);

    // A panel of the meter's background colour.
    static QImage blank(QSize size, qreal dpr = 1);

    // The scale: outlined labels (stroked in black, filled light) of every second LU. Windows
    // draws fonts smaller.
    static QImage scale(QSize size, PlatformForm form, qreal dpr = 1,
                        const ScaleRange& range = ScaleRange{});

    // The level bar of one reading: a rectangle rising from the bottom edge to the momentary
    // level, above the target's tolerance in the high colour with horizontal ribs; when the
    // reading passes the true-peak limit it takes the warning colour and diagonal stripes, so
    // the warning shows without colour too. A level off the scale pins the bar at the edge it
    // passed (full, or a stub at the bottom) with an arrow pointing off the scale. `drawn` tells
    // whether the level could be drawn (an empty panel otherwise). `overHeld` draws the warning
    // although this reading passes no limit: an earlier one did, moments ago (peak hold).
    static QImage bar(QSize size, const MeterReading& reading, const MeterNumbers& numbers,
                      bool* drawn = nullptr, qreal dpr = 1, bool overHeld = false);

    // The plot panel: the target band (the tolerance either side of the target) and the 2 LU
    // grid; with a history (newest first), one graph column per reading, the newest at the
    // right edge. A column above the tolerance takes the high colour and ribs there; one off
    // the scale is clamped to its edge, which carries a double line. A warning column is full
    // height in the warning colour with a light mark along the top edge, overMarkWidth wide.
    static QImage plot(QSize size, const MeterNumbers& numbers,
                       const std::deque<MeterReading>* history = nullptr, qreal dpr = 1);

    // The clean one-pixel strip that enters at the right edge: band and grid only (device
    // pixels, ratio 1).
    static QImage cleanColumn(const QImage& plot);

    // One scroll step on a plot of `size`: `previous` moved one column left, the clean column
    // entering at the right edge with the reading's graph line. A previous image of another
    // size, or a column of another height, starts from the background.
    static QImage scroll(QSize size, const QImage& previous, const QImage& column,
                         const MeterReading& reading, const MeterNumbers& numbers, qreal dpr = 1);

    // The maxima readout laid over the plot's top left corner: "Max  M .. S .. TP ..", the
    // true peak above the limit framed in the warning colour (its figure as bright as the
    // others, so that no colour vision loses it), and below it, while paused, "I and LRA
    // paused". A box behind the lines drawn; the rest of the image is transparent. Always
    // readoutSize() large. Stale figures are dimmed.
    static QImage readout(const MaximaReadout& values, const MeterNumbers& numbers, qreal dpr = 1);
    static QSize readoutSize();
    // The readout's first line: its text up to the true peak, and the true peak's value.
    static QString maximaText(const MaximaReadout& values);
    static QString maximaPeakText(const MaximaReadout& values);
    static QString pausedText();
    // Where the true peak's figure stands in the readout (logical pixels), and its frame
    // when over the limit.
    static QRect maximaPeakRect(const MaximaReadout& values);
    // The same step on `plot` itself: no image is made and, when nothing else shares its
    // pixels, none is copied. False (and `plot` untouched) when the column does not fit it.
    static bool scrollInPlace(QImage& plot, const QImage& column, const MeterReading& reading,
                              const MeterNumbers& numbers);

    // A whole file on the plot panel: band and grid, then the file's readings fitted to the
    // width, each column the loudest short-term level of its stretch, full height and red
    // where the stretch's true peak passed the limit.
    static QImage wholeFile(QSize size, const MeterNumbers& numbers,
                            const std::vector<FilePoint>& points, qreal dpr = 1);

    // The time axis laid along the plot's bottom edge: a tick and a label every interval, the
    // interval the shortest of 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min, 1 h that keeps
    // the labels timeAxisSpacing apart. Transparent but for ticks and labels; `size` is the
    // axis strip's (the plot's width, timeAxisHeight high).
    static QImage timeAxis(QSize size, const TimeAxis& axis, qreal dpr = 1);
    static int timeAxisHeight();
    // A label: "-10 s", "-2 min" before now; "1:30", "1:02:03" into a file.
    static QString timeLabel(double seconds, bool live);
    // Where the labels stand: seconds (before now, or into the file) and x, logical pixels.
    static std::vector<std::pair<double, double>> timeTicks(int width, const TimeAxis& axis,
                                                            qreal dpr = 1);

    // The scale beside the plot, as the window shows them: one image as high as the higher, in
    // device pixels.
    static QImage withScale(const QImage& scale, const QImage& plot);
};

} // namespace quorla
