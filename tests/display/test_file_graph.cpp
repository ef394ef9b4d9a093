// The whole-file graph: a file's readings fitted to the panel's width and drawn by the painter.
#include "display/filegraph.h"
#include "display/meterpainter.h"
#include "display/meterstyle.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace quorla;

namespace {

const QRgb kBackground = meterstyle::background.rgb();
constexpr double kNoPeak = -std::numeric_limits<double>::infinity();

FilePoint point(double s, double peak = -30) {
    return FilePoint{s, peak};
}

// The rows of one column that differ from the background, below the given row.
int paintedRows(const QImage& image, int x, int fromRow = 0) {
    int rows = 0;
    for (int y = fromRow; y < image.height(); ++y)
        rows += image.pixel(x, y) != kBackground;
    return rows;
}

bool isRed(QRgb p) {
    return qRed(p) > 100 && qGreen(p) < 75;
}

} // namespace

TEST(FileGraph, ReadingsBecomePointsOfLevelAndHighestPeak) {
    const FilePoint p =
        filePoint({"1.5", "-20.0", "-21.5", "-23.0", "2.0", {"-9.0", "-3.5"}, "-9.0"});
    EXPECT_EQ(p.S, -21.5);
    EXPECT_EQ(p.peak, -3.5); // the louder channel, not the first
    const FilePoint silent = filePoint({"0.1", "-inf", "-inf", "-70.0", "0.0", {"-inf"}, "-inf"});
    EXPECT_EQ(silent.S, kNoPeak); // -inf is a level: drawn as no line
    EXPECT_EQ(silent.peak, kNoPeak);
    const FilePoint odd = filePoint({"0.1", "x", "nan", "y", "z", {"nan", "?"}, "w"});
    EXPECT_FALSE(odd.S.has_value());
    EXPECT_EQ(odd.peak, kNoPeak);
}

TEST(FileGraph, ColumnsTakeTheLoudestOfTheirStretch) {
    // Six readings on three columns: two each.
    const std::vector<FilePoint> six = {point(-30),       point(-20, -5), point(-25),
                                        point(-26, -0.5), point(-40),     point(-41)};
    const std::vector<GraphColumn> three = fitColumns(six, 3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].S, -20);
    EXPECT_EQ(three[0].peak, -5);
    EXPECT_EQ(three[1].S, -25);
    EXPECT_EQ(three[1].peak, -0.5);
    EXPECT_EQ(three[2].S, -40);

    // Fewer readings than columns: each reading spans several columns.
    const std::vector<GraphColumn> wide = fitColumns({point(-10), point(-20)}, 5);
    ASSERT_EQ(wide.size(), 5u);
    for (int c : {0, 1, 2})
        EXPECT_EQ(wide[c].S, -10) << c;
    for (int c : {3, 4})
        EXPECT_EQ(wide[c].S, -20) << c;

    // A stretch of unreadable levels has none; an uneven split still covers every reading.
    const std::vector<GraphColumn> gaps =
        fitColumns({FilePoint{std::nullopt, kNoPeak}, point(-12), point(-11)}, 2);
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_FALSE(gaps[0].S.has_value());
    EXPECT_EQ(gaps[1].S, -11);

    EXPECT_TRUE(fitColumns({}, 10).empty());
    EXPECT_TRUE(fitColumns(six, 0).empty());
}

