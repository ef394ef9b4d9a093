// The program's command line, run as a process: --help and --version without a display, and
// `quorla measure` against Debian's FFmpeg on files FFmpeg makes at test time: records, exit
// codes, shards, resume, interrupts, the PDF report, and the measuring processes.
#include "batch/batchrecord.h"
#include "support/media.h"
#include "support/programrun.h"
#include "support/testenv.h"
#include "support/wait.h"
#include "testpaths.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

using Json = nlohmann::json;
using namespace quorla::test;

namespace {

constexpr double kTolerance = 0.1; // LU or dB, against bare FFmpeg's own summary

using Outcome = ProgramOutcome;

// The program in a private data home (no settings: FFmpeg from the PATH) and without a display.
class Cli : public ::testing::Test {
protected:
    QProcessEnvironment env() const {
        QProcessEnvironment e = programEnvironment(home.path());
        e.insert("QT_QPA_PLATFORM", "xcb"); // a GUI would fail: there is no display
        return e;
    }
    Outcome run(const QStringList& arguments, const QString& cwd = QString()) const {
        return runProgram(QStringLiteral(QUORLA_PROGRAM), arguments,
                          cwd.isEmpty() ? dir.path() : cwd, env());
    }
    // Starts the program as run() does, not waiting for it.
    void start(QProcess& p, const QStringList& arguments) const {
        startProgram(p, QStringLiteral(QUORLA_PROGRAM), arguments, dir.path(), env());
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    quorla::test::PrivateDataHome home;
    QTemporaryDir dir;
};

QString file(const Json& record) {
    return QString::fromStdString(record["file"].get<std::string>());
}

TEST_F(Cli, HelpAndVersionNeedNoDisplay) {
    for (const QStringList& args :
         {QStringList{"--help"}, QStringList{"-h"}, QStringList{"measure", "--help"}}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 0) << r.err.constData();
        EXPECT_TRUE(r.out.contains("quorla measure [OPTION...] PATH...")) << r.out.constData();
        EXPECT_TRUE(r.out.contains("--shard K/N"));
        // Every exit status an interrupt gives is told.
        EXPECT_TRUE(r.out.contains("130, 143 or 129 interrupted (Ctrl+C, SIGTERM, SIGHUP)"))
            << r.out.constData();
        // With an example for a podcast episode and one for a music album.
        EXPECT_TRUE(r.out.contains("  quorla measure --standard podcast ")) << r.out.constData();
        EXPECT_TRUE(r.out.contains("  quorla measure --album ")) << r.out.constData();
    }
    const Outcome v = run({"--version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_TRUE(v.out.startsWith("Quorla " QUORLA_VERSION "\n")) << v.out.constData();
    EXPECT_TRUE(v.out.contains("GPL-3.0-or-later"));
    EXPECT_TRUE(v.out.contains("FFmpeg"));
}

TEST_F(Cli, HelpFitsEightyColumns) {
    for (const QStringList& args : {QStringList{"--help"}, QStringList{"measure", "--help"}}) {
        const Outcome r = run(args);
        ASSERT_EQ(r.code, 0);
        const QStringList lines = QString::fromUtf8(r.out).split('\n');
        ASSERT_GT(lines.size(), 20);
        for (const QString& line : lines) {
            EXPECT_LE(line.size(), 80) << line.toStdString();
            EXPECT_FALSE(line.contains('\t')) << line.toStdString();
        }
    }
}

// Read before Qt looks for a display: the same one line and exit code 2 with Qt's X11
// platform and no X server (chosen or by default), and with a screen Qt can open.
TEST_F(Cli, WrongCommandLineIsOneLineAndExitCodeTwoWithOrWithoutADisplay) {
    struct Wrong {
        QStringList args;
        QString says;
    };
    const std::vector<Wrong> wrongs = {
        {{"--bogus"}, "quorla: unknown option --bogus (see quorla --help)\n"},
        {{"-x"}, "quorla: unknown option -x (see quorla --help)\n"},
        {{"a.wav", "--bogus", "--help"}, "quorla: unknown option --bogus (see quorla --help)\n"},
        {{"-style", "Fusion", "-bogus"}, "quorla: unknown option -bogus (see quorla --help)\n"},
        {{"-platform"}, "quorla: -platform needs a value (see quorla --help)\n"},
        {{"measure", "--bogus", "a.wav"},
         "quorla: unknown option --bogus (see quorla measure "
         "--help)\n"},
    };
    for (const char* platform : {"", "xcb", "offscreen"}) {
        QProcessEnvironment e = env();
        if (*platform)
            e.insert("QT_QPA_PLATFORM", platform);
        else
            e.remove("QT_QPA_PLATFORM");
        for (const Wrong& w : wrongs) {
            SCOPED_TRACE(platform + (" " + w.args.join(' ')).toStdString());
            QProcess p;
            p.setProcessEnvironment(e);
            p.setWorkingDirectory(dir.path());
            p.start(QStringLiteral(QUORLA_PROGRAM), w.args);
            ASSERT_TRUE(p.waitForFinished(60000));
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 2);
            EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardError()), w.says);
            EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
        }
    }
    // Qt's own options before --version are let through to it, values and all.
    const Outcome v = run({"-platform", "offscreen", "-reverse", "--version"});
    EXPECT_EQ(v.code, 0) << v.err.constData();
    EXPECT_TRUE(v.out.startsWith("Quorla ")) << v.out.constData();
}

// A right command line for the window, with no X server to show it on: one line, not Qt's
// abort.
TEST_F(Cli, WindowWithoutADisplaySaysSo) {
    for (const char* platform : {"", "xcb"}) {
        QProcessEnvironment e = env();
        if (*platform)
            e.insert("QT_QPA_PLATFORM", platform);
        else
            e.remove("QT_QPA_PLATFORM");
        QProcess p;
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(QUORLA_PROGRAM), {"a.wav"});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << platform;
        EXPECT_EQ(p.exitCode(), 1) << platform;
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.startsWith("quorla: no display")) << err.constData();
        EXPECT_EQ(err.count('\n'), 1) << err.constData();
    }
}

TEST_F(Cli, BadCommandLinesSayWhyAndMeasureNothing) {
    for (const QStringList& args :
         {QStringList{"measure"}, QStringList{"measure", "--jobs", "0", "a.wav"},
          QStringList{"measure", "--format", "xml", "a.wav"},
          QStringList{"measure", "--standard", "loud", "a.wav"},
          QStringList{"measure", "--shard", "3/2", "a.wav"},
          QStringList{"measure", "--bogus", "a.wav"}, QStringList{"measure", "--jobs"}}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.startsWith("quorla: ")) << r.err.constData();
    }
}

