// What the window shows of Quorla's own integration: status values, the summary part and the
// numbers taken from a reading.
#include "measurement/figuretext.h"
#include "measurement/integrationtext.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace quorla;

namespace {

// Infinity equals itself, so EXPECT_EQ can compare against it directly; NaN does not, which is why
// the tests below use std::isnan for it.
constexpr double kInf = std::numeric_limits<double>::infinity();

MeterReading reading(QString m, QString s, QStringList ftpk) {
    return MeterReading{"1.0", m, s, "-21.0", "3.0", ftpk, ftpk.value(0)};
}

// Feeds n readings of one momentary and short-term level.
void feed(LoudnessIntegrator& integration, double level, int n) {
    // Each add stands for 100 ms of audio. M counts from the 4th reading and S from the 30th, so a
    // test that wants an LRA must feed at least 30.
    for (int i = 0; i < n; ++i)
        integration.add(level, level, -10.0);
}

} // namespace

TEST(IntegrationText, LevelsReadAsTheAnalyserPrintsThem) {
    // -0.04 must not come out as "-0.0". 7.25 is exact in binary, a true tie, and goes away from
    // zero to 7.3.
    const struct {
        double level;
        const char* text;
    } cases[] = {{-23.0, "-23.0"}, {-23.04, "-23.0"}, {-23.06, "-23.1"},
                 {-0.04, "0.0"},   {7.25, "7.3"},     {-120.7, "-120.7"},
                 {-kInf, "-inf"},  {kInf, "inf"},     {std::nan(""), "nan"}};
    for (const auto& c : cases)
        EXPECT_EQ(levelText(c.level), c.text) << c.level;
}

TEST(IntegrationText, SpanInSecondsAndFromAMinuteInHoursMinutesSeconds) {
    EXPECT_EQ(spanText(0), "0.0 s");
    EXPECT_EQ(spanText(59.9), "59.9 s");
    // The clock part drops the fraction: 83.4 is one minute and 23.4 s, shown as 0:01:23. The
    // plain seconds keep it.
    EXPECT_EQ(spanText(83.4), "83.4 s (0:01:23)");
    // 3725 = 3600 + 2 * 60 + 5.
    EXPECT_EQ(spanText(3725), "3725.0 s (1:02:05)");
}

TEST(IntegrationText, ReadingNumbersForTheIntegrator) {
    // A leading blank is accepted, and "-inf" is a value in its own right, not a failed read.
    const IntegratorInput in = integratorInput(reading(" -20.5", "-inf", {"-3.0", "junk"}));
    EXPECT_EQ(in.momentary, -20.5);
    EXPECT_EQ(in.shortTerm, -kInf);
    ASSERT_EQ(in.channelPeaks.size(), 2u);
    EXPECT_EQ(in.channelPeaks[0], -3.0);
    // An unreadable peak stays in the list as NaN, so the channels after it keep their positions.
    EXPECT_TRUE(std::isnan(in.channelPeaks[1]));
    EXPECT_TRUE(std::isnan(integratorInput(reading("", "-1", {})).momentary));
}

TEST(IntegrationText, StatusShowsTheAnalysersValuesUntilPausedOrReset) {
    LoudnessIntegrator integration;
    feed(integration, -30.0, 40);
    const MeterReading r = reading("-30.0", "-30.0", {"-10.0", "-12.0"});
    EXPECT_EQ(withIntegration(r, integration), r);

    integration.pause();
    const MeterReading paused = withIntegration(r, integration);
    // From the pause on, the integrator's -30.0 replaces -21.0. LRA turns to 0.0 because one
    // steady level has no spread.
    EXPECT_EQ(paused.I, "-30.0");
    EXPECT_EQ(paused.LRA, "0.0");
    EXPECT_EQ(paused.M, r.M);
    EXPECT_EQ(paused.FTPK, r.FTPK);

    // After a reset there is nothing integrated yet: no value, not the analyser's -70.0.
    integration.resume();
    // A reset keeps a paused integrator paused, so the resume above makes this a running one that
    // has merely integrated nothing yet.
    integration.reset();
    const MeterReading fresh = withIntegration(r, integration);
    EXPECT_EQ(fresh.I, "-");
    EXPECT_EQ(fresh.LRA, "-");
    EXPECT_FALSE(shownIntegration(r, integration).I.has_value());
}

TEST(IntegrationText, SummaryPartOnlyWhenPausedOrReset) {
    LoudnessIntegrator integration;
    feed(integration, -20.0, 50);
    // A run without pause or reset adds no part of its own to the summary.
    EXPECT_TRUE(integrationSummary(integration).isEmpty());

    integration.pause();
    feed(integration, -10.0, 20); // held out of I
    const QString paused = integrationSummary(integration);
    EXPECT_TRUE(paused.startsWith("\nQuorla's integration (paused or reset during the run"))
        << paused.toStdString();
    EXPECT_TRUE(paused.contains("\n    I:         -20.0 LUFS\n")) << paused.toStdString();
    EXPECT_TRUE(paused.contains("\n    LRA:       0.0 LU\n")) << paused.toStdString();
    EXPECT_TRUE(paused.contains("\n    Span:      5.0 s of audio, paused at the stop\n"))
        << paused.toStdString();

    integration.reset();
    // The line break right after the dash checks that no unit follows a missing value.
    EXPECT_TRUE(integrationSummary(integration).contains("I:         -\n"));
    EXPECT_TRUE(integrationSummary(integration).contains("LRA:       -\n"));
}

