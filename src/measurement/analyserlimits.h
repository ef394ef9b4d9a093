#pragma once

namespace quorla {

// Waiting times for the analyser, ms. Tests shorten them.
struct AnalyserLimits {
    int listingTimeoutMs = 10000; // a device listing that takes longer is given up
    int quitGraceMs = 1500;       // after "q" at the program's end, before the run is killed
    int stopGraceMs = 5000;       // after "q" at Stop, before the run is asked to end (SIGTERM)
    int setUpGraceMs = 20000;     // the same while FFmpeg is still setting up (opening the device)
    int terminateGraceMs = 2000;  // after SIGTERM, before the run is killed
    int versionProbeMs = 10000;   // a version probe that takes longer fails
};

AnalyserLimits& analyserLimits();

} // namespace quorla
