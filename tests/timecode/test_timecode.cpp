/*
 * Tests Timecode, which turns a rate and a frame count into timecode text and back. Most checks
 * are tables: a case struct holds input and expected values, a PrintTo names the case in failure
 * output, and one TEST_P checks each row. Single tests cover what depends on the order of calls,
 * since the setters and stepping methods change the object in place while the operators build a
 * new one. Two rates run through the expected numbers: the whole rate splits counts into fields,
 * and the real rate sets the length of the day.
 */
#include "timecode/timecode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace quorla {

// Readable failure output for values whose text form may itself throw.
void PrintTo(const Timecode& timecode, std::ostream* out) {
    *out << "Timecode(" << timecode.framerate() << ", frame " << timecode.frames() << ")";
}

// Stands in quorla itself because argument-dependent lookup, which GoogleTest uses to find it,
// does not look into an unnamed namespace. The quotes show the spaces of " 30 " and tell the text
// "25/1" from a pair.
void PrintTo(const RateInput& rate, std::ostream* out) {
    if (const auto* text = std::get_if<std::string>(&rate))
        *out << '"' << *text << '"';
    else
        *out << std::get<RatePair>(rate).numerator << '/' << std::get<RatePair>(rate).denominator;
}

namespace {

// Sets nothing else, so the start timecode alone decides the count.
TimecodeOptions startingAt(TimecodeInput timecode) {
    TimecodeOptions options;
    options.start_timecode = std::move(timecode);
    return options;
}

// --- Rate normalisation ---------------------------------------------------------------------

struct RateCase {
    RateInput given;
    std::string framerate;
    std::int64_t intFramerate;
    bool dropFrame;
    bool msFrame;
};

void PrintTo(const RateCase& c, std::ostream* out) {
    PrintTo(c.given, out);
}

class RateNormalisation : public testing::TestWithParam<RateCase> {};

TEST_P(RateNormalisation, GivesRateTextWholeRateAndFlags) {
    const RateCase& c = GetParam();
    const Timecode tc(c.given);
    EXPECT_EQ(tc.framerate(), c.framerate);
    EXPECT_EQ(tc.int_framerate(), c.intFramerate);
    EXPECT_EQ(tc.drop_frame(), c.dropFrame);
    EXPECT_EQ(tc.ms_frame(), c.msFrame);
    // The rate as given is kept beside the normalised text, with its drop letter and spaces.
    // Addition and subtraction build their results from it.
    EXPECT_EQ(tc.exactFramerate(), c.given);
    EXPECT_EQ(tc.frames(), 0);
}

// A final d or D sets drop-frame and is cut from the text. Fractions are worked out and shown with
// at most two decimals, so 24000/1001 = 23.976... becomes "23.98", while "23.976" and " 30 " stay
// as written. The whole rate is the rounded one: 29.97 gives 30. Both "ms" and "1000" turn on
// milliseconds.
INSTANTIATE_TEST_SUITE_P(Rates, RateNormalisation,
                         testing::Values(RateCase{"29.97d", "29.97", 30, true, false},
                                         RateCase{"60000/1001D", "59.94", 60, true, false},
                                         RateCase{RatePair{30000, 1001}, "29.97", 30, false, false},
                                         RateCase{"30000/1001", "29.97", 30, false, false},
                                         RateCase{"24000/1001", "23.98", 24, false, false},
                                         RateCase{RatePair{48000, 1001}, "47.95", 48, false, false},
                                         RateCase{"25/1", "25", 25, false, false},
                                         RateCase{"23.976", "23.976", 24, false, false},
                                         RateCase{"25.0", "25.0", 25, false, false},
                                         RateCase{"12.5", "12.5", 12, false,
                                                  false}, // halfway goes to even
                                         RateCase{" 30 ", " 30 ", 30, false, false},
                                         RateCase{"ms", "1000", 1000, false, true},
                                         RateCase{"1000", "1000", 1000, false, true},
                                         RateCase{"frames", "frames", 1, false, false},
                                         RateCase{"-0.001/1", "0", 0, false, false}));

TEST(TimecodeRate, WritingARateKeepsFlagsCountAndExactRate) {
    Timecode tc = Timecode::fromFrames("29.97d", 1800);
    // Replaces the rate text and the whole rate only. The drop-frame flag, the count and the exact
    // rate stay as the constructor left them, so the object now shows 25 but still counts as
    // drop-frame.
    tc.set_framerate("25");
    EXPECT_EQ(tc.framerate(), "25");
    EXPECT_EQ(tc.int_framerate(), 25);
    EXPECT_TRUE(tc.drop_frame());
    EXPECT_EQ(tc.frames(), 1800);
    EXPECT_EQ(tc.exactFramerate(), RateInput("29.97d"));

    Timecode ms("ms");
    ms.set_framerate("25");
    EXPECT_TRUE(ms.ms_frame());
    EXPECT_EQ(ms.frame_delimiter(), ".");

    // A rate that cannot be read must leave the old one whole; text and whole rate may not drift
    // apart.
    EXPECT_THROW(tc.set_framerate("fast"), std::invalid_argument);
    EXPECT_EQ(tc.framerate(), "25");
    EXPECT_EQ(tc.int_framerate(), 25);
}

// --- Text and packed timecodes to frames and back --------------------------------------------

struct ReadCase {
    RateInput rate;
    TimecodeInput start;
    std::int64_t frames;
    // What to_string() gives, which need not be the start: 30 frames at 25 are written 00:00:00:30
    // and come back as 00:00:01:05.
    std::string text;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    PrintTo(c.rate, out);
    *out << " start ";
    // A packed start is shown in hexadecimal because its digit pairs are the fields. std::dec puts
    // the stream back, since the base would otherwise stick for later output.
    if (c.start.isText())
        *out << c.start.text();
    else
        *out << "0x" << std::hex << c.start.packed() << std::dec;
}

class TimecodeRead : public testing::TestWithParam<ReadCase> {};

TEST_P(TimecodeRead, StartGivesCountAndText) {
    const ReadCase& c = GetParam();
    const Timecode tc(c.rate, startingAt(c.start));
    EXPECT_EQ(tc.frames(), c.frames);
    EXPECT_TRUE(tc.frames().isWhole());
    EXPECT_EQ(tc.to_string(), c.text);
}

// Ten drop-frame minutes are 18000 frames less 2 for each of nine minutes, 17982; an hour is
// 108000 - 6 * 18 = 107892. With fractional seconds only the fraction is rounded: 00:00:01.5 at 25
// is 25 plus 12.5, which goes to 12, so 37 and not 38, and 12 / 25 is shown as .480. A negative
// field is allowed, and -1 is shown as the last frame of the day.
INSTANTIATE_TEST_SUITE_P(
    Notations, TimecodeRead,
    testing::Values(
        // Drop-frame: frame numbers 00 and 01 are skipped at each minute except every tenth.
        ReadCase{"29.97d", "00:01:00;02", 60 * 30, "00:01:00;02"},
        ReadCase{"29.97d", "00:00:59;29", 60 * 30 - 1, "00:00:59;29"},
        ReadCase{"29.97d", "00:10:00;00", 30 * 60 * 10 - 18, "00:10:00;00"},
        ReadCase{"29.97d", "00:11:00;02", 30 * 60 * 11 - 18, "00:11:00;02"},
        ReadCase{"29.97d", "01:00:00;00", 107892, "01:00:00;00"},
        ReadCase{"30000/1001d", "00:01:00;02", 60 * 30, "00:01:00;02"},
        ReadCase{"59.94d", "00:01:00;04", 60 * 60, "00:01:00;04"},
        ReadCase{"59.94d", "00:00:59;59", 60 * 60 - 1, "00:00:59;59"},
        ReadCase{"59.94d", "00:10:00;00", 60 * 60 * 10 - 36, "00:10:00;00"},
        // Non-drop at 29.97 counts 30 frames a second.
        ReadCase{"29.97", "01:00:00:00", 30 * 60 * 60, "01:00:00:00"},
        // Fields have no range limits; pieces after the fourth are ignored.
        ReadCase{"25", "00:00:00:30", 30, "00:00:01:05"},
        ReadCase{"25", " 01 : +02 :03:04:99", 93079, "01:02:03:04"},
        ReadCase{"25", "00:00:00:-1", -1, "23:59:59:24"},
        // Fractional seconds, at the real rate and rounded half to even.
        ReadCase{"25", "00:00:01.5", 37, "00:00:01.480"},
        ReadCase{"29.97d", "00:00:00.5", 15, "00:00:00.500"},
        ReadCase{"25", "00:00:00.02", 0, "00:00:00.000"},
        // Milliseconds: the part after "." is the frame field itself.
        ReadCase{"ms", "00:11:01.040", (11 * 60 + 1) * 1000 + 40, "00:11:01.040"},
        // Packed: hexadecimal digit pairs read as decimal.
        ReadCase{"25", 0x01020304, 25 * 3723 + 4, "01:02:03:04"},
        ReadCase{"ms", 0x10203040, 37230 * 1000 + 40, "10:20:30.040"}));

TEST(TimecodeRead, FractionalReadingSwitchesTheValueToFractionalSeconds) {
    Timecode tc("25");
    EXPECT_EQ(tc.frame_delimiter(), ":");
    // Returns the count without storing it, so frs() below is still 0, yet the single point in the
    // text switches the object itself to fractional mode.
    EXPECT_EQ(tc.tc_to_frames("00:00:01.5"), 37);
    EXPECT_TRUE(tc.fraction_frame());
    EXPECT_EQ(tc.frame_delimiter(), ".");
    EXPECT_EQ(tc.frs(), 0.0); // frame 0 in fractional mode

    tc.set_timecode("00:00:02:00"); // no point: fractional mode stays
    EXPECT_EQ(tc.to_string(), "00:00:02.000");
    // Once on, the mode goes off only through this call here; reading text without a point did not
    // end it.
    tc.set_fractional(false);
    EXPECT_EQ(tc.to_string(), "00:00:02:00");

    // Read as 00:00:01:05, so 25 + 5 = 30, and the mode that was just turned off stays off.
    EXPECT_EQ(tc.tc_to_frames("00.00.01.5"), 30); // more than one point: plain fields
    EXPECT_FALSE(tc.fraction_frame());
}

TEST(TimecodeRead, ParseGivesTheFieldsAsWritten) {
    // The delimiters ";", "." and ":" count alike, the fifth piece is dropped, and 99 passes
    // because no rate is given that could limit the frame field.
    EXPECT_EQ(Timecode::parse_timecode("1;2.3:99:7"), (TimecodeFields{1, 2, 3, 99}));
    EXPECT_EQ(Timecode::parse_timecode(0x23595929), (TimecodeFields{23, 59, 59, 29}));
    EXPECT_EQ(Timecode::parse_timecode(0x99999999u), (TimecodeFields{99, 99, 99, 99}));
}

// --- Frame counts to text ---------------------------------------------------------------------

struct ShowCase {
    RateInput rate;
    FrameCount frames;
    std::string text;
};

void PrintTo(const ShowCase& c, std::ostream* out) {
    PrintTo(c.rate, out);
    *out << " frame " << c.frames;
}

class TimecodeShow : public testing::TestWithParam<ShowCase> {};

TEST_P(TimecodeShow, CountGivesText) {
    const ShowCase& c = GetParam();
    // Goes from count to text only, so it also covers counts that no start timecode in the table
    // above gives, such as real ones.
    EXPECT_EQ(Timecode::fromFrames(c.rate, c.frames).to_string(), c.text);
}

// A day at 29.97 has 86400 * 29.97 = 2589408 frames. Non-drop text splits by 30, so the last
// count, 2589407, is 86313 seconds and 17 frames, or 23:58:33:17, and the next one starts again at
// zero. Drop-frame numbering skips 2592 numbers a day, so there the same last count reads
// 23:59:59;29. Negative counts wrap from the day's end: -0.5 at 25 becomes 2159999.5, whose frame
// field is cut to 24.
INSTANTIATE_TEST_SUITE_P(
    Counts, TimecodeShow,
    testing::Values(ShowCase{"25", 0, "00:00:00:00"}, ShowCase{"29.97d", -1, "23:59:59;29"},
                    ShowCase{"59.94d", -1, "23:59:59;59"}, ShowCase{"25", -1, "23:59:59:24"},
                    ShowCase{"ms", -1, "23:59:59.999"},
                    // The day wraps at the real rate's count, also for non-drop.
                    ShowCase{"29.97", 2589407, "23:58:33:17"},
                    ShowCase{"29.97", 2589408, "00:00:00:00"},
                    ShowCase{"29.97d", 2589408, "00:00:00;00"},
                    ShowCase{"25", 25 * 86400 + 3, "00:00:00:03"},
                    ShowCase{RatePair{24000, 1001}, 24, "00:00:01:00"},
                    // A real count shows its fields with the fraction cut off.
                    ShowCase{"25", 12.5, "00:00:00:12"}, ShowCase{"25", -0.5, "23:59:59:24"}));

TEST(TimecodeShow, FieldAccessorsFollowTheCount) {
    Timecode tc = Timecode::fromTimecode("29.97d", "01:23:45;12");
    EXPECT_EQ(tc.hrs(), 1);
    EXPECT_EQ(tc.mins(), 23);
    EXPECT_EQ(tc.frs(), 12);
    EXPECT_EQ(tc.frames_to_tc(tc.frames()), (TimecodeFields{1, 23, 45, 12}));
    EXPECT_EQ(tc.frame_number(), tc.frames());

    // Changes how the frame field is given, not the count. The fraction is taken of the whole
    // rate: 12 / 30 is exactly 0.4, which 12 / 29.97 is not.
    tc.set_fractional(true);
    const FrameCount fraction = tc.frs();
    EXPECT_TRUE(fraction.isReal());
    EXPECT_DOUBLE_EQ(fraction.real(), 0.4);
    EXPECT_EQ(tc.to_string(), "01:23:45.400");
}

// --- Seconds, samples and positions -----------------------------------------------------------

struct SecondsCase {
    RateInput rate;
    double seconds;
    std::int64_t frames;
};

void PrintTo(const SecondsCase& c, std::ostream* out) {
    PrintTo(c.rate, out);
    *out << " at " << c.seconds << " s";
}

class TimecodeFromSeconds : public testing::TestWithParam<SecondsCase> {};

TEST_P(TimecodeFromSeconds, RoundsHalfToEven) {
    const SecondsCase& c = GetParam();
    EXPECT_EQ(Timecode::fromSeconds(c.rate, c.seconds).frames(), c.frames);
}

INSTANTIATE_TEST_SUITE_P(Seconds, TimecodeFromSeconds,
                         testing::Values(SecondsCase{"29.97", 1.0, 30}, // 1 s / 1.001 * 30
                                         SecondsCase{"25", 0.02, 0},    // 0.5
                                         SecondsCase{"25", 0.06, 2},    // 1.5
                                         SecondsCase{"25", 0.1, 2},     // 2.5
                                         SecondsCase{"25", 40.04, 1001},
                                         SecondsCase{"25.0", 40.04, 1000}, // has a point
                                         SecondsCase{"frames", 2.4, 2}));

TEST(TimecodeFromSamples, SamplesAreSecondsAtTheSampleRate) {
    // Without a sample rate 48000 is used, so this is one second. The rows at 44100 pass theirs,
    // and the result keeps it.
    EXPECT_EQ(Timecode::fromSamples("25", 48000).frames(), 25);
    EXPECT_EQ(Timecode::fromSamples("29.97", 44100, 44100).frames(), 30);
    EXPECT_EQ(Timecode::fromSamples("25", 44100, 44100).samrate(), 44100);
    EXPECT_DOUBLE_EQ(Timecode("25").samples_to_seconds(24000), 0.5);
}

struct PositionCase {
    RateInput rate;
    std::int64_t frames;
    // Sample positions start at 1, so frame 0 lies at sample 1 and one second at 25 at sample
    // 48001.
    std::int64_t sam;
    double secs;
};

void PrintTo(const PositionCase& c, std::ostream* out) {
    PrintTo(c.rate, out);
    *out << " frame " << c.frames;
}

class TimecodePosition : public testing::TestWithParam<PositionCase> {};

TEST_P(TimecodePosition, SampleAndSeconds) {
    const PositionCase& c = GetParam();
    const Timecode tc = Timecode::fromFrames(c.rate, c.frames);
    EXPECT_EQ(tc.sam(), c.sam);
    EXPECT_DOUBLE_EQ(tc.secs(), c.secs);
}

// Seconds are the count over the whole rate, times 1.001 for a rate text with a point: 30 frames
// at "29.97" last 1.001 s, and 1.001 * 48000 + 1 is 48049.
INSTANTIATE_TEST_SUITE_P(
    Positions, TimecodePosition,
    testing::Values(PositionCase{"25", 0, 1, 0.0}, PositionCase{"25", 25, 48 * 1000 + 1, 1.0},
                    PositionCase{"25", 50, 96001, 2.0},
                    PositionCase{"29.97", 30, 48 * 1001 + 1, 1.001},
                    PositionCase{"29.97d", 30, 48 * 1001 + 1, 1.001},
                    // A rate given as a pair or "/" text takes no 1.001 factor here.
                    PositionCase{RatePair{30000, 1001}, 30, 48 * 1000 + 1, 1.0},
                    PositionCase{"30000/1001", 30, 48 * 1000 + 1, 1.0},
                    PositionCase{"frames", 10, 480001, 10.0}));

// --- Construction -----------------------------------------------------------------------------

TEST(TimecodeConstruction, FirstGivenStartWins) {
    // Each of the four starts would give another count at 25: 25, 5, 50 and 75 frames. The result
    // therefore tells which one was used, and the steps below take them away one at a time, in
    // order of precedence.
    TimecodeOptions options;
    options.start_timecode = "00:00:01:00";
    options.frames = 5;
    options.start_seconds = 2.0;
    options.samples = 48000 * 3;
    EXPECT_EQ(Timecode("25", options).frames(), 25);

    options.start_timecode = 0; // a packed 0 counts as not given
    EXPECT_EQ(Timecode("25", options).frames(), 5);
    options.start_timecode = "";
    options.frames = 0; // zero frames do count as given
    EXPECT_EQ(Timecode("25", options).frames(), 0);
    options.frames.reset();
    EXPECT_EQ(Timecode("25", options).frames(), 50);
    options.start_seconds.reset();
    EXPECT_EQ(Timecode("25", options).frames(), 75);

    // A real count is stored as it is, neither rounded nor cut.
    const Timecode real = Timecode::fromFrames("25", 2.5);
    EXPECT_TRUE(real.frames().isReal());
    EXPECT_EQ(Timecode("frames").frames(), 0);
}

// --- Stepping ---------------------------------------------------------------------------------

TEST(TimecodeStepping, ChangesTheCountInPlace) {
    Timecode tc = Timecode::fromFrames("29.97d", 1799);
    // Stepping counts frames, not numbers: 1799 is 00:00:59;29, and 1800 is shown as ;02 because
    // ;00 and ;01 are skipped. Each step returns the object itself, so the two back() calls chain
    // and leave it at 1798.
    EXPECT_EQ(tc.next().to_string(), "00:01:00;02");
    EXPECT_EQ(tc.back().back().to_string(), "00:00:59;28");
    // 1798 + 12 - 10 is 1800 again, and three times that is 5400; whole operands keep the count
    // whole.
    tc.add_frames(12);
    tc.sub_frames(10);
    tc.mult_frames(3);
    EXPECT_EQ(tc.frames(), 1800 * 3);
    EXPECT_TRUE(tc.frames().isWhole());

    tc.set_frames(10);
    tc.div_frames(2);
    EXPECT_TRUE(tc.frames().isReal()); // real even when exact
    EXPECT_EQ(tc.frames(), 5);
    // A refused division leaves the count as it was.
    EXPECT_THROW(tc.div_frames(0), std::domain_error);
    EXPECT_EQ(tc.frames(), 5);
}

// --- Arithmetic -------------------------------------------------------------------------------

TEST(TimecodeArithmetic, AddAndSubtractKeepDropFrame) {
    const Timecode tc = Timecode::fromTimecode("29.97d", "00:00:59;29");
    // The sum is built from the exact rate "29.97d", so the drop letter takes effect again.
    const Timecode sum = tc + 1;
    EXPECT_EQ(sum.to_string(), "00:01:00;02");
    EXPECT_TRUE(sum.drop_frame());
    EXPECT_EQ(tc.frames(), 1799); // operands unchanged
    EXPECT_EQ((sum - 1).to_string(), "00:00:59;29");
    EXPECT_EQ((tc + tc).frames(), 2 * 1799);
    // Only the right side's count is used: 1799 - 1000. Rates that differ are not converted and
    // raise no error.
    EXPECT_EQ((tc - Timecode::fromFrames("25", 1000)).frames(), 799); // right rate ignored
}

TEST(TimecodeArithmetic, MultiplyAndDivideRebuildFromTheNormalisedRate) {
    const Timecode tc = Timecode::fromFrames("29.97d", 900);
    // The product is built from the normalised text "29.97", which has lost its d. The same 1800
    // frames that a sum would show as 00:01:00;02 are therefore shown as 00:01:00:00.
    const Timecode product = tc * 2;
    EXPECT_EQ(product.frames(), 60 * 30);
    EXPECT_FALSE(product.drop_frame());
    EXPECT_EQ(product.to_string(), "00:01:00:00");
    EXPECT_EQ((tc * Timecode::fromFrames("25", 3)).frames(), 2700);

    const Timecode half = Timecode::fromFrames("25", 25) / 2;
    EXPECT_TRUE(half.frames().isReal());
    EXPECT_EQ(half.frames(), 12.5);
    EXPECT_EQ(half.to_string(), "00:00:00:12");
    EXPECT_EQ((Timecode::fromFrames("25", 25) / Timecode::fromFrames("25", 5)).frames(), 5.0);
    EXPECT_THROW(tc / 0, std::domain_error);
    // A Timecode without a start has the count 0, so this too is a division by zero.
    EXPECT_THROW(tc / Timecode("25"), std::domain_error);
}

TEST(TimecodeArithmetic, PairRateKeepsItsSecondsOnlyThroughAddAndSubtract) {
    // A pair takes no 1.001 factor, so 30 frames last 1.0 s. Multiplying, even by 1, swaps the
    // pair for the text "29.97", which has a point and so takes the factor.
    const Timecode tc = Timecode::fromFrames(RatePair{30000, 1001}, 30);
    EXPECT_DOUBLE_EQ((tc + 0).secs(), 1.0);
    EXPECT_DOUBLE_EQ((tc - 0).secs(), 1.0);
    EXPECT_DOUBLE_EQ((tc * 1).secs(), 1.001); // rebuilt from "29.97"
    EXPECT_EQ((tc * 1).exactFramerate(), RateInput("29.97"));
}

TEST(TimecodeArithmetic, ResultHasDefaultSampleRateAndNoFractionalMode) {
    TimecodeOptions options = startingAt("00:00:01.5");
    options.samrate = 44100;
    const Timecode tc("25", options);
    ASSERT_TRUE(tc.fraction_frame());
    // Only rate and count reach the sum. The start is 25 + 12 = 37 frames, shown with a plain
    // frame field again; a caller that needs 44100 or fractional mode must set it on the result.
    const Timecode sum = tc + 0;
    EXPECT_EQ(sum.samrate(), 48000);
    EXPECT_FALSE(sum.fraction_frame());
    EXPECT_EQ(sum.to_string(), "00:00:01:12");
}

TEST(TimecodeArithmetic, AddAfterRateWriteUsesTheRateFirstGiven) {
    // After this write the object holds two rates: addition goes back to "29.97d", multiplication
    // takes the new "25".
    Timecode tc = Timecode::fromFrames("29.97d", 1800);
    tc.set_framerate("25");
    EXPECT_EQ((tc + 0).framerate(), "29.97");
    EXPECT_EQ((tc * 1).framerate(), "25");
    EXPECT_FALSE((tc * 1).drop_frame());
}

TEST(TimecodeArithmetic, UnsupportedOperandRaisesTimecodeErrorNamingItsType) {
    const Timecode tc = Timecode::fromFrames("25", 10);
    // Catches TimecodeError alone, so an exception of another type fails the test instead of
    // passing for a message. When nothing is thrown, the returned text matches none of the
    // expected ones.
    const auto messageOf = [](const std::function<void()>& operation) -> std::string {
        try {
            operation();
        } catch (const TimecodeError& error) {
            return error.what();
        }
        return "no TimecodeError";
    };
    EXPECT_EQ(messageOf([&] { (void)(tc + 1.5); }), "Type double not supported for arithmetic.");
    EXPECT_EQ(messageOf([&] { (void)(tc - 2.0f); }), "Type float not supported for arithmetic.");
    EXPECT_EQ(messageOf([&] { (void)(tc * std::string("2")); }),
              "Type std::string not supported for arithmetic.");
    EXPECT_EQ(messageOf([&] { (void)(tc / "2"); }),
              "Type const char* not supported for arithmetic.");
    // bool is refused although C++ counts it among the integral types.
    EXPECT_EQ(messageOf([&] { (void)(tc + true); }), "Type bool not supported for arithmetic.");
    // A FrameCount is judged by what it holds, so a real one is reported as a double.
    EXPECT_EQ(messageOf([&] { (void)(tc + FrameCount(0.5)); }),
              "Type double not supported for arithmetic.");
    EXPECT_EQ((tc + FrameCount(2)).frames(), 12); // a whole FrameCount is a whole number
    EXPECT_EQ((tc + 2u).frames(), 12);
}

// --- Comparisons ------------------------------------------------------------------------------

TEST(TimecodeComparison, DifferentRatesAreNeverEqualOrOrdered) {
    // The counts are equal, so the rates alone make these comparisons false. As neither >= nor <=
    // holds, a false >= must not be taken for "less".
    const Timecode a = Timecode::fromFrames("25", 10);
    const Timecode b = Timecode::fromFrames("24", 10);
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a >= b);
    EXPECT_FALSE(a <= b);
    EXPECT_TRUE(a != b);

