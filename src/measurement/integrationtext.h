#pragma once

#include "measurement/loudnessintegrator.h"
#include "measurement/meterreading.h"

#include <optional>
#include <QString>
#include <vector>

namespace quorla {

// The texts the window shows of Quorla's own integration, kept apart from the widgets.

// A level (LUFS, LU or dBFS) as the analyser prints it: one decimal, "-inf" for silence.
QString levelText(double level);

// Audio time (s) as "83.4 s", with "(h:mm:ss)" added from a minute on.
QString spanText(double seconds);

// The reading's numbers for the integrator: M and S (LUFS) and the true peak of every channel
// (dBFS); a value that cannot be read is not a number and takes no part.
struct IntegratorInput {
    double momentary;
    double shortTerm;
    std::vector<double> channelPeaks;
};
IntegratorInput integratorInput(const MeterReading& reading);

// The I (LUFS) and LRA (LU) the window shows with a reading: the analyser's own until the user
// has paused or reset the integration, Quorla's from then on; nothing where there is no value.
struct ShownIntegration {
    std::optional<double> I;
    std::optional<double> LRA;
};
ShownIntegration shownIntegration(const MeterReading& reading,
                                  const LoudnessIntegrator& integration);

// The reading the status line shows: the analyser's own I and LRA until the user has paused or
// reset the integration, Quorla's from then on (missingValueText() while there is none).
MeterReading withIntegration(MeterReading reading, const LoudnessIntegrator& integration);

// The part of the summary box that tells Quorla's I, LRA and their span, after the analyser's
// own summary; empty when the integration was neither paused nor reset, since the analyser's
// figures then say the same.
QString integrationSummary(const LoudnessIntegrator& integration);

} // namespace quorla
