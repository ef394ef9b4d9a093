#pragma once

#include <memory>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace quorla {

// The version probe of several programs at once, without blocking the event loop: each runs
// in a process of its own (which dies with this program, see AnalyserProcess), bounded in time;
// finished() follows once every verdict is in. Where asked (macOS), each program's quarantine
// mark is removed first. A program that is not started, does not end in time, or does not
// answer as VersionProbe::answers wants fails.
class VersionCheck : public QObject {
    Q_OBJECT

public:
    VersionCheck(QStringList programs, bool removeQuarantine, int timeoutMs,
                 QObject* parent = nullptr);
    ~VersionCheck() override;

    void start();
    // Whether each program passed, in the order given; meaningful once finished.
    const QList<bool>& verdicts() const { return verdicts_; }
    bool done() const { return pending_ == 0; }

signals:
    void finished();

private:
    struct Probe;
    void removeMark(int index);
    void runProbe(int index);
    void conclude(int index, bool passed);

    QStringList programs_;
    bool removeQuarantine_;
    int timeoutMs_;
    QList<bool> verdicts_;
    int pending_ = 0;
    std::vector<std::unique_ptr<Probe>> probes_;
};

} // namespace quorla
