// The window's control of Quorla's own integration, driven through a stand-in analyser that
// prints readings in phases: pause, resume, reset, the maxima readout, the loudness standards
// of the Setup menu and the summary box.
#include "display/meterstyle.h"
#include "measurement/integrationtext.h"
#include "measurement/readinghistory.h"
#include "shell/messagebox.h"
#include "support/engineaccess.h"
#include "support/meterlines.h"
#include "support/meterwindowfixture.h"
#include "support/pixels.h"
#include "support/windowaccess.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

using quorla::test::WindowAccess;

using namespace quorla;
using namespace quorla::test;

namespace {

const QString kData = QStringLiteral(QUORLA_TEST_DATA_DIR "/ffmpeg/");

// Three phases of readings, each let through by a file the test creates, then the summary.
// emit N M S FTPK-left FTPK-right I LRA: N measurement lines as FFmpeg prints them.
const QString kPhasedRun = QStringLiteral(
    "emit() {\n"
    "  i=0; while [ $i -lt $1 ]; do\n"
    "    printf '[Parsed_ebur128_0 @ 0x1] t: %s    TARGET:-23 LUFS    M: %s S: %s     I: %s "
    "LUFS       LRA: %s LU  FTPK: %s %s dBFS  TPK: %s %s dBFS\\n' \"$i\" \"$2\" \"$3\" "
    "\"$6\" \"$7\" \"$4\" \"$5\" \"$4\" \"$5\"\n"
    "    i=$((i+1))\n"
    "  done >&2\n"
    "}\n"
    "waitfor() { while [ ! -e \"$here/$1\" ]; do sleep 0.02; done; }\n"
    "emit 40 -20.0 -20.0 -6.0 -3.0 -21.0 1.0\n"
    "waitfor phase2\n"
    "emit 20 -10.0 -10.0 -0.5 -0.2 -15.0 4.0\n"
    "waitfor phase3\n"
    "emit 40 -30.0 -30.0 -12.0 -12.5 -18.0 6.0\n"
    "head -c 1 > /dev/null\n"
    "cat '%1summary.txt' >&2\n");

class WindowIntegration : public ::testing::Test {
protected:
    void TearDown() override {
        window.reset();
        MessageBox::takeShown();
    }

    void makeWindow(const nlohmann::ordered_json& members = {}) {
        const std::string ffmpeg =
            standInAnalyser(dir.path(), kData + "pulse-sources.txt", true, kPhasedRun.arg(kData))
                .toStdString();
        nlohmann::ordered_json all = {
            {"FFmpeg", ffmpeg}, {"FFprobe", ffmpeg}, {"inputdevice", "Monitor of Null Output"}};
        for (const auto& [key, value] : members.items())
            all[key] = value;
        writePrefs(home.quorlaFolder(), all);
        window = std::make_unique<Mywindow>(&ctx);
    }

