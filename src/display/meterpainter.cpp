#include "display/meterpainter.h"

#include "display/meterarith.h"
#include "display/meterstyle.h"

#include <cmath>
#include <QPainter>
#include <QPainterPath>

namespace quorla {

namespace {

using namespace meterstyle;

// A graph line at column x, from the short-term level down to the bottom edge; a warning
// fills the column. Left out when its level cannot be drawn.
void drawLevelLine(QPainter& painter, std::optional<double> level, bool warns,
                   const MeterNumbers& numbers, int x, int h) {
    painter.setPen(QPen(warns ? graphWarning : graph, graphPenWidth));
    double height = h;
    if (!warns) {
        if (!level || !numbers.target)
            return;
        height = levelHeight(*level, *numbers.target, h);
    }
    const std::optional<int> top = toPixel(h - height);
    if (!top)
        return;
    painter.drawLine(x, *top, x, h);
}

// The graph line of one reading.
void drawGraphLine(QPainter& painter, const MeterReading& r, const MeterNumbers& numbers, int x,
                   int h) {
    drawLevelLine(painter, readNumber(r.S), peakWarns(r, numbers.truepeak), numbers, x, h);
}

} // namespace

QImage MeterPainter::blank(QSize size) {
    if (size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    return image;
}

QImage MeterPainter::scale(QSize size, PlatformForm form) {
    QImage image = blank(size);
    if (image.isNull())
        return image;
    const QFont font(QString::fromLatin1(scaleFontFamily),
                     form == PlatformForm::Windows ? scaleFontPointsWindows : scaleFontPoints,
                     QFont::Bold, false);
    QPainterPath labels;
    for (int step = 0; step < kScaleSteps; ++step) {
        const QString text = scaleLabel(step);
        if (!text.isEmpty())
            labels.addText(QPointF(kLabelX, scaleLabelBaseline(step, image.height())), font, text);
    }
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.strokePath(labels, painter.pen());
    painter.fillPath(labels, labelBody);
    return image;
}

QImage MeterPainter::bar(QSize size, const MeterReading& reading, const MeterNumbers& numbers,
                         bool* drawn) {
    QImage image = blank(size);
    const int w = size.width();
    const int h = size.height();
    const std::optional<double> level = readNumber(reading.M);
    const double height =
        level && numbers.target ? levelHeight(*level, *numbers.target, h) : qQNaN();
    if (drawn)
        *drawn = std::isfinite(height);
    if (!std::isfinite(height) || image.isNull())
        return image;
    if (const std::optional<int> n = toPixel(height); n && *n > 0) {
        QPainter painter(&image);
        // Rows h - n to h - 1; a bar above the top edge fills the panel and no more.
        painter.fillRect(QRect(0, h, w, -std::min(*n, h)),
                         peakWarns(reading, numbers.truepeak) ? barWarning : meterstyle::bar);
    }
    return image;
}

QImage MeterPainter::plot(QSize size, const MeterNumbers& numbers,
                          const std::deque<MeterReading>* history) {
    QImage image = blank(size);
    if (image.isNull())
        return image;
    const int w = image.width();
    const int h = image.height();
    QPainter painter(&image);
    painter.fillRect(QRect(0, bandTop(h), w, bandHeight(h)), targetBand);
    painter.setPen(QPen(grid, gridPenWidth));
    for (int line = 0; line < kGridLines; ++line)
        painter.drawLine(0, gridRow(line, h), w, gridRow(line, h));
    if (history) {
        const std::size_t count = std::min<std::size_t>(std::size_t(w), history->size());
        for (std::size_t i = 0; i < count; ++i)
            drawGraphLine(painter, (*history)[i], numbers, w - int(i), h);
    }
    return image;
}

QImage MeterPainter::cleanColumn(const QImage& plot) {
    return plot.isNull() ? QImage() : plot.copy(0, 0, 1, plot.height());
}

QImage MeterPainter::scroll(QSize size, const QImage& previous, const QImage& column,
                            const MeterReading& reading, const MeterNumbers& numbers) {
    const int w = size.width();
    const int h = size.height();
    if (w <= 0 || h <= 0)
        return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (previous.size() != size || column.height() != h)
        image.fill(background);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, previous, 1, 0, w - 1, h);
    painter.drawImage(w - 1, 0, column);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    drawGraphLine(painter, reading, numbers, w - 1, h);
    return image;
}

QImage MeterPainter::wholeFile(QSize size, const MeterNumbers& numbers,
                               const std::vector<FilePoint>& points) {
    QImage image = plot(size, numbers);
    if (image.isNull())
        return image;
    const int h = image.height();
    const std::optional<double> limit = readNumber(numbers.truepeak);
    QPainter painter(&image);
    const std::vector<GraphColumn> columns = fitColumns(points, image.width());
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const bool warns = limit && columns[x].peak > *limit;
        drawLevelLine(painter, columns[x].S, warns, numbers, int(x), h);
    }
    return image;
}

QImage MeterPainter::withScale(const QImage& scale, const QImage& plot) {
    const QSize size(scale.width() + plot.width(), std::max(scale.height(), plot.height()));
    QImage image = blank(size);
    if (image.isNull())
        return image;
    QPainter painter(&image);
    painter.drawImage(0, 0, scale);
    painter.drawImage(scale.width(), 0, plot);
    return image;
}

} // namespace quorla
