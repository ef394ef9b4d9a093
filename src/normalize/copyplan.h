#pragma once

#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorla {

// The loudness a corrected copy is brought to.
struct CopyTarget {
    double integrated = -16; // LUFS
    double truePeak = -1;    // highest true peak allowed, dBTP
};

// The range FFmpeg's loudnorm accepts, so the range a copy may be brought to.
inline constexpr double kMinCopyTarget = -70;   // LUFS
inline constexpr double kMaxCopyTarget = -5;    // LUFS
inline constexpr double kMinCopyTruePeak = -9;  // dBTP
inline constexpr double kMaxCopyTruePeak = 0;   // dBTP
inline constexpr double kCopyTolerance = 0.5;   // LU: a copy this close to the target hit it
inline constexpr double kLossyHeadroom = 0.5;   // dB kept below the limit for a lossy encoder,
                                                // whose decoded peaks overshoot its input's
inline constexpr double kMinLoudnormRange = 7;  // LU: loudnorm's own default range target
inline constexpr double kMaxLoudnormRange = 50; // LU: the highest range target it takes

// Why the target cannot be taken; empty when it can.
QString copyTargetError(const CopyTarget& target);

// One audio codec a copy can be written in.
struct CopyCodec {
    QString codec;     // FFmpeg's codec name ("mp3", "pcm_s16le")
    QString encoder;   // the encoder used for it ("libmp3lame")
    QString extension; // the file name extension it is usually stored under ("mp3")
    bool lossy = false;
};

// The codec of a codec or encoder name ("mp3", "libmp3lame", "opus", "flac", "pcm_s24le",
// ...), in any letter case; nothing for a codec no copy is written in.
std::optional<CopyCodec> copyCodec(const QString& name);
// The names --codec takes, for the usage text and the error.
QStringList copyCodecNames();
// Whether a file with this extension (no point) can hold the codec.
bool containerHolds(const QString& extension, const QString& codec);
// Whether FFmpeg writes pictures (cover art) and video into a file with this extension.
bool containerTakesPictures(const QString& extension);
// Whether a file with this extension is an Ogg file, whose pictures are comments that FFmpeg
// does not write: they are put into the copy after FFmpeg.
bool containerTakesPictureComments(const QString& extension);

// What FFprobe tells of a file that a copy needs.
struct SourceAudio {
    int stream = -1;      // index of the audio stream copied among the file's streams
    QString codec;        // its codec ("flac")
    QString sampleFormat; // its decoder's sample format ("s16", "s32", "fltp")
    int sampleRate = 0;   // Hz
    int channels = 0;
    std::optional<qint64> bitRate;  // bit/s, the stream's, else the file's when that is all
    std::optional<double> duration; // s
    QList<int> pictures;            // indexes of attached pictures (cover art)
    QList<int> videos;              // indexes of other video streams
};

// FFprobe's "-show_streams -show_format -of json" output read, for the audio stream of index
// `stream` when it is one, else the first; nothing with `error` set when it lists no audio
// stream or is not such output.
std::optional<SourceAudio> parseSourceProbe(const QByteArray& json, QString* error,
                                            int stream = -1);

// The arguments of that FFprobe run for a file.
QStringList sourceProbeArguments(const QString& path);

// How a copy is brought to its target.
enum class CopyMethod {
    Gain,     // one gain for the whole file
    Loudnorm, // FFmpeg's loudnorm in two passes: the true peak limits the gain
};

struct CopyChoice {
    CopyMethod method = CopyMethod::Gain;
    double gain = 0;      // dB that bring the integrated loudness to the target
    double peakLimit = 0; // dBTP the copy is written to: the limit, less the lossy headroom
};

// A plain gain when it brings the measured integrated loudness (LUFS) to the target with the
// measured true peak (dBTP; none for silence) at or under the limit (less kLossyHeadroom for a
// lossy codec), else loudnorm.
CopyChoice chooseCopyMethod(double integrated, std::optional<double> truePeak,
                            const CopyTarget& target, bool lossy);

// What loudnorm's first pass measured, from the JSON it prints.
struct LoudnormMeasurement {
    double integrated = 0; // input_i, LUFS
    double truePeak = 0;   // input_tp, dBTP
    double range = 0;      // input_lra, LU
    double threshold = 0;  // input_thresh, LUFS
    double offset = 0;     // target_offset, LU
};

// The last JSON object in what FFmpeg printed with `print_format=json`; nothing with `error`
// set when there is none or a figure is missing or not finite (silence).
std::optional<LoudnormMeasurement> parseLoudnormOutput(const QByteArray& output, QString* error);

// loudnorm's options: the target, its range target (the measured range within loudnorm's
// bounds, so that no more of the dynamics is taken than it needs) and, for the second pass, the
// first pass's figures and linear=true.
QString loudnormFilter(const CopyTarget& target, double peakLimit, double range,
                       const std::optional<LoudnormMeasurement>& measured);

// The first pass: the source's stream through loudnorm, its figures printed as JSON.
QStringList loudnormPassArguments(const QString& path, const SourceAudio& source,
                                  const CopyTarget& target, double peakLimit, double range);

// Everything that decides how the copy is written.
struct CopyJob {
    QString source;           // the file read
    QString output;           // the file written (a temporary name in the destination folder)
    SourceAudio audio;        // of the source
    CopyCodec codec;          // written in
    QString filter;           // the audio filter ("volume=..." or "loudnorm=...")
    bool keepPictures = true; // the container takes the source's pictures and video
};

// The audio filter of a plain gain (dB).
QString gainFilter(double gain);

// The FFmpeg run that writes the copy: the audio stream through the filter, encoded with the
// codec (the source's sample format for a lossless one, its bit rate for a lossy one, its
// sample rate), the file's tags (less the ReplayGain and R128 gains that the new loudness makes
// wrong), chapters, and its pictures and video copied as they are. Progress goes to standard
// output as key=value lines.
QStringList copyArguments(const CopyJob& job);

// The sample rate the copy is written at: the source's, or for Opus, which takes only a few
// rates, 48000 Hz unless the source's is one of them.
int copySampleRate(const CopyCodec& codec, int sourceRate);

// The time written so far from FFmpeg's progress lines ("out_time_us=1500000"), s: the last
// complete line; nothing when the text holds none.
std::optional<double> progressSeconds(const QByteArray& text);

// The default name of a copy: the source's base name, ".normalized" and the extension, beside
// the source or in `outputDir` when that is given.
QString copyPath(const QString& source, const QString& outputDir, const QString& extension);

// Whether two paths name the same file, through links too (both must exist).
bool sameFile(const QString& a, const QString& b);

} // namespace quorla
