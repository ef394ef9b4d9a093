// Integration of the analyser's readings: gates and percentiles against a direct computation,
// pause, resume and reset, and the table of loudness standards.
#include "measurement/analyseroutput.h"
#include "measurement/figuretext.h"
#include "measurement/integrationtext.h"
#include "measurement/levelhistogram.h"
#include "measurement/loudnessintegrator.h"
#include "measurement/loudnessstandards.h"
#include "testpaths.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <QFile>
#include <QRegularExpression>
#include <random>
#include <string>
#include <vector>

using namespace quorla;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double meanLevel(const std::vector<double>& levels) {
    double power = 0;
    for (double l : levels)
        power += std::pow(10.0, l / 10.0);
    return 10.0 * std::log10(power / static_cast<double>(levels.size()));
}

std::vector<double> gated(const std::vector<double>& levels, double gate, bool inclusive) {
    std::vector<double> kept;
    for (double l : levels)
        if (inclusive ? l >= gate : l > gate)
            kept.push_back(l);
    return kept;
}

// ITU-R BS.1770-4 integrated loudness, written out from its definition.
double directIntegrated(const std::vector<double>& blocks) {
    const std::vector<double> absolute = gated(blocks, -70, false);
    return meanLevel(gated(absolute, meanLevel(absolute) - 10, false));
}

// EBU Tech 3342 loudness range: gated as its reference computation gates, sorted, and the
// percentiles picked as FFmpeg's ebur128 picks them (the level at 1-based rank
// floor(p * n + 0.5)).
double directRange(const std::vector<double>& values) {
    const std::vector<double> absolute = gated(values, -70, true);
    std::vector<double> kept = gated(absolute, meanLevel(absolute) - 20, true);
    std::sort(kept.begin(), kept.end());
    const auto at = [&](double p) {
        const auto rank = static_cast<std::size_t>(p * static_cast<double>(kept.size()) + 0.5);
        return kept[std::max<std::size_t>(rank, 1) - 1];
    };
    return at(0.95) - at(0.10);
}

// Levels of a programme with quiet and loud parts, some below the gates.
std::vector<double> programme(unsigned seed, int count, bool printed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> level(-24, 9);
    std::vector<double> levels;
    for (int i = 0; i < count; ++i) {
        double l = (i % 97 == 0) ? -75.0 : level(random);
        if (printed)
            l = std::round(l * 10) / 10; // as the analyser prints it, to 0.1 LU
        levels.push_back(l);
    }
    return levels;
}

double readDecimalText(const QString& text) {
    return text.trimmed().toDouble();
}

} // namespace

TEST(LevelHistogram, GatesAndPercentilesMatchTheDirectComputation) {
    for (unsigned seed : {1u, 2u, 3u}) {
        for (bool printed : {true, false}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (printed ? " printed" : " exact"));
            const std::vector<double> levels = programme(seed, 20000, printed);
            LevelHistogram blocks(LevelHistogram::Gate::Above);
            LevelHistogram shortTerm(LevelHistogram::Gate::AtOrAbove);
            for (double l : levels) {
                blocks.add(l);
                shortTerm.add(l);
            }
            // Exact for levels printed to 0.1 LU; within a bin's width (0.01 LU) otherwise.
            const double tolerance = printed ? 1e-9 : 0.01;
            EXPECT_NEAR(*blocks.gatedMean(-10), directIntegrated(levels), tolerance);
            EXPECT_NEAR(*shortTerm.gatedSpread(-20, 0.10, 0.95), directRange(levels), tolerance);
        }
    }
}

TEST(LevelHistogram, GateEdges) {
    LevelHistogram above(LevelHistogram::Gate::Above);
    LevelHistogram atOrAbove(LevelHistogram::Gate::AtOrAbove);
    for (double l : {-70.0, -80.0, -kInf, kNaN, kInf}) {
        above.add(l);
        atOrAbove.add(l);
    }
    EXPECT_EQ(above.count(), 0u);
    EXPECT_FALSE(above.gatedMean(-10));
    EXPECT_EQ(atOrAbove.count(), 1u);
    EXPECT_NEAR(*atOrAbove.gatedMean(-10), -70, 1e-9);
    EXPECT_NEAR(*atOrAbove.gatedSpread(-20, 0.1, 0.95), 0, 1e-12);

    // Levels above the histogram's top are kept at their level.
    LevelHistogram loud(LevelHistogram::Gate::Above);
    loud.add(35);
    loud.add(45);
    EXPECT_NEAR(*loud.gatedSpread(-20, 0, 1), 0, 1e-12); // one bin: its mean, 40
    EXPECT_NEAR(*loud.gatedMean(-20), meanLevel({35, 45}), 1e-9);
}

