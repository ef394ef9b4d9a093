/*
 * Turns loudness figures into a picture and into words: eight figures in four rows beside a level
 * bar. A meter reading and the maxima first become plain figures; the layout step then gives each
 * one its cell, text, mark, stale flag and font sizes. Painting and the spoken text both start
 * from that layout, so a mark or a held figure shown on screen is also the one put into words. The
 * layout keeps its cells in the order of the Figure enum, and stale flags and captions are picked
 * by that index.
 */
#include "display/readoutpainter.h"

#include "display/meterarith.h"
#include "display/meterstyle.h"

#include <algorithm>
#include <cmath>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

namespace quorla {

namespace {

// Also the colour dimmed() mixes towards, so a new background shifts the stale colours and the
// bar's veil with it.
const QColor kBackground{16, 22, 24};
const QColor kFigure{236, 240, 242};
const QColor kCaption{165, 180, 186};
const QColor kRule{48, 58, 62};

// Shares of the content's height: M's row, the two rows of two, the maxima row.
constexpr double kRowShares[] = {0.38, 0.23, 0.23, 0.16};
// The caption line's share of a cell's height; the figure takes most of the rest.
constexpr double kCaptionShare = 0.24;
// Caption and figure take 0.94 of the row together, which leaves 0.06 for the gaps.
constexpr double kFigureShare = 0.70;
// The widest figure the analyser gives: loudness floors at -120.7.
const QString kWidestFigure = QStringLiteral("-120.7");

// Qt rejects a pixel size of zero or less, hence the floor of 1 for tiny panels.
QFont figureFont(int pixels) {
    QFont font = fixedWidthFont();
    font.setBold(true);
    font.setPixelSize(std::max(1, pixels));
    return font;
}

QFont captionFont(int pixels) {
    QFont font;
    font.setPixelSize(std::max(1, pixels));
    return font;
}

// The largest figure font (pixel size) up to `pixels` in which the widest figure fits `width`.
int fittingFigure(int pixels, double width) {
    // Text width grows about in step with pixel size, so one measurement at 100 px is scaled
    // instead of trying sizes in turn. If the widest figure took 360 px there, a cell 180 px wide
    // would allow 50 px. A width of zero or less ends at size 1.
    const QFontMetricsF at100(figureFont(100));
    const double per100 = at100.horizontalAdvance(kWidestFigure);
    return std::max(1, int(std::min<double>(pixels, width * 100.0 / per100)));
}

// The comparison is strict: with target -23 and tolerance 1, -22.0 carries no mark and -21.9 does.
// Without a value or a readable target there is no mark.
ReadoutCell::Mark loudnessMark(std::optional<double> value, const MeterNumbers& numbers) {
    return value && numbers.target && *value > *numbers.target + numbers.tolerance
               ? ReadoutCell::AboveTarget
               : ReadoutCell::None;
}

// The limit is handed on as the text the user typed; peakPasses does the comparing.
ReadoutCell::Mark peakMark(std::optional<double> value, const MeterNumbers& numbers) {
    return value && peakPasses(*value, numbers.truepeak) ? ReadoutCell::OverLimit
                                                         : ReadoutCell::None;
}

} // namespace

QFont fixedWidthFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFontInfo describes the font Qt really matched, not the one asked for, so this catches a
    // system "fixed" font that turns out proportional. Figures of changing digits would then shift
    // sideways.
    if (!QFontInfo(font).fixedPitch()) {
        font.setFamily(QStringLiteral("monospace"));
        // Steers Qt to a typewriter face where no family named monospace is installed.
        font.setStyleHint(QFont::TypeWriter);
    }
    return font;
}

ReadoutFigures readoutFigures(const MeterReading& reading, const MaximaReadout& maxima) {
    ReadoutFigures f;
    // FFmpeg's placeholders and levels below the meter are no figures.
    f.momentary = loudnessFigure(reading.M);
    f.shortTerm = loudnessFigure(reading.S);
    f.integrated = integratedFigure(reading.I);
    f.range = rangeFigure(reading.LRA, reading.I, reading.S);
    // One true peak stands for the whole reading: the highest over its channels.
    f.truePeak = peakFigure(highestPeak(reading));
    f.maxMomentary = loudnessFigure(maxima.momentary);
    f.maxShortTerm = loudnessFigure(maxima.shortTerm);
    f.maxTruePeak = peakFigure(maxima.truePeak);
    return f;
}

