// The real program started headless: resources, theme, style sheet and a clean exit.
#include "support/testenv.h"
#include "testpaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

} // namespace