    const Timecode c = Timecode::fromFrames("25", 11);
    EXPECT_TRUE(a <= c);
    EXPECT_FALSE(a >= c);
    EXPECT_TRUE(a == Timecode::fromFrames("25", 10.0));
    EXPECT_TRUE(a == Timecode::fromFrames(RatePair{50, 2}, 10)); // same normalised text
}

TEST(TimecodeComparison, WholeNumbersCompareWithTheCount) {
    const Timecode tc = Timecode::fromFrames("25", 10);
    EXPECT_TRUE(tc >= 5);
    EXPECT_FALSE(tc <= 5);
    EXPECT_TRUE(tc == 10);
    EXPECT_TRUE(tc == std::uint64_t{10});
    // Converted to a signed 64-bit number this would be -1, and 10 >= -1 would be true.
    EXPECT_FALSE(tc >= std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(tc == FrameCount(10));
}

TEST(TimecodeComparison, TextIsReadAtTheNormalisedRateWithoutDropFrame) {
    // The text on the right is read at "29.97" without the drop letter, so a drop-frame value does
    // not equal its own text. 00:01:00:00 is 60 * 30 = 1800 and matches, while 00:00:59:29 is
    // 1799.
    const Timecode tc = Timecode::fromTimecode("29.97d", "00:01:00;02");
    ASSERT_EQ(tc.frames(), 1800);
    EXPECT_FALSE(tc == "00:01:00;02"); // read non-drop: 1802
    EXPECT_TRUE(tc == "00:01:00:00");
    EXPECT_TRUE(tc <= "00:01:00;02");
    EXPECT_TRUE(tc >= std::string("00:00:59:29"));
    EXPECT_TRUE(Timecode("25") == "");
    // Text with too few fields throws; it does not count as merely unequal.
    EXPECT_THROW((void)(tc == "00:01"), std::invalid_argument);
}

TEST(TimecodeComparison, OtherOperandsAreFalse) {
    const Timecode tc = Timecode::fromFrames("25", 10);
    // The type decides, not the value: 10.0 equals the count and is still refused, and a
    // FrameCount that holds a real number is treated the same way. Nothing throws here, unlike in
    // arithmetic.
    EXPECT_FALSE(tc == 10.0);
    EXPECT_FALSE(tc >= 1.0);
    EXPECT_FALSE(tc <= 100.0);
    EXPECT_FALSE(tc == FrameCount(10.5));
    // A null pointer must be caught before it is read as text.
    EXPECT_FALSE(tc == static_cast<const char*>(nullptr));
    EXPECT_TRUE(tc != 10.0);
}

// --- Locale ----------------------------------------------------------------------------------

// Restores the C locale when the test ends, pass or fail.
class LocaleGuard {
public:
    // Called with a null pointer, setlocale() only reports the current locale. The name is copied
    // because a later call may overwrite the buffer it returns.
    LocaleGuard() : saved_(std::setlocale(LC_ALL, nullptr)) {}
    ~LocaleGuard() { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_;
};

TEST(TimecodeLocale, DecimalCommaLocaleChangesNothing) {
    // Declared first, so the locale also comes back when the skip or the ASSERT below leaves the
    // test early.
    const LocaleGuard guard;
    bool decimalComma = false;
    // The same locale can be installed under either spelling of the character set, so both are
    // tried.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            decimalComma = true;
            break;
        }
    }
    if (!decimalComma) {
        // None installed: compile German from the system's locale sources into a private folder.
        char folder[] = "/tmp/tc-locale-XXXXXX";
        if (mkdtemp(folder) != nullptr) {
            const std::string command = std::string("localedef -i de_DE -f UTF-8 ") + folder +
                                        "/de_DE.UTF-8 >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0) {
                // setlocale() looks in LOCPATH while it loads, so the variable is set for that one
                // call only and does not reach later tests.
                setenv("LOCPATH", folder, 1);
                decimalComma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
                unsetenv("LOCPATH");
            }
            std::filesystem::remove_all(folder); // the loaded locale stays mapped
        }
    }
    if (!decimalComma)
        GTEST_SKIP() << "no locale with a decimal comma is installed or can be made";
    // Makes sure that the comma is really in force; otherwise the checks below would pass without
    // showing anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    // Covers all three conversions. Code that followed the locale would write the rate as 23,98,
    // stop reading "1.5" at the point, or put a comma into the final text.
    const Timecode tc = Timecode::fromTimecode("24000/1001", "00:00:01.5");
    EXPECT_EQ(tc.framerate(), "23.98");
    EXPECT_EQ(tc.frames(), 24 + 12); // 0.5 * 23.98 = 11.99
    EXPECT_EQ(tc.to_string(), "00:00:01.500");
}