TEST(FileGraph, PainterDrawsTheWholeFileAcrossThePanel) {
    const MeterNumbers numbers{-16.0, QStringLiteral("-1")};
    // 1000 readings on 500 columns: the first half at the target, the second half 11 LU below
    // it, one over in the middle of the second half.
    std::vector<FilePoint> points;
    for (int i = 0; i < 1000; ++i)
        points.push_back(point(i < 500 ? -16 : -27, i == 750 ? -0.5 : -20));
    const QImage image = MeterPainter::wholeFile({500, 360}, numbers, points);
    ASSERT_EQ(image.size(), QSize(500, 360));
    // At the target the line covers rows 120 to 359; 11 LU below it, rows 230 to 359.
    const QImage clean = MeterPainter::plot({500, 360}, numbers);
    const auto lineTop = [&](int x) {
        int y = 0;
        while (y < 360 && image.pixel(x, y) == clean.pixel(x, y))
            ++y;
        return y;
    };
    for (int x : {0, 100, 249})
        EXPECT_EQ(lineTop(x), 120) << x;
    for (int x : {250, 400, 499})
        EXPECT_EQ(lineTop(x), 230) << x;
    EXPECT_EQ(paintedRows(image, 400, 230), 130);
    // Reading 750 falls on column 375: full height and red.
    EXPECT_EQ(paintedRows(image, 375), 360);
    EXPECT_TRUE(isRed(image.pixel(375, 5)));
    EXPECT_FALSE(isRed(image.pixel(374, 300)));
    EXPECT_FALSE(isRed(image.pixel(376, 300)));
    // Band and grid are under the graph as on the live plot.
    EXPECT_EQ(image.pixel(375, 5),
              MeterPainter::wholeFile({500, 360}, numbers, points).pixel(375, 5));
    EXPECT_EQ(MeterPainter::wholeFile({500, 360}, numbers, {}),
              MeterPainter::plot({500, 360}, numbers));

    // An unreadable limit warns nowhere; an unreadable target draws only warnings.
    const QImage noLimit = MeterPainter::wholeFile({500, 360}, {-16.0, QString()}, points);
    EXPECT_FALSE(isRed(noLimit.pixel(375, 5)));
    const QImage noTarget = MeterPainter::wholeFile({500, 360}, {std::nullopt, "-1"}, points);
    EXPECT_EQ(noTarget.pixel(100, 350), kBackground);
    EXPECT_TRUE(isRed(noTarget.pixel(375, 350)));
    EXPECT_TRUE(MeterPainter::wholeFile({0, 360}, numbers, points).isNull());
}

TEST(FileGraph, ScaleStandsLeftOfThePlot) {
    const MeterNumbers numbers{-16.0, QStringLiteral("-1")};
    const QImage scale = MeterPainter::scale({41, 360}, PlatformForm::Linux);
    const QImage plot = MeterPainter::wholeFile({500, 360}, numbers, {point(-16)});
    const QImage both = MeterPainter::withScale(scale, plot);
    ASSERT_EQ(both.size(), QSize(541, 360));
    EXPECT_EQ(both.copy(0, 0, 41, 360), scale);
    EXPECT_EQ(both.copy(41, 0, 500, 360), plot);
    EXPECT_TRUE(MeterPainter::withScale(QImage(), QImage()).isNull());
}

// The time axis: seconds before now on the live graph (a reading every 100 ms, one column
// each), the file's own time across a file's graph; labels far enough apart to read.
TEST(FileGraph, TimeAxisTellsTimeBeforeNowOrIntoTheFile) {
    EXPECT_EQ(MeterPainter::timeLabel(10, true), "-10 s");
    EXPECT_EQ(MeterPainter::timeLabel(120, true), "-2 min");
    EXPECT_EQ(MeterPainter::timeLabel(90, false), "1:30");
    EXPECT_EQ(MeterPainter::timeLabel(3723, false), "1:02:03");

    using Ticks = std::vector<std::pair<double, double>>;
    EXPECT_EQ(MeterPainter::timeTicks(500, TimeAxis{}),
              (Ticks{{10, 400}, {20, 300}, {30, 200}, {40, 100}}));
    // At a ratio of 1.5 a column is one device pixel, two thirds of a logical one.
    const Ticks atRatio = MeterPainter::timeTicks(500, TimeAxis{}, 1.5);
    const Ticks expected{{15, 400}, {30, 300}, {45, 200}, {60, 100}};
    ASSERT_EQ(atRatio.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(atRatio[i].first, expected[i].first);
        EXPECT_NEAR(atRatio[i].second, expected[i].second, 1e-9);
    }
    const TimeAxis tenMinutes{false, 0.1, 600.0};
    EXPECT_EQ(MeterPainter::timeTicks(500, tenMinutes),
              (Ticks{{120, 100}, {240, 200}, {360, 300}, {480, 400}}));
    EXPECT_TRUE(MeterPainter::timeTicks(500, TimeAxis{false, 0.1, std::nullopt}).empty());

    const QSize strip(500, MeterPainter::timeAxisHeight());
    const QImage axis = MeterPainter::timeAxis(strip, TimeAxis{});
    ASSERT_EQ(axis.size(), strip);
    EXPECT_GT(qAlpha(axis.pixel(400, strip.height() - 2)), 200); // the tick at -10 s
    EXPECT_EQ(qAlpha(axis.pixel(450, strip.height() - 2)), 0);
}
