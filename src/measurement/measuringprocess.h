#pragma once

#include "measurement/audiofilemeter.h"
#include "measurement/measuringprotocol.h"

#include <functional>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <vector>

namespace quorla {

// One measuring process (MeasuringWorker) seen from the program: it is given one job at a time
// and tells what comes back through the job's handler, on this object's thread. A process that
// ends during a job, or answers out of turn, fails the job with a sentence that says so
// ("the decoder crashed on this file (Segmentation fault)"); it is not used again.
class MeasuringProcess : public QObject {
    Q_OBJECT
public:
    // What a job's answers go to; none is called after the job is done, failed or dropped.
    struct Handler {
        std::function<void(const QString& error, const AudioStreamInfo& stream)> opened;
        std::function<void(std::vector<MeterBlock>&& blocks)> blocks;
        std::function<void(const MeterRunOutcome& outcome)> done;
        std::function<void(const QString& why)> failed;
    };

    MeasuringProcess(const QString& program, const QStringList& arguments, int idleMs,
                     QObject* parent = nullptr);
    ~MeasuringProcess() override; // kills the process

    // Sends a job (the process is started on the first). The process must be free().
    void begin(const MeasuringJob& job, Handler handler);
    // Starts the process ahead of its first job; it waits for one as an idle process does.
    void warm();
    // Tells a job that waits for it where its run ends.
    void go(std::optional<double> until);
    // Drops the job and kills the process at once.
    void kill();

    // Neither doing a job nor ending: free for the next one.
    bool free() const;
    // The process has ended (or never started): it serves no more jobs.
    bool ended() const { return ended_; }

    // Why a process that ended this way took its job down with it.
    static QString deathText(QProcess::ExitStatus status, int exitCode);

signals:
    // The process has ended.
    void processEnded();

private:
    void readAnswers();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void failJob(const QString& why);
    void outOfStep();

    QProcess process_;
    QString program_;
    QStringList arguments_;
    Handler handler_;
    bool busy_ = false;   // a job is under way
    bool opened_ = false; // its file is open
    bool ending_ = false; // told to end, or killed
    bool ended_ = false;
    QTimer idle_; // an idle process ends after a while, its memory given back
};

} // namespace quorla
