// Random rates, texts, packed values and counts thrown at Timecode. Every operation must either
// succeed or fail with one of the documented standard errors; anything else (another exception,
// a crash, undefined behaviour caught by the sanitizers) is a fault. The seed is fixed, so a
// failure repeats.

#include "timecode/timecode.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace quorla {
namespace {

// Each iteration draws a fresh rate, one way of starting and, if construction succeeds, one round
// of operations.
constexpr int kIterations = 20000;

// All generators share one engine, and their results follow from the order of draws. Adding,
// removing or moving a draw changes the input of everything after it, so a failure repeats only
// while the draw order stays the same. Pass it by reference: a copy would replay the same values.
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}

    // Gives 0 to limit - 1. The limit must be at least 1, because 0 - 1 wraps to the largest
    // 64-bit value and the result would no longer be a usable index for pick().
    std::uint64_t below(std::uint64_t limit) {
        return std::uniform_int_distribution<std::uint64_t>(0, limit - 1)(engine_);
    }
    bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }
    template <typename T, std::size_t N> const T& pick(const std::array<T, N>& items) {
        return items[below(N)];
    }

    // The length is drawn first, from 0 to maxLength inclusive, so empty strings occur. The
    // alphabet must not be empty.
    std::string text(std::string_view alphabet, std::size_t maxLength) {
        std::string result(below(maxLength + 1), ' ');
        for (char& c : result)
            c = alphabet[below(alphabet.size())];
        return result;
    }

    // Mixes four scales with equal weight: -100 to 99, -10,000,000 to 9,999,999, raw 64-bit values
    // and fixed edge values. Raw draws alone would almost never give a small count.
    std::int64_t whole() {
        switch (below(4)) {
        case 0:
            return static_cast<std::int64_t>(below(200)) - 100;
        case 1:
            return static_cast<std::int64_t>(below(20'000'000)) - 10'000'000;
        case 2:
            return static_cast<std::int64_t>(engine_()); // the full 64-bit range
        default:
            return pick(kEdgeWholes);
        }
    }

    double real() {
        switch (below(4)) {
        case 0:
            return std::uniform_real_distribution<double>(-1e4, 1e4)(engine_);
        case 1:
            return std::uniform_real_distribution<double>(-1e8, 1e8)(engine_);
        case 2: {
            double value = 0;
            const std::uint64_t bits = engine_();
            static_assert(sizeof value == sizeof bits);
            std::memcpy(&value, &bits, sizeof value); // any double, NaNs included
            return value;
        }
        default:
            return pick(kEdgeReals);
        }
    }

    FrameCount count() { return chance(70) ? FrameCount(whole()) : FrameCount(real()); }

    std::string numberText() {
        std::array<char, 64> buffer;
        const double value = real();
        // With no format given, to_chars writes the shortest text that reads back to the same
        // double, which fits well within 64 characters. It adds no terminator, so the string is
        // built from the returned end pointer.
        const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
        return std::string(buffer.data(), end);
    }

    // Two draws in five take a listed rate text, so that enough constructions succeed to reach the
    // later operations. The rest are character noise, number texts with an optional divisor and d
    // suffix, and numeric pairs.
    RateInput rate() {
        switch (below(5)) {
        case 0:
        case 1:
            return std::string(pick(kRateTexts));
        case 2:
            return text("0123456789./dDe+- msframesinfINFnax", 10);
        case 3:
            return numberText() + (chance(50) ? "/" + numberText() : "") + (chance(20) ? "d" : "");
        default:
            return RatePair{pickPairMember(), pickPairMember()};
        }
    }

    // Fields of random lengths (up to beyond 64 bits), delimiters, signs and spaces.
    std::string timecodeText() {
        if (chance(15))
            return text("0123456789:;.+- eEx", 20);
        std::string result;
        // Four fields come up 70% of the time: 60% directly, plus a quarter of the remaining 40%,
        // which spreads evenly over 2 to 5 fields.
        const std::size_t fields = chance(60) ? 4 : 2 + below(4);
        for (std::size_t i = 0; i < fields; ++i) {
            if (i > 0)
                result += pick(kDelimiters);
            if (chance(5))
                result += pick(kSigns);
            // The length may be 0, so empty fields and adjacent delimiters occur as well.
            result += text("0123456789", chance(5) ? 25 : 3);
        }
        return result;
    }

    TimecodeInput timecode() {
        switch (below(4)) {
        case 0: {
            // Eight digits are packed four bits each, the first drawn ending up highest: 0, 1, 0,
            // 2, 0, 3, 0, 4 gives 0x01020304. The next case uses raw bits instead, so there a
            // group of four may exceed 9.
            std::uint32_t packed = 0; // decimal digits only
            for (int digit = 0; digit < 8; ++digit)
                packed = packed << 4 | static_cast<std::uint32_t>(below(10));
            return packed;
        }
        case 1:
            return static_cast<std::uint32_t>(engine_());
        default:
            return timecodeText();
        }
    }