// Every kind of input in one run, records in the order given, figures as bare FFmpeg's.
TEST_F(Cli, MeasuresEveryKindOfFileInTheOrderGiven) {
    struct Kind {
        const char* name;
        QStringList make; // FFmpeg arguments; empty: not made by FFmpeg
        bool measurable;
    };
    const std::vector<Kind> kinds = {
        {"tone.wav", {"-f", "lavfi", "-i", "sine=frequency=1000:duration=6", "-ac", "2"}, true},
        {"noise.flac", {"-f", "lavfi", "-i", "anoisesrc=d=6:c=pink:a=0.2", "-ac", "2"}, true},
        {"silence.wav", {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "4"}, true},
        {"mono.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=5"}, true},
        {"surround.wav",
         {"-f", "lavfi", "-i", "anoisesrc=d=5:a=0.1", "-af",
          "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0"},
         true},
        {"music.mp3", {"-f", "lavfi", "-i", "sine=frequency=330:duration=5", "-ac", "2"}, true},
        {"notmedia.wav", {}, false},
        {"missing.flac", {}, false},
    };
    QStringList args{"measure", "--jobs", "3", "--standard", "ebu"};
    for (const Kind& k : kinds) {
        if (!k.make.isEmpty()) {
            ASSERT_TRUE(makeMedia(path(k.name), k.make)) << k.name;
        }
        args << k.name;
    }
    QFile text(path("notmedia.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are words, not sound\n");
    text.close();

    const Outcome r = run(args);
    EXPECT_EQ(r.code, 2) << r.err.constData();         // some could not be measured
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData(); // not a terminal: no progress line
    const std::vector<Json> records = jsonLines(r.out);
    ASSERT_EQ(records.size(), kinds.size()) << r.out.constData();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const Kind& k = kinds[i];
        const Json& rec = records[i];
        SCOPED_TRACE(k.name);
        EXPECT_EQ(file(rec), k.name);
        EXPECT_TRUE(rec.contains("pass"));
        if (!k.measurable) {
            ASSERT_TRUE(rec.contains("error"));
            EXPECT_FALSE(rec["error"].get<std::string>().empty());
            EXPECT_FALSE(rec["pass"].get<bool>());
            continue;
        }
        EXPECT_FALSE(rec.contains("error")) << rec.dump();
        const BareFigures bare = bareFigures(path(k.name));
        if (bare.I > -70) {
            EXPECT_NEAR(rec["integrated_lufs"].get<double>(), bare.I, kTolerance);
        } else {
            EXPECT_TRUE(rec["integrated_lufs"].is_null()) << rec.dump(); // nothing passed the gate
        }
        if (std::isfinite(bare.TP))
            EXPECT_NEAR(rec["true_peak_dbtp"].get<double>(), bare.TP, kTolerance);
        else
            EXPECT_TRUE(rec["true_peak_dbtp"].is_null());
        EXPECT_GT(rec["duration_s"].get<double>(), 3.9);
        EXPECT_TRUE(rec.contains("size_bytes") && rec.contains("modified"));
        EXPECT_FALSE(rec["pass"].get<bool>()); // none of them is at -23 LUFS
    }
    EXPECT_TRUE(
        QString::fromStdString(records[7]["error"].get<std::string>()).contains("No such file"));
}

// A record says what was measured: the audio decoded (not what the header claimed), a warning
// where that falls short of the header, and the stream; in both formats.
TEST_F(Cli, ARecordSaysWhatWasMeasured) {
    ASSERT_TRUE(makeMedia(path("whole.wav"),
                          {"-f", "lavfi", "-i", "sine=frequency=1000:duration=8", "-ac", "2"}));
    QFile::copy(path("whole.wav"), path("cut.wav"));
    QFile cut(path("cut.wav"));
    ASSERT_TRUE(cut.resize(cut.size() / 2));

    const Outcome json = run({"measure", "whole.wav", "cut.wav"});
    EXPECT_EQ(json.code, 0) << json.err.constData(); // a warning is no failure
    const std::vector<Json> records = jsonLines(json.out);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].contains("warning")) << records[0].dump();
    EXPECT_NEAR(records[0]["duration_s"].get<double>(), 8, 0.01);
    EXPECT_NEAR(records[1]["duration_s"].get<double>(), 4, 0.01);
    ASSERT_TRUE(records[1].contains("warning")) << records[1].dump();
    const std::string warning = records[1]["warning"].get<std::string>();
    EXPECT_NE(warning.find("s of audio decoded of the 8.00 s its header tells"), std::string::npos)
        << warning;
    for (const Json& record : records) {
        EXPECT_EQ(record["stream"], 0);
        EXPECT_EQ(record["codec"], "pcm_s16le");
        EXPECT_EQ(record["channels"], 2);
        EXPECT_EQ(record["sample_rate"], 44100);
    }

    const Outcome csv = run({"measure", "--format", "csv", "whole.wav", "cut.wav"});
    EXPECT_EQ(csv.code, 0) << csv.err.constData();
    const std::vector<quorla::CsvRow> rows = quorla::csvRows(csv.out);
    ASSERT_EQ(rows.size(), 3u);
    const int column = rows[0].fields.indexOf("warning");
    ASSERT_GE(column, 0) << rows[0].text.constData();
    EXPECT_EQ(rows[1].fields.value(column), "");
    EXPECT_EQ(rows[2].fields.value(column).toStdString(), warning);
    EXPECT_EQ(rows[2].fields.value(rows[0].fields.indexOf("duration_s")).toDouble(),
              records[1]["duration_s"].get<double>());
}

TEST_F(Cli, ExitCodesTellPassedFailedAndUnmeasured) {
    // A stereo 1 kHz sine at -23 dBFS is -23.0 LUFS (EBU Tech 3341, case 1).
    ASSERT_TRUE(makeMedia(path("at23.wav"), {"-f", "lavfi", "-i", "sine=frequency=1000:duration=6",
                                             "-af", "pan=stereo|c0=c0|c1=c0,volume=-4.94dB"}));
    ASSERT_TRUE(makeMedia(path("loud.wav"), {"-f", "lavfi", "-i", "sine=frequency=1000:duration=6",
                                             "-af", "volume=12dB", "-ac", "2"}));
    Outcome r = run({"measure", "--standard", "ebu", "at23.wav"});
    EXPECT_EQ(r.code, 0) << r.out.constData();
    EXPECT_TRUE(jsonLines(r.out).at(0)["pass"].get<bool>());
    r = run({"measure", "--standard", "ebu", "at23.wav", "loud.wav"});
    EXPECT_EQ(r.code, 1) << r.out.constData();
    EXPECT_FALSE(jsonLines(r.out).at(1)["pass"].get<bool>());
    r = run({"measure", "at23.wav", "loud.wav"}); // no standard: nothing fails one
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(jsonLines(r.out).at(0).contains("pass"));
    r = run({"measure", "--standard", "ebu", "at23.wav", "gone.wav"});
    EXPECT_EQ(r.code, 2);
    // ATSC allows +/- 2 LU around -24 LUFS.
    r = run({"measure", "--standard", "atsc", "at23.wav"});
    EXPECT_EQ(r.code, 0) << r.out.constData();
}

