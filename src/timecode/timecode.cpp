/*
 * Keeps a position as one frame count and converts between that count and timecode text, packed
 * digits, seconds, samples and separate fields. A rate first goes through normaliseRate, which
 * yields its text, whole rate, real rate and modes; updateLayout then works out the day's frame
 * totals from these. Input runs through parse_timecode and tc_to_frames into frames_, output
 * through frames_to_tc and tc_to_string. Stepping and arithmetic touch only the count, which may
 * be negative, fractional or longer than a day until fields are asked for. Reading a text with a
 * fraction of a second also changes how later output is written.
 */
#include "timecode/timecode.h"

#include "base/decimaltext.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace quorla {

namespace {

using Int64Limits = std::numeric_limits<std::int64_t>;

constexpr double kTwoPow63 = 9223372036854775808.0;

// Numbers are read and written with <charconv>, never through the C locale: a GUI toolkit may
// have switched LC_NUMERIC to a locale with a decimal comma.

// A decimal whole number: optional white space around it, an optional sign, decimal digits.
std::int64_t readWholeField(std::string_view piece, const std::string& timecode) {
    std::string_view text = trimAsciiSpace(piece);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Reached by an empty piece as well as by a sign standing alone.
    if (text.empty())
        throw std::invalid_argument("timecode \"" + timecode + "\" has a field that is no number");
    std::int64_t value = 0; // accumulated with the final sign, so INT64_MIN is reachable
    for (char c : text) {
        if (!isAsciiDigit(c))
            throw std::invalid_argument("timecode \"" + timecode +
                                        "\" has a field that is no whole number");
        const int digit = c - '0';
        // Tested before multiplying, as signed overflow is undefined. After 922337203685477580 a 7
        // still passes, giving INT64_MAX, while an 8 lowers the limit to ...579 and throws.
        if (negative ? value < (Int64Limits::min() + digit) / 10
                     : value > (Int64Limits::max() - digit) / 10)
            throw std::out_of_range("timecode \"" + timecode + "\" has a field too large");
        value = value * 10 + (negative ? -digit : digit);
    }
    return value;
}

// Nearest whole number, halfway cases to the even neighbour (independent of the FPU mode).
double roundHalfEven(double value) {
    const double rounded = std::round(value);
    // std::round takes halves away from zero, so halves go by way of the half value: 2.5 becomes 2
    // * round(1.25) = 2, and 3.5 becomes 2 * round(1.75) = 4.
    if (std::fabs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return rounded;
}

// The range must be tested before the cast, which is undefined for a double that does not fit. The
// cast drops a fraction, so callers round or truncate first, whichever they mean.
std::int64_t toWhole(double value, const char* what) {
    if (!(value >= -kTwoPow63 && value < kTwoPow63)) // also catches NaN
        throw std::out_of_range(std::string(what) + " is not a whole number that fits 64 bits");
    return static_cast<std::int64_t>(value);
}

std::int64_t roundToWhole(double value) {
    return toWhole(roundHalfEven(value), "rounded value");
}

std::string fixedText(double value, int decimals) {
    // The result is not checked for failure, so the decimals must stay few; the callers here ask
    // for 0, 2 or 3.
    std::array<char, 400> buffer; // enough for DBL_MAX written out in full
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    return std::string(buffer.data(), result.ptr);
}

// The double nearest to the value correctly rounded to the given number of decimals.
double roundToDecimals(double value, int decimals) {
    if (!std::isfinite(value))
        return value;
    // Rounding goes through decimal text because scaling by a power of ten would add a rounding
    // error of its own. 30000/1001 becomes "29.97" and then the double nearest to 29.97.
    const std::string text = fixedText(value, decimals);
    double rounded = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

// Writes a whole number zero-filled to the width, the sign counting towards it ("-05").
std::string zeroFilled(std::string digits, std::size_t width) {
    // Zeros go in after a minus sign, not before it: "1.480" at width 6 becomes "01.480".
    const std::size_t signLength = (!digits.empty() && digits.front() == '-') ? 1 : 0;
    if (digits.size() < width)
        digits.insert(signLength, width - digits.size(), '0');
    return digits;
}

// Appends a field as a zero-filled whole number; a real field loses its fractional part.
void appendField(std::string& text, const FrameCount& field, std::size_t width) {
    const std::int64_t whole =
        field.isWhole() ? field.whole() : toWhole(std::trunc(field.real()), "timecode field");
    // 24 characters are enough for any 64-bit value, whose longest text is 20 with the sign.
    std::array<char, 24> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), whole).ptr;
    const char* first = digits.data();
    auto length = static_cast<std::size_t>(end - first);
    if (whole < 0) {
        text += '-';
        ++first;
        --length;
        width = width > 0 ? width - 1 : 0; // the sign counts towards the width
    }
    // The width is a minimum: a longer field, such as 123 at width 2, is written in full.
    if (length < width)
        text.append(width - length, '0');
    text.append(first, length);
}

// The rate quotient rounded to two decimals: "25" when whole, else its shortest decimal form.
std::string quotientText(double quotient, const std::string& rate) {
    if (!std::isfinite(quotient))
        throw std::invalid_argument("frame rate " + rate + " is not a finite number");
    // The two decimals shape the later lookup: 30000/1001 gives "29.97", which is in kKnownRates,
    // while 24000/1001 gives "23.98", which is not and gets its whole rate 24 by rounding.
    const double rounded = roundToDecimals(quotient, 2);
    if (std::floor(rounded) == rounded) {
        std::string text = fixedText(rounded, 0);
        // A tiny negative quotient rounds to minus zero, whose text would be "-0".
        return text == "-0" ? "0" : text;
    }
    // A double with a fraction is below 2^53, so its fixed text is short and fits easily.
    std::array<char, 64> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), rounded,
                                      std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

double readRateNumber(std::string_view text, const std::string& rate) {
    const std::optional<double> value = readDecimal(text);
    if (!value)
        throw std::invalid_argument("frame rate \"" + rate + "\" is not a number");
    return *value;
}

// What Timecode needs to know of a rate. intRate is the number of frame numbers counted per
// second, realRate the frames that pass in a real second: 30 and 29.97 for "29.97". realRate is
// empty for "frames", which has no relation to time.
struct NormalisedRate {
    std::string text;
    std::int64_t intRate = 0;
    std::optional<double> realRate;
    bool dropFrame = false;
    bool msFrame = false;
};

struct KnownRate {
    std::string_view text;
    std::int64_t intRate;
};

// Matched by exact text, not by value; a rate that is not listed, such as "25", is rounded
// instead.
constexpr std::array<KnownRate, 7> kKnownRates{{{"29.97", 30},
                                                {"59.94", 60},
                                                {"47.952", 48},
                                                {"48", 48},
                                                {"50", 50},
                                                {"60", 60},
                                                {"23.976", 24}}};

NormalisedRate normaliseRate(const RateInput& input) {
    NormalisedRate rate;
    if (const std::string* given = std::get_if<std::string>(&input)) {
        std::string text = *given;
        // "d" or "D" anywhere marks drop-frame counting.
        if (text.find_first_of("dD") != std::string::npos) {
            rate.dropFrame = true;
            text.erase(std::remove_if(text.begin(), text.end(),
                                      [](char c) { return c == 'd' || c == 'D'; }),
                       text.end());
        }
        const std::size_t slash = text.find('/');
        if (slash != std::string::npos) {
            if (text.find('/', slash + 1) != std::string::npos)
                throw std::invalid_argument("frame rate \"" + *given + "\" has more than one '/'");
            const std::string_view numerator = std::string_view(text).substr(0, slash);
            const std::string_view denominator = std::string_view(text).substr(slash + 1);
            // With an empty side the text stays as it is and fails as no number below.
            if (!numerator.empty() && !denominator.empty()) {
                const double top = readRateNumber(numerator, *given);
                const double bottom = readRateNumber(denominator, *given);
                if (bottom == 0.0)
                    throw std::invalid_argument("frame rate \"" + *given +
                                                "\" has a zero denominator");
                text = quotientText(top / bottom, "\"" + *given + "\"");
            }
        }
        rate.text = std::move(text);
    } else {
        const RatePair& pair = std::get<RatePair>(input);
        const std::string shown =
            FrameCount(pair.numerator).toString() + "/" + FrameCount(pair.denominator).toString();
        // Tested before dividing, so a zero in either place is refused with the pair shown in the
        // message.
        if (pair.numerator == 0.0 || pair.denominator == 0.0)
            throw std::invalid_argument("frame rate pair " + shown + " has a zero member");
        rate.text = quotientText(pair.numerator / pair.denominator, shown);
    }

    // This test comes after fractions are worked out, so "1000/1" and the pair 1000, 1 select
    // millisecond mode too.
    if (rate.text == "ms" || rate.text == "1000") {
        rate.text = "1000";
        rate.intRate = 1000;
        rate.realRate = 1000.0;
        rate.msFrame = true;
        return rate;
    }
    if (rate.text == "frames") {
        rate.intRate = 1; // a plain frame counter: no real frames-per-second value
        return rate;
    }
    rate.realRate = readDecimal(rate.text);
    if (!rate.realRate)
        throw std::invalid_argument("frame rate \"" + rate.text + "\" is not a number");
    const auto known = std::find_if(kKnownRates.begin(), kKnownRates.end(),
                                    [&](const KnownRate& k) { return k.text == rate.text; });
    if (known != kKnownRates.end()) {
        rate.intRate = known->intRate;
    } else {
        // Without this test an infinite rate would fail in toWhole as out of range instead of as a
        // bad argument.
        if (!std::isfinite(*rate.realRate))
            throw std::invalid_argument("frame rate \"" + rate.text + "\" is not finite");
        // Halves go to the even neighbour, so 12.5 counts 12 frames a second. A rate of 0.5 or
        // less ends up as 0, which is accepted here and refused by computeLayout when fields are
        // needed.
        rate.intRate = roundToWhole(*rate.realRate);
    }
    return rate;
}

// The packed value as the eight hexadecimal digits it is read from: 0x0A000000.
std::string packedText(std::uint32_t packed) {
    std::array<char, 8> digits;
    digits.fill('0');
    std::array<char, 8> written;
    const auto end = std::to_chars(written.data(), written.data() + written.size(), packed, 16).ptr;
    const auto length = static_cast<std::size_t>(end - written.data());
    // to_chars leaves out leading zeros, so its digits are set against the right end: 0x0A000000
    // is written as "a000000" and gets one zero in front.
    std::copy(written.data(), end, digits.data() + (digits.size() - length));
    return "0x" + std::string(digits.data(), digits.size());
}

} // namespace

