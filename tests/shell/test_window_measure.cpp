// The window's metering driven through stand-in analysers that print real FFmpeg output of
// each platform and record how they were called.
#include "measurement/analyserargs.h"
#include "measurement/analyserlimits.h"
#include "shell/messagebox.h"
#include "support/meterlines.h"
#include "support/meterwindowfixture.h"
#include "support/windowaccess.h"

#include <csignal>
#include <gtest/gtest.h>
#include <QComboBox>
#include <QFileInfo>
#include <QRegularExpression>

using quorla::test::WindowAccess;

using namespace quorla;
using namespace quorla::test;

namespace {

const QString kData = QStringLiteral(QUORLA_TEST_DATA_DIR "/ffmpeg/");

class WindowMeasure : public ::testing::Test {
protected:
    void TearDown() override {
        window.reset();
        MessageBox::takeShown();
        analyserLimits() = AnalyserLimits{};
    }

    // A stand-in FFmpeg: prints the listing file for a listing run, runs `run` otherwise.
    QString standIn(const QString& listing, bool listingOnStdout, const QString& run) {
        return standInAnalyser(dir.path(), listing, listingOnStdout, run);
    }

    // The Linux stand-in, half a second slow to start (so to list).
    QString slowStandIn() {
        const QString ffmpeg = standIn(kData + "pulse-sources.txt", true, kNormalRun);
        return writeScript(dir.path(), "slow", "sleep 0.5\nexec '" + ffmpeg + "' \"$@\"\n");
    }

    // A window on the stand-in analyser; by default once its device listing has arrived.
    void makeWindow(const char* system, const QString& ffmpeg, const QString& device,
                    bool waitForDevices = true) {
        writePrefs(home.quorlaFolder(), {{"FFmpeg", ffmpeg.toStdString()},
                                         {"FFprobe", ffmpeg.toStdString()},
                                         {"inputdevice", device.toStdString()}});
        ctx.setSystem(QString::fromLatin1(system));
        window = std::make_unique<Mywindow>(&ctx);
        if (waitForDevices) {
            ASSERT_TRUE(waitUntil([&] { return WindowAccess::devicesListed(*window); }, 5000));
        }
    }

    // Every call's argument list, in order.
    QList<QStringList> calls() const {
        QList<QStringList> all;
        QStringList current;
        for (const QString& line : readText(dir.path() + "/calls.txt").split('\n')) {
            if (line == "--") {
                all.append(current);
                current.clear();
            } else if (!line.isEmpty()) {
                current.append(line);
            }
        }
        return all;
    }

    // The input FFmpeg was asked to capture in a call: the argument after "-i".
    static QString inputOf(const QStringList& call) { return call.value(call.indexOf("-i") + 1); }

    bool waitForStatus(const QString& start, int ms = 5000) {
        return waitUntil([&] { return statusText(*window).startsWith(start); }, ms);
    }

    // The user picks the item with that text: the chooser selects it and says so.
    static void pick(QComboBox* chooser, const QString& text) {
        const int at = chooser->findText(text);
        ASSERT_GE(at, 0) << text.toStdString();
        chooser->setCurrentIndex(at);
        emit chooser->textActivated(text);
    }

    // The texts of the boxes shown so far that contain `part`; their titles go to `titles`.
    QStringList boxesWith(const QString& part) {
        QStringList texts;
        titles.clear();
        for (const MessageBox::Shown& box : MessageBox::takeShown())
            if (box.text.contains(part)) {
                texts.append(box.text);
                titles.append(box.title);
            }
        return texts;
    }
    QStringList titles;

    PrivateDataHome home;
    // No sound server to follow: on Linux too the stand-in analyser lists the devices.
    NoSoundServer noServer;
    QTemporaryDir dir;
    AppContext ctx{QUORLA_TEST_RESOURCE_DIR, "Linux"};
    std::unique_ptr<Mywindow> window;
};

struct PlatformCase {
    const char* system;
    const char* listing;
    bool listingOnStdout;
    const char* device;
    QStringList names;
    QStringList nums;
    PlatformForm form; // the form of FFmpeg's argument lists for the system
    QString capture;   // how the chosen device is named to FFmpeg: its name, number or source
};

// Names the case by its system in test listings.
void PrintTo(const PlatformCase& c, std::ostream* os) {
    *os << c.system;
}

class WindowMeasurePlatform : public WindowMeasure,
                              public ::testing::WithParamInterface<PlatformCase> {};

} // namespace

