// Measuring files in the window with Debian's FFmpeg and FFprobe, on files made at test time
// by FFmpeg's lavfi sources; the run logs and the export.
#include "display/meterpainter.h"
#include "measurement/filemeasure.h"
#include "measurement/filerun.h"
#include "measurement/meterwindowfixture.h"
#include "measurement/runlog.h"
#include "shell/filechooser.h"
#include "shell/messagebox.h"
#include "support/windowaccess.h"
#include "timecode/timecode.h"

#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <QAction>
#include <QDirIterator>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/stat.h>

using quorla::test::WindowAccess;

using namespace quorla;
using namespace quorla::test;

namespace {

constexpr double kTolerance = 0.1; // LU, against FFmpeg's own summary
const QString kData = QStringLiteral(QUORLA_TEST_DATA_DIR "/ffmpeg/");

QString ffmpeg() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

// Makes a file with FFmpeg; false when FFmpeg failed.
bool make(const QString& path, const QStringList& arguments) {
    QProcess p;
    p.start(ffmpeg(), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments +
                          QStringList{path});
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// Bare FFmpeg on the file: its readings and its summary.
struct Bare {
    int readings = 0;
    QString summary;
};
Bare bareFFmpeg(const QString& path) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(ffmpeg(), {"-hide_banner", "-nostats", "-i", path, "-filter_complex",
                       "ebur128=peak=true", "-f", "null", "-"});
    p.waitForFinished(60000);
    FileRunOutput output;
    output.append(p.readAll());
    Bare bare;
    bare.readings = int(output.finish().readings.size());
    bare.summary = output.summary();
    return bare;
}

double number(const QString& text) {
    return text.trimmed().toDouble();
}

// The value after "I: " in the status line.
double statusI(const QString& status) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("I: (\\S+) LUFS")).match(status);
    return m.hasMatch() ? number(m.captured(1)) : qQNaN();
}

bool processGone(qint64 pid) {
    return pid <= 0 || ::kill(pid_t(pid), 0) != 0;
}

struct FileCase {
    const char* name;
    QStringList make;              // FFmpeg's arguments that make it
    std::optional<double> expectI; // LUFS, the level the file was made at
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

// Files shared by the tests of this program, made once.
class Files {
public:
    static Files& get() {
        static Files files;
        return files;
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

class WindowFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(ffmpeg().isEmpty());
        // FFmpeg itself, except that it lists no capture devices: the window needs none here.
        const QString wrapper =
            writeScript(scripts.path(), "ffmpeg",
                        QStringLiteral("case \" $* \" in *' -sources '*) exit 1;; esac\n"
                                       "exec '%1' \"$@\"\n")
                            .arg(ffmpeg()));
        writePrefs(home.quorlaFolder(),
                   {{"FFmpeg", wrapper.toStdString()},
                    {"FFprobe", QStandardPaths::findExecutable("ffprobe").toStdString()}});
    }
    void TearDown() override {
        window.reset();
        MessageBox::takeShown();
    }

    void openWindow(bool logRuns = false) {
        if (logRuns) {
            nlohmann::ordered_json record = nlohmann::ordered_json::parse(
                readText(home.quorlaFolder() + "/preferences.json").toStdString());
            record["logruns"] = true;
            writePrefs(home.quorlaFolder(), record);
        }
        window = std::make_unique<Mywindow>(&ctx);
        window->resize(828, 616);
        window->show();
        waitUntil([] { return false; }, 50);
    }

    bool waitForEnd(int ms = 30000) {
        return waitUntil([&] { return !window->measuringFile(); }, ms);
    }

    // The boxes shown so far.
    static QList<MessageBox::Shown> boxes() { return MessageBox::takeShown(); }

    QStringList logFiles() const {
        QDir logs(window->logsFolder());
        return logs.entryList({"*.csv"}, QDir::Files, QDir::Name);
    }

