// End to end: the real window meters a tone played into a private PulseAudio server through
// Debian's FFmpeg.
#include "display/meterarith.h"
#include "display/meterstyle.h"
#include "measurement/analyserlimits.h"
#include "measurement/devicediscovery.h"
#include "measurement/figuretext.h"
#include "measurement/pulsesources.h"
#include "shell/messagebox.h"
#include "support/engineaccess.h"
#include "support/meterwindowfixture.h"
#include "support/pulseserver.h"
#include "support/windowaccess.h"

#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

using quorla::test::WindowAccess;

using namespace quorla;
using namespace quorla::test;

namespace {

// The box's text after the verdict that leads it when the fields hold a standard's values.
QString afterVerdict(const QString& text) {
    const QStringList lines = text.split('\n');
    if (lines.size() > 2 && lines[0].endsWith(':') &&
        (lines[1].startsWith("passed") || lines[1].startsWith("failed")))
        return text.section(QStringLiteral("\n\n"), 1);
    return text;
}

constexpr double kMinus23dBFS = 0.0707946;
constexpr double kMinusHalfdBFS = 0.9440609;
// How far a level measured by live capture may stray from the level played (LU): the player
// writes with a 20 ms buffer, which a loaded machine can let run dry for a moment.
constexpr double kCaptureTolerance = 0.5;

// M, S and I of the status line, in that order.
std::optional<std::array<double, 3>> loudness(const QString& status) {
    const QStringList groups = status.split('\t');
    if (groups.size() < 3 || !groups[0].startsWith("M: "))
        return std::nullopt;
    std::array<double, 3> values{};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        values[i] = groups[i].section(' ', 1, 1).toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    return values;
}

// The analyser run's process id, while it has one.
qint64 analyserPid(const Mywindow& w) {
    return EngineAccess::process(w.engine()) ? EngineAccess::process(w.engine())->processId() : 0;
}

// The first "I:" (LUFS) and "LRA:" (LU) values after `from` in a summary box's text.
std::optional<std::pair<double, double>> summaryFigures(const QString& text,
                                                        const QString& from = "Summary:") {
    const int at = text.indexOf(from);
    if (at < 0)
        return std::nullopt;
    const QString part = text.mid(at);
    const QRegularExpression i(R"(\n\s+I:\s+(-?[0-9.]+) LUFS)");
    const QRegularExpression lra(R"(\n\s+LRA:\s+([0-9.]+) LU)");
    const QRegularExpressionMatch im = i.match(part);
    const QRegularExpressionMatch lm = lra.match(part);
    if (!im.hasMatch() || !lm.hasMatch())
        return std::nullopt;
    return std::make_pair(im.captured(1).toDouble(), lm.captured(1).toDouble());
}

// A window metering the private server's monitor through Debian's FFmpeg.
struct PulseWindow {
    PulseWindow() {
        const std::string ffmpeg = test::ffmpeg().toStdString();
        writePrefs(home.quorlaFolder(), {{"FFmpeg", ffmpeg},
                                         {"FFprobe", ffmpeg},
                                         {"target", "-23"},
                                         {"inputdevice", PulseServer::monitorDescription}});
        window = std::make_unique<Mywindow>(&ctx);
        // The device list arrives a moment after the window is built.
        EXPECT_TRUE(waitUntil([&] { return WindowAccess::devicesListed(*window); }, 5000));
    }
    // The newest reading's value of one key, as a number.
    double newest(QString MeterReading::*key) const {
        return window->engine().history().empty()
                   ? qQNaN()
                   : readNumber(window->engine().history().front().*key).value_or(qQNaN());
    }
    // Starts a run; whether its values reached the status line in time.
    bool start() {
        window->start();
        return waitUntil([&] { return statusText(*window).startsWith("M: "); }, 10000);
    }
    // Stops the run: the boxes shown until it stopped, or nothing when it did not stop in time.
    std::optional<QList<MessageBox::Shown>> stopBoxes(int ms = 10000) {
        MessageBox::takeShown();
        window->stop();
        if (!waitUntil([&] { return statusText(*window) == "Stopped"; }, ms))
            return std::nullopt;
        return MessageBox::takeShown();
    }
    // Stops the run and returns the summary box's text.
    QString stop() {
        const std::optional<QList<MessageBox::Shown>> shown = stopBoxes();
        return shown && !shown->isEmpty() ? shown->back().text : QString();
    }

