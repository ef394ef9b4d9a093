// The readout window's figures as its painter draws them: their marks, their growth with the
// window, and what stands still in each state.
#include "display/meterstyle.h"
#include "display/readoutpainter.h"
#include "support/pixels.h"

#include <gtest/gtest.h>
#include <QFontDatabase>
#include <QFontMetrics>

using namespace quorla;
using namespace quorla::test;

namespace {

MeterReading reading(QString m, QString s, QString i, QString tp) {
    return MeterReading{"1.0", m, s, i, "4.5", {tp, tp}, tp};
}

const MaximaReadout kNoMaxima{-qInf(), -qInf(), -qInf(), false};
const MeterNumbers kNumbers{-23.0, QStringLiteral("-1")};

// Rows of the cell that hold light figure ink.
int inkRows(const QImage& image, const QRect& cell, qreal dpr) {
    int rows = 0;
    for (int y = int(cell.top() * dpr); y < int((cell.bottom() + 1) * dpr); ++y) {
        bool ink = false;
        for (int x = int(cell.left() * dpr); x < int((cell.right() + 1) * dpr) && !ink; ++x) {
            const QColor c = image.pixelColor(x, y);
            ink = c.red() > 200 && c.green() > 200 && c.blue() > 200;
        }
        rows += ink;
    }
    return rows;
}

} // namespace

TEST(ReadoutFigures, NoValueShowsADash) {
    EXPECT_EQ(figureText(std::nullopt), "-");
    EXPECT_EQ(figureText(-qInf()), "-");
    EXPECT_EQ(figureText(qQNaN()), "-");
    EXPECT_EQ(figureText(-23.04), "-23.0");
    EXPECT_EQ(figureText(0.0), "0.0");

    const ReadoutFigures f = readoutFigures(
        MeterReading{"1.0", "-inf", "-70.0", "nan", "x", {"-inf", "-inf"}, "-inf"}, kNoMaxima);
    EXPECT_FALSE(f.momentary);
    EXPECT_EQ(f.shortTerm, -70.0);
    EXPECT_FALSE(f.integrated);
    EXPECT_FALSE(f.range);
    EXPECT_FALSE(f.truePeak);
    EXPECT_FALSE(f.maxTruePeak);
    const ReadoutLayout l = ReadoutPainter::layout({420, 320}, f, kNumbers);
    QStringList values;
    for (const ReadoutCell& c : l.cells)
        values << c.value;
    EXPECT_EQ(values, (QStringList{"-", "-70.0", "-", "-", "-", "-", "-", "-"}));
}

// A loudness more than 1 LU above the target and a true peak above the limit are marked by
// words and by colour; exactly at the tolerance or the limit nothing is marked.
TEST(ReadoutFigures, MarksTellOverTargetAndOverLimitInWordsAndColour) {
    const ReadoutFigures f =
        readoutFigures(reading("-20.0", "-21.9", "-22.0", "-0.5"), {-19.0, -21.0, -0.4, false});
    const ReadoutLayout l = ReadoutPainter::layout({420, 320}, f, kNumbers);
    EXPECT_EQ(l.cells[0].mark, ReadoutCell::AboveTarget); // M -20.0: 3 LU above
    EXPECT_EQ(l.cells[1].mark, ReadoutCell::AboveTarget); // S -21.9
    EXPECT_EQ(l.cells[2].mark, ReadoutCell::None);        // I -22.0: at the tolerance
    EXPECT_EQ(l.cells[4].mark, ReadoutCell::OverLimit);   // TP -0.5 over -1
    EXPECT_EQ(l.cells[7].mark, ReadoutCell::OverLimit);   // Max TP
    const QString spoken = ReadoutPainter::spoken(f, kNumbers);
    EXPECT_TRUE(spoken.contains("S -21.9 LUFS above target")) << spoken.toStdString();
    EXPECT_TRUE(spoken.contains("TP -0.5 dBTP over limit")) << spoken.toStdString();
    EXPECT_TRUE(spoken.contains("I -22.0 LUFS,")) << spoken.toStdString();

    const MeterReading r = reading("-20.0", "-21.9", "-22.0", "-0.5");
    for (const bool safe : {false, true}) {
        const MeterNumbers numbers{-23.0, QStringLiteral("-1"), safe};
        const meterstyle::MeterColours& c = meterstyle::colours(safe);
        const QImage image = ReadoutPainter::render({420, 320}, 1, &r, f, numbers);
        const auto count = [&](const QRect& cell, const QColor& colour) {
            int n = 0;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    n += image.pixel(x, y) == colour.rgb();
            return n;
        };
        // An over's figure stays as bright as the others inside a frame of the warning colour.
        EXPECT_GT(count(l.cells[4].rect, c.readoutWarning), 50) << safe;
        EXPECT_GT(inkRows(image, l.cells[4].rect, 1), 10) << safe;
        EXPECT_GT(inkRows(image, l.cells[7].rect, 1), 5) << safe;
        EXPECT_GT(count(l.cells[1].rect, c.readoutHigh), 50) << safe;
        EXPECT_EQ(count(l.cells[3].rect, c.readoutWarning), 0) << safe; // LRA carries no mark
        // The level bar shows the warning with its stripes.
        EXPECT_GT(count(l.bar, c.hatch), 20) << safe;
    }
}

