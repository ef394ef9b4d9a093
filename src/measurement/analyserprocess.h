#pragma once

#include <QProcess>

namespace quorla {

// A child process that does not outlive this program, nor leaves children of its own behind.
// On Linux the child starts a process group of its own, which every program it starts joins
// (a wrapper script that runs the real FFmpeg without `exec`, for one); endGroup() signals the
// whole group, and a running group is killed when this object goes. When this program ends
// without ending the group (a crash or SIGKILL), the child is killed by the system and a small
// watcher in the group kills the rest, so an FFmpeg capture is never left running without a
// reader.
class AnalyserProcess : public QProcess {
public:
    explicit AnalyserProcess(QObject* parent = nullptr);
    // Kills the group when it still runs, and waits for the child.
    ~AnalyserProcess() override;

    // Asks the child's whole process group to end (SIGTERM), or kills it at once (SIGKILL);
    // the child alone where there are no groups. Once the child has ended, its group is still
    // signalled, so that nothing it started stays. False when there was nothing to signal.
    bool terminateGroup() { return signalGroup(false); }
    bool killGroup() { return signalGroup(true); }
    // The child's process group, from its start on (it outlives the child's own end); 0 before.
    qint64 groupId() const { return groupId_; }

protected:
    void setupChildProcess() override;

private:
    bool signalGroup(bool kill);

    qint64 parentPid_; // this program, as the child must find it
    qint64 groupId_ = 0;
};

} // namespace quorla
