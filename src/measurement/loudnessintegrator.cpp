#include "measurement/loudnessintegrator.h"

#include <cmath>
#include <limits>

namespace quorla {

namespace {

constexpr double kNone = -std::numeric_limits<double>::infinity();

// The higher of a maximum and a value; a value that is not a number leaves it.
void raise(double& maximum, double value) {
    if (value > maximum)
        maximum = value;
}

} // namespace

LoudnessIntegrator::LoudnessIntegrator()
    : momentary_(LevelHistogram::Gate::Above), shortTerm_(LevelHistogram::Gate::AtOrAbove) {
    // Gives the maxima their first values, which they have nowhere else.
    clear();
}

void LoudnessIntegrator::add(double momentary, double shortTerm, double truePeak) {
    ++sinceReset_;
    // The peak needs no waiting time, since it covers only the audio since the previous reading,
    // while M and S look back over their windows.
    raise(maxTruePeak_, truePeak);
    if (sinceReset_ >= kMomentaryReadings)
        raise(maxMomentary_, momentary);
    if (sinceReset_ >= kShortTermReadings)
        raise(maxShortTerm_, shortTerm);
    if (paused_)
        return;
    // A resume zeroes running_ but not integrated_: after 100 readings, a pause and a resume, the
    // next three M values are left out while the span still grows from 10.0 to 10.3 s.
    ++running_;
    ++integrated_;
    if (running_ >= kMomentaryReadings)
        momentary_.add(momentary);
    if (running_ >= kShortTermReadings)
        shortTerm_.add(shortTerm);
}

void LoudnessIntegrator::add(double momentary, double shortTerm,
                             const std::vector<double>& channelPeaks) {
    double peak = kNone;
    for (double p : channelPeaks)
        raise(peak, p);
    add(momentary, shortTerm, peak);
}

void LoudnessIntegrator::restart() {
    momentary_.clear();
    shortTerm_.clear();
    running_ = 0;
    sinceReset_ = 0;
    integrated_ = 0;
    maxMomentary_ = kNone;
    maxShortTerm_ = kNone;
    maxTruePeak_ = kNone;
}

void LoudnessIntegrator::clear() {
    restart();
    paused_ = false;
    intervened_ = false;
}

void LoudnessIntegrator::pause() {
    intervened_ = true;
    paused_ = true;
}

void LoudnessIntegrator::resume() {
    // Without this check a call while running would zero running_ and drop the next 3 M and 29 S
    // values.
    if (!paused_)
        return;
    paused_ = false;
    // The blocks that follow hold paused audio until they have passed.
    running_ = 0;
}

void LoudnessIntegrator::reset() {
    intervened_ = true;
    restart();
}

std::optional<double> LoudnessIntegrator::integrated() const {
    return momentary_.gatedMean(kIntegratedGate);
}

std::optional<double> LoudnessIntegrator::loudnessRange() const {
    return shortTerm_.gatedSpread(kRangeGate, kRangeLow, kRangeHigh);
}

double LoudnessIntegrator::span() const {
    return static_cast<double>(integrated_) * kReadingInterval;
}

} // namespace quorla
