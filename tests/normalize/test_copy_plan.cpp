// How a corrected copy is chosen and written, without processes: gain or loudnorm, loudnorm's
// printed figures, FFprobe's description, the FFmpeg argument lists, names, and the options of
// `quorla normalize`.
#include "cli/normalizecommand.h"
#include "normalize/copyplan.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

using namespace quorla;

namespace {

// The value after an option in an argument list; empty when the option is not there.
QStringList valuesOf(const QStringList& arguments, const QString& option) {
    // Gathers one value for each time the option occurs, in order: {"-map", "0:0", "-map", "0:1"}
    // gives {"0:0", "0:1"} for "-map". Comparing whole lists therefore also catches an option
    // given twice or in the wrong order.
    QStringList values;
    // Stopping one short of the end keeps arguments[i + 1] in range; an option standing last has
    // no value and adds nothing.
    for (int i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == option)
            values << arguments[i + 1];
    return values;
}

// A stereo source whose audio is stream 0, which is why the argument test expects "0:0" as its
// first map. Bit rate and pictures are left unset, so a test that depends on them has to fill them
// in itself.
SourceAudio source(const QString& codec, const QString& sampleFormat, int rate) {
    SourceAudio audio;
    audio.stream = 0;
    audio.codec = codec;
    audio.sampleFormat = sampleFormat;
    audio.sampleRate = rate;
    audio.channels = 2;
    return audio;
}

} // namespace

// The gain is the target less the measured loudness, and it is plain gain as long as the true peak
// plus that gain does not pass the limit. From -20 to -16 is +4 dB: a peak of -5 lands on -1 and
// is accepted, while -4.99 lands on -0.99 and goes to loudnorm. For a lossy codec the limit is
// lower by kLossyHeadroom, so the same -5 no longer fits but -5.5, landing on -1.5, does.
TEST(CopyPlan, PlainGainOnlyWhenThePeakStaysUnderTheLimit) {
    struct Case {
        double integrated;
        std::optional<double> truePeak;
        bool lossy;
        CopyMethod method;
        double gain;
    };
    const CopyTarget target{-16, -1};
    const Case cases[] = {
        {-20, -6, false, CopyMethod::Gain, 4},            // peak lands at -2
        {-20, -5, false, CopyMethod::Gain, 4},            // exactly at the limit
        {-20, -4.99, false, CopyMethod::Loudnorm, 4},     // 0.01 over
        {-20, -5, true, CopyMethod::Loudnorm, 4},         // a lossy codec keeps headroom
        {-20, -5.5, true, CopyMethod::Gain, 4},           // ... of kLossyHeadroom
        {-10, -0.1, false, CopyMethod::Gain, -6},         // lowering always fits
        {-30, std::nullopt, false, CopyMethod::Gain, 14}, // no peak known
        {-14, 0.5, false, CopyMethod::Gain, -2}, // over the limit, brought under by the cut
    };
    for (const Case& c : cases) {
        const CopyChoice choice = chooseCopyMethod(c.integrated, c.truePeak, target, c.lossy);
        // The 99 only stands in for an unknown peak in the failure message; it takes no part in
        // the choice.
        EXPECT_EQ(choice.method, c.method) << c.integrated << " " << c.truePeak.value_or(99);
        // The gain is filled in for loudnorm choices too, so this holds for each row whatever its
        // method.
        EXPECT_DOUBLE_EQ(choice.gain, c.gain);
        // The limit handed back already has the lossy headroom taken off, so a caller must not
        // subtract it a second time.
        EXPECT_DOUBLE_EQ(choice.peakLimit, c.lossy ? -1 - kLossyHeadroom : -1);
    }
}

