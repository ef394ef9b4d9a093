// How a file is laid out in stretches for parallel workers and paced: the stretches, the
// pre-roll each worker reads before its own, the blocks each keeps, when the next run starts,
// the progress and the warnings of a measured file. No process runs.
#include "measurement/fileplan.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace quorla;

namespace {

// Milliseconds to seconds, for tables on the 100 ms grid.
double sec(long long ms) {
    return double(ms) / 1000;
}

} // namespace

TEST(FileStretches, SplitIntoWholeSecondsCoveringTheFile) {
    using F = FilePlan;
    // One run: unknown length, under a minute, one job.
    EXPECT_EQ(F::stretches(std::nullopt, 2).size(), 1u);
    EXPECT_EQ(F::stretches(59.9, 2).size(), 1u);
    EXPECT_EQ(F::stretches(600, 1).size(), 1u);
    EXPECT_EQ(F::stretches(qInf(), 2).size(), 1u);
    EXPECT_FALSE(F::stretches(59.9, 2).front().end.has_value());
    const struct {
        double duration;
        int jobs;
        std::size_t stretches;
        double length; // s, of each stretch but the last
    } cases[] = {{60, 2, 2, 30},    {1200, 2, 2, 600},  {1200.03, 2, 2, 601}, {1320, 2, 2, 660},
                 {1321, 2, 4, 331}, {2000, 3, 6, 334},  {3600, 2, 6, 600},    {61, 8, 2, 31},
                 {600, 64, 20, 30}, {36000, 2, 60, 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << " s, " << c.jobs << " jobs");
        const std::vector<FileStretch> s = F::stretches(c.duration, c.jobs);
        ASSERT_EQ(s.size(), c.stretches);
        for (std::size_t i = 0; i + 1 < s.size(); ++i) {
            EXPECT_EQ(s[i].start, double(i) * c.length);
            ASSERT_TRUE(s[i].end.has_value());
            EXPECT_EQ(*s[i].end, s[i + 1].start); // no gap, no overlap
            EXPECT_EQ(*s[i].end, std::floor(*s[i].end));
            EXPECT_LE(*s[i].end - s[i].start, F::kMaxStretch * (1 + F::kRoundOverrun));
            EXPECT_GE(*s[i].end - s[i].start, F::kMinStretch);
        }
        // Whole rounds of runs, unless the shortest stretch allows fewer runs than jobs.
        if (s.size() >= std::size_t(c.jobs)) {
            EXPECT_EQ(s.size() % std::size_t(c.jobs), 0u);
        }
        EXPECT_FALSE(s.back().end.has_value()); // the last one reads to the end
        EXPECT_LT(s.back().start, c.duration);
    }
}

TEST(FilePlan, AWorkerReadsThePreRollBeforeItsStretch) {
    const struct {
        long long start; // ms
        long long seek;  // ms
    } cases[] = {{0, 0}, {2000, 0}, {3000, 0}, {30000, 27000}, {331000, 328000}};
    for (const auto& c : cases)
        EXPECT_EQ(FilePlan::seek(FileStretch{sec(c.start), std::nullopt}), sec(c.seek)) << c.start;
}

TEST(FilePlan, AStretchKeepsTheBlocksThatEndInsideIt) {
    const std::optional<long long> toTheEnd;
    const struct {
        long long start;              // ms
        std::optional<long long> end; // ms
        long long blockEnd;           // ms
        bool kept;
    } cases[] = {
        {0, 30000, 100, true},            // the file's first block
        {0, 30000, 30000, true},          // the stretch's last block
        {0, 30000, 30100, false},         // the next stretch's first
        {30000, 60000, 29900, false},     // read in the pre-roll
        {30000, 60000, 30000, false},     // the stretch before holds it
        {30000, 60000, 30100, true},      // its own first
        {30000, 60000, 30049, false},     // taken on the 100 ms grid: 30000
        {30000, 60000, 30051, true},      // 30100
        {30000, 60000, 60049, true},      // 60000
        {30000, 60000, 60051, false},     // 60100
        {30000, toTheEnd, 36000000, true} // the last stretch reads to the end
    };
    for (const auto& c : cases) {
        const FileStretch stretch{sec(c.start),
                                  c.end ? std::optional<double>(sec(*c.end)) : std::nullopt};
        EXPECT_EQ(FilePlan::keeps(stretch, sec(c.blockEnd)), c.kept)
            << c.start << " to " << c.end.value_or(-1) << ": " << c.blockEnd;
    }
}

TEST(FilePlan, ARunStartsWhileAJobIsFreeAndItIsNotFarAhead) {
    const struct {
        std::size_t next, oldest, running;
        int jobs;
        bool starts;
    } cases[] = {
        {0, 0, 0, 1, true},  {1, 0, 1, 2, true}, {2, 0, 1, 2, true},
        {2, 0, 2, 2, false}, // every job busy
        {3, 0, 1, 2, false}, // more than the jobs ahead of the oldest
        {3, 1, 1, 2, true},  {9, 1, 0, 8, true}, {10, 1, 0, 8, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilePlan::mayStart(c.next, c.oldest, c.running, c.jobs), c.starts)
            << c.next << " " << c.oldest << " " << c.running << " " << c.jobs;
}

TEST(FilePlan, ProgressIsTheTimeMeasuredAgainstTheDuration) {
    const struct {
        double seconds;
        std::optional<double> duration;
        std::optional<int> percent;
    } cases[] = {{0, 60.0, 0},
                 {30, 60.0, 50},
                 {59.99, 60.0, 99},
                 {61, 60.0, 100},
                 {-1, 60.0, 0},
                 {10, std::nullopt, std::nullopt},
                 {10, 0.0, std::nullopt},
                 {qInf(), 60.0, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(FilePlan::progressPercent(c.seconds, c.duration), c.percent) << c.seconds;
}

TEST(FilePlan, AMeasuredFileIsWarnedOfMissingAudioAndDamagedPackets) {
    const QString short8 = QStringLiteral("3.50 s of audio decoded of the 8.00 s its header tells");
    const struct {
        std::optional<double> header, decoded; // s
        int decodeErrors;
        QString warning;
    } cases[] = {
        {8.0, 8.0, 0, {}},
        {8.0, 7.0, 0, {}}, // short by no more than kShortBy
        {8.0, 3.5, 0, short8},
        {std::nullopt, 3.5, 0, {}},
        {8.0, std::nullopt, 0, {}},
        {8.0, 8.0, 1, QStringLiteral("1 damaged packet skipped")},
        {8.0, 3.5, 3, short8 + QStringLiteral("; 3 damaged packets skipped")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilePlan::warning(c.header, c.decoded, c.decodeErrors), c.warning)
            << c.header.value_or(-1) << " " << c.decoded.value_or(-1) << " " << c.decodeErrors;
}
