/*
 * Does the frame count arithmetic that the inline operators in the header pass on, and all
 * comparisons. Two whole operands stay in 64-bit integers and throw when the result does not fit;
 * with a real operand both are taken as doubles. Floor division and floor modulo belong together:
 * divisor times quotient plus remainder gives back the dividend for whole counts. The comparison
 * operators share one function that yields an Order, in which NaN has a value of its own.
 */
#include "timecode/framecount.h"

#include <charconv>
#include <cmath>
#include <ostream>

namespace quorla {

namespace {

using Int64Limits = std::numeric_limits<std::int64_t>;

// 2^63 is exact as a double, while INT64_MAX would round up to it; range tests therefore exclude
// this value itself.
constexpr double kTwoPow63 = 9223372036854775808.0;

[[noreturn]] void overflow() {
    throw std::out_of_range("frame count does not fit in 64 bits");
}

// The limit is moved by b instead of forming the sum, because signed overflow is undefined: for b
// = 2, any a above max - 2 is refused.
std::int64_t checkedAdd(std::int64_t a, std::int64_t b) {
    if ((b > 0 && a > Int64Limits::max() - b) || (b < 0 && a < Int64Limits::min() - b))
        overflow();
    return a + b;
}

std::int64_t checkedSub(std::int64_t a, std::int64_t b) {
    if ((b < 0 && a > Int64Limits::max() + b) || (b > 0 && a < Int64Limits::min() + b))
        overflow();
    return a - b;
}

// Each sign combination has its own limit. Zero is dealt with first, since the tests divide by a
// or b, and INT64_MIN is only ever divided by a positive number, so no test can overflow.
std::int64_t checkedMul(std::int64_t a, std::int64_t b) {
    if (a == 0 || b == 0)
        return 0;
    if (a > 0) {
        if (b > 0 ? a > Int64Limits::max() / b : b < Int64Limits::min() / a)
            overflow();
    } else {
        if (b > 0 ? a < Int64Limits::min() / b : b < Int64Limits::max() / a)
            overflow();
    }
    return a * b;
}

// Floor division of reals done through the exact remainder, so that the quotient is the floor
// of the true quotient also where a / b would round up to the next whole number.
double realFloorDiv(double a, double b) {
    // fmod takes the sign of a. For -7 and 2 it gives -1, so div is -3, and the differing signs
    // lower it to -4.
    double mod = std::fmod(a, b);
    double div = (a - mod) / b;
    if (mod != 0.0 && ((b < 0.0) != (mod < 0.0)))
        div -= 1.0;
    if (div == 0.0)
        return std::copysign(0.0, a / b);
    double floored = std::floor(div);
    // div should be whole but may carry a rounding error; a value just below a whole number is
    // brought up to it rather than floored one too low.
    if (div - floored > 0.5)
        floored += 1.0;
    return floored;
}

double realFloorMod(double a, double b) {
    double mod = std::fmod(a, b);
    if (mod == 0.0)
        return std::copysign(0.0, b);
    // The remainder must have the sign of b: -7 and 2 give -1 from fmod, then 1.
    if ((b < 0.0) != (mod < 0.0))
        mod += b;
    return mod;
}

enum class Order { Less, Equal, Greater, Unordered };

Order compareWhole(std::int64_t a, std::int64_t b) {
    return a < b ? Order::Less : (a > b ? Order::Greater : Order::Equal);
}

// Exact comparison of a whole number with a double, without converting the whole number.
Order compareWholeReal(std::int64_t a, double b) {
    if (std::isnan(b))
        return Order::Unordered;
    if (b >= kTwoPow63)
        return Order::Less;
    // -2^63 itself fits the integer type, so only smaller values are settled here.
    if (b < -kTwoPow63)
        return Order::Greater;
    double floored = std::floor(b);
    auto wholePart = static_cast<std::int64_t>(floored); // in range: -2^63 <= floored < 2^63
    if (a != wholePart)
        return compareWhole(a, wholePart);
    // With equal whole parts a fraction in b makes it the larger: 12 against 12.5 is Less.
    return floored == b ? Order::Equal : Order::Less;
}

// Needed where the operands were passed swapped; Equal and Unordered read the same both ways.
Order reverse(Order order) {
    switch (order) {
    case Order::Less:
        return Order::Greater;
    case Order::Greater:
        return Order::Less;
    default:
        return order;
    }
}

} // namespace

struct FrameCountAccess {
    static Order compare(const FrameCount& a, const FrameCount& b) {
        if (a.isWhole_ && b.isWhole_)
            return compareWhole(a.whole_, b.whole_);
        if (a.isWhole_)
            return compareWholeReal(a.whole_, b.real_);
        if (b.isWhole_)
            return reverse(compareWholeReal(b.whole_, a.real_));
        if (std::isnan(a.real_) || std::isnan(b.real_))
            return Order::Unordered;
        return a.real_ < b.real_ ? Order::Less
                                 : (a.real_ > b.real_ ? Order::Greater : Order::Equal);
    }
};

std::int64_t FrameCount::whole() const {
    // The stored kind decides, not the value: a real 12.0 throws too.
    if (!isWhole_)
        throw std::domain_error("frame count " + toString() + " is not a whole number");
    return whole_;
}

std::string FrameCount::toString() const {
    if (isWhole_)
        return std::to_string(whole_);
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, real_);
    return std::string(buffer, result.ptr);
}