TEST_P(WindowMeasurePlatform, ListsMetersStopsAndStartsAgain) {
    const PlatformCase& c = GetParam();
    makeWindow(c.system, standIn(kData + c.listing, c.listingOnStdout, kNormalRun),
               QString::fromUtf8(c.device));
    EXPECT_EQ(WindowAccess::sounddevicenamelist(*window), c.names);
    EXPECT_EQ(WindowAccess::sounddevicenumlist(*window), c.nums);
    QComboBox* chooser = WindowAccess::ui(*window)->comboBox_inputdevice;
    EXPECT_EQ(chooser->count(), c.names.size());
    EXPECT_EQ(chooser->currentText(), QString::fromUtf8(c.device));
    ASSERT_EQ(calls().size(), 1);
    EXPECT_EQ(calls()[0], listingArguments(c.form));

    for (int run = 0; run < 2; ++run) {
        window->start();
        EXPECT_EQ(statusText(*window), "Starting...");
        ASSERT_TRUE(waitForStatus("M: -19.2\tS: -\tI: - LUFS\tLRA: - LU\tTP: -4.0 dBFS"))
            << statusText(*window).toStdString();
        EXPECT_EQ(window->engine().history().size(), 3u * (run + 1));
        EXPECT_EQ(window->engine().history().front().time, "12.3");
        EXPECT_EQ(calls().value(run + 1), meteringArguments(c.form, c.capture));

        window->start();
        EXPECT_EQ(boxesWith("Already running").size(), 1);
        window->stop();
        ASSERT_TRUE(waitForStatus("Stopped"));
        EXPECT_EQ(readText(dir.path() + "/stdin.txt"), "q");
        const QStringList summary = boxesWith("Summary:");
        ASSERT_EQ(summary.size(), 1);
        EXPECT_EQ(titles, QStringList{"Summary"});
        // The verdict of the standard the fields hold first, then FFmpeg's summary.
        EXPECT_TRUE(summary[0].contains(QRegularExpression(
            "^[^\n]+ dBTP \\(live\\):\n(passed|failed)[^\n]*\n\nSummary:\n\n  Integrated "
            "loudness:\n")))
            << summary[0].toStdString();
        EXPECT_TRUE(summary[0].contains("Peak:      -23.0 dBFS\n")) << summary[0].toStdString();
        EXPECT_EQ(window->engine().history().size(),
                  3u * (run + 1)); // the history survives the stop
    }
    // A stop after the run has ended changes nothing.
    window->stop();
    EXPECT_EQ(statusText(*window), "Stopped");
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, WindowMeasurePlatform,
    ::testing::Values(
        PlatformCase{"Windows",
                     "dshow-devices.txt",
                     false,
                     "麦克风 (High Definition Audio 设备)",
                     {"Microphone (Realtek(R) Audio)", "麦克风 (High Definition Audio 设备)",
                      "virtual-audio-capturer", "None"},
                     {"0", "0", "0"},
                     PlatformForm::Windows,
                     "麦克风 (High Definition Audio 设备)"},
        PlatformCase{"Darwin",
                     "avfoundation-devices.txt",
                     false,
                     "MacBook Pro Microphone",
                     {"Soundflower (64ch)", "MacBook Pro Microphone", "Soundflower (2ch)",
                      "MacBook Pro Microphone", "None"},
                     {"0", "1", "2", "12"},
                     PlatformForm::MacOS,
                     "1"}, // the first of the two namesakes
        PlatformCase{"Linux",
                     "pulse-sources.txt",
                     true,
                     "Built-in Audio Analog Stereo",
                     {"Monitor of Null Output", "Built-in Audio Analog Stereo", "None"},
                     {"testsink.monitor", "alsa_input.pci-0000_00_1f.3.analog-stereo"},
                     PlatformForm::Linux,
                     "alsa_input.pci-0000_00_1f.3.analog-stereo"}),
    [](const auto& info) { return std::string(info.param.system); });