    template <typename T> T* child(const char* name) const {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    bool waitForReadings(std::size_t n) {
        return waitUntil([&] { return window->engine().history().size() >= n; }, 5000);
    }
    void letThrough(const char* phase) {
        QFile file(dir.path() + "/" + phase);
        file.open(QIODevice::WriteOnly);
    }

    // Pixels of the maxima readout in the true-peak warning colour.
    int redReadoutPixels() const {
        return countPixels(panelImage(window->findChild<QLabel*>("label_maxima")), isWarningRed);
    }

    PrivateDataHome home;
    QTemporaryDir dir;
    AppContext ctx{QUORLA_TEST_RESOURCE_DIR, "Linux"};
    std::unique_ptr<Mywindow> window;
};

} // namespace

TEST_F(WindowIntegration, PauseResumeResetMaximaAndSummary) {
    makeWindow();
    auto* pause = child<QPushButton>("pushButton_pauseintegration");
    auto* reset = child<QPushButton>("pushButton_resetintegration");
    auto* pauseEntry = child<QAction>("actionPauseintegration");
    auto* resetEntry = child<QAction>("actionResetintegration");
    ASSERT_TRUE(pause && reset && pauseEntry && resetEntry);
    EXPECT_FALSE(pause->isEnabled()); // nothing to pause while stopped

    window->start();
    ASSERT_TRUE(waitForReadings(40));
    ASSERT_TRUE(waitUntil([&] { return statusText(*window).startsWith("M: -20.0"); }, 5000));
    // Never paused or reset: the analyser's own I and LRA.
    EXPECT_TRUE(
        statusText(*window).startsWith("M: -20.0\tS: -20.0\tI: -21.0 LUFS\tLRA: 1.0 LU\tTP: "));
    EXPECT_TRUE(pause->isEnabled());
    EXPECT_EQ(window->engine().integration().maxMomentary(), -20.0);
    EXPECT_EQ(window->engine().integration().maxTruePeak(), -3.0); // the louder channel
    EXPECT_EQ(redReadoutPixels(), 0);

    // A live run says no state over the plot.
    QLabel* state = WindowAccess::ui(*window)->label_state;
    EXPECT_TRUE(state->isHidden());
    EXPECT_EQ(window->meterState().kind, MeterState::Live);

    pause->click(); // through the binding, as the user does
    EXPECT_TRUE(window->engine().integration().paused());
    EXPECT_EQ(pause->text(), "Res&ume");
    EXPECT_TRUE(pauseEntry->isChecked());
    EXPECT_FALSE(state->isHidden());
    EXPECT_EQ(state->text(), "PAUSED");

    // A louder passage while paused: I keeps its level, the maxima follow, the peak turns red.
    letThrough("phase2");
    ASSERT_TRUE(waitForReadings(60));
    ASSERT_TRUE(waitUntil([&] { return statusText(*window).startsWith("M: -10.0"); }, 5000));
    EXPECT_TRUE(
        statusText(*window).startsWith("M: -10.0\tS: -10.0\tI: -20.0 LUFS\tLRA: 0.0 LU\tTP: "));
    EXPECT_EQ(window->engine().integration().maxMomentary(), -10.0);
    EXPECT_EQ(window->engine().integration().maxTruePeak(), -0.2);
    EXPECT_GT(redReadoutPixels(), 10);

    // Resume and reset from the menu entries: I, LRA and the maxima start over.
    pauseEntry->trigger();
    EXPECT_FALSE(window->engine().integration().paused());
    EXPECT_EQ(pause->text(), "Pa&use");
    EXPECT_FALSE(pauseEntry->isChecked());
    EXPECT_TRUE(state->isHidden());
    resetEntry->trigger();
    EXPECT_EQ(window->engine().integration().maxTruePeak(), -qInf());
    EXPECT_EQ(redReadoutPixels(), 0);

    letThrough("phase3");
    ASSERT_TRUE(waitForReadings(100));
    ASSERT_TRUE(waitUntil([&] { return statusText(*window).startsWith("M: -30.0"); }, 5000));
    // 40 readings after the reset: the first 3 hold audio from before it.
    EXPECT_TRUE(
        statusText(*window).startsWith("M: -30.0\tS: -30.0\tI: -30.0 LUFS\tLRA: 0.0 LU\tTP: "));
    EXPECT_EQ(window->engine().integration().maxMomentary(), -30.0);
    EXPECT_EQ(window->engine().integration().maxTruePeak(), -12.0);

    MessageBox::takeShown();
    window->stop();
    ASSERT_TRUE(waitUntil([&] { return statusText(*window) == "Stopped"; }, 5000));
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    const QString summary = shown[0].text;
    // First the verdict of the standard the fields hold, with its live tolerance, judged on
    // the figures the window showed: Quorla's -30.0 LUFS since the reset, not FFmpeg's
    // whole-run -23.0.
    EXPECT_TRUE(summary.startsWith("Podcast and spoken word: -16 LUFS ± 1 LU, true peak at most "
                                   "-1 dBTP (live), judged on Quorla's figures since the pause "
                                   "or reset:\nfailed: integrated loudness -30.0 LUFS is 14.0 "
                                   "LU below the target\n\n"))
        << summary.toStdString();
    // Then the analyser's summary, as it stands, then Quorla's own figures.
    EXPECT_TRUE(summary.contains("\n\nSummary:\n\n  Integrated loudness:\n    I:         -23.0 "
                                 "LUFS"))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains("    Peak:      -23.0 dBFS\n\nQuorla's integration (paused or "
                                 "reset during the run"))
        << summary.toStdString();
    EXPECT_TRUE(summary.endsWith("    I:         -30.0 LUFS\n"
                                 "    LRA:       0.0 LU\n"
                                 "    Span:      4.0 s of audio\n"))
        << summary.toStdString();
    EXPECT_FALSE(pause->isEnabled());
    // Stopped: said over the plot, the status line and the maxima dimmed.
    EXPECT_EQ(state->text(), "STOPPED");
    EXPECT_FALSE(state->isHidden());
    EXPECT_EQ(window->meterState().kind, MeterState::Stopped);
    WindowAccess::ui(*window)->label_status->ensurePolished();
    EXPECT_EQ(WindowAccess::ui(*window)->label_status->palette().color(QPalette::WindowText),
              meterstyle::readoutStale);