// A folder of short files: every shard of 1/N ... N/N together is the whole list, once.
TEST_F(Cli, ShardsCoverTheListWithoutOverlapAndMergeByConcatenation) {
    QDir().mkpath(path("lib/b"));
    ASSERT_TRUE(makeMedia(path("lib/a0.wav"), {"-f", "lavfi", "-i", "sine=duration=1"}));
    QStringList names{"lib/a0.wav"};
    for (int i = 1; i < 10; ++i) {
        const QString name = QStringLiteral("lib/%1/t%2.WAV").arg(i % 2 ? "b" : ".").arg(i);
        QFile::copy(path("lib/a0.wav"), path(name));
        names << QDir::cleanPath(name);
    }
    QFile(path("lib/readme.txt")).open(QIODevice::WriteOnly); // no media suffix: left out
    const Outcome whole = run({"measure", "--format", "csv", "lib"});
    ASSERT_EQ(whole.code, 0) << whole.err.constData();
    QStringList wholeLines = QString::fromUtf8(whole.out).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(wholeLines.size(), 11); // header and ten files
    EXPECT_TRUE(wholeLines[0].startsWith("file,integrated_lufs,range_lu,true_peak_dbtp,"
                                         "max_momentary_lufs,max_short_term_lufs,duration_s,"
                                         "pass,error"));

    constexpr int kShards = 3;
    QByteArray merged;
    QSet<QString> seen;
    for (int k = 1; k <= kShards; ++k) {
        const QString out = path(QStringLiteral("part%1.csv").arg(k));
        const Outcome r = run({"measure", "--shard", QStringLiteral("%1/%2").arg(k).arg(kShards),
                               "--output", out, "lib"});
        ASSERT_EQ(r.code, 0) << r.err.constData();
        EXPECT_TRUE(r.out.isEmpty());
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        merged += f.readAll();
    }
    QStringList mergedLines = QString::fromUtf8(merged).split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(mergedLines.first(), wholeLines.first()); // one header, from the first shard
    EXPECT_EQ(mergedLines.count(wholeLines.first()), 1);
    QStringList files;
    for (const QString& line : mergedLines.mid(1))
        files << line.section(',', 0, 0);
    QStringList expected;
    for (const QString& line : wholeLines.mid(1))
        expected << line.section(',', 0, 0);
    EXPECT_EQ(QSet<QString>(files.begin(), files.end()).size(), files.size()); // no overlap
    files.sort();
    expected.sort();
    EXPECT_EQ(files, expected);

    // The split does not depend on the order the paths are given in.
    QStringList forward = names, backward = names;
    std::reverse(backward.begin(), backward.end());
    const auto shardFiles = [this](const QStringList& paths) {
        QStringList got;
        for (const Json& rec : jsonLines(run(QStringList{"measure", "--shard", "2/3"} + paths).out))
            got << file(rec);
        got.sort();
        return got;
    };
    EXPECT_EQ(shardFiles(forward), shardFiles(backward));
}

TEST_F(Cli, ARerunSkipsFilesMeasuredAndUnchanged) {
    for (const char* name : {"one.wav", "two.wav", "three.wav"})
        ASSERT_TRUE(makeMedia(path(name), {"-f", "lavfi", "-i", "sine=duration=2"}));
    const QString out = path("records.jsonl");
    const QStringList args{"measure", "--output",  out,       "one.wav",
                           "two.wav", "three.wav", "four.wav"};
    Outcome r = run(args);
    EXPECT_EQ(r.code, 2); // four.wav is missing
    const auto records = [&out] {
        QFile f(out);
        f.open(QIODevice::ReadOnly);
        return jsonLines(f.readAll());
    };
    ASSERT_EQ(records().size(), 4u);

    // Nothing changed: the three measured files are skipped, the missing one is tried again.
    ASSERT_TRUE(makeMedia(path("four.wav"), {"-f", "lavfi", "-i", "sine=duration=2"}));
    r = run(args);
    EXPECT_EQ(r.code, 0) << r.err.constData();
    std::vector<Json> now = records();
    ASSERT_EQ(now.size(), 4u);
    QStringList order;
    for (const Json& rec : now)
        order << file(rec);
    EXPECT_EQ(order, (QStringList{"one.wav", "two.wav", "three.wav", "four.wav"}));
    EXPECT_FALSE(now[3].contains("error"));
    const std::string twoBefore = now[1].dump();

    // two.wav changes (its size and time): only it is measured again.
    ASSERT_TRUE(makeMedia(path("two.wav"), {"-f", "lavfi", "-i", "sine=duration=3"}));
    QFile(path("one.wav")).open(QIODevice::ReadOnly); // read, not changed
    r = run(args);
    EXPECT_EQ(r.code, 0);
    now = records();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(file(now.back()), "two.wav");
    EXPECT_NE(now.back().dump(), twoBefore);
    EXPECT_NEAR(now.back()["duration_s"].get<double>(), 3, 0.2);

    // An output that is not Quorla's is left alone.
    const QString foreign = path("notes.txt");
    QFile f(foreign);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("my notes\n");
    f.close();
    r = run({"measure", "--output", foreign, "one.wav"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("notes.txt")) << r.err.constData();
    EXPECT_EQ(quorla::test::readText(foreign), "my notes\n");
}

TEST_F(Cli, InterruptStopsEveryWorkerAndWritesNoHalfRecord) {
    // Long enough that the workers are still measuring when the signal comes.
    ASSERT_TRUE(makeMedia(path("long.flac"), {"-f", "lavfi", "-i", "anoisesrc=d=3600:r=8000"}));
    QFile::copy(path("long.flac"), path("long2.flac"));
    ASSERT_TRUE(makeMedia(path("short.wav"), {"-f", "lavfi", "-i", "sine=duration=1"}));
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        QFile::remove(path("out.jsonl"));
        QProcess p;
        start(p, {"measure", "--jobs", "2", "--output", "out.jsonl", "short.wav", "long.flac",
                  "long2.flac"});
        ASSERT_TRUE(p.waitForStarted());
        // The short file's record is written; the long ones are being measured.
        ASSERT_TRUE(waitUntil(
            [&] { return quorla::test::readText(path("out.jsonl")).contains("short.wav"); },
            30000));
        ::kill(pid_t(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 128 + signal);
        // Only whole records of finished files: no "cancelled" record, no half line.
        const QString out = quorla::test::readText(path("out.jsonl"));
        EXPECT_TRUE(out.endsWith('\n'));
        EXPECT_EQ(out.count('\n'), 1) << out.toStdString();
        EXPECT_FALSE(out.contains("long")) << out.toStdString();
    }
    // A resumed run completes the rest.
    const Outcome r = run({"measure", "--jobs", "2", "--output", "out.jsonl", "short.wav"});
    EXPECT_EQ(r.code, 0) << r.err.constData();
}

TEST_F(Cli, ReportIsAOnePagePdfWithFiguresVerdictAndGraph) {
    ASSERT_TRUE(makeMedia(path("at23.wav"), {"-f", "lavfi", "-i", "sine=frequency=1000:duration=75",
                                             "-af", "pan=stereo|c0=c0|c1=c0,volume=-4.94dB"}));
    const Outcome r = run({"measure", "--standard", "ebu", "--report", "reports", "at23.wav"});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    const QString pdf = path("reports/at23.wav.pdf");
    ASSERT_TRUE(QFile::exists(pdf));

    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    // The figures are the record's, to its two decimals.
    const Json record = jsonLines(r.out).at(0);
    const auto figure = [&record](const char* key) {
        return QString::number(record[key].get<double>(), 'f', 2);
    };
    EXPECT_NEAR(record["integrated_lufs"].get<double>(), -23, kTolerance);
    for (const QString& expected :
         {QStringLiteral("Loudness report"), QStringLiteral("at23.wav"),
          QStringLiteral("Short-term loudness over the whole file"),
          QStringLiteral("Duration: 1:15.0"), QStringLiteral("File date: "),
          QStringLiteral("Measured: "),
          QStringLiteral("EBU R128: -23 LUFS ± 0.5 LU (± 1 LU live), true peak at most -1 dBTP"),
          QStringLiteral("Verdict: passed"),
          "Integrated loudness (I): " + figure("integrated_lufs") + " LUFS",
          "Loudness range (LRA): " + figure("range_lu") + " LU",
          "True peak (TP): " + figure("true_peak_dbtp") + " dBTP",
          "Maximum momentary loudness: " + figure("max_momentary_lufs") + " LUFS",
          "Maximum short-term loudness: " + figure("max_short_term_lufs") + " LUFS",
          QStringLiteral("0:00"), QStringLiteral("1:00"), QStringLiteral("time (m:ss)")})
        EXPECT_TRUE(words.contains(expected)) << expected.toStdString() << "\n"
                                              << words.toStdString();
    QProcess info;
    info.start("pdfinfo", {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput())
                    .contains(QRegularExpression("Pages:\\s+1\\n")));

    // The rendered page: the green target band and the blue curve inside it.
    QProcess render;
    render.start("pdftoppm", {"-png", "-r", "60", "-singlefile", pdf, path("page")});
    ASSERT_TRUE(render.waitForFinished(30000));
    const QImage page(path("page.png"));
    ASSERT_FALSE(page.isNull());
    int band = 0, curve = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (c.green() > c.red() + 20 && c.green() > c.blue() + 20)
                ++band;
            if (c.blue() > c.red() + 60 && c.blue() > c.green() + 20)
                ++curve;
        }
    EXPECT_GT(band, 500);
    EXPECT_GT(curve, 100);
    if (!qEnvironmentVariableIsEmpty("QUORLA_KEEP_REPORT"))
        QFile::copy(path("page.png"), qEnvironmentVariable("QUORLA_KEEP_REPORT"));
}

