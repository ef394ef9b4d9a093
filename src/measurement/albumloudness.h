#pragma once

#include "measurement/levelhistogram.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorla {

struct FileMeasurementResult;

// The levels of one track that its album's figures are made of: the track's gating blocks at
// the precision the measurement gives them, the same blocks its own I and LRA count.
struct TrackLevels {
    std::vector<double> momentary; // LUFS: M of each 400 ms block that counts, above -70 LUFS
    std::vector<double> shortTerm; // LUFS: S of each 3 s window that counts, from -70 LUFS up
    std::int64_t readings = 0;     // 100 ms readings seen from the track's start

    // Takes the next reading of the track (in time order from its start): M counts from the
    // 4th reading on and S from the 30th, when their windows hold only the track's audio.
    // -inf stands for silence; a value that is not a number takes no part.
    void add(double momentary, double shortTerm);
};

// An album's figures: one measurement over the union of its tracks' blocks.
struct AlbumFigures {
    std::optional<double> integrated; // I, LUFS; none when no block passed the gates
    std::optional<double> range;      // LRA, LU; none when no S value passed the gates
    std::optional<double> truePeak;   // dBTP, the highest of the tracks'; none: all silent
    int tracks = 0;                   // tracks taken
};

// Integrated loudness, loudness range and true peak of an album, computed over the union of
// its tracks' gating blocks as a file measured in stretches is put together (ITU-R BS.1770-4
// gates for I, EBU Tech 3342 for LRA, reckoned as FFmpeg's filter reckons one run's:
// LevelHistogram::binnedGatedMean), never as an average of the tracks' figures.
// Tracks may be added in any order; each costs O(its blocks), and the album keeps two
// histograms (fixed size), not the blocks.
class AlbumLoudness {
public:
    AlbumLoudness();

    // Adds one track: its levels and its true peak (dBTP; none for digital silence).
    void add(const TrackLevels& levels, std::optional<double> truePeak);
    // Adds a track's measurement made with FileMeasurement::keepLevels(). False, adding
    // nothing, for a measurement that failed or kept no levels.
    bool add(const FileMeasurementResult& track);

    AlbumFigures figures() const;

private:
    LevelHistogram momentary_;       // every track's M blocks that count, for I
    LevelHistogram shortTerm_;       // every track's S values that count, for LRA
    std::optional<double> truePeak_; // dBTP
    int tracks_ = 0;
};

// The album figures of `tracks`, each measured with FileMeasurement::keepLevels(); nothing
// when some track failed or kept no levels.
std::optional<AlbumFigures> albumFigures(const std::vector<FileMeasurementResult>& tracks);

} // namespace quorla