    PrivateDataHome home; // declared before the window, which it outlives
    AppContext ctx{QUORLA_TEST_RESOURCE_DIR, "Linux"};
    std::unique_ptr<Mywindow> window;
};

// A run of a -23 dBFS tone played into the server: it starts, shows its values and stops.
void meterATone(const PulseServer& pulse, PulseWindow& meter) {
    auto tone = pulse.playTone(kMinus23dBFS, kMinus23dBFS, 20);
    ASSERT_TRUE(meter.start()) << statusText(*meter.window).toStdString();
    ASSERT_TRUE(meter.stopBoxes());
    tone->kill();
    tone->waitForFinished();
}

int paintedRows(const QImage& image, int x) {
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
        rows += image.pixel(x, y) != meterstyle::background.rgb();
    return rows;
}

} // namespace

TEST(PulseMetering, MetersAToneThroughTheWindow) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.why().toStdString();
    PulseWindow meter; // the true-peak field at its default, -1 dBTP
    Mywindow& w = *meter.window;
    ASSERT_TRUE(WindowAccess::devicesListed(w));
    ASSERT_TRUE(WindowAccess::sounddevicenamelist(w).contains(PulseServer::monitorDescription))
        << WindowAccess::sounddevicenamelist(w).join(", ").toStdString();
    EXPECT_EQ(WindowAccess::ui(w)->comboBox_inputdevice->currentText(),
              PulseServer::monitorDescription);

    auto tone = pulse.playTone(kMinus23dBFS, kMinus23dBFS, 40);
    ASSERT_TRUE(pulse.waitForPlayback());
    ASSERT_TRUE(meter.start()) << statusText(w).toStdString();

    // M, S and I settle at -23.0 LUFS once the 3 s short-term window is full.
    const auto settled = [&] {
        const auto v = loudness(statusText(w));
        return v && std::all_of(v->begin(), v->end(),
                                [](double x) { return std::abs(x + 23.0) <= 0.3; });
    };
    ASSERT_TRUE(waitUntil(settled, 15000)) << statusText(w).toStdString();
    EXPECT_TRUE(statusText(w).contains("\tTP: -23.")) << statusText(w).toStdString();

    // M at the target stands two thirds up the 431-pixel bar (287 pixels, ±0.3 LU = 4 pixels).
    const QImage bar = panelImage(WindowAccess::ui(w)->label_current);
    EXPECT_NEAR(paintedRows(bar, 15), 287, 4);
    EXPECT_EQ(bar.pixel(15, bar.height() - 1), meterstyle::bar.rgb());

    // The graph moves: the column a reading drew travels left.
    const QImage before = panelImage(WindowAccess::ui(w)->label_plot);
    const int width = before.width();
    const std::size_t count = w.engine().history().size();
    ASSERT_TRUE(waitUntil([&] { return w.engine().history().size() >= count + 5; }, 5000));
    const QImage after = panelImage(WindowAccess::ui(w)->label_plot);
    EXPECT_NE(before, after);
    EXPECT_NEAR(paintedRows(after, width - 1), paintedRows(after, width - 4), 6);
    EXPECT_GT(paintedRows(after, width - 4), 287 - 8);

    // An over on the right channel turns bar and newest column red.
    tone->kill();
    tone->waitForFinished();
    auto over = pulse.playTone(kMinus23dBFS, kMinusHalfdBFS, 40);
    ASSERT_TRUE(waitUntil(
        [&] {
            return panelImage(WindowAccess::ui(w)->label_current).pixel(15, bar.height() - 1) ==
                   meterstyle::barWarning.rgb();
        },
        10000))
        << statusText(w).toStdString();
    const QImage red = panelImage(WindowAccess::ui(w)->label_plot);
    EXPECT_EQ(paintedRows(red, width - 1), red.height());
    EXPECT_GT(qRed(red.pixel(width - 1, 5)), qGreen(red.pixel(width - 1, 5)) + 40);

    const std::optional<QList<MessageBox::Shown>> shown = meter.stopBoxes();
    ASSERT_TRUE(shown);
    ASSERT_FALSE(shown->isEmpty());
    EXPECT_TRUE(afterVerdict(shown->back().text).startsWith("Summary:\n\n  Integrated loudness:\n"))
        << shown->back().text.toStdString();

    // A second run starts and stops as the first did.
    ASSERT_TRUE(meter.start());
    ASSERT_TRUE(meter.stopBoxes());
    over->kill();
    over->waitForFinished();
}

