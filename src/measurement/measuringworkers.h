#pragma once

#include "measurement/measuringprocess.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

namespace quorla {

// The measuring processes of the program: long-lived, each serving one job after another, so
// that the cost of starting one (FFmpeg's libraries are some 200 shared libraries) is paid once
// for many files. A process is taken for a job and given back when the job is done; one that
// fails or is killed is dropped, and take() starts a new one. Idle processes end after
// kIdleMs. The processes are this program started with MeasuringWorker::kArgument, in its
// process group, and end with it (see MeasuringWorker).
//
// Lives on the main thread (the kernel's end-with-the-parent watch follows the thread that
// started a process).
class MeasuringWorkers : public QObject {
    Q_OBJECT
public:
    static constexpr int kIdleMs = 30000; // an idle process ends after this long

    // The program's processes; created on first use, owned by the application object.
    static MeasuringWorkers& shared();
    // The program started as a measuring process: by default this program. A test program that
    // does not serve MeasuringWorker::kArgument itself names one that does.
    static void setProgram(const QString& program);

    explicit MeasuringWorkers(QObject* parent = nullptr);
    ~MeasuringWorkers() override; // kills every process

    // A free process, started anew if none is. It is free again once its job is done.
    MeasuringProcess* take();
    // Starts processes until `count` are free, so that jobs soon to come find them running
    // (a process takes some 0.1 s to load FFmpeg's libraries).
    void prestart(int count);
    // Kills a process taken and drops it (a cancelled job).
    void discard(MeasuringProcess* process);
    // Processes started and not yet ended.
    int processes() const;
    // Ends the free processes, so that the next take() starts one that inherits the program's
    // environment as it is now.
    void retireFree();

private:
    MeasuringProcess* create();
    void forget(MeasuringProcess* process);

    std::vector<QPointer<MeasuringProcess>> processes_;
};

} // namespace quorla
