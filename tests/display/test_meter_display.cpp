// The meter's panels as the painter draws them: scale, band, grid, bar, graph and history.
#include "display/meterpainter.h"
#include "display/meterstyle.h"
#include "measurement/readinghistory.h"
#include "support/pixels.h"

#include <gtest/gtest.h>
#include <QSet>

using namespace quorla;

namespace {

const QRgb kBackground = meterstyle::background.rgb();

MeterReading reading(QString m, QString s, QStringList ftpk = {"-30.0", "-30.0"}) {
    return MeterReading{"1.0", m, s, "-20.0", "1.0", ftpk, ftpk.value(0)};
}

// The panels of a meter 360 pixels high, as the window keeps them: the last plot image and the
// clean column, scrolled one reading at a time.
class MeterDisplay : public ::testing::Test {
protected:
    void SetUp() override { resetplot(); }

    void resetplot(const std::deque<MeterReading>* history = nullptr) {
        plotImage = MeterPainter::plot(plotSize, numbers, history);
        column = MeterPainter::cleanColumn(plotImage);
    }
    void plot(const MeterReading& r) {
        barImage = MeterPainter::bar(barSize, r, numbers, &barDrawn);
        plotImage = MeterPainter::scroll(plotSize, plotImage, column, r, numbers);
    }
    // The rows of one column that differ from the background.
    static int paintedRows(const QImage& image, int x, int fromRow = 0) {
        int rows = 0;
        for (int y = fromRow; y < image.height(); ++y)
            rows += image.pixel(x, y) != kBackground;
        return rows;
    }

    MeterNumbers numbers{-16.0, QStringLiteral("-1")};
    QSize plotSize{500, 360};
    QSize barSize{31, 360};
    QImage plotImage;
    QImage column;
    QImage barImage;
    bool barDrawn = false;
};

} // namespace

TEST_F(MeterDisplay, PlotPanelHasBandAndGrid) {
    const QImage image = plotImage;
    ASSERT_EQ(image.size(), QSize(500, 360));
    const QRgb band = meterstyle::targetBand.rgb();
    for (int y : {110, 115, 125, 129})
        EXPECT_EQ(image.pixel(250, y), band) << y;
    for (int y : {109, 130, 50, 359})
        EXPECT_EQ(image.pixel(250, y), kBackground) << y;
    for (int line = 0; line < 18; ++line) {
        const int y = line * 20;
        EXPECT_TRUE(image.pixel(250, y) != kBackground && image.pixel(250, y) != band) << y;
    }
    // The clean column carries band and grid only.
    EXPECT_EQ(column.size(), QSize(1, 360));
    EXPECT_EQ(column.pixel(0, 115), band);
}

TEST_F(MeterDisplay, ScaleLabelsAreOutlinedAndFilled) {
    const QImage image = MeterPainter::scale({41, 360}, PlatformForm::Linux);
    ASSERT_EQ(image.size(), QSize(41, 360));
    const auto count = [&](int top, int bottom, auto pred) {
        int n = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < image.width(); ++x)
                n += pred(image.pixel(x, y));
        return n;
    };
    const auto light = [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; };
    const auto dark = [](QRgb p) { return qRed(p) < 10 && qGreen(p) < 60 && qBlue(p) < 60; };
    // "10" stands on y = 24, " 0" on y = 124, "-22" on y = 344.
    for (int baseline : {24, 124, 344}) {
        EXPECT_GT(count(baseline - 12, baseline, light), 10) << baseline;
        EXPECT_GT(count(baseline - 12, baseline + 1, dark), 5) << baseline;
    }
    // Nothing above the first label, nothing between the first two.
    EXPECT_EQ(count(0, 8, light), 0);
    EXPECT_EQ(count(25, 28, light), 0);
}