// Loudness may run from -70 to -5 and the true peak from -9 to 0, both ends included. An empty
// string means the target is accepted; otherwise the string is the reason for refusing it.
TEST(CopyPlan, TargetsOutsideLoudnormsRangeAreRefused) {
    EXPECT_TRUE(copyTargetError({-23, -1}).isEmpty());
    EXPECT_TRUE(copyTargetError({-70, -9}).isEmpty());
    EXPECT_TRUE(copyTargetError({-5, 0}).isEmpty());
    EXPECT_FALSE(copyTargetError({-4, -1}).isEmpty());
    EXPECT_FALSE(copyTargetError({-71, -1}).isEmpty());
    EXPECT_FALSE(copyTargetError({-16, 0.5}).isEmpty());
    EXPECT_FALSE(copyTargetError({-16, -10}).isEmpty());
    // NaN compares false with everything, so a check that only asked "below the lowest or above
    // the highest?" would let it through. This row keeps the range check written so that NaN is
    // refused.
    EXPECT_FALSE(copyTargetError({qQNaN(), -1}).isEmpty());
}

// The input's file name holds braces of its own, so a parser that started at the first "{" would
// pick up "{b}" instead of the figures. The figures are also quoted strings, not JSON numbers, and
// have to be converted.
TEST(CopyPlan, LoudnormFiguresAreReadFromTheLastJsonFFmpegPrinted) {
    // As FFmpeg 5.1 prints it at the end of a first pass, after its other lines.
    const QByteArray printed = "Input #0, wav, from 'file:/tmp/a{b}.wav':\n"
                               "  Duration: 00:00:12.00, bitrate: 2116 kb/s\n"
                               "[Parsed_loudnorm_0 @ 0x55d0c8f0a2c0] \n"
                               "{\n"
                               "\t\"input_i\" : \"-25.20\",\n"
                               "\t\"input_tp\" : \"-14.87\",\n"
                               "\t\"input_lra\" : \"0.10\",\n"
                               "\t\"input_thresh\" : \"-35.21\",\n"
                               "\t\"output_i\" : \"-10.03\",\n"
                               "\t\"output_tp\" : \"-1.00\",\n"
                               "\t\"output_lra\" : \"0.10\",\n"
                               "\t\"output_thresh\" : \"-20.03\",\n"
                               "\t\"normalization_type\" : \"dynamic\",\n"
                               "\t\"target_offset\" : \"0.03\"\n"
                               "}\n";
    QString error;
    const std::optional<LoudnormMeasurement> m = parseLoudnormOutput(printed, &error);
    ASSERT_TRUE(m) << error.toStdString();
    // The five values come from the input_* entries and target_offset. The output_* entries sit
    // beside them with other numbers, -10.03 against -25.20 for instance, so mixing the two up
    // shows here.
    EXPECT_DOUBLE_EQ(m->integrated, -25.2);
    EXPECT_DOUBLE_EQ(m->truePeak, -14.87);
    EXPECT_DOUBLE_EQ(m->range, 0.1);
    EXPECT_DOUBLE_EQ(m->threshold, -35.21);
    EXPECT_DOUBLE_EQ(m->offset, 0.03);

    // Silence: loudnorm prints -inf, which cannot be fed to a second pass.
    QByteArray silent = printed;
    // Only input_i changes, so the text is still well-formed JSON and the refusal has to come from
    // the value not being finite.
    silent.replace("\"-25.20\"", "\"-inf\"");
    EXPECT_FALSE(parseLoudnormOutput(silent, &error));
    EXPECT_TRUE(error.contains("silence"));
    EXPECT_FALSE(parseLoudnormOutput("Error opening input\n", &error));
    // The JSON is readable here but lacks the other figures; one missing figure is enough to
    // refuse the whole measurement, rather than filling it with a zero.
    EXPECT_FALSE(parseLoudnormOutput("{ \"input_i\" : \"-20\" }", &error));
}

