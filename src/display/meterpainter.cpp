/*
 * Draws the loudness meter's panels, readout and time axis as images, with no state kept between
 * calls. Level panels start from a blank image, turn levels into rows through the shared meter
 * arithmetic and paint in device pixels, while text is laid out in logical pixels and scaled by
 * the painter. A live graph can be drawn whole from its history and then moved on one reading at a
 * time, with a clean strip of band and grid filling the freed columns. A whole file uses the same
 * background and level lines, but its readings are first fitted to the columns.
 */
#include "display/meterpainter.h"

#include "display/meterarith.h"
#include "display/meterstyle.h"
#include "measurement/figuretext.h"
#include "measurement/integrationtext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace quorla {

namespace {

using namespace meterstyle;

// While it lives, the image is painted in device pixels: a painter on it takes no ratio.
class DevicePixels {
public:
    // Has to be made before the painter, which takes up the image's ratio when it begins. Locals
    // are destroyed in reverse order, so the old ratio comes back only after painting has ended.
    explicit DevicePixels(QImage& image) : image_(image), dpr_(image.devicePixelRatio()) {
        image_.setDevicePixelRatio(1);
    }
    ~DevicePixels() { image_.setDevicePixelRatio(dpr_); }
    DevicePixels(const DevicePixels&) = delete;
    DevicePixels& operator=(const DevicePixels&) = delete;

private:
    QImage& image_;
    qreal dpr_;
};

// At least 1, so that thin lines survive a ratio below 1 and the periods used as divisors are
// never zero. A length of 3 at ratio 1.5 becomes 5.
int scaled(int logical, qreal dpr) {
    return std::max(1, qRound(logical * dpr));
}

// Ribs across [top, bottom) rows of a column or bar from x, `width` wide: one row in every
// ribPeriod, counted from the band's top row so that they line up across the columns.
void drawRibs(QPainter& painter, int x, int width, int top, int bottom, int bandTopRow,
              const QColor& colour, qreal dpr) {
    const int period = scaled(ribPeriod, dpr);
    const int thick = scaled(1, dpr);
    // With the band's top at row 100, a period of 4 and a thickness of 1, rows 99, 95 and 91 are
    // ribs. The test against 0 is needed because the remainder of a negative number is negative in
    // C++ and would pass as a rib on rows inside the band.
    for (int y = bottom - 1; y >= top; --y)
        if ((bandTopRow - 1 - y) % period < thick && (bandTopRow - 1 - y) >= 0)
            painter.fillRect(QRect(x, y, width, 1), colour);
}

// The double line at a graph column's top or bottom edge: its level lies off the scale.
void drawEdgeMark(QPainter& painter, int x, int width, int h, bool atTop, const QColor& colour,
                  qreal dpr) {
    const int line = scaled(edgeMarkLine, dpr);
    const int gap = scaled(edgeMarkGap, dpr);
    // For lines of 2 rows, a gap of 3 and a panel of 100 rows, the top mark covers rows 0-1 and
    // 5-6, the bottom mark rows 98-99 and 93-94.
    for (const int from : {0, line + gap}) {
        const int y = atTop ? from : h - from - line;
        painter.fillRect(QRect(x, y, width, line), colour);
    }
}

// A graph line `width` device pixels wide at column x, from the short-term level down to the
// bottom edge. Above the target's tolerance it takes the high colour and ribs; a level off the
// scale is clamped to the edge it passed, which carries the double line. A warning fills the
// column (its mark is drawMarks' work). Left out when its level cannot be drawn.
void drawLevelLine(QPainter& painter, std::optional<double> level, bool warns,
                   const MeterNumbers& numbers, int x, int h, int width, qreal dpr) {
    const MeterColours& c = colours(numbers.safeColours);
    // Comes before the level is looked at, so a reading over the peak limit is shown even when its
    // loudness cannot be read.
    if (warns) {
        painter.fillRect(QRect(x, 0, width, h), c.graphWarning);
        return;
    }
    if (!level || !numbers.target)
        return;
    // Rows count downwards and heights upwards: at a target of -23 on the usual scale, a level of
    // -23 in a panel of 360 rows has height 240 and so starts at row 120.
    const double height = levelHeight(*level, *numbers.target, h, numbers.range);
    const std::optional<int> top = toPixel(h - height);
    // An infinite or NaN level ends here, before the test against the scale, so it gets no edge
    // mark either.
    if (!top)
        return;
    const OffScale off = offScale(*level, *numbers.target, numbers.range);
    // Has to precede the test of the row against h: a level below the scale has a negative height,
    // and that test would drop it without a mark.
    if (off == OffScale::Below) {
        drawEdgeMark(painter, x, width, h, false, c.offScale, dpr);
        return;
    }
    if (*top >= h)
        return;
    const int from = std::max(0, *top);
    const int band = bandTop(h, numbers.tolerance, numbers.range);
    // The clamp needs from <= h, which the return above ensures. With the line starting at row 80
    // and the band at row 110, rows 80 to 109 are high; a line starting below the band's top gives
    // high == from and no high part.
    const int high = std::clamp(band, from, h);
    painter.fillRect(QRect(x, from, width, h - from), c.graph);
    if (high > from) {
        painter.fillRect(QRect(x, from, width, high - from), c.graphHigh);
        drawRibs(painter, x, width, from, high, band, c.rib, dpr);
    }
    if (off == OffScale::Above)
        drawEdgeMark(painter, x, width, h, true, c.offScale, dpr);
}

// The mark along the top edge over a warning column, overMarkWidth wide: it reaches left over
// the columns before the warning one, so that a single over shows as more than a hairline.
void drawOverMark(QPainter& painter, const MeterNumbers& numbers, int x, int width, qreal dpr) {
    // A column at x = 100 that is 1 pixel wide, with a mark of 5, is marked from 96 to 100: the
    // right edge stays on the column and the growth goes left, cut off at the image's edge.
    const int wide = std::max(width, scaled(overMarkWidth, dpr));
    const int left = std::max(0, x + width - wide);
    painter.fillRect(QRect(left, 0, x + width - left, scaled(warningMarkRows, dpr)),
                     colours(numbers.safeColours).warningMark);
}

// Shared by the functions that measure the readout and the one that draws it; a font set elsewhere
// would shift the frame and the box against the text.
QFont readoutFont() {
    QFont font;
    font.setPointSize(readoutFontPoints);
    font.setBold(true);
    return font;
}

// The graph line of one reading, and its over mark.
void drawGraphLine(QPainter& painter, const MeterReading& r, const MeterNumbers& numbers, int x,
                   int h, int width, qreal dpr, bool mark = true) {
    // The mark can be left to the caller, as plot does: it draws from new to old, and a later line
    // would cover a mark reaching over its column.
    const bool warns = peakWarns(r, numbers.truepeak);
    drawLevelLine(painter, readNumber(r.S), warns, numbers, x, h, width, dpr);
    if (warns && mark)
        drawOverMark(painter, numbers, x, width, dpr);
}

// The bar's arrow at its top (a level above the scale) or bottom (below it) end.
void drawArrow(QPainter& painter, int w, int h, bool up, const QColor& colour) {
    const double tall = std::max(3.0, w * 0.6);
    QPolygonF arrow;
    if (up)
        arrow << QPointF(0, tall) << QPointF(w / 2.0, 0) << QPointF(w, tall);
    else
        arrow << QPointF(0, h - tall) << QPointF(w, h - tall) << QPointF(w / 2.0, h);
    // Smoothing is on for the slanted edges alone and switched off again, so the painter goes back
    // as it was. The outline in the background colour sets the arrow off from the bar.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(background, 1));
    painter.setBrush(colour);
    painter.drawPolygon(arrow);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

// Diagonal stripes over a warning bar, rising to the right, anchored at the bottom edge so
// that they stand still while the bar's height changes.
void drawHatch(QImage& image, const QRect& area, int h, const QColor& colour, qreal dpr) {
    const int period = scaled(hatchPeriod, dpr);
    const int stripe = scaled(hatchWidth, dpr);
    const QRgb ink = colour.rgb();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Writes raw pixels, so the image must have 32 bits per pixel, as blank makes it, and no
        // painter may be active on it.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int up = h - 1 - y;
        // With a period of 8 and a stripe of 3, the pixels where x + up leaves a remainder of 4, 5
        // or 6 are inked. Since up counts from the bottom row, the pattern does not depend on the
        // bar's height.
        for (int x = area.left(); x <= area.right(); ++x)
            if ((x + up) % period >= period / 2 && (x + up) % period < period / 2 + stripe)
                line[x] = ink;
    }
}

} // namespace