// On a terminal (a pseudo-terminal made by util-linux's script) a progress line is shown.
TEST_F(Cli, AProgressLineOnlyOnATerminal) {
    if (QStandardPaths::findExecutable("script").isEmpty())
        GTEST_SKIP() << "no script program";
    ASSERT_TRUE(makeMedia(path("a.wav"), {"-f", "lavfi", "-i", "sine=duration=1"}));
    QProcess p;
    p.setProcessEnvironment(env());
    p.setWorkingDirectory(dir.path());
    p.start("script",
            {"-qec", QStringLiteral("'%1' measure a.wav").arg(QUORLA_PROGRAM), "/dev/null"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray shown = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << shown.constData();
    EXPECT_TRUE(shown.contains("\r\x1b[Kquorla: 0 of 1 done; a.wav")) << shown.constData();
    EXPECT_TRUE(shown.contains("\"file\":\"a.wav\""));
}

namespace {

// What a terminal shows once these bytes are written to it: text overwrites from the cursor,
// a carriage return goes back to the line's start, "ESC [ K" erases to the line's end.
QStringList screen(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    QStringList lines{QString()};
    int column = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        QString& line = lines.last();
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.append(QString());
            column = 0;
        } else if (text.mid(i, 3) == QLatin1String("\x1b[K")) {
            line.truncate(column);
            i += 2;
        } else {
            if (line.size() <= column)
                line = line.leftJustified(column) + c;
            else
                line[column] = c;
            ++column;
        }
    }
    return lines;
}

} // namespace

// Records and the progress line share the terminal: each record starts on a clean line, the
// line tells the files that could not be measured apart from those that failed the standard,
// and the long file shows how far it has come.
TEST_F(Cli, ProgressLineMakesWayForRecordsOnATerminal) {
    if (QStandardPaths::findExecutable("script").isEmpty())
        GTEST_SKIP() << "no script program";
    ASSERT_TRUE(makeMedia(path("short.wav"), {"-f", "lavfi", "-i", "sine=duration=2"}));
    // Long enough to be measured still when the record of the file that could not be
    // measured is written.
    ASSERT_TRUE(makeMedia(path("long.flac"),
                          {"-f", "lavfi", "-i", "sine=duration=1800:sample_rate=48000"}));
    QFile text(path("words.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are words, not sound\n");
    text.close();

    QProcess p;
    p.setProcessEnvironment(env());
    p.setWorkingDirectory(dir.path());
    p.start("script", {"-qec",
                       QStringLiteral("'%1' measure --jobs 2 --standard ebu short.wav words.wav "
                                      "long.flac")
                           .arg(QUORLA_PROGRAM),
                       "/dev/null"});
    ASSERT_TRUE(p.waitForFinished(300000));
    const QByteArray shown = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 2) << shown.constData();

    QStringList records;
    for (const QString& line : screen(shown)) {
        if (line.trimmed().isEmpty())
            continue;
        EXPECT_TRUE(line.startsWith("{\"file\":")) << "on the screen: " << line.toStdString();
        records << line;
    }
    ASSERT_EQ(records.size(), 3) << shown.constData();
    EXPECT_TRUE(records[0].contains("short.wav") && records[1].contains("words.wav") &&
                records[2].contains("long.flac"));
    EXPECT_TRUE(shown.contains("quorla: 2 of 3 done, 1 not measurable, 1 failed the standard; "
                               "long.flac"))
        << shown.constData();
    // How far it had come when the line was drawn depends on the machine's speed.
    EXPECT_TRUE(QRegularExpression(R"(; long\.flac (100|[1-9][0-9]?)%)")
                    .match(QString::fromUtf8(shown))
                    .hasMatch())
        << shown.constData();
}

