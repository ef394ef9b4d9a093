#pragma once

#include <cstddef>
#include <optional>
#include <QString>
#include <vector>

namespace quorla {

// A stretch of a file that one worker measures: the readings whose blocks end after `start`
// and, unless it is the last, at or before `end` (s from the file's start).
struct FileStretch {
    double start = 0;
    std::optional<double> end;
};

// How FileMeasurement lays out and paces one file, as pure decisions: the file's duration, the
// blocks measured and the runs under way are passed in, nothing is read or started here. Times
// are in seconds.
class FilePlan {
public:
    static constexpr double kSplitFrom = 60;     // s: a shorter file is measured in one run
    static constexpr double kPreRoll = 3;        // s before a stretch: the short-term window
    static constexpr double kMaxStretch = 600;   // s: longer files get more stretches than jobs,
                                                 // so that few readings wait for earlier ones
    static constexpr double kMinStretch = 30;    // s: the pre-roll stays a small part of a run
    static constexpr double kRoundOverrun = 0.1; // a round's stretches may be this much longer
                                                 // than kMaxStretch rather than another round
    static constexpr double kShortBy = 1;        // s: decoded audio this much short of the
                                                 // header's duration is warned of
    static constexpr int kBlocksPerSecond = 10;  // the filter measures a block every 100 ms

    // How a file of `duration` is split for `jobs` runs at once: one stretch for a file under
    // kSplitFrom, of unknown length or with one job; else stretches of whole seconds, a whole
    // number of rounds of `jobs` (fewer when kMinStretch allows no more), none shorter than
    // kMinStretch nor longer than kMaxStretch by more than kRoundOverrun of it. The last one
    // reads to the end, whatever the duration said.
    static std::vector<FileStretch> stretches(std::optional<double> duration, int jobs);
    // Where the worker of a stretch starts reading: kPreRoll before it, so that its momentary
    // and short-term windows are full when the stretch begins; never before the file's start.
    static double seek(const FileStretch& stretch);
    // Whether a block that ends at `blockEnd` is the stretch's, its end taken on the 100 ms grid
    // of one run from the file's start.
    static bool keeps(const FileStretch& stretch, double blockEnd);
    // Whether the run of stretch `next` may start while `running` runs are under way and
    // `oldest` is the first stretch whose readings are not all out: fewer than `jobs` run, and
    // it is no more than `jobs` stretches ahead (runs far ahead would only hold their readings).
    static bool mayStart(std::size_t next, std::size_t oldest, std::size_t running, int jobs);
    // How far a measurement has come, percent (0 to 100): the time measured so far against the
    // file's duration. Nothing without a duration.
    static std::optional<int> progressPercent(double measured, std::optional<double> duration);
    // What a measured file is warned of: less audio `decoded` than its `header` tells (by more
    // than kShortBy), damaged packets skipped. Empty when neither.
    static QString warning(std::optional<double> header, std::optional<double> decoded,
                           int decodeErrors);
};

} // namespace quorla
