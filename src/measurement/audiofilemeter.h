#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorla {

// The audio stream a file is measured by.
struct AudioStreamInfo {
    int index = -1;                       // the stream's index among all streams of the file
    std::string codec;                    // the decoder's name ("flac", "aac")
    int channels = 0;                     // as decoded
    int sampleRate = 0;                   // Hz, as decoded
    std::optional<double> headerDuration; // s, the stream's length as the file's header tells it
    // s, what a WAV file's header claims where the file ends before that: FFmpeg then reckons
    // headerDuration from the file's size instead.
    std::optional<double> claimedDuration;
    bool seekable = false; // a stretch of it can be read without the rest
};

// One 100 ms block of audio measured by FFmpeg's loudness filter, figures at full precision.
struct MeterBlock {
    double end = 0;            // s from the stream's start to the end of the block
    double momentary = 0;      // M, LUFS; -inf for digital silence
    double shortTerm = 0;      // S, LUFS; -inf for digital silence
    double integrated = 0;     // I of the run so far, LUFS; -inf while no block passed the gate
    double range = 0;          // LRA of the run so far, LU
    std::vector<double> peaks; // true peak of the block, dBFS, per channel; -inf for silence
};

// What one measuring run saw besides its blocks.
struct MeterRunOutcome {
    std::int64_t decodedSamples = 0;   // audio decoded in the run's stretch (see run()), in
    int decodedRate = 0;               // samples at this rate (Hz); counted, not summed as
                                       // seconds, so that stretches add up to one run exactly
    int decodeErrors = 0;              // packets the decoder refused (damaged data) from the
                                       // run's `countFrom` to its end
    std::vector<std::string> problems; // FFmpeg's error messages, the last few
    std::vector<double> tailPeaks;     // dBFS per channel: audio after the last whole block
    std::string error;                 // why the run could not measure at all; empty if it did
    bool cancelled = false;            // the cancel flag ended it
};

// One audio file decoded and measured in this process by FFmpeg's libraries: libavformat reads
// it, libavcodec decodes the chosen stream, and a filter graph measures it. The graph splits the
// audio in two: FFmpeg's `ebur128` filter gives M, S, I and LRA of every 100 ms block as frame
// metadata (three decimals); the same upsampling to 192 kHz that filter uses for its true peak
// (libswresample, through `aresample`, in doubles), scanned here 100 ms at a time, gives every
// block's true peak per channel at full precision (the `ebur128` filter's own peak metadata is
// the running maximum, linear, to three decimals only: 0.07 dB at -24 dBTP).
//
// Not thread-safe; one object per thread. No Qt, no widgets.
class AudioFileMeter {
public:
    static constexpr double kBlock = 0.1;          // s, one block of the loudness filter
    static constexpr int kPeakRate = 192000;       // Hz, the true-peak upsampling rate
    static constexpr double kSilence = -120.5;     // LUFS: the filter's floor for no signal
    static constexpr int kBlocksPerBatch = 50;     // blocks handed on at once
    static constexpr std::size_t kMaxProblems = 8; // FFmpeg's messages kept

    AudioFileMeter();
    ~AudioFileMeter();
    AudioFileMeter(const AudioFileMeter&) = delete;
    AudioFileMeter& operator=(const AudioFileMeter&) = delete;

    // Opens `path` and picks its audio stream: `stream` is the index of a stream in the file,
    // or -1 for FFmpeg's best audio stream. False with `error` when that cannot be done.
    // `cancel`, when set, ends a wait for data (a FIFO's writer) here and in run(); the object
    // keeps the pointer.
    bool open(const std::string& path, int stream, const std::atomic<bool>* cancel,
              std::string* error);
    const AudioStreamInfo& stream() const { return stream_; }

    // Measures from `from` (s after the stream's start; 0 reads from the start, anything else
    // seeks, then drops the samples before `from` so blocks fall on the same grid as a run
    // from the start) until a block ends past `until` (s), or to the end. `blocks` receives the
    // blocks in order, kBlocksPerBatch at a time. `cancel` is looked at between packets.
    // The outcome's damaged packets and decoded audio are those from `countFrom` (s) to
    // `until`, the stretch this run stands for, by the file's timestamps: runs on stretches
    // side by side count each once between them.
    // Returns false when the run could not measure at all (outcome->error says why).
    bool run(double from, double countFrom, std::optional<double> until,
             const std::atomic<bool>& cancel,
             const std::function<void(std::vector<MeterBlock>&&)>& blocks,
             MeterRunOutcome* outcome);

    // The FFmpeg libraries in use, as "libavformat 59.27.100, libavcodec ...".
    static std::string libraryVersions();

private:
    struct Av;
    std::unique_ptr<Av> av_;
    AudioStreamInfo stream_;
};

} // namespace quorla