QString ReadoutPainter::markText(ReadoutCell::Mark mark) {
    switch (mark) {
    case ReadoutCell::AboveTarget:
        return QStringLiteral("above target");
    case ReadoutCell::OverLimit:
        return QStringLiteral("over limit");
    case ReadoutCell::None:
        break;
    }
    return QString();
}

QColor ReadoutPainter::dimmed(const QColor& colour) {
    // Two fifths of the way from the background: still legible, plainly not live.
    constexpr double kShare = 0.42;
    // The share weighs the given colour and the rest goes to the background: red 236 over 16 gives
    // 16 + 220 * 0.42 = 108.4, so 108. Alpha is dropped and the result is opaque.
    const auto mix = [](int a, int b) { return int(std::lround(b + (a - b) * kShare)); };
    return QColor(mix(colour.red(), kBackground.red()), mix(colour.green(), kBackground.green()),
                  mix(colour.blue(), kBackground.blue()));
}

// Geometry follows from the size alone; figures, numbers and state change just texts, marks and
// stale flags. At 400 x 300 the padding is 6, the bar 33 wide, and the cells start at x = 51 with
// 343 x 288 pixels to share. Sizes are floored at 1, so an empty size still gives a usable layout.
ReadoutLayout ReadoutPainter::layout(QSize size, const ReadoutFigures& f,
                                     const MeterNumbers& numbers, const MeterState& state) {
    ReadoutLayout out;
    const int w = std::max(1, size.width());
    const int h = std::max(1, size.height());
    const int pad = std::max(6, h / 50);
    const int barWidth = std::clamp(w / 12, 16, 72);
    out.bar = QRect(pad, pad, barWidth, std::max(1, h - 2 * pad));
    const int left = out.bar.right() + 1 + 2 * pad;
    const int width = std::max(1, w - left - pad);
    const int height = std::max(1, h - 2 * pad);

    const struct {
        const char* caption;
        const char* unit;
        std::optional<double> value;
        ReadoutCell::Mark mark;
    } rows[8] = {
        {"M", "LUFS", f.momentary, loudnessMark(f.momentary, numbers)},
        {"S", "LUFS", f.shortTerm, loudnessMark(f.shortTerm, numbers)},
        {"I", "LUFS", f.integrated, loudnessMark(f.integrated, numbers)},
        {"LRA", "LU", f.range, ReadoutCell::None},
        {"TP", "dBTP", f.truePeak, peakMark(f.truePeak, numbers)},
        {"Max M", "LUFS", f.maxMomentary, ReadoutCell::None},
        {"Max S", "LUFS", f.maxShortTerm, ReadoutCell::None},
        {"Max TP", "dBTP", f.maxTruePeak, peakMark(f.maxTruePeak, numbers)},
    };
    // Cells per row, in order: M; S, I; LRA, TP; the three maxima.
    constexpr int kPerRow[] = {1, 2, 2, 3};
    int cell = 0;
    double top = pad;
    for (int row = 0; row < 4; ++row) {
        // Truncation keeps the rows inside the content: 288 pixels give 109, 66, 66 and 46,
        // together 287.
        const int rowHeight = int(height * kRowShares[row]);
        const int cellWidth = width / kPerRow[row];
        // The font is 0.8 of the caption line's share, and 9 px at the least to stay legible: a
        // row of 46 would give 8 and gets 9.
        const int caption = std::max(9, int(rowHeight * kCaptionShare * 0.8));
        const int figure =
            fittingFigure(int(rowHeight * kFigureShare), cellWidth - std::max(4.0, pad * 1.5));
        for (int i = 0; i < kPerRow[row]; ++i, ++cell) {
            ReadoutCell& c = out.cells[std::size_t(cell)];
            c.caption = QString::fromLatin1(rows[cell].caption);
            c.unit = QString::fromLatin1(rows[cell].unit);
            c.value = figureText(rows[cell].value);
            c.mark = rows[cell].mark;
            // The cast needs rows[] in the order of the Figure enum; moving an entry in one
            // without the other would dim the wrong figures.
            c.stale = figureStale(state, Figure(cell));
            c.rect = QRect(left + i * cellWidth, int(top), cellWidth, rowHeight);
            c.captionPixels = caption;
            c.figurePixels = figure;
        }
        top += rowHeight;
    }
    return out;
}

