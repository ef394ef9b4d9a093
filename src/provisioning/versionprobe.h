#pragma once

#include <QByteArray>
#include <QString>

namespace quorla {

// Runs an analyser program without arguments and judges its answer: it passes when its
// standard error is valid UTF-8 and, lower-cased, contains "version". Runs are bounded in time;
// a program that hangs is ended and fails.
class VersionProbe {
public:
    static constexpr int kTimeoutMs = 10'000;

    struct Outcome {
        bool finished = false; // started and ended within the time limit
        QByteArray standardError;
    };

    // The probe itself: the path as the program with versionProbeArguments(), both streams
    // captured.
    static Outcome run(const QString& program, int timeoutMs = kTimeoutMs);
    // macOS: "xattr -dr com.apple.quarantine <path>"; its outcome is not looked at.
    static void removeQuarantine(const QString& path, int timeoutMs = kTimeoutMs);

    // The verdict on a finished probe's standard error.
    static bool answers(const QByteArray& standardError);
};

} // namespace quorla
