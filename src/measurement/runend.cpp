/*
 * Builds the text shown when a run is over. A failed start gets its own message at once; any other
 * end begins with the caller's note and, where Quorla had to step in, the reason. Then comes
 * either the summary alone or an account of what went wrong, and shownSummary() has the last pass
 * over the whole.
 */
#include "measurement/runend.h"

#include "measurement/analyseroutput.h"
#include "measurement/figuretext.h"

namespace quorla {

namespace {

QString seconds(int ms) {
    // Dividing as double keeps fractions: 2500 gives "2.5", 3000 gives "3".
    return QString::number(double(ms) / 1000);
}

// Why Quorla ended the run, when it had to.
QString endedByQuorla(const RunEnd& end) {
    switch (end.reason) {
    case RunEnd::Reason::Overflowed:
        return QStringLiteral("FFmpeg printed a line of more than %1 MiB without a line end, so "
                              "its output could not be read and the run was ended.\n\n")
            .arg(AnalyserOutput::kLineLimit / (1 << 20));
    case RunEnd::Reason::Terminated:
        return QStringLiteral("FFmpeg did not stop within %1 s of Stop, so Quorla ended it.\n\n")
            .arg(seconds(end.graceMs));
    case RunEnd::Reason::Killed:
        return QStringLiteral("FFmpeg did not stop within %1 s of Stop, nor when asked to end, "
                              "so Quorla killed it.\n\n")
            .arg(seconds(end.graceMs));
    default:
        return QString();
    }
}

} // namespace

QString runEndText(const RunEnd& end, const QString& note) {
    if (end.reason == RunEnd::Reason::FailedToStart)
        return QStringLiteral("Could not start the analyser FFmpeg at \"") + end.program +
               QStringLiteral("\": ") + end.startError;
    QString text = note + endedByQuorla(end);
    // Overflowed counts as asked too, since Quorla ended that run.
    const bool stopAsked = end.reason != RunEnd::Reason::EndedByItself;
    if (stopAsked && end.hasSummary)
        return shownSummary(text + end.summary);
    text += stopAsked ? QStringLiteral("The measurement ended without a summary.\n")
                      : QStringLiteral("The measurement stopped by itself.\n");
    // FFmpeg's own lines take precedence: a crash is named only when there are none, and the exit
    // code only when there was no crash either.
    if (!end.said.isEmpty())
        text +=
            QStringLiteral("FFmpeg said:\n") + end.said.join(QLatin1Char('\n')) + QLatin1Char('\n');
    else if (end.crashed)
        text += QStringLiteral("FFmpeg crashed.\n");
    else
        text += QStringLiteral("FFmpeg gave no reason (exit code %1).\n").arg(end.exitCode);
    // Reached with a summary only when the run ended by itself; the other reasons returned above.
    if (end.hasSummary)
        text += QLatin1Char('\n') + end.summary;
    return shownSummary(text);
}

} // namespace quorla
