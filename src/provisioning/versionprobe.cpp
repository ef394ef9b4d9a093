/*
 * Runs a program in a child process with waits bounded in time, and looks for the word "version"
 * in what it printed to standard error. The probe and the quarantine removal both end through
 * finishWithin(), and answers() judges the captured bytes separately.
 */
#include "provisioning/versionprobe.h"

#include "base/utf8text.h"
#include "measurement/analyserargs.h"
#include "measurement/analyserprocess.h"

namespace quorla {

namespace {

// Waits for a started process within the limit; one that overruns is killed.
bool finishWithin(AnalyserProcess& process, int timeoutMs) {
    // Every wait gets the whole limit, so with 10,000 ms a call can block for up to about 30 s.
    if (!process.waitForStarted(timeoutMs))
        return false;
    // End of input, so that a program reading its standard input does not wait for more.
    process.closeWriteChannel();
    if (process.waitForFinished(timeoutMs))
        return true; // a crash still answers; only the output decides
    process.killGroup();
    // Collects the killed process before its object is destroyed.
    process.waitForFinished(timeoutMs);
    return false;
}

} // namespace

VersionProbe::Outcome VersionProbe::run(const QString& program, int timeoutMs) {
    Outcome outcome;
    if (program.isEmpty())
        return outcome;
    AnalyserProcess process; // dies with this program
    process.start(program, versionProbeArguments());
    outcome.finished = finishWithin(process, timeoutMs);
    if (outcome.finished)
        outcome.standardError = process.readAllStandardError();
    return outcome;
}

void VersionProbe::removeQuarantine(const QString& path, int timeoutMs) {
    AnalyserProcess process;
    process.start(QStringLiteral("xattr"),
                  {QStringLiteral("-dr"), QStringLiteral("com.apple.quarantine"), path});
    finishWithin(process, timeoutMs);
    process.readAllStandardOutput();
    process.readAllStandardError();
}

bool VersionProbe::answers(const QByteArray& standardError) {
    const std::optional<QString> text = decodeUtf8Strict(standardError);
    return text && text->toLower().contains(QLatin1String("version"));
}

} // namespace quorla