    // A short tone made once.
    QString sineFile() {
        const QString path = Files::get().path("sine.wav");
        if (!QFileInfo::exists(path))
            make(path, {"-f", "lavfi", "-i", "sine=f=1000:r=48000:d=5"});
        return path;
    }

    // A long file whose measurement can be cut short: minutes of quiet noise, made quickly.
    QString longFile() {
        const QString path = Files::get().path("long.flac");
        if (!QFileInfo::exists(path))
            make(path, {"-f", "lavfi", "-i", "anoisesrc=a=0.01:r=48000:d=600", "-ac", "2",
                        "-compression_level", "0"});
        return path;
    }

    PrivateDataHome home;
    QTemporaryDir scripts;
    AppContext ctx{QUORLA_TEST_RESOURCE_DIR, "Linux"};
    std::unique_ptr<Mywindow> window;
};

class WindowFileKinds : public WindowFile, public ::testing::WithParamInterface<FileCase> {};

} // namespace

TEST_P(WindowFileKinds, MeasuresTheWholeFileLikeFFmpeg) {
    const FileCase& c = GetParam();
    const QString path = Files::get().path(QString::fromLatin1(c.name));
    if (!QFileInfo::exists(path)) {
        ASSERT_TRUE(make(path, c.make)) << c.name;
    }
    const Bare bare = bareFFmpeg(path);
    ASSERT_GT(bare.readings, 0);

    openWindow();
    boxes();
    WindowAccess::ui(*window)
        ->actionMeasure_a_file->trigger(); // the chooser is cancelled: nothing happens
    EXPECT_FALSE(window->measuringFile());
    FileChooser::setAnswer(path);
    WindowAccess::ui(*window)->actionMeasure_a_file->trigger();
    ASSERT_TRUE(window->measuringFile());
    ASSERT_TRUE(WindowAccess::fileRun(*window)->progress);
    EXPECT_TRUE(WindowAccess::fileRun(*window)->progress->isVisible());
    ASSERT_TRUE(waitForEnd());

    // Every reading FFmpeg prints for the file is kept; I agrees with FFmpeg's summary.
    EXPECT_EQ(int(WindowAccess::fileGraph(*window).size()), bare.readings);
    const double ffmpegI = number(summaryValue(bare.summary, "I").value_or("nan"));
    const QString status = statusText(*window);
    EXPECT_NEAR(statusI(status), ffmpegI, kTolerance) << status.toStdString();
    if (c.expectI) {
        EXPECT_NEAR(statusI(status), *c.expectI, kTolerance);
    }
    // Idle again, with the file's final values.
    EXPECT_TRUE(status.startsWith("Stopped\tM: ")) << status.toStdString();

    // The summary box is headed by the file's name and holds FFmpeg's summary.
    const QList<MessageBox::Shown> shown = boxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, QString::fromLatin1(c.name));
    EXPECT_TRUE(shown[0].text.startsWith(QString::fromLatin1(c.name) + "\n\nSummary:\n\n"))
        << shown[0].text.toStdString();
    EXPECT_TRUE(shown[0].text.contains(summaryValue(bare.summary, "I").value_or("?") + " LUFS"));

    // The plot panel shows the painter's whole-file graph, and keeps it through a resize.
    const MeterNumbers numbers = window->meterNumbers();
    const auto shownGraph = [&] { return panelImage(WindowAccess::ui(*window)->label_plot); };
    const auto painted = [&] {
        return MeterPainter::wholeFile(
                   WindowAccess::ui(*window)->label_plot->frameGeometry().size(), numbers,
                   WindowAccess::fileGraph(*window))
            .convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_EQ(shownGraph(), painted());
    window->resize(700, 500);
    waitUntil(
        [&] { return shownGraph().width() == WindowAccess::ui(*window)->label_plot->width(); },
        2000);
    EXPECT_EQ(shownGraph().width(), WindowAccess::ui(*window)->label_plot->width());
    EXPECT_EQ(shownGraph(), painted());
    // Reset forgets the file's graph.
    window->resetplot();
    EXPECT_TRUE(WindowAccess::fileGraph(*window).empty());
    EXPECT_EQ(
        shownGraph(),
        MeterPainter::plot(WindowAccess::ui(*window)->label_plot->frameGeometry().size(), numbers)
            .convertToFormat(QImage::Format_RGB32));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WindowFileKinds,
    ::testing::Values(
        // A stereo 1 kHz tone whose peak is -23 dBFS measures -23 LUFS.
        FileCase{"tone.wav",
                 {"-f", "lavfi", "-i",
                  "aevalsrc=exprs='0.0707945784*sin(2*PI*1000*t)':s=48000:d=5,"
                  "pan=stereo|c0=c0|c1=c0"},
                 -23.0},
        FileCase{
            "silence.wav", {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "3"}, -70.0},
        FileCase{"mono.flac",
                 {"-f", "lavfi", "-i", "sine=f=1000:r=44100:d=4", "-af", "volume=-6dB"},
                 std::nullopt},
        FileCase{"surround.wav",
                 {"-f", "lavfi", "-i",
                  "sine=f=500:r=48000:d=4,pan=5.1|c0=c0|c1=c0|c2=c0|c3=0*c0|c4=c0|c5=c0"},
                 std::nullopt},
        FileCase{"video.mkv",
                 {"-f", "lavfi", "-i", "testsrc=d=3:s=160x120:r=10", "-f", "lavfi", "-i",
                  "sine=f=1000:r=48000:d=3", "-c:v", "mpeg4", "-c:a", "flac", "-shortest"},
                 std::nullopt}),
    [](const auto& info) {
        return QString::fromLatin1(info.param.name).replace('.', '_').toStdString();
    });

