// The program's command line, run as a process: --help and --version without a display, and
// `quorla measure` against Debian's FFmpeg on files FFmpeg makes at test time: records, exit
// codes, shards, resume, interrupts and the PDF report.
#include "support/media.h"
#include "support/testenv.h"
#include "support/wait.h"
#include "testpaths.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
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
#include <QTemporaryDir>
#include <QThread>

using Json = nlohmann::json;
using namespace quorla::test;

namespace {

constexpr double kTolerance = 0.1; // LU or dB, against bare FFmpeg's own summary

// Bare FFmpeg's summary values of a file: I, LRA and the true peak.
struct Bare {
    double I = qQNaN(), LRA = qQNaN(), TP = qQNaN();
};
Bare bareFFmpeg(const QString& path) {
    const QByteArray printed = bareMeasurement(path);
    const QString out = QString::fromUtf8(printed);
    const QString summary = out.mid(out.lastIndexOf("Integrated loudness:"));
    const auto take = [&summary](const char* label) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("%1:\\s+(\\S+)").arg(label)).match(summary);
        return m.hasMatch() ? m.captured(1).toDouble() : qQNaN();
    };
    return {take("I"), take("LRA"), take("Peak")};
}

struct Outcome {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// The program in a private data home (no settings: FFmpeg from the PATH) and without a display.
class Cli : public ::testing::Test {
protected:
    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_DATA_HOME", home.path());
        e.insert("QT_QPA_PLATFORM", "xcb"); // a GUI would fail: there is no display
        e.remove("DISPLAY");
        e.remove("WAYLAND_DISPLAY");
        return e;
    }
    Outcome run(const QStringList& arguments, const QString& cwd = QString()) const {
        QProcess p;
        p.setProcessEnvironment(env());
        p.setWorkingDirectory(cwd.isEmpty() ? dir.path() : cwd);
        p.start(QStringLiteral(QUORLA_PROGRAM), arguments);
        p.waitForFinished(300000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput(), p.readAllStandardError()};
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    quorla::test::PrivateDataHome home;
    QTemporaryDir dir;
};

std::vector<Json> jsonLines(const QByteArray& out) {
    std::vector<Json> records;
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            records.push_back(Json::parse(line.toStdString()));
    return records;
}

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
        const Bare bare = bareFFmpeg(path(k.name));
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
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QFile::remove(path("out.jsonl"));
        QProcess p;
        p.setProcessEnvironment(env());
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(QUORLA_PROGRAM), {"measure", "--jobs", "2", "--output", "out.jsonl",
                                                 "short.wav", "long.flac", "long2.flac"});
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
    for (const char* expected :
         {"Loudness report", "at23.wav", "Short-term loudness over the whole file",
          "Duration: 1:15.0", "File date: ", "Measured: ",
          "EBU R128: -23 LUFS ± 0.5 LU (± 1 LU live), true peak at most -1 dBTP", "Verdict: passed",
          "Integrated loudness (I): -23.0 LUFS", "Loudness range (LRA): 0.0 LU",
          "True peak (TP): -23.0 dBTP", "Maximum momentary loudness: -23.0 LUFS",
          "Maximum short-term loudness: -23.0 LUFS", "0:00", "1:00", "time (m:ss)"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(expected))) << expected << "\n"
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
    ASSERT_TRUE(
        makeMedia(path("long.flac"), {"-f", "lavfi", "-i", "sine=duration=300:sample_rate=48000"}));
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
    EXPECT_TRUE(QRegularExpression(R"(; long\.flac [1-9][0-9]?%)")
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

TEST_F(Cli, FilesAreMeasuredWithoutAnFFmpegProgram) {
    // The settings name an FFmpeg that refuses everything: files are measured in the program.
    const QString standIn = quorla::test::writeScript(
        dir.path(), "ffmpeg", "echo '[error] the stand-in refuses' >&2\nexit 1\n");
    ASSERT_TRUE(
        quorla::test::writePrefsFile(home.quorlaFolder(), {{"FFmpeg", standIn.toStdString()},
                                                           {"FFprobe", standIn.toStdString()}}));
    ASSERT_TRUE(makeMedia(path("a.wav"), {"-f", "lavfi", "-i", "sine=duration=1"}));
    const Outcome r = run({"measure", "a.wav"});
    EXPECT_EQ(r.code, 0) << r.err.constData();
    const Json record = jsonLines(r.out).at(0);
    EXPECT_FALSE(record.contains("error"));
    // The record names the libraries that measured it, as --version does.
    ASSERT_TRUE(record.contains("ffmpeg"));
    const std::string libraries = record["ffmpeg"].get<std::string>();
    EXPECT_NE(libraries.find("libavcodec "), std::string::npos) << libraries;
    const Outcome version = run({"--version"});
    EXPECT_TRUE(version.out.contains(QByteArray::fromStdString(libraries)))
        << version.out.constData();
}

} // namespace