TEST(PulseMetering, StopDuringStartUpEndsTheRunWithItsOwnSummary) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.why().toStdString();
    PulseWindow meter;
    const std::unique_ptr<Mywindow>& w = meter.window;
    auto tone = pulse.playTone(kMinus23dBFS, kMinus23dBFS, 20);
    // Start and Stop in one pass of the event loop: the process is still starting.
    w->start();
    ASSERT_EQ(EngineAccess::process(w->engine())->state(), QProcess::Starting);
    const qint64 pid = analyserPid(*w);
    const std::optional<QList<MessageBox::Shown>> stopped = meter.stopBoxes();
    ASSERT_TRUE(stopped) << statusText(*w).toStdString();
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
    // Only the run's own summary: not FFmpeg's set-up summary, not its log.
    const QList<MessageBox::Shown>& shown = *stopped;
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(afterVerdict(shown[0].text).startsWith("Summary:\n\n  Integrated loudness:\n"))
        << shown[0].text.toStdString();
    EXPECT_EQ(shown[0].text.count("Integrated loudness:"), 1) << shown[0].text.toStdString();
    EXPECT_FALSE(shown[0].text.contains("Stream mapping"));
    EXPECT_LT(shown[0].text.count('\n'), 20);
    // The next Start is accepted.
    ASSERT_TRUE(meter.start());
    ASSERT_TRUE(meter.stopBoxes());
    tone->kill();
    tone->waitForFinished();
}

TEST(PulseMetering, DeviceThatVanishesOrIsMissingIsExplained) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.why().toStdString();
    PulseWindow meter;
    const std::unique_ptr<Mywindow>& w = meter.window;
    MessageBox::takeShown();
    ASSERT_TRUE(meter.start());
    ASSERT_TRUE(waitUntil([&] { return w->engine().history().size() >= 5; }, 5000));
    // The device goes away mid-run: FFmpeg says so, prints its summary and exits.
    ASSERT_TRUE(pulse.unloadSink());
    ASSERT_TRUE(waitUntil([&] { return statusText(*w) == "Stopped"; }, 10000));
    QList<MessageBox::Shown> shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    const QString vanished = shown[0].text;
    EXPECT_TRUE(
        afterVerdict(vanished).startsWith("The measurement stopped by itself.\nFFmpeg said:\n"
                                          "testsink.monitor: "))
        << vanished.toStdString();
    EXPECT_FALSE(vanished.contains("[pulse @"));
    EXPECT_TRUE(vanished.contains("\n\nSummary:\n\n  Integrated loudness:\n    I:"))
        << vanished.toStdString();
    EXPECT_TRUE(vanished.contains("Peak:")) << vanished.toStdString();

    // Missing at Start: once the sound server has told the window the source is gone, the
    // start is refused with the reason, and no empty summary.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !WindowAccess::sounddevicenamelist(*w).contains(PulseServer::monitorDescription);
        },
        10000));
    w->start();
    ASSERT_TRUE(waitUntil([&] { return statusText(*w) == "Stopped"; }, 10000));
    shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("The input device ") + PulseServer::monitorDescription +
                                 " is not available; pick another one.");
    EXPECT_FALSE(shown[0].text.contains("Summary:"));
}

TEST(PulseMetering, IntegrationNeverPausedAgreesWithTheAnalysersSummary) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.why().toStdString();
    PulseWindow meter;
    // -23 LUFS for 5 s, then -30 LUFS until the stop; the run starts inside the steady tone.
    // Both plateaus hold more than the percentiles' share of the short-term values, so the
    // readings the analyser measures after the stop (not parsed) change neither I nor LRA.
    auto levels = pulse.playLevels("if(lt(t,5),0.0707946,0.0316228)", 20);
    ASSERT_TRUE(pulse.waitForPlayback());
    meter.window->start();
    ASSERT_TRUE(
        waitUntil([&] { return std::abs(meter.newest(&MeterReading::S) + 30) <= 0.1; }, 15000));
    const std::size_t plateau = meter.window->engine().history().size();
    ASSERT_TRUE(
        waitUntil([&] { return meter.window->engine().history().size() >= plateau + 25; }, 5000));
    const QString summary = meter.stop();
    levels->kill();
    levels->waitForFinished();

    const auto ffmpeg = summaryFigures(summary);
    ASSERT_TRUE(ffmpeg) << summary.toStdString();
    EXPECT_FALSE(summary.contains("Quorla's integration")) << summary.toStdString();
    const LoudnessIntegrator& own = meter.window->engine().integration();
    ASSERT_TRUE(own.integrated() && own.loudnessRange());
    EXPECT_NEAR(*own.integrated(), ffmpeg->first, 0.1);
    EXPECT_NEAR(*own.loudnessRange(), ffmpeg->second, 0.1);
    EXPECT_GT(ffmpeg->second, 5.0); // the level change makes a range
}

