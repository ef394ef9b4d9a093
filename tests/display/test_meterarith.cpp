// The meter's arithmetic: numbers in text, levels to pixels, labels, warnings, layout.
#include "display/meterarith.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace quorla;

// The rule itself is tested with the shared decimal reader; here only what the text type adds.
TEST(ReadNumber, ReadsQtTextThroughTheSharedRule) {
    EXPECT_EQ(readNumber(QStringLiteral(" -23.0 ")), -23.0);
    EXPECT_EQ(readNumber(QStringLiteral("-inf")), -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(readNumber(QStringLiteral("1,5")));
    EXPECT_FALSE(readNumber(QStringLiteral("\u0661")));      // a digit of another script
    EXPECT_FALSE(readNumber(QStringLiteral("\u00a0-23.0"))); // a non-breaking space
}

TEST(MeterArith, LevelHeightAndPixels) {
    EXPECT_DOUBLE_EQ(levelHeight(-16, -16, 360), 240);
    EXPECT_DOUBLE_EQ(levelHeight(-40, -16, 360), 0);
    EXPECT_DOUBLE_EQ(levelHeight(-4, -16, 360), 360);
    EXPECT_EQ(toPixel(levelHeight(-16, -16, 431)), 287); // 287.33 truncated
    EXPECT_EQ(toPixel(-0.9), 0);                         // toward zero
    EXPECT_EQ(toPixel(-1.5), -1);
    EXPECT_FALSE(toPixel(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(toPixel(std::nan("")));
    EXPECT_FALSE(toPixel(3e9));
    EXPECT_EQ(toPixel(2147483647.5), 2147483647);
}

TEST(MeterArith, ScaleLabelsAndPlacesFor360Pixels) {
    QStringList labels;
    for (int step = 0; step < kScaleSteps; ++step)
        labels.append(scaleLabel(step));
    EXPECT_EQ(labels,
              QStringList({"",    "", "10",  "", " 8",  "", " 6",  "", " 4",  "", " 2",  "",
                           " 0",  "", "-2",  "", "-4",  "", "-6",  "", "-8",  "", "-10", "",
                           "-12", "", "-14", "", "-16", "", "-18", "", "-20", "", "-22", ""}));
    EXPECT_DOUBLE_EQ(scaleLabelBaseline(2, 360), 24);
    EXPECT_DOUBLE_EQ(scaleLabelBaseline(12, 360), 124);
    EXPECT_DOUBLE_EQ(scaleLabelBaseline(34, 360), 344);
    EXPECT_EQ(bandTop(360), 110);
    EXPECT_EQ(bandHeight(360), 20);
    EXPECT_EQ(gridRow(17, 360), 340);
    EXPECT_EQ(gridRow(1, 431), 23); // 23.94 truncated
}

TEST(MeterArith, PeakWarningLooksAtEveryChannel) {
    const auto reading = [](QStringList ftpk) {
        return MeterReading{"1", "-23", "-23", "-23", "0", ftpk, ftpk.value(0)};
    };
    const struct {
        QStringList ftpk;
        const char* limit;
        bool warns;
    } cases[] = {
        {{"-1.0", "-1.0"}, "-1", false}, // equal is not above
        {{"-0.9", "-30"}, "-1", true},   // a tenth above
        {{"-30.0", "-0.5"}, "-1", true}, // an over on the right channel
        {{"-inf", "-inf"}, "-1", false},
        {{"-9", "-8", "-7", "-30", "-0.2", "-6"}, "-1", true}, // 5.1
        {{"-0.5"}, "-1", true},                                // mono
        {{"nan", "-0.5"}, "-1", true},                         // unreadable values take no part
        {{"dBFS", "x"}, "-1", false},
        {{"-0.5", "-0.5"}, "", false}, // limit field emptied
        {{"-0.5", "-0.5"}, "nan", false},
        {{"inf"}, "inf", false},
        {{"-0.5"}, "-inf", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(peakWarns(reading(c.ftpk), QString::fromLatin1(c.limit)), c.warns)
            << c.ftpk.join(' ').toStdString() << " vs " << c.limit;
}

TEST(MeterArith, PanelLayoutPerPlatform) {
    // A central area of 657 px: a 21 px menu bar and a 22 px status bar inside the window.
    const CentralArea area{657, 150};
    const PanelLayout mac = panelLayout(1000, 700, PlatformForm::MacOS, area);
    EXPECT_EQ(mac.panelHeight, 515);
    EXPECT_EQ(mac.plotWidth, 854);
    EXPECT_EQ(mac.currentX, 932);
    EXPECT_EQ(panelLayout(1000, 700, PlatformForm::Windows, area).panelHeight, 502);
    const PanelLayout measured = panelLayout(1000, 700, PlatformForm::Linux, area);
    EXPECT_EQ(measured.panelHeight, 657 - 150 - 13);
    EXPECT_EQ(measured.plotWidth, 854);
    EXPECT_EQ(measured.currentX, 932);
    // A menu bar outside the window (a desktop-wide one) leaves the panels more room.
    EXPECT_EQ(panelLayout(1000, 700, PlatformForm::Linux, {678, 150}).panelHeight, 515);
    EXPECT_EQ(panelLayout(1000, 100, PlatformForm::Linux, {57, 150}).panelHeight, 0);
    const PanelLayout tiny = panelLayout(100, 100, PlatformForm::MacOS, area);
    EXPECT_EQ(tiny.panelHeight, 0);
    EXPECT_EQ(tiny.plotWidth, 0);
}

// A file whose short-term levels lie outside the usual scale (or crowd its edge) moves the scale
// to them, and widens it for a file of wide levels, keeping its loudest in view.
TEST(MeterArith, FileScaleRangeFollowsTheFile) {
    const struct {
        const char* file;
        std::optional<double> lowest, loudest;
        double target;
        ScaleRange range;
    } cases[] = {
        {"within the scale", -30, -20, -16, {12, -24}},
        {"no level", std::nullopt, std::nullopt, -16, {12, -24}},
        {"a steady tone at +11.5 LU", -11.7, -11.5, -23, {30, -6}},
        {"below the scale", -42, -40, -16, {-6, -42}},
        {"levels 60 LU apart", -65, -5, -16, {14, -34}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ScaleRange range = fileScaleRange(c.lowest, c.loudest, c.target);
        EXPECT_EQ(range.top, c.range.top);
        EXPECT_EQ(range.bottom, c.range.bottom);
    }
}

TEST(MeterArith, MovedScaleAndToleranceBand) {
    const ScaleRange moved{30, -6};
    EXPECT_EQ(scaleLabel(0, moved), "");
    EXPECT_EQ(scaleLabel(2, moved), "28");
    EXPECT_EQ(scaleLabel(30, moved), " 0");
    EXPECT_EQ(scaleLabel(34, moved), "-4");
    EXPECT_EQ(scaleSteps(moved), 36);
    EXPECT_DOUBLE_EQ(levelHeight(-23, -23, 360, moved), 60);
    EXPECT_EQ(bandTop(360, 1, moved), 290);
    // The usual scale gives what the plain forms give; a standard's ±0.5 LU halves the band.
    EXPECT_EQ(bandTop(360, 1, ScaleRange{}), bandTop(360));
    EXPECT_EQ(bandHeight(360, 1, ScaleRange{}), bandHeight(360));
    EXPECT_EQ(bandTop(360, 0.5, ScaleRange{}), 115);
    EXPECT_EQ(bandHeight(360, 0.5, ScaleRange{}), 10);
    EXPECT_EQ(gridLines(ScaleRange{14, -34}), 24);
    EXPECT_EQ(gridRow(17, 360, ScaleRange{}), gridRow(17, 360));
    EXPECT_EQ(offScale(-3.9, -16, ScaleRange{}), OffScale::Above);
    EXPECT_EQ(offScale(-4, -16, ScaleRange{}), OffScale::Inside);
    EXPECT_EQ(offScale(-40, -16, ScaleRange{}), OffScale::Inside);
    EXPECT_EQ(offScale(-40.1, -16, ScaleRange{}), OffScale::Below);
}
