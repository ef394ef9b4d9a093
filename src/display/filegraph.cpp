/*
 * Turns a file's readings into numeric points and those into pixel columns, keeping the maximum of
 * each stretch, so that one short peak among thousands of readings still reaches the graph.
 */
#include "display/filegraph.h"

#include "display/meterarith.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorla {

FilePoint filePoint(const MeterReading& reading) {
    FilePoint point{readNumber(reading.S), -std::numeric_limits<double>::infinity(),
                    readNumber(reading.M)};
    // A NaN kept here would settle in a column for good, since no later level compares greater
    // than it.
    if (point.S && std::isnan(*point.S))
        point.S.reset();
    if (point.M && std::isnan(*point.M))
        point.M.reset();
    for (const QString& peak : reading.FTPK) {
        const std::optional<double> value = readNumber(peak);
        if (value && !std::isnan(*value))
            point.peak = std::max(point.peak, *value);
    }
    return point;
}

std::vector<GraphColumn> fitColumns(const std::vector<FilePoint>& points, int width) {
    std::vector<GraphColumn> columns;
    if (points.empty() || width <= 0)
        return columns;
    const auto n = static_cast<long long>(points.size());
    columns.reserve(std::size_t(width));
    for (long long c = 0; c < width; ++c) {
        const long long first = c * n / width;
        // With 3 readings on 6 columns, column 1 would run from 0 to 1 and column 0 from 0 to 0;
        // the minimum of one reading fills the latter.
        const long long end = std::max((c + 1) * n / width, first + 1);
        GraphColumn column{std::nullopt, -std::numeric_limits<double>::infinity()};
        for (long long i = first; i < end; ++i) {
            const FilePoint& p = points[std::size_t(i)];
            if (p.S && (!column.S || *p.S > *column.S))
                column.S = p.S;
            column.peak = std::max(column.peak, p.peak);
        }
        columns.push_back(column);
    }
    return columns;
}

} // namespace quorla
