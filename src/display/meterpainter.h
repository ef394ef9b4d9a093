#pragma once

#include "base/systemname.h"
#include "display/filegraph.h"
#include "measurement/meterreading.h"

#include <deque>
#include <optional>
#include <QImage>
#include <QSize>
#include <QString>
#include <vector>

namespace quorla {

// What the drawing takes from the preferences.
struct MeterNumbers {
    std::optional<double> target; // loudness target, LUFS; nothing when it cannot be read
    QString truepeak;             // true-peak limit, dBFS, as the user typed it
    bool safeColours = false;     // the palette for colour-blind eyes
};

// What the maxima readout shows: the loudest moments since Start or the last reset.
struct MaximaReadout {
    double momentary; // highest M, LUFS; -inf while there is none
    double shortTerm; // highest S, LUFS
    double truePeak;  // highest true peak of any channel, dBFS
    bool paused;      // I and LRA are held

    bool operator==(const MaximaReadout& o) const {
        return momentary == o.momentary && shortTerm == o.shortTerm && truePeak == o.truePeak &&
               paused == o.paused;
    }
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
    static QImage scale(QSize size, PlatformForm form, qreal dpr = 1);

    // The level bar of one reading: a rectangle rising from the bottom edge to the momentary
    // level; when the reading passes the true-peak limit it takes the warning colour and
    // diagonal stripes, so the warning shows without colour too. `drawn` tells whether the
    // level could be drawn (an empty panel otherwise).
    static QImage bar(QSize size, const MeterReading& reading, const MeterNumbers& numbers,
                      bool* drawn = nullptr, qreal dpr = 1);

    // The plot panel: the target band and the 2 LU grid; with a history (newest first), one
    // graph column per reading, the newest at the right edge. A warning column is full height
    // in the warning colour with a light mark along the top edge.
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
    // true peak red above the limit, and below it, while paused, "I and LRA paused". A box
    // behind the lines drawn; the rest of the image is transparent. Always readoutSize() large.
    static QImage readout(const MaximaReadout& values, const MeterNumbers& numbers, qreal dpr = 1);
    static QSize readoutSize();
    // The readout's first line: its text up to the true peak, and the true peak's value.
    static QString maximaText(const MaximaReadout& values);
    static QString maximaPeakText(const MaximaReadout& values);
    static QString pausedText();
    // The same step on `plot` itself: no image is made and, when nothing else shares its
    // pixels, none is copied. False (and `plot` untouched) when the column does not fit it.
    static bool scrollInPlace(QImage& plot, const QImage& column, const MeterReading& reading,
                              const MeterNumbers& numbers);

    // A whole file on the plot panel: band and grid, then the file's readings fitted to the
    // width, each column the loudest short-term level of its stretch, full height and red
    // where the stretch's true peak passed the limit.
    static QImage wholeFile(QSize size, const MeterNumbers& numbers,
                            const std::vector<FilePoint>& points, qreal dpr = 1);

    // The scale beside the plot, as the window shows them: one image as high as the higher, in
    // device pixels.
    static QImage withScale(const QImage& scale, const QImage& plot);
};

} // namespace quorla
