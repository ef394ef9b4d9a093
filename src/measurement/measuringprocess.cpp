/*
 * Runs a child process and talks to it in lines over its standard input and output, one job at a
 * time. begin() sends a job, go() may follow with the end of its run, and readAnswers() turns the
 * lines that come back into handler calls until a result, a failed opening, a wrong answer or the
 * end of the process closes the job. Once ending_ or ended_ is set it stays set, so such an object
 * takes no further job. Between jobs a one-shot timer closes the child's input to let it end.
 */
#include "measurement/measuringprocess.h"

#include <csignal>
#include <cstring>

namespace quorla {

MeasuringProcess::MeasuringProcess(const QString& program, const QStringList& arguments, int idleMs,
                                   QObject* parent)
    : QObject(parent), program_(program), arguments_(arguments) {
    // FFmpeg's messages come back in the answers; anything else the process prints (a
    // sanitizer's report) goes where the program's own errors go.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&process_, &QProcess::readyReadStandardOutput, this, &MeasuringProcess::readAnswers);
    connect(&process_, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &MeasuringProcess::onFinished);
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // QProcess sends no finished() when the start fails, so that case is handled here; a crash
        // is left to onFinished().
        if (error != QProcess::FailedToStart || ended_)
            return;
        // Set at once, so that free() is already false while the queued call waits.
        ended_ = true;
        // Told from the event loop: start() may fail before begin() has returned.
        const QString why = QStringLiteral("the measuring process could not be started (%1)")
                                .arg(process_.errorString());
        QMetaObject::invokeMethod(
            this,
            [this, why] {
                failJob(why);
                emit processEnded();
            },
            Qt::QueuedConnection);
    });
    idle_.setSingleShot(true);
    idle_.setInterval(idleMs);
    connect(&idle_, &QTimer::timeout, this, [this] {
        // The timer is not stopped when the process ends by itself, so it may still fire then;
        // there is nothing left to close.
        if (!free())
            return;
        // Set before the input closes, so that no new job is taken for a process that can no
        // longer receive it.
        ending_ = true;
        process_.closeWriteChannel(); // it ends at the end of its input
    });
}

MeasuringProcess::~MeasuringProcess() {
    // Emptied first because waitForFinished() can deliver finished() from in here, and the cut-off
    // job must not call back.
    handler_ = {};
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(1000);
    }
}

bool MeasuringProcess::free() const {
    return !busy_ && !ending_ && !ended_;
}

void MeasuringProcess::begin(const MeasuringJob& job, Handler handler) {
    // Otherwise the idle timer could close the input in the middle of this job.
    idle_.stop();
    handler_ = std::move(handler);
    // Set before start(), since a failed start reaches the handler through failJob(), which does
    // nothing unless a job is under way.
    busy_ = true;
    opened_ = false;
    if (process_.state() == QProcess::NotRunning)
        process_.start(program_, arguments_); // the job waits in the write buffer meanwhile
    const std::string line = MeasuringMessage::jobMessage(job).line();
    // If the start has already failed there is nothing to write to; the queued call from the
    // constructor then fails the job.
    if (process_.state() != QProcess::NotRunning)
        process_.write(line.data(), qint64(line.size()));
}

void MeasuringProcess::warm() {
    if (!free() || process_.state() != QProcess::NotRunning)
        return;
    process_.start(program_, arguments_);
    // A process warmed up but given no job ends after the same idle time as one that has finished
    // a job.
    idle_.start();
}

void MeasuringProcess::go(std::optional<double> until) {
    if (!busy_ || ended_)
        return;
    const std::string line = MeasuringMessage::goMessage(until).line();
    if (process_.state() != QProcess::NotRunning)
        process_.write(line.data(), qint64(line.size()));
}

void MeasuringProcess::kill() {
    // The dropped job hears nothing more, not even a failure; processEnded() still follows from
    // onFinished() once the process is gone.
    handler_ = {};
    busy_ = false;
    ending_ = true;
    idle_.stop();
    if (process_.state() != QProcess::NotRunning)
        process_.kill();
}

