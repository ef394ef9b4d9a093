#include "measurement/fileplan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <QStringList>

namespace quorla {

namespace {

// The block that ends at `time` on the 100 ms grid: block n ends at n / kBlocksPerSecond.
long long blockIndex(double time) {
    return std::llround(time * FilePlan::kBlocksPerSecond);
}

} // namespace

std::vector<FileStretch> FilePlan::stretches(std::optional<double> duration, int jobs) {
    if (!duration || !(*duration >= kSplitFrom) || !std::isfinite(*duration) || jobs <= 1)
        return {FileStretch{}};
    const double d = *duration;
    // Whole rounds of `jobs` runs, so that the runs of a round end together and no core waits
    // for a last run alone; a file a little longer than whole rounds (an MP3 of 600.03 s) gets
    // no round of its own for the rest.
    const double round = jobs * kMaxStretch;
    const int rounds = std::max(1, int(std::ceil(d / round - kRoundOverrun - 1e-9)));
    int count = jobs * rounds;
    count = std::min(count, std::max(1, int(d / kMinStretch)));
    // They share the file evenly, so the runs of a round end together.
    const double length = std::ceil(d / count); // whole seconds: whole 100 ms readings
    std::vector<FileStretch> stretches{FileStretch{0, length}};
    for (double start = length; start < d; start += length)
        stretches.push_back(FileStretch{start, start + length});
    stretches.back().end.reset(); // the last one reads to the end, whatever the duration said
    return stretches;
}

double FilePlan::seek(const FileStretch& stretch) {
    return std::max(0.0, stretch.start - kPreRoll);
}

bool FilePlan::keeps(const FileStretch& stretch, double blockEnd) {
    const long long n = blockIndex(blockEnd);
    return n > blockIndex(stretch.start) && (!stretch.end || n <= blockIndex(*stretch.end));
}

bool FilePlan::mayStart(std::size_t next, std::size_t oldest, std::size_t running, int jobs) {
    return running < std::size_t(jobs) && next <= oldest + std::size_t(jobs);
}

std::optional<int> FilePlan::progressPercent(double measured, std::optional<double> duration) {
    if (!duration || !(*duration > 0) || !std::isfinite(measured))
        return std::nullopt;
    const double percent = measured / *duration * 100;
    return int(std::clamp(percent, 0.0, 100.0));
}

QString FilePlan::warning(std::optional<double> header, std::optional<double> decoded,
                          int decodeErrors) {
    QStringList warnings;
    if (header && decoded && *decoded < *header - kShortBy)
        warnings << QStringLiteral("%1 s of audio decoded of the %2 s its header tells")
                        .arg(*decoded, 0, 'f', 2)
                        .arg(*header, 0, 'f', 2);
    if (decodeErrors > 0)
        warnings << (decodeErrors == 1
                         ? QStringLiteral("1 damaged packet skipped")
                         : QStringLiteral("%1 damaged packets skipped").arg(decodeErrors));
    return warnings.join(QStringLiteral("; "));
}

} // namespace quorla