// A run that resumes an output file says what it kept and what is left, on a terminal.
TEST_F(Cli, ResumedRunTellsWhatItKeptAndWhatItMeasures) {
    if (QStandardPaths::findExecutable("script").isEmpty())
        GTEST_SKIP() << "no script program";
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        ASSERT_TRUE(makeMedia(path(name), {"-f", "lavfi", "-i", "sine=duration=1"}));
    ASSERT_EQ(run({"measure", "-o", "out.json", "a.wav", "b.wav"}).code, 0);
    QProcess p;
    p.setProcessEnvironment(env());
    p.setWorkingDirectory(dir.path());
    p.start("script",
            {"-qec",
             QStringLiteral("'%1' measure -o out.json a.wav b.wav c.wav").arg(QUORLA_PROGRAM),
             "/dev/null"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray shown = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << shown.constData();
    EXPECT_TRUE(shown.contains("quorla: resuming out.json: 2 records kept, 1 file to measure\r\n"))
        << shown.constData();
    EXPECT_EQ(jsonLines(readText(path("out.json")).toUtf8()).size(), 3u);
}

// Files are measured in the program, whatever FFmpeg the settings name, and the settings are
// only read: their file keeps its bytes (a broken one stays for the window to tell of), and
// none is made where there was none.
TEST_F(Cli, FilesAreMeasuredWithoutAnFFmpegProgramAndTheSettingsAreOnlyRead) {
    const QString standIn = quorla::test::writeScript(
        dir.path(), "ffmpeg", "echo '[error] the stand-in refuses' >&2\nexit 1\n");
    const QString settings = home.quorlaFolder() + "/preferences.json";
    ASSERT_TRUE(makeMedia(path("a.wav"), {"-f", "lavfi", "-i", "sine=duration=1"}));
    const Outcome version = run({"--version"});
    const struct {
        const char* what;
        bool standIn;                     // the settings name the stand-in as FFmpeg and FFprobe
        std::optional<QByteArray> broken; // else these bytes are the file
    } cases[] = {
        {"an FFmpeg that refuses everything", true, std::nullopt},
        {"a broken file", false, QByteArray(R"({"version": "1.0.1", "FFmpeg": ")")},
        {"no file", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(home.quorlaFolder()).removeRecursively();
        if (c.standIn) {
            ASSERT_TRUE(quorla::test::writePrefsFile(
                home.quorlaFolder(),
                {{"FFmpeg", standIn.toStdString()}, {"FFprobe", standIn.toStdString()}}));
        }
        if (c.broken) {
            ASSERT_TRUE(QDir().mkpath(home.quorlaFolder()));
            QFile file(settings);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.broken);
        }
        const bool hadFile = QFileInfo::exists(settings);
        const QByteArray before = readBytes(settings);

        const Outcome r = run({"measure", "a.wav"});
        EXPECT_EQ(r.code, 0) << r.err.constData();
        const Json record = jsonLines(r.out).at(0);
        EXPECT_FALSE(record.contains("error"));
        // The record names the libraries that measured it, as --version does.
        ASSERT_TRUE(record.contains("ffmpeg"));
        const std::string libraries = record["ffmpeg"].get<std::string>();
        EXPECT_NE(libraries.find("libavcodec "), std::string::npos) << libraries;
        EXPECT_TRUE(version.out.contains(QByteArray::fromStdString(libraries)))
            << version.out.constData();

        if (hadFile) {
            EXPECT_EQ(readBytes(settings), before);
            EXPECT_EQ(QDir(home.quorlaFolder())
                          .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                      QStringList{"preferences.json"});
        } else {
            EXPECT_FALSE(QFileInfo::exists(home.quorlaFolder()));
        }
    }
}

// --- Records a cluster can trust ---

// Lines of a records file.
std::vector<Json> recordsIn(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return jsonLines(f.readAll());
}

QStringList filesOf(const std::vector<Json>& records) {
    QStringList files;
    for (const Json& rec : records)
        files << file(rec);
    return files;
}

// A folder of `count` short files (copies of one): names "t00.wav"... after `prefix`.
void makeLibrary(const QString& folder, int count, double seconds = 0.5,
                 const QString& prefix = QString()) {
    QDir().mkpath(folder);
    const QString first = folder + "/" + prefix + "t00.wav";
    ASSERT_TRUE(
        makeMedia(first, {"-f", "lavfi", "-i", QStringLiteral("sine=duration=%1").arg(seconds)}));
    for (int i = 1; i < count; ++i)
        ASSERT_TRUE(
            QFile::copy(first, folder + "/" + prefix +
                                   QStringLiteral("t%1.wav").arg(i, 2, 10, QLatin1Char('0'))));
}

// A record is of one stream of its file: a run that picks another stream measures again, and a
// run back on the first one does too, in both formats.
TEST_F(Cli, AResumedRunKeepsOnlyRecordsOfTheStreamItMeasures) {
    ASSERT_TRUE(makeMedia(path("two.mka"),
                          {"-f", "lavfi", "-i", "sine=frequency=1000:duration=3", "-f", "lavfi",
                           "-i", "sine=frequency=1000:duration=3", "-filter_complex",
                           "[1]volume=-12dB[q]", "-map", "0", "-map", "[q]", "-c:a", "pcm_s16le"}));
    for (const char* out : {"r.jsonl", "r.csv"}) {
        SCOPED_TRACE(out);
        std::optional<double> loud;
        for (const QStringList& choice : {QStringList{}, QStringList{"--stream", "1"},
                                          QStringList{"--stream", "1"}, QStringList{}}) {
            SCOPED_TRACE(choice.join(' ').toStdString());
            const Outcome r =
                run(QStringList{"measure", "-o", out} + choice + QStringList{"two.mka"});
            ASSERT_EQ(r.code, 0) << r.err.constData();
            const QByteArray now = quorla::test::readText(path(out)).toUtf8();
            int stream = -1;
            double integrated = 0;
            if (QString(out).endsWith(".csv")) {
                const std::vector<quorla::CsvRow> rows = quorla::csvRows(now);
                ASSERT_EQ(rows.size(), 2u) << now.constData();
                stream = rows[1].fields[rows[0].fields.indexOf("stream")].toInt();
                integrated = rows[1].fields[rows[0].fields.indexOf("integrated_lufs")].toDouble();
            } else {
                const std::vector<Json> records = jsonLines(now);
                ASSERT_EQ(records.size(), 1u) << now.constData();
                stream = records[0]["stream"].get<int>();
                integrated = records[0]["integrated_lufs"].get<double>();
            }
            EXPECT_EQ(stream, choice.isEmpty() ? 0 : 1);
            if (!loud)
                loud = integrated;
            EXPECT_NEAR(integrated, choice.isEmpty() ? *loud : *loud - 12, 0.2);
        }
    }
}

TEST_F(Cli, AResumedRunJudgesByItsOwnStandard) {
    // At -23 LUFS: passes EBU R128, fails the streaming target of -14 LUFS.
    ASSERT_TRUE(makeMedia(path("at23.wav"), {"-f", "lavfi", "-i", "sine=frequency=1000:duration=4",
                                             "-af", "pan=stereo|c0=c0|c1=c0,volume=-4.94dB"}));
    for (const char* out : {"r.jsonl", "r.csv"}) {
        SCOPED_TRACE(out);
        Outcome r = run({"measure", "-o", out, "at23.wav"});
        ASSERT_EQ(r.code, 0) << r.err.constData();
        const QString before = quorla::test::readText(path(out));
        struct Step {
            QStringList standard;
            int code;
            const char* pass; // the verdict's text in the record; "" none
        };
        const Step steps[] = {{{"--standard", "ebu"}, 0, "true"},
                              {{"--standard", "streaming"}, 1, "false"},
                              {{"--standard", "ebu"}, 0, "true"},
                              {{}, 0, ""}};
        for (const Step& step : steps) {
            SCOPED_TRACE(step.standard.join(' ').toStdString());
            r = run(QStringList{"measure", "-o", out} + step.standard + QStringList{"at23.wav"});
            EXPECT_EQ(r.code, step.code) << r.err.constData();
            const QString now = quorla::test::readText(path(out));
            // One record, kept (not measured again: the same modification stamp), judged anew.
            const QStringList lines = now.split('\n', Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), QString(out).endsWith(".csv") ? 2 : 1) << now.toStdString();
            const QString record = lines.last();
            if (QString(out).endsWith(".csv")) {
                const std::vector<quorla::CsvRow> rows = quorla::csvRows(now.toUtf8());
                ASSERT_EQ(rows.size(), 2u);
                const QStringList header = rows[0].fields;
                const QStringList fields = rows[1].fields;
                ASSERT_EQ(fields.size(), header.size()) << record.toStdString();
                EXPECT_EQ(fields[header.indexOf("pass")], step.pass);
                EXPECT_EQ(fields[header.indexOf("standard")], step.standard.value(1));
            } else {
                const Json rec = Json::parse(record.toStdString());
                EXPECT_EQ(rec.contains("pass"), *step.pass != 0) << rec.dump();
                if (*step.pass) {
                    EXPECT_EQ(rec["pass"].get<bool>(), std::string(step.pass) == "true");
                }
                EXPECT_EQ(rec.value("standard", std::string()),
                          step.standard.value(1).toStdString());
            }
        }
        const QString last = quorla::test::readText(path(out));
        EXPECT_EQ(last, before) << "judged back to no standard, the record is as first written";
    }
}

// The same library spelt three ways (relative, absolute, through a link to the folder) splits
// the same, and a resumed output matches its records by the file itself.
TEST_F(Cli, ShardsAndResumeDoNotDependOnHowAPathIsSpelt) {
    makeLibrary(path("rel/lib"), 12, 0.3);
    QDir().mkpath(path("elsewhere"));
    ASSERT_TRUE(QFile::link(path("rel/lib"), path("elsewhere/lib")));
    const QStringList spellings = {"lib", path("rel/lib"), path("elsewhere/lib") + "/"};
    QStringList names;
    for (int k = 1; k <= 3; ++k) {
        const QString out = path(QStringLiteral("part%1.jsonl").arg(k));
        const Outcome r = run({"measure", "--jobs", "2", "--shard", QStringLiteral("%1/3").arg(k),
                               "-o", out, spellings[k - 1]},
                              path("rel"));
        ASSERT_EQ(r.code, 0) << r.err.constData();
        for (const Json& rec : recordsIn(out))
            names << QFileInfo(file(rec)).fileName();
    }
    EXPECT_EQ(names.size(), 12) << names.join(' ').toStdString();
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 12);

    // Resumed under another spelling: nothing is measured twice, nothing is listed twice.
    const QString out = path("rel/out.csv");
    Outcome r = run({"measure", "--jobs", "2", "-o", "out.csv", "lib"}, path("rel"));
    ASSERT_EQ(r.code, 0) << r.err.constData();
    const QString first = quorla::test::readText(out);
    for (const QString& spelling : spellings) {
        r = run({"measure", "--jobs", "2", "-o", out, spelling}, path("rel"));
        ASSERT_EQ(r.code, 0) << r.err.constData();
        EXPECT_EQ(quorla::test::readText(out), first) << spelling.toStdString();
    }
}

// A second run given the output of a run under way is refused and touches nothing; the first
// run's records are all there when it ends. The first run is held under way by a FIFO it reads
// last, fed only once the second run has been refused.
TEST_F(Cli, TwoRunsOnOneOutputLoseNoRecords) {
    makeLibrary(path("lib"), 6, 0.5);
    makeLibrary(path("other"), 2, 0.3);
    ASSERT_TRUE(makeMedia(path("fed.wav"), {"-f", "lavfi", "-i", "sine=duration=1"}));
    ASSERT_EQ(QProcess::execute("mkfifo", {path("pipe.wav")}), 0);
    QProcess first;
    start(first, {"measure", "--jobs", "1", "-o", "same.jsonl", "lib", "pipe.wav"});
    ASSERT_TRUE(first.waitForStarted());
    // Under way: the library's records are written, and it waits on the FIFO.
    ASSERT_TRUE(waitUntil([&] { return recordsIn(path("same.jsonl")).size() == 6; }, 60000));
    const Outcome second = run({"measure", "--jobs", "1", "-o", "same.jsonl", "other"});
    EXPECT_EQ(second.code, 2);
    EXPECT_TRUE(second.err.contains("being written by another run")) << second.err.constData();
    QProcess feed;
    feed.start("sh", {"-c", "cat \"$0\" > \"$1\"", path("fed.wav"), path("pipe.wav")});
    ASSERT_TRUE(feed.waitForFinished(60000));
    ASSERT_TRUE(first.waitForFinished(120000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().constData();
    EXPECT_EQ(recordsIn(path("same.jsonl")).size(), 7u);
    // Once the first has ended, the second adds its records after the first's.
    const Outcome again = run({"measure", "--jobs", "1", "-o", "same.jsonl", "other"});
    EXPECT_EQ(again.code, 0) << again.err.constData();
    const QStringList files = filesOf(recordsIn(path("same.jsonl")));
    ASSERT_EQ(files.size(), 9);
    EXPECT_TRUE(files[0].startsWith("lib/") && files[6] == "pipe.wav" &&
                files[8].startsWith("other/"))
        << files.join(' ').toStdString();
}

// Two runs at once into one report folder, each with its own clip.wav: both reports stay, each
// under a name of its own, and a run again replaces its own report.
TEST_F(Cli, RunsSharingAReportFolderKeepEveryReport) {
    QDir().mkpath(path("lib2"));
    QDir().mkpath(path("lib3"));
    ASSERT_TRUE(makeMedia(path("lib2/clip.wav"), {"-f", "lavfi", "-i", "sine=duration=2"}));
    ASSERT_TRUE(makeMedia(path("lib3/clip.wav"), {"-f", "lavfi", "-i", "sine=duration=3"}));
    QProcess a, b;
    start(a, {"measure", "--report", "reports", "lib2"});
    start(b, {"measure", "--report", "reports", "lib3"});
    ASSERT_TRUE(a.waitForFinished(120000) && b.waitForFinished(120000));
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().constData();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().constData();
    const auto reports = [this] {
        QStringList names = QDir(path("reports")).entryList(QDir::Files);
        names.sort();
        return names;
    };
    QStringList names = reports();
    ASSERT_EQ(names.size(), 2) << names.join(' ').toStdString();
    QStringList durations;
    for (const QString& name : names) {
        QProcess text;
        text.start("pdftotext", {path("reports/" + name), "-"});
        ASSERT_TRUE(text.waitForFinished(30000));
        const QString words = QString::fromUtf8(text.readAllStandardOutput());
        durations << (words.contains("Duration: 2.0 s")   ? "2"
                      : words.contains("Duration: 3.0 s") ? "3"
                                                          : "?");
    }
    durations.sort();
    EXPECT_EQ(durations, (QStringList{"2", "3"}));
    EXPECT_EQ(run({"measure", "--report", "reports", "lib3"}).code, 0);
    EXPECT_EQ(run({"measure", "--report", "reports", "lib2"}).code, 0);
    EXPECT_EQ(reports(), names);
}

// Links: a name given keeps its name; in a walk the file's own name wins over a link's; a
// broken link gets an error record; a linked library is walked.
TEST_F(Cli, LinksKeepTheNamesPeopleGave) {
    QDir().mkpath(path("odd"));
    ASSERT_TRUE(makeMedia(path("odd/with space.wav"), {"-f", "lavfi", "-i", "sine=duration=1"}));
    ASSERT_TRUE(QFile::link("with space.wav", path("odd/link_to_file.wav")));
    ASSERT_TRUE(QFile::link("gone.wav", path("odd/broken.wav")));
    ASSERT_TRUE(QFile::link(path("odd"), path("linked-library")));
    struct Case {
        QStringList paths;
        QStringList files; // the records' names, in order
    };
    const Case cases[] = {
        {{"odd"}, {"odd/broken.wav", "odd/with space.wav"}},
        {{"odd", "odd/with space.wav"}, {"odd/broken.wav", "odd/with space.wav"}},
        {{"odd/link_to_file.wav"}, {"odd/link_to_file.wav"}},
        {{"odd", "odd/link_to_file.wav"}, {"odd/broken.wav", "odd/link_to_file.wav"}},
        {{"linked-library"}, {"linked-library/broken.wav", "linked-library/with space.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.join(' ').toStdString());
        const Outcome r = run(QStringList{"measure"} + c.paths);
        const std::vector<Json> records = jsonLines(r.out);
        EXPECT_EQ(filesOf(records), c.files);
        for (const Json& rec : records) {
            if (file(rec).endsWith("broken.wav")) {
                EXPECT_EQ(rec.value("error", std::string()),
                          "No such file or folder (a broken link)");
            } else {
                EXPECT_FALSE(rec.contains("error")) << rec.dump();
            }
        }
        EXPECT_EQ(r.code, c.files.first().endsWith("broken.wav") ? 2 : 0);
    }
}

// Ended as a job scheduler ends a job (SIGTERM) while files are measured: only files that
// were done have records; none reads as a broken file.
TEST_F(Cli, AnEndedRunRecordsOnlyTheFilesItFinished) {
    ASSERT_TRUE(makeMedia(path("short.wav"), {"-f", "lavfi", "-i", "sine=duration=1"}));
    ASSERT_TRUE(makeMedia(path("long.flac"), {"-f", "lavfi", "-i", "anoisesrc=d=3600:r=8000"}));
    QFile::copy(path("long.flac"), path("long2.flac"));
    QProcess p;
    start(p, {"measure", "--jobs", "2", "--output", "out.jsonl", "short.wav", "long.flac",
              "long2.flac"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return recordsIn(path("out.jsonl")).size() == 1; }, 60000));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 128 + SIGTERM);
    EXPECT_EQ(filesOf(recordsIn(path("out.jsonl"))), QStringList{"short.wav"});
}

// A file on which the decoder crashes (a test hook makes the measuring process raise SIGSEGV
// on it) gets an error record saying so; the files before and after it are measured by a new
// process, and none is left behind.
TEST_F(Cli, ADecoderCrashFailsOnlyItsFile) {
    for (const char* name : {"a.wav", "hostile.wav", "b.wav", "c.wav"})
        ASSERT_TRUE(makeMedia(path(name), {"-f", "lavfi", "-i", "sine=duration=1"}));
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        QProcess p;
        QProcessEnvironment e = env();
        e.insert("QUORLA_WORKER_CRASH_ON", path("hostile.wav"));
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(QUORLA_PROGRAM),
                {"measure", "--jobs", jobs, "a.wav", "hostile.wav", "b.wav", "c.wav"});
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 2);
        const std::vector<Json> records = jsonLines(p.readAllStandardOutput());
        ASSERT_EQ(records.size(), 4u);
        EXPECT_EQ(filesOf(records), (QStringList{"a.wav", "hostile.wav", "b.wav", "c.wav"}));
        EXPECT_EQ(records[1]["error"], "the decoder crashed on this file (Segmentation fault)");
        for (std::size_t i : {0, 2, 3}) {
            EXPECT_FALSE(records[i].contains("error")) << records[i].dump();
            EXPECT_EQ(records[i]["integrated_lufs"], records[0]["integrated_lufs"]);
            EXPECT_TRUE(records[i]["integrated_lufs"].is_number());
        }
        EXPECT_TRUE(measuringProcessesOf(p.processId()).isEmpty());
    }
}

