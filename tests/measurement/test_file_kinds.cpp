// Every kind of input measured in the program gives the figures of the `ffmpeg` command's
// summary at its 0.1 resolution: sample formats, codecs, containers, channel layouts, rates,
// late starts, several streams, damaged files, silence and a file under half a second. The
// files are made at test time by Debian's FFmpeg and kept small.
#include "measurement/analyseroutput.h"
#include "measurement/figuretext.h"
#include "measurement/filemeasurement.h"
#include "support/media.h"
#include "support/referencemeter.h"
#include "support/wait.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <QFile>
#include <QTemporaryDir>

using namespace quorla;
using namespace quorla::test;

namespace {

// FFmpeg prints its summary to 0.1: a figure agrees when it rounds to the printed one (or
// lies on the boundary between two).
constexpr double kPrinted = 0.05 + 1e-6; // LU, dB

// A programme whose loudness moves: pink noise under a swell, stereo at 48 kHz, 8 s; seeded, so
// that every run measures the same files.
const char* const kProgramme =
    "anoisesrc=c=pink:r=48000:a=0.5:d=8:seed=11,volume='0.3+0.25*sin(2*PI*t/4)':eval=frame,"
    "pan=stereo|c0=c0|c1=0.7*c0";

// A quarter of the sample rate, a quarter period off the samples: they reach 0.95 of full scale,
// the waveform between them 1.35.
const char* const kOvers =
    "aevalsrc=exprs='1.35*sin(2*PI*12000*t+PI/4)':s=48000:d=5,pan=stereo|c0=c0|c1=c0";

struct KindCase {
    const char* name;     // the file's name, whose suffix names the container
    QStringList make;     // FFmpeg's arguments that make it from kProgramme's input
    const char* codec;    // the decoder expected
    int channels;         // expected
    int sampleRate;       // Hz, expected
    double seconds;       // the audio's length, s
    bool silent = false;  // no maxima, no true peak
    bool damaged = false; // a warning is expected
    int stream = 0;       // the stream measured
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

QStringList programme(const QStringList& after) {
    return QStringList{"-f", "lavfi", "-i", kProgramme} + after;
}

const KindCase kKinds[] = {
    {"u8.wav", programme({"-c:a", "pcm_u8"}), "pcm_u8", 2, 48000, 8},
    {"s16.wav", programme({"-c:a", "pcm_s16le"}), "pcm_s16le", 2, 48000, 8},
    {"s24.wav", programme({"-c:a", "pcm_s24le"}), "pcm_s24le", 2, 48000, 8},
    {"float.wav", programme({"-c:a", "pcm_f32le"}), "pcm_f32le", 2, 48000, 8},
    {"lossless.flac", programme({}), "flac", 2, 48000, 8},
    {"vbr.mp3", programme({"-c:a", "libmp3lame", "-q:a", "4"}), "mp3float", 2, 48000, 8},
    {"speech.opus", programme({"-c:a", "libopus", "-b:a", "96k"}), "opus", 2, 48000, 8},
    {"music.m4a", programme({"-c:a", "aac", "-b:a", "160k"}), "aac", 2, 48000, 8},
    {"film.mp4",
     QStringList{"-f", "lavfi", "-i", "testsrc=d=8:s=96x64:r=10", "-f", "lavfi", "-i", kProgramme,
                 "-c:v", "mpeg4", "-c:a", "aac", "-shortest"},
     "aac", 2, 48000, 8, false, false, 1},
    {"mono.wav", programme({"-ac", "1"}), "pcm_s16le", 1, 48000, 8},
    {"surround51.flac",
     programme({"-af", "pan=5.1|FL=c0|FR=c1|FC=0.5*c0|LFE=c1|BL=0.3*c0|BR=0.3*c1"}), "flac", 6,
     48000, 8},
    {"surround71.wav",
     programme(
         {"-af", "pan=7.1|FL=c0|FR=c1|FC=0.5*c0|LFE=c1|BL=0.3*c0|BR=0.3*c1|SL=0.2*c0|SR=0.2*c1"}),
     "pcm_s16le", 8, 48000, 8},
    {"rate44.wav", programme({"-ar", "44100"}), "pcm_s16le", 2, 44100, 8},
    {"rate96.flac", programme({"-ar", "96000"}), "flac", 2, 96000, 8},
    {"late.mka", programme({"-output_ts_offset", "1000", "-c:a", "flac"}), "flac", 2, 48000, 8},
    // Two audio streams: FFmpeg's best is the first, with more channels.
    {"two.mka",
     QStringList{"-f", "lavfi", "-i", kProgramme, "-f", "lavfi", "-i", "sine=f=500:r=44100:d=8",
                 "-map", "0:a", "-map", "1:a", "-c:a", "flac"},
     "flac", 2, 48000, 8},
    // Peaks between the samples above full scale (+3.2 dBTP) in 16- and 8-bit samples: the
    // upsampled peak must not be held to the samples' own range.
    {"overs16.wav", {"-f", "lavfi", "-i", kOvers, "-c:a", "pcm_s16le"}, "pcm_s16le", 2, 48000, 5},
    {"overs8.wav", {"-f", "lavfi", "-i", kOvers, "-c:a", "pcm_u8"}, "pcm_u8", 2, 48000, 5},
    {"silence.wav",
     {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "5"},
     "pcm_s16le",
     2,
     48000,
     5,
     true},
    {"short.wav", {"-f", "lavfi", "-i", "sine=f=1000:r=48000:d=0.3"}, "pcm_s16le", 1, 48000, 0.3},
};

class FileKinds : public ::testing::TestWithParam<KindCase> {};

// What one measurement told.
std::optional<FileMeasurementResult> measured(const QString& path, int jobs, int stream = -1) {
    std::optional<FileMeasurementResult> result;
    FileMeasurement measurement(path, jobs, stream);
    QObject::connect(&measurement, &FileMeasurement::finished,
                     [&](const FileMeasurementResult& r) { result = r; });
    measurement.start();
    waitUntil([&] { return result.has_value(); }, 120000);
    return result;
}

// Bare FFmpeg's closing summary of the file.
QString bareSummary(const QString& path) {
    AnalyserOutput bare;
    bare.append(bareMeasurement(path));
    bare.finish();
    return bare.summary();
}

// The figure after `name` in FFmpeg's summary; none where it printed -70.0 (I) or -inf.
std::optional<double> printedFigure(const QString& summary, const char* name) {
    const std::optional<double> value = summaryNumber(summary, QString::fromLatin1(name));
    if (!value || !std::isfinite(*value) || (QByteArray(name) == "I" && *value <= -70))
        return std::nullopt;
    return value;
}

void expectPrinted(std::optional<double> ours, std::optional<double> printed, const char* what) {
    if (!printed) {
        EXPECT_FALSE(ours.has_value()) << what << " " << ours.value_or(0);
        return;
    }
    ASSERT_TRUE(ours.has_value()) << what;
    EXPECT_NEAR(*ours, *printed, kPrinted) << what;
}

TEST_P(FileKinds, GiveTheFiguresOfTheFFmpegCommand) {
    const KindCase& c = GetParam();
    const QString path = Files::get().path(QString::fromLatin1(c.name));
    ASSERT_TRUE(makeMedia(path, c.make)) << c.name;

    const std::optional<FileMeasurementResult> r = measured(path, 2);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->ok()) << r->error.toStdString();

