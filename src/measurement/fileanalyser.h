#pragma once

#include <atomic>
#include <mutex>
#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

namespace quorla {

// FFmpeg on a file, read by a thread of its own. FFmpeg writes each measurement line in about
// ten pieces; read through the window's event loop, every piece is a wake-up, which costs more
// than the measuring. This thread reads the merged output with blocking waits and lets the
// pipe fill between reads, so the window takes the output in a few large pieces.
class FileAnalyser : public QObject {
    Q_OBJECT

public:
    FileAnalyser(QString program, QStringList arguments, QObject* parent = nullptr);
    // Cancels a run still going and waits for it.
    ~FileAnalyser() override;

    void start();
    // The output that arrived since the last call.
    QByteArray takeOutput();
    // Ends FFmpeg and returns once it is gone; no signal follows.
    void cancel();
    // FFmpeg's process id while it runs, else 0.
    qint64 processId() const { return pid_; }

signals:
    // New output can be taken (at most one notification waits at a time).
    void outputReady();
    // FFmpeg ended; `startError` is set when it could not be started at all.
    void finished(int exitCode, QProcess::ExitStatus exitStatus, const QString& startError);

private:
    void run();
    void deliver(const QByteArray& bytes);

    QString program_;
    QStringList arguments_;
    QThread* thread_ = nullptr;
    std::atomic<bool> cancelled_{false};
    std::atomic<qint64> pid_{0};
    std::mutex mutex_;
    QByteArray output_;     // guarded by mutex_
    bool notified_ = false; // guarded by mutex_: an outputReady waits to be handled
};

} // namespace quorla