// However the program ends (Ctrl+C, SIGTERM, killed outright), its measuring processes end
// with it, even one blocked opening a FIFO that nobody writes to.
TEST_F(Cli, NoMeasuringProcessOutlivesTheProgram) {
    ASSERT_EQ(QProcess::execute("mkfifo", {path("pipe.wav")}), 0);
    for (int signal : {SIGKILL, SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QProcess p;
        start(p, {"measure", "pipe.wav"});
        ASSERT_TRUE(p.waitForStarted());
        const qint64 pid = p.processId();
        ASSERT_TRUE(waitUntil([&] { return !measuringProcessesOf(pid).isEmpty(); }, 30000));
        ::kill(pid_t(pid), signal);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_TRUE(waitUntil([&] { return measuringProcessesOf(pid).isEmpty(); }, 5000));
    }
}

TEST_F(Cli, NoFailExitTellsMeasuredFromPassed) {
    ASSERT_TRUE(makeMedia(path("loud.wav"), {"-f", "lavfi", "-i", "sine=frequency=1000:duration=3",
                                             "-af", "volume=12dB", "-ac", "2"}));
    EXPECT_EQ(run({"measure", "--standard", "ebu", "loud.wav"}).code, 1);
    const Outcome r = run({"measure", "--standard", "ebu", "--no-fail-exit", "loud.wav"});
    EXPECT_EQ(r.code, 0) << r.err.constData();
    EXPECT_FALSE(jsonLines(r.out).at(0)["pass"].get<bool>()); // the verdict is still told
    EXPECT_EQ(run({"measure", "--standard", "ebu", "--no-fail-exit", "loud.wav", "gone.wav"}).code,
              2);
    EXPECT_TRUE(run({"measure", "--help"}).out.contains("--no-fail-exit"));
}

// A write that fails ends the run with the system's reason and exit 2; what was written is
// whole records only.
TEST_F(Cli, AFailedWriteEndsTheRunAndCutsNoRecord) {
    // Long names: a page holds a few of their records.
    makeLibrary(path("lib"), 12, 0.3, QString(200, 'n'));
    Outcome r;

    // Standard output on a full device, or closed.
    QProcess full;
    full.setProcessEnvironment(env());
    full.setWorkingDirectory(dir.path());
    full.setStandardOutputFile("/dev/full");
    full.start(QStringLiteral(QUORLA_PROGRAM), {"measure", "lib"});
    ASSERT_TRUE(full.waitForFinished(60000));
    EXPECT_EQ(full.exitCode(), 2);
    EXPECT_TRUE(full.readAllStandardError().contains("No space left on device"));
    QProcess closed;
    closed.setProcessEnvironment(env());
    closed.setWorkingDirectory(dir.path());
    closed.start("sh",
                 {"-c", QStringLiteral("exec '%1' measure lib/t00.wav >&-").arg(QUORLA_PROGRAM)});
    ASSERT_TRUE(closed.waitForFinished(60000));
    EXPECT_EQ(closed.exitCode(), 2);
    EXPECT_TRUE(closed.readAllStandardError().contains("standard output is closed"));

    // A small file system with room for part of the records: a tmpfs of 200 KiB filled but for
    // one page, or else a file size limit of that page.
    const QString disk = path("disk");
    QDir().mkpath(disk);
    QProcess mount;
    mount.start("mount", {"-t", "tmpfs", "-o", "size=200k", "tmpfs", disk});
    const bool mounted = mount.waitForFinished(30000) && mount.exitCode() == 0;
    const QString out = disk + "/records.jsonl";
    std::unique_ptr<quorla::test::FileSizeLimit> limit;
    if (mounted) {
        QFile filler(disk + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray page(4096, 'x');
        while (filler.write(page) == page.size()) {
        }
        filler.resize(filler.size() / 4096 * 4096 - 4 * 4096);
        filler.close();
        QStorageInfo storage(disk);
        const qint64 spare = storage.bytesAvailable() - 4096; // all but one page
        ASSERT_GT(spare, 0);
        QFile rest(disk + "/rest");
        ASSERT_TRUE(rest.open(QIODevice::WriteOnly) && rest.write(QByteArray(spare, 'x')) == spare);
        rest.close();
        storage.refresh();
        ASSERT_EQ(storage.bytesAvailable(), 4096);
    } else {
        limit = std::make_unique<quorla::test::FileSizeLimit>(4096);
    }
    r = run({"measure", "--jobs", "2", "-o", out, "lib"});
    limit.reset();
    const QByteArray written = [&] {
        QFile f(out);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    if (mounted)
        QProcess::execute("umount", {disk});
    EXPECT_EQ(r.code, 2) << r.err.constData();
    EXPECT_TRUE(r.err.contains("No space left on device") || r.err.contains("File too large"))
        << r.err.constData();
    EXPECT_TRUE(r.err.contains("records.jsonl")) << r.err.constData();
    ASSERT_FALSE(written.isEmpty());
    EXPECT_TRUE(written.endsWith('\n')) << "a cut record";
    const std::vector<Json> kept = jsonLines(written); // each line a whole record
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), 12u);
}

TEST_F(Cli, AnOutputThatIsNoRegularFileIsRefused) {
    ASSERT_TRUE(makeMedia(path("a.wav"), {"-f", "lavfi", "-i", "sine=duration=1"}));
    const QString fifo = path("fifo");
    ASSERT_EQ(QProcess::execute("mkfifo", {fifo}), 0);
    QStringList outputs{fifo};
    const QString device = path("null-device");
    if (QProcess::execute("mknod", {device, "c", "1", "3"}) == 0)
        outputs << device;
    for (const QString& output : outputs) {
        SCOPED_TRACE(output.toStdString());
        const Outcome r = run({"measure", "--output", output, "a.wav"}); // never hangs
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains("is not a regular file")) << r.err.constData();
        EXPECT_FALSE(QFileInfo(output).isFile()) << "replaced by a regular file";
    }
}