QSize MeterPainter::deviceSize(QSize size, qreal dpr) {
    return QSize(qRound(size.width() * dpr), qRound(size.height() * dpr));
}

// Whole device pixels, so that scrolling shifts the graph without resampling: ratio 1.5 gives 1,
// ratio 2 gives 2. The small addition keeps a ratio that rounding left just under 2 from falling
// to 1.
int MeterPainter::graphColumnWidth(qreal dpr) {
    return std::max(1, int(std::floor(dpr + 1e-9)));
}

// An empty size gives a null image, which callers must test before painting. The 32-bit format is
// relied on by the code that writes pixels directly.
QImage MeterPainter::blank(QSize size, qreal dpr) {
    const QSize pixels = deviceSize(size, dpr);
    if (pixels.isEmpty())
        return QImage();
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(background);
    image.setDevicePixelRatio(dpr);
    return image;
}

QImage MeterPainter::scale(QSize size, PlatformForm form, qreal dpr, const ScaleRange& range) {
    QImage image = blank(size, dpr);
    if (image.isNull())
        return image;
    const QFont font(QString::fromLatin1(scaleFontFamily),
                     form == PlatformForm::Windows ? scaleFontPointsWindows : scaleFontPoints,
                     QFont::Bold, false);
    // The labels are collected in one path so that the outline is stroked first and the bodies are
    // filled over its inner half; the other way round, the outline would eat into the digits.
    QPainterPath labels;
    for (int step = 0; step < scaleSteps(range); ++step) {
        const QString text = scaleLabel(step, range);
        if (!text.isEmpty())
            labels.addText(QPointF(kLabelX, scaleLabelBaseline(step, size.height(), range)), font,
                           text);
    }
    // Logical coordinates: the painter draws them at the image's ratio.
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.strokePath(labels, painter.pen());
    painter.fillPath(labels, labelBody);
    return image;
}

