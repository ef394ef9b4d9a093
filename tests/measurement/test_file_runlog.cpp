// The pure parts of measuring a file and logging a run: argument lists, durations and
// progress, FFmpeg's output of a file run, the CSV rows and the log files.
#include "measurement/filemeasure.h"
#include "measurement/runlog.h"
#include "timecode/timecode.h"

#include <cmath>
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace quorla;

namespace {

// The last field gets the first channel's value, or an empty string for an empty list. The default
// puts the louder channel second, so a row showing -18.5 proves that the peak was picked from the
// whole list and not taken from that field.
MeterReading reading(QString time, QStringList ftpk = {"-20.0", "-18.5"}) {
    return MeterReading{time, "-23.0", "-23.4", "-24.1", "1.2", ftpk, ftpk.value(0)};
}

// A file that cannot be opened reads as empty text, so a missing log shows up as a failed
// comparison in the calling test.
QString readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// What FFmpeg prints for a file with level tags: a summary of a graph it dropped, the input's
// description, two readings, an error while decoding, and the real summary.
const char* const kFileRun =
    "[Parsed_ebur128_0 @ 0x1] [info] Summary:\n"
    "\n"
    "  Integrated loudness:\n"
    "    I:         -70.0 LUFS\n"
    "    Threshold:   0.0 LUFS\n"
    "[info] Input #0, wav, from 'file:/tmp/a.wav':\n"
    "[info]   Duration: 00:01:02.50, bitrate: 1536 kb/s\n"
    "[Parsed_ebur128_0 @ 0x2] [info] t: 0.0999792  TARGET:-23 LUFS    M: -23.0 S:-120.7     "
    "I: -70.0 LUFS       LRA:   0.0 LU  FTPK: -21.1 -20.0 dBFS  TPK: -21.1 -20.0 dBFS\n"
    "[Parsed_ebur128_0 @ 0x2] [info] t: 0.199979   TARGET:-23 LUFS    M: -22.0 S:-120.7     "
    "I: -70.0 LUFS       LRA:   0.0 LU  FTPK: -21.1 -20.0 dBFS  TPK: -21.1 -20.0 dBFS\n"
    "[pcm_s16le @ 0x3] [error] Invalid PCM packet\n"
    "[error] Error while decoding stream #0:0: Invalid data found when processing input\n"
    "[warning] file:/tmp/a.wav: corrupt input packet in stream 0\n"
    "[info] size=N/A time=00:00:00.20 bitrate=N/A speed=50x\n"
    "[Parsed_ebur128_0 @ 0x2] [info] Summary:\n"
    "\n"
    "  Integrated loudness:\n"
    "    I:         -22.5 LUFS\n"
    "    Threshold: -32.5 LUFS\n"
    "\n"
    "  Loudness range:\n"
    "    LRA:         0.0 LU\n"
    "    Threshold: -42.5 LUFS\n"
    "    LRA low:   -22.6 LUFS\n"
    "    LRA high:  -22.4 LUFS\n"
    "\n"
    "  True peak:\n"
    "    Peak:      -20.0 dBFS\n";

} // namespace

TEST(FileMeasure, ArgumentsNameTheFileSafelyAndMeasureItsFirstAudioStream) {
    const QStringList args = fileMeteringArguments(QStringLiteral("/music/-y mix:1.wav"));
    const int input = int(args.indexOf(QStringLiteral("-i")));
    // Without "-i" the index is -1 and args[input + 1] would quietly compare the first argument,
    // so the test stops here.
    ASSERT_GE(input, 0);
    // A name that starts like an option or holds a colon stays a file name.
    EXPECT_EQ(args[input + 1], QStringLiteral("file:/music/-y mix:1.wav"));
    // The label picks the first audio stream of the first input. With peak=true the filter also
    // works out true peaks, the source of the FTPK and TPK values in the readings.
    EXPECT_TRUE(args.contains(QStringLiteral("[0:a:0]ebur128=peak=true")));
    EXPECT_TRUE(args.contains(QStringLiteral("-vn")));
    // The null muxer throws the output away: the run is made for what the filter logs, and no file
    // is written.
    EXPECT_EQ(args.mid(args.size() - 3), (QStringList{"-f", "null", "-"}));
    // No real-time pacing.
    EXPECT_FALSE(args.contains(QStringLiteral("-re")));
    EXPECT_EQ(durationProbeArguments(QStringLiteral("/music/a.wav")).last(),
              QStringLiteral("file:/music/a.wav"));
    // A stretch of the file: seek and length are input options, before the file.
    const QStringList stretch = fileMeteringArguments(QStringLiteral("/music/a.wav"), 297.0, 303.0);
    const int file = int(stretch.indexOf(QStringLiteral("file:/music/a.wav")));
    // These are the numbers of a stretch from 300 s to 600 s with 3 s of pre-roll: the seek is 300
    // - 3 = 297 and the length 3 + 300 = 303. Placed after "-i" the two options would apply to the
    // output, and FFmpeg would decode the file from its start and discard what comes before the
    // seek point.
    EXPECT_EQ(stretch.mid(file - 5, 5), (QStringList{"-ss", "297.000", "-t", "303.000", "-i"}));
    EXPECT_FALSE(fileMeteringArguments(QStringLiteral("/music/a.wav"), 0.0).contains("-ss"));
    // A relative name is resolved against the current directory, so the result depends on where
    // the process runs.
    EXPECT_EQ(fileInput(QStringLiteral("rel.wav")),
              QStringLiteral("file:") + QDir::current().filePath(QStringLiteral("rel.wav")));
}

