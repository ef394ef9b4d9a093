#pragma once

#include "timecode/framecount.h"
#include "timecode/timecodeerror.h"

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

namespace quorla {

// A frame rate given as numerator and denominator, e.g. {30000, 1001} for 29.97.
struct RatePair {
    double numerator = 0.0;
    double denominator = 0.0;
};

inline bool operator==(const RatePair& a, const RatePair& b) noexcept {
    return a.numerator == b.numerator && a.denominator == b.denominator;
}

// A frame rate as the caller gives it: a text ("25", "29.97", "29.97d" or "29.97D" for
// drop-frame, "30000/1001", "ms", "frames", ...) or a numerator/denominator pair.
using RateInput = std::variant<std::string, RatePair>;

namespace timecode_detail {

template <typename T>
inline constexpr bool isCharacter = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> ||
                                    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

// Integer types count as whole numbers; bool and the character types do not.
template <typename T>
inline constexpr bool isWholeNumber =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !isCharacter<T>;

// "Type <name> not supported for arithmetic." with a readable name for the type.
std::string unsupportedOperandMessage(const std::type_info& type);

} // namespace timecode_detail

// A timecode given as text ("01:02:03:04", "00:01:00;02", "00:00:01.5", "00:11:01.040") or as
// a packed integer whose eight hexadecimal digits are read as decimal digit pairs
// (0x01020304 is 01:02:03:04). Default-constructed it is the empty text: no timecode given.
class TimecodeInput {
public:
    TimecodeInput() = default;
    TimecodeInput(std::string text) : text_(std::move(text)) {}
    TimecodeInput(std::string_view text) : text_(text) {}
    // A null pointer throws std::invalid_argument.
    TimecodeInput(const char* text);

    // Packed values must lie in 0 .. 0xFFFFFFFF; others throw std::out_of_range.
    template <typename T, std::enable_if_t<timecode_detail::isWholeNumber<T>, int> = 0>
    TimecodeInput(T packed) : isPacked_(true) {
        if constexpr (std::is_signed_v<T>) {
            if (packed < 0)
                throw std::out_of_range("packed timecode must not be negative");
        }
        if constexpr (sizeof(T) > sizeof(std::uint32_t)) {
            if (static_cast<std::uint64_t>(packed) > 0xFFFFFFFFu)
                throw std::out_of_range("packed timecode does not fit in 32 bits");
        }
        packed_ = static_cast<std::uint32_t>(packed);
    }

    bool isText() const noexcept { return !isPacked_; }
    bool isPacked() const noexcept { return isPacked_; }
    const std::string& text() const noexcept { return text_; }
    std::uint32_t packed() const noexcept { return packed_; }

    // A non-empty text or a non-zero packed value.
    bool isGiven() const noexcept { return isPacked_ ? packed_ != 0 : !text_.empty(); }

private:
    std::string text_;
    std::uint32_t packed_ = 0;
    bool isPacked_ = false;
};

// Hours, minutes, seconds and frames of a timecode. Whole numbers, except that the frames
// field is the fraction of a second in fractional mode, and that every field of a real frame
// count is real.
struct TimecodeFields {
    FrameCount hrs;
    FrameCount mins;
    FrameCount secs;
    FrameCount frs;
};

inline bool operator==(const TimecodeFields& a, const TimecodeFields& b) noexcept {
    return a.hrs == b.hrs && a.mins == b.mins && a.secs == b.secs && a.frs == b.frs;
}

// Where a new Timecode starts. The first of these that is given sets the frame count:
// start_timecode (a non-empty text or a non-zero packed value), frames (zero included),
// start_seconds, samples. With none of them the count is 0.
struct TimecodeOptions {
    TimecodeInput start_timecode;
    std::optional<FrameCount> frames;
    std::optional<double> start_seconds;
    std::optional<std::int64_t> samples;
    double samrate = 48000.0; // audio samples per second
};

// A video timecode: a frame count at a frame rate, with non-drop, drop-frame ("29.97d"),
// millisecond ("ms") and fractional-seconds notations. Hours, minutes, seconds, frames and
// the text are computed from the count on demand.
//
// Errors: an unsupported operand type of + - * / throws TimecodeError. Everything else throws
// a standard exception, and a failed construction makes no value:
// - std::invalid_argument: a rate that cannot be read (no number and not "ms" or "frames", more
//   than one "/", a zero denominator, a pair with a zero member, not finite); a timecode text
//   with fewer than four fields, a field that is no whole number or an unreadable fraction of
//   a second; a packed value with a hexadecimal digit a to f.
// - std::domain_error: division by zero (div_frames, operator/, samples_to_seconds with a
//   sample rate of 0, secs and sam at a whole-number rate of 0); converting between timecode
//   fields and frames at a whole-number rate of 0 (e.g. "0/25") or at the rate "frames", which
//   counts frames but has no frames-per-second value.
// - std::out_of_range: a number that does not fit the 64-bit frame count (a field, a product
//   or a sum, the frames of a day at an enormous rate) or a real value that has to become a
//   whole number but is infinite or not a number.
class Timecode {
public:
    explicit Timecode(RateInput framerate, const TimecodeOptions& options = {});