// Names that are not UTF-8 are measured by their bytes; a folder that cannot be read gets an
// error record.
TEST_F(Cli, OddNamesAndUnreadableFoldersAreNotLeftOut) {
    QDir().mkpath(path("lib/locked"));
    ASSERT_TRUE(makeMedia(path("lib/plain.wav"), {"-f", "lavfi", "-i", "sine=duration=1"}));
    const QByteArray odd = QFile::encodeName(path("lib")) + "/caf\xe9.wav";
    ASSERT_EQ(::link(QFile::encodeName(path("lib/plain.wav")).constData(), odd.constData()), 0);
    Outcome r = run({"measure", "lib"});
    EXPECT_EQ(r.code, 0) << r.err.constData();
    std::vector<Json> records = jsonLines(r.out);
    ASSERT_EQ(records.size(), 2u) << r.out.constData();
    EXPECT_EQ(file(records[0]), "lib/caf\\xE9.wav");
    EXPECT_FALSE(records[0].contains("error")) << records[0].dump();

    // Named directly, by its bytes (the argument is not UTF-8 either).
    QProcess direct;
    direct.setProcessEnvironment(env());
    direct.setWorkingDirectory(dir.path());
    direct.start(
        "sh",
        {"-c",
         QStringLiteral("exec '%1' measure \"$(printf 'lib/caf\\351.wav')\"").arg(QUORLA_PROGRAM)});
    ASSERT_TRUE(direct.waitForFinished(60000));
    EXPECT_EQ(direct.exitCode(), 0) << direct.readAllStandardError().constData();
    records = jsonLines(direct.readAllStandardOutput());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(file(records[0]), "lib/caf\\xE9.wav");
    EXPECT_FALSE(records[0].contains("error"));

    // A folder this run may not read (as root: without the capabilities that pass permissions).
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "no setpriv";
    ASSERT_TRUE(makeMedia(path("lib/locked/inside.wav"), {"-f", "lavfi", "-i", "sine=duration=1"}));
    QFile::setPermissions(path("lib/locked"), QFileDevice::Permissions());
    QProcess locked;
    locked.setProcessEnvironment(env());
    locked.setWorkingDirectory(dir.path());
    locked.start("setpriv", {"--bounding-set", "-dac_override,-dac_read_search",
                             QStringLiteral(QUORLA_PROGRAM), "measure", "lib"});
    ASSERT_TRUE(locked.waitForFinished(60000));
    QFile::setPermissions(path("lib/locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(locked.exitCode(), 2) << locked.readAllStandardError().constData();
    records = jsonLines(locked.readAllStandardOutput());
    QStringList files = filesOf(records);
    EXPECT_TRUE(files.contains("lib/locked")) << files.join(' ').toStdString();
    for (const Json& rec : records)
        if (file(rec) == "lib/locked") {
            EXPECT_EQ(rec["error"].get<std::string>(), "cannot read the folder: Permission denied");
        }
}

// Nothing is read for ever: a FIFO or device in a folder is skipped with a record, a device
// named is refused, and a FIFO named that never gives sound is given up.
TEST_F(Cli, EveryMeasurementEnds) {
    QDir().mkpath(path("lib"));
    ASSERT_TRUE(makeMedia(path("lib/a.wav"), {"-f", "lavfi", "-i", "sine=duration=1"}));
    ASSERT_TRUE(QFile::link("/dev/urandom", path("lib/r.mp3")));
    ASSERT_EQ(QProcess::execute("mkfifo", {path("lib/p.wav")}), 0);
    Outcome r = run({"measure", "--stall-timeout", "3", "lib"});
    EXPECT_EQ(r.code, 2);
    const std::vector<Json> records = jsonLines(r.out);
    ASSERT_EQ(records.size(), 3u) << r.out.constData();
    EXPECT_EQ(file(records[0]), "lib/a.wav");
    EXPECT_FALSE(records[0].contains("error"));
    EXPECT_EQ(file(records[1]), "lib/p.wav");
    EXPECT_EQ(records[1]["error"], "skipped: not a regular file (a FIFO)");
    EXPECT_EQ(file(records[2]), "lib/r.mp3");
    EXPECT_EQ(records[2]["error"], "skipped: not a regular file (a character device)");
    // Named: the FIFO is read, and given up when nothing comes; the device is refused at once.
    r = run({"measure", "--stall-timeout", "3", "lib/p.wav", "lib/r.mp3"});
    EXPECT_EQ(r.code, 2);
    const std::vector<Json> named = jsonLines(r.out);
    ASSERT_EQ(named.size(), 2u) << r.out.constData();
    EXPECT_EQ(named[0]["error"], "no progress in 3 s: nothing more could be read from it");
    EXPECT_EQ(named[1]["error"], "not a regular file (a character device)");
}

} // namespace
