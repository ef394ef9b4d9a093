#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace quorla {

// How a live analyser run ended: why, and what FFmpeg printed of it. The engine tells it; the
// window words it (runEndText).
struct RunEnd {
    enum class Reason {
        Stopped,       // a Stop asked FFmpeg to end ("q"), and it ended
        EndedByItself, // FFmpeg ended without a Stop (the device failed or went away, an error)
        Terminated,    // it had not ended `graceMs` after a Stop: Quorla ended it (SIGTERM)
        Killed,        // nor when asked to end: Quorla killed it (SIGKILL)
        Overflowed,    // it printed a line too long to hold: Quorla ended it at once
        FailedToStart, // FFmpeg could not be started at all
    };
    Reason reason = Reason::Stopped;
    int exitCode = 0;        // FFmpeg's exit code
    bool crashed = false;    // it ended by a signal
    int graceMs = 0;         // Terminated, Killed: how long the Stop waited for it
    QString summary;         // FFmpeg's summary: "Summary:\n\n" and its lines (none: the heading)
    bool hasSummary = false; // FFmpeg printed its summary
    QStringList said;        // FFmpeg's last error lines, without their "[component @ ...]"
    QString program;         // FailedToStart: the program,
    QString startError;      // and why it could not be started
    QString logError; // why the run's closing log rows could not be written; a failure before
                      // them was told by logFailed

    // A run stopped and answered with its summary: nothing went wrong.
    bool summaryAlone() const { return reason == Reason::Stopped && hasSummary; }
};

// The text of the box at a run's end, before Quorla's own figures: `note` (why the window
// stopped the run), why Quorla ended it, then FFmpeg's summary alone after a stop it answered
// with one; otherwise why the run ended, in FFmpeg's words, then the summary when FFmpeg printed
// one. The summary's placeholders show as missing (shownSummary). A run that could not start
// tells the program and why.
QString runEndText(const RunEnd& end, const QString& note = QString());

} // namespace quorla

Q_DECLARE_METATYPE(quorla::RunEnd)