// With the sound server frozen (SIGSTOP), FFmpeg waits for sound and never reads the "q" of
// Stop: the window still stops within its graces, says why, and takes the next Start.
TEST(PulseMetering, StopEndsTheRunWhenTheSoundServerIsFrozen) {
    const AnalyserLimits saved = analyserLimits();
    analyserLimits().stopGraceMs = 1000;
    analyserLimits().terminateGraceMs = 1000;
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.why().toStdString();
    PulseWindow meter;
    auto tone = pulse.playTone(kMinus23dBFS, kMinus23dBFS, 60);
    ASSERT_TRUE(meter.start());
    const qint64 pid = analyserPid(*meter.window);
    const pid_t server = pid_t(pulse.processId());
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    struct Thaw {
        pid_t server;
        ~Thaw() { ::kill(server, SIGCONT); }
    } thaw{server};
    // FFmpeg has used up what the server gave it before the freeze: no reading comes for half a
    // second.
    std::size_t readings = meter.window->engine().history().size();
    QElapsedTimer quiet;
    quiet.start();
    ASSERT_TRUE(waitUntil(
        [&] {
            if (meter.window->engine().history().size() != readings) {
                readings = meter.window->engine().history().size();
                quiet.restart();
            }
            return quiet.elapsed() >= 500;
        },
        10000));
    const std::optional<QList<MessageBox::Shown>> shown = meter.stopBoxes(15000);
    ASSERT_TRUE(shown) << statusText(*meter.window).toStdString();
    ASSERT_EQ(shown->size(), 1);
    EXPECT_TRUE(
        afterVerdict(shown->at(0).text).startsWith("FFmpeg did not stop within 1 s of Stop"))
        << shown->at(0).text.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }, 5000));

    ::kill(server, SIGCONT);
    ASSERT_TRUE(meter.start());
    EXPECT_TRUE(afterVerdict(meter.stop()).startsWith("Summary:"));
    tone->kill();
    tone->waitForFinished();
    analyserLimits() = saved;
}

TEST(PulseMetering, PauseDuringALouderPassageKeepsTheLevelBeforeIt) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.why().toStdString();
    PulseWindow meter;
    // -23 LUFS for 6 s, then 10 LU louder; the run starts inside the steady tone.
    auto levels = pulse.playLevels("if(lt(t,6),0.0707946,0.2238721)", 9);
    ASSERT_TRUE(pulse.waitForPlayback());
    meter.window->start();
    ASSERT_TRUE(
        waitUntil([&] { return std::abs(meter.newest(&MeterReading::S) + 23) <= 0.3; }, 10000));
    meter.window->pauseintegration();
    ASSERT_TRUE(meter.window->engine().integration().paused());
    const std::optional<double> before = meter.window->engine().integration().integrated();
    ASSERT_TRUE(before);
    // The level the tone was played at, within what live capture promises: on a loaded machine
    // the player's short buffer can run dry, and the gaps lower I by a few tenths. What is
    // checked below is held against this figure, not against -23.
    EXPECT_NEAR(*before, -23.0, kCaptureTolerance);
    ASSERT_TRUE(waitUntil([&] { return meter.newest(&MeterReading::S) > -13.5; }, 10000));

    // The status line shows Quorla's I, held at the level before the louder passage.
    const auto status = loudness(statusText(*meter.window));
    ASSERT_TRUE(status) << statusText(*meter.window).toStdString();
    EXPECT_NEAR((*status)[2], *before, 0.05) << statusText(*meter.window).toStdString();

    const QString summary = meter.stop();
    levels->kill();
    levels->waitForFinished();
    const auto ffmpeg = summaryFigures(summary);
    const auto own = summaryFigures(summary, "Quorla's integration");
    ASSERT_TRUE(ffmpeg && own) << summary.toStdString();
    EXPECT_GT(ffmpeg->first, -21.0); // the analyser took the louder passage in
    EXPECT_NEAR(own->first, *before, 0.05);
    EXPECT_TRUE(summary.contains(", paused at the stop\n")) << summary.toStdString();
}

TEST(PulseSources, ListsTheServersSourcesOrSaysItCannotReachIt) {
    {
        NoSoundServer none;
        PulseSources sources;
        QStringList why;
        QObject::connect(&sources, &PulseSources::unavailable,
                         [&](const QString& text) { why.append(text); });
        sources.start();
        ASSERT_TRUE(waitUntil([&] { return !why.isEmpty(); }, 5000));
    }
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.why().toStdString();
    PulseSources sources;
    QList<QList<DeviceRecord>> lists;
    QObject::connect(&sources, &PulseSources::sourcesChanged,
                     [&](const QList<DeviceRecord>& list) { lists.append(list); });
    sources.start();
    ASSERT_TRUE(waitUntil([&] { return !lists.isEmpty(); }, 5000));
    // The records FFmpeg's own listing gives: the description shown, the name captured.
    EXPECT_EQ(lists.last(),
              QList<DeviceRecord>({{PulseServer::monitorDescription, PulseServer::monitor}}));
    // Capturing changes the source's state, not the list: nothing more is sent.
    QProcess capture;
    capture.start(test::ffmpeg(), {"-nostats", "-f", "pulse", "-i", PulseServer::monitor, "-t",
                                   "0.5", "-f", "null", "-"});
    ASSERT_TRUE(capture.waitForFinished(10000));
    settle(300); // nothing more happens
    EXPECT_EQ(lists.size(), 1);
}

