#include "timecode/timecode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quorla {
namespace {

// Milliseconds make 86.4 million counts a day: every one of them takes about 23 s in a release
// build and minutes under the sanitizers. So that rate is walked with a prime stride (coprime to
// 1000 and 60000, so it meets every millisecond field value many times) plus the first and last
// millisecond of every second of the day: stride 7 in optimised builds (about 3 s), 101 in debug
// and sanitizer builds (a few seconds there). The other rates check every count in every build.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr std::int64_t kMillisecondStride = 7;
#else
constexpr std::int64_t kMillisecondStride = 101;
#endif

struct DayCase {
    const char* rate;
    std::int64_t framesPerDay;
    std::int64_t stride; // 1: every count; otherwise also the edges of every second
};

void PrintTo(const DayCase& c, std::ostream* out) {
    *out << c.rate;
}

class TimecodeDay : public testing::TestWithParam<DayCase> {};

// Every count of a day gives a text that reads back to the same count, and the day ends where
// the rate's 24-hour count says.
TEST_P(TimecodeDay, EveryCountReadsBackFromItsText) {
    const DayCase& c = GetParam();
    Timecode tc(c.rate);
    ASSERT_EQ(tc.frames_to_tc(c.framesPerDay), (TimecodeFields{0, 0, 0, 0}));
    ASSERT_EQ(tc.frames_to_tc(c.framesPerDay - 1).hrs, 23);

    std::int64_t failures = 0;
    const auto check = [&](std::int64_t count) {
        const TimecodeFields fields = tc.frames_to_tc(count);
        const std::string text = tc.tc_to_string(fields.hrs, fields.mins, fields.secs, fields.frs);
        const std::int64_t back = tc.tc_to_frames(text);
        if (back != count && ++failures <= 5)
            ADD_FAILURE() << "count " << count << " gives " << text << ", read back as " << back;
    };
    for (std::int64_t count = 0; count < c.framesPerDay; count += c.stride)
        check(count);
    if (c.stride > 1) {
        const std::int64_t perSecond = tc.int_framerate();
        for (std::int64_t second = 0; second < c.framesPerDay / perSecond; ++second) {
            check(second * perSecond);
            check(second * perSecond + perSecond - 1);
        }
    }
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, TimecodeDay,
                         testing::Values(DayCase{"29.97d", 2589408, 1},
                                         DayCase{"59.94d", 5178816, 1}, DayCase{"25", 2160000, 1},
                                         DayCase{"24", 2073600, 1}, DayCase{"30", 2592000, 1},
                                         DayCase{"ms", 86400000, kMillisecondStride}));

} // namespace
} // namespace quorla
