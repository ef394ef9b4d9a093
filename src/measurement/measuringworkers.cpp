/*
 * Keeps a list of measuring processes and hands out a free one, starting another when there is
 * none. Processes enter the list in create() and leave it in forget(), whether they ended by
 * themselves or were dropped by discard(). Nothing here marks a process as taken: each search asks
 * the process itself through free(). The entries are QPointers, so one deleted elsewhere reads as
 * null and is passed over.
 */
#include "measurement/measuringworkers.h"

#include "measurement/measuringworker.h"

#include <algorithm>
#include <QCoreApplication>

namespace quorla {

namespace {

QString& programName() {
    static QString program;
    return program;
}

} // namespace

MeasuringWorkers& MeasuringWorkers::shared() {
    // Turns null when the application object deletes its child, so a later call makes a new object
    // instead of using a dangling pointer.
    static QPointer<MeasuringWorkers> workers;
    if (!workers)
        workers = new MeasuringWorkers(QCoreApplication::instance());
    return *workers;
}

void MeasuringWorkers::setProgram(const QString& program) {
    programName() = program;
}

MeasuringWorkers::MeasuringWorkers(QObject* parent) : QObject(parent) {}

// The processes are its children: QObject's destructor deletes each, which kills it, once
// nothing of this object hears them end.
MeasuringWorkers::~MeasuringWorkers() = default;

MeasuringProcess* MeasuringWorkers::take() {
    for (const QPointer<MeasuringProcess>& process : processes_)
        if (process && process->free())
            return process;
    return create();
}

void MeasuringWorkers::prestart(int count) {
    int free = int(std::count_if(processes_.begin(), processes_.end(),
                                 [](const auto& p) { return p && p->free(); }));
    // With a count of 3 and one process free, two are started; with three or more free, none.
    for (; free < count; ++free)
        create()->warm();
}

MeasuringProcess* MeasuringWorkers::create() {
    const QString program =
        programName().isEmpty() ? QCoreApplication::applicationFilePath() : programName();
    auto* process = new MeasuringProcess(program,
                                         {QString::fromLatin1(MeasuringWorker::kArgument),
                                          QString::number(QCoreApplication::applicationPid())},
                                         kIdleMs, this);
    connect(process, &MeasuringProcess::processEnded, this, [this, process] { forget(process); });
    processes_.push_back(process);
    return process;
}

void MeasuringWorkers::discard(MeasuringProcess* process) {
    if (!process)
        return;
    process->kill();
    forget(process);
}

void MeasuringWorkers::forget(MeasuringProcess* process) {
    // A process already dropped is not found, so a second call for it does nothing.
    const auto at = std::find(processes_.begin(), processes_.end(), process);
    if (at == processes_.end())
        return;
    processes_.erase(at);
    process->deleteLater(); // it may be telling something right now
}

void MeasuringWorkers::retireFree() {
    // Walks a copy, because discard() erases from processes_ and would invalidate the loop's
    // iterators.
    const std::vector<QPointer<MeasuringProcess>> all = processes_;
    for (const QPointer<MeasuringProcess>& process : all)
        if (process && process->free())
            discard(process);
}

int MeasuringWorkers::processes() const {
    return int(std::count_if(processes_.begin(), processes_.end(),
                             [](const auto& p) { return p && !p->ended(); }));
}

} // namespace quorla