TEST_F(MeterDisplay, BarHeightFollowsMomentaryLevel) {
    const struct {
        const char* m;
        int rows;
    } cases[] = {{"-16", 240},
                 {"-40", 0},
                 {"-39.9", 1},
                 {"-4", 360},
                 {"1e300", 0}}; // 1e300: no 32-bit pixel
    for (const auto& c : cases) {
        plot(reading(c.m, "-20"));
        const QImage bar = barImage;
        ASSERT_EQ(bar.size(), QSize(31, 360));
        EXPECT_EQ(paintedRows(bar, 15), c.rows) << c.m;
        if (c.rows > 0) {
            EXPECT_EQ(bar.pixel(15, 359), meterstyle::bar.rgb()) << c.m;
            // Above the band's top (row 110) the bar takes the high colour.
            EXPECT_EQ(
                bar.pixel(0, 360 - c.rows),
                (360 - c.rows < 110 ? meterstyle::normalColours.barHigh : meterstyle::bar).rgb())
                << c.m;
        }
    }
    // Off the scale (at and above the top, below the bottom) the bar is pinned with an arrow:
    // a full bar, or a stub at the bottom edge.
    plot(reading("20", "-20"));
    EXPECT_EQ(paintedRows(barImage, 1), 360);
    plot(reading("-40.05", "-20"));
    EXPECT_EQ(paintedRows(barImage, 1, 350), meterstyle::pinnedBarRows); // below the arrow
}

TEST_F(MeterDisplay, OverTurnsBarAndNewestColumnRed) {
    plot(reading("-16", "-30", {"-20.0", "-0.9"})); // right channel over -1 dBFS
    EXPECT_EQ(barImage.pixel(15, 300), meterstyle::barWarning.rgb());
    const QImage image = plotImage;
    EXPECT_EQ(paintedRows(image, 499, 0), 360);
    const QRgb top = image.pixel(499, 5);
    EXPECT_GT(qRed(top), 100);
    EXPECT_LT(qGreen(top), 75);
    // Equal to the limit is no over.
    plot(reading("-16", "-30", {"-1.0", "-1.0"}));
    EXPECT_EQ(barImage.pixel(15, 300), meterstyle::bar.rgb());
    EXPECT_EQ(plotImage.pixel(499, 5), kBackground);
}

TEST_F(MeterDisplay, GraphScrollsOnePixelPerReading) {
    plot(reading("-16", "-27")); // S 11 LU below target: rows 230 to 359
    QImage image = plotImage;
    EXPECT_EQ(image.pixel(499, 228), kBackground);
    EXPECT_NE(image.pixel(499, 230), kBackground);
    EXPECT_EQ(image.pixel(499, 230), image.pixel(499, 350));
    EXPECT_EQ(image.pixel(498, 350), kBackground);
    plot(reading("-16", "-40")); // S at the bottom edge: no visible line
    image = plotImage;
    EXPECT_NE(image.pixel(498, 350), kBackground);
    EXPECT_EQ(image.pixel(499, 350), kBackground);
    EXPECT_EQ(image.pixel(499, 115), meterstyle::targetBand.rgb());
}

TEST_F(MeterDisplay, UndrawableLevelsLeaveBarOrColumnOut) {
    plot(reading("-inf", "-16"));
    EXPECT_FALSE(barDrawn);
    EXPECT_EQ(paintedRows(barImage, 15), 0);
    EXPECT_GT(paintedRows(plotImage, 499, 200), 100); // the graph column is still drawn

    numbers.target.reset(); // the target field emptied
    plot(reading("-16", "-16"));
    EXPECT_EQ(paintedRows(barImage, 15), 0);
    EXPECT_EQ(plotImage.pixel(499, 350), kBackground);
    plot(reading("-16", "-16", {"0.0", "0.0"}));
    EXPECT_EQ(paintedRows(plotImage, 499), 360); // a warning column needs no level
}

