// The window's corrected copies: offered in the summary of a file that misses the target, made
// with a progress dialog while the window goes on, cancelled without a trace.
#include "normalize/copyplan.h"
#include "shell/filechooser.h"
#include "shell/messagebox.h"
#include "support/media.h"
#include "support/meterwindowfixture.h"
#include "support/windowaccess.h"

#include <gtest/gtest.h>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>

using namespace quorla;
using namespace quorla::test;

namespace {

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The fields hold the podcast standard's -16 LUFS and -1 dBTP (their defaults).
class WindowCorrectedCopy : public FileWindowTest {
protected:
    void SetUp() override {
        QDir().mkpath(dir.filePath("in"));
        FileWindowTest::SetUp();
    }
    QString path(const QString& name) const { return dir.filePath("in/" + name); }
    // Measures the file and hands back its summary box.
    MessageBox::Shown measured(const QString& file) {
        window->measureFile(file);
        QList<MessageBox::Shown> shown;
        EXPECT_TRUE(waitUntil(
            [&] {
                shown += MessageBox::takeShown();
                return !shown.isEmpty() && !window->measuringFile();
            },
            120000));
        return shown.isEmpty() ? MessageBox::Shown{} : shown.last();
    }
    QProgressDialog* progress() const {
        return window->findChild<QProgressDialog*>("copyProgress");
    }
};

TEST_F(WindowCorrectedCopy, AFileThatMissesTheStandardIsOfferedACopyBroughtToIt) {
    ASSERT_TRUE(makeMedia(path("at16.wav"), {"-f", "lavfi", "-i", "sine=frequency=1000:duration=4",
                                             "-af", "pan=stereo|c0=c0|c1=c0,volume=2.06dB"}));
    ASSERT_TRUE(makeMedia(path("quiet.wav"),
                          {"-f", "lavfi", "-i", "anoisesrc=color=pink:seed=3:amplitude=0.02:d=8"}));
    EXPECT_TRUE(measured(path("at16.wav")).actions.isEmpty()) << "it passed: nothing to correct";
    const MessageBox::Shown quiet = measured(path("quiet.wav"));
    ASSERT_TRUE(quiet.text.contains("failed")) << quiet.text.toStdString();
    ASSERT_EQ(quiet.actions, QStringList{Mywindow::correctedCopyAction()});

    // Its button: the name offered is the file's with ".normalized"; the chooser's answer is
    // taken.
    const QString copy = path("quiet.normalized.wav");
    FileChooser::setAnswer(copy);
    ASSERT_TRUE(MessageBox::runAction(Mywindow::correctedCopyAction()));
    ASSERT_TRUE(window->copying());
    ASSERT_NE(progress(), nullptr);
    EXPECT_TRUE(progress()->isVisible());
    EXPECT_FALSE(window->menuBar()->isEnabled()) << "the window rests while the copy is made";
    QList<MessageBox::Shown> shown;
    ASSERT_TRUE(waitUntil(
        [&] {
            shown += MessageBox::takeShown();
            return !window->copying() && !shown.isEmpty() && progress() == nullptr;
        },
        120000));
    EXPECT_TRUE(window->menuBar()->isEnabled());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, "Corrected copy of quiet.wav");
    EXPECT_TRUE(shown[0].text.contains("by a gain of +")) << shown[0].text.toStdString();
    EXPECT_TRUE(shown[0].text.contains("The copy meets the target."))
        << shown[0].text.toStdString();
    EXPECT_NEAR(bareFigures(copy).I, -16, kCopyTolerance + 0.05);
    EXPECT_EQ(entries(dir.filePath("in")),
              (QStringList{"at16.wav", "quiet.normalized.wav", "quiet.wav"}));
}

TEST_F(WindowCorrectedCopy, CancelLeavesNoFileAndFreesTheWindow) {
    // Long enough that its copy (written, then measured under a temporary name) is caught.
    ASSERT_TRUE(makeMedia(path("long.wav"), {"-f", "lavfi", "-i",
                                             "anoisesrc=color=pink:seed=5:amplitude=0.05:d=200"}));
    FileChooser::setAnswer(path("long.normalized.wav"));
    window->makeCorrectedCopy(path("long.wav"));
    // It runs beside the window's event loop, not in it.
    ASSERT_TRUE(window->copying());
    ASSERT_TRUE(waitUntil(
        [&] { return entries(dir.filePath("in")).size() > 1 || !window->copying(); }, 240000));
    ASSERT_TRUE(window->copying()) << "the copy ended before it could be cancelled";
    // Its Cancel button, as the user presses it.
    QPushButton* cancel = progress()->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(waitUntil([&] { return !window->copying(); }, 10000));
    EXPECT_EQ(entries(dir.filePath("in")), QStringList{"long.wav"});
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_TRUE(window->menuBar()->isEnabled());

    // Closing the window ends a copy as well.
    FileChooser::setAnswer(path("long.normalized.wav"));
    window->makeCorrectedCopy(path("long.wav"));
    ASSERT_TRUE(window->copying());
    window->close();
    ASSERT_TRUE(waitUntil([&] { return !window->copying(); }, 10000))
        << "the copy goes on behind the closed window";
    EXPECT_EQ(entries(dir.filePath("in")), QStringList{"long.wav"});
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

TEST(SummaryBoxAction, ClosesTheBoxThenRuns) {
    bool ran = false;
    const std::unique_ptr<QDialog> box = MessageBox::buildSummary(
        nullptr, "take.wav", "take.wav\n\nfailed",
        {{"Make a corrected copy...", "correctedCopyButton", [&ran] { ran = true; }}});
    box->show();
    auto* button = box->findChild<QPushButton*>("correctedCopyButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Make a corrected copy...");
    button->click();
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(box->result(), QDialog::Accepted);
    ASSERT_TRUE(waitUntil([&] { return ran; }, 5000));
}

} // namespace
