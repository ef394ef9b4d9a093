/*
 * Fits a file's readings to the graph's pixel columns, taking the maximum of each stretch so that
 * a short peak stays visible.
 */
#include "display/filegraph.h"

#include <algorithm>
#include <limits>

namespace quorla {

std::vector<GraphColumn> fitColumns(const std::vector<FilePoint>& points, int width) {
    std::vector<GraphColumn> columns;
    if (points.empty() || width <= 0)
        return columns;
    const auto n = static_cast<long long>(points.size());
    columns.reserve(std::size_t(width));
    for (long long c = 0; c < width; ++c) {
        // Ten readings on 4 columns: column 1 takes readings 2 to 4. Two readings on 4 columns:
        // columns 0 and 1 both take reading 0.
        const long long first = c * n / width;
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
