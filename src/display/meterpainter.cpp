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

int scaled(int logical, qreal dpr) {
    return std::max(1, qRound(logical * dpr));
}

// A graph line `width` device pixels wide at column x, from the short-term level down to the
// bottom edge; a warning fills the column and marks the top edge. Left out when its level
// cannot be drawn.
void drawLevelLine(QPainter& painter, std::optional<double> level, bool warns,
                   const MeterNumbers& numbers, int x, int h, int width, qreal dpr) {
    const MeterColours& c = colours(numbers.safeColours);
    double height = h;
    if (!warns) {
        if (!level || !numbers.target)
            return;
        height = levelHeight(*level, *numbers.target, h);
    }
    const std::optional<int> top = toPixel(h - height);
    if (!top || *top >= h)
        return;
    const int from = std::max(0, *top);
    painter.fillRect(QRect(x, from, width, h - from), warns ? c.graphWarning : c.graph);
    if (warns)
        painter.fillRect(QRect(x, 0, width, scaled(warningMarkRows, dpr)), c.warningMark);
}

QFont readoutFont() {
    QFont font;
    font.setPointSize(readoutFontPoints);
    font.setBold(true);
    return font;
}

// The graph line of one reading.
void drawGraphLine(QPainter& painter, const MeterReading& r, const MeterNumbers& numbers, int x,
                   int h, int width, qreal dpr) {
    drawLevelLine(painter, readNumber(r.S), peakWarns(r, numbers.truepeak), numbers, x, h, width,
                  dpr);
}

// Diagonal stripes over a warning bar, rising to the right, anchored at the bottom edge so
// that they stand still while the bar's height changes.
void drawHatch(QImage& image, const QRect& area, int h, const QColor& colour, qreal dpr) {
    const int period = scaled(hatchPeriod, dpr);
    const int stripe = scaled(hatchWidth, dpr);
    const QRgb ink = colour.rgb();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int up = h - 1 - y;
        for (int x = area.left(); x <= area.right(); ++x)
            if ((x + up) % period >= period / 2 && (x + up) % period < period / 2 + stripe)
                line[x] = ink;
    }
}

} // namespace

QSize MeterPainter::deviceSize(QSize size, qreal dpr) {
    return QSize(qRound(size.width() * dpr), qRound(size.height() * dpr));
}

int MeterPainter::graphColumnWidth(qreal dpr) {
    return std::max(1, int(std::floor(dpr + 1e-9)));
}

QImage MeterPainter::blank(QSize size, qreal dpr) {
    const QSize pixels = deviceSize(size, dpr);
    if (pixels.isEmpty())
        return QImage();
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(background);
    image.setDevicePixelRatio(dpr);
    return image;
}

QImage MeterPainter::scale(QSize size, PlatformForm form, qreal dpr) {
    QImage image = blank(size, dpr);
    if (image.isNull())
        return image;
    const QFont font(QString::fromLatin1(scaleFontFamily),
                     form == PlatformForm::Windows ? scaleFontPointsWindows : scaleFontPoints,
                     QFont::Bold, false);
    QPainterPath labels;
    for (int step = 0; step < kScaleSteps; ++step) {
        const QString text = scaleLabel(step);
        if (!text.isEmpty())
            labels.addText(QPointF(kLabelX, scaleLabelBaseline(step, size.height())), font, text);
    }
    // Logical coordinates: the painter draws them at the image's ratio.
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.strokePath(labels, painter.pen());
    painter.fillPath(labels, labelBody);
    return image;
}