    // A new run starts a new integration: the analyser's values again, the maxima cleared.
    window->start();
    EXPECT_EQ(window->engine().integration().maxMomentary(), -qInf());
    EXPECT_FALSE(window->engine().integration().intervened());
    ASSERT_TRUE(waitUntil([&] { return statusText(*window).startsWith("M: "); }, 5000));
    window->stop();
    ASSERT_TRUE(waitUntil([&] { return statusText(*window) == "Stopped"; }, 5000));
}

TEST_F(WindowIntegration, LogAndExportHoldTheShownFiguresBesideFFmpegsAndThePause) {
    makeWindow({{"logruns", true}});
    window->start();
    ASSERT_TRUE(waitForReadings(40));
    window->pauseintegration();
    letThrough("phase2");
    ASSERT_TRUE(waitForReadings(60));
    window->pauseintegration(); // resume
    window->resetintegration();
    letThrough("phase3");
    ASSERT_TRUE(waitForReadings(100));
    window->stop();
    ASSERT_TRUE(waitUntil([&] { return statusText(*window) == "Stopped"; }, 5000));
    MessageBox::takeShown();

    const QStringList logs =
        QDir(window->logsFolder()).entryList({"*.csv"}, QDir::Files, QDir::Name);
    ASSERT_EQ(logs.size(), 1);
    const QString log = readText(window->logsFolder() + "/" + logs[0]);
    const QStringList lines = log.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 100 + 9);
    EXPECT_EQ(lines[0], "elapsed,M_LUFS,S_LUFS,I_LUFS,LRA_LU,TP_dBFS,ffmpeg_I_LUFS,"
                        "ffmpeg_LRA_LU,paused,time");
    // Row by row: I_LUFS and LRA_LU are what the status line showed with the reading,
    // ffmpeg_I_LUFS and ffmpeg_LRA_LU what FFmpeg printed.
    const struct {
        int first, last; // rows, 0 = the first reading
        const char* shownI;
        const char* shownLRA;
        const char* ffmpegI;
        const char* ffmpegLRA;
        const char* paused;
    } spans[] = {
        {0, 39, "-21.0", "1.0", "-21.0", "1.0", "0"},
        // Paused: Quorla's I holds at the level before the pause.
        {40, 59, "-20.0", "0.0", "-15.0", "4.0", "1"},
        // Reset: nothing integrated until a whole block after it, no range for 3 s.
        {60, 62, "", "", "-18.0", "6.0", "0"},
        {63, 88, "-30.0", "", "-18.0", "6.0", "0"},
        {89, 99, "-30.0", "0.0", "-18.0", "6.0", "0"},
    };
    QDateTime previous;
    for (const auto& span : spans)
        for (int i = span.first; i <= span.last; ++i) {
            const QStringList f = lines[1 + i].split(',');
            ASSERT_EQ(f.size(), 10) << i;
            EXPECT_EQ(f[3], span.shownI) << i;
            EXPECT_EQ(f[4], span.shownLRA) << i;
            EXPECT_EQ(f[6], span.ffmpegI) << i;
            EXPECT_EQ(f[7], span.ffmpegLRA) << i;
            EXPECT_EQ(f[8], span.paused) << i;
            const QDateTime at = QDateTime::fromString(f[9], Qt::ISODateWithMs);
            ASSERT_TRUE(at.isValid()) << f[9].toStdString();
            EXPECT_TRUE(!previous.isValid() || at >= previous);
            previous = at;
        }
    // The closing rows give both integrations: the window's, then FFmpeg's.
    EXPECT_EQ(
        lines.mid(101),
        (QStringList{"summary,I,-30.0,LUFS", "summary,LRA,0.0,LU", "summary,ffmpeg I,-23.0,LUFS",
                     "summary,ffmpeg I threshold,-33.0,LUFS", "summary,ffmpeg LRA,,LU",
                     "summary,ffmpeg LRA threshold,,LUFS", "summary,ffmpeg LRA low,,LUFS",
                     "summary,ffmpeg LRA high,,LUFS", "summary,True peak,-23.0,dBFS"}));
    // "Save the readings as CSV" writes the same.
    QTemporaryDir out;
    ASSERT_TRUE(window->saveReadings(out.filePath("run.csv")));
    EXPECT_EQ(readText(out.filePath("run.csv")), log);
}