// Without a measurement the filter is a first pass that prints JSON; with one it is a second pass
// that carries the measured figures and asks for linear mode.
TEST(CopyPlan, LoudnormFilterCarriesTheFirstPassAndKeepsTheRange) {
    const CopyTarget target{-14, -1};
    // The peak limit comes from the second argument, not from the target: TP is -1.5 although the
    // target says -1. The range of 3 is raised to 7.
    const QString first = loudnormFilter(target, -1.5, 3, std::nullopt);
    EXPECT_EQ(first, "loudnorm=I=-14:TP=-1.5:LRA=7:print_format=json");
    // A wide range is kept rather than squeezed to loudnorm's default.
    const LoudnormMeasurement m{-20.5, -0.25, 12.3, -30.75, 0.2};
    EXPECT_EQ(loudnormFilter(target, -1, 12.3, m),
              "loudnorm=I=-14:TP=-1:LRA=12.3:measured_I=-20.5:measured_LRA=12.3:"
              "measured_TP=-0.25:measured_thresh=-30.75:offset=0.2:linear=true");
    // loudnorm takes no range above 50, so 80 is cut to that; passing it on as it is would make
    // FFmpeg reject the filter.
    EXPECT_TRUE(loudnormFilter(target, -1, 80, m).contains(":LRA=50:"));
}

TEST(CopyPlan, SourceDescriptionFindsTheAudioStreamPicturesAndRate) {
    const QByteArray probe = R"({
        "streams": [
            {"index": 0, "codec_name": "png", "codec_type": "video",
             "disposition": {"attached_pic": 1}},
            {"index": 1, "codec_name": "mp3", "codec_type": "audio", "sample_fmt": "fltp",
             "sample_rate": "44100", "channels": 2, "bit_rate": "192000", "duration": "3.5"},
            {"index": 2, "codec_name": "aac", "codec_type": "audio", "sample_fmt": "fltp",
             "sample_rate": "48000", "channels": 2},
            {"index": 3, "codec_name": "h264", "codec_type": "video",
             "disposition": {"attached_pic": 0}}
        ],
        "format": {"duration": "4.0", "bit_rate": "999000"}
    })";
    QString error;
    const std::optional<SourceAudio> a = parseSourceProbe(probe, &error);
    ASSERT_TRUE(a) << error.toStdString();
    // The first audio stream is taken, by its index in the file: the cover picture is stream 0, so
    // the audio is 1. Using a count of audio streams instead would give 0 and map the picture.
    EXPECT_EQ(a->stream, 1);
    EXPECT_EQ(a->codec, "mp3");
    EXPECT_EQ(a->sampleRate, 44100);
    // The stream's own figures win over the file's: 192000 and 3.5 here, not 999000 and 4.0.
    EXPECT_EQ(a->bitRate, 192000);
    EXPECT_EQ(a->duration, 3.5);
    // Both lists hold stream indexes. The attached_pic flag alone separates cover art from real
    // video, since FFprobe calls both of them "video".
    EXPECT_EQ(a->pictures, QList<int>{0});
    EXPECT_EQ(a->videos, QList<int>{3});

    // Another audio stream when asked for (the one the measurement chose).
    const std::optional<SourceAudio> second = parseSourceProbe(probe, &error, 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->stream, 2);
    EXPECT_EQ(second->codec, "aac");
    EXPECT_EQ(second->sampleRate, 48000);
    EXPECT_EQ(second->bitRate, std::nullopt) << "the file's rate is not the stream's";
    // Asking for an index that is not audio falls back to the first audio stream instead of
    // failing; stream 3 is the h264 video.
    EXPECT_EQ(parseSourceProbe(probe, &error, 3)->stream, 1) << "not an audio stream";

    // Ogg names no stream rate: the file's is taken when the audio is all it holds.
    const QByteArray ogg = R"({"streams": [{"index": 0, "codec_name": "opus",
        "codec_type": "audio", "sample_rate": "48000", "channels": 1}],
        "format": {"duration": "2.0", "bit_rate": "64500"}})";
    ASSERT_TRUE(parseSourceProbe(ogg, &error));
    EXPECT_EQ(parseSourceProbe(ogg, &error)->bitRate, 64500);
    // Its cover art too, which is only a few of the file's bytes; not a video beside it.
    const QByteArray covered = R"({"streams": [{"index": 0, "codec_name": "opus",
        "codec_type": "audio", "sample_rate": "48000", "channels": 1},
        {"index": 1, "codec_name": "png", "codec_type": "video",
         "disposition": {"attached_pic": 1}}],
        "format": {"duration": "2.0", "bit_rate": "64900"}})";
    EXPECT_EQ(parseSourceProbe(covered, &error)->bitRate, 64900);
    // The same file with its picture turned into a real video: the video's share of the bytes is
    // unknown, so the file's rate says nothing about the audio and none is given.
    QByteArray video = covered;
    video.replace("\"attached_pic\": 1", "\"attached_pic\": 0");
    EXPECT_EQ(parseSourceProbe(video, &error)->bitRate, std::nullopt);

    EXPECT_FALSE(parseSourceProbe(R"({"streams": [{"index": 0, "codec_type": "video"}]})", &error));
    EXPECT_TRUE(error.contains("no audio"));
    EXPECT_FALSE(parseSourceProbe("not json", &error));
}

