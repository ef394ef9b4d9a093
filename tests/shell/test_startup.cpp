// The real program started headless: resources, theme, style sheet and a clean exit.
#include "support/testenv.h"
#include "testpaths.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

// A copy of the program beside a resource folder holding only the given shipped files.
class ProgramCopy {
public:
    explicit ProgramCopy(const QStringList& resources) {
        program = dir.filePath(QStringLiteral("quorla"));
        QFile::copy(QStringLiteral(QUORLA_PROGRAM), program);
        QFile(program).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        const QString source = QStringLiteral(QUORLA_TEST_RESOURCE_DIR);
        for (const QString& name : resources) {
            QDir().mkpath(QFileInfo(dir.filePath("resources/" + name)).path());
            QFile::copy(source + '/' + name, dir.filePath("resources/" + name));
        }
    }
    QTemporaryDir dir;
    QString program;
};

QProcessEnvironment headless(const QString& dataHome) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    return env;
}

TEST(Startup, MissingStyleSheetEndsWithAnErrorBeforeAnyWindow) {
    ProgramCopy copy({QStringLiteral("themes/dark/palette.json")});
    quorla::test::PrivateDataHome home;
    QProcess p;
    p.setProcessEnvironment(headless(home.path()));
    p.start(copy.program, {});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("style.css"));
    EXPECT_FALSE(QFile::exists(home.quorlaFolder() + "/preferences.json")); // no window was made
}

TEST(Startup, MissingThemeIsReportedAndTheWindowOpens) {
    ProgramCopy copy({QStringLiteral("style.css")});
    quorla::test::PrivateDataHome home;
    QProcess p;
    p.setProcessEnvironment(headless(home.path()));
    p.start(copy.program, {});
    QByteArray out;
    while (!out.contains("SAVING") && p.waitForReadyRead(20000))
        out += p.readAllStandardOutput();
    EXPECT_TRUE(out.contains("failed to import resources.themes.dark\n"));
    EXPECT_TRUE(out.contains("SAVING")); // the window's settings were loaded and written
    p.terminate();
    p.waitForFinished(5000);
}

// A live process, not a zombie left for a reaper.
bool alive(const QString& pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return !text.mid(text.lastIndexOf(')') + 2, 1).startsWith('Z');
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The real program with a stand-in FFmpeg: `listing` is what it does when asked for devices.
class RunningProgram {
public:
    explicit RunningProgram(const QString& listing) {
        const QString here = copy.dir.path();
        const QString ffmpeg = quorla::test::writeScript(
            here, "ffmpeg",
            QStringLiteral("[ $# -eq 0 ] && { touch '%1/probed'; echo 'ffmpeg version 5.1' >&2; "
                           "exit 0; }\n"
                           "echo $$ > '%1/listing.pid'\n")
                    .arg(here) +
                listing);
        quorla::test::writePrefsFile(home.quorlaFolder(), {{"FFmpeg", ffmpeg.toStdString()},
                                                           {"FFprobe", ffmpeg.toStdString()},
                                                           {"mainPos", {60, 70, 900, 640}}});
        process.setProcessEnvironment(headless(home.path()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(copy.program, {});
    }
    ~RunningProgram() {
        process.kill();
        process.waitForFinished(5000);
    }
    QString file(const QString& name) const { return copy.dir.filePath(name); }
    QString prefsFile() const { return home.quorlaFolder() + "/preferences.json"; }

    ProgramCopy copy{{QStringLiteral("style.css"), QStringLiteral("themes/dark/palette.json")}};
    quorla::test::PrivateDataHome home;
    QProcess process;
};

TEST(Startup, QuitSignalsCloseTheWindowInOrder) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        RunningProgram quorla(QStringLiteral("exit 1\n")); // no devices
        ASSERT_TRUE(waitFor([&] { return QFile::exists(quorla.file("probed")); }, 20000));
        // The settings file is written again only by the close.
        ASSERT_TRUE(QFile::remove(quorla.prefsFile()));
        ::kill(pid_t(quorla.process.processId()), signal);
        ASSERT_TRUE(quorla.process.waitForFinished(10000)) << signal;
        EXPECT_EQ(quorla.process.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(quorla.process.exitCode(), 0) << signal;
        EXPECT_TRUE(quorla.process.readAll().contains("SAVING")) << signal;
        const QString saved = quorla::test::readText(quorla.prefsFile());
        EXPECT_TRUE(saved.contains("\"mainPos\": [\n        60,\n        70,\n        900,\n"))
            << signal << saved.toStdString();
    }
}

TEST(Startup, ChildDiesWhenTheProgramIsKilled) {
    // The device listing hangs, so the program is inside it, waiting for its child.
    RunningProgram quorla(QStringLiteral("exec sleep 60\n"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(quorla.file("listing.pid")); }, 20000));
    const QString child = quorla::test::readText(quorla.file("listing.pid")).trimmed();
    ASSERT_TRUE(alive(child));
    ::kill(pid_t(quorla.process.processId()), SIGKILL);
    ASSERT_TRUE(quorla.process.waitForFinished(5000));
    EXPECT_TRUE(waitFor([&] { return !alive(child); }, 3000)) << child.toStdString();
}

} // namespace
