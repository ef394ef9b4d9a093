// Measuring files in the window with Debian's FFmpeg and FFprobe, on files made at test time
// by FFmpeg's lavfi sources; the run logs and the export.
#include "display/meterpainter.h"
#include "engine/filerun.h"
#include "measurement/analyseroutput.h"
#include "measurement/figuretext.h"
#include "measurement/measuringworker.h"
#include "measurement/measuringworkers.h"
#include "measurement/runlog.h"
#include "shell/filechooser.h"
#include "shell/messagebox.h"
#include "support/engineaccess.h"
#include "support/media.h"
#include "support/meterwindowfixture.h"
#include "support/windowaccess.h"
#include "timecode/timecode.h"

#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <QAction>
#include <QDirIterator>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <qtestsupport_widgets.h>
#include <QWindow>
#include <sys/stat.h>

using quorla::test::WindowAccess;

using namespace quorla;
using namespace quorla::test;

namespace {

constexpr double kTolerance = 0.1; // LU, against FFmpeg's own summary
const QString kData = QStringLiteral(QUORLA_TEST_DATA_DIR "/ffmpeg/");

// Bare FFmpeg on the file: its readings and its summary.
struct Bare {
    int readings = 0;
    QString summary;
};
Bare bareFFmpeg(const QString& path) {
    AnalyserOutput output;
    output.append(bareMeasurement(path));
    output.finish();
    Bare bare;
    bare.readings = int(output.takeBatch().readings.size());
    bare.summary = output.summary();
    return bare;
}

// The progress dialog the window shows for the file run under way.
QProgressDialog* shownProgress(const Mywindow& window) {
    for (QProgressDialog* dialog : window.findChildren<QProgressDialog*>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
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

struct FileCase {
    const char* name;
    QStringList make;              // FFmpeg's arguments that make it
    std::optional<double> expectI; // LUFS, the level the file was made at
    bool noIntegrated = false;     // nothing in it passes the gate
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(ffmpeg().isEmpty());
        writeFileMeasuringPrefs(home.quorlaFolder(), scripts.path());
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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10'000));
    }

    bool waitForEnd(int ms = 30000) {
        return waitUntil([&] { return !window->measuringFile(); }, ms);
    }

    // The boxes shown so far.
    static QList<MessageBox::Shown> boxes() { return MessageBox::takeShown(); }

    // A stand-in FFmpeg for a live run: the recorded measurement lines, "q", the summary.
    QString liveStandIn() const {
        return writeScript(
            scripts.path(), "live",
            QStringLiteral("[ $# -eq 0 ] && { echo 'ffmpeg version 5.1' >&2; exit 0; }\n"
                           "case \" $* \" in *' -sources '*) cat '%1pulse-sources.txt'; exit 1;; "
                           "esac\n"
                           "cat '%1meter-run.txt' >&2\n"
                           "head -c 1 > /dev/null\n"
                           "cat '%1summary.txt' >&2\n")
                .arg(kData));
    }

    QStringList logFiles() const {
        QDir logs(window->logsFolder());
        return logs.entryList({"*.csv"}, QDir::Files, QDir::Name);
    }

    // A short tone made once.
    QString sineFile() {
        const QString path = Files::get().path("sine.wav");
        if (!QFileInfo::exists(path))
            makeMedia(path, {"-f", "lavfi", "-i", "sine=f=1000:r=48000:d=5"});
        return path;
    }

    // A long file whose measurement can be cut short: minutes of quiet noise, made quickly.
    QString longFile() {
        const QString path = Files::get().path("long.flac");
        if (!QFileInfo::exists(path))
            makeMedia(path, {"-f", "lavfi", "-i", "anoisesrc=a=0.01:r=48000:d=600", "-ac", "2",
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
        ASSERT_TRUE(makeMedia(path, c.make)) << c.name;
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
    ASSERT_TRUE(shownProgress(*window));
    EXPECT_TRUE(shownProgress(*window)->isVisible());
    ASSERT_TRUE(waitForEnd());

    // Every reading FFmpeg prints for the file is kept; I agrees with FFmpeg's summary.
    EXPECT_EQ(int(window->engine().measuredFile().graph.size()), bare.readings);
    const std::optional<double> ffmpegI =
        integratedFigure(summaryValue(bare.summary, "I").value_or(""));
    const QString status = statusText(*window);
    if (ffmpegI) {
        EXPECT_NEAR(statusI(status), *ffmpegI, kTolerance) << status.toStdString();
    } else {
        // Nothing passed the gate (silence, a file under 400 ms): no value, not -70.0.
        EXPECT_TRUE(status.contains("\tI: - LUFS\tLRA: - LU\t")) << status.toStdString();
    }
    EXPECT_EQ(c.noIntegrated, !ffmpegI.has_value());
    if (c.expectI && ffmpegI) {
        EXPECT_NEAR(statusI(status), *c.expectI, kTolerance);
    }
    // Idle again, with the file's final values.
    EXPECT_TRUE(status.startsWith("Stopped\tM: ")) << status.toStdString();

    // The summary box is headed by the file's name and holds FFmpeg's summary.
    const QList<MessageBox::Shown> shown = boxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, QString::fromLatin1(c.name));
    // Under the name, the verdict of the standard the fields hold, then FFmpeg's summary.
    EXPECT_TRUE(shown[0].text.startsWith(QString::fromLatin1(c.name) + "\n\n"))
        << shown[0].text.toStdString();
    const int summaryAt = shown[0].text.indexOf("\n\nSummary:\n\n");
    EXPECT_GT(summaryAt, 0) << shown[0].text.toStdString();
    const int verdictAt = shown[0].text.indexOf(QRegularExpression(" dBTP:\n(passed|failed)"));
    EXPECT_TRUE(verdictAt > 0 && verdictAt < summaryAt) << shown[0].text.toStdString();
    // The file's name over the plot; the figures of its last moment held in the readout.
    EXPECT_EQ(WindowAccess::ui(*window)->label_state->text(), QString::fromLatin1(c.name));
    EXPECT_EQ(window->meterState().kind, MeterState::File);
    if (ffmpegI) {
        EXPECT_TRUE(
            shown[0].text.contains(summaryValue(bare.summary, "I").value_or("?") + " LUFS"));
    }
    // No placeholder and no level below the meter's floor is shown as a value.
    for (const QString& text : {status, shown[0].text})
        for (const char* placeholder :
             {"nan", "-70.0", "-inf", "-120.7", "Threshold:   0.0", "LRA low:     0.0"})
            EXPECT_FALSE(text.contains(QLatin1String(placeholder)))
                << placeholder << " in " << text.toStdString();

    // The maxima corner shows the file's: its true peak is FFmpeg's peak of the whole file.
    const std::optional<double> filePeak =
        peakFigure(summaryValue(bare.summary, "True peak").value_or(""));
    EXPECT_EQ(figureText(peakFigure(window->engine().integration().maxTruePeak())),
              figureText(filePeak));
    EXPECT_EQ(panelImage(window->findChild<QLabel*>("label_maxima")),
              MeterPainter::readout({window->engine().integration().maxMomentary(),
                                     window->engine().integration().maxShortTerm(),
                                     window->engine().integration().maxTruePeak(), false},
                                    window->meterNumbers())
                  .convertToFormat(QImage::Format_RGB32));
    if (ffmpegI) {
        EXPECT_GT(window->engine().integration().maxMomentary(), *ffmpegI - 1);
    }

    // The plot panel shows the painter's whole-file graph, and keeps it through a resize.
    const MeterNumbers numbers = window->meterNumbers();
    const auto shownGraph = [&] { return panelImage(WindowAccess::ui(*window)->label_plot); };
    const auto painted = [&] {
        return MeterPainter::wholeFile(
                   WindowAccess::ui(*window)->label_plot->frameGeometry().size(), numbers,
                   window->engine().measuredFile().graph)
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
    EXPECT_TRUE(window->engine().measuredFile().graph.empty());
    EXPECT_EQ(shownGraph(),
              MeterPainter::plot(WindowAccess::ui(*window)->label_plot->frameGeometry().size(),
                                 window->meterNumbers()) // the usual scale again
                  .convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(window->meterNumbers().range, ScaleRange{});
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
        FileCase{"silence.wav",
                 {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "3"},
                 std::nullopt,
                 true},
        // Shorter than one 400 ms block.
        FileCase{
            "short.wav", {"-f", "lavfi", "-i", "sine=f=1000:r=48000:d=0.3"}, std::nullopt, true},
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
        makeMedia(noAudio, {"-f", "lavfi", "-i", "testsrc=d=1:s=160x120:r=10", "-c:v", "mpeg4"}));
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

    openWindow(true);
    const struct {
        QString path;
        const char* reason;
    } cases[] = {{noAudio, "it holds no audio stream"},
                 {headerOnly, "FFmpeg found no sound to measure in it."},
                 {notMedia, "Invalid data found when processing input"},
                 {Files::get().path("missing.wav"), "No such file or directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        boxes();
        window->measureFile(c.path);
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(statusText(*window), "Stopped");
        EXPECT_TRUE(window->engine().measuredFile().graph.empty());
        const QList<MessageBox::Shown> shown = boxes();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(
            shown[0].text.startsWith("Could not measure " + QFileInfo(c.path).fileName() + ":\n"))
            << shown[0].text.toStdString();
        EXPECT_TRUE(shown[0].text.contains(QString::fromLatin1(c.reason)))
            << shown[0].text.toStdString();
        // Nothing measured: no log holding a header alone.
        EXPECT_TRUE(logFiles().isEmpty()) << logFiles().join(' ').toStdString();
    }

    // A file cut off in the middle is measured as far as it goes; FFmpeg's complaint is told.
    const QString truncated = Files::get().path("truncated.wav");
    writeBytes(truncated, bytes.left(bytes.size() / 2 + 1));
    const Bare bare = bareFFmpeg(truncated);
    boxes();
    window->measureFile(truncated);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(int(window->engine().measuredFile().graph.size()), bare.readings);
    EXPECT_NEAR(statusI(statusText(*window)),
                number(summaryValue(bare.summary, "I").value_or("nan")), kTolerance);
    const QList<MessageBox::Shown> shown = boxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains("Integrated loudness:"));
    // Quorla's own figures follow FFmpeg's summary, to two decimals, and a line says that they
    // cover less than the header told.
    EXPECT_TRUE(shown[0].text.contains(QRegularExpression("\nMeasured: I -?\\d+\\.\\d\\d LUFS")))
        << shown[0].text.toStdString();
    EXPECT_TRUE(shown[0].text.contains(QRegularExpression(
        "\nWarning: 2\\.\\d\\d s of audio decoded of the 5\\.00 s its header tells\n")))
        << shown[0].text.toStdString();
    ASSERT_EQ(logFiles().size(), 1);
    EXPECT_TRUE(readText(window->logsFolder() + "/" + logFiles()[0]).contains("summary,ffmpeg I,"));
}

// Files are measured in the program, by FFmpeg's libraries: the FFmpeg and FFprobe named in
// the settings, which note every call and measure nothing, are not started for them (File >
// Measure a file, and the files of the command line).
TEST_F(WindowFile, FilesAreMeasuredWithoutStartingFFmpeg) {
    const QString calls = scripts.filePath("calls.txt");
    const QString standIn =
        writeScript(scripts.path(), "noting",
                    QStringLiteral("echo \"$*\" >> '%1'\n"
                                   "[ $# -eq 0 ] && { echo 'ffmpeg version 5.1' >&2; exit 0; }\n"
                                   "exit 1\n")
                        .arg(calls));
    writePrefs(home.quorlaFolder(),
               {{"FFmpeg", standIn.toStdString()}, {"FFprobe", standIn.toStdString()}});
    const QString first = sineFile();
    const QString second = Files::get().path("second.wav");
    ASSERT_TRUE(makeMedia(second, {"-f", "lavfi", "-i", "sine=f=500:r=44100:d=3"}));
    openWindow();
    boxes();
    FileChooser::setAnswer(first);
    WindowAccess::ui(*window)->actionMeasure_a_file->trigger();
    ASSERT_TRUE(waitForEnd());
    QList<MessageBox::Shown> shown = boxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains("Integrated loudness:")) << shown[0].text.toStdString();

    window->measureFiles({second});
    shown.clear();
    ASSERT_TRUE(waitUntil(
        [&] {
            shown += boxes();
            return !shown.isEmpty() && !window->measuringFile();
        },
        30000));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.last().title, "second.wav");
    EXPECT_TRUE(shown.last().text.contains("Integrated loudness:"))
        << shown.last().text.toStdString();
    // The stand-in was started, for the devices and the version check, never for a file.
    const QString called = readText(calls);
    EXPECT_FALSE(called.isEmpty());
    EXPECT_FALSE(called.contains("sine.wav") || called.contains("second.wav"))
        << called.toStdString();
}

// The box judges Quorla's own figures as it shows them, to two decimals, as the file's record
// judges them: a tone a little louder than -22.5 LUFS fails EBU R128 (-23 LUFS +- 0.5 LU),
// though FFmpeg's summary rounds it to -22.5, and is offered a corrected copy.
TEST_F(WindowFile, TheVerdictJudgesTheFiguresTheBoxShows) {
    const QString path = Files::get().path("edge.wav");
    ASSERT_TRUE(makeMedia(path, {"-f", "lavfi", "-i",
                                 "aevalsrc=exprs='0.0752*sin(2*PI*1000*t)':s=48000:d=5,"
                                 "pan=stereo|c0=c0|c1=c0"}));
    openWindow();
    WindowAccess::ui(*window)->lineEdit_target->setText("-23");
    WindowAccess::ui(*window)->lineEdit_truepeak->setText("-1");
    boxes();
    window->measureFile(path);
    ASSERT_TRUE(waitForEnd());
    const QList<MessageBox::Shown> shown = boxes();
    ASSERT_EQ(shown.size(), 1);
    const QString& text = shown[0].text;
    EXPECT_TRUE(text.contains("    I:         -22.5 LUFS\n")) << text.toStdString();
    const QRegularExpressionMatch measured =
        QRegularExpression("\nMeasured: I (-22\\.4[6-9]) LUFS").match(text);
    ASSERT_TRUE(measured.hasMatch()) << text.toStdString();
    const double i = measured.captured(1).toDouble();
    EXPECT_TRUE(text.contains(
        QStringLiteral("EBU R128: -23 LUFS ± 0.5 LU (± 1 LU live), true peak at most -1 dBTP:\n"
                       "failed: integrated loudness %1 LUFS is %2 LU above the target\n")
            .arg(measured.captured(1))
            .arg(i + 23, 0, 'f', 2)))
        << text.toStdString();
    EXPECT_EQ(shown[0].actions, QStringList{Mywindow::correctedCopyAction()});
}

// A file on which the decoder crashes (its measuring process dies with SIGSEGV after it has
// sent readings) is told in a box; the window stays and measures the next file.
TEST_F(WindowFile, ADecoderCrashIsToldAndTheWindowGoesOn) {
    const QString hostile = Files::get().path("hostile.wav");
    QFile::remove(hostile);
    ASSERT_TRUE(QFile::copy(sineFile(), hostile));
    {
        const ScopedVariable crashOn(MeasuringWorker::kCrashVariable, QFile::encodeName(hostile));
        MeasuringWorkers::shared().retireFree(); // processes from now on see it
        openWindow();
        boxes();
        window->measureFile(hostile);
        ASSERT_TRUE(waitForEnd());
    }
    MeasuringWorkers::shared().retireFree(); // the next case's processes do not see it
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(statusText(*window), "Stopped");
    EXPECT_TRUE(window->engine().measuredFile().graph.empty());
    QList<MessageBox::Shown> shown = boxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, "Could not measure hostile.wav:\n"
                             "the decoder crashed on this file (Segmentation fault)");

    window->measureFile(sineFile());
    ASSERT_TRUE(waitForEnd());
    shown = boxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains("Integrated loudness:")) << shown[0].text.toStdString();
    EXPECT_FALSE(window->engine().measuredFile().graph.empty());
}

TEST_F(WindowFile, CancelLeavesTheWindowStoppedWithNoWorkerAndAReadableLog) {
    const QString path = longFile();
    openWindow(true);
    const QImage before = panelImage(WindowAccess::ui(*window)->label_plot);
    window->measureFile(path);
    ASSERT_TRUE(window->measuringFile());
    // Some way in, but far from the end.
    ASSERT_TRUE(
        waitUntil([&] { return EngineAccess::fileReadingsSoFar(window->engine()) > 50; }, 20000));
    const QPointer<FileMeasurement> measurement = EngineAccess::fileMeasurement(window->engine());
    ASSERT_GT(measurement->workersRunning(), 0);
    EXPECT_FALSE(statusText(*window).contains("Stop"));
    // The controls rest; the panels showing the measurement do not grey.
    const Ui_MainWindow& ui = *WindowAccess::ui(*window);
    const QWidget* const controls[] = {ui.pushButton_start, ui.groupBox_2, ui.pushButton_resetplot,
                                       ui.menubar};
    for (const QWidget* control : controls)
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    const QWidget* const panels[] = {ui.label_plot, ui.label_current, ui.label_scale,
                                     ui.label_status};
    for (const QWidget* panel : panels)
        EXPECT_TRUE(panel->isEnabled()) << panel->objectName().toStdString();
    // Neither a live run nor a second file while this one runs.
    boxes();
    window->measureFile(path);
    WindowAccess::ui(*window)->actionMeasure_a_file->trigger();
    for (const MessageBox::Shown& box : boxes())
        EXPECT_EQ(box.text, "Already running, stop first!");
    ASSERT_TRUE(shownProgress(*window));
    QPushButton* cancel = shownProgress(*window)->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    cancel->click();

    EXPECT_FALSE(window->measuringFile());
    EXPECT_EQ(statusText(*window), "Stopped");
    EXPECT_TRUE(ui.pushButton_start->isEnabled());
    EXPECT_TRUE(ui.groupBox_2->isEnabled());
    EXPECT_FALSE(ui.pushButton_pauseintegration->isEnabled()); // nothing runs to pause
    if (measurement) {
        EXPECT_EQ(measurement->workersRunning(), 0);
    }
    EXPECT_TRUE(window->engine().measuredFile().graph.empty());
    EXPECT_EQ(panelImage(WindowAccess::ui(*window)->label_plot), before);
    settle(200); // no message comes after the cancel
    EXPECT_TRUE(boxes().isEmpty());

    // The log holds the header and whole rows up to the cancel, and no summary.
    const QStringList logs = logFiles();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs[0].endsWith(" long.flac.csv")) << logs[0].toStdString();
    const QStringList lines =
        readText(window->logsFolder() + "/" + logs[0]).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 50);
    EXPECT_EQ(lines[0], "elapsed,M_LUFS,S_LUFS,I_LUFS,LRA_LU,TP_dBFS,ffmpeg_I_LUFS,"
                        "ffmpeg_LRA_LU,paused,time");
    for (const QString& line : lines.mid(1))
        EXPECT_EQ(line.split(',').size(), 10) << line.toStdString();
    EXPECT_FALSE(lines.last().startsWith("summary"));

    // Idle again: the next file is measured.
    window->measureFile(sineFile());
    EXPECT_TRUE(window->measuringFile());
    ASSERT_TRUE(waitForEnd());
}