TEST(CopyPlan, CopyArgumentsKeepCodecDepthRateTagsAndPictures) {
    struct Case {
        const char* output;
        SourceAudio audio;
        const char* codec;
        QStringList sampleFormat; // -sample_fmt given
        QStringList bitRate;      // -b:a given
        QStringList rate;         // -ar given
        bool pictures;            // cover art mapped and copied
    };
    // Each of the sources with cover art has it as stream 1, which is where the "0:1" map expected
    // below comes from.
    SourceAudio mp3 = source("mp3", "fltp", 44100);
    mp3.bitRate = 192000;
    mp3.pictures = {1};
    SourceAudio flac = source("flac", "s16", 96000);
    flac.pictures = {1};
    SourceAudio opus = source("opus", "fltp", 48000);
    opus.bitRate = 64000;
    opus.pictures = {1};
    // The PCM codec's name already fixes the depth, so no -sample_fmt is expected for it, whereas
    // FLAC needs one to stay at 16 bits.
    const SourceAudio wav = source("pcm_s24le", "s32", 44100);
    const Case cases[] = {
        {"/o/a.mp3", mp3, "mp3", {}, {"192000"}, {"44100"}, true},
        {"/o/a.flac", flac, "flac", {"s16"}, {}, {"96000"}, true},
        {"/o/a.opus", opus, "opus", {}, {"64000"}, {"48000"}, false}, // FFmpeg's Ogg takes none
        {"/o/a.wav", wav, "pcm_s24le", {}, {}, {"44100"}, false},
        // Another codec: no bit rate of the source's; Opus at a rate it takes.
        {"/o/a.opus", source("flac", "s16", 44100), "opus", {}, {}, {"48000"}, false},
    };
    for (const Case& c : cases) {
        CopyJob job;
        job.source = "/in/a b.x";
        job.output = c.output;
        job.audio = c.audio;
        // The result is dereferenced unchecked, so each codec name in the table has to be one that
        // copyCodec knows.
        job.codec = *copyCodec(c.codec);
        job.filter = gainFilter(3.25);
        const QStringList a = copyArguments(job);
        SCOPED_TRACE(a.join(' ').toStdString());
        // The "file:" prefix keeps FFmpeg from reading a colon in a path as a protocol, or a
        // leading dash as an option. The space needs no quoting, as each list entry is one
        // argument.
        EXPECT_EQ(valuesOf(a, "-i"), QStringList{"file:/in/a b.x"});
        // FFmpeg applies options to the file that follows them, so the output has to come after
        // all of its own.
        EXPECT_EQ(a.last(), QStringLiteral("file:") + c.output);
        EXPECT_EQ(valuesOf(a, "-af"), QStringList{"volume=3.25dB:precision=double"});
        EXPECT_EQ(valuesOf(a, "-c:a"), QStringList{job.codec.encoder});
        EXPECT_EQ(valuesOf(a, "-sample_fmt"), c.sampleFormat);
        EXPECT_EQ(valuesOf(a, "-b:a"), c.bitRate);
        EXPECT_EQ(valuesOf(a, "-ar"), c.rate);
        EXPECT_EQ(valuesOf(a, "-map_metadata"), QStringList{"0"});
        // Once -map is used, FFmpeg writes only the streams that are mapped. The audio comes
        // first, then the pictures, and the comparison is sensitive to that order.
        QStringList maps = {"0:0"};
        if (c.pictures)
            maps << "0:1";
        EXPECT_EQ(valuesOf(a, "-map"), maps);
        EXPECT_EQ(valuesOf(a, "-c:v"), c.pictures ? QStringList{"copy"} : QStringList{});
        // The gains that described the source are dropped, from the file and its stream.
        EXPECT_TRUE(valuesOf(a, "-metadata").contains("REPLAYGAIN_TRACK_GAIN="));
        EXPECT_TRUE(valuesOf(a, "-metadata:s:a").contains("R128_TRACK_GAIN="));
        EXPECT_TRUE(a.contains("-y")); // over the temporary file made for it
    }
}

