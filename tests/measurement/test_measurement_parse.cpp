// Argument lists, device listings and measurement lines, as FFmpeg prints them; the lines the
// program and its measuring processes exchange.
#include "measurement/analyserargs.h"
#include "measurement/devicelisting.h"
#include "measurement/measuringprotocol.h"
#include "measurement/meterline.h"
#include "measurement/outputlines.h"
#include "measurement/readinghistory.h"
#include "measurement/reconnectbackoff.h"
#include "testpaths.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <QDir>
#include <QFile>
#include <QPair>

using namespace quorla;

namespace {

// ASSERT_TRUE would not compile here, as it returns without a value. If the file cannot be opened,
// the failure is recorded and the caller goes on with empty bytes.
QByteArray sample(const char* name) {
    QFile file(QStringLiteral(QUORLA_TEST_DATA_DIR "/ffmpeg/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Keeps two outcomes apart: a rejected listing fails the test here, while a listing that holds no
// devices passes and gives an empty list. Tests that expect an empty list rely on this.
QList<DeviceRecord> devices(PlatformForm form, const QByteArray& bytes) {
    const auto parsed = parseDeviceListing(form, bytes);
    EXPECT_TRUE(parsed.has_value());
    return parsed.value_or(QList<DeviceRecord>{});
}

using Options = QList<QPair<QString, QString>>;

// An FFmpeg command line taken apart as FFmpeg reads it: the options (with their values) before
// the first "-i", which apply to the input, the inputs, the options after it, which apply to
// the output, and the arguments that are neither, the output last. Flags and global options
// count wherever they stand. Each list of options is sorted: their order among themselves does
// not matter to FFmpeg.
struct FFmpegCall {
    QStringList flags;
    Options global;
    Options inputOptions;
    QStringList inputs;
    Options outputOptions;
    QStringList names; // neither option nor value: the output (or a device listing's nothing)
};

FFmpegCall takeApart(const QStringList& arguments) {
    const QStringList flags = {"-hide_banner", "-nostats"};
    const QStringList global = {"-filter_complex", "-sources"};
    FFmpegCall call;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const QString value = arguments.value(i + 1);
        if (flags.contains(a)) {
            call.flags << a;
        } else if (a == QLatin1String("-i")) {
            call.inputs << value;
            ++i;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            Options& into = global.contains(a)      ? call.global
                            : call.inputs.isEmpty() ? call.inputOptions
                                                    : call.outputOptions;
            into.append({a, value});
            ++i;
        } else {
            call.names << a;
        }
    }
    for (Options* options : {&call.global, &call.inputOptions, &call.outputOptions})
        std::sort(options->begin(), options->end());
    return call;
}

Options sorted(Options options) {
    std::sort(options.begin(), options.end());
    return options;
}

} // namespace

TEST(AnalyserArguments, TheLoudnessFilterIsEbur128WithTruePeak) {
    const QStringList filter = loudnessFilter().split(QLatin1Char('='));
    ASSERT_GE(filter.size(), 2);
    EXPECT_EQ(filter[0], "ebur128");
    // The filter's options ("key=value:key=value") ask for the true peak.
    EXPECT_TRUE(
        loudnessFilter().mid(filter[0].size() + 1).split(QLatin1Char(':')).contains("peak=true"))
        << loudnessFilter().toStdString();
}

// Each platform's metering run: the device named as FFmpeg's input in the platform's form, the
// capture's settings as options of that input (before "-i"), the loudness filter, FFmpeg's
// progress lines off, and a null output. Every argument is passed as it is, never through a
// shell: a name with spaces, quotes and shell characters stays one argument, unchanged.
TEST(AnalyserArguments, MeteringCapturesTheDeviceThroughTheLoudnessFilter) {
    struct Case {
        PlatformForm form;
        QString device;
        QString input;        // FFmpeg's name of the device
        Options inputOptions; // the capture's own settings
        QString output;
    };
    const QString odd = QStringLiteral("Mic \"2\" (USB) $HOME & 'x'");
    const Case cases[] = {
        // DirectShow by name; a 10 ms capture buffer at 48 kHz.
        {PlatformForm::Windows,
         odd,
         "audio=" + odd,
         {{"-f", "dshow"}, {"-audio_buffer_size", "10"}, {"-ar", "48000"}},
         "\"\""},
        // AVFoundation by number, audio only (no video device before the colon).
        {PlatformForm::MacOS, "12", ":12", {{"-f", "avfoundation"}}, "-"},
        // PulseAudio by source name, in fragments of 20 ms.
        {PlatformForm::Linux,
         odd,
         odd,
         {{"-f", "pulse"}, {"-fragment_size", QString::number(kPulseFragmentBytes)}},
         "-"},
    };
    // 20 ms of 48 kHz stereo sound, two bytes a sample.
    EXPECT_EQ(kPulseFragmentBytes, 48000 / 50 * 2 * 2);
    for (const Case& c : cases) {
        const QStringList arguments = meteringArguments(c.form, c.device);
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const FFmpegCall call = takeApart(arguments);
        EXPECT_EQ(call.inputs, QStringList{c.input});
        EXPECT_EQ(call.inputOptions, sorted(c.inputOptions));
        EXPECT_EQ(call.global, (Options{{"-filter_complex", loudnessFilter()}}));
        EXPECT_EQ(call.outputOptions, (Options{{"-f", "null"}}));
        EXPECT_EQ(call.names, QStringList{c.output});
        EXPECT_EQ(arguments.last(), c.output); // the output's options come before it
        EXPECT_EQ(call.flags.size(), 2);
        EXPECT_TRUE(call.flags.contains("-nostats")); // no progress lines among the readings
        EXPECT_TRUE(call.flags.contains("-hide_banner"));
    }
}

// Each platform's device listing: DirectShow and AVFoundation list the devices when asked to
// open a stand-in input with "-list_devices true"; PulseAudio's sources are FFmpeg's own list.
TEST(AnalyserArguments, TheListingAsksEachPlatformForItsDevices) {
    struct Case {
        PlatformForm form;
        QStringList inputs;
        Options inputOptions;
        Options global;
        bool onStandardOutput;
    };
    const Case cases[] = {
        {PlatformForm::Windows, {"dummy"}, {{"-f", "dshow"}, {"-list_devices", "true"}}, {}, false},
        {PlatformForm::MacOS,
         {"\"\""},
         {{"-f", "avfoundation"}, {"-list_devices", "true"}},
         {},
         false},
        {PlatformForm::Linux, {}, {}, {{"-sources", "pulse"}}, true},
    };
    for (const Case& c : cases) {
        const QStringList arguments = listingArguments(c.form);
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const FFmpegCall call = takeApart(arguments);
        EXPECT_EQ(call.inputs, c.inputs);
        EXPECT_EQ(call.inputOptions, sorted(c.inputOptions));
        EXPECT_EQ(call.global, c.global);
        EXPECT_TRUE(call.outputOptions.isEmpty());
        EXPECT_TRUE(call.names.isEmpty()); // nothing is measured
        EXPECT_EQ(call.flags, QStringList{"-hide_banner"});
        EXPECT_EQ(listingOnStandardOutput(c.form), c.onStandardOutput);
    }
    // The version probe is the program alone.
    EXPECT_TRUE(versionProbeArguments().isEmpty());
}

// Bare FFmpeg on an input of the caller's: its options and input as given, then the loudness
// filter and a null output, every reading printed.
TEST(AnalyserArguments, BareMeteringTakesTheInputAsGiven) {
    const QStringList arguments = bareMeteringArguments({"-f", "lavfi", "-i", "sine=d=1"});
    const FFmpegCall call = takeApart(arguments);
    EXPECT_EQ(call.inputOptions, (Options{{"-f", "lavfi"}}));
    EXPECT_EQ(call.inputs, QStringList{"sine=d=1"});
    EXPECT_EQ(call.global, (Options{{"-filter_complex", loudnessFilter()}}));
    EXPECT_EQ(call.outputOptions, (Options{{"-f", "null"}}));
    EXPECT_EQ(call.names, QStringList{"-"});
    EXPECT_EQ(arguments.last(), "-");
    EXPECT_TRUE(call.flags.contains("-nostats"));
}

TEST(AnalyserArguments, AFileIsNamedAsAFileWhateverItsName) {
    // A name that starts like an option or holds a colon stays a file name.
    EXPECT_EQ(fileInput(QStringLiteral("/music/-y mix:1.wav")),
              QStringLiteral("file:/music/-y mix:1.wav"));
    // A relative name is taken from the current folder.
    EXPECT_EQ(fileInput(QStringLiteral("rel.wav")),
              QStringLiteral("file:") + QDir::current().filePath(QStringLiteral("rel.wav")));
}

TEST(DeviceListing, WindowsTakesAudioNamesBetweenTheQuotes) {
    const QList<DeviceRecord> expected = {{"Microphone (Realtek(R) Audio)", "0"},
                                          {"麦克风 (High Definition Audio 设备)", "0"},
                                          {"virtual-audio-capturer", "0"}};
    // The second field is "0" for every Windows device. It tells none of them apart, as capture
    // there goes by name.
    EXPECT_EQ(devices(PlatformForm::Windows, sample("dshow-devices.txt")), expected);
}

TEST(DeviceListing, WindowsNameCutRules) {
    // Text after the first ' "' up to the next ' "', then before the first '" '.
    EXPECT_EQ(devices(PlatformForm::Windows, "[x] \"A \"B\" (audio)\n"),
              (QList<DeviceRecord>{{"A", "0"}}));
    // A colon inside the quotes belongs to the name, and a second quoted text later in the line is
    // ignored.
    EXPECT_EQ(devices(PlatformForm::Windows, "[x] \"Line: 1\" (audio) \"tail\"\n"),
              (QList<DeviceRecord>{{"Line: 1", "0"}}));
    // This line has both quotes and "(audio)", yet it is skipped without spoiling the listing.
    EXPECT_EQ(devices(PlatformForm::Windows, "[x] Alternative name \"y\" (audio)\n"),
              QList<DeviceRecord>{});
    // A device line without a quoted name spoils the whole listing.
    EXPECT_FALSE(
        parseDeviceListing(PlatformForm::Windows, "[x] \"Good\" (audio)\n[x] Bad (audio)\n"));
}

TEST(DeviceListing, MacTakesAudioSectionOnly) {
    const QList<DeviceRecord> expected = {{"Soundflower (64ch)", "0"},
                                          {"MacBook Pro Microphone", "1"},
                                          {"Soundflower (2ch)", "2"},
                                          {"MacBook Pro Microphone", "12"}};
    // Two devices share a name and differ only in their index, 1 and 12, so the index has to be
    // read whole and kept.
    EXPECT_EQ(devices(PlatformForm::MacOS, sample("avfoundation-devices.txt")), expected);
}

TEST(DeviceListing, MacTokenRules) {
    // Device lines count only after this heading, so each case puts it first.
    const QByteArray heading = "[AVFoundation indev @ 0x1] AVFoundation audio devices:\n";
    // The index is accepted without its brackets.
    EXPECT_EQ(devices(PlatformForm::MacOS, heading + "[AVFoundation indev @ 0x1] 7 Loop\n"),
              (QList<DeviceRecord>{{"Loop", "7"}}));
    // A device with nothing after its index is kept with an empty name.
    EXPECT_EQ(devices(PlatformForm::MacOS, heading + "[AVFoundation indev @ 0x1] [3]\n"),
              (QList<DeviceRecord>{{"", "3"}}));
    // Older builds say "AVFoundation input device": those lines carry no "indev".
    EXPECT_EQ(devices(PlatformForm::MacOS,
                      "[AVFoundation input device @ 0x1] AVFoundation audio devices:\n"
                      "[AVFoundation input device @ 0x1] [0] Mic\n"),
              QList<DeviceRecord>{});
    // A line that carries "indev" without the rest of the usual prefix voids the whole listing; it
    // is not just skipped.
    EXPECT_FALSE(parseDeviceListing(PlatformForm::MacOS, heading + "indev [0]\n"));
}

TEST(DeviceListing, PulseShowsDescriptionsAndCapturesByName) {
    const QList<DeviceRecord> expected = {
        {"Monitor of Null Output", "testsink.monitor"},
        {"Built-in Audio Analog Stereo", "alsa_input.pci-0000_00_1f.3.analog-stereo"}};
    // The description is what the user sees; the source name is what capture needs.
    EXPECT_EQ(devices(PlatformForm::Linux, sample("pulse-sources.txt")), expected);
    // Without a description the source name serves as both fields. Only the outermost brackets are
    // cut off, so "[USB]" stays in the name.
    EXPECT_EQ(devices(PlatformForm::Linux, "  bare.source\n  x [Desk [USB]] (none)\n"),
              (QList<DeviceRecord>{{"bare.source", "bare.source"}, {"Desk [USB]", "x"}}));
    // An error message in place of a list counts as a listing without devices, not as a failed
    // parse.
    EXPECT_EQ(
        devices(PlatformForm::Linux, "Cannot list sources: Generic error in an external library\n"),
        QList<DeviceRecord>{});
}

TEST(DeviceListing, BytesThatAreNotUtf8GiveNoDevices) {
    // The bytes 0xff and 0xfe never occur in UTF-8. One sample serves all three forms, since the
    // bad bytes alone must cause the refusal.
    for (const PlatformForm form :
         {PlatformForm::Windows, PlatformForm::MacOS, PlatformForm::Linux})
        EXPECT_FALSE(parseDeviceListing(form, sample("dshow-devices.txt") + "\xff\xfe\n"));
}

TEST(DeviceListing, ChooserTellsNamesakesApart) {
    struct Case {
        QStringList names;
        QStringList labels;
    };
    // Labels keep the order and number of the names. In the fifth row the second "Mic" takes "Mic
    // (2)" first, so the device really called that becomes "Mic (2) (2)".
    const Case cases[] = {
        {{}, {}},
        {{"Mic", "Desk"}, {"Mic", "Desk"}},
        {{"Mic", "Desk", "Mic", "Mic"}, {"Mic", "Desk", "Mic (2)", "Mic (3)"}},
        // A device's own name that looks numbered is not taken twice.
        {{"Mic", "Mic (2)", "Mic"}, {"Mic", "Mic (2)", "Mic (3)"}},
        {{"Mic", "Mic", "Mic (2)"}, {"Mic", "Mic (2)", "Mic (2) (2)"}},
        // "None" is the chooser's own item; "Nonesuch" is a name like any other.
        {{"None", "Nonesuch", "Nonesuch"}, {"None (2)", "Nonesuch", "Nonesuch (2)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooserLabels(c.names), c.labels) << c.names.join(", ").toStdString();
}

TEST(DeviceListing, CaptureInputIsTheDevicesOwn) {
    const DeviceRecord device{"MacBook Pro Microphone", "12"};
    // Windows captures by the shown name, the other two by the record's second field.
    EXPECT_EQ(captureInput(PlatformForm::Windows, device), "MacBook Pro Microphone");
    EXPECT_EQ(captureInput(PlatformForm::MacOS, device), "12");
    EXPECT_EQ(captureInput(PlatformForm::Linux, {"Monitor of Null Output", "testsink.monitor"}),
              "testsink.monitor");
}

TEST(ReconnectBackoff, DoublesFromASecondToHalfAMinuteAndStartsOverWhenReached) {
    ReconnectBackoff backoff;
    QList<int> waits;
    for (int i = 0; i < 8; ++i)
        waits.append(backoff.next());
    // Five waits double up to 16000; the sixth would be 32000 and is held at 30000.
    EXPECT_EQ(waits, QList<int>({1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    // A server that never comes costs few wake-ups: 5 in the first minute, 2 a minute after.
    int attempts = 0;
    // A new object is needed, as the first one already sits at its ceiling.
    ReconnectBackoff fresh;
    // Adds up the waits: attempts fall at 1, 3, 7, 15 and 31 s, and the next at 61 s is past the
    // minute.
    for (int elapsed = fresh.next(); elapsed <= 60000; elapsed += fresh.next())
        ++attempts;
    EXPECT_EQ(attempts, 5);
    // Starts over even from the ceiling, and the second call shows that doubling resumes.
    backoff.reset();
    EXPECT_EQ(backoff.next(), 1000);
    EXPECT_EQ(backoff.next(), 2000);
    // Odd bounds keep their ceiling.
    ReconnectBackoff odd(300, 1000);
    // The third wait would be 1200 and is cut to 1000. A braced list evaluates its items from left
    // to right, so the four calls run in the order written.
    EXPECT_EQ((QList<int>{odd.next(), odd.next(), odd.next(), odd.next()}),
              QList<int>({300, 600, 1000, 1000}));
}

TEST(OutputLines, SplitsAtEveryLineBoundary) {
    // The literal is broken after \x0b and \x0c because a hex escape swallows every hex digit that
    // follows, and "e" and "f" are such digits.
    const QString text = QStringLiteral("a\nb\r\nc\rd\x0b"
                                        "e\x0c"
                                        "f\x1cg\x1dh\x1ei") +
                         QChar(0x85) + "j" + QChar(0x2028) + "k" + QChar(0x2029) + "l\n\nm\n";
    // "\r\n" is one boundary, not two. The doubled "\n" gives one empty line, and the final "\n"
    // adds none.
    EXPECT_EQ(splitOutputLines(text),
              QStringList({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "", "m"}));
    EXPECT_EQ(splitOutputLines("x\ty"), QStringList({"x\ty"}));
    // Empty text has no lines at all, not one empty line.
    EXPECT_EQ(splitOutputLines(""), QStringList());
}

TEST(MeterLine, RealLinesOfEachShape) {
    struct Case {
        const char* line;
        MeterReading expected;
    };
    // The expected fields are t, M, S, I, LRA, the list of frame peaks and the first of those
    // peaks. They stay text exactly as printed, with blanks trimmed, for one, two or six channels.
    const Case cases[] = {
        {"[Parsed_ebur128_0 @ 0x55b99f59b780] t: 5.30829    TARGET:-23 LUFS    M: -17.6 S: "
         "-17.6     I: -17.6 LUFS       LRA:   0.0 LU  FTPK: -17.6 -17.6 dBFS  TPK: -17.6 -17.6 "
         "dBFS",
         {"5.30829", "-17.6", "-17.6", "-17.6", "0.0", {"-17.6", "-17.6"}, "-17.6"}},
        // Values of six characters touch the colon; silent channels print -inf.
        {"[Parsed_ebur128_0 @ 0x5df56daad500] t: 63.9       TARGET:-23 LUFS    M:-163.2 "
         "S:-120.7     I: -70.0 LUFS       LRA:   0.0 LU  FTPK:  -inf  -inf dBFS  TPK:  -inf  "
         "-inf dBFS",
         {"63.9", "-163.2", "-120.7", "-70.0", "0.0", {"-inf", "-inf"}, "-inf"}},
        // "TPK:" is found first inside "FTPK:": TPK is the first frame peak.
        {"t: 12.3 TARGET:-23 LUFS M: -19.2 S:-120.7 I: -70.0 LUFS LRA: 0.0 LU FTPK: -4.0 -4.5 "
         "dBFS  TPK: -1.0 -2.0 dBFS",
         {"12.3", "-19.2", "-120.7", "-70.0", "0.0", {"-4.0", "-4.5"}, "-4.0"}},
        {"t: 1 M: -24.0 S: -24.1 I: -24.2 LUFS LRA: 0.0 LU  FTPK: -24.1 dBFS  TPK: -24.1 dBFS",
         {"1", "-24.0", "-24.1", "-24.2", "0.0", {"-24.1"}, "-24.1"}},
        {"t: 2 M: -20.0 S: -20.0 I: -20.0 LUFS LRA: 0.0 LU  FTPK: -9.0 -8.0 -7.0 -30.0 -6.5 "
         "-6.0 dBFS  TPK: -9.0 -8.0 -7.0 -30.0 -6.5 -6.0 dBFS",
         {"2",
          "-20.0",
          "-20.0",
          "-20.0",
          "0.0",
          {"-9.0", "-8.0", "-7.0", "-30.0", "-6.5", "-6.0"},
          "-9.0"}},
    };
    for (const Case& c : cases) {
        const std::optional<MeterReading> r = parseMeterLine(QString::fromUtf8(c.line));
        // Must be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(r) << c.line;
        EXPECT_EQ(*r, c.expected) << c.line;
    }
}

TEST(MeterLine, MissingKeyOrValueGivesNothing) {
    const char* lines[] = {
        "t: 1 M: -1 S: -1 I: -1 LRA: 0 FTPK:",
        "t: 1 M: -1 S: -1 I: -1 LRA: 0 FTPK: TPK: -1",
        "FTPK: -1 -1 dBFS  TPK: -1 -1 dBFS t: 1 M: -1 S: -1 I: -1 LRA:",
        "t: 1 M: -1 S: -1 I: -1 LRA: 0 FTPK: dBFS TPK: -1",
        "t: 1 M: -1 S: -1 LRA: 0 FTPK: -1 -1 dBFS  TPK: -1 -1 dBFS",
        "TPK TPK TPK TPK",
    };
    for (const char* line : lines)
        EXPECT_FALSE(parseMeterLine(QString::fromLatin1(line))) << line;
}

TEST(ReadingHistory, KeepsTheNewest5000) {
    std::deque<MeterReading> history;
    // One reading more than the cap, with times "0" to "5000", so exactly one has to go.
    for (int i = 0; i < 5001; ++i)
        addReading(history, MeterReading{QString::number(i), {}, {}, {}, {}, {}, {}});
    // Stops the test on a wrong size, as front() and back() are undefined on an empty deque.
    ASSERT_EQ(history.size(), kHistoryCap);
    // The newest reading is at the front; the oldest, "0", has been dropped from the back.
    EXPECT_EQ(history.front().time, "5000");
    EXPECT_EQ(history.back().time, "1");
}

// What a measuring process tells crosses at full precision, silence (-inf) included; a name's
// bytes arrive as they were, whatever they are; a line that is no message is told apart.
TEST(MeasuringMessages, CrossUnchanged) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const auto back = [](const MeasuringMessage& m) {
        const std::string line = m.line();
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1); // one line
        return MeasuringMessage::read(std::string_view(line).substr(0, line.size() - 1));
    };

    MeasuringJob job;
    job.path = std::string("/music/\xff\xfe caf\xc3\xa9\n\"x\".flac");
    job.stream = 3;
    job.from = 597.1;
    job.countFrom = 600.1;
    job.until = 1200.0000000000002;
    job.waitForGo = true;
    MeasuringMessage m = back(MeasuringMessage::jobMessage(job));
    ASSERT_EQ(m.kind, MeasuringMessage::Kind::Job);
    EXPECT_EQ(m.job.path, job.path);
    EXPECT_EQ(m.job.stream, 3);
    EXPECT_EQ(m.job.from, 597.1);
    EXPECT_EQ(m.job.countFrom, 600.1);
    EXPECT_EQ(m.job.until, job.until);
    EXPECT_TRUE(m.job.waitForGo);
    job.until.reset();
    EXPECT_FALSE(back(MeasuringMessage::jobMessage(job)).job.until);
    EXPECT_EQ(back(MeasuringMessage::goMessage(std::nullopt)).kind, MeasuringMessage::Kind::Go);
    EXPECT_EQ(back(MeasuringMessage::goMessage(61.0)).until, 61.0);

    const std::vector<MeterBlock> blocks = {
        {0.1, -inf, -inf, -inf, 0, {-inf, -inf}},
        {0.2, -23.123456789012345, -22.98765432109876, -70, 1e-300, {-1.0000000000000002, -inf}},
        {3600.3, -0.000001, 12.5, -23.04, 7.25, {0.3, 2.5, -60}}};
    m = back(MeasuringMessage::blocksMessage(blocks));
    ASSERT_EQ(m.kind, MeasuringMessage::Kind::Blocks);
    ASSERT_EQ(m.blocks.size(), blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.blocks[i].end, blocks[i].end);
        EXPECT_EQ(m.blocks[i].momentary, blocks[i].momentary);
        EXPECT_EQ(m.blocks[i].shortTerm, blocks[i].shortTerm);
        EXPECT_EQ(m.blocks[i].integrated, blocks[i].integrated);
        EXPECT_EQ(m.blocks[i].range, blocks[i].range);
        EXPECT_EQ(m.blocks[i].peaks, blocks[i].peaks);
    }

    AudioStreamInfo info;
    info.index = 1;
    info.codec = "aac";
    info.channels = 6;
    info.sampleRate = 44100;
    info.headerDuration = 1000.5;
    info.claimedDuration = 2000.25;
    info.seekable = true;
    m = back(MeasuringMessage::openedMessage("", info));
    ASSERT_EQ(m.kind, MeasuringMessage::Kind::Opened);
    EXPECT_TRUE(m.error.empty());
    EXPECT_EQ(m.stream.index, 1);
    EXPECT_EQ(m.stream.codec, "aac");
    EXPECT_EQ(m.stream.channels, 6);
    EXPECT_EQ(m.stream.sampleRate, 44100);
    EXPECT_EQ(m.stream.headerDuration, 1000.5);
    EXPECT_EQ(m.stream.claimedDuration, 2000.25);
    EXPECT_TRUE(m.stream.seekable);
    m = back(MeasuringMessage::openedMessage("No such file or directory", AudioStreamInfo{}));
    EXPECT_EQ(m.error, "No such file or directory");
    EXPECT_FALSE(m.stream.headerDuration);
    EXPECT_FALSE(m.stream.claimedDuration);

    MeterRunOutcome outcome;
    outcome.decodedSamples = 8'589'934'597; // beyond 32 bits
    outcome.decodedRate = 44100;
    outcome.decodeErrors = 2;
    // FFmpeg's message may quote a name that is not UTF-8: the rest of it still arrives.
    outcome.problems = {"[mp3 @ 0x1] Header missing", "bad \xff name"};
    outcome.tailPeaks = {-3.5, -inf};
    outcome.cancelled = true;
    m = back(MeasuringMessage::doneMessage(outcome));
    ASSERT_EQ(m.kind, MeasuringMessage::Kind::Done);
    EXPECT_EQ(m.outcome.decodedSamples, outcome.decodedSamples);
    EXPECT_EQ(m.outcome.decodedRate, outcome.decodedRate);
    EXPECT_EQ(m.outcome.decodeErrors, 2);
    ASSERT_EQ(m.outcome.problems.size(), 2u);
    EXPECT_EQ(m.outcome.problems[0], outcome.problems[0]);
    EXPECT_EQ(m.outcome.problems[1].substr(0, 4), "bad ");
    EXPECT_EQ(m.outcome.tailPeaks, outcome.tailPeaks);
    EXPECT_TRUE(m.outcome.cancelled);

    for (const char* wrong :
         {"", "{}", "[1,2]", "not json", "{\"blocks\":[[1,2]]}", "{\"job\":{\"path\":\"zz\"}}",
          "{\"opened\":{}}", "{\"blocks\":[],\"done\":{}}"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(MeasuringMessage::read(wrong).kind, MeasuringMessage::Kind::Invalid);
    }
}