// The window's close while the progress dialog is open (the window manager's close button,
// which reaches the window through the window system, where Qt drops the close of a window
// that a modal dialog blocks) ends the measurement and closes.
TEST_F(WindowFile, ClosingTheWindowDuringAFileEndsTheMeasurementAndCloses) {
    openWindow();
    window->measureFile(longFile());
    ASSERT_TRUE(
        waitUntil([&] { return EngineAccess::fileReadingsSoFar(window->engine()) > 10; }, 20000));
    const QPointer<FileMeasurement> measurement = EngineAccess::fileMeasurement(window->engine());
    ASSERT_GT(measurement->workersRunning(), 0);
    ASSERT_TRUE(shownProgress(*window)->isVisible());
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_TRUE(window->windowHandle()->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->measuringFile());
    if (measurement) {
        EXPECT_EQ(measurement->workersRunning(), 0);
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
    ASSERT_EQ(rows.size(), int(window->engine().measuredFile().graph.size()));
    QDateTime previous;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList f = rows[i].split(',');
        ASSERT_EQ(f.size(), 10);
        const FilePoint& drawn = window->engine().measuredFile().graph[std::size_t(i)];
        const std::optional<double> shownS = drawn.S ? loudnessFigure(*drawn.S) : std::nullopt;
        if (shownS) {
            EXPECT_EQ(number(f[2]), *shownS) << i;
        } else {
            EXPECT_EQ(f[2], "") << i; // the short-term window still filling
        }
        EXPECT_EQ(number(f[5]), drawn.peak) << i;
        // A file shows FFmpeg's own I and LRA; nothing is paused.
        EXPECT_EQ(f[3], f[6]) << i;
        EXPECT_EQ(f[4], f[7]) << i;
        EXPECT_EQ(f[8], "0");
        // The wall clock, with its offset from UTC, never going back.
        const QDateTime at = QDateTime::fromString(f[9], Qt::ISODateWithMs);
        ASSERT_TRUE(at.isValid()) << f[9].toStdString();
        EXPECT_TRUE(QRegularExpression("[+-]\\d\\d:\\d\\d$").match(f[9]).hasMatch());
        EXPECT_LE(qAbs(at.secsTo(QDateTime::currentDateTime())), 600);
        if (previous.isValid()) {
            EXPECT_GE(at, previous);
        }
        previous = at;
        const Timecode t = Timecode::fromTimecode(std::string("ms"), f[0].toStdString());
        EXPECT_NEAR(t.frames().real(), (i + 1) * 100.0, 1.0) << f[0].toStdString();
        EXPECT_EQ(QString::fromStdString(t.to_string()), f[0]);
    }
    ASSERT_EQ(summary.size(), 9);
    EXPECT_EQ(summary[0],
              "summary,I," +
                  summaryValue(window->engine().measuredFile().result.summary, "I").value() +
                  ",LUFS");
    EXPECT_EQ(summary[2],
              "summary,ffmpeg I," +
                  summaryValue(window->engine().measuredFile().result.summary, "I").value() +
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
    // The plot as shown, with the file's time axis along its bottom edge.
    const int axis = MeterPainter::timeAxisHeight();
    const QImage shownPlot = png.convertToFormat(QImage::Format_RGB32)
                                 .copy(scale.width(), 0, plot.width(), plot.height());
    EXPECT_EQ(shownPlot.copy(0, 0, plot.width(), plot.height() - axis),
              plot.copy(0, 0, plot.width(), plot.height() - axis));
    EXPECT_NE(shownPlot, plot);
    EXPECT_TRUE(WindowAccess::ui(*window)->label_axis->accessibleDescription().startsWith(
        "Time in the file: "));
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

// A run log that cannot be written (a full disk: a file size limit) is told at the run's end,
// not passed over; the measurement itself is whole.
TEST_F(WindowFile, ARunLogThatCannotBeWrittenIsTold) {
    const QString tone = sineFile(); // made before the limit
    openWindow(true);
    {
        FileSizeLimit full(16); // less than the log's header
        window->measureFile(tone);
        ASSERT_TRUE(waitForEnd());
    }
    const QList<MessageBox::Shown> shown = boxes();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].text.startsWith("The run's log could not be written: File too large"))
        << shown[0].text.toStdString();
    EXPECT_TRUE(shown[1].text.contains("Integrated loudness:"));
    EXPECT_FALSE(window->engine().measuredFile().graph.empty());
}