TEST_F(MeterDisplay, HistoryRedrawsAtWidthMinusIndex) {
    std::deque<MeterReading> history;
    for (int i = 0; i < 3; ++i)
        addReading(history, reading("-16", "-16"));
    resetplot(&history);
    EXPECT_NE(plotImage.pixel(499, 350), kBackground);
    EXPECT_NE(plotImage.pixel(498, 350), kBackground);
    EXPECT_EQ(plotImage.pixel(497, 350), kBackground);

    plotSize = {661, 360};
    for (int i = 0; i < 700; ++i)
        addReading(history, reading("-16", "-16"));
    resetplot(&history);
    EXPECT_NE(plotImage.pixel(1, 350), kBackground);
    EXPECT_EQ(plotImage.pixel(0, 350), kBackground);
    // The clean column never carries the history.
    EXPECT_EQ(column.pixel(0, 350), kBackground);
}

TEST_F(MeterDisplay, EmptyPanelsAndOtherSizes) {
    EXPECT_TRUE(MeterPainter::plot({0, 360}, numbers).isNull());
    EXPECT_TRUE(MeterPainter::scale({41, 0}, PlatformForm::Linux).isNull());
    EXPECT_TRUE(
        MeterPainter::scroll({0, 0}, plotImage, column, reading("-16", "-16"), numbers).isNull());
    // A step onto a plot of a new size starts from the background, then draws the reading.
    const QImage grown =
        MeterPainter::scroll({520, 360}, plotImage, column, reading("-16", "-16"), numbers);
    ASSERT_EQ(grown.size(), QSize(520, 360));
    EXPECT_EQ(grown.pixel(519, 350), grown.pixel(519, 250));
    EXPECT_NE(grown.pixel(519, 350), kBackground);
}

TEST_F(MeterDisplay, MaximaReadoutTurnsTheTruePeakRedAboveTheLimit) {
    const auto redPixels = [](const QImage& image) {
        return test::countPixels(image, test::isWarningRed);
    };
    const auto amberPixels = [](const QImage& image) {
        return test::countPixels(image, test::isPausedAmber);
    };
    MaximaReadout values{-14.2, -16.0, -1.0, false};
    EXPECT_EQ(MeterPainter::maximaText(values), "Max  M -14.2  S -16.0  TP ");
    EXPECT_EQ(MeterPainter::maximaPeakText(values), "-1.0");

    // At the limit: nothing red; a tenth above: red; an unreadable limit: never red.
    const QImage atLimit = MeterPainter::readout(values, numbers);
    EXPECT_EQ(atLimit.size(), MeterPainter::readoutSize());
    EXPECT_EQ(redPixels(atLimit), 0);
    EXPECT_EQ(amberPixels(atLimit), 0);
    values.truePeak = -0.9;
    EXPECT_GT(redPixels(MeterPainter::readout(values, numbers)), 10);
    EXPECT_EQ(redPixels(MeterPainter::readout(values, MeterNumbers{-16.0, "-"})), 0);

    // The boxed first line leaves the image's lower part clear until the integration pauses.
    const QImage running = MeterPainter::readout(values, numbers);
    EXPECT_EQ(qAlpha(running.pixel(2, running.height() - 2)), 0);
    values.paused = true;
    const QImage paused = MeterPainter::readout(values, numbers);
    EXPECT_GT(amberPixels(paused), 10);
    EXPECT_GT(qAlpha(paused.pixel(2, paused.height() - 2)), 0);

    // Nothing measured yet: no value, not -inf.
    EXPECT_EQ(MeterPainter::maximaText(MaximaReadout{-qInf(), -qInf(), -qInf(), false}),
              "Max  M -  S -  TP ");
    EXPECT_EQ(MeterPainter::maximaPeakText(MaximaReadout{-qInf(), -qInf(), -qInf(), false}), "-");
    // Levels below the meter's floor are no reading either.
    EXPECT_EQ(MeterPainter::maximaText(MaximaReadout{-163.5, -120.7, -3.0, false}),
              "Max  M -  S -  TP ");
}

