/*
 * Tests a number that is either a whole 64-bit count or a real one: whole arithmetic that throws
 * where it would wrap, the change to real, floor division and comparison across both kinds.
 * Results are often read through whole(), which throws for a real value, so an unwanted change of
 * kind fails a test as well.
 */
#include "timecode/framecount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>

namespace quorla {
namespace {

using Limits = std::numeric_limits<std::int64_t>;

TEST(FrameCount, WholeArithmeticStaysExactAndRefusesToWrap) {
    const FrameCount big = Limits::max() - 1;
    EXPECT_TRUE((big + 1).isWhole());
    EXPECT_EQ((big + 1).whole(), Limits::max());
    EXPECT_THROW(big + 2, std::out_of_range);
    EXPECT_THROW(FrameCount(Limits::min()) - 1, std::out_of_range);
    // Half the maximum plus one is 2^62, and twice that is 2^63, one more than fits. Negating the
    // minimum below gives the same number.
    EXPECT_THROW(FrameCount(Limits::max() / 2 + 1) * 2, std::out_of_range);
    EXPECT_THROW(FrameCount(Limits::min()) * -1, std::out_of_range);
    // 3037000499 is the largest number whose square fits in a signed 64-bit value, so this product
    // must not be refused.
    EXPECT_EQ((FrameCount(-3037000499) * 3037000499).whole(), -9223372030926249001);
    EXPECT_THROW((void)FrameCount(std::numeric_limits<std::uint64_t>::max()), std::out_of_range);
}

TEST(FrameCount, RealOperandOrDivisionMakesTheResultReal) {
    EXPECT_TRUE((FrameCount(3) + 0.5).isReal());
    // 10 / 2 has no remainder and still gives a real 5.0, so whole() throws: the kind follows the
    // operation, not the value.
    const FrameCount exact = FrameCount(10) / 2;
    EXPECT_TRUE(exact.isReal());
    EXPECT_EQ(exact.real(), 5.0);
    EXPECT_THROW(exact.whole(), std::domain_error);
    EXPECT_THROW(FrameCount(1) / 0, std::domain_error);
    EXPECT_THROW(FrameCount(1) / 0.0, std::domain_error);
    EXPECT_EQ(FrameCount(12.5).toString(), "12.5");
    EXPECT_EQ(FrameCount(-7).toString(), "-7");
}

struct FloorCase {
    FrameCount a;
    FrameCount b;
    FrameCount quotient;
    FrameCount remainder;
};

void PrintTo(const FloorCase& c, std::ostream* out) {
    *out << c.a << " by " << c.b;
}

class FrameCountFloor : public testing::TestWithParam<FloorCase> {};

TEST_P(FrameCountFloor, QuotientRoundsDownAndRemainderTakesTheDivisorsSign) {
    const FloorCase& c = GetParam();
    const FrameCount quotient = floorDiv(c.a, c.b);
    const FrameCount remainder = floorMod(c.a, c.b);
    EXPECT_EQ(quotient, c.quotient);
    EXPECT_EQ(remainder, c.remainder);
    EXPECT_EQ(quotient.isWhole(), c.a.isWhole() && c.b.isWhole());
    // Ties both functions together: for -7 by 2, -4 * 2 + 1 is -7, where C++'s own operators give
    // -3 and -1.
    EXPECT_EQ(quotient * c.b + remainder, c.a);
}

// The real operands are exact in binary, so == holds without a tolerance: -1.0 * 25 + 24.5 is
// -0.5.
INSTANTIATE_TEST_SUITE_P(
    Signs, FrameCountFloor,
    testing::Values(FloorCase{7, 2, 3, 1}, FloorCase{-7, 2, -4, 1}, FloorCase{7, -2, -4, -1},
                    FloorCase{-7, -2, 3, -1}, FloorCase{-6, 3, -2, 0},
                    FloorCase{Limits::min(), 1, Limits::min(), 0}, FloorCase{12.5, 25, 0.0, 12.5},
                    FloorCase{-0.5, 25, -1.0, 24.5}, FloorCase{7.5, -2, -4.0, -0.5}));

TEST(FrameCount, FloorDivisionByZeroAndOverflowThrow) {
    EXPECT_THROW(floorDiv(1, 0), std::domain_error);
    EXPECT_THROW(floorMod(1.5, 0), std::domain_error);
    // The quotient would be 2^63, which does not fit. The remainder is 0 and must be given without
    // computing that quotient.
    EXPECT_THROW(floorDiv(Limits::min(), -1), std::out_of_range);
    EXPECT_EQ(floorMod(Limits::min(), -1), 0);
}

TEST(FrameCount, MixedComparisonIsExact) {
    // A double cannot hold 2^53 + 1. Converting the whole side would round it to 2^53 and make the
    // two equal.
    const std::int64_t twoPow53 = std::int64_t{1} << 53;
    EXPECT_EQ(FrameCount(12), FrameCount(12.0));
    EXPECT_NE(FrameCount(twoPow53 + 1), FrameCount(static_cast<double>(twoPow53)));
    EXPECT_GT(FrameCount(twoPow53 + 1), FrameCount(static_cast<double>(twoPow53)));
    EXPECT_LT(FrameCount(12), 12.5);
    EXPECT_GT(FrameCount(13), 12.5);
    // This double is 2^63, which the 64-bit maximum would also become if it were converted.
    EXPECT_LT(FrameCount(Limits::max()), 9223372036854775808.0);
    EXPECT_GT(FrameCount(Limits::min()), -1e19);

    const FrameCount nan = std::nan("");
    EXPECT_FALSE(nan == nan);
    EXPECT_FALSE(FrameCount(1) <= nan);
    EXPECT_FALSE(FrameCount(1) >= nan);
    EXPECT_TRUE(FrameCount(1) != nan);
}

} // namespace
} // namespace quorla