TEST_F(WindowIntegration, MenuEntriesAndShortcuts) {
    makeWindow();
    QStringList setup;
    for (QAction* a : WindowAccess::ui(*window)->menuSetup->actions())
        setup << (a->isSeparator() ? QStringLiteral("--") : QString(a->text()).remove('&'));
    EXPECT_EQ(setup, (QStringList{"Always on top", "Log each run", "Readout window",
                                  "Colours for colour-blind eyes", "Loudness standard", "--",
                                  "Pause integration", "Reset integration", "Reset the graph"}));
    EXPECT_EQ(child<QAction>("actionPauseintegration")->shortcut(), QKeySequence("Ctrl+P"));
    EXPECT_EQ(child<QAction>("actionResetintegration")->shortcut(), QKeySequence("Ctrl+R"));
    // Pause while stopped does nothing, not even a tick.
    child<QAction>("actionPauseintegration")->trigger();
    EXPECT_FALSE(window->engine().integration().paused());
    EXPECT_FALSE(child<QAction>("actionPauseintegration")->isChecked());
    // The new buttons sit in free space: they overlap no widget of the window's own.
    for (const char* name : {"pushButton_pauseintegration", "pushButton_resetintegration"}) {
        const QRect place = child<QPushButton>(name)->geometry();
        for (QWidget* w : WindowAccess::ui(*window)->centralwidget->findChildren<QWidget*>(
                 QString(), Qt::FindDirectChildrenOnly)) {
            if (w->objectName().endsWith("integration"))
                continue;
            EXPECT_FALSE(place.intersects(w->geometry()))
                << name << " over " << w->objectName().toStdString();
        }
    }
}