// A disk that fills during a live run (a file size limit) is told at once, in one box, while
// the run goes on; the log keeps whole rows only.
TEST_F(WindowFile, ALiveRunWhoseLogFillsTheDiskIsToldAtOnce) {
    const QString standIn = liveStandIn();
    writePrefs(home.quorlaFolder(), {{"FFmpeg", standIn.toStdString()},
                                     {"FFprobe", standIn.toStdString()},
                                     {"inputdevice", "Built-in Audio Analog Stereo"},
                                     {"logruns", true}});
    openWindow();
    QList<MessageBox::Shown> shown;
    {
        FileSizeLimit full(200); // the header and a row
        window->start();
        ASSERT_TRUE(waitUntil([&] { return statusText(*window).startsWith("M: "); }, 5000));
        ASSERT_TRUE(waitUntil(
            [&] {
                shown += boxes();
                return !shown.isEmpty();
            },
            5000));
        EXPECT_TRUE(window->engine().running()); // told before the run ended
        window->stop();
        ASSERT_TRUE(waitUntil([&] { return statusText(*window) == "Stopped"; }, 5000));
    }
    shown += boxes();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].text.startsWith("The run's log could not be written: File too large ("))
        << shown[0].text.toStdString();
    EXPECT_TRUE(shown[1].text.contains("Integrated loudness:"));
    const QStringList logs = logFiles();
    ASSERT_EQ(logs.size(), 1);
    const QString logText = readText(window->logsFolder() + "/" + logs[0]);
    EXPECT_TRUE(logText.endsWith("\r\n"));
    for (const QString& line : logText.split("\r\n", Qt::SkipEmptyParts))
        EXPECT_EQ(line.count(','), 9) << line.toStdString();
}

