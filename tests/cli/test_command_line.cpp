// The command line read before any application object exists, the progress line of a batch on
// a terminal, as text, and the analyser programs the command line takes from the settings.
#include "batch/batchprogress.h"
#include "cli/commandline.h"
#include "cli/windowarguments.h"
#include "support/testenv.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace quorla;
using Ask = WindowArguments::Ask;

namespace {

// The program name goes in front because windowArguments() expects it first, as in argv, so the
// cases below list only what follows it.
WindowArguments read(const QStringList& arguments) {
    return windowArguments(QStringList{"quorla"} + arguments);
}

} // namespace

TEST(WindowArguments, TakesFilesQtsOptionsAndTellsTheFirstWrongOne) {
    struct Case {
        QStringList arguments;
        Ask ask;
        QStringList files;
        QString error;
    };
    // A Qt option that takes a value swallows the next argument whatever it looks like: in "-style
    // -x -reverse a.wav" the -x is the style's value, not an unknown option, while -reverse takes
    // none, so a.wav remains a file. The "=" form is accepted for -style but refused for
    // -platform. Whenever the answer is not Window, the files are empty, even if a.wav came before
    // the deciding option.
    const std::vector<Case> cases = {
        {{}, Ask::Window, {}, {}},
        {{"a.wav", "b c.flac"}, Ask::Window, {"a.wav", "b c.flac"}, {}},
        {{"-"}, Ask::Window, {"-"}, {}},
        // Qt's own, with their values (which may look like options or files).
        {{"-platform", "offscreen", "a.wav"}, Ask::Window, {"a.wav"}, {}},
        {{"--platform", "offscreen", "-style", "-x", "-reverse", "a.wav"},
         Ask::Window,
         {"a.wav"},
         {}},
        {{"-style=Fusion", "-qwindowgeometry", "100x100+0+0", "a.wav"}, Ask::Window, {"a.wav"}, {}},
        {{"-display", ":3", "-geometry", "10x10", "-name", "q", "a.wav"},
         Ask::Window,
         {"a.wav"},
         {}},
        // After "--" everything is a file.
        {{"--", "--help", "-x"}, Ask::Window, {"--help", "-x"}, {}},
        // In order: the first of help, version or a wrong option decides.
        {{"a.wav", "--help", "--bogus"}, Ask::Help, {}, {}},
        {{"-v"}, Ask::Version, {}, {}},
        {{"-platform", "xcb", "--version"}, Ask::Version, {}, {}},
        {{"--bogus", "--help"}, Ask::Wrong, {}, "unknown option --bogus (see quorla --help)"},
        {{"a.wav", "-x"}, Ask::Wrong, {}, "unknown option -x (see quorla --help)"},
        {{"--help=yes"}, Ask::Wrong, {}, "unknown option --help=yes (see quorla --help)"},
        {{"-platform=xcb"}, Ask::Wrong, {}, "unknown option -platform=xcb (see quorla --help)"},
        {{"a.wav", "-platform"}, Ask::Wrong, {}, "-platform needs a value (see quorla --help)"},
    };
    for (const Case& c : cases) {
        // The joined arguments label a failure, since the cases have no names of their own.
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const WindowArguments got = read(c.arguments);
        EXPECT_EQ(got.ask, c.ask);
        EXPECT_EQ(got.files, c.files);
        EXPECT_EQ(got.error, c.error);
    }
}

