// Decimal numbers in text, read the same way in every locale.
#include "base/decimaltext.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace quorla;

namespace {

const double inf = std::numeric_limits<double>::infinity();

// Well-formed text counts as readable even when a double cannot hold its value: "1e400" becomes
// infinity and "1e-400" becomes 0.
const struct {
    const char* text;
    double value;
} readable[] = {
    {"-23.0", -23.0},
    {" \t-120.7\n", -120.7},
    {"+5", 5},
    {"1e2", 100},
    {".5", 0.5},
    {"5.", 5},
    {"-1.5E-1", -0.15},
    {"-inf", -inf},
    {"INF", inf},
    {" Infinity ", inf},
    {"-iNfInItY", -inf},
    {"1e400", inf},
    {"-1e400", -inf},
    {"1e-400", 0},
    {"0.000e99999999", 0},
    {"007", 7},
    {"29.97", 29.97},
    {"\v\f\r25\r", 25},
};

// Several entries start with a valid number, such as "-23.0dB" or "1 2", so a reader that stops at
// the first bad character would fail here.
const char* const unreadable[] = {
    "",
    "  ",
    "-",
    "+-1",
    "--1",
    "1,5",
    "1 2",
    "e5",
    ".",
    "1e",
    "1e+",
    "0x10",
    "nan(1)",
    "infinite",
    "-23.0dB",
    "1_000",
    "inf inity",
    "\xd9\xa1" /* a digit of another script */,
    "\xc2\xa0"
    "5" /* after a non-breaking space */,
};

} // namespace

TEST(DecimalText, ReadsDecimalTextAndTheSpecialWords) {
    for (const auto& c : readable) {
        const std::optional<double> v = readDecimal(c.text);
        // Ends the test on an empty result, because the next line dereferences it.
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(*v, c.value) << c.text;
    }
    // NaN compares unequal even to itself, so these spellings cannot be rows of the table checked
    // with EXPECT_EQ.
    for (const char* nan : {"nan", "NaN", " -NAN "}) {
        const std::optional<double> v = readDecimal(nan);
        ASSERT_TRUE(v) << nan;
        EXPECT_TRUE(std::isnan(*v)) << nan;
    }
}

TEST(DecimalText, RefusesEverythingElse) {
    for (const char* text : unreadable)
        EXPECT_FALSE(readDecimal(text)) << text;
}