TEST_F(WindowFile, LiveRunsAreLoggedRowByRowWithTheirSummary) {
    const QString standIn = liveStandIn();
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
    // The log is the drawn history, followed by the summary's values; the export is the same.
    EXPECT_EQ(window->engine().history().size(), 3u);
    const QStringList lines = logText.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 3 + 9);
    EXPECT_TRUE(lines[4].startsWith("summary,I,-23.0,LUFS"));
    QTemporaryDir out;
    ASSERT_TRUE(window->saveReadings(out.filePath("live.csv")));
    EXPECT_EQ(readText(out.filePath("live.csv")), logText);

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

TEST_F(WindowFile, LongFileNamesAreLoggedAndOldLogsMakeRoom) {
    // 80 CJK characters: the file's own name fits the file system, the log's would not.
    const QString longName = QString(80, QChar(0x58F0)) + ".wav";
    const QString path = Files::get().path(longName);
    ASSERT_TRUE(QFile::copy(sineFile(), path) || QFileInfo::exists(path));
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(
        readText(home.quorlaFolder() + "/preferences.json").toStdString());
    record["logs_keep_files"] = 3;
    writePrefs(home.quorlaFolder(), record);
    // Logs of earlier runs, oldest first, and a file of the user's own.
    const QString logs = home.quorlaFolder() + "/logs";
    ASSERT_TRUE(QDir().mkpath(logs));
    const QStringList old = {"2026-01-01_10-00-00.csv", "2026-01-02_10-00-00 a.wav.csv",
                             "2026-01-03_10-00-00.csv"};
    for (int i = 0; i < old.size(); ++i) {
        QFile f(logs + "/" + old[i]);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("elapsed\r\n");
        f.setFileTime(QDateTime::currentDateTime().addDays(i - 10),
                      QFileDevice::FileModificationTime);
    }
    QFile own(logs + "/my notes.csv");
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();

    openWindow(true);
    window->measureFile(path);
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(boxes().size(), 1);
    window->measureFile(path);
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(boxes().size(), 1);

    // Both runs logged, named by the file's shortened name, unique; the two oldest logs gave
    // way to keep three; the user's file stays.
    const QStringList files = logFiles();
    ASSERT_EQ(files.size(), 4) << files.join(" | ").toStdString();
    EXPECT_EQ(files[0], old[2]);
    EXPECT_TRUE(files.contains("my notes.csv"));
    QStringList runs;
    for (const QString& f : files)
        if (f.contains(QChar(0x58F0)))
            runs << f;
    ASSERT_EQ(runs.size(), 2);
    for (const QString& f : runs) {
        EXPECT_LE(f.toUtf8().size(), 255);
        EXPECT_TRUE(readText(logs + "/" + f).contains("summary,ffmpeg I,"));
    }
    EXPECT_NE(runs[0], runs[1]);

    // The limits are settings of their own, after the specified ones.
    window->close();
    const auto saved = nlohmann::ordered_json::parse(
        readText(home.quorlaFolder() + "/preferences.json").toStdString());
    EXPECT_EQ(saved.at("logs_keep_files"), 3);
    EXPECT_EQ(saved.at("logs_keep_megabytes"), 500);
    const auto place = [&](const char* key) {
        return std::distance(saved.begin(), saved.find(key));
    };
    EXPECT_GT(place("logs_keep_megabytes"), place("inputdevice"));
}