QRect ReadoutPainter::stateRect(QSize size, const MeterState& state) {
    const QString text = stateText(state);
    if (text.isEmpty())
        return QRect();
    // Empty figures will do, since just the M cell's rectangle and caption size are read here.
    const ReadoutLayout l = layout(size, ReadoutFigures{}, MeterNumbers{}, state);
    const ReadoutCell& m = l.cells[0];
    QFont font = captionFont(m.captionPixels);
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int inset = std::max(2, int(m.captionPixels * 0.3));
    // Half the M cell at most, so a long file name cannot run over the caption at the left;
    // paint() shortens the text to fit.
    const int room = m.rect.width() / 2;
    const int width = std::min(room, metrics.horizontalAdvance(text) + 2 * inset);
    return QRect(m.rect.right() - width, m.rect.top() + inset, width, metrics.height() + inset / 2);
}

void ReadoutPainter::paint(QPainter& painter, QSize size, const MeterReading* reading,
                           const ReadoutFigures& figures, const MeterNumbers& numbers, qreal dpr,
                           const MeterState& state, bool overHeld) {
    // Must come first: it covers the whole area, and render() hands over an image whose pixels are
    // not yet set.
    painter.fillRect(QRect(QPoint(0, 0), size), kBackground);
    const ReadoutLayout l = layout(size, figures, numbers, state);

    // The level bar: the main window's bar, warning stripes and palette included; veiled when
    // its level no longer follows the sound.
    const QImage bar =
        reading ? MeterPainter::bar(l.bar.size(), *reading, numbers, nullptr, dpr, overHeld)
                : MeterPainter::blank(l.bar.size(), dpr);
    painter.drawImage(l.bar.topLeft(), bar);
    // The bar shows the momentary level, so it follows the M cell: veiled for a stopped run or a
    // measured file, but not for a paused run, where M is still live.
    if (l.cells[0].stale) {
        QColor veil = kBackground;
        veil.setAlpha(150);
        painter.fillRect(l.bar, veil);
    }
    painter.setPen(kRule);
    // An outline one pixel wide reaches one pixel past its rectangle at the right and bottom, so
    // it is shrunk to stay on the bar.
    painter.drawRect(l.bar.adjusted(0, 0, -1, -1));

    // The state: what the figures stand for, when not a live run.
    if (const QRect place = stateRect(size, state); !place.isEmpty()) {
        QFont font = captionFont(l.cells[0].captionPixels);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(meterstyle::stateText);
        // Cutting the middle keeps a file name's beginning and its extension.
        const QString text =
            QFontMetrics(font).elidedText(stateText(state), Qt::ElideMiddle, place.width());
        painter.drawText(place, Qt::AlignRight | Qt::AlignVCenter, text);
    }

    // Switched on after the bar's outline, which is drawn without smoothing. The painter's hints,
    // font and pen stay changed on return.
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const meterstyle::MeterColours& colours = meterstyle::colours(numbers.safeColours);
    for (const ReadoutCell& c : l.cells) {
        QColor markColour = c.mark == ReadoutCell::OverLimit     ? colours.readoutWarning
                            : c.mark == ReadoutCell::AboveTarget ? colours.readoutHigh
                                                                 : kFigure;
        if (c.stale)
            markColour = dimmed(markColour);
        const QFont caption = captionFont(c.captionPixels);
        const QFontMetricsF captionMetrics(caption);
        const double inset = std::max(2.0, c.captionPixels * 0.3);
        const double captionBase = c.rect.top() + inset + captionMetrics.ascent();
        painter.setFont(caption);
        painter.setPen(c.stale ? dimmed(kCaption) : kCaption);
        // The mark's position is measured from this same text in the regular font, so the bold
        // mark starts two spaces after it.
        const QString head = c.caption + QStringLiteral("  ") + c.unit;
        painter.drawText(QPointF(c.rect.left() + inset, captionBase), head);
        if (c.mark != ReadoutCell::None) {
            QFont bold = caption;
            bold.setBold(true);
            painter.setFont(bold);
            painter.setPen(markColour);
            painter.drawText(
                QPointF(c.rect.left() + inset + captionMetrics.horizontalAdvance(head + "  "),
                        captionBase),
                markText(c.mark).toUpper());
        }
        const QFont figure = figureFont(c.figurePixels);
        const QFontMetricsF figureMetrics(figure);
        painter.setFont(figure);
        // Right-aligned, so the decimal points of a column stand under each other.
        const double x = c.rect.right() - inset - figureMetrics.horizontalAdvance(c.value);
        // The figure hangs just below the caption, but its baseline is held above the cell's
        // bottom edge when the row is too low for both.
        const double base = std::min<double>(captionBase + captionMetrics.descent() + inset * 0.5 +
                                                 figureMetrics.ascent() * 0.92,
                                             c.rect.bottom() - inset);
        if (c.mark == ReadoutCell::OverLimit) {
            // An over: a frame in the warning colour around a figure as bright as the others,
            // so that no colour vision sees it fainter than they are.
            const double pen = std::max(2.0, c.figurePixels / 14.0);
            const double pad = pen * 1.5;
            painter.setPen(QPen(markColour, pen));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(x - pad, base - figureMetrics.capHeight() - pad,
                                    figureMetrics.horizontalAdvance(c.value) + 2 * pad,
                                    figureMetrics.capHeight() + 2 * pad));
            // The warning colour has gone to the word and the frame by now. A figure above target,
            // in contrast, keeps its mark colour.
            markColour = c.stale ? dimmed(kFigure) : kFigure;
        }
        painter.setPen(markColour);
        painter.drawText(QPointF(x, base), c.value);
    }
}

