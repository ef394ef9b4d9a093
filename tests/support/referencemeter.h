#pragma once

// libebur128's figures for files decoded by Debian's FFmpeg: a second opinion on Quorla's own
// measurement, from another implementation of the same recommendation.
#include <ebur128.h>
#include <memory>
#include <optional>
#include <QString>
#include <vector>

namespace quorla::test {

struct ReferenceFigures {
    std::optional<double> integrated; // LUFS; none when nothing passed the gate
    std::optional<double> range;      // LU
    std::optional<double> truePeak;   // dBTP, the highest of every channel
};

// One file (its first audio stream, at its own rate and channels) fed to libebur128 with
// integrated loudness, loudness range and true peak on.
class ReferenceMeter {
public:
    explicit ReferenceMeter(const QString& path);
    ~ReferenceMeter();
    ReferenceMeter(const ReferenceMeter&) = delete;
    ReferenceMeter& operator=(const ReferenceMeter&) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    ReferenceFigures figures() const;
    ebur128_state* state() const { return state_; }

private:
    ebur128_state* state_ = nullptr;
    int channels_ = 0;
    QString error_;
};

// The figures of several files taken together (their gating blocks in one pool), as an album.
ReferenceFigures referenceTogether(const std::vector<const ReferenceMeter*>& meters);

} // namespace quorla::test