TEST_F(WindowFile, FilesFFmpegCannotMeasureGiveItsReason) {
    const QString tone = sineFile();
    const QString noAudio = Files::get().path("noaudio.mkv");
    ASSERT_TRUE(
        make(noAudio, {"-f", "lavfi", "-i", "testsrc=d=1:s=160x120:r=10", "-c:v", "mpeg4"}));
    QFile whole(tone);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const auto writeBytes = [](const QString& path, const QByteArray& data) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
    };
    const QString headerOnly = Files::get().path("header-only.wav");
    writeBytes(headerOnly, bytes.left(100));
    const QString notMedia = Files::get().path("notes.wav");
    writeBytes(notMedia, "these are words, not sound\n");

    openWindow();
    const struct {
        QString path;
        const char* reason;
    } cases[] = {{noAudio, "matches no streams"},
                 {headerOnly, "FFmpeg found no sound to measure in it.\n"},
                 {notMedia, "Invalid data found when processing input"},
                 {Files::get().path("missing.wav"), "No such file or directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        boxes();
        window->measureFile(c.path);
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(statusText(*window), "Stopped");
        EXPECT_TRUE(WindowAccess::fileGraph(*window).empty());
        const QList<MessageBox::Shown> shown = boxes();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(
            shown[0].text.startsWith("Could not measure " + QFileInfo(c.path).fileName() + ":\n"))
            << shown[0].text.toStdString();
        EXPECT_TRUE(shown[0].text.contains(QString::fromLatin1(c.reason)))
            << shown[0].text.toStdString();
    }

    // A file cut off in the middle is measured as far as it goes; FFmpeg's complaint is told.
    const QString truncated = Files::get().path("truncated.wav");
    writeBytes(truncated, bytes.left(bytes.size() / 2 + 1));
    const Bare bare = bareFFmpeg(truncated);
    boxes();
    window->measureFile(truncated);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(int(WindowAccess::fileGraph(*window).size()), bare.readings);
    EXPECT_NEAR(statusI(statusText(*window)),
                number(summaryValue(bare.summary, "I").value_or("nan")), kTolerance);
    const QList<MessageBox::Shown> shown = boxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains("Integrated loudness:"));
}