TEST(LevelHistogram, ClearForgetsEverything) {
    LevelHistogram h(LevelHistogram::Gate::Above);
    h.add(-20);
    h.add(-40);
    h.clear();
    EXPECT_EQ(h.count(), 0u);
    EXPECT_FALSE(h.gatedMean(-10));
    h.add(-30);
    EXPECT_NEAR(*h.gatedMean(-10), -30, 1e-9);
    EXPECT_NEAR(*h.gatedSpread(-20, 0.1, 0.95), 0, 1e-12);
}

namespace {

// Feeds n readings of one level: M and S at `level` LUFS, a true peak at `peak` dBFS.
void feed(LoudnessIntegrator& integrator, int n, double level, double peak = -30) {
    for (int i = 0; i < n; ++i)
        integrator.add(level, level, peak);
}

} // namespace

TEST(LoudnessIntegrator, SkipsTheReadingsBeforeItsWindowsAreFull) {
    LoudnessIntegrator li;
    EXPECT_FALSE(li.integrated());
    EXPECT_FALSE(li.loudnessRange());
    EXPECT_EQ(li.maxMomentary(), -kInf);
    // The analyser's first readings: M of the first 300 ms and S of the first 2.9 s have no
    // full window yet. Loud values there must not count.
    feed(li, 3, -10);
    li.add(-20, -10, -30); // 4th: the first full M block
    feed(li, 24, -20, -30);
    li.add(-20, -10, -30); // 29th
    EXPECT_NEAR(*li.integrated(), -20, 1e-9);
    EXPECT_FALSE(li.loudnessRange());
    EXPECT_DOUBLE_EQ(li.maxMomentary(), -20);
    EXPECT_EQ(li.maxShortTerm(), -kInf);
    li.add(-20, -25, -30); // 30th: the first full S window
    EXPECT_NEAR(*li.loudnessRange(), 0, 1e-12);
    EXPECT_DOUBLE_EQ(li.maxShortTerm(), -25);
    EXPECT_NEAR(li.span(), 3.0, 1e-9);
    EXPECT_FALSE(li.intervened());
}

TEST(LoudnessIntegrator, PauseFreezesIntegrationButNotMaxima) {
    LoudnessIntegrator li;
    feed(li, 100, -23, -10);
    const double before = *li.integrated();
    const double range = *li.loudnessRange();
    EXPECT_NEAR(before, -23, 1e-9);

    li.pause();
    EXPECT_TRUE(li.paused());
    EXPECT_TRUE(li.intervened());
    feed(li, 50, -5, -0.5); // a loud passage while paused
    EXPECT_DOUBLE_EQ(*li.integrated(), before);
    EXPECT_DOUBLE_EQ(*li.loudnessRange(), range);
    EXPECT_NEAR(li.span(), 10.0, 1e-9);
    // The peak memory still sees the passage.
    EXPECT_DOUBLE_EQ(li.maxMomentary(), -5);
    EXPECT_DOUBLE_EQ(li.maxShortTerm(), -5);
    EXPECT_DOUBLE_EQ(li.maxTruePeak(), -0.5);
    li.pause(); // no effect
    EXPECT_TRUE(li.paused());

    // After resume, the M blocks of the first 300 ms and the S windows of the first 2.9 s
    // still hold paused audio, and are left out.
    li.resume();
    EXPECT_FALSE(li.paused());
    feed(li, 3, -5);
    EXPECT_DOUBLE_EQ(*li.integrated(), before);
    feed(li, 26, -33);
    EXPECT_DOUBLE_EQ(*li.loudnessRange(), range);
    li.add(-33, -33, -30); // 30 readings after resume: M and S count
    std::vector<double> blocks(97, -23.0);
    blocks.insert(blocks.end(), 27, -33.0);
    EXPECT_NEAR(*li.integrated(), directIntegrated(blocks), 1e-9);
    std::vector<double> values(71, -23.0);
    values.push_back(-33);
    EXPECT_NEAR(*li.loudnessRange(), directRange(values), 1e-9);
    EXPECT_NEAR(li.span(), 13.0, 1e-9);
    li.resume(); // no effect: the windows stay full
    li.add(-33, -33, -30);
    values.push_back(-33);
    EXPECT_NEAR(*li.loudnessRange(), directRange(values), 1e-9);
    EXPECT_NEAR(li.span(), 13.1, 1e-9);
}

