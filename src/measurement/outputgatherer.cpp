#include "measurement/outputgatherer.h"

#include <QProcess>

namespace quorla {

OutputGatherer::OutputGatherer(QProcess* process, std::function<void()> handle, int gatherMs)
    : QObject(process), process_(process), handle_(std::move(handle)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(gatherMs);
    connect(process_, &QProcess::readyReadStandardOutput, this, [this] {
        if (!timer_.isActive())
            timer_.start();
    });
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The end of the run may have taken the output already.
        if (process_->bytesAvailable() > 0)
            handle_();
    });
}

} // namespace quorla