TEST_F(WindowFile, CancelLeavesTheWindowStoppedWithNoFFmpegAndAReadableLog) {
    const QString path = longFile();
    openWindow(true);
    const QImage before = panelImage(WindowAccess::ui(*window)->label_plot);
    window->measureFile(path);
    ASSERT_TRUE(window->measuringFile());
    // Some way in, but far from the end.
    ASSERT_TRUE(waitUntil(
        [&] {
            return WindowAccess::fileRun(*window) &&
                   WindowAccess::fileRun(*window)->points.size() > 50;
        },
        20000));
    const QList<qint64> pids = WindowAccess::fileRun(*window)->measurement->processIds();
    ASSERT_FALSE(pids.isEmpty());
    EXPECT_FALSE(statusText(*window).contains("Stop"));
    // Neither a live run nor a second file while this one runs.
    boxes();
    window->measureFile(path);
    WindowAccess::ui(*window)->actionMeasure_a_file->trigger();
    for (const MessageBox::Shown& box : boxes())
        EXPECT_EQ(box.text, "Already running, stop first!");
    ASSERT_TRUE(WindowAccess::fileRun(*window)->progress);
    QPushButton* cancel = WindowAccess::fileRun(*window)->progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    cancel->click();

    EXPECT_FALSE(window->measuringFile());
    EXPECT_EQ(statusText(*window), "Stopped");
    for (qint64 pid : pids)
        EXPECT_TRUE(processGone(pid)) << pid;
    EXPECT_TRUE(WindowAccess::fileGraph(*window).empty());
    EXPECT_EQ(panelImage(WindowAccess::ui(*window)->label_plot), before);
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(boxes().isEmpty());

    // The log holds the header and whole rows up to the cancel, and no summary.
    const QStringList logs = logFiles();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs[0].endsWith(" long.flac.csv")) << logs[0].toStdString();
    const QStringList lines =
        readText(window->logsFolder() + "/" + logs[0]).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 50);
    EXPECT_EQ(lines[0], "elapsed,M_LUFS,S_LUFS,I_LUFS,LRA_LU,TP_dBFS");
    for (const QString& line : lines.mid(1))
        EXPECT_EQ(line.split(',').size(), 6) << line.toStdString();
    EXPECT_FALSE(lines.last().startsWith("summary"));

    // Idle again: the next file is measured.
    window->measureFile(sineFile());
    EXPECT_TRUE(window->measuringFile());
    ASSERT_TRUE(waitForEnd());
}

TEST_F(WindowFile, AnFFmpegKilledMidwayLeavesWhatItMeasuredInTheLog) {
    const QString path = longFile();
    openWindow(true);
    window->measureFile(path);
    ASSERT_TRUE(window->measuringFile());
    ASSERT_TRUE(waitUntil(
        [&] {
            return WindowAccess::fileRun(*window) &&
                   WindowAccess::fileRun(*window)->points.size() > 30;
        },
        20000));
    // One of the FFmpeg runs on the file is killed; the others are ended with it.
    const QList<qint64> pids = WindowAccess::fileRun(*window)->measurement->processIds();
    ASSERT_FALSE(pids.isEmpty());
    const qint64 pid = pids.first();
    // Rows are on disk as they come, before the run ends.
    const QStringList logs = logFiles();
    ASSERT_EQ(logs.size(), 1);
    const QString log = window->logsFolder() + "/" + logs[0];
    EXPECT_GT(readText(log).count("\r\n"), 20);

    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(statusText(*window), "Stopped");
    for (qint64 other : pids)
        EXPECT_TRUE(waitUntil([&] { return processGone(other); }, 5000)) << other;
    const QList<MessageBox::Shown> shown = boxes();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.last().text.startsWith("Could not measure long.flac:"));
    const QStringList lines = readText(log).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 30);
    for (const QString& line : lines.mid(1)) {
        const QStringList fields = line.split(',');
        ASSERT_EQ(fields.size(), 6) << line.toStdString();
        EXPECT_NO_THROW(Timecode::fromTimecode(std::string("ms"), fields[0].toStdString()));
    }
}