// The figures grow with the window; the largest stays at least an eighth of its height, and
// every figure stays inside its cell and the window.
TEST(ReadoutFigures, FiguresGrowWithTheWindow) {
    const ReadoutFigures f =
        readoutFigures(reading("-23.4", "-23.0", "-23.0", "-1.5"), {-10, -12, -1, false});
    const MeterReading r = reading("-23.4", "-23.0", "-23.0", "-1.5");
    int previous = 0;
    for (const QSize size :
         {QSize(260, 200), QSize(420, 320), QSize(800, 600), QSize(1200, 700), QSize(1600, 1200)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        const ReadoutLayout l = ReadoutPainter::layout(size, f, kNumbers);
        const ReadoutCell& m = l.cells[0];
        EXPECT_GE(m.figurePixels * 8, size.height());
        EXPECT_GT(m.figurePixels, previous);
        previous = m.figurePixels;
        for (const ReadoutCell& c : l.cells) {
            EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(c.rect));
            EXPECT_LE(c.figurePixels, m.figurePixels);
            QFont font = fixedWidthFont();
            font.setBold(true);
            font.setPixelSize(c.figurePixels);
            EXPECT_LE(QFontMetrics(font).horizontalAdvance("-120.7"), c.rect.width());
        }
        // Drawn: the M figure's glyphs stand well over an eighth of the window high... in ink.
        const QImage image = ReadoutPainter::render(size, 2, &r, f, kNumbers);
        ASSERT_EQ(image.size(), size * 2);
        EXPECT_GE(inkRows(image, m.rect, 2) / 2.0, size.height() / 8.0 * 0.6);
    }
}

// What the figures stand for is said at the top right; figures that no longer follow the sound
// are dimmed, in ink and in words.
TEST(ReadoutFigures, StateIsSaidAndStaleFiguresAreDimmed) {
    const MeterReading r = reading("-24.0", "-24.5", "-25.0", "-3.0"); // below the target
    const ReadoutFigures f = readoutFigures(r, kNoMaxima);
    const QSize size(420, 320);
    const ReadoutLayout live = ReadoutPainter::layout(size, f, kNumbers);
    const QRect m = live.cells[0].rect;
    EXPECT_GT(inkRows(ReadoutPainter::render(size, 1, &r, f, kNumbers), m, 1), 20);
    EXPECT_TRUE(ReadoutPainter::stateRect(size, MeterState{MeterState::Live}).isEmpty());

    const MeterState stopped{MeterState::Stopped};
    const QImage image = ReadoutPainter::render(size, 1, &r, f, kNumbers, stopped);
    EXPECT_EQ(inkRows(image, m, 1), 0); // no light ink left: dimmed
    const QRect said = ReadoutPainter::stateRect(size, stopped);
    ASSERT_FALSE(said.isEmpty());
    EXPECT_GT(countPixels(image.copy(said), isPausedAmber), 10);
    const QString words = ReadoutPainter::spoken(f, kNumbers, stopped);
    EXPECT_TRUE(words.startsWith("STOPPED, M -24.0 LUFS (held)")) << words.toStdString();

    // Which figures stand still in each state.
    const struct {
        MeterState state;
        std::array<bool, 8> stale; // M, S, I, LRA, TP, Max M, Max S, Max TP
    } cases[] = {
        {MeterState{MeterState::Live}, {}},
        {stopped, {true, true, true, true, true, true, true, true}},
        {MeterState{MeterState::Paused}, {false, false, true, true}},
        {MeterState{MeterState::File, "a.wav", true}, {}},
        {MeterState{MeterState::File, "a.wav", false}, {true, true, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(stateText(c.state).toStdString());
        const ReadoutLayout l = ReadoutPainter::layout(size, f, kNumbers, c.state);
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(l.cells[i].stale, c.stale[i]) << i;
    }
    EXPECT_EQ(stateText(MeterState{MeterState::File, "a.wav", false}), "a.wav");
    EXPECT_EQ(stateText(MeterState{MeterState::Paused}), "PAUSED");
}