QImage MeterPainter::bar(QSize size, const MeterReading& reading, const MeterNumbers& numbers,
                         bool* drawn, qreal dpr, bool overHeld) {
    QImage image = blank(size, dpr);
    const int w = image.width();
    const int h = image.height();
    const std::optional<double> level = readNumber(reading.M);
    // NaN stands for a level or target that is missing, so the one test for a finite height below
    // covers these cases and infinite levels alike.
    const double height =
        level && numbers.target ? levelHeight(*level, *numbers.target, h, numbers.range) : qQNaN();
    // Set before the image is tested: it tells whether the level has a place on the scale, even if
    // the panel is empty.
    if (drawn)
        *drawn = std::isfinite(height);
    if (!std::isfinite(height) || image.isNull())
        return image;
    const MeterColours& c = colours(numbers.safeColours);
    // A held over keeps the warning look after the peak that caused it has passed, whatever the
    // present reading says.
    const bool warns = overHeld || peakWarns(reading, numbers.truepeak);
    // Level and target can be dereferenced here, because a finite height needs both.
    const OffScale off = offScale(*level, *numbers.target, numbers.range);
    // A level below the scale keeps a stub of the bar, pinned at the bottom edge.
    const int n = off == OffScale::Below ? scaled(pinnedBarRows, dpr)
                                         : std::min(toPixel(height).value_or(0), h);
    if (n > 0) {
        DevicePixels pixels(image);
        {
            // The inner block ends this painter before drawHatch writes to the image's memory
            // directly.
            QPainter painter(&image);
            // Rows h - n to h - 1; a bar above the top edge fills the panel and no more.
            painter.fillRect(QRect(0, h, w, -n), warns ? c.barWarning : c.bar);
            const int band = bandTop(h, numbers.tolerance, numbers.range);
            if (!warns && h - n < band) {
                // Above the target's tolerance: the high colour, with ribs.
                painter.fillRect(QRect(0, h - n, w, band - (h - n)), c.barHigh);
                drawRibs(painter, 0, w, h - n, band, band, c.rib, dpr);
            }
        }
        if (warns)
            drawHatch(image, QRect(0, h - n, w, n), h, c.hatch, dpr);
        // Painted last, with a painter of its own, so that the arrow lies over the stripes.
        if (off != OffScale::Inside) {
            QPainter painter(&image);
            drawArrow(painter, w, h, off == OffScale::Above, c.offScale);
        }
    }
    return image;
}

