#pragma once

#include <QProcess>

namespace quorla {

// A child process that does not outlive this program. On Linux the child is killed when the
// thread that started it ends, however this program ends (a crash or SIGKILL included), so an
// FFmpeg capture is never left running without a reader.
class AnalyserProcess : public QProcess {
public:
    explicit AnalyserProcess(QObject* parent = nullptr);

protected:
    void setupChildProcess() override;

private:
    qint64 parentPid_; // this program, as the child must find it
};

} // namespace quorla