// --- Failures ---------------------------------------------------------------------------------

enum class Failure { InvalidArgument, Domain, OutOfRange };

struct FailureCase {
    const char* what;
    std::function<void()> action;
    Failure expected;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.what;
}

class TimecodeFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(TimecodeFailure, ThrowsTheDocumentedStandardError) {
    const FailureCase& c = GetParam();
    // TimecodeError is caught first, so it fails the test whatever standard class it may derive
    // from. The three standard types are siblings, so their order is free, and GoogleTest reports
    // an exception of any other type as a failure.
    try {
        c.action();
        ADD_FAILURE() << "no exception";
    } catch (const TimecodeError& error) {
        ADD_FAILURE() << "TimecodeError: " << error.what();
    } catch (const std::invalid_argument&) {
        EXPECT_EQ(c.expected, Failure::InvalidArgument);
    } catch (const std::domain_error&) {
        EXPECT_EQ(c.expected, Failure::Domain);
    } catch (const std::out_of_range&) {
        EXPECT_EQ(c.expected, Failure::OutOfRange);
    }
}

FailureCase construct(const char* what, RateInput rate, Failure expected,
                      TimecodeInput start = {}) {
    // Captured by value, because the action runs long after this call and its parameters are gone.
    return {what, [rate, start] { (void)Timecode(rate, startingAt(start)); }, expected};
}