// What the computer plays is the monitor of the server's default output: told before the list
// it belongs to, and again when the default output changes.
TEST(PulseSources, TellTheMonitorOfTheDefaultOutput) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.why().toStdString();
    PulseSources sources;
    QStringList told; // "monitor:" or "list:" with the sources' names, in order
    QObject::connect(&sources, &PulseSources::playbackMonitorChanged,
                     [&](const QString& source) { told << "monitor:" + source; });
    QObject::connect(&sources, &PulseSources::sourcesChanged, [&](const QList<DeviceRecord>& l) {
        QStringList names;
        for (const DeviceRecord& r : l)
            names << r.num;
        told << "list:" + names.join(',');
    });
    sources.start();
    ASSERT_TRUE(waitUntil([&] { return told.size() >= 2; }, 5000));
    EXPECT_EQ(told, QStringList({"monitor:testsink.monitor", "list:testsink.monitor"}));

    told.clear();
    ASSERT_GE(pulse.loadNullSink("speakers", "Speakers"), 0);
    ASSERT_TRUE(
        waitUntil([&] { return told.contains("list:testsink.monitor,speakers.monitor"); }, 5000))
        << told.join(' ').toStdString();
    EXPECT_FALSE(told.join(' ').contains("monitor:")); // the default output is the same
    told.clear();
    ASSERT_TRUE(pulse.setDefaultSink("speakers"));
    ASSERT_TRUE(waitUntil([&] { return told.contains("monitor:speakers.monitor"); }, 5000))
        << told.join(' ').toStdString();
}

// Sources that come and go while the window meters: the chooser follows within a second and
// the run goes on untouched.
TEST(PulseMetering, ChooserFollowsSourcesThatComeAndGo) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.why().toStdString();
    PrivateDataHome home;
    const std::string ffmpeg = test::ffmpeg().toStdString();
    writePrefs(home.quorlaFolder(), {{"FFmpeg", ffmpeg},
                                     {"FFprobe", ffmpeg},
                                     {"inputdevice", PulseServer::monitorDescription}});
    AppContext ctx(QUORLA_TEST_RESOURCE_DIR, "Linux");
    Mywindow w(&ctx);
    QComboBox* chooser = WindowAccess::ui(w)->comboBox_inputdevice;
    const auto items = [&] {
        QStringList texts;
        for (int i = 0; i < chooser->count(); ++i)
            texts.append(chooser->itemText(i));
        return texts;
    };
    ASSERT_TRUE(waitUntil([&] { return WindowAccess::devicesListed(w); }, 5000));
    EXPECT_TRUE(WindowAccess::discovery(w)->following());
    EXPECT_EQ(items(), QStringList({PulseServer::monitorDescription, "None"}));

    auto tone = pulse.playTone(kMinus23dBFS, kMinus23dBFS, 30);
    w.start();
    ASSERT_TRUE(waitUntil([&] { return statusText(w).startsWith("M: "); }, 10000));
    MessageBox::takeShown();

    QElapsedTimer timer;
    timer.start();
    const int extra = pulse.loadNullSink("extrasink", "Extra");
    ASSERT_GE(extra, 0);
    // Event-driven, so a few ms; the time is recorded, not judged.
    ASSERT_TRUE(waitUntil([&] { return items().contains("Monitor of Extra"); }, 5000));
    ::testing::Test::RecordProperty("appeared_ms", int(timer.elapsed()));
    EXPECT_EQ(WindowAccess::sounddevicenumlist(w).value(
                  WindowAccess::sounddevicenamelist(w).indexOf("Monitor of Extra")),
              "extrasink.monitor");
    EXPECT_EQ(chooser->currentText(), PulseServer::monitorDescription);

    // The user picks the new source while measuring: stored, the run keeps its device.
    emit chooser->textActivated("Monitor of Extra");
    chooser->setCurrentText("Monitor of Extra");
    EXPECT_EQ(MessageBox::takeShown().size(), 1); // "Stop / start to use another device!"

    timer.restart();
    ASSERT_TRUE(pulse.unloadModule(extra));
    ASSERT_TRUE(waitUntil([&] { return !items().contains("Monitor of Extra"); }, 5000));
    ::testing::Test::RecordProperty("vanished_ms", int(timer.elapsed()));
    // The choice is kept for when the device returns; the chooser shows it is not there.
    EXPECT_EQ(WindowAccess::prefs(w).text("inputdevice"), "Monitor of Extra");
    EXPECT_EQ(chooser->currentText(), "None");

    // The run never noticed: readings still arrive, no box, no stop.
    const std::size_t count = w.engine().history().size();
    ASSERT_TRUE(waitUntil([&] { return w.engine().history().size() >= count + 5; }, 5000));
    EXPECT_TRUE(statusText(w).startsWith("M: "));
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());

    // Back again: chosen again.
    const int again = pulse.loadNullSink("extrasink", "Extra");
    ASSERT_TRUE(waitUntil([&] { return chooser->currentText() == "Monitor of Extra"; }, 5000));
    w.stop();
    ASSERT_TRUE(waitUntil([&] { return statusText(w) == "Stopped"; }, 10000));
    pulse.unloadModule(again);
}