TEST_F(WindowIntegration, StandardsSetTargetAndTruePeakTogether) {
    makeWindow({{"target", "-16"}, {"truepeak", "-1"}, {"mainPos", {48, 57, 828, 616}}});
    auto* menu = child<QMenu>("menuStandards");
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> entries = menu->actions();
    QStringList texts;
    QStringList ticked;
    const auto readMenu = [&] {
        texts.clear();
        ticked.clear();
        for (QAction* a : entries) {
            texts << (a->isSeparator() ? QStringLiteral("--") : a->text());
            if (a->isChecked())
                ticked << a->text();
        }
    };
    readMenu();
    EXPECT_EQ(texts, (QStringList{"EBU R128 (-23 LUFS ± 0.5 LU, ± 1 LU live, -1 dBTP)",
                                  "ATSC A/85 (-24 LUFS ± 2 LU, -2 dBTP)",
                                  "Streaming music (-14 LUFS ± 1 LU, -1 dBTP)",
                                  "Podcast and spoken word (-16 LUFS ± 1 LU, -1 dBTP)", "--",
                                  "Own values"}));
    EXPECT_EQ(ticked, QStringList{"Podcast and spoken word (-16 LUFS ± 1 LU, -1 dBTP)"});
    EXPECT_FALSE(entries.last()->isEnabled()); // no own values known yet

    // Typed values that match no standard are the user's own.
    WindowAccess::ui(*window)->lineEdit_target->setText("-20");
    WindowAccess::ui(*window)->lineEdit_truepeak->setText("-3");
    readMenu();
    EXPECT_EQ(ticked, QStringList{"Own values (-20 LUFS, -3 dBTP)"});

    // A standard writes both fields, which store and redraw through their binding.
    for (int i = 0; i < 3; ++i)
        EngineAccess::handleOutput(
            window->engine(),
            meterLine(MeterReading{"1.0", "-23", "-23", "-23", "0", {"-30", "-30"}, "-30"}));
    window->resetplot(true);
    const QImage before = panelImage(WindowAccess::ui(*window)->label_plot);
    entries[1]->trigger(); // ATSC A/85
    EXPECT_EQ(WindowAccess::ui(*window)->lineEdit_target->text(), "-24");
    EXPECT_EQ(WindowAccess::ui(*window)->lineEdit_truepeak->text(), "-2");
    EXPECT_EQ(WindowAccess::prefs(*window).text("target"), "-24");
    EXPECT_EQ(WindowAccess::prefs(*window).text("truepeak"), "-2");
    EXPECT_NE(panelImage(WindowAccess::ui(*window)->label_plot), before); // band and graph moved
    EXPECT_EQ(window->engine().history().size(), 3u);                     // redrawn, not forgotten
    readMenu();
    EXPECT_EQ(ticked, QStringList{"ATSC A/85 (-24 LUFS ± 2 LU, -2 dBTP)"});
    EXPECT_TRUE(entries.last()->isEnabled());
    EXPECT_EQ(entries.last()->text(), "Own values (-20 LUFS, -3 dBTP)");

    // Another standard keeps the own values; choosing them brings them back.
    entries[0]->trigger();
    EXPECT_EQ(WindowAccess::prefs(*window).text("target"), "-23");
    entries.last()->trigger();
    EXPECT_EQ(WindowAccess::ui(*window)->lineEdit_target->text(), "-20");
    EXPECT_EQ(WindowAccess::ui(*window)->lineEdit_truepeak->text(), "-3");
    readMenu();
    EXPECT_EQ(ticked, QStringList{"Own values (-20 LUFS, -3 dBTP)"});

    // An unreadable field ticks nothing.
    WindowAccess::ui(*window)->lineEdit_target->setText("-");
    readMenu();
    EXPECT_TRUE(ticked.isEmpty());
    WindowAccess::ui(*window)->lineEdit_target->setText("-20");

    // The own values are a new member after the specified ones.
    window->close();
    const auto file = nlohmann::ordered_json::parse(
        readText(home.quorlaFolder() + "/preferences.json").toStdString());
    std::vector<std::string> keys;
    for (const auto& [key, value] : file.items())
        keys.push_back(key);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), "own_standard");
    EXPECT_EQ(file["own_standard"],
              nlohmann::ordered_json({{"target", "-20"}, {"truepeak", "-3"}}));
}