FrameCount FrameCount::add(const FrameCount& a, const FrameCount& b) {
    if (a.isWhole_ && b.isWhole_)
        return FrameCount(checkedAdd(a.whole_, b.whole_));
    return FrameCount(a.real() + b.real());
}

FrameCount FrameCount::subtract(const FrameCount& a, const FrameCount& b) {
    if (a.isWhole_ && b.isWhole_)
        return FrameCount(checkedSub(a.whole_, b.whole_));
    return FrameCount(a.real() - b.real());
}

FrameCount FrameCount::multiply(const FrameCount& a, const FrameCount& b) {
    if (a.isWhole_ && b.isWhole_)
        return FrameCount(checkedMul(a.whole_, b.whole_));
    return FrameCount(a.real() * b.real());
}

FrameCount FrameCount::divide(const FrameCount& a, const FrameCount& b) {
    if (b.real() == 0.0)
        throw std::domain_error("division of a frame count by zero");
    // Even two whole operands are divided as doubles, so 10 / 5 is the real 2.0.
    return FrameCount(a.real() / b.real());
}

FrameCount FrameCount::floorDivide(const FrameCount& a, const FrameCount& b) {
    if (b.real() == 0.0)
        throw std::domain_error("division of a frame count by zero");
    if (a.isWhole_ && b.isWhole_) {
        // The quotient would be 2^63, one more than INT64_MAX.
        if (a.whole_ == Int64Limits::min() && b.whole_ == -1)
            overflow();
        // Integer division cuts towards zero: -7 / 2 gives -3 with a remainder, and the differing
        // signs make it -4.
        std::int64_t quotient = a.whole_ / b.whole_;
        if (a.whole_ % b.whole_ != 0 && ((a.whole_ < 0) != (b.whole_ < 0)))
            --quotient;
        return FrameCount(quotient);
    }
    return FrameCount(realFloorDiv(a.real(), b.real()));
}

FrameCount FrameCount::floorModulo(const FrameCount& a, const FrameCount& b) {
    if (b.real() == 0.0)
        throw std::domain_error("division of a frame count by zero");
    if (a.isWhole_ && b.isWhole_) {
        if (b.whole_ == -1)
            return FrameCount(0); // also keeps INT64_MIN % -1 away
        // 7 % -3 is 1; its sign differs from the divisor's, so it becomes -2, matching the floor
        // quotient -3.
        std::int64_t remainder = a.whole_ % b.whole_;
        if (remainder != 0 && ((remainder < 0) != (b.whole_ < 0)))
            remainder += b.whole_;
        return FrameCount(remainder);
    }
    return FrameCount(realFloorMod(a.real(), b.real()));
}

bool operator==(const FrameCount& a, const FrameCount& b) noexcept {
    return FrameCountAccess::compare(a, b) == Order::Equal;
}

bool operator!=(const FrameCount& a, const FrameCount& b) noexcept {
    // NaN is therefore unequal even to itself.
    return !(a == b);
}

bool operator<(const FrameCount& a, const FrameCount& b) noexcept {
    return FrameCountAccess::compare(a, b) == Order::Less;
}

bool operator>(const FrameCount& a, const FrameCount& b) noexcept {
    return FrameCountAccess::compare(a, b) == Order::Greater;
}

bool operator<=(const FrameCount& a, const FrameCount& b) noexcept {
    // Not written as !(a > b), which would be true for NaN.
    Order order = FrameCountAccess::compare(a, b);
    return order == Order::Less || order == Order::Equal;
}

bool operator>=(const FrameCount& a, const FrameCount& b) noexcept {
    Order order = FrameCountAccess::compare(a, b);
    return order == Order::Greater || order == Order::Equal;
}

std::ostream& operator<<(std::ostream& out, const FrameCount& count) {
    return out << count.toString();
}

} // namespace quorla