    const QString summary = bareSummary(path);
    // The command measures the first audio stream; so do we, by FFmpeg's choice of the best.
    expectPrinted(r->integrated, printedFigure(summary, "I"), "I");
    if (r->range) {
        expectPrinted(r->range, printedFigure(summary, "LRA"), "LRA");
    }
    expectPrinted(r->truePeak, printedFigure(summary, "True peak"), "true peak");

    EXPECT_EQ(r->stream, c.stream);
    EXPECT_EQ(r->codec.toStdString(), c.codec);
    EXPECT_EQ(r->channels, c.channels);
    EXPECT_EQ(r->sampleRate, c.sampleRate);
    ASSERT_TRUE(r->duration.has_value());
    EXPECT_NEAR(*r->duration, c.seconds, 0.1);
    EXPECT_TRUE(r->warning.isEmpty()) << r->warning.toStdString();
    if (c.silent) {
        // Digital silence has no maxima and no true peak, not FFmpeg's floors.
        EXPECT_FALSE(r->maxMomentary || r->maxShortTerm || r->truePeak || r->integrated);
    } else {
        // M from the 400 ms block on.
        EXPECT_EQ(r->maxMomentary.has_value(), c.seconds >= 0.4);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FileKinds, ::testing::ValuesIn(kKinds), [](const auto& info) {
    return QString::fromLatin1(info.param.name).replace('.', '_').toStdString();
});

TEST(DamagedFiles, ATruncatedFileIsMeasuredAsFarAsItGoesWithAWarning) {
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.flac");
    ASSERT_TRUE(makeMedia(path, programme({"-t", "8"})));
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() / 2));