FailureCase show(const char* what, RateInput rate, Failure expected) {
    // Runs creation and to_string() in one action, with count 1. It suits rates that the
    // constructor accepts but that cannot be split into fields.
    return {what, [rate] { (void)Timecode::fromFrames(rate, 1).to_string(); }, expected};
}

// The kind of error tells the stage: unreadable input is an invalid argument, a whole rate of 0 or
// the rate "frames" is a domain error once fields are needed, and a number too large is out of
// range. The pair 0/25 is refused at once, while the text "0/25" makes a Timecode that fails only
// when used. "0.4" rounds to a whole rate of 0. At "1e15" the rate itself fits, but a day of 86400
// seconds, 8.64e19 frames, exceeds 64 bits.
INSTANTIATE_TEST_SUITE_P(
    BadInput, TimecodeFailure,
    testing::Values(
        construct("rate that is no number", "fast", Failure::InvalidArgument),
        construct("empty rate", "", Failure::InvalidArgument),
        construct("rate of only drop letters", "dD", Failure::InvalidArgument),
        construct("two slashes", "30000/1001/1", Failure::InvalidArgument),
        construct("zero denominator", "25/0", Failure::InvalidArgument),
        construct("empty denominator", "25/", Failure::InvalidArgument),
        construct("pair with zero numerator", RatePair{0, 25}, Failure::InvalidArgument),
        construct("pair with zero denominator", RatePair{25, 0}, Failure::InvalidArgument),
        construct("infinite rate", "inf", Failure::InvalidArgument),
        construct("not-a-number rate", "NaN", Failure::InvalidArgument),
        construct("rate overflowing a double", "1e400", Failure::InvalidArgument),
        construct("rate beyond 64 bits", "1e30", Failure::OutOfRange),
        construct("three fields", "25", Failure::InvalidArgument, "00:00:00"),
        construct("empty field", "25", Failure::InvalidArgument, "00::00:00"),
        construct("field with a letter", "25", Failure::InvalidArgument, "00:0x:00:00"),
        construct("real field", "25", Failure::InvalidArgument, "00:00:00:1e1"),
        construct("unreadable fraction", "25", Failure::InvalidArgument, "00:00:01.5:3"),
        construct("field beyond 64 bits", "25", Failure::OutOfRange,
                  "99999999999999999999:00:00:00"),
        construct("count beyond 64 bits", "25", Failure::OutOfRange, "9999999999999999:00:00:00"),
        construct("packed digit a to f", "25", Failure::InvalidArgument, 0x0A000000),
        FailureCase{"packed value above 32 bits",
                    [] { (void)Timecode::fromTimecode("25", 0x100000000LL); }, Failure::OutOfRange},
        FailureCase{"negative packed value", [] { (void)Timecode::fromTimecode("25", -1); },
                    Failure::OutOfRange},
        construct("timecode at the rate frames", "frames", Failure::Domain, "00:00:01:00"),
        construct("timecode at a whole-number rate of 0", "0/25", Failure::Domain, "00:00:01:00"),
        show("text at a whole-number rate of 0", "0/25", Failure::Domain),
        show("text at rate 0.4", "0.4", Failure::Domain),
        show("text at the rate frames", "frames", Failure::Domain),
        show("day beyond 64 bits", "1e15", Failure::OutOfRange),
        FailureCase{"secs at rate 0", [] { (void)Timecode("0/25").secs(); }, Failure::Domain},
        FailureCase{"samples at sample rate 0", [] { (void)Timecode::fromSamples("25", 1, 0); },
                    Failure::Domain},
        FailureCase{"non-finite seconds", [] { (void)Timecode::fromSeconds("25", std::nan("")); },
                    Failure::OutOfRange},
        FailureCase{"text of an infinite count",
                    [] { (void)Timecode::fromFrames("25", HUGE_VAL).to_string(); },
                    Failure::OutOfRange},
        FailureCase{
            "step beyond 64 bits",
            [] { Timecode::fromFrames("25", std::numeric_limits<std::int64_t>::max()).next(); },
            Failure::OutOfRange}));

} // namespace
} // namespace quorla
