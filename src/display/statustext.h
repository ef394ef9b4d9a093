#pragma once

#include "measurement/meterreading.h"

#include <QFont>
#include <QString>

namespace quorla {

// The status line while measuring: "M: ", M, tab, "S: ", S, tab, "I: ", I, " LUFS", tab,
// "LRA: ", LRA, " LU", tab, "TP: ", the highest channel's true peak of the reading's frame (its
// current true peak, not the highest so far), " dBFS". Each figure one decimal, "-" where
// FFmpeg printed no value (see figuretext.h).
QString statusLine(const MeterReading& reading);

// The status line while no analyser runs: "Stopped".
QString stoppedStatus();
// The status line while the analyser starts: "Starting...".
QString startingStatus();
// The status line while no analyser runs, at a first start whose input Quorla chose itself:
// the monitor of what the computer plays.
QString playbackChosenStatus();
// Whether a status line says that no analyser runs: any text containing "Stop", and
// playbackChosenStatus(). The readings and startingStatus() mean an analyser runs.
bool saysStopped(const QString& status);
// Whether a status line says that the analyser is starting: text beginning "Starting".
bool saysStarting(const QString& status);
// The status line after a run whose last figures stay shown: stoppedStatus(), a tab, then the
// reading's statusLine.
QString stoppedStatusLine(const MeterReading& reading);

// The status line's font: the given one, made smaller by whole points where needed so that
// the widest status text Quorla can show fits `width` pixels with its tabs expanded as a label
// expands them.
QFont fittingStatusFont(QFont font, int width);

} // namespace quorla
