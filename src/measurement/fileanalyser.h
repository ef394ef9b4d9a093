#pragma once

#include <memory>
#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace quorla {

// FFmpeg on a file, read by a thread of its own. FFmpeg writes each measurement line in about
// ten pieces; read through the window's event loop, every piece is a wake-up, which costs more
// than the measuring. This thread reads the merged output with blocking waits and lets the
// pipe fill between reads, so the window takes the output in a few large pieces.
//
// FFmpeg is started so that it dies with this program (see AnalyserProcess).
class FileAnalyser : public QObject {
    Q_OBJECT

public:
    static constexpr int kCancelWaitMs = 3000; // longest cancel() waits for FFmpeg to be gone

    FileAnalyser(QString program, QStringList arguments, QObject* parent = nullptr);
    // Cancels a run still going.
    ~FileAnalyser() override;

    void start();
    // The output that arrived since the last call.
    QByteArray takeOutput();
    // Asks the reading thread to end FFmpeg, without waiting; no signal follows.
    void requestCancel();
    // Ends FFmpeg and waits until it is gone, at most about kCancelWaitMs; no signal follows.
    // FFmpeg is killed at once, so it is gone unless the system holds it (a hung disk): the
    // reading thread then waits on for it alone and cleans up after itself.
    void cancel();
    // FFmpeg's process id while it runs, else 0.
    qint64 processId() const;

signals:
    // New output can be taken (at most one notification waits at a time).
    void outputReady();
    // FFmpeg ended; `startError` is set when it could not be started at all.
    void finished(int exitCode, QProcess::ExitStatus exitStatus, const QString& startError);

private:
    // What the reading thread shares with this object; it outlives a cancel that timed out.
    struct Shared;

    std::shared_ptr<Shared> shared_;
    bool started_ = false;
};

} // namespace quorla