TEST_F(MeterDisplay, ScrollingInPlaceDrawsWhatAScrollStepDraws) {
    QImage inPlace = plotImage;
    const QImage shared = inPlace; // a shown copy keeps its pixels
    const QList<MeterReading> readings = {reading("-16", "-16"), reading("-20", "-30"),
                                          reading("-16", "-3", {"-0.5", "-0.5"}),
                                          reading("-16", "nan")};
    for (const MeterReading& r : readings) {
        plot(r);
        ASSERT_TRUE(MeterPainter::scrollInPlace(inPlace, column, r, numbers));
        EXPECT_EQ(inPlace, plotImage);
    }
    EXPECT_EQ(shared, MeterPainter::plot(plotSize, numbers));
    // A column that does not fit is refused and the plot left alone.
    const QImage before = inPlace;
    EXPECT_FALSE(MeterPainter::scrollInPlace(
        inPlace, MeterPainter::cleanColumn(MeterPainter::plot({10, 20}, numbers)), readings[0],
        numbers));
    EXPECT_EQ(inPlace, before);
}

namespace {

// The distinct colours of an image.
QSet<QRgb> coloursOf(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours;
}

// How many rows of column x, from `top` on, are not the background, in one run.
int runFrom(const QImage& image, int x, int top, QRgb ground) {
    int rows = 0;
    while (top + rows < image.height() && image.pixel(x, top + rows) != ground)
        ++rows;
    return rows;
}

} // namespace

// On a screen of ratio 1, 1.5 or 2 every panel holds a device pixel per screen pixel and
// carries the ratio; lines are as wide as the ratio makes them, and no pixel is a blend
// between a shape and its ground, so edges stay sharp.
TEST(MeterDisplayRatio, PanelsAreDrawnPixelForPixelAtEveryRatio) {
    const MeterNumbers numbers{-16.0, QStringLiteral("-1")};
    const QRgb ground = meterstyle::background.rgb();
    for (const qreal dpr : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(dpr);
        const QSize logical{500, 360};
        const QSize device{qRound(500 * dpr), qRound(360 * dpr)};
        const int h = device.height();

        // Plot: band and grid at their logical places, the grid pen 2 logical pixels wide.
        QImage plot = MeterPainter::plot(logical, numbers, nullptr, dpr);
        ASSERT_EQ(plot.size(), device);
        EXPECT_EQ(plot.devicePixelRatio(), dpr);
        const int gridRow = int(h / 18.0); // grid line 1, 2 LU below the top edge
        int first = gridRow - 3;
        while (plot.pixel(250, first) == ground)
            ++first;
        EXPECT_EQ(runFrom(plot, 250, first, ground), qRound(2 * dpr));
        EXPECT_NEAR(first, gridRow - qRound(2 * dpr) / 2, 1);
        const QRgb band = meterstyle::targetBand.rgb();
        EXPECT_EQ(plot.pixel(250, int(h / 36.0 * 11) + 1), band);
        EXPECT_EQ(plot.pixel(250, int(h / 36.0 * 13) + 1), ground);
        // Four colours only: background, band, and the grid over each.
        EXPECT_EQ(coloursOf(plot).size(), 4);

        // Bar: M at the target rises two thirds of the panel, in bar colour and background only.
        const MeterReading atTarget{"1", "-16", "-27", "-20", "1", {"-30", "-30"}, "-30"};
        const QImage bar = MeterPainter::bar({31, 360}, atTarget, numbers, nullptr, dpr);
        ASSERT_EQ(bar.size(), QSize(qRound(31 * dpr), h));
        EXPECT_EQ(bar.devicePixelRatio(), dpr);
        EXPECT_EQ(runFrom(bar, bar.width() / 2, h - int(h * 2.0 / 3.0), ground),
                  int(h * 2.0 / 3.0));
        EXPECT_EQ(coloursOf(bar), (QSet<QRgb>{ground, meterstyle::bar.rgb()}));

        // Graph: one reading is one column, graphColumnWidth device pixels wide, sharp-edged;
        // the next reading moves it left by as much.
        const int step = MeterPainter::graphColumnWidth(dpr);
        EXPECT_EQ(step, dpr < 2 ? 1 : 2);
        const QImage column = MeterPainter::cleanColumn(plot);
        plot = MeterPainter::scroll(logical, plot, column, atTarget, numbers, dpr);
        const int rowInBackground = h - 5;
        const auto painted = [&](int x) { return plot.pixel(x, rowInBackground) != ground; };
        for (int x = device.width() - step; x < device.width(); ++x)
            EXPECT_TRUE(painted(x)) << x;
        EXPECT_FALSE(painted(device.width() - step - 1));
        // 0.2 LU above the bottom edge: a column lower than the row looked at.
        const MeterReading silent{"1", "-39.8", "-39.8", "-20", "1", {"-30", "-30"}, "-30"};
        ASSERT_TRUE(MeterPainter::scrollInPlace(plot, column, silent, numbers));
        EXPECT_TRUE(painted(device.width() - step - 1));
        EXPECT_FALSE(painted(device.width() - 1));
        EXPECT_EQ(plot.devicePixelRatio(), dpr);

        // Scale: the labels are drawn at the ratio, their glyphs as many device rows high.
        const QImage scale = MeterPainter::scale({41, 360}, PlatformForm::Linux, dpr);
        ASSERT_EQ(scale.size(), QSize(qRound(41 * dpr), h));
        int inkRows = 0;
        for (int y = 0; y < int(30 * dpr); ++y) {
            bool ink = false;
            for (int x = 0; x < scale.width(); ++x)
                ink = ink || qRed(scale.pixel(x, y)) > 200;
            inkRows += ink;
        }
        // "10" stands on y = 24 logical: about 13 logical rows of light glyph.
        EXPECT_NEAR(inkRows, 13 * dpr, 2 * dpr);
    }
}

