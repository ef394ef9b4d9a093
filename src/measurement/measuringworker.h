#pragma once

namespace quorla {

// A measuring process: the program started as `PROGRAM --measuring-worker PARENT_PID` by
// MeasuringWorkers. It reads jobs (MeasuringMessage lines) from standard input, measures each
// with AudioFileMeter and answers on standard output, one job after the other, until standard
// input closes. A decoder that crashes on a hostile file takes down this process only.
//
// It ends with the program that started it: on Linux the kernel kills it when its parent dies
// (it checks that the parent is still the one named, for a parent gone before it asked); the
// end of standard input ends it anywhere. Ctrl+C and SIGTERM sent to the whole process group
// are left to the program, which ends its measuring processes itself.
//
// For tests only: with QUORLA_WORKER_CRASH_ON naming a file, the process raises SIGSEGV when
// it has measured that file, before it tells the run's outcome.
class MeasuringWorker {
public:
    static constexpr const char* kArgument = "--measuring-worker";
    static constexpr const char* kCrashVariable = "QUORLA_WORKER_CRASH_ON";

    // Whether the command line starts a measuring process.
    static bool requested(int argc, char** argv);
    // Serves jobs until standard input ends; the exit status.
    static int run(int argc, char** argv);
};

} // namespace quorla
