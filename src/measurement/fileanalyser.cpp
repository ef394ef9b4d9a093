#include "measurement/fileanalyser.h"

namespace quorla {

namespace {

constexpr int kWaitMs = 50; // longest wait for output before the cancel flag is looked at
constexpr int kFillMs = 10; // between reads; the pipe holds far more than FFmpeg writes in it

} // namespace

FileAnalyser::FileAnalyser(QString program, QStringList arguments, QObject* parent)
    : QObject(parent), program_(std::move(program)), arguments_(std::move(arguments)) {
    // finished() crosses from the reading thread to the window's.
    qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
}

FileAnalyser::~FileAnalyser() {
    cancel();
}

void FileAnalyser::start() {
    if (thread_)
        return;
    thread_ = QThread::create([this] { run(); });
    thread_->start();
}

void FileAnalyser::run() {
    QProcess process; // lives in this thread, which runs no event loop: no wake-up per write
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program_, arguments_, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        if (!cancelled_)
            emit finished(-1, QProcess::CrashExit, process.errorString());
        return;
    }
    pid_ = process.processId();
    while (!cancelled_) {
        if (!process.waitForReadyRead(kWaitMs) && process.state() == QProcess::NotRunning)
            break;
        deliver(process.readAll());
        QThread::msleep(kFillMs);
    }
    if (cancelled_) {
        process.kill();
        process.waitForFinished(-1);
        pid_ = 0;
        return;
    }
    process.waitForFinished(-1);
    deliver(process.readAll());
    pid_ = 0;
    emit finished(process.exitCode(), process.exitStatus(), QString());
}

void FileAnalyser::deliver(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        output_ += bytes;
        notify = !notified_;
        notified_ = true;
    }
    if (notify)
        emit outputReady();
}

QByteArray FileAnalyser::takeOutput() {
    std::lock_guard<std::mutex> lock(mutex_);
    notified_ = false;
    QByteArray taken;
    taken.swap(output_);
    return taken;
}

void FileAnalyser::cancel() {
    cancelled_ = true;
    if (thread_) {
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
}

} // namespace quorla