// A peak warning shows without colour: stripes across the bar, a light mark along the graph's
// top edge over the warning column; in either palette.
TEST(MeterDisplayRatio, WarningsCarryACueThatNeedsNoColour) {
    const MeterReading over{"1", "-16", "-27", "-20", "1", {"-20", "-0.5"}, "-0.5"};
    for (const bool safe : {false, true}) {
        SCOPED_TRACE(safe);
        const meterstyle::MeterColours& c = meterstyle::colours(safe);
        const MeterNumbers numbers{-16.0, QStringLiteral("-1"), safe};
        const QImage bar = MeterPainter::bar({31, 360}, over, numbers);
        EXPECT_EQ(coloursOf(bar),
                  (QSet<QRgb>{meterstyle::background.rgb(), c.barWarning.rgb(), c.hatch.rgb()}));
        // Along one row the stripes are hatchWidth pixels wide, hatchPeriod apart.
        QList<int> starts;
        for (int x = 1; x < bar.width(); ++x)
            if (bar.pixel(x, 300) == c.hatch.rgb() && bar.pixel(x - 1, 300) != c.hatch.rgb())
                starts << x;
        ASSERT_GE(starts.size(), 2);
        EXPECT_EQ(starts[1] - starts[0], meterstyle::hatchPeriod);
        EXPECT_EQ(bar.pixel(starts[0] + meterstyle::hatchWidth - 1, 300), c.hatch.rgb());
        EXPECT_NE(bar.pixel(starts[0] + meterstyle::hatchWidth, 300), c.hatch.rgb());
        // Without a warning: no stripes.
        const MeterReading calm{"1", "-16", "-27", "-20", "1", {"-20", "-3"}, "-3"};
        EXPECT_FALSE(
            coloursOf(MeterPainter::bar({31, 360}, calm, numbers)).contains(c.hatch.rgb()));

        QImage plot = MeterPainter::plot({100, 360}, numbers);
        plot =
            MeterPainter::scroll({100, 360}, plot, MeterPainter::cleanColumn(plot), over, numbers);
        for (int y = 0; y < meterstyle::warningMarkRows; ++y)
            EXPECT_EQ(plot.pixel(99, y), c.warningMark.rgb()) << y;
        EXPECT_NE(plot.pixel(99, meterstyle::warningMarkRows), c.warningMark.rgb());
        // One over marks overMarkWidth columns: its own and those before it.
        EXPECT_EQ(plot.pixel(98, 1), c.warningMark.rgb());
        EXPECT_EQ(plot.pixel(100 - meterstyle::overMarkWidth, 1), c.warningMark.rgb());
        EXPECT_NE(plot.pixel(99 - meterstyle::overMarkWidth, 1), c.warningMark.rgb());
    }
}