namespace {

QStringList itemTexts(const QComboBox* chooser) {
    QStringList texts;
    for (int i = 0; i < chooser->count(); ++i)
        texts.append(chooser->itemText(i));
    return texts;
}

} // namespace

// The server goes away long enough that a reconnect fails, and comes back: the chooser
// follows it again, new devices and all.
TEST(PulseMetering, ChooserFollowsTheServerThroughARestart) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.why().toStdString();
    PulseWindow meter;
    const std::unique_ptr<Mywindow>& w = meter.window;
    const DeviceDiscovery* discovery = WindowAccess::discovery(*w);
    QComboBox* chooser = WindowAccess::ui(*w)->comboBox_inputdevice;
    ASSERT_TRUE(discovery->following());

    pulse.stop();
    // The first reconnect has failed and another one is under way.
    ASSERT_TRUE(waitUntil([&] { return discovery->reconnectAttempts() >= 2; }, 10000));
    EXPECT_FALSE(discovery->following());
    // Meanwhile the list stays as it was.
    EXPECT_EQ(itemTexts(chooser), QStringList({PulseServer::monitorDescription, "None"}));
    EXPECT_EQ(chooser->currentText(), PulseServer::monitorDescription);

    ASSERT_TRUE(pulse.start()) << pulse.why().toStdString();
    ASSERT_GE(pulse.loadNullSink("extrasink", "Extra"), 0);
    // The next attempt comes at most 4 s after the last one.
    ASSERT_TRUE(waitUntil([&] { return itemTexts(chooser).contains("Monitor of Extra"); }, 20000))
        << itemTexts(chooser).join(", ").toStdString();
    EXPECT_TRUE(discovery->following());
    EXPECT_EQ(discovery->reconnectAttempts(), 0);
    EXPECT_EQ(chooser->currentText(), PulseServer::monitorDescription);

    // The restarted server's source is metered.
    meterATone(pulse, meter);
}

// No server when Quorla starts; one starts a moment later: its sources appear, and the stored
// choice, kept meanwhile, is chosen.
TEST(PulseMetering, ServerThatStartsAfterTheWindowIsFollowed) {
    PulseServer pulse(PulseServer::Launch::Later);
    PulseWindow meter; // FFmpeg's own listing finds no server either
    const std::unique_ptr<Mywindow>& w = meter.window;
    const DeviceDiscovery* discovery = WindowAccess::discovery(*w);
    QComboBox* chooser = WindowAccess::ui(*w)->comboBox_inputdevice;
    EXPECT_FALSE(discovery->following());
    EXPECT_EQ(itemTexts(chooser), QStringList({"None"}));
    EXPECT_EQ(WindowAccess::prefs(*w).text("inputdevice"), PulseServer::monitorDescription);

    ASSERT_TRUE(pulse.start()) << pulse.why().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] { return itemTexts(chooser).contains(PulseServer::monitorDescription); }, 20000));
    EXPECT_TRUE(discovery->following());
    EXPECT_EQ(WindowAccess::sounddevicenumlist(*w), QStringList({PulseServer::monitor}));
    EXPECT_EQ(chooser->currentText(), PulseServer::monitorDescription);

    // Metered from there.
    meterATone(pulse, meter);
}