TEST_F(WindowFile, ALiveRunOfFiftyHoursKeepsEveryRowAndStartsADailyLogAtMidnight) {
    // A stand-in analyser that prints 50 hours of readings at once, one a minute of audio
    // (FFmpeg prints its time with six significant digits), then waits for "q".
    constexpr int kReadings = 3000;
    const QString standIn = writeScript(
        scripts.path(), "long",
        QStringLiteral("[ $# -eq 0 ] && { echo 'ffmpeg version 5.1' >&2; exit 0; }\n"
                       "case \" $* \" in *' -sources '*) cat '%1pulse-sources.txt'; exit 1;; "
                       "esac\n"
                       "awk 'BEGIN { for (k = 1; k <= %2; k++) printf \"[Parsed_ebur128_0 @ "
                       "0x1] t: %-10.6g TARGET:-23 LUFS    M: -23.0 S: -23.0     I: -23.0 "
                       "LUFS       LRA:   0.0 LU  FTPK: -20.0 -20.0 dBFS  TPK: -20.0 -20.0 "
                       "dBFS\\n\", k * 60 }' >&2\n"
                       "head -c 1 > /dev/null\n"
                       "cat '%1summary.txt' >&2\n")
            .arg(kData)
            .arg(kReadings));
    writePrefs(home.quorlaFolder(), {{"FFmpeg", standIn.toStdString()},
                                     {"FFprobe", standIn.toStdString()},
                                     {"inputdevice", "Built-in Audio Analog Stereo"},
                                     {"logruns", true}});
    openWindow();
    // The wall clock: the run starts at 22:30 local time, each reading a minute later.
    const QDateTime start(QDate(2026, 3, 1), QTime(22, 30));
    int calls = 0;
    EngineAccess::setClock(window->engine(), [&] { return start.addSecs(60 * calls++); });
    window->start();
    ASSERT_TRUE(waitUntil(
        [&] { return window->engine().history().size() == std::size_t(kReadings); }, 60000));
    window->stop();
    ASSERT_TRUE(waitUntil([&] { return statusText(*window) == "Stopped"; }, 10000));

    // The start's file, then one a day from local midnight on.
    const QStringList logs = logFiles();
    EXPECT_EQ(logs, (QStringList{"2026-03-01_22-30-00.csv", "2026-03-02_00-00-00.csv",
                                 "2026-03-03_00-00-00.csv", "2026-03-04_00-00-00.csv"}));
    QStringList rows;
    QString last;
    for (const QString& name : logs) {
        const QStringList lines =
            readText(window->logsFolder() + "/" + name).split("\r\n", Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines[0].startsWith("elapsed,")) << name.toStdString();
        for (const QString& line : lines.mid(1))
            if (!line.startsWith("summary,"))
                rows << line;
        last = lines.last();
    }
    EXPECT_TRUE(last.startsWith("summary,True peak,")) << last.toStdString();
    // Every reading, in order, the elapsed time going on past 24 hours to 50 hours.
    ASSERT_EQ(rows.size(), kReadings);
    for (int k = 1; k <= kReadings; ++k) {
        const QStringList f = rows[k - 1].split(',');
        ASSERT_EQ(f.size(), 10);
        const int minutes = k;
        EXPECT_EQ(f[0], QStringLiteral("%1:%2:00.000")
                            .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                            .arg(minutes % 60, 2, 10, QLatin1Char('0')))
            << k;
        EXPECT_EQ(QDateTime::fromString(f[9], Qt::ISODateWithMs), start.addSecs(60 * k)) << k;
    }
    EXPECT_TRUE(rows.last().startsWith("50:00:00.000,"));
    // Each file holds its own day's rows.
    EXPECT_TRUE(rows[88].contains("2026-03-01T23:59:00.000")) << rows[88].toStdString();
    EXPECT_TRUE(rows[89].contains("2026-03-02T00:00:00.000")) << rows[89].toStdString();
    EXPECT_EQ(readText(window->logsFolder() + "/" + logs[0]).count("\r\n"), 1 + 89);
}