TEST(WindowArguments, NoDisplayOnlyWhereQtsX11PlatformFindsNone) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // The environment is part of each case and handed over by a lookup function, so the result
    // does not depend on the display of the machine running the test.
    struct Case {
        QStringList arguments;
        std::map<std::string, QByteArray> environment;
        bool missing;
    };
    // The cases fix an order of precedence: -platform beats QT_QPA_PLATFORM, which beats what the
    // session variables suggest. So "xcb" with WAYLAND_DISPLAY set still misses a display, and
    // "-platform offscreen" over "xcb" does not. What follows a colon is ignored when the platform
    // is recognised ("xcb:nograb" is xcb), and a list such as "xcb;offscreen" is not missing a
    // display, as it names another platform to fall back on.
    const std::vector<Case> cases = {
        {{}, {}, true}, // X11 by default
        {{}, {{"QT_QPA_PLATFORM", "xcb"}}, true},
        {{}, {{"DISPLAY", ":0"}}, false},
        {{"-display", ":1"}, {}, false},
        {{}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
        {{}, {{"QT_QPA_PLATFORM", "wayland"}}, false},
        {{}, {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{}, {{"XDG_SESSION_TYPE", "wayland"}}, false},
        {{}, {{"QT_QPA_PLATFORM", "xcb;offscreen"}}, false},
        {{}, {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{"-platform", "offscreen"}, {{"QT_QPA_PLATFORM", "xcb"}}, false},
        {{"-platform", "xcb:nograb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {{"--", "-platform", "offscreen"}, {}, true}, // files, not options
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const QString why =
            missingDisplay(QStringList{"quorla"} + c.arguments, [&c](const char* name) {
                // A variable absent from the case reads as an empty QByteArray, the same as
                // qgetenv() gives for an unset one.
                const auto it = c.environment.find(name);
                return it == c.environment.end() ? QByteArray() : it->second;
            });
        // An empty text means a display is not missing; the wording itself is not compared, only
        // printed on failure.
        EXPECT_EQ(!why.isEmpty(), c.missing) << why.toStdString();
    }
#else
    GTEST_SKIP() << "Qt's X11 platform is not this system's";
#endif
}

TEST(BatchProgress, CountsUnmeasuredApartFromFailedAndShowsTheFirstRunningFile) {
    BatchProgress progress(12);
    EXPECT_EQ(progress.line(80), "quorla: 0 of 12 done");
    progress.started(0, "/music/talk.wav");
    progress.started(1, "/music/song.flac");
    // The running file is shown by its name without the folder, and the others only as a number.
    EXPECT_EQ(progress.line(80), "quorla: 0 of 12 done; talk.wav and 1 more");
    progress.advanced(0, 45);
    // The 99 must not appear in the line: only the file that is named shows its percent.
    progress.advanced(1, 99);
    EXPECT_EQ(progress.line(80), "quorla: 0 of 12 done; talk.wav 45% and 1 more");
    // A finished file leaves the running ones, so "and 1 more" disappears below.
    progress.finished(1, BatchProgress::Outcome::Unmeasured);
    progress.started(2, "c.wav");
    progress.finished(2, BatchProgress::Outcome::FailedStandard);
    progress.started(3, "d.wav");
    progress.finished(3, BatchProgress::Outcome::Measured);
    // Three are done: one unmeasured, one failed and one measured. The measured one shows only in
    // the total.
    EXPECT_EQ(progress.line(80),
              "quorla: 3 of 12 done, 1 not measurable, 1 failed the standard; talk.wav 45%");
    // With the last running file finished, the part after the semicolon goes too.
    progress.finished(0, BatchProgress::Outcome::FailedStandard);
    EXPECT_EQ(progress.line(80), "quorla: 4 of 12 done, 1 not measurable, 2 failed the standard");
    EXPECT_EQ(progress.unmeasured(), 1);
    EXPECT_EQ(progress.failedStandard(), 2);
}

TEST(BatchProgress, NeverWiderThanTheTerminal) {
    BatchProgress progress(3000);
    // The name is 68 characters long, 60 of them the same letter, so it cannot fit 80 columns
    // beside the counts.
    progress.started(7, QString("/x/") + QString(60, 'a') + "-end.wav");
    progress.started(9, "b.wav");
    // Files 1 and 2 were never started, yet they count as done.
    progress.finished(1, BatchProgress::Outcome::Unmeasured);
    progress.finished(2, BatchProgress::Outcome::FailedStandard);
    progress.advanced(7, 5);
    for (int columns : {1, 10, 40, 79, 80, 200}) {
        SCOPED_TRACE(columns);
        const QString line = progress.line(columns);
        // One column stays free, so 80 columns allow 79 characters. At 1 column the limit would be
        // 0, and the test allows one character there.
        EXPECT_LE(line.size(), std::max(1, columns - 1));
        // The done count is the last thing to be cut: at 10 columns the line must still start with
        // "quorla: 2", the first nine characters.
        EXPECT_TRUE(line.startsWith(QStringLiteral("quorla: 2 of 3000 done").left(columns - 1)));
    }
    // The others' count goes first, then the name from its middle; the percent stays.
    const QString at80 = progress.line(80);
    // The counts and their semicolon take 65 of the 79 characters, which leaves 14 for the name
    // and " 5%".
    EXPECT_TRUE(at80.contains("...")) << at80.toStdString();
    EXPECT_TRUE(at80.endsWith(".wav 5%")) << at80.toStdString();
    EXPECT_FALSE(at80.contains("more"));
    // The whole line is 147 characters, so at 200 columns nothing is shortened.
    EXPECT_TRUE(progress.line(200).endsWith("-end.wav 5% and 1 more"));
}

// The programs the settings name when they are files, else the ones on the PATH; the settings
// are read as the window reads them (a file of another version keeps both paths when both are
// files) and left as they are.
TEST(BatchAnalyserPrograms, TheSettingsOnesWhenTheyAreFilesElseThePathsOnes) {
    const test::PrivateDataHome home;
    const QTemporaryDir dir;
    // Both folders hold programs of the same names, so the path returned tells whether it came
    // from the settings or from the PATH.
    const QString pathFFmpeg = test::writeScript(dir.filePath("path"), "ffmpeg", "exit 0\n");
    const QString pathFFprobe = test::writeScript(dir.filePath("path"), "ffprobe", "exit 0\n");
    const QString mine = test::writeScript(dir.filePath("mine"), "ffmpeg", "exit 0\n");
    const QString myProbe = test::writeScript(dir.filePath("mine"), "ffprobe", "exit 0\n");
    const auto file = [](const char* version, const QString& ffmpeg, const QString& ffprobe) {
        return QByteArray::fromStdString(Prefs::Json{
            {"version", version},
            {"FFmpeg", ffmpeg.toStdString()},
            {"FFprobe",
             ffprobe.toStdString()}}.dump());
    };
    // Each program is decided on its own: with a missing ffmpeg named, only that one comes from
    // the PATH and the named ffprobe stays. The broken file ends inside a string, so it cannot be
    // parsed and neither name is used.
    const struct {
        const char* what;
        std::optional<QByteArray> bytes; // none: no settings file
        QString ffmpeg;
        QString ffprobe;
    } cases[] = {
        {"both named", file(Prefs::currentVersion, mine, myProbe), mine, myProbe},
        {"a name of nothing", file(Prefs::currentVersion, "/no/such/ffmpeg", myProbe), pathFFmpeg,
         myProbe},
        {"another version", file("0.9", mine, myProbe), mine, myProbe},
        {"broken", QByteArray(R"({"version": "1.0.1", "FFmpeg": ")"), pathFFmpeg, pathFFprobe},
        {"none", std::nullopt, pathFFmpeg, pathFFprobe},
    };
    // The PATH holds this one folder only, otherwise an ffmpeg installed on the machine could be
    // found instead.
    const test::ScopedVariable searchPath("PATH", dir.filePath("path").toUtf8());
    const QString settings = home.quorlaFolder() + "/preferences.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the folder, or "none" would read the file left by "broken".
        QDir(home.quorlaFolder()).removeRecursively();
        if (c.bytes) {
            ASSERT_TRUE(QDir().mkpath(home.quorlaFolder()));
            // The file must be closed before the settings are read; leaving this block destroys
            // the QFile, which flushes and closes it.
            QFile written(settings);
            ASSERT_TRUE(written.open(QIODevice::WriteOnly));
            written.write(*c.bytes);
        }
        const AnalyserPrograms programs = batchAnalyserPrograms();
        EXPECT_EQ(programs.ffmpeg, c.ffmpeg);
        EXPECT_EQ(programs.ffprobe, c.ffprobe);
        // Reading must not write: the bytes stay identical, even for the broken file and the other
        // version, and without a file not even the folder is created.
        if (c.bytes)
            EXPECT_EQ(test::readBytes(settings), *c.bytes);
        else
            EXPECT_FALSE(QFileInfo::exists(home.quorlaFolder()));
    }
}