TEST(LoudnessIntegrator, ResetStartsOverFromThatMoment) {
    LoudnessIntegrator li;
    feed(li, 100, -10, -1);
    li.reset();
    EXPECT_TRUE(li.intervened());
    EXPECT_FALSE(li.integrated());
    EXPECT_FALSE(li.loudnessRange());
    EXPECT_EQ(li.span(), 0);
    EXPECT_EQ(li.maxMomentary(), -kInf);
    EXPECT_EQ(li.maxShortTerm(), -kInf);
    EXPECT_EQ(li.maxTruePeak(), -kInf);
    // The first readings after the reset still hold the loud audio before it in their windows.
    feed(li, 3, -10, -20);
    feed(li, 27, -30, -20);
    EXPECT_NEAR(*li.integrated(), -30, 1e-9);
    EXPECT_DOUBLE_EQ(li.maxMomentary(), -30);
    EXPECT_DOUBLE_EQ(li.maxShortTerm(), -30);
    EXPECT_DOUBLE_EQ(li.maxTruePeak(), -20);
    EXPECT_NEAR(li.span(), 3.0, 1e-9);

    // A reset while paused starts over and stays paused.
    li.pause();
    li.reset();
    EXPECT_TRUE(li.paused());
    feed(li, 40, -30, -6);
    EXPECT_FALSE(li.integrated());
    EXPECT_EQ(li.span(), 0);
    EXPECT_DOUBLE_EQ(li.maxTruePeak(), -6);

    // Clear is a new run: nothing kept, running, not intervened.
    li.clear();
    EXPECT_FALSE(li.paused());
    EXPECT_FALSE(li.intervened());
    EXPECT_EQ(li.maxTruePeak(), -kInf);
    EXPECT_FALSE(li.integrated());
}

TEST(LoudnessIntegrator, SilenceAndUnreadableValues) {
    LoudnessIntegrator li;
    for (int i = 0; i < 40; ++i)
        li.add(-kInf, -kInf, -kInf);
    EXPECT_FALSE(li.integrated());
    EXPECT_FALSE(li.loudnessRange());
    EXPECT_EQ(li.maxTruePeak(), -kInf);
    EXPECT_NEAR(li.span(), 4.0, 1e-9);
    li.add(kNaN, kNaN, std::vector<double>{kNaN, -12.5, -kInf, -13});
    EXPECT_DOUBLE_EQ(li.maxTruePeak(), -12.5);
    EXPECT_EQ(li.maxMomentary(), -kInf);
    li.add(-20, -20, std::vector<double>{});
    EXPECT_NEAR(*li.integrated(), -20, 1e-9);
    EXPECT_DOUBLE_EQ(li.maxTruePeak(), -12.5);
}

TEST(LoudnessStandards, TableAndMatch) {
    struct Row {
        const char* name;
        double target, truePeak;
    };
    const std::vector<Row> expected = {{"EBU R128", -23, -1},
                                       {"ATSC A/85", -24, -2},
                                       {"Streaming music", -14, -1},
                                       {"Podcast and spoken word", -16, -1}};
    const std::vector<LoudnessStandard>& table = loudnessStandards();
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_STREQ(table[i].name, expected[i].name);
        EXPECT_EQ(table[i].target, expected[i].target);
        EXPECT_EQ(table[i].truePeak, expected[i].truePeak);
        const auto match = matchingStandard(expected[i].target, expected[i].truePeak);
        ASSERT_TRUE(match);
        EXPECT_STREQ(match->key, table[i].key);
    }
    EXPECT_STREQ(matchingStandard(-23.04, -0.96)->name, "EBU R128");
    EXPECT_FALSE(matchingStandard(-23, -2)); // target of one, limit of another
    EXPECT_FALSE(matchingStandard(-24, -1));
    EXPECT_FALSE(matchingStandard(-23.1, -1)); // the user's own
    EXPECT_FALSE(matchingStandard(kNaN, -1));
    EXPECT_FALSE(matchingStandard(-14, kNaN));
    // As typed or stored: read as numbers first.
    EXPECT_STREQ(matchingStandard(QString("-24"), QString(" -2.0"))->name, "ATSC A/85");
    EXPECT_FALSE(matchingStandard(QString("-24"), QString()));
    EXPECT_FALSE(matchingStandard(QString("-"), QString("-1")));
}