QImage MeterPainter::bar(QSize size, const MeterReading& reading, const MeterNumbers& numbers,
                         bool* drawn, qreal dpr) {
    QImage image = blank(size, dpr);
    const int w = image.width();
    const int h = image.height();
    const std::optional<double> level = readNumber(reading.M);
    const double height =
        level && numbers.target ? levelHeight(*level, *numbers.target, h) : qQNaN();
    if (drawn)
        *drawn = std::isfinite(height);
    if (!std::isfinite(height) || image.isNull())
        return image;
    if (const std::optional<int> n = toPixel(height); n && *n > 0) {
        const MeterColours& c = colours(numbers.safeColours);
        const bool warns = peakWarns(reading, numbers.truepeak);
        DevicePixels pixels(image);
        {
            QPainter painter(&image);
            // Rows h - n to h - 1; a bar above the top edge fills the panel and no more.
            painter.fillRect(QRect(0, h, w, -std::min(*n, h)), warns ? c.barWarning : c.bar);
        }
        if (warns)
            drawHatch(image, QRect(0, h - std::min(*n, h), w, std::min(*n, h)), h, c.hatch, dpr);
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
    painter.fillRect(QRect(0, bandTop(h), w, bandHeight(h)), targetBand);
    painter.setPen(QPen(grid, scaled(gridPenWidth, dpr)));
    for (int line = 0; line < kGridLines; ++line)
        painter.drawLine(0, gridRow(line, h), w, gridRow(line, h));
    if (history) {
        const int step = graphColumnWidth(dpr);
        const std::size_t count = std::min<std::size_t>(std::size_t(w / step), history->size());
        for (std::size_t i = 0; i < count; ++i)
            drawGraphLine(painter, (*history)[i], numbers, w - int(i) * step, h, step, dpr);
    }
    return image;
}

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
    if (previous.size() != pixels || column.height() != h)
        image.fill(background);
    QImage source = previous;
    source.setDevicePixelRatio(1);
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, source, step, 0, w - step, h);
        for (int x = w - step; x < w; ++x)
            painter.drawImage(x, 0, column);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drawGraphLine(painter, reading, numbers, w - step, h, step, dpr);
    }
    image.setDevicePixelRatio(dpr);
    return image;
}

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

QSize MeterPainter::readoutSize() {
    const QFontMetrics metrics(readoutFont());
    // Wide enough for the longest values the analyser prints.
    const MaximaReadout widest{-120.6, -120.6, -120.7, true};
    const int width = metrics.horizontalAdvance(maximaText(widest) + maximaPeakText(widest));
    return QSize(width + 2 * readoutPadding, 2 * metrics.height() + 2 * readoutPadding);
}

QImage MeterPainter::readout(const MaximaReadout& values, const MeterNumbers& numbers, qreal dpr) {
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
    painter.setPen(readoutText);
    painter.drawText(readoutPadding, baseline, head);
    painter.setPen(peakPasses(values.truePeak, numbers.truepeak)
                       ? colours(numbers.safeColours).readoutWarning
                       : readoutText);
    painter.drawText(readoutPadding + metrics.horizontalAdvance(head), baseline, peak);
    if (values.paused) {
        painter.setPen(readoutPaused);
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
    const std::optional<double> limit = readNumber(numbers.truepeak);
    DevicePixels pixels(image);
    QPainter painter(&image);
    const std::vector<GraphColumn> columns = fitColumns(points, image.width() / step);
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const bool warns = limit && columns[x].peak > *limit;
        drawLevelLine(painter, columns[x].S, warns, numbers, int(x) * step, h, step, dpr);
    }
    return image;
}

bool MeterPainter::scrollInPlace(QImage& plot, const QImage& column, const MeterReading& reading,
                                 const MeterNumbers& numbers) {
    const int w = plot.width();
    const int h = plot.height();
    if (plot.isNull() || plot.depth() != 32 || column.height() != h || column.width() != 1)
        return false;
    const qreal dpr = plot.devicePixelRatio();
    const int step = std::min(graphColumnWidth(dpr), w);
    const QImage strip = column.convertToFormat(plot.format());
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint32*>(plot.scanLine(y));
        std::memmove(line, line + step, std::size_t(w - step) * sizeof(quint32));
        const quint32 clean = reinterpret_cast<const quint32*>(strip.constScanLine(y))[0];
        std::fill(line + w - step, line + w, clean);
    }
    DevicePixels pixels(plot);
    QPainter painter(&plot);
    drawGraphLine(painter, reading, numbers, w - step, h, step, dpr);
    return true;
}

QImage MeterPainter::withScale(const QImage& scale, const QImage& plot) {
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
