#pragma once

// Waiting in tests: on a condition, polled while the event loop runs, never for a fixed time.
#include <functional>
#include <QList>
#include <QtGlobal>

namespace quorla::test {

// Runs the event loop (or, without an application object, just waits) until the condition
// holds; false when it did not within the time.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

// Runs the event loop for the given time, for a test that must show that nothing happens
// meanwhile (no reading, no message, no new process). The one fixed wait the tests use.
void settle(int ms);

// Whether the process runs: it exists and is not a zombie waiting to be reaped.
bool processAlive(qint64 pid);

// The measuring processes a program started (their command line names its process id), from
// the system's own table. A process ended but not yet reaped has an empty command line, so it
// is not among them.
QList<qint64> measuringProcessesOf(qint64 parent);

} // namespace quorla::test