TEST_F(WindowMeasure, OddOutputAndAnAnalyserThatDies) {
    // Split lines (one mid-character), invalid bytes, a line missing a value, then death. The
    // stand-in goes on past a shown status only once the test has seen it (the files "seen1"
    // and "seen2"), so a slow test cannot miss it.
    const QString run = QStringLiteral(
        "waitfor() { while [ ! -e \"$here/$1\" ]; do sleep 0.02; done; }\n"
        "printf '[Parsed_ebur128_0 @ 0x1] t: 0.1 TARGET:-23 LUFS    M: -30.0 S: -31.0     I: "
        "\\303'\n"
        "sleep 0.3\n"
        "printf '\\251-32.0 LUFS  LRA:   0.0 LU  FTPK: -20.0 -21.0 dBFS  TPK: -20.0 -21.0 dBFS'\n"
        "sleep 0.3\n"
        "printf '\\n\\377\\376 junk \\300\\n'\n"
        "waitfor seen1\n"
        "printf 't: 0.2 M: -1 S: -1 I: -1 LRA: 0 FTPK:\\nt: 0.3 M: -2 S: -2 I: -2 LRA: 0 FTPK: -3 "
        "-3 dBFS\\n'\n"
        "sleep 0.3\n"
        "printf 't: 0.4 M:-120.7 S:-120.7 I: -70.0 LUFS LRA: 0.0 LU FTPK:  -inf  -inf dBFS  TPK:  "
        "-inf  -inf dBFS\\n'\n"
        "waitfor seen2\n"
        "echo 'Error: device went away' >&2\n"
        "exit 1\n");
    const auto seen = [&](const char* name) {
        QFile(dir.path() + "/" + name).open(QIODevice::WriteOnly);
    };
    makeWindow("Linux", standIn(kData + "pulse-sources.txt", true, run), "Monitor of Null Output");
    window->start();
    // The character split between two pieces arrives whole; a value that is no number is
    // shown as no value.
    ASSERT_TRUE(waitForStatus("M: -30.0\tS: -31.0\tI: - LUFS"))
        << statusText(*window).toStdString();
    ASSERT_FALSE(window->engine().history().empty());
    EXPECT_EQ(window->engine().history().back().I, "é-32.0");
    seen("seen1");
    // The line missing a value ends its batch: the reading before it in the batch is kept, the
    // one after it is dropped, nothing is drawn; the next batch is handled again.
    ASSERT_TRUE(waitForStatus("M: -\tS: -\tI: - LUFS"));
    QStringList times;
    for (const MeterReading& r : window->engine().history())
        times.append(r.time);
    EXPECT_EQ(times, QStringList({"0.4", "0.1"}));
    seen("seen2");
    ASSERT_TRUE(waitForStatus("Stopped"));
    // No summary was printed: the box tells what FFmpeg said last.
    const QStringList boxes = boxesWith("stopped by itself");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(titles, QStringList{"Warning"});
    EXPECT_TRUE(boxes[0].startsWith("The measurement stopped by itself.\nFFmpeg said:\n"));
    EXPECT_TRUE(boxes[0].endsWith(" junk \uFFFD\nError: device went away\n"))
        << boxes[0].toStdString();
    window->start(); // idle again
    EXPECT_EQ(statusText(*window), "Starting...");
    ASSERT_TRUE(waitForStatus("Stopped"));
}

TEST_F(WindowMeasure, LinesAfterStopAreNotParsed) {
    const QString run = QStringLiteral("cat '%1meter-run.txt' >&2\n"
                                       "head -c 1 >/dev/null\n"
                                       "cat '%1meter-run.txt' '%1summary.txt' >&2\n")
                            .arg(kData);
    makeWindow("Linux", standIn(kData + "pulse-sources.txt", true, run), "Monitor of Null Output");
    window->start();
    ASSERT_TRUE(waitForStatus("M: -19.2"));
    window->stop();
    ASSERT_TRUE(waitForStatus("Stopped"));
    EXPECT_EQ(window->engine().history().size(), 3u);
    ASSERT_EQ(boxesWith("Integrated loudness:").size(), 1);
}