TEST(CopyPlan, CodecsContainersAndNames) {
    // A codec is found by its own name or by its encoder's, in any letter case, and both ways lead
    // to the same entry.
    EXPECT_EQ(copyCodec("libmp3lame")->codec, "mp3");
    EXPECT_EQ(copyCodec("MP3")->encoder, "libmp3lame");
    EXPECT_EQ(copyCodec("opus")->encoder, "libopus");
    EXPECT_TRUE(copyCodec("aac")->lossy);
    EXPECT_FALSE(copyCodec("flac")->lossy);
    EXPECT_FALSE(copyCodec("wmav2"));
    // Text that looks like an FFmpeg option is simply an unknown codec, so it does not reach the
    // argument list.
    EXPECT_FALSE(copyCodec("-y"));

    EXPECT_TRUE(containerHolds("wav", "pcm_s16le"));
    EXPECT_FALSE(containerHolds("wav", "flac"));
    EXPECT_TRUE(containerHolds("M4A", "alac"));
    EXPECT_FALSE(containerHolds("m4a", "opus"));
    EXPECT_TRUE(containerHolds("ogg", "opus"));
    // A file name without a suffix names no container, so nothing fits in it.
    EXPECT_FALSE(containerHolds("", "flac"));

    // An empty folder puts the copy beside its source. Only the last suffix is replaced, so
    // "take.2.wav" below keeps its ".2".
    EXPECT_EQ(copyPath("/m/Album/01 Song.flac", QString(), "flac"),
              "/m/Album/01 Song.normalized.flac");
    EXPECT_EQ(copyPath("/m/Album/take.2.wav", "/out", "flac"), "/out/take.2.normalized.flac");
    // Opus works at a few fixed rates: 44100 is not one of them and goes up to 48000, while 24000
    // is and stays. FLAC keeps the rate it is given.
    EXPECT_EQ(copySampleRate(*copyCodec("opus"), 44100), 48000);
    EXPECT_EQ(copySampleRate(*copyCodec("opus"), 24000), 24000);
    EXPECT_EQ(copySampleRate(*copyCodec("flac"), 44100), 44100);

    EXPECT_TRUE(isCorrectedCopyName("/a/b.normalized.wav"));
    // The marker counts only between a name and its suffix; a file that is itself called
    // "normalized" is an ordinary source and must not be skipped.
    EXPECT_FALSE(isCorrectedCopyName("/a/normalized.wav"));
    EXPECT_FALSE(isCorrectedCopyName("/a/b.wav"));
}

TEST(CopyPlan, ProgressIsTheLastCompleteTimeWritten) {
    // FFmpeg counts this time in microseconds, so 1500000 is 1.5 seconds.
    EXPECT_EQ(progressSeconds("out_time_us=1500000\nprogress=continue\n"), 1.5);
    EXPECT_EQ(progressSeconds("out_time_us=1000000\nout_time_us=2000000\nout_time_us=30"),
              2.0); // an unfinished last line may be cut short: not taken yet
    EXPECT_EQ(progressSeconds("total_size=10\n"), std::nullopt);
    // "N/A" gives no time rather than zero, so a caller can tell "not known yet" from "at the
    // start".
    EXPECT_EQ(progressSeconds("out_time_us=N/A\n"), std::nullopt);
}

