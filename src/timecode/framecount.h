#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace quorla {

// A frame count, or one field of a timecode, that stays an exact whole number until a
// division (or a real operand) makes it real.
//
// Whole-number arithmetic is exact: a result outside 64 bits throws std::out_of_range instead
// of wrapping. An operation with a real operand gives a real result; division always gives a
// real quotient, even when it is exact, and throws std::domain_error for a zero divisor.
// Comparisons between a whole and a real value are exact (12 == 12.0, and 2^53 + 1 is not
// equal to the double 2^53); a NaN compares unequal and unordered to everything.
class FrameCount {
public:
    constexpr FrameCount() noexcept = default;

    // Any integer type except bool. Unsigned values above INT64_MAX throw std::out_of_range.
    template <typename T,
              std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    constexpr FrameCount(T value) : whole_(toInt64(value)) {}
    constexpr FrameCount(double value) noexcept : isWhole_(false), real_(value) {}
    FrameCount(bool) = delete;

    bool isWhole() const noexcept { return isWhole_; }
    bool isReal() const noexcept { return !isWhole_; }

    // The exact whole value; throws std::domain_error when the count is real.
    std::int64_t whole() const;
    // The value as a double (a whole value beyond 2^53 is rounded to the nearest double).
    double real() const noexcept { return isWhole_ ? static_cast<double>(whole_) : real_; }

    // "12" for a whole count; the shortest text that reads back to the same double otherwise.
    std::string toString() const;

    // Whole operands are handled inline: these sit on the hot path of every timecode
    // conversion. Real operands, overflow and zero divisors go out of line.
    friend FrameCount operator+(const FrameCount& a, const FrameCount& b) {
        if (a.isWhole_ && b.isWhole_ &&
            (b.whole_ >= 0 ? a.whole_ <= Limits::max() - b.whole_
                           : a.whole_ >= Limits::min() - b.whole_))
            return FrameCount(a.whole_ + b.whole_);
        return add(a, b);
    }
    friend FrameCount operator-(const FrameCount& a, const FrameCount& b) {
        if (a.isWhole_ && b.isWhole_ &&
            (b.whole_ >= 0 ? a.whole_ >= Limits::min() + b.whole_
                           : a.whole_ <= Limits::max() + b.whole_))
            return FrameCount(a.whole_ - b.whole_);
        return subtract(a, b);
    }
    friend FrameCount operator*(const FrameCount& a, const FrameCount& b) {
        // Small factors cannot overflow: |a|, |b| < 2^31.
        if (a.isWhole_ && b.isWhole_ && isSmall(a.whole_) && isSmall(b.whole_))
            return FrameCount(a.whole_ * b.whole_);
        return multiply(a, b);
    }
    friend FrameCount operator/(const FrameCount& a, const FrameCount& b) { return divide(a, b); }

    // floor(a / b) and the remainder that goes with it (the sign of b). Whole when both
    // operands are whole; throw std::domain_error for b == 0.
    friend FrameCount floorDiv(const FrameCount& a, const FrameCount& b) {
        if (a.isWhole_ && b.isWhole_ && b.whole_ > 0) {
            const std::int64_t quotient = a.whole_ / b.whole_;
            return FrameCount(a.whole_ % b.whole_ < 0 ? quotient - 1 : quotient);
        }
        return floorDivide(a, b);
    }
    friend FrameCount floorMod(const FrameCount& a, const FrameCount& b) {
        if (a.isWhole_ && b.isWhole_ && b.whole_ > 0) {
            const std::int64_t remainder = a.whole_ % b.whole_;
            return FrameCount(remainder < 0 ? remainder + b.whole_ : remainder);
        }
        return floorModulo(a, b);
    }

    friend bool operator==(const FrameCount& a, const FrameCount& b) noexcept;
    friend bool operator!=(const FrameCount& a, const FrameCount& b) noexcept;
    friend bool operator<(const FrameCount& a, const FrameCount& b) noexcept;
    friend bool operator>(const FrameCount& a, const FrameCount& b) noexcept;
    friend bool operator<=(const FrameCount& a, const FrameCount& b) noexcept;
    friend bool operator>=(const FrameCount& a, const FrameCount& b) noexcept;

private:
    using Limits = std::numeric_limits<std::int64_t>;
    friend struct FrameCountAccess;

    static constexpr bool isSmall(std::int64_t value) noexcept {
        return value > -(std::int64_t{1} << 31) && value < (std::int64_t{1} << 31);
    }
    static FrameCount add(const FrameCount& a, const FrameCount& b);
    static FrameCount subtract(const FrameCount& a, const FrameCount& b);
    static FrameCount multiply(const FrameCount& a, const FrameCount& b);
    static FrameCount divide(const FrameCount& a, const FrameCount& b);
    static FrameCount floorDivide(const FrameCount& a, const FrameCount& b);
    static FrameCount floorModulo(const FrameCount& a, const FrameCount& b);

    template <typename T> static constexpr std::int64_t toInt64(T value) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (value > static_cast<T>(std::numeric_limits<std::int64_t>::max()))
                throw std::out_of_range("frame count does not fit in 64 bits");
        }
        return static_cast<std::int64_t>(value);
    }

    bool isWhole_ = true;
    std::int64_t whole_ = 0;
    double real_ = 0.0;
};

FrameCount floorDiv(const FrameCount& a, const FrameCount& b);
FrameCount floorMod(const FrameCount& a, const FrameCount& b);

std::ostream& operator<<(std::ostream& out, const FrameCount& count);

} // namespace quorla
