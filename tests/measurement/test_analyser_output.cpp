// The output buffer of a running analyser: decoding, batches and the summary; and the end box's
// text made of what it kept.
#include "measurement/analyseroutput.h"
#include "measurement/runend.h"
#include "testpaths.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <QFile>

using namespace quorla;

namespace {

const QByteArray kLine = "[Parsed_ebur128_0 @ 0x1] t: 0.5 TARGET:-23 LUFS    M: -23.0 S: -24.0 "
                         "    I: -25.0 LUFS       LRA:   1.0 LU  FTPK: -20.0 -21.0 dBFS  TPK: "
                         "-20.0 -21.0 dBFS\n";

QByteArray lineAt(const char* time) {
    QByteArray line = kLine;
    return line.replace("0.5", time);
}

QStringList times(const AnalyserOutput::Batch& batch) {
    QStringList t;
    for (const MeterReading& r : batch.readings)
        t.append(r.time);
    return t;
}

} // namespace

TEST(AnalyserOutput, HandlesOnlyWhenTheTextEndsInAControlCharacter) {
    AnalyserOutput out;
    const QByteArray line = lineAt("1.1");
    out.append(line.left(40));
    EXPECT_FALSE(out.batchReady());
    out.append(line.mid(40, line.size() - 41));
    EXPECT_FALSE(out.batchReady());
    out.append("\n");
    ASSERT_TRUE(out.batchReady());
    EXPECT_EQ(times(out.takeBatch()), QStringList({"1.1"}));
    EXPECT_TRUE(out.text().isEmpty());
    // A tab (code 9) ends a batch too; code 14 does not.
    out.append("abc\x0e");
    EXPECT_FALSE(out.batchReady());
    out.append("\t");
    EXPECT_TRUE(out.batchReady());
}

