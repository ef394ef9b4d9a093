#pragma once

#include "measurement/audiofilemeter.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorla {

// What a measuring process is asked to do: one stretch of one file.
struct MeasuringJob {
    std::string path;            // the file's name as its bytes (not always UTF-8)
    int stream = -1;             // the stream's index in the file; -1 for FFmpeg's best
    double from = 0;             // s, where the run starts (see AudioFileMeter::run)
    double countFrom = 0;        // s, where its stretch starts (AudioFileMeter::run's)
    std::optional<double> until; // s, where it ends; none: at the end
    bool waitForGo = false;      // after opening, wait for the end to be told ("go")
};

// One line of the conversation between the program and a measuring process, either way. The
// program sends a job, and a go for a job that waits; the process answers each job with opened,
// then (when it opened the file) blocks as they are measured and done with the run's outcome.
// Figures cross at full precision; -inf (silence) too.
struct MeasuringMessage {
    enum class Kind { Job, Go, Opened, Blocks, Done, Invalid };
    Kind kind = Kind::Invalid;
    MeasuringJob job;               // Job
    std::optional<double> until;    // Go: s, where the waiting run ends; none: at the end
    std::string error;              // Opened: why the file could not be opened; empty if it was
    AudioStreamInfo stream;         // Opened: the stream measured
    std::vector<MeterBlock> blocks; // Blocks
    MeterRunOutcome outcome;        // Done

    // The message as one line of JSON, with its line feed.
    std::string line() const;
    // A line read back (without its line feed); Kind::Invalid for anything else.
    static MeasuringMessage read(std::string_view line);

    static MeasuringMessage jobMessage(MeasuringJob job);
    static MeasuringMessage goMessage(std::optional<double> until);
    static MeasuringMessage openedMessage(std::string error, AudioStreamInfo stream);
    static MeasuringMessage blocksMessage(std::vector<MeterBlock> blocks);
    static MeasuringMessage doneMessage(MeterRunOutcome outcome);
};

} // namespace quorla