TEST_F(WindowFile, LogRowsAreTheReadingsDrawnAndExportMatchesTheLog) {
    const QString tone = sineFile();
    openWindow(true);
    window->measureFile(tone);
    ASSERT_TRUE(waitForEnd());
    const QList<MessageBox::Shown> shown = boxes();
    ASSERT_EQ(shown.size(), 1);

    const QStringList logs = logFiles();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d sine\\.wav\\.csv$")
                    .match(logs[0])
                    .hasMatch())
        << logs[0].toStdString();
    const QString logText = readText(window->logsFolder() + "/" + logs[0]);
    QStringList rows;
    QStringList summary;
    for (const QString& line : logText.split("\r\n", Qt::SkipEmptyParts).mid(1))
        (line.startsWith("summary,") ? summary : rows) << line;

    // One row per reading drawn: its S is the drawn level, its true peak the drawn peak, and
    // its time reads back through the timecode type as 0.1 s steps.
    ASSERT_EQ(rows.size(), int(WindowAccess::fileGraph(*window).size()));
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList f = rows[i].split(',');
        ASSERT_EQ(f.size(), 6);
        const FilePoint& drawn = WindowAccess::fileGraph(*window)[std::size_t(i)];
        ASSERT_TRUE(drawn.S);
        EXPECT_EQ(number(f[2]), *drawn.S) << i;
        EXPECT_EQ(number(f[5]), drawn.peak) << i;
        const Timecode t = Timecode::fromTimecode(std::string("ms"), f[0].toStdString());
        EXPECT_NEAR(t.frames().real(), (i + 1) * 100.0, 1.0) << f[0].toStdString();
        EXPECT_EQ(QString::fromStdString(t.to_string()), f[0]);
    }
    ASSERT_EQ(summary.size(), 7);
    EXPECT_EQ(summary[0], "summary,I," +
                              summaryValue(WindowAccess::fileSummary(*window), "I").value() +
                              ",LUFS");
    EXPECT_EQ(statusI(statusText(*window)), number(summary[0].split(',')[2]));

    // Export: the readings in the log's format, and the graph with its scale.
    QTemporaryDir out;
    FileChooser::setAnswer(out.filePath("readings"));
    WindowAccess::ui(*window)->actionSave_the_readings_as_csv->trigger();
    EXPECT_EQ(readText(out.filePath("readings.csv")), logText);
    FileChooser::setAnswer(out.filePath("graph.png"));
    WindowAccess::ui(*window)->actionSave_the_graph_as_png->trigger();
    const QImage png(out.filePath("graph.png"));
    const QImage scale = panelImage(WindowAccess::ui(*window)->label_scale);
    const QImage plot = panelImage(WindowAccess::ui(*window)->label_plot);
    ASSERT_EQ(png.size(), QSize(scale.width() + plot.width(), plot.height()));
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32)
                  .copy(scale.width(), 0, plot.width(), plot.height()),
              plot);
    EXPECT_TRUE(boxes().isEmpty());

    // A place that cannot be written is told, never passed over.
    const QString blocked = out.filePath("graph.png/inside");
    EXPECT_FALSE(window->saveGraph(blocked + ".png"));
    EXPECT_FALSE(window->saveReadings(blocked + ".csv"));
    const QList<MessageBox::Shown> refused = boxes();
    ASSERT_EQ(refused.size(), 2);
    EXPECT_TRUE(refused[0].text.startsWith("Could not save the graph to "));
    EXPECT_TRUE(refused[1].text.startsWith("Could not save the readings to "));

    // Idle after a file: the next one is measured and logged too.
    window->measureFile(tone);
    EXPECT_TRUE(window->measuringFile());
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(logFiles().size(), 2);
}