    static Timecode fromTimecode(RateInput framerate, TimecodeInput timecode);
    static Timecode fromFrames(RateInput framerate, FrameCount frames);
    static Timecode fromSeconds(RateInput framerate, double seconds);
    static Timecode fromSamples(RateInput framerate, std::int64_t samples,
                                double samrate = 48000.0);

    // Rate and modes.

    // The normalised rate text: "29.97" for "29.97d" or 30000/1001, "1000" for "ms".
    const std::string& framerate() const noexcept { return framerate_; }
    // Normalises a new rate. Drop-frame and millisecond mode stay on once set; the frame
    // count and exactFramerate do not change. A rate that fails leaves the value unchanged.
    void set_framerate(const RateInput& framerate);
    // Frames per second used for the fields (30 at "29.97").
    std::int64_t int_framerate() const noexcept { return intFramerate_; }
    // The rate exactly as passed to the constructor.
    const RateInput& exactFramerate() const noexcept { return exactFramerate_; }
    bool drop_frame() const noexcept { return dropFrame_; }
    bool ms_frame() const noexcept { return msFrame_; }
    bool fraction_frame() const noexcept { return fractionFrame_; }
    double samrate() const noexcept { return samrate_; }
    void set_fractional(bool state) noexcept { fractionFrame_ = state; }
    // ";" for drop-frame, "." for milliseconds or fractional seconds, ":" otherwise.
    std::string_view frame_delimiter() const noexcept;

    // Conversions at this value's rate and flags.

    void set_timecode(const TimecodeInput& timecode);
    std::int64_t float_to_frames(double seconds) const;
    // Reading a text with exactly one "." outside millisecond mode switches this value to
    // fractional seconds for good.
    std::int64_t tc_to_frames(const TimecodeInput& timecode);
    TimecodeFields frames_to_tc(const FrameCount& frames) const;
    std::string tc_to_string(const FrameCount& hrs, const FrameCount& mins, const FrameCount& secs,
                             const FrameCount& frs) const;
    double samples_to_seconds(double samples) const;
    // The four fields of a timecode as written, without range limits.
    static TimecodeFields parse_timecode(const TimecodeInput& timecode);

    // Stepping, in place.

    Timecode& next();
    Timecode& back();
    void add_frames(const FrameCount& n);
    void sub_frames(const FrameCount& n);
    void mult_frames(const FrameCount& n);
    // The count becomes the real quotient, also when the division is exact.
    void div_frames(const FrameCount& n);

    // Accessors.

    const FrameCount& frames() const noexcept { return frames_; }
    void set_frames(const FrameCount& frames) noexcept { frames_ = frames; }
    const FrameCount& frame_number() const noexcept { return frames_; }
    FrameCount hrs() const;
    FrameCount mins() const;
    FrameCount frs() const; // the fraction of a second in fractional mode
    // Wall-clock seconds: count / int_framerate, times 1.001 when the rate was given as a text
    // with a "." in it.
    double secs() const;
    // One-based audio sample position of the current frame.
    std::int64_t sam() const;
    // The timecode text of the current count, e.g. "01:00:00;00".
    std::string to_string() const;

    // Arithmetic returns a new value; the right operand is a Timecode (its rate is not looked
    // at) or an integer. + and - rebuild from exactFramerate and so keep drop-frame; * and /
    // rebuild from the normalised rate text and so lose it. The result has sample rate 48000
    // and no fractional mode. Any other operand type (double, text, bool, char, ...) throws
    // TimecodeError("Type <type> not supported for arithmetic."). A FrameCount operand counts
    // as an integer when it holds a whole number and as a double otherwise.
    template <typename T> Timecode operator+(const T& other) const {
        return arithmetic(Operation::Add, other);
    }
    template <typename T> Timecode operator-(const T& other) const {
        return arithmetic(Operation::Subtract, other);
    }
    template <typename T> Timecode operator*(const T& other) const {
        return arithmetic(Operation::Multiply, other);
    }
    template <typename T> Timecode operator/(const T& other) const {
        return arithmetic(Operation::Divide, other);
    }

