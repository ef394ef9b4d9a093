// What the window shows of Quorla's own integration: status values, the summary part and the
// numbers taken from a reading.
#include "measurement/integrationtext.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace quorla;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

MeterReading reading(QString m, QString s, QStringList ftpk) {
    return MeterReading{"1.0", m, s, "-21.0", "3.0", ftpk, ftpk.value(0)};
}

// Feeds n readings of one momentary and short-term level.
void feed(LoudnessIntegrator& integration, double level, int n) {
    for (int i = 0; i < n; ++i)
        integration.add(level, level, -10.0);
}

} // namespace

TEST(IntegrationText, LevelsReadAsTheAnalyserPrintsThem) {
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
    EXPECT_EQ(spanText(83.4), "83.4 s (0:01:23)");
    EXPECT_EQ(spanText(3725), "3725.0 s (1:02:05)");
}

TEST(IntegrationText, ReadingNumbersForTheIntegrator) {
    const IntegratorInput in = integratorInput(reading(" -20.5", "-inf", {"-3.0", "junk"}));
    EXPECT_EQ(in.momentary, -20.5);
    EXPECT_EQ(in.shortTerm, -kInf);
    ASSERT_EQ(in.channelPeaks.size(), 2u);
    EXPECT_EQ(in.channelPeaks[0], -3.0);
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
    EXPECT_EQ(paused.I, "-30.0");
    EXPECT_EQ(paused.LRA, "0.0");
    EXPECT_EQ(paused.M, r.M);
    EXPECT_EQ(paused.FTPK, r.FTPK);

    // After a reset there is nothing integrated yet: shown as the analyser shows it.
    integration.resume();
    integration.reset();
    const MeterReading fresh = withIntegration(r, integration);
    EXPECT_EQ(fresh.I, "-70.0");
    EXPECT_EQ(fresh.LRA, "0.0");
}

TEST(IntegrationText, SummaryPartOnlyWhenPausedOrReset) {
    LoudnessIntegrator integration;
    feed(integration, -20.0, 50);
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
    EXPECT_TRUE(integrationSummary(integration).contains("I:         none yet\n"));
    EXPECT_TRUE(integrationSummary(integration).contains("LRA:       none yet\n"));
}