private:
    double pickPairMember() { return chance(60) ? pick(kPairMembers) : real(); }

    // 2589408 is the day length the day test uses for 29.97d, so it and its negative land exactly
    // on a day boundary. The minimum has no positive counterpart in 64 bits, which tests negation.
    static constexpr std::array<std::int64_t, 7> kEdgeWholes{
        0,
        1,
        -1,
        2589408,
        -2589408,
        std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::min()};
    static constexpr std::array<double, 8> kEdgeReals{0.0,
                                                      -0.0,
                                                      0.5,
                                                      -0.5,
                                                      1e300,
                                                      -1e300,
                                                      std::numeric_limits<double>::infinity(),
                                                      std::numeric_limits<double>::quiet_NaN()};
    static constexpr std::array<const char*, 24> kRateTexts{
        "25",    "24",     "30",  "29.97", "29.97d", "59.94d", "59.94",      "23.976",
        "23.98", "47.952", "ms",  "1000",  "frames", "0/25",   "30000/1001", "25d",
        "25.0",  "0.4",    "-25", "1e13",  "1e15",   "1e30",   "inf",        ""};
    static constexpr std::array<double, 8> kPairMembers{
        0.0, 1.0, 1001.0, 30000.0, -1.0, 1e-300, 1e300, std::numeric_limits<double>::infinity()};
    // The colon is listed twice so that it is drawn half the time.
    static constexpr std::array<const char*, 4> kDelimiters{":", ";", ".", ":"};
    static constexpr std::array<const char*, 4> kSigns{"-", "+", " ", " -"};

    std::mt19937_64 engine_;
};

// Runs one operation; true when it succeeded, false when it failed with a documented error.
template <typename Operation> bool attempt(const char* what, Operation&& operation) {
    try {
        operation();
        return true;
    } catch (const std::invalid_argument&) {
    } catch (const std::domain_error&) {
    } catch (const std::out_of_range&) {
    } catch (const TimecodeError& error) {
        ADD_FAILURE() << what << ": unexpected TimecodeError " << error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << what << ": undocumented exception " << error.what();
    } catch (...) {
        ADD_FAILURE() << what << ": exception of an unknown type";
    }
    return false;
}

// The real-count path of the field conversion must agree with the exact one wherever a double
// holds the count exactly.
// Limited to modest rates, where a day's count and every sum stay far below 2^53.
void expectRealPathAgrees(const Timecode& tc, std::int64_t count) {
    // The comparison is skipped for rates with fractional frames and above 1000. At 1000 a day is
    // 86,400,000 counts, tiny beside 2^53.
    if (tc.fraction_frame() || std::abs(tc.int_framerate()) > 1000)
        return;
    TimecodeFields exact;
    if (!attempt("frames_to_tc", [&] { exact = tc.frames_to_tc(count); }))
        return;
    // Not wrapped in attempt(): once the exact path has accepted a count, an exception here must
    // fail the test.
    const TimecodeFields real = tc.frames_to_tc(static_cast<double>(count));
    EXPECT_EQ(real, exact) << "rate " << tc.framerate() << " count " << count;
}