// Own values from a hostile file never reach the fields, and fields holding what no one could
// have typed are never kept as own values: nothing of it is saved.
TEST_F(WindowIntegration, OwnValuesPassTheFieldsLimits) {
    const nlohmann::ordered_json cases[] = {
        {{"own_standard", {{"target", "nan"}, {"truepeak", "-2"}}}},
        {{"own_standard", {{"target", "-20"}, {"truepeak", "-inf"}}}},
        {{"own_standard", {{"target", "1e308"}, {"truepeak", "-2"}}}},
    };
    // Unusable Target and TruePeak members themselves are replaced by the defaults as the
    // settings load (the settings' own tests), so only the kept own values are tried here.
    for (const nlohmann::ordered_json& members : cases) {
        SCOPED_TRACE(members.dump());
        makeWindow(members);
        auto* menu = child<QMenu>("menuStandards");
        ASSERT_NE(menu, nullptr);
        QAction* own = menu->actions().last();
        EXPECT_FALSE(own->isEnabled());
        EXPECT_EQ(own->text(), "Own values");
        own->trigger();
        menu->actions().first()->trigger(); // EBU R128 replaces the fields
        own->trigger();
        EXPECT_EQ(WindowAccess::ui(*window)->lineEdit_target->text(), "-23");
        EXPECT_EQ(WindowAccess::ui(*window)->lineEdit_truepeak->text(), "-1");
        window->close();
        const auto file = nlohmann::ordered_json::parse(
            readText(home.quorlaFolder() + "/preferences.json").toStdString());
        EXPECT_FALSE(file.contains("own_standard"));
        window.reset();
    }
}

TEST_F(WindowIntegration, FileWithoutNewMembersLoadsAndSavesInItsOrder) {
    makeWindow();
    const auto read = [&] {
        return nlohmann::ordered_json::parse(
            readText(home.quorlaFolder() + "/preferences.json").toStdString());
    };
    const auto keys = [](const nlohmann::ordered_json& record) {
        std::vector<std::string> names;
        for (const auto& [key, value] : record.items())
            names.push_back(key);
        return names;
    };
    const std::vector<std::string> before = keys(read());
    window->close();
    const std::vector<std::string> after = keys(read());
    // Closing adds the window's place at the end and nothing of the integration.
    ASSERT_GE(after.size(), before.size());
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + before.size()), before);
    EXPECT_EQ(std::count(after.begin(), after.end(), "own_standard"), 0);
}

TEST_F(WindowIntegration, StatusTextsFitTheStatusLine) {
    makeWindow();
    const QLabel* status = WindowAccess::ui(*window)->label_status;
    const auto width = [&] {
        return QFontMetrics(status->font())
            .boundingRect(QRect(0, 0, 4000, 200), Qt::TextExpandTabs, status->text())
            .width();
    };
    // The paused mark is drawn over the plot; the status line keeps its texts and format.
    for (const char* text : {"Stopped", "Starting..."}) {
        window->info_status(text);
        EXPECT_LE(width(), status->width()) << text;
    }
    // A reading at usual levels with the analyser's I and LRA, then with Quorla's, whose texts
    // are never wider: one decimal, -70.0 and 0.0 while there is none. (How wide the line may
    // be depends on the fonts; the screenshot under Xvfb shows it.)
    const MeterReading r{"61.2", "-23.4", "-24.1", "-23.9", "12.5", {"-1.5", "-2.0"}, "-1.5"};
    window->plot(r);
    const int analysers = width();
    LoudnessIntegrator paused;
    for (int i = 0; i < 60; ++i)
        paused.add(-13.0 - i % 30, -13.0 - i % 30, -1.0);
    paused.pause();
    window->plot(withIntegration(r, paused));
    EXPECT_EQ(statusText(*window).section('\t', 2, 3),
              "I: " + levelText(*paused.integrated()) +
                  " LUFS\tLRA: " + levelText(*paused.loudnessRange()) + " LU");
    EXPECT_LE(width(), analysers);
}