QImage ReadoutPainter::render(QSize size, qreal dpr, const MeterReading* reading,
                              const ReadoutFigures& figures, const MeterNumbers& numbers,
                              const MeterState& state) {
    QImage image(MeterPainter::deviceSize(size, dpr), QImage::Format_RGB32);
    // An empty size gives a null image, which cannot be painted on, so it is returned as it is.
    if (image.isNull())
        return image;
    // Set before the painter is opened, so that paint() works in logical pixels while the image
    // holds device pixels.
    image.setDevicePixelRatio(dpr);
    QPainter painter(&image);
    paint(painter, size, reading, figures, numbers, dpr, state);
    return image;
}

// Joins value, unit, mark and hold, as in "-20.5 LUFS above target (held)". A bare "-" gets
// neither unit nor "(held)".
QString ReadoutPainter::spokenValue(const ReadoutCell& c) {
    QString part = c.value;
    if (c.value != QLatin1String("-"))
        part += QLatin1Char(' ') + c.unit;
    if (c.mark != ReadoutCell::None)
        part += QLatin1Char(' ') + markText(c.mark);
    if (c.stale && c.value != QLatin1String("-"))
        part += QStringLiteral(" (held)");
    return part;
}

QString ReadoutPainter::spoken(const ReadoutFigures& figures, const MeterNumbers& numbers,
                               const MeterState& state) {
    // The size is arbitrary: texts, marks and stale flags do not depend on it, and the rectangles
    // go unused.
    const ReadoutLayout l = layout(QSize(400, 300), figures, numbers, state);
    QStringList parts;
    if (!stateText(state).isEmpty())
        parts << stateText(state);
    for (const ReadoutCell& c : l.cells)
        parts << c.caption + QLatin1Char(' ') + spokenValue(c);
    return parts.join(QStringLiteral(", "));
}

} // namespace quorla