// A level off the scale is never lost: the bar is pinned at the edge it passed with an arrow,
// the graph column clamped to that edge with a double line; both palettes.
TEST(MeterFace, OffScaleLevelsArePinnedWithAMark) {
    for (const bool safe : {false, true}) {
        SCOPED_TRACE(safe);
        const meterstyle::MeterColours& c = meterstyle::colours(safe);
        const MeterNumbers numbers{-16.0, QStringLiteral("-1"), safe};
        const QRgb mark = c.offScale.rgb();
        const auto column = [&](const char* s) {
            QImage plot = MeterPainter::plot({100, 360}, numbers);
            return MeterPainter::scroll({100, 360}, plot, MeterPainter::cleanColumn(plot),
                                        reading("-16", s), numbers);
        };
        const int line = meterstyle::edgeMarkLine;
        const int gap = meterstyle::edgeMarkGap;

        // +14 LU: the full bar with an arrow at its top; the column clamped, marked at the top.
        const QImage above = MeterPainter::bar({31, 360}, reading("-2", "-2"), numbers);
        EXPECT_EQ(above.pixel(15, 6), mark);
        EXPECT_EQ(above.pixel(15, 200), c.bar.rgb());
        const QImage high = column("-2");
        for (int y = 0; y < line; ++y) {
            EXPECT_EQ(high.pixel(99, y), mark) << y;
            EXPECT_EQ(high.pixel(99, line + gap + y), mark) << y;
        }
        EXPECT_NE(high.pixel(99, line), mark);
        EXPECT_NE(high.pixel(99, 2 * line + gap), mark);

        // -25 LU: a stub at the bottom with an arrow pointing down; the column's mark at the
        // bottom edge and nothing above it.
        const QImage below = MeterPainter::bar({31, 360}, reading("-41", "-41"), numbers);
        EXPECT_EQ(below.pixel(15, 352), mark);
        EXPECT_EQ(below.pixel(1, 359), c.bar.rgb());
        EXPECT_EQ(below.pixel(15, 300), kBackground);
        const QImage low = column("-41");
        for (int y = 0; y < line; ++y) {
            EXPECT_EQ(low.pixel(99, 359 - y), mark) << y;
            EXPECT_EQ(low.pixel(99, 359 - line - gap - y), mark) << y;
        }
        EXPECT_EQ(low.pixel(99, 300), low.pixel(50, 300)); // clean above the mark

        // On the scale's edges: nothing marked, no bar at its bottom edge.
        const QImage atBottom = MeterPainter::bar({31, 360}, reading("-40", "-40"), numbers);
        EXPECT_EQ(coloursOf(atBottom), QSet<QRgb>{kBackground});
        EXPECT_FALSE(coloursOf(column("-4")).contains(mark));
    }
}