// Runs one round on a single value. Changes made by set_fractional and the stepping call carry
// over into the operators and comparisons below.
void exercise(Random& random, Timecode& tc) {
    attempt("to_string", [&] { (void)tc.to_string(); });
    attempt("hrs", [&] { (void)tc.hrs(); });
    attempt("frs", [&] { (void)tc.frs(); });
    attempt("secs", [&] { (void)tc.secs(); });
    attempt("sam", [&] { (void)tc.sam(); });
    attempt("float_to_frames", [&] { (void)tc.float_to_frames(random.real()); });
    attempt("samples_to_seconds", [&] { (void)tc.samples_to_seconds(random.real()); });
    attempt("frames_to_tc", [&] { (void)tc.frames_to_tc(random.count()); });
    attempt("tc_to_string", [&] {
        (void)tc.tc_to_string(random.count(), random.count(), random.count(), random.count());
    });
    attempt("tc_to_frames", [&] { (void)tc.tc_to_frames(random.timecode()); });
    attempt("parse_timecode", [&] { (void)Timecode::parse_timecode(random.timecode()); });
    if (random.chance(30))
        tc.set_fractional(random.chance(50));

    attempt("stepping", [&] {
        switch (random.below(6)) {
        case 0:
            tc.next();
            break;
        case 1:
            tc.back();
            break;
        case 2:
            tc.add_frames(random.count());
            break;
        case 3:
            tc.sub_frames(random.count());
            break;
        case 4:
            tc.mult_frames(random.count());
            break;
        default:
            tc.div_frames(random.count());
            break;
        }
    });

    // One operand serves several operators. It can be 0, so division by zero is covered too.
    const std::int64_t operand = random.whole();
    attempt("+", [&] { (void)(tc + operand); });
    attempt("-", [&] { (void)(tc - tc); });
    attempt("*", [&] { (void)(tc * operand); });
    attempt("/", [&] { (void)(tc / operand); });
    // The one place where TimecodeError is required. It stays outside attempt(), which would
    // report that type as a failure.
    EXPECT_THROW((void)(tc + random.real()), TimecodeError);

    attempt("== text", [&] { (void)(tc == random.timecodeText()); });
    attempt(">= text", [&] { (void)(tc >= random.timecodeText()); });
    attempt("<= whole", [&] { (void)(tc <= operand); });

    // A rate that fails to normalise leaves the value as it was.
    const std::string rateBefore = tc.framerate();
    const std::int64_t intRateBefore = tc.int_framerate();
    // Changing the rate comes last, so the earlier steps run at the rate the value was constructed
    // with.
    if (!attempt("set_framerate", [&] { tc.set_framerate(random.rate()); })) {
        EXPECT_EQ(tc.framerate(), rateBefore);
        EXPECT_EQ(tc.int_framerate(), intRateBefore);
    }
}

TEST(TimecodeFuzz, RandomInputFailsOnlyWithDocumentedErrors) {
    Random random(20240611);
    for (int i = 0; i < kIterations; ++i) {
        const RateInput rate = random.rate();
        TimecodeOptions options;
        // At most one kind of start is set per iteration; the default case leaves the options
        // untouched.
        switch (random.below(5)) {
        case 0:
            attempt("start_timecode", [&] { options.start_timecode = random.timecode(); });
            break;
        case 1:
            options.frames = random.count();
            break;
        case 2:
            options.start_seconds = random.real();
            break;
        case 3:
            options.samples = random.whole();
            options.samrate = random.chance(50) ? 48000.0 : random.real();
            break;
        default:
            break;
        }
        std::optional<Timecode> tc;
        attempt("construction", [&] { tc.emplace(rate, options); });
        // When the constructor throws, emplace leaves the optional empty and there is nothing to
        // exercise.
        if (!tc)
            continue;
        // Must precede exercise(), which may change the rate. The remainder keeps the count within
        // 99,999,999 either side of zero, which a double holds exactly.
        if (std::holds_alternative<std::string>(rate))
            expectRealPathAgrees(*tc, random.whole() % 100'000'000);
        exercise(random, *tc);
    }
}

} // namespace
} // namespace quorla
