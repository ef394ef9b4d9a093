// The window's side of the command line and the report: files named on the command line are
// measured one after another, a file's summary gives the standard's verdict, and File > "Save a
// loudness report..." writes the PDF of the file measured last, asking before it replaces one;
// it is the report `quorla measure --report` writes of that file.
#include "shell/filechooser.h"
#include "shell/messagebox.h"
#include "support/media.h"
#include "support/meterwindowfixture.h"
#include "support/programrun.h"
#include "support/windowaccess.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

using namespace quorla;
using namespace quorla::test;

namespace {

QString pdfText(const QString& pdf) {
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class WindowReport : public FileWindowTest {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(WindowReport, FilesOfTheCommandLineAreMeasuredInTurnWithTheirVerdicts) {
    // At the podcast standard's -16 LUFS (the fields' defaults), and far below it.
    ASSERT_TRUE(makeMedia(path("at16.wav"), {"-f", "lavfi", "-i", "sine=frequency=1000:duration=4",
                                             "-af", "pan=stereo|c0=c0|c1=c0,volume=2.06dB"}));
    ASSERT_TRUE(makeMedia(path("quiet.wav"), {"-f", "lavfi", "-i", "sine=duration=4"}));
    window->measureFiles({path("at16.wav"), path("quiet.wav")});
    QList<MessageBox::Shown> shown;
    ASSERT_TRUE(waitUntil(
        [&] {
            shown += MessageBox::takeShown();
            return shown.size() >= 2 && !window->measuringFile();
        },
        60000));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].title, "at16.wav");
    EXPECT_EQ(shown[1].title, "quiet.wav");
    // The verdict first, under the file's name; then the summary.
    EXPECT_TRUE(shown[0].text.startsWith(
        "at16.wav\n\nPodcast and spoken word: -16 LUFS ± 1 LU, true peak at most -1 dBTP:\n"
        "passed\n\nSummary:"))
        << shown[0].text.toStdString();
    EXPECT_TRUE(shown[1].text.contains("\nfailed: integrated loudness "))
        << shown[1].text.toStdString();
}

TEST_F(WindowReport, SavesTheReportOfTheFileMeasuredLastAndAsksBeforeReplacing) {
    WindowAccess::ui(*window)->actionSave_a_loudness_report->trigger();
    QList<MessageBox::Shown> shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.startsWith("Measure a file first")) << shown[0].text.toStdString();

    ASSERT_TRUE(makeMedia(path("flute.flac"),
                          {"-f", "lavfi", "-i", "sine=frequency=880:duration=8", "-ac", "2"}));
    window->measureFile(path("flute.flac"));
    ASSERT_TRUE(waitUntil([&] { return !window->measuringFile(); }, 60000));
    MessageBox::takeShown();

    const QString pdf = path("flute report.pdf");
    FileChooser::setAnswer(path("flute report")); // the suffix is added
    WindowAccess::ui(*window)->actionSave_a_loudness_report->trigger();
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    ASSERT_TRUE(QFileInfo::exists(pdf));
    const QString text = pdfText(pdf);
    for (const char* expected :
         {"Loudness report", "flute.flac", "Duration: 8.0 s",
          "Standard: Podcast and spoken word: -16 LUFS ± 1 LU, true peak at most -1 dBTP",
          "Verdict: failed: integrated loudness",
          "Integrated loudness (I): ", "Maximum short-term loudness: ", "time (m:ss)"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                << text.toStdString();

    // The command line's report of the same file at the same standard says the same, but for
    // when it was measured.
    const ProgramOutcome cli = runProgram(
        QStringLiteral(QUORLA_PROGRAM),
        {"measure", "--standard", "podcast", "--report", path("cli"), path("flute.flac")},
        dir.path(), programEnvironment(home.path()));
    ASSERT_NE(cli.code, -1) << cli.err.constData(); // it ended, neither crashed nor out of time
    EXPECT_EQ(cli.code, 1) << cli.err.constData();  // failed the standard
    const auto unstamped = [](QString report) {
        return report.replace(QRegularExpression("Measured: \\S+ \\S+"), "Measured:");
    };
    EXPECT_EQ(unstamped(pdfText(path("cli/flute.flac.pdf"))).toStdString(),
              unstamped(text).toStdString());

    // The file is there: the user is asked; No keeps it as it was, Yes replaces it.
    QFile(pdf).resize(10);
    MessageBox::setAnswer(false);
    FileChooser::setAnswer(path("flute report"));
    WindowAccess::ui(*window)->actionSave_a_loudness_report->trigger();
    shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].question);
    EXPECT_TRUE(shown[0].text.contains("Do you want to replace it?"));
    EXPECT_EQ(QFileInfo(pdf).size(), 10);
    MessageBox::setAnswer(true);
    FileChooser::setAnswer(path("flute report"));
    WindowAccess::ui(*window)->actionSave_a_loudness_report->trigger();
    MessageBox::setAnswer(false);
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
}

} // namespace