TEST_F(WindowFile, LiveRunsAreLoggedRowByRowWithTheirSummary) {
    // A stand-in FFmpeg for the live run: the recorded measurement lines, "q", the summary.
    const QString standIn = writeScript(
        scripts.path(), "live",
        QStringLiteral("[ $# -eq 0 ] && { echo 'ffmpeg version 5.1' >&2; exit 0; }\n"
                       "case \" $* \" in *' -sources '*) cat '%1pulse-sources.txt'; exit 1;; "
                       "esac\n"
                       "cat '%1meter-run.txt' >&2\n"
                       "head -c 1 > /dev/null\n"
                       "cat '%1summary.txt' >&2\n")
            .arg(kData));
    writePrefs(home.quorlaFolder(), {{"FFmpeg", standIn.toStdString()},
                                     {"FFprobe", standIn.toStdString()},
                                     {"inputdevice", "Built-in Audio Analog Stereo"}});
    openWindow();
    EXPECT_FALSE(WindowAccess::ui(*window)->actionLogruns->isChecked());
    WindowAccess::ui(*window)->actionLogruns->trigger(); // Setup > Log each run
    EXPECT_TRUE(WindowAccess::ui(*window)->actionLogruns->isChecked());
    EXPECT_TRUE(WindowAccess::prefs(*window).at("logruns").get<bool>());
    window->start();
    ASSERT_TRUE(waitUntil([&] { return statusText(*window).startsWith("M: "); }, 5000));
    window->stop();
    ASSERT_TRUE(waitUntil([&] { return statusText(*window) == "Stopped"; }, 5000));

    const QStringList logs = logFiles();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.csv$")
                    .match(logs[0])
                    .hasMatch());
    const QString logText = readText(window->logsFolder() + "/" + logs[0]);
    // The log is the drawn history in the export's form, followed by the summary's values.
    const QByteArray history = readingsCsv(WindowAccess::last_values(*window));
    EXPECT_TRUE(logText.startsWith(QString::fromLatin1(history))) << logText.toStdString();
    EXPECT_EQ(WindowAccess::last_values(*window).size(), 3u);
    EXPECT_TRUE(logText.mid(history.size()).startsWith("summary,I,"));

    // Logging off again: the next run writes no log; the setting stays in the file's order.
    WindowAccess::ui(*window)->actionLogruns->trigger();
    window->start();
    ASSERT_TRUE(waitUntil([&] { return statusText(*window).startsWith("M: "); }, 5000));
    window->stop();
    ASSERT_TRUE(waitUntil([&] { return statusText(*window) == "Stopped"; }, 5000));
    EXPECT_EQ(logFiles().size(), 1);
    window->close();
    const auto saved = nlohmann::ordered_json::parse(
        readText(home.quorlaFolder() + "/preferences.json").toStdString());
    // A new member, after those the file had when it was loaded ("prefpath" came last then).
    EXPECT_EQ(saved.at("logruns"), false);
    const auto place = [&](const char* key) {
        return std::distance(saved.begin(), saved.find(key));
    };
    EXPECT_GT(place("logruns"), place("prefpath"));
}

