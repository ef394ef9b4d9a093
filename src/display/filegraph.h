#pragma once

#include "measurement/filepoint.h"

#include <optional>
#include <vector>

namespace quorla {

// One pixel column of the whole-file graph: the loudest S of its stretch of readings and the
// highest true peak among them.
struct GraphColumn {
    std::optional<double> S; // LUFS; nothing when no reading of the stretch has one
    double peak;             // dBFS; -inf when the stretch has none
};

// A file's readings fitted to `width` columns: column c takes the readings from
// floor(c * n / width) up to floor((c + 1) * n / width), at least one. With fewer readings
// than columns a reading spans several columns. No readings or no width give no columns.
std::vector<GraphColumn> fitColumns(const std::vector<FilePoint>& points, int width);

} // namespace quorla