void MeasuringProcess::readAnswers() {
    // An incomplete line stays in the buffer until the rest of it arrives.
    while (busy_ && process_.canReadLine()) {
        const QByteArray line = process_.readLine();
        MeasuringMessage message =
            MeasuringMessage::read(std::string_view(line.constData(), std::size_t(line.size())));
        using Kind = MeasuringMessage::Kind;
        // Every call may end the job (a cancel) or this object's use: the loop checks busy_.
        switch (message.kind) {
        case Kind::Opened:
            if (!message.error.empty()) {
                // The job is closed and its handler moved out before the call, so the callback may
                // begin the next job on this object straight away.
                busy_ = false;
                const Handler handler = std::move(handler_);
                handler_ = {};
                // Started before the callback, because a begin() inside it stops the timer;
                // started afterwards, it would run during the new job.
                idle_.start();
                if (handler.opened)
                    handler.opened(QString::fromStdString(message.error), message.stream);
                break;
            }
            opened_ = true;
            // A copy is called: the callback may call kill(), which empties handler_ and would
            // destroy the function while it runs.
            if (const auto call = handler_.opened)
                call(QString(), message.stream);
            break;
        case Kind::Blocks:
            if (!opened_) {
                outOfStep();
                break;
            }
            if (const auto call = handler_.blocks)
                call(std::move(message.blocks));
            break;
        case Kind::Done:
            if (opened_) {
                busy_ = false;
                const Handler handler = std::move(handler_);
                handler_ = {};
                idle_.start();
                if (handler.done)
                    handler.done(message.outcome);
                break;
            }
            // A result before the file was opened is out of turn, like the kinds that have no case
            // here.
            [[fallthrough]];
        default:
            outOfStep();
            break;
        }
    }
}

void MeasuringProcess::onFinished(int exitCode, QProcess::ExitStatus status) {
    // If a result is among these last lines it clears busy_, and the job counts as done, not
    // failed.
    readAnswers(); // what it told before it ended still counts
    ended_ = true;
    if (busy_)
        failJob(deathText(status, exitCode));
    emit processEnded();
}

// An answer that does not fit the job: the process cannot be trusted with another.
void MeasuringProcess::outOfStep() {
    // Must come before kill(), which empties the handler and would lose the reason.
    failJob(QStringLiteral("the measuring process answered out of turn"));
    kill();
}

void MeasuringProcess::failJob(const QString& why) {
    // Lets a job fail once at most: later calls find busy_ cleared.
    if (!busy_)
        return;
    busy_ = false;
    const Handler handler = std::move(handler_);
    handler_ = {};
    if (handler.failed)
        handler.failed(why);
}

QString MeasuringProcess::deathText(QProcess::ExitStatus status, int exitCode) {
    // Even exit status 0 counts as a failure here, because onFinished() asks with a job still
    // open.
    if (status == QProcess::NormalExit)
        return QStringLiteral("the measuring process ended unexpectedly (exit status %1)")
            .arg(exitCode);
#ifdef Q_OS_WIN
    // The cast to unsigned gives the usual form of the code: -1073741819 is printed as c0000005.
    return QStringLiteral("the decoder crashed on this file (exception 0x%1)")
        .arg(quint32(exitCode), 8, 16, QLatin1Char('0'));
#else
    // After a crash on Unix, QProcess gives the signal's number as the exit code.
    const QString name = QString::fromLocal8Bit(::strsignal(exitCode));
    switch (exitCode) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
        // Signals that faults in the process itself raise, so the message names the file; others,
        // such as SIGKILL, come from outside and do not blame it.
        return QStringLiteral("the decoder crashed on this file (%1)").arg(name);
    default:
        // SIGKILL from the kernel's out-of-memory killer, or from a user.
        return QStringLiteral("the measuring process was ended by a signal (%1)").arg(name);
    }
#endif
}

} // namespace quorla
