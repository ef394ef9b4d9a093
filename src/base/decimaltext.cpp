/*
 * Reads a decimal number strictly: the whole text must be a number, or there is no result.
 * readDecimal trims the text, takes off the sign, tries the words for infinity and NaN, then walks
 * the digits to check their shape. Only then does from_chars convert them. The walk also notes
 * where the digits stand, which later tells overflow from underflow.
 */
#include "base/decimaltext.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace quorla {

namespace {

// Numbers are read with <charconv>, never through the C locale: a GUI toolkit may have
// switched LC_NUMERIC to a locale with a decimal comma.

bool equalsIgnoringCase(std::string_view text, std::string_view lowerWord) {
    // Only the letters of text are folded, so lowerWord must already be in lower case.
    if (text.size() != lowerWord.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerWord[i])
            return false;
    }
    return true;
}

} // namespace

// Unlike std::isspace, this gives the same answer in every C locale and accepts negative char
// values.
bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// The result points into the caller's characters and is valid only as long as they are. Text of
// nothing but white space gives an empty view.
std::string_view trimAsciiSpace(std::string_view text) {
    while (!text.empty() && isAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<double> readDecimal(std::string_view text) {
    text = trimAsciiSpace(text);
    bool negative = false;
    // from_chars takes no plus sign, so the sign is removed here and applied at the end. A second
    // sign, as in "+-5", then fails for want of a digit.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (equalsIgnoringCase(text, "inf") || equalsIgnoringCase(text, "infinity")) {
        const double infinity = std::numeric_limits<double>::infinity();
        return negative ? -infinity : infinity;
    }
    if (equalsIgnoringCase(text, "nan"))
        return std::numeric_limits<double>::quiet_NaN();

    // Check the shape ourselves: from_chars would also take "nan(...)" and stop early on
    // "1e" instead of failing.
    std::size_t i = 0;
    // Leading zeros count but the point does not: "0.05" has its first significant digit at index
    // 2, with one integer digit.
    std::size_t firstSignificant = std::string_view::npos; // index among the mantissa digits
    std::size_t mantissaDigits = 0;
    std::size_t integerDigits = 0;
    for (; i < text.size() && isAsciiDigit(text[i]); ++i, ++mantissaDigits, ++integerDigits) {
        if (text[i] != '0' && firstSignificant == std::string_view::npos)
            firstSignificant = mantissaDigits;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && isAsciiDigit(text[i]); ++i, ++mantissaDigits) {
            if (text[i] != '0' && firstSignificant == std::string_view::npos)
                firstSignificant = mantissaDigits;
        }
    }
    // "5." and ".5" pass, while a lone point, a lone sign and empty text end here.
    if (mantissaDigits == 0)
        return std::nullopt;
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        if (i == text.size() || !isAsciiDigit(text[i]))
            return std::nullopt;
        // The limit keeps long exponents from overflowing and is still far outside a double's
        // range.
        for (; i < text.size() && isAsciiDigit(text[i]); ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1000000L); // saturates
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != text.size())
        return std::nullopt;

    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves value untouched in this case and does not say which end was passed.
    // "1e400" gives position 1 - 0 - 1 + 400 = 400, so infinity; "0.05e-400" gives 1 - 2 - 1 - 400
    // = -402, so zero.
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: decide by the decimal position of the first significant digit.
        const long position =
            static_cast<long>(integerDigits) - static_cast<long>(firstSignificant) - 1 + exponent;
        value = position > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

} // namespace quorla