TEST_F(WindowFile, AStreamEndsOnlyWithCancelAndTheDialogSaysSo) {
    const QString fifo = Files::get().path("stream");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    openWindow();
    window->measureFile(fifo);
    ASSERT_TRUE(window->measuringFile());
    QProgressDialog* progress = WindowAccess::fileRun(*window)->progress;
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->labelText().contains("This is a stream, not a file: the measurement "
                                               "ends when its writer closes it, or with Cancel."))
        << progress->labelText().toStdString();
    // Nothing writes to it: FFmpeg waits for a writer for ever, until Cancel.
    ASSERT_TRUE(waitUntil(
        [&] { return !WindowAccess::fileRun(*window)->measurement->processIds().isEmpty(); },
        10000));
    const QList<qint64> pids = WindowAccess::fileRun(*window)->measurement->processIds();
    progress->findChild<QPushButton*>()->click();
    EXPECT_FALSE(window->measuringFile());
    EXPECT_EQ(statusText(*window), "Stopped");
    for (qint64 pid : pids)
        EXPECT_TRUE(processGone(pid)) << pid;
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(WindowFile, ALongFileSplitBetweenRunsGivesOneRunsGraphAndLog) {
    const QString path = Files::get().path("swell.flac");
    ASSERT_TRUE(make(path, {"-f", "lavfi", "-i",
                            "aevalsrc=exprs='(0.08+0.25*(1+sin(2*PI*t/20))/2)*sin(2*PI*440*t)':"
                            "s=48000:d=130,pan=stereo|c0=c0|c1=0.5*c0"}));
    // One FFmpeg run's readings, as files were measured before they were split.
    QList<MeterReading> one;
    std::optional<FileMeasurementResult> oneResult;
    FileMeasurement single(ffmpeg(), QStandardPaths::findExecutable("ffprobe"), path, 1);
    QObject::connect(&single, &FileMeasurement::readings,
                     [&](const QList<MeterReading>& batch) { one += batch; });
    QObject::connect(&single, &FileMeasurement::finished,
                     [&](const FileMeasurementResult& r) { oneResult = r; });
    single.start();
    ASSERT_TRUE(waitUntil([&] { return oneResult.has_value(); }, 60000));
    ASSERT_EQ(single.runs(), 1);

    openWindow(true);
    boxes();
    window->measureFile(path);
    ASSERT_TRUE(waitUntil(
        [&] {
            return WindowAccess::fileRun(*window) &&
                   WindowAccess::fileRun(*window)->measurement->runs() > 0;
        },
        10000));
    EXPECT_GT(WindowAccess::fileRun(*window)->measurement->runs(), 1);
    ASSERT_TRUE(waitForEnd(60000));
    ASSERT_EQ(boxes().size(), 1);

    // The whole-file graph is one run's, point for point.
    const std::vector<FilePoint>& graph = WindowAccess::fileGraph(*window);
    ASSERT_EQ(graph.size(), std::size_t(one.size()));
    for (std::size_t i = 0; i < graph.size(); ++i) {
        const FilePoint expected = filePoint(one[int(i)]);
        ASSERT_EQ(graph[i].S, expected.S) << i;
        ASSERT_EQ(graph[i].peak, expected.peak) << i;
    }
    // The log's rows are one run's: time, M, S and true peak as printed, I and LRA integrated
    // over the file so far, within the rounding of the printed values they come from.
    const QStringList logs = logFiles();
    ASSERT_EQ(logs.size(), 1);
    QStringList rows;
    for (const QString& line :
         readText(window->logsFolder() + "/" + logs[0]).split("\r\n", Qt::SkipEmptyParts).mid(1))
        if (!line.startsWith("summary,"))
            rows << line;
    ASSERT_EQ(rows.size(), one.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList got = rows[i].split(',');
        const QStringList want = QString::fromLatin1(*runLogRow(one[i])).trimmed().split(',');
        ASSERT_EQ(got.size(), want.size());
        for (int f : {0, 1, 2, 5})
            ASSERT_EQ(got[f], want[f]) << rows[i].toStdString();
        if (i >= 4) {
            ASSERT_NEAR(number(got[3]), number(want[3]), 2 * kTolerance) << rows[i].toStdString();
        }
        if (i >= 600) {
            ASSERT_NEAR(number(got[4]), number(want[4]), 3 * kTolerance) << rows[i].toStdString();
        }
    }
    // The summary's figures agree with one run's.
    const QString summary = WindowAccess::fileSummary(*window);
    for (const char* name : {"I", "LRA", "True peak"}) {
        EXPECT_NEAR(number(summaryValue(summary, name).value_or("nan")),
                    number(summaryValue(oneResult->summary, name).value_or("nan")),
                    QByteArray(name) == "LRA" ? 2 * kTolerance : kTolerance)
            << name;
    }
}