// Two sources of one description, the second chosen and measured; then it is removed
// mid-run while the other (the default source) stays, and the server moves the capture there.
TEST(PulseMetering, NamesakeChosenIsMeasuredAndItsRemovalEndsTheRun) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.why().toStdString();
    ASSERT_GE(pulse.loadNullSink("twin1", "Twin"), 0);
    const int second = pulse.loadNullSink("twin2", "Twin");
    ASSERT_GE(second, 0);
    ASSERT_TRUE(pulse.setDefaultSource("twin1.monitor"));
    PrivateDataHome home;
    const std::string ffmpeg = test::ffmpeg().toStdString();
    writePrefs(home.quorlaFolder(), {{"FFmpeg", ffmpeg},
                                     {"FFprobe", ffmpeg},
                                     {"target", "-23"},
                                     {"inputdevice", "Monitor of Twin"}});
    AppContext ctx(QUORLA_TEST_RESOURCE_DIR, "Linux");
    Mywindow w(&ctx);
    QComboBox* chooser = WindowAccess::ui(w)->comboBox_inputdevice;
    ASSERT_TRUE(waitUntil([&] { return itemTexts(chooser).contains("Monitor of Twin (2)"); }, 5000))
        << itemTexts(chooser).join(", ").toStdString();
    EXPECT_EQ(chooser->currentText(), "Monitor of Twin"); // by name alone: the first

    // -33 dBFS into the first, -23 into the second: the level tells which one is measured.
    auto quiet = pulse.playTone(0.0223872, 0.0223872, 40, "twin1");
    auto loud = pulse.playTone(kMinus23dBFS, kMinus23dBFS, 40, "twin2");
    const int at = chooser->findText("Monitor of Twin (2)");
    chooser->setCurrentIndex(at);
    emit chooser->textActivated(chooser->itemText(at));
    EXPECT_EQ(WindowAccess::prefs(w).text("inputdevice"), "Monitor of Twin");
    EXPECT_EQ(WindowAccess::prefs(w).text("inputdevice_id"), "twin2.monitor");
    w.start();
    const auto momentary = [&] {
        const auto v = loudness(statusText(w));
        return v ? (*v)[0] : qQNaN();
    };
    ASSERT_TRUE(waitUntil([&] { return std::abs(momentary() + 23) <= 0.3; }, 15000))
        << statusText(w).toStdString();
    const std::size_t count = w.engine().history().size();
    ASSERT_TRUE(waitUntil([&] { return w.engine().history().size() >= count + 10; }, 5000));
    MessageBox::takeShown();

    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(pulse.unloadModule(second));
    ASSERT_TRUE(waitUntil([&] { return statusText(w) == "Stopped"; }, 10000))
        << statusText(w).toStdString();
    // Wanted within a second; recorded, not judged.
    ::testing::Test::RecordProperty("ended_ms", int(timer.elapsed()));
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(afterVerdict(shown[0].text)
                    .startsWith("The input device Monitor of Twin (twin2.monitor) went away, so "
                                "the measurement ended."
                                "\n\nSummary:\n\n  Integrated loudness:\n"))
        << shown[0].text.toStdString();
    // The summary is the removed source's: the other one's -33 never counted for more than
    // a moment.
    const auto figures = summaryFigures(shown[0].text);
    ASSERT_TRUE(figures) << shown[0].text.toStdString();
    EXPECT_NEAR(figures->first, -23.0, 0.3);
    ASSERT_TRUE(w.engine().integration().integrated());
    EXPECT_NEAR(*w.engine().integration().integrated(), -23.0, 0.3);
    // The choice waits for the source to come back; the chooser shows it is not there.
    EXPECT_EQ(chooser->currentText(), "None");
    EXPECT_EQ(WindowAccess::prefs(w).text("inputdevice_id"), "twin2.monitor");
    quiet->kill();
    loud->kill();
    quiet->waitForFinished();
    loud->waitForFinished();
}

TEST(PulseMetering, NoValueIsShownAsAReadingOnASilentSource) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.why().toStdString();
    PulseWindow meter;
    // A tone for 2 s, then digital silence; the run starts with the tone.
    auto levels = pulse.playLevels("if(lt(t,2),0.0707946,0)", 12);
    ASSERT_TRUE(pulse.waitForPlayback());
    meter.window->start();
    // Every status line shown while the tone fades to silence: never nan, -inf, -70.0 or a
    // level below FFmpeg's floor, whatever FFmpeg prints.
    QStringList seen;
    const QRegularExpression noReading(R"(nan|inf|-70\.0 |-1[2-9][0-9]\.|-12[0-9]\.)");
    const bool silent = waitUntil(
        [&] {
            const QString status = statusText(*meter.window);
            if (seen.isEmpty() || seen.last() != status)
                seen << status;
            return meter.window->engine().history().size() > 60 &&
                   status.startsWith("M: -\tS: -\t");
        },
        20000);
    const QString printed = meter.window->engine().history().empty()
                                ? QString()
                                : meter.window->engine().history().front().M;
    ASSERT_TRUE(silent) << seen.join('\n').toStdString()
                        << "\nFFmpeg's M: " << printed.toStdString();
    for (const QString& status : seen)
        EXPECT_FALSE(noReading.match(status).hasMatch()) << status.toStdString();
    // FFmpeg measured the silence as far below the floor (or not at all).
    EXPECT_FALSE(loudnessFigure(printed).has_value()) << printed.toStdString();
    EXPECT_TRUE(statusText(*meter.window).endsWith("\tTP: - dBFS"))
        << statusText(*meter.window).toStdString();

    // Just after a reset there is no integrated loudness yet; the maxima have none either.
    meter.window->resetintegration();
    ASSERT_TRUE(waitUntil([&] { return statusText(*meter.window).contains("\tI: - LUFS"); }, 5000))
        << statusText(*meter.window).toStdString();
    EXPECT_TRUE(statusText(*meter.window).contains("\tLRA: - LU"))
        << statusText(*meter.window).toStdString();
    EXPECT_EQ(
        MeterPainter::maximaText({meter.window->engine().integration().maxMomentary(),
                                  meter.window->engine().integration().maxShortTerm(),
                                  meter.window->engine().integration().maxTruePeak(), false}) +
            MeterPainter::maximaPeakText({meter.window->engine().integration().maxMomentary(),
                                          meter.window->engine().integration().maxShortTerm(),
                                          meter.window->engine().integration().maxTruePeak(),
                                          false}),
        "Max  M -  S -  TP -");

    const QString summary = meter.stop();
    levels->kill();
    levels->waitForFinished();
    EXPECT_TRUE(summary.contains("Quorla's integration")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("    I:         -\n    LRA:       -\n")) << summary.toStdString();
    EXPECT_FALSE(noReading.match(summary).hasMatch()) << summary.toStdString();
}