TEST_F(WindowFile, AStreamEndsOnlyWithCancelAndTheDialogSaysSo) {
    const QString fifo = Files::get().path("stream");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    openWindow();
    window->measureFile(fifo);
    ASSERT_TRUE(window->measuringFile());
    QProgressDialog* progress = shownProgress(*window);
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->labelText().contains("This is a stream, not a file: the measurement "
                                               "ends when its writer closes it, or with Cancel."))
        << progress->labelText().toStdString();
    // Nothing writes to it: its worker waits for a writer for ever, until Cancel.
    ASSERT_TRUE(waitUntil(
        [&] { return EngineAccess::fileMeasurement(window->engine())->workersRunning() > 0; },
        10000));
    const QPointer<FileMeasurement> measurement = EngineAccess::fileMeasurement(window->engine());
    progress->findChild<QPushButton*>()->click();
    EXPECT_FALSE(window->measuringFile());
    EXPECT_EQ(statusText(*window), "Stopped");
    if (measurement) {
        EXPECT_EQ(measurement->workersRunning(), 0);
    }
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(WindowFile, ALongFileSplitBetweenRunsGivesOneRunsGraphAndLog) {
    const QString path = Files::get().path("swell.flac");
    ASSERT_TRUE(
        makeMedia(path, {"-f", "lavfi", "-i",
                         "aevalsrc=exprs='(0.08+0.25*(1+sin(2*PI*t/20))/2)*sin(2*PI*440*t)':"
                         "s=48000:d=130,pan=stereo|c0=c0|c1=0.5*c0"}));
    // One run's readings, as the file is measured without a split.
    QList<MeterReading> one;
    std::optional<FileMeasurementResult> oneResult;
    FileMeasurement single(path, 1);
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
            return EngineAccess::fileMeasurement(window->engine()) &&
                   EngineAccess::fileMeasurement(window->engine())->runs() > 0;
        },
        10000));
    EXPECT_GT(EngineAccess::fileMeasurement(window->engine())->runs(), 1);
    ASSERT_TRUE(waitForEnd(60000));
    ASSERT_EQ(boxes().size(), 1);

    // The whole-file graph is one run's, point for point.
    const std::vector<FilePoint>& graph = window->engine().measuredFile().graph;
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
    std::optional<double> elapsed;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList got = rows[i].split(',');
        elapsed = nextElapsed(one[i].time, elapsed);
        const QStringList want =
            QString::fromLatin1(runLogRow(shownAsPrinted(one[i], *elapsed, QDateTime())))
                .trimmed()
                .split(',');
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
    const QString summary = window->engine().measuredFile().result.summary;
    for (const char* name : {"I", "LRA", "True peak"}) {
        EXPECT_NEAR(number(summaryValue(summary, name).value_or("nan")),
                    number(summaryValue(oneResult->summary, name).value_or("nan")),
                    QByteArray(name) == "LRA" ? 2 * kTolerance : kTolerance)
            << name;
    }
}
