// The real program started headless: resources, theme, style sheet and a clean exit.
#include "support/testenv.h"
#include "support/wait.h"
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

// The real program with a stand-in FFmpeg: `listing` is what it does when asked for devices.
class RunningProgram {
public:
    // extra: members added to its settings. limits: shell commands run before the program
    // (ulimit, trap), which it inherits.
    explicit RunningProgram(const QString& listing,
                            const quorla::Prefs::Json& extra = quorla::Prefs::Json::object(),
                            const QString& limits = QString()) {
        const QString here = copy.dir.path();
        const QString ffmpeg = quorla::test::writeScript(
            here, "ffmpeg",
            QStringLiteral("[ $# -eq 0 ] && { touch '%1/probed'; echo 'ffmpeg version 5.1' >&2; "
                           "exit 0; }\n"
                           "echo $$ > '%1/listing.pid'\n")
                    .arg(here) +
                listing);
        quorla::Prefs::Json members = {{"FFmpeg", ffmpeg.toStdString()},
                                       {"FFprobe", ffmpeg.toStdString()},
                                       {"mainPos", {60, 70, 900, 640}}};
        for (const auto& [key, value] : extra.items())
            members[key] = value;
        quorla::test::writePrefsFile(home.quorlaFolder(), members);
        process.setProcessEnvironment(headless(home.path()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (limits.isEmpty())
            process.start(copy.program, {});
        else // the shell is replaced by the program, which keeps its process id
            process.start(
                QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), limits + QStringLiteral("; exec \"$0\""), copy.program});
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
        ASSERT_TRUE(
            quorla::test::waitUntil([&] { return QFile::exists(quorla.file("probed")); }, 20000));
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

// A full disk at the close (here a file size limit of 512 bytes, SIGXFSZ ignored, which fails
// the write as a full disk does): the settings keep every byte, no temporary file is left, and
// the close says so on standard output, since after a signal nobody may be there for a box.
TEST(Startup, AFullDiskAtTheCloseKeepsTheSettingsByteForByte) {
    RunningProgram quorla(QStringLiteral("exit 1\n"), {{"note", std::string(1000, 'x')}},
                          QStringLiteral("trap '' XFSZ; ulimit -f 1"));
    ASSERT_TRUE(
        quorla::test::waitUntil([&] { return QFile::exists(quorla.file("probed")); }, 20000));
    QFile file(quorla.prefsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    ::kill(pid_t(quorla.process.processId()), SIGTERM);
    ASSERT_TRUE(quorla.process.waitForFinished(10000));
    EXPECT_EQ(quorla.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quorla.process.exitCode(), 0);
    const QByteArray out = quorla.process.readAll();
    EXPECT_TRUE(
        out.contains("could not write " + quorla.prefsFile().toUtf8() + ": File too large\n"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("Warning: The settings could not be saved to ")) << out.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(QDir(quorla.home.quorlaFolder()).entryList(QDir::Files),
              QStringList{"preferences.json"});
}

TEST(Startup, ChildDiesWhenTheProgramIsKilled) {
    // The device listing hangs, so the program is inside it, waiting for its child.
    RunningProgram quorla(QStringLiteral("exec sleep 60\n"));
    // The file is made before the stand-in writes its number into it: wait for the whole line.
    QString child;
    ASSERT_TRUE(quorla::test::waitUntil(
        [&] {
            const QString text = quorla::test::readText(quorla.file("listing.pid"));
            child = text.trimmed();
            return text.endsWith('\n');
        },
        20000));
    ASSERT_TRUE(quorla::test::processAlive(child.toLongLong())) << child.toStdString();
    ::kill(pid_t(quorla.process.processId()), SIGKILL);
    ASSERT_TRUE(quorla.process.waitForFinished(20000));
    EXPECT_TRUE(quorla::test::waitUntil(
        [&] { return !quorla::test::processAlive(child.toLongLong()); }, 20000))
        << child.toStdString();
}

} // namespace

namespace {

// The process ids a hung stand-in FFmpeg wrote, one a line, for the probes that began.
QList<qint64> probeIds(const QString& file) {
    QList<qint64> ids;
    for (const QString& line : quorla::test::readText(file).split('\n', Qt::SkipEmptyParts))
        ids.append(line.toLongLong());
    return ids;
}

} // namespace

// The version check of a hung FFmpeg and FFprobe: both are probed at once while the window goes
// on (it closes on a signal in the meantime), and a program killed outright takes its probes
// with it.
TEST(Startup, AHungVersionCheckNeitherFreezesTheWindowNorOutlivesIt) {
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        QTemporaryDir scripts;
        const QString probes = scripts.filePath("probes");
        const QString hung = quorla::test::writeHungProbe(scripts.path(), probes);
        RunningProgram quorla(QStringLiteral("exit 1\n"),
                              {{"FFmpeg", hung.toStdString()}, {"FFprobe", hung.toStdString()}});
        // Both probes hang at the same time: neither waits for the other.
        QList<qint64> ids;
        ASSERT_TRUE(quorla::test::waitUntil(
            [&] {
                ids = probeIds(probes);
                return ids.size() == 2 && quorla::test::processAlive(ids[0]) &&
                       quorla::test::processAlive(ids[1]);
            },
            30000));
        ::kill(pid_t(quorla.process.processId()), signal);
        ASSERT_TRUE(quorla.process.waitForFinished(20000));
        if (signal == SIGTERM) {
            // The window closed in order while the probes still hung.
            EXPECT_EQ(quorla.process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(quorla.process.exitCode(), 0);
            EXPECT_TRUE(quorla.process.readAll().contains("SAVING"));
        }
        for (qint64 id : ids)
            EXPECT_TRUE(
                quorla::test::waitUntil([&] { return !quorla::test::processAlive(id); }, 10000))
                << id;
        for (qint64 id : ids)
            if (quorla::test::processAlive(id))
                ::kill(pid_t(id), SIGKILL);
    }
}
