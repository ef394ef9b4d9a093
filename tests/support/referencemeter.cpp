/*
 * Measures a file's loudness by piping FFmpeg's decoded samples into libebur128. The constructor
 * asks ffprobe for the sample rate and channel count, sets up the library's state with them and
 * then feeds it the audio; error_ holds a text when one of these reports failure. figures() and
 * referenceTogether() only read the finished states, so ok() has to be checked before them.
 */
#include "support/referencemeter.h"

#include "support/media.h"

#include <cmath>
#include <ebur128.h>
#include <QProcess>
#include <QStringList>

namespace quorla::test {

namespace {

// libebur128 reports minus infinity when no block passes the gate, so silence becomes no value, as
// a failed call does.
std::optional<double> finite(double value, int status) {
    if (status != EBUR128_SUCCESS || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Full scale is 1: a ratio of 1.0 gives 0 dB and 0.5 about -6.02 dB. Zero has no logarithm and
// gives none; the negated test turns NaN away too.
std::optional<double> decibels(double ratio) {
    if (!(ratio > 0))
        return std::nullopt;
    return 20 * std::log10(ratio);
}

} // namespace

ReferenceMeter::ReferenceMeter(const QString& path) {
    QProcess probe;
    probe.start(ffprobe(), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                            "stream=channels,sample_rate", "-of", "csv=p=0", path});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
        error_ = QStringLiteral("ffprobe failed on %1").arg(path);
        return;
    }
    // "sample_rate,channels" in the order FFprobe keeps its fields.
    const QStringList fields =
        QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split(',');
    // "48000,2" gives rate 48000 and 2 channels; a missing field reads as 0 and ends in the error
    // below.
    const unsigned long rate = fields.value(0).toULong();
    channels_ = fields.value(1).toInt();
    if (!rate || channels_ <= 0) {
        error_ = QStringLiteral("no audio stream in %1").arg(path);
        return;
    }
    state_ = ebur128_init(unsigned(channels_), rate,
                          EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    if (!state_) {
        error_ = QStringLiteral("libebur128 refused %1 channels at %2 Hz").arg(channels_).arg(rate);
        return;
    }
    QProcess decode;
    decode.start(ffmpeg(), {"-v", "error", "-nostdin", "-i", path, "-map", "0:a:0", "-f", "f32le",
                            "-c:a", "pcm_f32le", "-"});
    const qsizetype frameBytes = qsizetype(channels_) * qsizetype(sizeof(float));
    QByteArray pending;
    // Fed as it comes, so a long file takes no more memory than a read.
    while (decode.waitForReadyRead(60000) || decode.bytesAvailable() > 0) {
        pending += decode.readAllStandardOutput();
        // A read can end inside a frame. In stereo a frame is 8 bytes, so 20 bytes give 2 frames
        // and the last 4 wait in pending for the next read.
        const qsizetype frames = pending.size() / frameBytes;
        if (frames > 0) {
            ebur128_add_frames_float(state_, reinterpret_cast<const float*>(pending.constData()),
                                     std::size_t(frames));
            pending.remove(0, frames * frameBytes);
        }
        if (decode.state() == QProcess::NotRunning && decode.bytesAvailable() == 0)
            break;
    }
    decode.waitForFinished(60000);
    if (decode.exitStatus() != QProcess::NormalExit || decode.exitCode() != 0)
        error_ = QStringLiteral("ffmpeg could not decode %1: %2")
                     .arg(path, QString::fromUtf8(decode.readAllStandardError()));
}

ReferenceMeter::~ReferenceMeter() {
    if (state_)
        ebur128_destroy(&state_);
}

ReferenceFigures ReferenceMeter::figures() const {
    return referenceTogether({this});
}

ReferenceFigures referenceTogether(const std::vector<const ReferenceMeter*>& meters) {
    std::vector<ebur128_state*> states;
    for (const ReferenceMeter* m : meters)
        states.push_back(m->state());
    ReferenceFigures f;
    double value = 0;
    int status = ebur128_loudness_global_multiple(states.data(), states.size(), &value);
    f.integrated = finite(value, status);
    status = ebur128_loudness_range_multiple(states.data(), states.size(), &value);
    f.range = finite(value, status);
    // Stays 0 when every channel is silent, and decibels() then gives none.
    double highest = 0;
    for (ebur128_state* s : states)
        for (unsigned c = 0; c < s->channels; ++c) {
            double peak = 0;
            if (ebur128_true_peak(s, c, &peak) == EBUR128_SUCCESS)
                highest = std::max(highest, peak);
        }
    f.truePeak = decibels(highest);
    return f;
}

} // namespace quorla::test
