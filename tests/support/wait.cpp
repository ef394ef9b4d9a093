#include "support/wait.h"

#include <algorithm>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

namespace quorla::test {

namespace {
// How often a condition is tested; the event loop sleeps in between, so the machine is free for
// the processes under test.
constexpr int kPollMs = 10;

// Events are handled as a plain processEvents() from the test's own level does it, not in a
// nested event loop: objects the code under test deletes later (deleteLater()) go at once.
void runEventsFor(int ms) {
    if (QCoreApplication::instance() == nullptr) {
        QThread::msleep(static_cast<unsigned long>(ms));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    QTimer wake; // ends the wait for events below at least this often
    wake.start(std::min(ms, kPollMs));
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } while (timer.elapsed() < ms);
}
} // namespace

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        runEventsFor(kPollMs);
    }
    return true;
}

void settle(int ms) {
    runEventsFor(ms);
}

bool processAlive(qint64 pid) {
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return !text.mid(text.lastIndexOf(')') + 2, 1).startsWith('Z');
}

QList<qint64> measuringProcessesOf(qint64 parent) {
    QList<qint64> found;
    const QByteArray tail = QByteArray("\0--measuring-worker\0", 20) + QByteArray::number(parent);
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (number && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(tail))
            found.append(pid);
    }
    return found;
}

} // namespace quorla::test
