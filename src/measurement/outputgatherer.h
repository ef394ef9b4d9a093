#pragma once

#include <functional>
#include <QObject>
#include <QTimer>

class QProcess;

namespace quorla {

// Gathers a process's output before it is handled. FFmpeg prints each measurement line in a
// dozen small writes within microseconds; handling every write would wake the reader a dozen
// times per reading. The first piece starts a short single-shot timer and the handler runs
// once when it fires, with all the pieces that came meanwhile. A child of the process: it ends
// with it.
class OutputGatherer : public QObject {
    Q_OBJECT

public:
    static constexpr int kGatherMs = 3; // wait after the first piece, ms

    OutputGatherer(QProcess* process, std::function<void()> handle, int gatherMs = kGatherMs);

private:
    QProcess* process_;
    std::function<void()> handle_;
    QTimer timer_;
};

} // namespace quorla