QImage MeterPainter::plot(QSize size, const MeterNumbers& numbers,
                          const std::deque<MeterReading>* history, qreal dpr) {
    QImage image = blank(size, dpr);
    if (image.isNull())
        return image;
    const int w = image.width();
    const int h = image.height();
    DevicePixels pixels(image);
    QPainter painter(&image);
    const ScaleRange& range = numbers.range;
    painter.fillRect(
        QRect(0, bandTop(h, numbers.tolerance, range), w, bandHeight(h, numbers.tolerance, range)),
        targetBand);
    painter.setPen(QPen(grid, scaled(gridPenWidth, dpr)));
    for (int line = 0; line < gridLines(range); ++line)
        painter.drawLine(0, gridRow(line, h, range), w, gridRow(line, h, range));
    // Without a history the panel holds just the band and the grid, which is the background
    // wholeFile draws on.
    if (history) {
        const int step = graphColumnWidth(dpr);
        const std::size_t count = std::min<std::size_t>(std::size_t(w / step), history->size());
        for (std::size_t i = 0; i < count; ++i)
            drawGraphLine(painter, (*history)[i], numbers, w - int(i) * step, h, step, dpr, false);
        // The over marks last: each reaches over older columns.
        for (std::size_t i = 0; i < count; ++i)
            if (peakWarns((*history)[i], numbers.truepeak))
                drawOverMark(painter, numbers, w - int(i) * step, step, dpr);
    }
    return image;
}

// Band and grid run straight across, so one column can stand for any other. It is taken at the
// left edge and is clean only while no graph line or over mark has reached that edge: take it from
// a plot without history, or before the graph fills the panel.
QImage MeterPainter::cleanColumn(const QImage& plot) {
    if (plot.isNull())
        return QImage();
    QImage strip = plot.copy(0, 0, 1, plot.height());
    strip.setDevicePixelRatio(1);
    return strip;
}

QImage MeterPainter::scroll(QSize size, const QImage& previous, const QImage& column,
                            const MeterReading& reading, const MeterNumbers& numbers, qreal dpr) {
    const QSize pixels = deviceSize(size, dpr);
    const int w = pixels.width();
    const int h = pixels.height();
    if (w <= 0 || h <= 0)
        return QImage();
    const int step = std::min(graphColumnWidth(dpr), w);
    QImage image(pixels, QImage::Format_RGB32);
    // A new QImage holds undefined pixels. When both sources fit, the copies below cover every
    // pixel and the fill can be spared; otherwise parts would stay undefined.
    if (previous.size() != pixels || column.height() != h)
        image.fill(background);
    // The ratio is changed on a copy, so the caller's image keeps its own.
    QImage source = previous;
    source.setDevicePixelRatio(1);
    {
        QPainter painter(&image);
        // Source mode replaces pixels instead of blending them with what the new image holds; the
        // graph line afterwards needs normal blending again.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // At width 300 and step 2, columns 2 to 299 move to 0 to 297, then 298 and 299 get the
        // clean strip and the new line.
        painter.drawImage(0, 0, source, step, 0, w - step, h);
        for (int x = w - step; x < w; ++x)
            painter.drawImage(x, 0, column);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drawGraphLine(painter, reading, numbers, w - step, h, step, dpr);
    }
    image.setDevicePixelRatio(dpr);
    return image;
}

