#include "provisioning/versioncheck.h"

#include "base/diagnostic.h"
#include "measurement/analyserargs.h"
#include "measurement/analyserprocess.h"
#include "provisioning/versionprobe.h"

#include <QTimer>

namespace quorla {

struct VersionCheck::Probe {
    std::unique_ptr<AnalyserProcess> xattr; // the quarantine mark's removal, where asked
    std::unique_ptr<AnalyserProcess> probe; // the probe itself
    QTimer timer;                           // the time limit of the step under way
    bool done = false;
};

VersionCheck::VersionCheck(QStringList programs, bool removeQuarantine, int timeoutMs,
                           QObject* parent)
    : QObject(parent), programs_(std::move(programs)), removeQuarantine_(removeQuarantine),
      timeoutMs_(timeoutMs) {
    for (int i = 0; i < programs_.size(); ++i)
        verdicts_.append(false);
}

// A probe still running is killed, with all it started, as its process goes; nothing of its
// end reaches this object, which is going.
VersionCheck::~VersionCheck() {
    for (const std::unique_ptr<Probe>& p : probes_) {
        p->timer.stop();
        if (p->xattr)
            p->xattr->disconnect(this);
        if (p->probe)
            p->probe->disconnect(this);
    }
}

void VersionCheck::start() {
    // Set in full before anything starts, because conclude can already run inside the loop below,
    // as it does for an empty program name. A receiver must therefore be connected before start()
    // is called.
    pending_ = int(programs_.size());
    for (int i = 0; i < programs_.size(); ++i)
        probes_.push_back(std::make_unique<Probe>());
    for (int i = 0; i < programs_.size(); ++i) {
        Probe& probe = *probes_[std::size_t(i)];
        probe.timer.setSingleShot(true);
        // One timer serves both steps; whether p.probe exists tells which of them has run out of
        // time.
        connect(&probe.timer, &QTimer::timeout, this, [this, i] {
            Probe& p = *probes_[std::size_t(i)];
            if (p.probe) {
                diag(QStringLiteral("version probe: no answer in time from ") + programs_[i]);
                // The killed process may still report its end afterwards; conclude ignores that,
                // since the index is done by then.
                p.probe->killGroup();
                conclude(i, false);
            } else {
                runProbe(i); // the mark's removal only helps the probe; it is not waited for
            }
        });
        if (programs_[i].isEmpty())
            conclude(i, false);
        else if (removeQuarantine_)
            removeMark(i);
        else
            runProbe(i);
    }
}

void VersionCheck::removeMark(int index) {
    Probe& p = *probes_[std::size_t(index)];
    p.xattr = std::make_unique<AnalyserProcess>();
    AnalyserProcess* run = p.xattr.get();
    // Reached by whichever comes first, the end of xattr or its failure to start. If the timer has
    // already moved this index on to its probe, a late end of xattr stops at the check below.
    const auto next = [this, index, run] {
        Probe& probe = *probes_[std::size_t(index)];
        if (probe.probe || probe.done)
            return;
        run->readAllStandardOutput();
        run->readAllStandardError();
        runProbe(index);
    };
    connect(run, &QProcess::finished, this, next);
    // Only a failed start is handled here, since no finished signal follows it; after a crash
    // finished comes as well and leads on.
    connect(run, &QProcess::errorOccurred, this, [next](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            next();
    });
    p.timer.start(timeoutMs_);
    run->start(QStringLiteral("xattr"),
               {QStringLiteral("-dr"), QStringLiteral("com.apple.quarantine"), programs_[index]});
}

void VersionCheck::runProbe(int index) {
    Probe& p = *probes_[std::size_t(index)];
    if (p.done || p.probe)
        return;
    p.probe = std::make_unique<AnalyserProcess>();
    AnalyserProcess* run = p.probe.get();
    connect(run, &QProcess::errorOccurred, this, [this, index](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            conclude(index, false);
    });
    connect(run, &QProcess::finished, this, [this, index, run] {
        // A crash still answers; only the output decides.
        const QByteArray answer = run->readAllStandardError();
        run->readAllStandardOutput();
        diag(QStringLiteral("version in the answer: ") +
             (answer.contains("version") ? QStringLiteral("true") : QStringLiteral("false")));
        diag(QStringLiteral("-------"));
        conclude(index, VersionProbe::answers(answer));
    });
    p.timer.start(timeoutMs_);
    run->start(programs_[index], versionProbeArguments());
    run->closeWriteChannel();
}

void VersionCheck::conclude(int index, bool passed) {
    Probe& p = *probes_[std::size_t(index)];
    // The first verdict stands. Without this check a second report for the same index would lower
    // pending_ again and finished() would come too early.
    if (p.done)
        return;
    p.done = true;
    p.timer.stop();
    verdicts_[index] = passed;
    if (--pending_ == 0)
        emit finished();
}

} // namespace quorla
