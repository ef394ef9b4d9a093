/*
 * Pools the gating blocks of several tracks and reckons one set of loudness figures over the pool.
 * Each track's M and S values are first filtered by TrackLevels, then poured into two histograms,
 * while only the highest true peak is kept. The figures are read from that state without changing
 * it, so more tracks can follow.
 */
#include "measurement/albumloudness.h"

#include "measurement/filemeasurement.h"
#include "measurement/loudnessintegrator.h"

#include <algorithm>
#include <cmath>

namespace quorla {

void TrackLevels::add(double m, double s) {
    // Counted before the tests, so silent and non-finite readings advance the position too:
    // `readings` measures time, not values kept.
    ++readings;
    // Only what passes the absolute gate is kept: silence costs no memory.
    if (readings >= LoudnessIntegrator::kMomentaryReadings && m > LevelHistogram::kAbsoluteGate &&
        std::isfinite(m))
        momentary.push_back(m);
    // A value exactly at the absolute gate counts here but not for M; the Gate modes given to the
    // two histograms draw the same distinction.
    if (readings >= LoudnessIntegrator::kShortTermReadings && s >= LevelHistogram::kAbsoluteGate &&
        std::isfinite(s))
        shortTerm.push_back(s);
}

AlbumLoudness::AlbumLoudness()
    : momentary_(LevelHistogram::Gate::Above), shortTerm_(LevelHistogram::Gate::AtOrAbove) {}

void AlbumLoudness::add(const TrackLevels& levels, std::optional<double> truePeak) {
    for (double m : levels.momentary)
        momentary_.add(m);
    for (double s : levels.shortTerm)
        shortTerm_.add(s);
    // The first finite peak is compared with itself: none, then -3.0, gives -3.0, where a start
    // from 0 would hide it.
    if (truePeak && std::isfinite(*truePeak))
        truePeak_ = std::max(truePeak_.value_or(*truePeak), *truePeak);
    ++tracks_;
}

bool AlbumLoudness::add(const FileMeasurementResult& track) {
    if (!track.ok() || !track.levels)
        return false;
    add(*track.levels, track.truePeak);
    return true;
}

AlbumFigures AlbumLoudness::figures() const {
    AlbumFigures f;
    // As a file measured in parts is put together: the figures of one run over all of it.
    f.integrated = momentary_.binnedGatedMean(LoudnessIntegrator::kIntegratedGate);
    f.range =
        shortTerm_.binnedGatedSpread(LoudnessIntegrator::kRangeGate, LoudnessIntegrator::kRangeLow,
                                     LoudnessIntegrator::kRangeHigh);
    f.truePeak = truePeak_;
    f.tracks = tracks_;
    return f;
}

std::optional<AlbumFigures> albumFigures(const std::vector<FileMeasurementResult>& tracks) {
    AlbumLoudness album;
    // One track that cannot be taken voids the whole album; an empty list does not, and gives
    // figures with `tracks` at 0.
    for (const FileMeasurementResult& track : tracks)
        if (!album.add(track))
            return std::nullopt;
    return album.figures();
}

} // namespace quorla
