#include "display/meterpainter.h"

#include "display/meterarith.h"
#include "display/meterstyle.h"
#include "measurement/figuretext.h"
#include "measurement/integrationtext.h"

#include <cmath>
#include <cstring>
#include <QFontMetrics>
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

QFont readoutFont() {
    QFont font;
    font.setPointSize(readoutFontPoints);
    font.setBold(true);
    return font;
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
    QImage image(size, QImage::Format_RGB32);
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
    QImage image(size, QImage::Format_RGB32);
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

QImage MeterPainter::readout(const MaximaReadout& values, const MeterNumbers& numbers) {
    QImage image(readoutSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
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
    painter.setPen(peakPasses(values.truePeak, numbers.truepeak) ? readoutWarning : readoutText);
    painter.drawText(readoutPadding + metrics.horizontalAdvance(head), baseline, peak);
    if (values.paused) {
        painter.setPen(readoutPaused);
        painter.drawText(readoutPadding, baseline + metrics.height(), pausedText());
    }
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

bool MeterPainter::scrollInPlace(QImage& plot, const QImage& column, const MeterReading& reading,
                                 const MeterNumbers& numbers) {
    const int w = plot.width();
    const int h = plot.height();
    if (plot.isNull() || plot.depth() != 32 || column.height() != h || column.width() != 1)
        return false;
    const QImage strip = column.convertToFormat(plot.format());
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint32*>(plot.scanLine(y));
        std::memmove(line, line + 1, std::size_t(w - 1) * sizeof(quint32));
        line[w - 1] = reinterpret_cast<const quint32*>(strip.constScanLine(y))[0];
    }
    QPainter painter(&plot);
    drawGraphLine(painter, reading, numbers, w - 1, h);
    return true;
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
