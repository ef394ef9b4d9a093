#pragma once

#include "measurement/meterreading.h"

#include <optional>

namespace quorla {

// Whether a line of the analyser's output is a measurement line: ten characters at least and
// holding "TPK".
bool isMeasurementLine(const QString& line);

// The reading of one measurement line. Each key is found by its first occurrence in the line
// (a plain, case-sensitive search) and the value is the first white-space separated token
// after it. "TPK:" first occurs inside "FTPK:", so TPK is the first channel's frame peak.
// "FTPK" takes every channel's value (the tokens up to the "dBFS" unit).
// Nothing when a key is missing or no value follows it.
std::optional<MeterReading> parseMeterLine(const QString& line);

} // namespace quorla
