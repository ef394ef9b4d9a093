#pragma once

namespace quorla {

// Waiting times for the analyser, ms. Tests shorten them.
struct AnalyserLimits {
    int listingTimeoutMs = 10000; // a device listing that takes longer is given up
    int quitGraceMs = 1500;       // after "q" at the program's end, before the run is killed
};

AnalyserLimits& analyserLimits();

} // namespace quorla