namespace timecode_detail {

std::string unsupportedOperandMessage(const std::type_info& type) {
    struct Name {
        const std::type_info& type;
        const char* name;
    };
    // type_info::name() differs between compilers, so common types get fixed names. The entries
    // hold references because type_info cannot be copied; the objects behind typeid live until the
    // program ends.
    static const Name names[] = {{typeid(double), "double"},
                                 {typeid(float), "float"},
                                 {typeid(long double), "long double"},
                                 {typeid(bool), "bool"},
                                 {typeid(char), "char"},
                                 {typeid(wchar_t), "wchar_t"},
                                 {typeid(char16_t), "char16_t"},
                                 {typeid(char32_t), "char32_t"},
                                 {typeid(std::string), "std::string"},
                                 {typeid(std::string_view), "std::string_view"},
                                 {typeid(const char*), "const char*"},
                                 {typeid(char*), "char*"},
                                 {typeid(std::nullptr_t), "std::nullptr_t"}};
    std::string name = type.name();
    const auto known = std::find_if(std::begin(names), std::end(names),
                                    [&](const Name& n) { return n.type == type; });
    if (known != std::end(names)) {
        name = known->name;
    } else {
#if defined(__GNUG__)
        int status = 0;
        // __cxa_demangle returns memory from malloc, hence std::free as the deleter. The text is
        // copied into name before the pointer releases it.
        std::unique_ptr<char, void (*)(void*)> demangled(
            abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
        if (status == 0 && demangled)
            name = demangled.get();
#endif
    }
    return "Type " + name + " not supported for arithmetic.";
}

} // namespace timecode_detail

TimecodeInput::TimecodeInput(const char* text) {
    // Building a std::string from a null pointer is undefined, so this has to come before the
    // assignment.
    if (text == nullptr)
        throw std::invalid_argument("timecode text is a null pointer");
    text_ = text;
}

// Construction

Timecode::Timecode(RateInput framerate, const TimecodeOptions& options)
    : exactFramerate_(std::move(framerate)), samrate_(options.samrate) {
    // exactFramerate_ keeps the rate as it was given, with any drop-frame letter, while framerate_
    // gets the normalised text. All rate members must be set before a start value is converted
    // below, since the conversions read them.
    NormalisedRate rate = normaliseRate(exactFramerate_);
    framerate_ = std::move(rate.text);
    intFramerate_ = rate.intRate;
    realFramerate_ = rate.realRate;
    dropFrame_ = rate.dropFrame;
    msFrame_ = rate.msFrame;
    updateLayout();

    // Only the first start value found is used, in the order timecode, frames, seconds, samples;
    // the others are ignored without an error.
    if (options.start_timecode.isGiven())
        frames_ = FrameCount(tc_to_frames(options.start_timecode));
    else if (options.frames)
        frames_ = *options.frames;
    else if (options.start_seconds)
        frames_ = FrameCount(float_to_frames(*options.start_seconds));
    else if (options.samples)
        frames_ =
            FrameCount(float_to_frames(samples_to_seconds(static_cast<double>(*options.samples))));
    // Otherwise the count stays 0, the count of 00:00:00:00 at every rate. It is not read
    // from that text, so that the rate "frames" can be constructed without a start.
}

Timecode Timecode::fromTimecode(RateInput framerate, TimecodeInput timecode) {
    TimecodeOptions options;
    options.start_timecode = std::move(timecode);
    return Timecode(std::move(framerate), options);
}

Timecode Timecode::fromFrames(RateInput framerate, FrameCount frames) {
    TimecodeOptions options;
    options.frames = frames;
    return Timecode(std::move(framerate), options);
}

Timecode Timecode::fromSeconds(RateInput framerate, double seconds) {
    TimecodeOptions options;
    options.start_seconds = seconds;
    return Timecode(std::move(framerate), options);
}

Timecode Timecode::fromSamples(RateInput framerate, std::int64_t samples, double samrate) {
    TimecodeOptions options;
    options.samples = samples;
    options.samrate = samrate;
    return Timecode(std::move(framerate), options);
}

// Rate and modes

void Timecode::set_framerate(const RateInput& framerate) {
    // The rate is normalised before any member changes, so a bad rate throws and leaves the object
    // as it was. frames_ is not converted: the same count simply stands for another time
    // afterwards.
    NormalisedRate rate = normaliseRate(framerate);
    framerate_ = std::move(rate.text);
    intFramerate_ = rate.intRate;
    realFramerate_ = rate.realRate;
    dropFrame_ = dropFrame_ || rate.dropFrame;
    msFrame_ = msFrame_ || rate.msFrame;
    updateLayout();
}

std::string_view Timecode::frame_delimiter() const noexcept {
    // Drop-frame is asked first, so its ";" wins when another mode is on as well.
    if (dropFrame_)
        return ";";
    if (msFrame_ || fractionFrame_)
        return ".";
    return ":";
}

Timecode::DayLayout Timecode::computeLayout(bool wholeDay) const {
    if (!realFramerate_)
        throw std::domain_error("the rate \"frames\" has no frames per second for timecode fields");
    if (intFramerate_ == 0)
        throw std::domain_error("timecode fields need a frame rate of at least one frame per "
                                "second (rate \"" +
                                framerate_ + "\")");
    // The skipped numbers are about a fifteenth of the rate, rounded: 29.97 * 0.066666 is 1.998
    // and gives 2.
    DayLayout layout{};
    layout.realRate = *realFramerate_;
    // Drop-frame skips frame numbers at the start of every minute except each tenth: 2 at
    // 29.97, 4 at 59.94.
    layout.dropFrames = dropFrame_ ? roundToWhole(layout.realRate * 0.066666) : 0;
    // Reading a timecode needs only the values so far. Stopping here lets it work at rates so high
    // that a whole day of frames would not fit.
    if (!wholeDay)
        return layout;
    // At 29.97 drop-frame an hour has 107892 frames, a day 2589408, ten minutes 17982 and a minute
    // that skips numbers 30 * 60 - 2 = 1798. The products go through FrameCount so that an
    // overflow throws instead of wrapping.
    const FrameCount framesPerHour(roundToWhole(layout.realRate * 60 * 60));
    layout.framesPer24Hours = (framesPerHour * 24).whole();
    layout.framesPer10Minutes = roundToWhole(layout.realRate * 60 * 10);
    layout.framesPerMinute =
        (FrameCount(roundToWhole(layout.realRate)) * 60 - layout.dropFrames).whole();
    return layout;
}

void Timecode::updateLayout() noexcept {
    // A rate without fields is still a valid rate: the conversions raise the reason.
    try {
        layout_ = computeLayout(true);
    } catch (const std::exception&) {
        // The old layout has to go, or fields would be worked out with the totals of the previous
        // rate.
        layout_.reset();
    }
}

bool Timecode::exactRateHasPoint() const {
    // A rate given as a pair has no text and so never counts as written with a point.
    const std::string* text = std::get_if<std::string>(&exactFramerate_);
    return text != nullptr && text->find('.') != std::string::npos;
}

// Conversions

void Timecode::set_timecode(const TimecodeInput& timecode) {
    // A text that cannot be read throws before the assignment, so the old position stays.
    frames_ = FrameCount(tc_to_frames(timecode));
}

std::int64_t Timecode::float_to_frames(double seconds) const {
    // A rate written with a decimal point is taken as an NTSC-style rate: 1000/1001 slower.
    const double divisor = framerate_.find('.') != std::string::npos ? 1.001 : 1.0;
    // At "29.97", 10.01 seconds give 10.01 / 1.001 * 30 = 300 frames. NaN, infinite or far too
    // large seconds end in std::out_of_range.
    return roundToWhole(seconds / divisor * static_cast<double>(intFramerate_));
}

TimecodeFields Timecode::parse_timecode(const TimecodeInput& timecode) {
    if (timecode.isPacked()) {
        // Eight hexadecimal digits, each standing for one decimal digit: hh mm ss ff.
        const std::uint32_t packed = timecode.packed();
        std::array<std::int64_t, 4> pairs{};
        for (int pair = 0; pair < 4; ++pair) {
            // Pair 0 sits in the top byte, so the shifts fall by 8 with each pair: 0x01300215
            // reads as 01, 30, 02, 15.
            const unsigned tens = (packed >> (28 - 8 * pair)) & 0xFu;
            const unsigned units = (packed >> (24 - 8 * pair)) & 0xFu;
            if (tens > 9 || units > 9)
                throw std::invalid_argument("packed timecode " + packedText(packed) +
                                            " has a hexadecimal digit a to f");
            pairs[static_cast<std::size_t>(pair)] = tens * 10 + units;
        }
        return {pairs[0], pairs[1], pairs[2], pairs[3]};
    }

    // ";" and "." delimit fields just as ":" does; pieces after the fourth are ignored.
    const std::string& text = timecode.text();
    std::array<std::int64_t, 4> values{};
    std::size_t start = 0;
    for (std::size_t field = 0; field < 4; ++field) {
        // start is one past the last delimiter. It exceeds the size only when the piece before ran
        // to the end of the text; after a trailing delimiter, as in "1:2:3:", it equals the size,
        // and the empty piece fails in readWholeField instead.
        if (start > text.size())
            throw std::invalid_argument("timecode \"" + text + "\" has fewer than four fields");
        std::size_t end = text.find_first_of(":;.", start);
        if (end == std::string::npos)
            end = text.size();
        values[field] = readWholeField(std::string_view(text).substr(start, end - start), text);
        start = end + 1;
    }
    // Fields are not limited to 59 or to the rate: 75 seconds are simply counted as 75 seconds.
    return {values[0], values[1], values[2], values[3]};
}

std::int64_t Timecode::tc_to_frames(const TimecodeInput& timecode) {
    const TimecodeFields fields = parse_timecode(timecode);
    const DayLayout day = layout(false);
    const FrameCount dropFrames(day.dropFrames);
    const FrameCount fps(intFramerate_);
    const FrameCount totalMinutes = FrameCount(60) * fields.hrs + fields.mins;

    // "00:00:01.5" is 1.5 seconds: the digits after the point are a fraction of a second at
    // the real rate. In millisecond mode they are the millisecond field itself.
    FrameCount frameField = fields.frs;
    bool fractional = false;
    if (timecode.isText() && !msFrame_) {
        const std::string& text = timecode.text();
        const std::size_t point = text.find('.');
        if (point != std::string::npos && text.find('.', point + 1) == std::string::npos) {
            const std::optional<double> fraction = readDecimal("0." + text.substr(point + 1));
            if (!fraction)
                throw std::invalid_argument("timecode \"" + text +
                                            "\" has an unreadable fraction of a second");
            // At 25, ".48" gives 0.48 * 25 = 12 frames. ".99" gives 24.75, rounded to 25, which
            // carries into the next second through the sum below.
            frameField = FrameCount(roundToWhole(*fraction * day.realRate));
            fractional = true;
        }
    }

    // Every minute begun takes off the skipped numbers except each tenth. At 29.97 drop-frame
    // 00:01:00;02 is 1800 + 2 - 2 = 1800, right after 00:00:59;29 at 1799, and one hour is 108000
    // - 2 * (60 - 6) = 107892.
    const FrameCount count = fps * 60 * 60 * fields.hrs + fps * 60 * fields.mins +
                             fps * fields.secs + frameField -
                             dropFrames * (totalMinutes - floorDiv(totalMinutes, 10));
    // Set only once the sum has succeeded, so a text that fails leaves the output format alone.
    if (fractional)
        fractionFrame_ = true;
    return count.whole();
}

TimecodeFields Timecode::frames_to_tc(const FrameCount& frames) const {
    const DayLayout day = layout(true);
    const FrameCount dropFrames(day.dropFrames);
    const FrameCount framesPer24Hours(day.framesPer24Hours);

    // Wrap into one day, counted at the real rate (at 29.97 non-drop the day ends at
    // 23:58:33:17). For a whole count the floor modulo alone does that exactly.
    FrameCount n = frames;
    // A tiny negative real such as -1e-20 would leave the modulo rounded up to a full day, shown
    // as hour 24. Added first, it becomes exactly one day, which the modulo takes to 0.
    if (n.isReal() && n < 0)
        n = n + framesPer24Hours;
    // At 25 the count -1 becomes 2159999, which is 23:59:59:24.
    n = floorMod(n, framesPer24Hours);

    if (dropFrame_) {
        // Put back the frame numbers skipped so far: none in the first minute of each ten,
        // dropFrames in each of the nine others.
        const FrameCount tens = floorDiv(n, day.framesPer10Minutes);
        const FrameCount rest = floorMod(n, day.framesPer10Minutes);
        // The first minute of each ten is longer by dropFrames, so these are taken off before
        // counting the minutes. At 29.97, 1800 gives floor(1798 / 1798) = 1 and becomes 1802, or
        // 00:01:00;02, while 1799 stays as it is. A rest below dropFrames would give -1 here,
        // hence the other branch.
        if (rest > dropFrames)
            n = n + (dropFrames * 9 * tens +
                     dropFrames * floorDiv(rest - dropFrames, day.framesPerMinute));
        else
            n = n + dropFrames * 9 * tens;
    }

    const FrameCount fps(intFramerate_);
    TimecodeFields fields;
    fields.frs = floorMod(n, fps);
    // In this mode frs is no frame number but a fraction of a second: frame 12 at 25 becomes 0.48,
    // which tc_to_string adds to the seconds.
    if (fractionFrame_)
        fields.frs = FrameCount(roundToDecimals((fields.frs / fps).real(), 3));
    const FrameCount totalSeconds = floorDiv(n, fps);
    const FrameCount totalMinutes = floorDiv(totalSeconds, 60);
    fields.secs = floorMod(totalSeconds, 60);
    fields.mins = floorMod(totalMinutes, 60);
    // No modulo here: the wrap into one day is what bounds the hours.
    fields.hrs = floorDiv(totalMinutes, 60);
    return fields;
}

std::string Timecode::tc_to_string(const FrameCount& hrs, const FrameCount& mins,
                                   const FrameCount& secs, const FrameCount& frs) const {
    std::string text;
    text.reserve(16);
    appendField(text, hrs, 2);
    text += ':';
    appendField(text, mins, 2);
    text += ':';
    if (fractionFrame_) {
        // Seconds with three decimals: 00:00:01.480.
        const double seconds = (secs + frs).real();
        // Infinity or NaN would otherwise be written into the timecode as words.
        if (!std::isfinite(seconds))
            throw std::out_of_range("timecode seconds are not a finite number");
        // Width 6 is two digits, the point and three decimals.
        text += zeroFilled(fixedText(seconds, 3), 6);
        return text;
    }
    appendField(text, secs, 2);
    text += frame_delimiter();
    appendField(text, frs, msFrame_ ? 3 : 2);
    return text;
}

double Timecode::samples_to_seconds(double samples) const {
    // Dividing doubles by zero would quietly give infinity or NaN.
    if (samrate_ == 0.0)
        throw std::domain_error("sample rate is zero");
    return samples / samrate_;
}

// Stepping

Timecode& Timecode::next() {
    // The layout is not consulted, so stepping also works at the rate "frames". The count runs on
    // past the end of a day and is wrapped only when fields are read.
    frames_ = frames_ + 1;
    return *this;
}

Timecode& Timecode::back() {
    frames_ = frames_ - 1;
    return *this;
}

void Timecode::add_frames(const FrameCount& n) {
    frames_ = frames_ + n;
}

void Timecode::sub_frames(const FrameCount& n) {
    frames_ = frames_ - n;
}

void Timecode::mult_frames(const FrameCount& n) {
    frames_ = frames_ * n;
}

void Timecode::div_frames(const FrameCount& n) {
    // This leaves a real count even when the division comes out even; a zero divisor throws and
    // frames_ keeps its value.
    frames_ = frames_ / n;
}

// Accessors

FrameCount Timecode::hrs() const {
    // Each field accessor converts the whole count anew and throws at a rate without fields.
    return frames_to_tc(frames_).hrs;
}

FrameCount Timecode::mins() const {
    return frames_to_tc(frames_).mins;
}

FrameCount Timecode::frs() const {
    return frames_to_tc(frames_).frs;
}

double Timecode::secs() const {
    // This is the whole position in seconds, not the seconds field, and is not wrapped into a day.
    // At "29.97", 300 frames give 10 * 1.001 = 10.01, the reverse of float_to_frames.
    const double factor = exactRateHasPoint() ? 1.001 : 1.0;
    return (frames_ / FrameCount(intFramerate_)).real() * factor;
}

std::int64_t Timecode::sam() const {
    const double perThousand = exactRateHasPoint() ? 1001.0 : 1000.0;
    // Samples are numbered from 1, so frame 0 is sample 1. At rate "25" and 48000 samples a
    // second, frame 25 gives 1 * 1000 * 48 + 1 = 48001.
    const double position =
        (frames_ / FrameCount(intFramerate_)).real() * perThousand * (samrate_ / 1000.0) + 1.0;
    return toWhole(std::trunc(position), "sample position");
}

std::string Timecode::to_string() const {
    const TimecodeFields fields = frames_to_tc(frames_);
    return tc_to_string(fields.hrs, fields.mins, fields.secs, fields.frs);
}

// Arithmetic and comparisons

Timecode Timecode::combine(Operation operation, const FrameCount& operand) const {
    // The result is a new object made from a rate and the new count; this one stays unchanged.
    // Overflow and a zero operand for Divide throw from the FrameCount operators before it is
    // built.
    TimecodeOptions options;
    switch (operation) {
    case Operation::Add:
        options.frames = frames_ + operand;
        return Timecode(exactFramerate_, options);
    case Operation::Subtract:
        options.frames = frames_ - operand;
        return Timecode(exactFramerate_, options);
    case Operation::Multiply:
        options.frames = frames_ * operand;
        break;
    case Operation::Divide:
        options.frames = frames_ / operand;
        break;
    }
    // in_place_type names the string alternative outright, so the variant does not have to choose
    // one by conversion.
    return Timecode(RateInput(std::in_place_type<std::string>, framerate_), options);
}

Timecode Timecode::atThisRate(std::string_view text) const {
    // The text is read by a temporary, so a fraction of a second in it does not change the output
    // format of this object.
    return fromTimecode(RateInput(std::in_place_type<std::string>, framerate_),
                        TimecodeInput(text));
}

std::ostream& operator<<(std::ostream& out, const Timecode& timecode) {
    return out << timecode.to_string();
}

} // namespace quorla