    const std::optional<FileMeasurementResult> r = measured(path, 2);
    ASSERT_TRUE(r && r->ok()) << (r ? r->error.toStdString() : "");
    ASSERT_TRUE(r->duration);
    EXPECT_LT(*r->duration, 6);
    EXPECT_GT(*r->duration, 2);
    // The header told 8 s: the record says that less was measured.
    EXPECT_FALSE(r->warning.isEmpty());
    EXPECT_TRUE(r->warning.contains("decoded")) << r->warning.toStdString();
    expectPrinted(r->integrated, printedFigure(bareSummary(path), "I"), "I");

    // A WAV cut off: FFmpeg reckons its length from what is left, but its header said more.
    const QString wav = dir.filePath("cut.wav");
    ASSERT_TRUE(makeMedia(wav, programme({"-t", "8"})));
    QFile cutWav(wav);
    ASSERT_TRUE(cutWav.resize(cutWav.size() / 2));
    const std::optional<FileMeasurementResult> w = measured(wav, 2);
    ASSERT_TRUE(w && w->ok()) << (w ? w->error.toStdString() : "");
    ASSERT_TRUE(w->duration);
    EXPECT_NEAR(*w->duration, 4, 0.1);
    EXPECT_TRUE(w->warning.contains("of the 8.00 s its header tells")) << w->warning.toStdString();

    // Bytes overwritten in the middle of an MP3: damaged frames are skipped and told.
    const QString mp3 = dir.filePath("damaged.mp3");
    ASSERT_TRUE(makeMedia(mp3, programme({"-c:a", "libmp3lame", "-b:a", "128k"})));
    QFile damaged(mp3);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    for (qint64 at = damaged.size() / 3; at < damaged.size() / 2; at += 4096) {
        damaged.seek(at);
        damaged.write(QByteArray(600, '\x55'));
    }
    damaged.close();
    const std::optional<FileMeasurementResult> d = measured(mp3, 1);
    ASSERT_TRUE(d && d->ok()) << (d ? d->error.toStdString() : "");
    EXPECT_TRUE(d->warning.contains("damaged")) << d->warning.toStdString();
}

// libebur128, another implementation of the same recommendation, agrees on I within 0.1 LU: a
// programme long enough to be measured in parts, bursts that sit on the relative gate, a 5.1
// file and a mono one at 44.1 kHz. LRA is not compared: FFmpeg's filter and libebur128 take
// their short-term values differently and part by up to a few LU on the same file (8.7 against
// 20.2 LU on the bursts); Quorla gives the FFmpeg command's LRA, which FileKinds holds it to.
struct OpinionCase {
    const char* name;
    QStringList make;
    int jobs;
};

void PrintTo(const OpinionCase& c, std::ostream* os) {
    *os << c.name;
}

const OpinionCase kOpinions[] = {
    {"long.flac",
     {"-f", "lavfi", "-i",
      "anoisesrc=c=pink:r=48000:a=0.5:d=150:seed=12,volume='0.3+0.25*sin(2*PI*t/13)':eval=frame,"
      "pan=stereo|c0=c0|c1=0.7*c0"},
     2},
    {"bursts.wav",
     {"-f", "lavfi", "-i",
      "anoisesrc=c=pink:r=44100:a=0.6:d=140:seed=13,volume='if(lt(mod(t,17),2),1,0.02)':eval="
      "frame"},
     2},
    {"surround51.flac",
     programme({"-af", "pan=5.1|FL=c0|FR=c1|FC=0.5*c0|LFE=c1|BL=0.3*c0|BR=0.3*c1"}), 1},
    {"mono44.wav", programme({"-ac", "1", "-ar", "44100"}), 1},
};

class SecondOpinion : public ::testing::TestWithParam<OpinionCase> {};

TEST_P(SecondOpinion, Libebur128AgreesWithinATenth) {
    const OpinionCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(c.name));
    ASSERT_TRUE(makeMedia(path, c.make)) << c.name;
    const std::optional<FileMeasurementResult> r = measured(path, c.jobs);
    ASSERT_TRUE(r && r->ok()) << (r ? r->error.toStdString() : "");
    const ReferenceMeter reference(path);
    ASSERT_TRUE(reference.ok()) << reference.error().toStdString();
    const ReferenceFigures ref = reference.figures();
    ASSERT_TRUE(r->integrated && ref.integrated);
    EXPECT_NEAR(*r->integrated, *ref.integrated, 0.1);
    // True peak is estimated by oversampling, which the two do differently (FFmpeg at 192 kHz,
    // libebur128 by four or two): they agree within a few tenths of a dB.
    ASSERT_TRUE(r->truePeak && ref.truePeak);
    EXPECT_NEAR(*r->truePeak, *ref.truePeak, 0.3);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SecondOpinion, ::testing::ValuesIn(kOpinions), [](const auto& info) {
        return QString::fromLatin1(info.param.name).replace('.', '_').toStdString();
    });

} // namespace