// Above the target's tolerance the bar and the graph take the high colour with ribs, one row in
// ribPeriod; the band spans the tolerance the numbers give.
TEST(MeterFace, AboveTheToleranceTakesTheHighColourAndRibs) {
    for (const bool safe : {false, true}) {
        SCOPED_TRACE(safe);
        const meterstyle::MeterColours& c = meterstyle::colours(safe);
        MeterNumbers numbers{-16.0, QStringLiteral("-1"), safe};
        // M and S 6 LU above the target: rows 60 to 359; the band's top at row 110.
        const QImage bar = MeterPainter::bar({31, 360}, reading("-10", "-10"), numbers);
        int ribs = 0;
        for (int y = 60; y < 110; ++y) {
            const QRgb p = bar.pixel(5, y);
            EXPECT_TRUE(p == c.barHigh.rgb() || p == c.rib.rgb()) << y;
            ribs += p == c.rib.rgb();
        }
        EXPECT_EQ(ribs, 50 / meterstyle::ribPeriod + (50 % meterstyle::ribPeriod ? 1 : 0));
        EXPECT_EQ(bar.pixel(5, 109), c.rib.rgb());
        for (int y : {110, 200, 359})
            EXPECT_EQ(bar.pixel(5, y), c.bar.rgb()) << y;

        QImage plot = MeterPainter::plot({100, 360}, numbers);
        const QImage column = MeterPainter::cleanColumn(plot);
        plot = MeterPainter::scroll({100, 360}, plot, column, reading("-10", "-10"), numbers);
        EXPECT_EQ(plot.pixel(99, 109), c.rib.rgb());
        EXPECT_NE(plot.pixel(99, 100), plot.pixel(99, 200)); // high colour above, plain below
        EXPECT_EQ(plot.pixel(99, 59), column.pixel(0, 59));

        // Within the tolerance: plain colours only.
        const QImage calm = MeterPainter::bar({31, 360}, reading("-15.5", "-15.5"), numbers);
        EXPECT_EQ(coloursOf(calm), (QSet<QRgb>{kBackground, c.bar.rgb()}));

        // A standard's ±0.5 LU: the band rows 115 to 124, and high from +0.5 LU on.
        numbers.tolerance = 0.5;
        const QImage narrow = MeterPainter::plot({100, 360}, numbers);
        EXPECT_EQ(narrow.pixel(50, 115), meterstyle::targetBand.rgb());
        EXPECT_EQ(narrow.pixel(50, 124), meterstyle::targetBand.rgb());
        EXPECT_NE(narrow.pixel(50, 113), meterstyle::targetBand.rgb());
        EXPECT_NE(narrow.pixel(50, 126), meterstyle::targetBand.rgb());
        const QImage justAbove = MeterPainter::bar({31, 360}, reading("-15.3", "-15.3"), numbers);
        EXPECT_TRUE(coloursOf(justAbove).contains(c.barHigh.rgb()));
    }
}

// The bar keeps showing an over it is told to hold, though the reading itself passes no limit.
TEST(MeterFace, HeldOverKeepsTheBarsWarning) {
    const MeterNumbers numbers{-16.0, QStringLiteral("-1")};
    const MeterReading calm = reading("-16", "-16");
    EXPECT_EQ(MeterPainter::bar({31, 360}, calm, numbers).pixel(15, 300), meterstyle::bar.rgb());
    const QImage held = MeterPainter::bar({31, 360}, calm, numbers, nullptr, 1, true);
    EXPECT_TRUE(coloursOf(held).contains(meterstyle::normalColours.hatch.rgb()));
}

// The maxima's true peak over the limit: framed in the warning colour, its figure as bright as
// the others on a darker ground, so that it stands out for every eye.
TEST(MeterFace, MaximaOverIsFramedAndItsFigureStaysBright) {
    for (const bool safe : {false, true}) {
        SCOPED_TRACE(safe);
        const MeterNumbers numbers{-16.0, QStringLiteral("-1"), safe};
        const MaximaReadout over{-14.2, -16.0, -0.4, false};
        const QImage image = MeterPainter::readout(over, numbers);
        const QRect frame = MeterPainter::maximaPeakRect(over);
        const QRgb warning = meterstyle::colours(safe).readoutWarning.rgb();
        EXPECT_EQ(image.pixel(frame.left(), frame.center().y()) | 0xff000000, warning);
        EXPECT_EQ(image.pixel(frame.right(), frame.top()) | 0xff000000, warning);
        // Inside: the ground of the frame and the figure's light colour, nothing else brighter.
        int brightest = 0;
        for (int y = frame.top() + meterstyle::overFrameWidth;
             y <= frame.bottom() - meterstyle::overFrameWidth; ++y)
            for (int x = frame.left() + meterstyle::overFrameWidth;
                 x <= frame.right() - meterstyle::overFrameWidth; ++x)
                brightest = std::max(brightest, qGray(image.pixel(x, y)));
        EXPECT_GE(brightest, qGray(meterstyle::readoutText.rgb()) - 8);
        // Stale figures are dimmed.
        MaximaReadout stale = over;
        stale.stale = true;
        EXPECT_NE(MeterPainter::readout(stale, numbers), image);
    }
}