// A first start meters what the computer plays: the monitor of the server's default output,
// here the second of two sinks. A stored choice, "None" picked by the user included, stands.
TEST(PulseMetering, FirstStartChoosesWhatTheComputerPlays) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.why().toStdString();
    ASSERT_GE(pulse.loadNullSink("speakers", "Speakers"), 0);
    ASSERT_TRUE(pulse.setDefaultSink("speakers"));
    const std::string ffmpeg = test::ffmpeg().toStdString();

    struct Case {
        const char* name;
        std::optional<Prefs::Json> stored; // device members in the settings file; no file
        QString chosen;                    // the chooser's choice once listed
        QString status;
    };
    const QString ready = "Ready: metering what this computer plays. Choose another input above.";
    const std::vector<Case> cases = {
        {"first start, no settings file", std::nullopt, "Monitor of Speakers", ready},
        {"an older file without a choice", Prefs::Json{{"inputdevice", "None"}},
         "Monitor of Speakers", ready},
        {"a stored device",
         Prefs::Json{{"inputdevice", PulseServer::monitorDescription},
                     {"inputdevice_id", PulseServer::monitor}},
         PulseServer::monitorDescription, "Stopped"},
        {"None chosen by the user", Prefs::Json{{"inputdevice", "None"}, {"inputdevice_id", ""}},
         "None", "Stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateDataHome home;
        if (c.stored) {
            Prefs::Json members = {{"FFmpeg", ffmpeg}, {"FFprobe", ffmpeg}, {"target", "-23"}};
            for (const auto& [key, value] : c.stored->items())
                members[key] = value;
            writePrefs(home.quorlaFolder(), members);
        }
        AppContext ctx(QUORLA_TEST_RESOURCE_DIR, "Linux");
        auto w = std::make_unique<Mywindow>(&ctx);
        QComboBox* chooser = WindowAccess::ui(*w)->comboBox_inputdevice;
        ASSERT_TRUE(
            waitUntil([&] { return itemTexts(chooser).contains("Monitor of Speakers"); }, 10000));
        EXPECT_EQ(itemTexts(chooser).indexOf("Monitor of Speakers"), 1); // not the first
        EXPECT_EQ(chooser->currentText(), c.chosen);
        EXPECT_EQ(statusText(*w), c.status);
        if (c.status != ready)
            continue;
        EXPECT_EQ(WindowAccess::prefs(*w).text("inputdevice"), "Monitor of Speakers");
        EXPECT_EQ(WindowAccess::prefs(*w).text("inputdevice_id"), "speakers.monitor");

        // One click meters what plays on the default output, and the choice is kept.
        auto tone = pulse.playTone(kMinus23dBFS, kMinus23dBFS, 20, "speakers");
        ASSERT_TRUE(pulse.waitForPlayback(10000, "speakers"));
        w->start();
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::optional<std::array<double, 3>> values = loudness(statusText(*w));
                return values && std::abs((*values)[0] + 23.0) < kCaptureTolerance;
            },
            15000))
            << statusText(*w).toStdString();
        EXPECT_TRUE(MessageBox::takeShown().isEmpty());
        w->stop();
        ASSERT_TRUE(waitUntil([&] { return statusText(*w) == "Stopped"; }, 10000));
        MessageBox::takeShown();
        w->close();
        tone->kill();
        tone->waitForFinished();
        w.reset();
        Prefs again(QString(), home.quorlaFolder());
        again.loadprefs();
        EXPECT_EQ(again.text("inputdevice"), "Monitor of Speakers");
    }
}
