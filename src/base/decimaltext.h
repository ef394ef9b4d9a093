#pragma once

#include <optional>
#include <string_view>

namespace quorla {

// A decimal real number in text, read the same way in every locale: optional white space
// around it (space, tab, line feed, vertical tab, form feed, carriage return), an optional
// sign, then digits with an optional decimal point and exponent, or inf / infinity / nan in
// any letter case. Values too large for a double give an infinity of the text's sign, values
// too small give zero. Anything else (a comma, a unit, hexadecimal, "nan(...)") gives nothing.
std::optional<double> readDecimal(std::string_view text);

// The white space the readers skip around a number: space, tab, line feed, vertical tab, form
// feed, carriage return; never a locale's.
bool isAsciiSpace(char c);
bool isAsciiDigit(char c);
std::string_view trimAsciiSpace(std::string_view text);

} // namespace quorla
