#include "measurement/fileanalyser.h"

#include "measurement/analyserprocess.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <QThread>

namespace quorla {

namespace {

constexpr int kWaitMs = 50; // longest wait for output before the cancel flag is looked at
// Between reads. FFmpeg writes about 160 bytes a reading, 0.3 MB a second at 200 times real
// time; the pipe holds 64 kB. After a large read the next one follows at once.
constexpr int kFillMs = 25;
constexpr qint64 kLargeRead = 16 * 1024;

} // namespace

struct FileAnalyser::Shared {
    QString program;
    QStringList arguments;
    std::atomic<qint64> pid{0};
    std::mutex mutex;
    std::condition_variable ended; // the reading thread is done
    bool done = false;             // guarded by mutex
    bool cancelled = false;        // guarded by mutex: nothing is told any more
    FileAnalyser* owner = nullptr; // guarded by mutex: whom the signals go to
    QByteArray output;             // guarded by mutex
    bool notified = false;         // guarded by mutex: an outputReady waits to be handled

    bool isCancelled() {
        std::lock_guard<std::mutex> lock(mutex);
        return cancelled;
    }

    void deliver(const QByteArray& bytes) {
        if (bytes.isEmpty())
            return;
        std::lock_guard<std::mutex> lock(mutex);
        if (cancelled)
            return;
        output += bytes;
        if (notified || !owner)
            return;
        notified = true;
        // Queued to the owner's thread: emitting only posts an event, under the lock, so the
        // owner cannot be destroyed meanwhile (its cancel takes the lock first).
        emit owner->outputReady();
    }

    void finish(int exitCode, QProcess::ExitStatus status, const QString& startError) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!cancelled && owner)
            emit owner->finished(exitCode, status, startError);
    }

    void run() {
        AnalyserProcess process; // lives in this thread, which runs no event loop
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments, QIODevice::ReadOnly);
        if (!process.waitForStarted(-1)) {
            finish(-1, QProcess::CrashExit, process.errorString());
            return;
        }
        pid = process.processId();
        while (!isCancelled()) {
            if (!process.waitForReadyRead(kWaitMs) && process.state() == QProcess::NotRunning)
                break;
            const QByteArray bytes = process.readAll();
            deliver(bytes);
            if (bytes.size() < kLargeRead)
                QThread::msleep(kFillMs);
        }
        if (isCancelled()) {
            process.killGroup(); // with whatever a wrapper script started
            process.waitForFinished(-1);
            pid = 0;
            return;
        }
        process.waitForFinished(-1);
        deliver(process.readAll());
        pid = 0;
        finish(process.exitCode(), process.exitStatus(), QString());
    }
};

FileAnalyser::FileAnalyser(QString program, QStringList arguments, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
    // finished() crosses from the reading thread to the owner's.
    qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
    shared_->program = std::move(program);
    shared_->arguments = std::move(arguments);
    shared_->owner = this;
}

FileAnalyser::~FileAnalyser() {
    cancel();
}

void FileAnalyser::start() {
    if (started_)
        return;
    started_ = true;
    std::shared_ptr<Shared> shared = shared_;
    QThread* thread = QThread::create([shared] {
        shared->run();
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->done = true;
        shared->ended.notify_all();
    });
    // The thread object goes when the thread has ended, whoever waited for it.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void FileAnalyser::requestCancel() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->cancelled = true;
    shared_->owner = nullptr;
}

void FileAnalyser::cancel() {
    requestCancel();
    if (!started_)
        return;
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->ended.wait_for(lock, std::chrono::milliseconds(kCancelWaitMs),
                            [this] { return shared_->done; });
}

qint64 FileAnalyser::processId() const {
    return shared_->pid;
}

QByteArray FileAnalyser::takeOutput() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->notified = false;
    QByteArray taken;
    taken.swap(shared_->output);
    return taken;
}

} // namespace quorla