TEST_F(WindowMeasure, StartRefusesTheNoneItemOnly) {
    // Names holding "None" are devices like any other; only the chooser's "None" item is none.
    const QString listing = writeScript(dir.path(), "listing.txt", "");
    QFile file(listing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("* none.source [NoneSuch Loopback] (none)\n  mic [None of the above] (none)\n");
    file.close();
    makeWindow("Linux", standIn(listing, true, kNormalRun), "NoneSuch Loopback");
    window->stop(); // no run was ever made
    EXPECT_EQ(statusText(*window), "Stopped");
    QComboBox* chooser = WindowAccess::ui(*window)->comboBox_inputdevice;
    EXPECT_EQ(chooser->currentText(), "NoneSuch Loopback");

    for (const char* picked : {"NoneSuch Loopback", "None of the above"}) {
        pick(chooser, picked);
        window->start();
        ASSERT_TRUE(waitForStatus("M: ")) << picked;
        EXPECT_EQ(inputOf(calls().back()), chooser->currentData().toString());
        window->stop();
        ASSERT_TRUE(waitForStatus("Stopped"));
        EXPECT_TRUE(boxesWith("Pick an input device first!").isEmpty()) << picked;
    }
    EXPECT_EQ(calls().size(), 3);
    EXPECT_EQ(inputOf(calls()[1]), "none.source");
    EXPECT_EQ(inputOf(calls()[2]), "mic");

    pick(chooser, "None");
    EXPECT_EQ(WindowAccess::prefs(*window).text("inputdevice"), "None");
    window->start();
    EXPECT_EQ(boxesWith("Pick an input device first!").size(), 1);
    EXPECT_EQ(statusText(*window), "Stopped");
    EXPECT_EQ(calls().size(), 3); // no run
}

TEST_F(WindowMeasure, NamesakesAreToldApartAndTheChosenOneIsMeasured) {
    // Two devices named "MacBook Pro Microphone", indexes 1 and 12.
    const QString ffmpeg = standIn(kData + "avfoundation-devices.txt", false, kNormalRun);
    makeWindow("Darwin", ffmpeg, "MacBook Pro Microphone");
    QComboBox* chooser = WindowAccess::ui(*window)->comboBox_inputdevice;
    QStringList texts;
    QStringList data;
    for (int i = 0; i < chooser->count(); ++i) {
        texts.append(chooser->itemText(i));
        data.append(chooser->itemData(i).toString());
    }
    EXPECT_EQ(texts, QStringList({"Soundflower (64ch)", "MacBook Pro Microphone",
                                  "Soundflower (2ch)", "MacBook Pro Microphone (2)", "None"}));
    EXPECT_EQ(data, QStringList({"0", "1", "2", "12", ""}));
    EXPECT_FALSE(chooser->itemData(4).isValid());
    // An older file names the device alone: the first of that name, as before.
    EXPECT_EQ(chooser->currentText(), "MacBook Pro Microphone");

    pick(chooser, "MacBook Pro Microphone (2)");
    // The file keeps the name as listed, and the device's own identity beside it.
    EXPECT_EQ(WindowAccess::prefs(*window).text("inputdevice"), "MacBook Pro Microphone");
    EXPECT_EQ(WindowAccess::prefs(*window).text("inputdevice_id"), "12");
    window->start();
    ASSERT_TRUE(waitForStatus("M: "));
    EXPECT_EQ(inputOf(calls().back()), ":12");
    // Its namesake, picked while measuring, is another device: the next run's.
    pick(chooser, "MacBook Pro Microphone");
    EXPECT_EQ(boxesWith("Stop / start to use another device!").size(), 1);
    window->stop();
    ASSERT_TRUE(waitForStatus("Stopped"));

    // A stored choice found again at the next start.
    struct Stored {
        const char* name;
        const char* id; // nullptr: an older file without one
        const char* shown;
        const char* input;
    };
    const Stored stored[] = {
        {"MacBook Pro Microphone", "12", "MacBook Pro Microphone (2)", ":12"},
        {"MacBook Pro Microphone", "1", "MacBook Pro Microphone", ":1"},
        {"MacBook Pro Microphone", nullptr, "MacBook Pro Microphone", ":1"},
        // An index that moved: a name of its own still finds the device...
        {"Soundflower (2ch)", "5", "Soundflower (2ch)", ":2"},
        // ...a shared one does not guess.
        {"MacBook Pro Microphone", "7", "None", nullptr},
    };
    for (const Stored& c : stored) {
        window.reset();
        nlohmann::ordered_json prefs = {{"FFmpeg", ffmpeg.toStdString()},
                                        {"FFprobe", ffmpeg.toStdString()},
                                        {"inputdevice", c.name}};
        if (c.id)
            prefs["inputdevice_id"] = c.id;
        writePrefs(home.quorlaFolder(), prefs);
        window = std::make_unique<Mywindow>(&ctx);
        ASSERT_TRUE(waitUntil([&] { return WindowAccess::devicesListed(*window); }, 5000));
        chooser = WindowAccess::ui(*window)->comboBox_inputdevice;
        EXPECT_EQ(chooser->currentText(), c.shown) << c.name << " " << (c.id ? c.id : "-");
        if (!c.input)
            continue;
        const int before = calls().size();
        window->start();
        ASSERT_TRUE(waitForStatus("M: "));
        EXPECT_EQ(calls().value(before).value(5), c.input);
        window->stop();
        ASSERT_TRUE(waitForStatus("Stopped"));
    }
    MessageBox::takeShown();
}

TEST_F(WindowMeasure, StartBeforeTheDeviceListWaitsForIt) {
    // The listing takes a while; the window is up at once, the stored choice kept meanwhile.
    const QString ffmpeg = slowStandIn();
    makeWindow("Linux", ffmpeg, "Monitor of Null Output", false);
    EXPECT_FALSE(WindowAccess::devicesListed(*window));
    EXPECT_EQ(WindowAccess::ui(*window)->comboBox_inputdevice->currentText(), "None");
    EXPECT_EQ(WindowAccess::prefs(*window).text("inputdevice"), "Monitor of Null Output");
    window->start();
    EXPECT_EQ(statusText(*window), "Starting...");
    ASSERT_TRUE(waitForStatus("M: -19.2"));
    EXPECT_EQ(WindowAccess::ui(*window)->comboBox_inputdevice->currentText(),
              "Monitor of Null Output");
    EXPECT_EQ(calls().value(1).value(7), "testsink.monitor");
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    window->stop();
    ASSERT_TRUE(waitForStatus("Stopped"));
}

TEST_F(WindowMeasure, WaitingStartEndsWhenTheListLacksTheDeviceOrOnStop) {
    const QString ffmpeg = slowStandIn();

    // The stored device is not among those listed: the waiting start says so.
    makeWindow("Linux", ffmpeg, "USB Microphone", false);
    window->start();
    ASSERT_TRUE(waitUntil([&] { return WindowAccess::devicesListed(*window); }, 5000));
    EXPECT_EQ(statusText(*window), "Stopped");
    EXPECT_EQ(boxesWith("USB Microphone"),
              QStringList({"The input device USB Microphone is not available; pick another one."}));
    // No sound server has been reached, so the analyser's listing may lack devices the server
    // will list: the choice waits for it (the other systems forget it here).
    EXPECT_EQ(WindowAccess::prefs(*window).text("inputdevice"), "USB Microphone");

    // Stop while the start waits: idle at once, and no run when the list comes.
    makeWindow("Linux", ffmpeg, "Monitor of Null Output", false);
    window->start();
    window->stop();
    EXPECT_EQ(statusText(*window), "Stopped");
    ASSERT_TRUE(waitUntil([&] { return WindowAccess::devicesListed(*window); }, 5000));
    settle(300); // nothing more happens
    EXPECT_EQ(statusText(*window), "Stopped");
    EXPECT_EQ(calls().size(), 2); // the two listings, no run
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

TEST_F(WindowMeasure, NoAnalyserGivesOnlyNone) {
    makeWindow("Darwin", "/nonexistent/ffmpeg", "MacBook Pro Microphone");
    EXPECT_EQ(WindowAccess::sounddevicenamelist(*window), QStringList({"None"}));
    EXPECT_TRUE(WindowAccess::sounddevicenumlist(*window).isEmpty());
    EXPECT_EQ(WindowAccess::prefs(*window).text("inputdevice"), "None");
}

TEST_F(WindowMeasure, HungListingIsGivenUp) {
    analyserLimits().listingTimeoutMs = 300;
    const QString ffmpeg = writeScript(dir.path(), "ffmpeg", "exec sleep 30\n");
    makeWindow("Windows", ffmpeg, "virtual-audio-capturer", false);
    // The window does not wait for the listing: it is still under way once the window is up
    // (waiting for it, even until it is given up, would have ended it).
    EXPECT_FALSE(WindowAccess::devicesListed(*window));
    ASSERT_TRUE(waitUntil([&] { return WindowAccess::devicesListed(*window); }, 5000));
    EXPECT_EQ(WindowAccess::sounddevicenamelist(*window), QStringList({"None"}));
    EXPECT_EQ(WindowAccess::prefs(*window).text("inputdevice"), "None");
}

TEST_F(WindowMeasure, FailedStartReturnsToStoppedAndSaysWhy) {
    makeWindow("Linux", standIn(kData + "pulse-sources.txt", true, kNormalRun),
               "Monitor of Null Output");
    const QString good = *WindowAccess::prefs(*window).text("FFmpeg");
    WindowAccess::prefs(*window).set("FFmpeg", "/nonexistent/bin/ffmpeg");
    window->start();
    ASSERT_TRUE(waitForStatus("Stopped"));
    const QStringList boxes = boxesWith("/nonexistent/bin/ffmpeg");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Could not start the analyser FFmpeg"))
        << boxes[0].toStdString();
    WindowAccess::prefs(*window).set("FFmpeg", good.toStdString());
    window->start();
    ASSERT_TRUE(waitForStatus("M: "));
    window->stop();
    ASSERT_TRUE(waitForStatus("Stopped"));
}

TEST_F(WindowMeasure, ClosingEndsTheAnalyser) {
    // One analyser quits on "q"; one ignores it and is ended after the grace.
    analyserLimits().quitGraceMs = 300;
    for (const QString& run : {kNormalRun, QStringLiteral("trap '' INT TERM\ncat '%1meter-run.txt' "
                                                          ">&2\nexec sleep 30\n")
                                               .arg(kData)}) {
        QFile::remove(dir.path() + "/pid");
        makeWindow("Linux", standIn(kData + "pulse-sources.txt", true, run),
                   "Monitor of Null Output");
        window->start();
        ASSERT_TRUE(waitForStatus("M: "));
        const QString pid = readText(dir.path() + "/pid").trimmed();
        ASSERT_FALSE(pid.isEmpty());
        window.reset();
        EXPECT_FALSE(QFileInfo::exists("/proc/" + pid)) << run.toStdString();
        EXPECT_TRUE(boxesWith("Summary:").isEmpty()); // no box from a window being destroyed
    }
}

TEST_F(WindowMeasure, AnalyserIsKilledWhenTheProgramDies) {
    // The run asks the kernel which signal it gets when its parent dies (PR_GET_PDEATHSIG).
    const QString run = QStringLiteral("exec python3 -c 'import ctypes, sys; v = ctypes.c_int(); "
                                       "ctypes.CDLL(None).prctl(2, ctypes.byref(v)); "
                                       "open(sys.argv[1], \"w\").write(str(v.value))' "
                                       "\"$here/pdeathsig\"\n");
    makeWindow("Linux", standIn(kData + "pulse-sources.txt", true, run), "Monitor of Null Output");
    window->start();
    ASSERT_TRUE(waitForStatus("Stopped"));
    EXPECT_EQ(readText(dir.path() + "/pdeathsig"), QString::number(SIGKILL));
}