TEST(CopyPlan, SameFileSeesThroughLinks) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a.wav");
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    const QString soft = dir.filePath("soft.normalized.wav");
    const QString hard = dir.filePath("hard.normalized.wav");
    ASSERT_TRUE(QFile::link(a, soft));
    // QFile::link makes symbolic links only, so the hard link needs the POSIX call. A hard link
    // has no target path to resolve, so comparing resolved paths would not recognise it; the
    // files' identity has to be compared.
    ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(hard).constData()), 0);
    EXPECT_TRUE(sameFile(a, soft));
    EXPECT_TRUE(sameFile(a, hard));
    EXPECT_TRUE(sameFile(a, dir.path() + "/./a.wav"));
    // The same bytes in a file of its own: sameness is about which file it is, not about what it
    // holds.
    QFile::copy(a, dir.filePath("other.wav"));
    EXPECT_FALSE(sameFile(a, dir.filePath("other.wav")));
    EXPECT_FALSE(sameFile(a, dir.filePath("missing.wav")));
}

TEST(NormalizeOptions, CommandLineIsReadOrRefusedWithAReason) {
    struct Case {
        QStringList arguments;
        const char* error; // part of it; nullptr: accepted
    };
    const Case cases[] = {
        {{"--target", "-16", "--true-peak", "-1", "a.wav"}, nullptr},
        {{"--target=-16", "--true-peak=-1.5", "--force", "--codec", "flac", "a.wav"}, nullptr},
        {{"--standard", "ebu", "a.wav"}, nullptr},
        {{"--standard", "ebu", "--target", "-20", "a.wav"}, nullptr},
        {{"--target", "-16", "a.wav"}, "--true-peak"},
        {{"--target", "loud", "--true-peak", "-1", "a.wav"}, "takes a number"},
        {{"--target", "-3", "--true-peak", "-1", "a.wav"}, "-70 to -5"},
        {{"--target", "-16", "--true-peak", "2", "a.wav"}, "-9 to 0"},
        {{"--target", "-16", "--true-peak", "-1"}, "no file"},
        {{"--target", "-16", "--true-peak", "-1", "--codec", "wma", "a.wav"}, "--codec"},
        {{"--target", "-16", "--true-peak", "-1", "--jobs", "2", "a.wav"}, "unknown option"},
        {{"--target", "-16", "--true-peak", "-1", "--output-dir"}, "needs a value"},
        {{"--standard", "loud", "a.wav"}, "--standard"},
    };
    for (const Case& c : cases) {
        const ParsedNormalizeOptions parsed = parseNormalizeOptions(c.arguments);
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        if (!c.error) {
            EXPECT_TRUE(parsed.options) << parsed.error.toStdString();
        } else {
            // A refusal leaves the options empty and says why in the error. Only a part of the
            // text is compared, so the wording can change around it.
            EXPECT_FALSE(parsed.options);
            EXPECT_TRUE(parsed.error.contains(c.error)) << parsed.error.toStdString();
        }
    }
    // An explicit --target replaces only the loudness of the standard, whose true peak of -1
    // stays. After "--" everything is a path, so "--odd name.wav" is not taken for an unknown
    // option.
    const NormalizeOptions o =
        *parseNormalizeOptions({"--standard", "ebu", "--target", "-20", "--output-dir=/o", "--",
                                "--odd name.wav", "b.flac"})
             .options;
    EXPECT_DOUBLE_EQ(o.target.integrated, -20);
    EXPECT_DOUBLE_EQ(o.target.truePeak, -1);
    EXPECT_EQ(o.outputDir, "/o");
    EXPECT_EQ(o.paths, (QStringList{"--odd name.wav", "b.flac"}));
}