    // Comparisons against a Timecode (values at different normalised rates are never equal,
    // greater or less), a timecode text (read at this value's normalised rate, so without
    // drop-frame) or an integer (compared with the count). Against anything else, including a
    // double or a FrameCount holding a real, they are false (!= is true). There are
    // deliberately no < and >.
    template <typename T> bool operator==(const T& other) const {
        return compare(
            other, [](const FrameCount& a, const FrameCount& b) { return a == b; }, true);
    }
    template <typename T> bool operator!=(const T& other) const { return !(*this == other); }
    template <typename T> bool operator>=(const T& other) const {
        return compare(
            other, [](const FrameCount& a, const FrameCount& b) { return a >= b; }, false);
    }
    template <typename T> bool operator<=(const T& other) const {
        return compare(
            other, [](const FrameCount& a, const FrameCount& b) { return a <= b; }, false);
    }

private:
    enum class Operation { Add, Subtract, Multiply, Divide };

    template <typename T> Timecode arithmetic(Operation operation, const T& other) const {
        using U = std::decay_t<const T&>; // a string literal is named "const char*"
        if constexpr (std::is_base_of_v<Timecode, U>) {
            return combine(operation, other.frames_);
        } else if constexpr (timecode_detail::isWholeNumber<U>) {
            return combine(operation, FrameCount(other));
        } else if constexpr (std::is_same_v<U, FrameCount>) {
            if (!other.isWhole())
                throw TimecodeError(timecode_detail::unsupportedOperandMessage(typeid(double)));
            return combine(operation, other);
        } else {
            throw TimecodeError(timecode_detail::unsupportedOperandMessage(typeid(U)));
        }
    }

    // textUsesEquality: a text operand is read into a Timecode and compared as one (==), or
    // only its count is compared (>= and <=).
    template <typename T, typename Compare>
    bool compare(const T& other, Compare counts, bool textUsesEquality) const {
        using U = std::decay_t<T>;
        if constexpr (std::is_base_of_v<Timecode, U>) {
            return framerate_ == other.framerate_ && counts(frames_, other.frames_);
        } else if constexpr (timecode_detail::isWholeNumber<U>) {
            return counts(frames_, wholeOperand(other));
        } else if constexpr (std::is_same_v<U, FrameCount>) {
            return other.isWhole() && counts(frames_, other);
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            if constexpr (std::is_pointer_v<T>) {
                if (other == nullptr)
                    return false;
            }
            const Timecode read = atThisRate(std::string_view(other));
            return textUsesEquality ? *this == read : counts(frames_, read.frames_);
        } else {
            return false;
        }
    }

    // An unsigned value above INT64_MAX exceeds every whole count; as a double it still
    // compares correctly with them.
    template <typename U> static FrameCount wholeOperand(U value) {
        if constexpr (std::is_unsigned_v<U> && sizeof(U) >= sizeof(std::int64_t)) {
            if (value > static_cast<U>(std::numeric_limits<std::int64_t>::max()))
                return FrameCount(static_cast<double>(value));
        }
        return FrameCount(value);
    }

    Timecode combine(Operation operation, const FrameCount& operand) const;
    Timecode atThisRate(std::string_view text) const;
    // What the conversions between frames and fields need from the rate.
    struct DayLayout {
        double realRate;                 // the rate text read as a number
        std::int64_t dropFrames;         // frame numbers skipped per minute; 0 unless drop-frame
        std::int64_t framesPer24Hours;   // where the count wraps
        std::int64_t framesPer10Minutes; // at the real rate
        std::int64_t framesPerMinute;    // a minute that drops frames
    };

    // Throws where the rate has no timecode fields: "frames", a whole-number rate of 0, or
    // (with wholeDay) a day of frames beyond 64 bits. Without wholeDay only realRate and
    // dropFrames are filled in: reading a timecode needs no more.
    DayLayout computeLayout(bool wholeDay) const;
    DayLayout layout(bool wholeDay) const { return layout_ ? *layout_ : computeLayout(wholeDay); }
    // Called whenever the rate or drop-frame changes.
    void updateLayout() noexcept;
    bool exactRateHasPoint() const;

    std::string framerate_;
    std::int64_t intFramerate_ = 0;
    std::optional<double> realFramerate_; // empty at the rate "frames"
    RateInput exactFramerate_;
    bool dropFrame_ = false;
    bool msFrame_ = false;
    bool fractionFrame_ = false;
    double samrate_ = 48000.0;
    FrameCount frames_;
    std::optional<DayLayout> layout_; // empty where computeLayout throws
};

// Writes to_string().
std::ostream& operator<<(std::ostream& out, const Timecode& timecode);

} // namespace quorla