// Stops before the peak figure, which maximaPeakText supplies, so that the figure can be framed
// and placed by itself. The blank at the end is part of the measured width and keeps the two
// apart.
QString MeterPainter::maximaText(const MaximaReadout& values) {
    return QStringLiteral("Max  M %1  S %2  TP ")
        .arg(figureText(loudnessFigure(values.momentary)),
             figureText(loudnessFigure(values.shortTerm)));
}

QString MeterPainter::maximaPeakText(const MaximaReadout& values) {
    return figureText(peakFigure(values.truePeak));
}

QString MeterPainter::pausedText() {
    return QStringLiteral("I and LRA paused");
}

// In logical pixels, measured from the same text and font as readout draws: the figure's box with
// 2 pixels more on the left and right and 1 above and below. A change to the text's place in
// readout has to be made here too.
QRect MeterPainter::maximaPeakRect(const MaximaReadout& values) {
    const QFontMetrics metrics(readoutFont());
    const int x = readoutPadding + metrics.horizontalAdvance(maximaText(values));
    return QRect(x - 2, readoutPadding - 1, metrics.horizontalAdvance(maximaPeakText(values)) + 4,
                 metrics.height() + 2);
}

// Does not depend on the present values and includes the second line even when nothing is paused,
// so the readout's image keeps its size while the figures change.
QSize MeterPainter::readoutSize() {
    const QFontMetrics metrics(readoutFont());
    // Wide enough for the longest values the analyser prints.
    const MaximaReadout widest{-120.6, -120.6, -120.7, true};
    const int width = metrics.horizontalAdvance(maximaText(widest) + maximaPeakText(widest));
    // Room for the frame of an over on the right.
    return QSize(width + 2 * readoutPadding + 4, 2 * metrics.height() + 2 * readoutPadding);
}

QImage MeterPainter::readout(const MaximaReadout& values, const MeterNumbers& numbers, qreal dpr) {
    // The image has the fixed full size, but the box is filled only as far as the present text
    // needs; the alpha format leaves the rest transparent.
    QImage image(deviceSize(readoutSize(), dpr), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    const QFont font = readoutFont();
    const QFontMetrics metrics(font);
    const QString head = maximaText(values);
    const QString peak = maximaPeakText(values);
    const int lines = values.paused ? 2 : 1;
    const int width = values.paused ? std::max(metrics.horizontalAdvance(head + peak),
                                               metrics.horizontalAdvance(pausedText()))
                                    : metrics.horizontalAdvance(head + peak);

    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.fillRect(
        QRect(0, 0, width + 2 * readoutPadding, lines * metrics.height() + 2 * readoutPadding),
        readoutBox);
    painter.setFont(font);
    const int baseline = readoutPadding + metrics.ascent();
    const QColor text = values.stale ? readoutStale : readoutText;
    painter.setPen(text);
    painter.drawText(readoutPadding, baseline, head);
    if (peakPasses(values.truePeak, numbers.truepeak)) {
        // The over: a frame in the warning colour around a figure as bright as the others.
        const QRect frame = maximaPeakRect(values);
        QColor ink = colours(numbers.safeColours).readoutWarning;
        // Divides the colour's brightness by 1.6, so that an over among stale figures is dimmed
        // along with them.
        if (values.stale)
            ink = ink.darker(160);
        // Two fills make the frame: the whole rectangle in the warning colour, then one smaller by
        // overFrameWidth on each side.
        painter.fillRect(frame, ink);
        painter.fillRect(
            frame.adjusted(overFrameWidth, overFrameWidth, -overFrameWidth, -overFrameWidth),
            readoutOverBox);
    }
    // The figure comes after the frame, whose fills would otherwise cover it.
    painter.setPen(text);
    painter.drawText(readoutPadding + metrics.horizontalAdvance(head), baseline, peak);
    if (values.paused) {
        painter.setPen(values.stale ? readoutStale : readoutPaused);
        painter.drawText(readoutPadding, baseline + metrics.height(), pausedText());
    }
    return image;
}

QImage MeterPainter::wholeFile(QSize size, const MeterNumbers& numbers,
                               const std::vector<FilePoint>& points, qreal dpr) {
    QImage image = plot(size, numbers, nullptr, dpr);
    if (image.isNull())
        return image;
    const int h = image.height();
    const int step = graphColumnWidth(dpr);
    // Read once, as the points already hold numbers. The comparison is strict, like that of
    // peakWarns, so a peak equal to the limit does not warn, nor does a column whose peak is -inf.
    const std::optional<double> limit = readNumber(numbers.truepeak);
    DevicePixels pixels(image);
    QPainter painter(&image);
    // Whole columns only: 301 pixels at a step of 2 give 150 columns, and the last pixel keeps the
    // plain background.
    const std::vector<GraphColumn> columns = fitColumns(points, image.width() / step);
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const bool warns = limit && columns[x].peak > *limit;
        drawLevelLine(painter, columns[x].S, warns, numbers, int(x) * step, h, step, dpr);
    }
    for (std::size_t x = 0; x < columns.size(); ++x)
        if (limit && columns[x].peak > *limit)
            drawOverMark(painter, numbers, int(x) * step, step, dpr);
    return image;
}