TEST(LevelHistogram, PercentileRanksAsFFmpegTakesThem) {
    const struct {
        std::uint64_t n;
        double p;
        std::uint64_t rank; // 0-based
    } cases[] = {{1, 0.10, 0},   {1, 0.95, 0},    {4, 0.10, 0},     {4, 0.95, 3},
                 {5, 0.10, 0},   {5, 0.95, 4},    {10, 0.10, 0},    {10, 0.95, 9},
                 {15, 0.10, 1},  {20, 0.95, 18},  {100, 0.10, 9},   {100, 0.95, 94},
                 {101, 0.10, 9}, {101, 0.95, 95}, {1000, 0.10, 99}, {1000, 0.95, 949}};
    for (const auto& c : cases)
        EXPECT_EQ(LevelHistogram::percentileRank(c.n, c.p), c.rank) << c.n << " " << c.p;
}

// Recorded runs of Debian's FFmpeg 5.1 (its measurement lines and summary, the log prefix cut
// off): speech-like noise bursts with pauses, a 36 LU crescendo, a loud part then a quiet one.
// Quorla's integration of the printed readings agrees with FFmpeg's own I and LRA, reading by
// reading, to FFmpeg's printed 0.1: pressing Pause does not move them. Quorla integrates the
// readings as printed (each within 0.05 LU), so where the gate or a percentile falls among
// densely spaced levels (a steady crescendo) a single reading may differ by one more step.
TEST(LoudnessIntegrator, AgreesWithFFmpegOnRecordedRuns) {
    constexpr double kPrinted = 0.1 + 1e-9; // LU, one step of what FFmpeg prints
    constexpr double kEdge = 0.2 + 1e-9;    // LU
    constexpr double kShareWithinAStep = 0.99;
    for (const char* name : {"lra-speech.txt", "lra-crescendo.txt", "lra-steps.txt"}) {
        SCOPED_TRACE(name);
        QFile file(QStringLiteral(QUORLA_TEST_DATA_DIR "/ffmpeg/") + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        AnalyserOutput output;
        output.append(file.readAll());
        output.finish();
        const QList<MeterReading> readings = output.takeBatch().readings;
        ASSERT_GT(readings.size(), 100);

        LoudnessIntegrator integration;
        int shortTermValues = 0; // S values at or above the absolute gate so far
        int compared = 0;
        int withinAStep = 0;
        const auto agree = [&](double own, double printed, const MeterReading& r) {
            EXPECT_NEAR(own, printed, kEdge) << r.time.toStdString();
            ++compared;
            withinAStep += std::abs(own - printed) <= kPrinted;
        };
        for (const MeterReading& r : readings) {
            const IntegratorInput in = integratorInput(r);
            integration.add(in.momentary, in.shortTerm, in.channelPeaks);
            const std::optional<double> ffmpegI = integratedFigure(r.I);
            EXPECT_EQ(integration.integrated().has_value(), ffmpegI.has_value())
                << r.time.toStdString();
            if (ffmpegI && integration.integrated())
                agree(*integration.integrated(), *ffmpegI, r);
            if (loudnessFigure(r.S) && in.shortTerm >= -70)
                ++shortTermValues;
            // With fewer than five values FFmpeg's 10th percentile falls on its gate (an LRA of
            // about 20 LU from a single level); Quorla takes the lowest level there.
            if (shortTermValues >= 5) {
                ASSERT_TRUE(integration.loudnessRange()) << r.time.toStdString();
                agree(*integration.loudnessRange(), readDecimalText(r.LRA), r);
            }
        }
        EXPECT_GT(compared, 200);
        EXPECT_GE(withinAStep, kShareWithinAStep * compared) << withinAStep << " of " << compared;
        // And with FFmpeg's summary.
        const QString summary = output.summary();
        const auto value = [&](const char* pattern) {
            return QRegularExpression(QString::fromLatin1(pattern))
                .match(summary)
                .captured(1)
                .toDouble();
        };
        EXPECT_NEAR(*integration.integrated(), value(R"(I:\s+(\S+) LUFS)"), kPrinted);
        EXPECT_NEAR(*integration.loudnessRange(), value(R"(LRA:\s+(\S+) LU)"), kPrinted);
    }
}
