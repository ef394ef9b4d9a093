/*
 * Turns a reading's textual figures into the numbers the whole-file graph keeps, reducing all
 * channels to one peak.
 */
#include "measurement/filepoint.h"

#include "measurement/figuretext.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorla {

FilePoint filePoint(const MeterReading& reading) {
    FilePoint point{readNumber(reading.S), -std::numeric_limits<double>::infinity(),
                    readNumber(reading.M)};
    // Only NaN becomes no value; an infinite level stays.
    if (point.S && std::isnan(*point.S))
        point.S.reset();
    if (point.M && std::isnan(*point.M))
        point.M.reset();
    for (const QString& peak : reading.FTPK) {
        const std::optional<double> value = readNumber(peak);
        // Unreadable channels are passed over: -3.1, NaN and -1.2 give -1.2.
        if (value && !std::isnan(*value))
            point.peak = std::max(point.peak, *value);
    }
    return point;
}

} // namespace quorla