// Does the work of scroll within the given image. On false the plot is untouched, and the caller
// has to get its picture another way. If another QImage shares the pixels, the first write copies
// them all, so the saving needs an unshared image.
bool MeterPainter::scrollInPlace(QImage& plot, const QImage& column, const MeterReading& reading,
                                 const MeterNumbers& numbers) {
    const int w = plot.width();
    const int h = plot.height();
    // Rows are moved as 32-bit values, so another depth would be read beyond the row's end or torn
    // apart.
    if (plot.isNull() || plot.depth() != 32 || column.height() != h || column.width() != 1)
        return false;
    const qreal dpr = plot.devicePixelRatio();
    const int step = std::min(graphColumnWidth(dpr), w);
    // Same format as the plot, so that a pixel's raw value can be copied without conversion.
    const QImage strip = column.convertToFormat(plot.format());
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint32*>(plot.scanLine(y));
        // The two ranges overlap whenever the step is less than half the width, which memmove
        // allows and memcpy does not.
        std::memmove(line, line + step, std::size_t(w - step) * sizeof(quint32));
        const quint32 clean = reinterpret_cast<const quint32*>(strip.constScanLine(y))[0];
        std::fill(line + w - step, line + w, clean);
    }
    // The painter begins only once the direct writes are done.
    DevicePixels pixels(plot);
    QPainter painter(&plot);
    drawGraphLine(painter, reading, numbers, w - step, h, step, dpr);
    return true;
}

// Has to match the layout in timeAxis: one free row, the label, one free row, then the ticks at
// the bottom.
int MeterPainter::timeAxisHeight() {
    QFont font;
    font.setPointSize(timeAxisFontPoints);
    return QFontMetrics(font).height() + timeTickRows + 2;
}

// A live label is an age with up to three significant digits: 90 seconds give "-1.5 min". A file
// label is a position: 65 seconds give "1:05" and 3725 give "1:02:05".
QString MeterPainter::timeLabel(double seconds, bool live) {
    const qint64 whole = qRound64(seconds);
    if (live) {
        if (whole < 60)
            return QStringLiteral("-%1 s").arg(whole);
        if (whole < 3600)
            return QStringLiteral("-%1 min").arg(QString::number(whole / 60.0, 'g', 3));
        return QStringLiteral("-%1 h").arg(QString::number(whole / 3600.0, 'g', 3));
    }
    const qint64 h = whole / 3600, m = whole / 60 % 60, sec = whole % 60;
    return h > 0 ? QStringLiteral("%1:%2:%3")
                       .arg(h)
                       .arg(m, 2, 10, QLatin1Char('0'))
                       .arg(sec, 2, 10, QLatin1Char('0'))
                 : QStringLiteral("%1:%2").arg(m).arg(sec, 2, 10, QLatin1Char('0'));
}