TEST(FileMeasure, DurationsAndProgress) {
    // Builds the JSON a probe prints from the text of one stream object and one format object. An
    // empty stream text leaves the streams array empty, which stands for a file with no matching
    // stream.
    const auto probed = [](const char* stream, const char* format) {
        return probedDuration(
            QStringLiteral("{\"programs\": [], \"streams\": [%1], \"format\": %2}")
                .arg(QLatin1String(stream), QLatin1String(format))
                .toUtf8());
    };
    // When both durations are there, the stream's wins over the container's.
    EXPECT_EQ(probed(R"({"duration": "62.500000"})", R"({"duration": "62.600000"})"), 62.5);
    // A stream starting late in its container: the container's duration counts from 0.
    EXPECT_EQ(probed(R"({"duration": "20.021333"})", R"({"duration": "1020.000000"})"), 20.021333);
    // The container's duration is the fallback, both for a stream that tells none and, in the next
    // check, for no stream at all.
    EXPECT_EQ(probed("{}", R"({"duration": "62.600000"})"), 62.6);
    EXPECT_EQ(probed("", R"({"duration": "62.600000"})"), 62.6);
    // A duration must be a finite number above zero with nothing after it; "inf" and "12 s" fail
    // just as "N/A" does.
    for (const char* none : {"N/A", "", "0.000000", "-3", "inf", "12 s"}) {
        // The same bad value goes into the stream and the format, so the fallback cannot hide a
        // value wrongly accepted in either place.
        const QString value = QStringLiteral("{\"duration\": \"%1\"}").arg(QLatin1String(none));
        EXPECT_FALSE(probed(qPrintable(value), qPrintable(value)).has_value()) << none;
    }
    EXPECT_FALSE(probedDuration("62.5\n").has_value());
    EXPECT_FALSE(probedDuration("").has_value());
    // 1 * 3600 + 2 * 60 + 3.5 = 3723.5 s.
    EXPECT_EQ(headerDuration(QStringLiteral("[info]   Duration: 01:02:03.50, start: 0.0")), 3723.5);
    EXPECT_FALSE(headerDuration(QStringLiteral("  Duration: N/A, bitrate: N/A")).has_value());
    EXPECT_FALSE(headerDuration(QStringLiteral("  Duration: 00:00:00.00, bitrate: 1 kb/s")));

    // The percentage is cut off, not rounded: 59.99 of 60 s is 99.98 and gives 99, so 100 is not
    // shown before the end. Times outside the file are held to 0 and 100, while an unknown or zero
    // duration or an infinite time gives no percentage.
    const struct {
        double seconds;
        std::optional<double> duration;
        std::optional<int> percent;
    } cases[] = {{0, 60.0, 0},
                 {30, 60.0, 50},
                 {59.99, 60.0, 99},
                 {61, 60.0, 100},
                 {-1, 60.0, 0},
                 {10, std::nullopt, std::nullopt},
                 {10, 0.0, std::nullopt},
                 {qInf(), 60.0, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(progressPercent(c.seconds, c.duration), c.percent) << c.seconds;
}

TEST(FileMeasure, OutputGivesReadingsLastSummaryDurationAndProblems) {
    // Fed in uneven pieces, as the pipe delivers it.
    const QByteArray all(kFileRun);
    FileRunOutput output;
    QList<MeterReading> readings;
    // Pieces of 97 bytes end in the middle of lines and numbers, so the parser has to hold an
    // unfinished line until the rest arrives. The last piece is simply shorter.
    for (int at = 0; at < all.size(); at += 97) {
        output.append(all.mid(at, 97));
        if (output.batchReady())
            readings += output.takeBatch().readings;
    }
    // Readings not yet handed out in a batch come from finish(), so the total is two wherever the
    // batches happened to fall.
    readings += output.finish().readings;
    ASSERT_EQ(readings.size(), 2);
    EXPECT_EQ(readings[0].time, QStringLiteral("0.0999792"));
    EXPECT_EQ(readings[1].M, QStringLiteral("-22.0"));
    EXPECT_EQ(output.duration(), 62.5);
    // Lines are sorted by their level tag, and both the tag and the component in front of it are
    // removed. The warning line must not turn up here.
    EXPECT_EQ(output.problems(),
              (QStringList{"Invalid PCM packet",
                           "Error while decoding stream #0:0: Invalid data found when "
                           "processing input"}));
    EXPECT_EQ(output.warnings(), QStringList{"file:/tmp/a.wav: corrupt input packet in stream 0"});
    const QString summary = output.summary();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Summary:\n\n  Integrated loudness:\n")));
    EXPECT_TRUE(summary.contains(QStringLiteral("I:         -22.5 LUFS")));
    // -70.0 stands in the dropped graph's summary and in both reading lines, so this fails if the
    // first summary is kept or if readings leak into the text.
    EXPECT_FALSE(summary.contains(QStringLiteral("-70.0")));
    EXPECT_TRUE(summary.endsWith(QStringLiteral("    Peak:      -20.0 dBFS\n")));

    // An unfinished last line is handled when the stream ends.
    FileRunOutput cut;
    // The cut falls just before the decoder's error line, and chopped(1) also takes the newline
    // that ends the second reading.
    cut.append(QByteArray(kFileRun).mid(0, all.indexOf("[pcm_s16le")).chopped(1));
    EXPECT_FALSE(cut.batchReady());
    // One reading came from a complete line, the other from the unfinished one.
    EXPECT_EQ(cut.finish().readings.size(), 2);
    // Only the dropped graph's summary came: it is the last one seen.
    EXPECT_TRUE(cut.summary().contains(QStringLiteral("-70.0 LUFS")));
}

TEST(RunLog, ElapsedTimeIsAMillisecondTimecodeThatReadsBack) {
    const struct {
        double seconds;
        // 0.0999792 s is 99.9792 ms, which rounds up to .100.
        const char* text;
    } cases[] = {{0, "00:00:00.000"},      {0.0999792, "00:00:00.100"},
                 {1.5, "00:00:01.500"},    {62.345, "00:01:02.345"},
                 {3723.5, "01:02:03.500"}, {86399.999, "23:59:59.999"}};
    for (const auto& c : cases) {
        const std::optional<QString> text = elapsedTimecode(c.seconds);
        ASSERT_TRUE(text) << c.seconds;
        EXPECT_EQ(*text, QString::fromLatin1(c.text));
        // Read back through the timecode type: the same millisecond.
        const Timecode back = Timecode::fromTimecode(std::string("ms"), text->toStdString());
        // At the "ms" rate one frame is one millisecond, so 62.345 s must read back as 62345
        // frames.
        EXPECT_NEAR(back.frames().real(), std::round(c.seconds * 1000), 0.5) << c.text;
    }
    // A timecode covers less than one day: 23:59:59.999 is the last value accepted above, and
    // 86400 s has none.
    for (double none : {-0.5, qInf(), qQNaN(), 86400.0})
        EXPECT_FALSE(elapsedTimecode(none).has_value()) << none;
}

TEST(RunLog, RowsHeaderAndSummaryValues) {
    EXPECT_EQ(runLogHeader(), QByteArray("elapsed,M_LUFS,S_LUFS,I_LUFS,LRA_LU,TP_dBFS\r\n"));
    // The true peak is the louder channel's.
    EXPECT_EQ(runLogRow(reading("1.5")),
              QByteArray("00:00:01.500,-23.0,-23.4,-24.1,1.2,-18.5\r\n"));
    EXPECT_EQ(runLogRow(reading("0.1", {"-inf", "-inf"})),
              QByteArray("00:00:00.100,-23.0,-23.4,-24.1,1.2,-inf\r\n"));
    // Peaks are compared as numbers over six channels, and the silent ones at -inf do not disturb
    // the result.
    EXPECT_EQ(runLogRow(reading("0.1", {"-6.0", "-7.0", "-0.5", "-9.0", "-inf", "-inf"})),
              QByteArray("00:00:00.100,-23.0,-23.4,-24.1,1.2,-0.5\r\n"));
    // A time that is not a number gives no row at all, rather than a row with an empty first
    // column.
    EXPECT_FALSE(runLogRow(reading("soon")).has_value());
    // A value holding the separator is quoted.
    MeterReading odd = reading("2");
    odd.M = QStringLiteral("1,5");
    EXPECT_EQ(runLogRow(odd), QByteArray("00:00:02.000,\"1,5\",-23.4,-24.1,1.2,-18.5\r\n"));

    FileRunOutput output;
    output.append(kFileRun);
    output.finish();
    EXPECT_EQ(runLogSummaryRows(output.summary()), QByteArray("summary,I,-22.5,LUFS\r\n"
                                                              "summary,I threshold,-32.5,LUFS\r\n"
                                                              "summary,LRA,0.0,LU\r\n"
                                                              "summary,LRA threshold,-42.5,LUFS\r\n"
                                                              "summary,LRA low,-22.6,LUFS\r\n"
                                                              "summary,LRA high,-22.4,LUFS\r\n"
                                                              "summary,True peak,-20.0,dBFS\r\n"));
    EXPECT_EQ(summaryValue(output.summary(), QStringLiteral("True peak")), QStringLiteral("-20.0"));
    EXPECT_TRUE(runLogSummaryRows(QStringLiteral("Summary:\n\n")).isEmpty());

    // The history is kept newest first; the CSV runs oldest first.
    const std::deque<MeterReading> history = {reading("0.3"), reading("0.2"), reading("0.1")};
    const QStringList lines = QString::fromLatin1(readingsCsv(history)).split("\r\n");
    // The header, three rows and the empty piece after the final line break make five.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("00:00:00.100,")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("00:00:00.300,")));
}

TEST(RunLog, FileNamesCarryStartAndFile) {
    const QDateTime start(QDate(2026, 3, 1), QTime(14, 5, 9));
    EXPECT_EQ(runLogFileName(start), QStringLiteral("2026-03-01_14-05-09.csv"));
    EXPECT_EQ(runLogFileName(start, QStringLiteral("/music/final mix.wav")),
              QStringLiteral("2026-03-01_14-05-09 final mix.wav.csv"));
    // Characters that Windows forbids in file names become underscores, and the folder part of the
    // path is dropped.
    EXPECT_EQ(runLogFileName(start, QStringLiteral("/x/a:b*c?.wav")),
              QStringLiteral("2026-03-01_14-05-09 a_b_c_.wav.csv"));
}

TEST(RunLog, RowsReachTheFileAsTheyComeAndNamesDoNotCollide) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("logs"));
    RunLog log;
    QString error;
    ASSERT_TRUE(log.open(folder, QStringLiteral("run.csv"), &error)) << error.toStdString();
    ASSERT_TRUE(log.write({reading("0.1"), reading("0.2")}));
    // Before the log is closed, what was written is already in the file.
    EXPECT_EQ(readAll(log.path()), QString::fromLatin1(runLogHeader() + *runLogRow(reading("0.1")) +
                                                       *runLogRow(reading("0.2"))));

    RunLog second;
    // The first log is still open under this name, so the second must take a new one instead of
    // overwriting it.
    ASSERT_TRUE(second.open(folder, QStringLiteral("run.csv"), &error));
    EXPECT_EQ(QFileInfo(second.path()).fileName(), QStringLiteral("run (2).csv"));
    second.close();

    // Closing appends the summary rows, here a single one because the text holds a single value.
    // The path stays readable afterwards, but further writes are refused.
    log.close(QStringLiteral("Summary:\n\n  Integrated loudness:\n    I: -23.0 LUFS\n"));
    EXPECT_TRUE(readAll(log.path()).endsWith(QStringLiteral("summary,I,-23.0,LUFS\r\n")));
    EXPECT_FALSE(log.write({reading("0.3")}));

    // A folder that cannot be made is an error, not a silent loss.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RunLog blocked;
    // "file" is an ordinary file, so no folder can be made beneath it.
    EXPECT_FALSE(blocked.open(dir.filePath(QStringLiteral("file/logs")), "run.csv", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(writeWholeFile(dir.filePath(QStringLiteral("file/x.csv")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
}