TEST(AnalyserOutput, BatchKeepsMeasurementLinesInOrder) {
    AnalyserOutput out;
    QFile file(QStringLiteral(QUORLA_TEST_DATA_DIR "/ffmpeg/meter-run.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Header lines are dropped; a 9-character line holding "TPK" is not a measurement.
    out.append(file.readAll() + "TPK 12345\n");
    const AnalyserOutput::Batch batch = out.takeBatch();
    EXPECT_TRUE(batch.complete);
    EXPECT_EQ(times(batch), QStringList({"0.1", "5.30829", "12.3"}));
}

TEST(AnalyserOutput, CharacterSplitBetweenReadsStaysWhole) {
    AnalyserOutput out;
    const QByteArray text = "t: 1 M: -23.0 S: -23.0 I: -23.0 LRA: 0.0 FTPK: -1 -1 TPK: -1 "
                            "\xe8\xae\xbe\xf0\x9f\x8e\xa4\n";
    for (int cut = 0; cut < text.size(); ++cut) {
        out.clear();
        out.append(text.left(cut));
        out.append(text.mid(cut));
        EXPECT_EQ(out.text(), QString::fromUtf8(text)) << cut;
    }
    // The byte that ends a split character is not taken for a batch end.
    out.clear();
    out.append("abc\xe2\x80");
    EXPECT_FALSE(out.batchReady());
    out.append("\xa8");
    EXPECT_EQ(out.text(), QStringLiteral("abc") + QChar(0x2028));
}

TEST(AnalyserOutput, InvalidBytesNeverStopTheMeter) {
    AnalyserOutput out;
    out.append("\xff\xfe garbage \xc0\xaf\n" + lineAt("2.0"));
    ASSERT_TRUE(out.batchReady());
    EXPECT_EQ(times(out.takeBatch()), QStringList({"2.0"}));
    // A stream ending inside a character leaves one replacement character.
    out.append("x\xe2\x82");
    out.finish();
    EXPECT_EQ(out.text(), QStringLiteral("x") + QChar(0xfffd));
}

TEST(AnalyserOutput, LineMissingAValueEndsOnlyItsBatch) {
    AnalyserOutput out;
    out.append(lineAt("1.0") + "t: 1.1 M: -1 S: -1 I: -1 LRA: 0 FTPK:\n" + lineAt("1.2"));
    const AnalyserOutput::Batch broken = out.takeBatch();
    EXPECT_FALSE(broken.complete);
    EXPECT_EQ(times(broken), QStringList({"1.0"}));
    out.append(lineAt("1.3"));
    const AnalyserOutput::Batch next = out.takeBatch();
    EXPECT_TRUE(next.complete);
    EXPECT_EQ(times(next), QStringList({"1.3"}));
}

TEST(AnalyserOutput, VeryLongLineIsOneLine) {
    AnalyserOutput out;
    const QByteArray filler(2'000'000, 'x');
    out.append("TPK " + filler + "\n" + lineAt("3.0"));
    const AnalyserOutput::Batch batch = out.takeBatch();
    EXPECT_FALSE(batch.complete); // the long line holds "TPK" but no values
    out.append(filler + " " + lineAt("3.1"));
    EXPECT_EQ(times(out.takeBatch()), QStringList({"3.1"}));
}

TEST(AnalyserOutput, SummaryFromIntegratedLoudnessOn) {
    AnalyserOutput out;
    QFile file(QStringLiteral(QUORLA_TEST_DATA_DIR "/ffmpeg/summary.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    out.append(lineAt("9.9") + file.readAll());
    const QString summary = out.summary();
    EXPECT_TRUE(
        summary.startsWith("Summary:\n\n  Integrated loudness:\n    I:         -23.0 LUFS\n"))
        << summary.toStdString();
    EXPECT_TRUE(summary.endsWith("    Peak:      -23.0 dBFS\n"));
    out.clear();
    out.append("[q] command received. Exiting.\n");
    EXPECT_EQ(out.summary(), "Summary:\n\n");
}

namespace {

QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(QUORLA_TEST_DATA_DIR "/ffmpeg/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Feeds recorded output either whole (a Stop before any batch was handled) or line by line,
// each line handled as a batch as it arrives (a run that ends by itself).
void feed(AnalyserOutput& out, const QByteArray& bytes, bool inBatches) {
    if (!inBatches) {
        out.append(bytes);
    } else {
        int from = 0;
        for (int end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', from)) {
            out.append(bytes.mid(from, end + 1 - from));
            out.takeBatch();
            from = end + 1;
        }
        out.append(bytes.mid(from));
    }
    out.finish();
}

} // namespace

TEST(AnalyserOutput, SummaryIsTheRunsFinalOneNeverTheSetUpOne) {
    // FFmpeg 5.1 prints a summary of an empty trial graph before "Stream mapping:".
    const QByteArray run = fixture("setup-and-final-summary.txt");
    ASSERT_EQ(run.count("Integrated loudness:"), 2);
    for (bool inBatches : {false, true}) {
        AnalyserOutput out;
        feed(out, run, inBatches);
        const QString summary = out.summary();
        EXPECT_TRUE(
            summary.startsWith("Summary:\n\n  Integrated loudness:\n    I:         -23.0 LUFS\n"))
            << summary.toStdString();
        EXPECT_EQ(summary.count("Integrated loudness:"), 1);
        EXPECT_TRUE(summary.endsWith("    Peak:      -23.0 dBFS\n")) << summary.toStdString();
        EXPECT_FALSE(summary.contains("Stream mapping") || summary.contains("t: "));
        EXPECT_TRUE(out.hasSummary());
    }
    // A run that died during set-up printed only the trial summary: no summary at all.
    AnalyserOutput setUpOnly;
    feed(setUpOnly, run.left(run.indexOf("Stream mapping:")), false);
    EXPECT_FALSE(setUpOnly.hasSummary());
}

// The end box's text, from the way the run ended and what FFmpeg printed.
TEST(AnalyserOutput, RunEndTellsWhyAndWhatWasMeasured) {
    using Reason = RunEnd::Reason;
    const QByteArray summary = fixture("setup-and-final-summary.txt");
    const QString shown = "Summary:\n\n  Integrated loudness:\n    I:         -23.0 LUFS\n";
    const struct {
        const char* name;
        QByteArray output;
        Reason reason;
        int exitCode;
        bool crashed;
        QString note; // the window's, first
        QString text; // the box's text begins so
        bool summaryAlone;
    } cases[] = {
        {"stopped with its summary", summary, Reason::Stopped, 0, false, "", shown, true},
        {"stopped for a device gone, with its summary", summary, Reason::Stopped, 0, false,
         "The input device USB (usb.monitor) went away, so the measurement ended.\n\n",
         "The input device USB (usb.monitor) went away, so the measurement ended.\n\n" + shown,
         true},
        // The null sink unloaded mid-run (real FFmpeg 5.1 output): the error, then the summary
        // with its placeholders shown as missing.
        {"the device vanished", fixture("device-vanished.txt"), Reason::EndedByItself, 0, false, "",
         "The measurement stopped by itself.\nFFmpeg said:\n"
         "testsink.monitor: Generic error in an external library\n\nSummary:\n\n"
         "  Integrated loudness:\n    I:         -\n",
         false},
        {"the device missing at Start", "nosuch.monitor: Input/output error\n",
         Reason::EndedByItself, 1, false, "",
         "The measurement stopped by itself.\nFFmpeg said:\nnosuch.monitor: Input/output error\n",
         false},
        {"stopped without a summary",
         "[dshow @ 0000021c] Could not find audio only device with name [Mic]\n"
         "audio=Mic: I/O error\n",
         Reason::Stopped, 1, false, "",
         "The measurement ended without a summary.\nFFmpeg said:\n"
         "Could not find audio only device with name [Mic]\naudio=Mic: I/O error\n",
         false},
        {"crashed", "", Reason::EndedByItself, 0, true, "",
         "The measurement stopped by itself.\nFFmpeg crashed.\n", false},
        {"no reason", "", Reason::EndedByItself, 3, false, "",
         "The measurement stopped by itself.\nFFmpeg gave no reason (exit code 3).\n", false},
        // Ended by Quorla: why first, whatever FFmpeg printed after.
        {"terminated, answering with its summary", summary, Reason::Terminated, 0, false, "",
         "FFmpeg did not stop within 2.5 s of Stop, so Quorla ended it.\n\n" + shown, false},
        {"killed", "", Reason::Killed, 0, true, "",
         "FFmpeg did not stop within 2.5 s of Stop, nor when asked to end, so Quorla killed "
         "it.\n\nThe measurement ended without a summary.\nFFmpeg crashed.\n",
         false},
        {"overflowed", "", Reason::Overflowed, 0, false, "",
         "FFmpeg printed a line of more than 1 MiB without a line end, so its output could not "
         "be read and the run was ended.\n\nThe measurement ended without a summary.\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalyserOutput out;
        feed(out, c.output, true);
        RunEnd end;
        end.reason = c.reason;
        end.exitCode = c.exitCode;
        end.crashed = c.crashed;
        end.graceMs = 2500;
        end.summary = out.summary();
        end.hasSummary = out.hasSummary();
        end.said = out.said();
        const QString text = runEndText(end, c.note);
        EXPECT_TRUE(text.startsWith(c.text)) << text.toStdString();
        EXPECT_EQ(text.count("Integrated loudness:"), c.text.count("Integrated loudness:"));
        EXPECT_EQ(end.summaryAlone(), c.summaryAlone);
    }

    RunEnd failed;
    failed.reason = Reason::FailedToStart;
    failed.program = "/opt/ffmpeg";
    failed.startError = "No such file or directory";
    EXPECT_EQ(runEndText(failed),
              "Could not start the analyser FFmpeg at \"/opt/ffmpeg\": No such file or directory");
    EXPECT_FALSE(failed.summaryAlone());
}

// What an analyser prints is held within bounds, however it prints: a line without an end is
// given up past the line limit (the whole lines before it kept), and lines that never pause at
// a line end are handled in batches once the held text passes its limit.
TEST(AnalyserOutput, HeldTextStaysBounded) {
    {
        SCOPED_TRACE("a line without an end");
        AnalyserOutput out;
        out.append(lineAt("1.0") + "Stream mapping:\n" + QByteArray(1000, 'x'));
        const QByteArray piece(64 * 1024, 'y');
        for (int i = 0; i < 40 && !out.overflowed(); ++i) // 2.5 MiB
            out.append(piece);
        ASSERT_TRUE(out.overflowed());
        EXPECT_LE(out.text().size(), AnalyserOutput::kLineLimit);
        // Nothing more is taken, and the whole lines are still handled.
        out.append(lineAt("2.0"));
        ASSERT_TRUE(out.batchReady());
        EXPECT_EQ(times(out.takeBatch()), QStringList({"1.0"}));
        EXPECT_TRUE(out.text().isEmpty());
    }
    {
        SCOPED_TRACE("lines that never pause at a line end");
        AnalyserOutput out;
        QByteArray stream;
        for (int i = 0; i < 20000; ++i)
            stream += lineAt(QByteArray::number(i).constData());
        int taken = 0;
        int largest = 0;
        // Pieces that end inside a line, as a pipe read of a busy program does.
        for (int at = 0; at < stream.size(); at += 4093) {
            out.append(stream.mid(at, 4093));
            largest = std::max(largest, int(out.text().size()));
            if (out.batchReady() && at + 4093 < stream.size()) {
                const AnalyserOutput::Batch batch = out.takeBatch();
                EXPECT_TRUE(batch.complete);
                taken += int(batch.readings.size());
            }
        }
        out.finish();
        if (out.batchReady())
            taken += int(out.takeBatch().readings.size());
        EXPECT_FALSE(out.overflowed());
        EXPECT_EQ(taken, 20000);
        EXPECT_LE(largest, AnalyserOutput::kHeldLimit + 4093);
    }
}