std::vector<std::pair<double, double>> MeterPainter::timeTicks(int width, const TimeAxis& axis,
                                                               qreal dpr) {
    std::vector<std::pair<double, double>> ticks;
    if (width <= 0)
        return ticks;
    // Logical pixels per second of audio.
    double perSecond = 0;
    // A live column is a whole number of device pixels, so its logical width is that number over
    // the ratio: at ratio 2 and 0.1 s per column, 1 logical pixel per column and 10 per second.
    // The lower bound prevents a division by zero.
    if (axis.live)
        perSecond = graphColumnWidth(dpr) / dpr / std::max(1e-3, axis.columnSeconds);
    else if (axis.fileSeconds && *axis.fileSeconds > 0)
        perSecond = width / *axis.fileSeconds;
    // Written as a negation so that NaN is turned away too: with it, neither end condition of the
    // tick loop would ever hold.
    if (!(perSecond > 0) || !std::isfinite(perSecond))
        return ticks;
    static const double kIntervals[] = {1,   2,   5,   10,   15,   30,   60,   120,
                                        300, 600, 900, 1800, 3600, 7200, 18000};
    // Starts as the longest interval, which stays when none is wide enough. With a spacing of 60
    // pixels and 5 pixels per second, 10 s gives 50 and is passed over; 15 s gives 75 and is
    // taken.
    double interval = kIntervals[std::size(kIntervals) - 1];
    for (const double i : kIntervals)
        if (i * perSecond >= timeAxisSpacing) {
            interval = i;
            break;
        }
    // Starts at 1, so time zero at the panel's edge gets no tick. Live ticks go left from the
    // right edge, file ticks right from the left edge, until one breaks a margin.
    for (int k = 1;; ++k) {
        const double t = k * interval;
        const double x = axis.live ? width - t * perSecond : t * perSecond;
        if (x < timeAxisMargin || x > width - timeAxisMargin)
            break;
        ticks.emplace_back(t, x);
    }
    return ticks;
}

QImage MeterPainter::timeAxis(QSize size, const TimeAxis& axis, qreal dpr) {
    QImage image(deviceSize(size, dpr), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    QFont font;
    font.setPointSize(timeAxisFontPoints);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int h = size.height();
    for (const auto& [seconds, x] : timeTicks(size.width(), axis, dpr)) {
        const QString text = timeLabel(seconds, axis.live);
        const int width = metrics.horizontalAdvance(text);
        // Centred on the tick with 2 pixels to spare on each side; the box keeps the label legible
        // over whatever lies beneath the axis.
        const QRectF box(x - width / 2.0 - 2, h - timeTickRows - metrics.height() - 1, width + 4,
                         metrics.height());
        painter.fillRect(box, readoutBox);
        painter.setPen(readoutText);
        painter.drawText(box, Qt::AlignCenter, text);
        // The tick starts on a whole logical pixel. The small addition keeps an x of 99.9999999 at
        // 100 instead of 99.
        painter.fillRect(QRectF(std::floor(x + 1e-6), h - timeTickRows, 1, timeTickRows),
                         readoutText);
    }
    return image;
}

QImage MeterPainter::withScale(const QImage& scale, const QImage& plot) {
    // Image widths and heights are pixel counts, whatever the ratio. The lower of the two is set
    // at the top, with background beneath it.
    const QSize size(scale.width() + plot.width(), std::max(scale.height(), plot.height()));
    QImage image = blank(size);
    if (image.isNull())
        return image;
    // Both drawn pixel for pixel, whatever ratio they were made for.
    QImage left = scale;
    QImage right = plot;
    left.setDevicePixelRatio(1);
    right.setDevicePixelRatio(1);
    QPainter painter(&image);
    painter.drawImage(0, 0, left);
    painter.drawImage(left.width(), 0, right);
    return image;
}

} // namespace quorla