// FFmpeg's placeholders and levels below the meter's floor are no reading: "-".
TEST(FigureText, PlaceholdersAndSilenceHaveNoValue) {
    EXPECT_EQ(missingValueText(), "-");
    const struct {
        const char* printed;
        const char* loudness;   // as M or S
        const char* integrated; // as I
        const char* peak;       // as a true peak
    } cases[] = {
        {"-23.0", "-23.0", "-23.0", "-23.0"},
        {"-23.", "-23.0", "-23.0", "-23.0"}, // a text cut after its point
        {"-0.04", "0.0", "0.0", "0.0"},
        {"-69.9", "-69.9", "-69.9", "-69.9"},
        {"-70.0", "-70.0", "-", "-70.0"}, // nothing passed the gate yet
        {"-120.6", "-120.6", "-", "-120.6"},
        {"-120.7", "-", "-", "-120.7"}, // a window not full yet
        {"-163.5", "-", "-", "-163.5"}, // a silent source
        {"-inf", "-", "-", "-"},
        {"nan", "-", "-", "-"},
        {"inf", "-", "-", "-"},
        {"", "-", "-", "-"},
        {"junk", "-", "-", "-"},
    };
    for (const auto& c : cases) {
        const QString printed = QString::fromLatin1(c.printed);
        EXPECT_EQ(figureText(loudnessFigure(printed)), c.loudness) << c.printed;
        EXPECT_EQ(figureText(integratedFigure(printed)), c.integrated) << c.printed;
        EXPECT_EQ(figureText(peakFigure(printed)), c.peak) << c.printed;
    }
    EXPECT_EQ(figureText(loudnessFigure(-kInf)), "-");
    EXPECT_EQ(figureText(peakFigure(-kInf)), "-");
    EXPECT_EQ(figureText(loudnessFigure(-17.25)), "-17.3");
    // An integrated loudness held as a number, by the rule of the printed one.
    EXPECT_EQ(integratedFigure(std::optional<double>()), std::nullopt);
    EXPECT_EQ(integratedFigure(-70.0), std::nullopt);
    EXPECT_EQ(integratedFigure(-70.04), std::nullopt);
    EXPECT_EQ(integratedFigure(std::nan("")), std::nullopt);
    EXPECT_EQ(integratedFigure(kInf), std::nullopt);
    EXPECT_EQ(integratedFigure(-69.9), -69.9);
    EXPECT_EQ(figureText(1e300), "1e+300");

    // LRA: none while I has none, nor while S still fills; a real 0.0 stays.
    EXPECT_EQ(figureText(rangeFigure("0.0", "-70.0", "-20.0")), "-");
    EXPECT_EQ(figureText(rangeFigure("0.0", "-20.0", "-120.7")), "-");
    EXPECT_EQ(figureText(rangeFigure("0.0", "-20.0", "-20.0")), "0.0");
    EXPECT_EQ(figureText(rangeFigure("4.2", "-20.0", "-163.0")), "4.2");
    EXPECT_EQ(figureText(rangeFigure("nan", "-20.0", "-20.0")), "-");
}

TEST(FigureText, SummaryPlaceholdersAreNotShownAsValues) {
    // FFmpeg's summary of silence (Debian's FFmpeg 5.1), and of a file under 3 s.
    const QString silence = "Summary:\n\n  Integrated loudness:\n    I:         -70.0 LUFS\n"
                            "    Threshold:   0.0 LUFS\n\n  Loudness range:\n"
                            "    LRA:         0.0 LU\n    Threshold:   0.0 LUFS\n"
                            "    LRA low:     0.0 LUFS\n    LRA high:    0.0 LUFS\n\n"
                            "  True peak:\n    Peak:       -inf dBFS\n";
    // The dash replaces number and unit together, while the padding after each label is kept.
    EXPECT_EQ(shownSummary(silence),
              "Summary:\n\n  Integrated loudness:\n    I:         -\n    Threshold:   -\n\n"
              "  Loudness range:\n    LRA:         -\n    Threshold:   -\n"
              "    LRA low:     -\n    LRA high:    -\n\n  True peak:\n    Peak:       -\n");
    QString shortFile = silence;
    // QString::replace changes every match. The text after the threshold limits this one to the
    // first section, as the second threshold is followed by "LRA low".
    shortFile.replace("I:         -70.0", "I:         -18.1")
        .replace("Threshold:   0.0 LUFS\n\n  Loudness", "Threshold: -28.1 LUFS\n\n  Loudness")
        .replace("-inf dBFS", "-17.0 dBFS");
    const QString shown = shownSummary(shortFile);
    EXPECT_TRUE(shown.contains("I:         -18.1 LUFS\n    Threshold: -28.1 LUFS\n"))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("LRA:         -\n    Threshold:   -\n")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Peak:       -17.0 dBFS")) << shown.toStdString();
    // A real summary is left as it stands, and so is text around it.
    const QString real = "ended\nSummary:\n\n  Integrated loudness:\n    I:         -22.5 LUFS\n"
                         "    Threshold: -32.5 LUFS\n\n  Loudness range:\n"
                         "    LRA:         0.0 LU\n    Threshold: -42.5 LUFS\n"
                         "    LRA low:   -22.6 LUFS\n    LRA high:  -22.4 LUFS\n";
    // LRA is 0.0 here too, but with a threshold of -42.5 instead of 0.0, and it must survive.
    EXPECT_EQ(shownSummary(real), real);
}
