#pragma once

#include <stdexcept>
#include <string>

namespace quorla {

// The error Timecode arithmetic raises for a right operand of a type it cannot take. Every
// other bad input to Timecode fails with a standard exception (std::invalid_argument,
// std::domain_error or std::out_of_range), never with this type.
class TimecodeError : public std::runtime_error {
public:
    explicit TimecodeError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace quorla
