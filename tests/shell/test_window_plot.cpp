// The main window's drawing: what it puts on its panels and status line, and the panels'
// places after a resize.
#include "display/meterstyle.h"
#include "measurement/readinghistory.h"
#include "shell/messagebox.h"
#include "support/engineaccess.h"
#include "support/meterlines.h"
#include "support/meterwindowfixture.h"
#include "support/windowaccess.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStatusBar>

using quorla::test::WindowAccess;

using namespace quorla;
using namespace quorla::test;

namespace {

MeterReading reading(QString m, QString s, QStringList ftpk = {"-30.0", "-30.0"}) {
    return MeterReading{"1.0", m, s, "-20.0", "1.0", ftpk, ftpk.value(0)};
}

class WindowPlot : public ::testing::Test {
protected:
    void SetUp() override {
        writePrefs(home.quorlaFolder(), {{"FFmpeg", "/nonexistent/ffmpeg"}});
        window = std::make_unique<Mywindow>(&ctx);
        ui().label_scale->setFixedSize(41, 360);
        ui().label_plot->setFixedSize(500, 360);
        ui().label_current->setFixedSize(31, 360);
        window->resetplot(false);
    }
    void TearDown() override { MessageBox::takeShown(); }

    Ui_MainWindow& ui() { return *WindowAccess::ui(*window); }

    PrivateDataHome home;
    AppContext ctx{QUORLA_TEST_RESOURCE_DIR, "Linux"};
    std::unique_ptr<Mywindow> window;
};

} // namespace

TEST_F(WindowPlot, ReadingGoesToStatusBarAndGraph) {
    window->plot(reading("1e300", "-20"));
    // Each figure with one decimal; one far beyond any level with an exponent.
    EXPECT_EQ(statusText(*window), "M: 1e+300\tS: -20.0\tI: -20.0 LUFS\tLRA: 1.0 LU\tTP: "
                                   "-30.0 dBFS");
    const QImage plot = panelImage(ui().label_plot);
    ASSERT_EQ(plot.size(), QSize(500, 360));
    EXPECT_NE(plot.pixel(499, 350), meterstyle::background.rgb());
    EXPECT_EQ(panelImage(ui().label_current).size(), QSize(31, 360));
}

TEST_F(WindowPlot, StatusPeakIsTheChannelThatTurnedTheBarRed) {
    window->plot(reading("-16", "-30", {"-20.0", "-0.9"})); // right channel over -1 dBFS
    EXPECT_TRUE(statusText(*window).endsWith("\tTP: -0.9 dBFS"))
        << statusText(*window).toStdString();
    EXPECT_EQ(panelImage(ui().label_current).pixel(15, 300), meterstyle::barWarning.rgb());
}

TEST_F(WindowPlot, UndrawableLevelIsReported) {
    testing::internal::CaptureStdout();
    window->plot(reading("-inf", "-16"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("WTF M: -inf"), std::string::npos) << out;
}

TEST_F(WindowPlot, ResetKeepsOrForgetsTheHistory) {
    // The newest reading of a redrawn history stands at x = width, just outside the panel.
    for (int i = 0; i < 2; ++i)
        EngineAccess::handleOutput(window->engine(), meterLine(reading("-16", "-16")));
    window->resetplot(true);
    EXPECT_EQ(window->engine().history().size(), 2u);
    EXPECT_NE(panelImage(ui().label_plot).pixel(499, 350), meterstyle::background.rgb());
    window->resetplot(false);
    EXPECT_TRUE(window->engine().history().empty());
    EXPECT_EQ(panelImage(ui().label_plot).pixel(499, 350), meterstyle::background.rgb());
}

TEST_F(WindowPlot, ResizeLaysOutThePanels) {
    ctx.setSystem("Darwin");
    window->show();
    window->resize(1000, 700);
    ASSERT_TRUE(waitUntil([&] { return window->height() == 700; }, 2000));
    EXPECT_EQ(ui().label_plot->size(), QSize(854, 515));
    EXPECT_EQ(ui().label_scale->height(), 515);
    EXPECT_EQ(ui().label_current->height(), 515);
    EXPECT_EQ(ui().label_current->x(), 932);
    EXPECT_EQ(panelImage(ui().label_plot).size(), QSize(854, 515));
    EXPECT_EQ(WindowAccess::column(*window).height(), 515);

    ctx.setSystem("Windows");
    window->resize(1000, 699);
    ASSERT_TRUE(waitUntil([&] { return window->height() == 699; }, 2000));
    EXPECT_EQ(ui().label_plot->height(), 501);
}

// On Linux menu bar and status bar lie inside the window: the panels, frame lines included,
// must stay wholly inside the central area above the status bar, whatever the size.
TEST_F(WindowPlot, LinuxPanelsLieWhollyInsideTheCentralArea) {
    window = std::make_unique<Mywindow>(&ctx); // the default size, not the fixture's panels
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }, 2000));
    // 600 x 400 is below the window's minimum size, which the window keeps.
    for (const QSize asked :
         {QSize(828, 616), QSize(1000, 700), QSize(600, 400), QSize(828, 616)}) {
        const QSize size = asked.expandedTo(window->minimumSize());
        window->resize(asked);
        ASSERT_TRUE(waitUntil([&] { return window->size() == size; }, 2000));
        QCoreApplication::processEvents();
        const QWidget* central = window->centralWidget();
        const int statusTop = window->statusBar()->mapTo(window.get(), QPoint(0, 0)).y();
        for (const QLabel* panel : {ui().label_scale, ui().label_plot, ui().label_current}) {
            SCOPED_TRACE(panel->objectName().toStdString() + " at " + std::to_string(size.width()) +
                         "x" + std::to_string(size.height()));
            EXPECT_GT(panel->height(), 0);
            EXPECT_TRUE(central->rect().contains(panel->geometry()));
            EXPECT_LT(panel->mapTo(window.get(), QPoint(0, panel->height() - 1)).y(), statusTop);
        }
        EXPECT_EQ(panelImage(ui().label_plot).height(), ui().label_plot->height());
    }
}

TEST(StatusLine, EveryTextFitsTheLabelAtTheDefaultSize) {
    PrivateDataHome home;
    AppContext ctx{QUORLA_TEST_RESOURCE_DIR, "Linux"};
    ASSERT_TRUE(ctx.applyStyleSheet());
    {
        Mywindow window(&ctx);
        window.show();
        QLabel* label = WindowAccess::ui(window)->label_status;
        const int width = label->contentsRect().width();
        QStringList texts = {statusText(window)};
        window.start(); // no device: refused, the status stays
        const MeterReading widest[] = {
            reading("-120.7", "-120.7", {"-inf", "-inf"}),
            {"9.9", "-120.7", "-120.7", "-70.0", "99.9", {"-110.2", "-120.5"}, "-110.2"},
        };
        for (const MeterReading& r : widest) {
            window.plot(r);
            texts.append(statusText(window));
        }
        window.info_status("Starting...");
        texts.append(statusText(window));
        const QFontMetrics metrics(label->font());
        for (const QString& text : texts) {
            const QRect needed = metrics.boundingRect(
                label->contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs, text);
            EXPECT_LE(needed.width(), width) << text.toStdString();
        }
        EXPECT_GE(label->font().pointSize(), 10); // still readable
        MessageBox::takeShown();
    }
    qApp->setStyleSheet(QString());
}

// An over stays on the bar for 2 s of audio after the reading that passed the limit, and on
// the readout window's bar; a reset lets it go.
TEST_F(WindowPlot, BarHoldsAnOverForTwoSeconds) {
    const auto at = [](const char* time, QStringList ftpk) {
        return MeterReading{time, "-16", "-16", "-20.0", "1.0", ftpk, ftpk.value(0)};
    };
    const QStringList calm{"-30.0", "-30.0"};
    const QRgb warning = meterstyle::barWarning.rgb();
    window->plot(at("10.0", {"-30.0", "-0.5"}));
    EXPECT_EQ(panelImage(ui().label_current).pixel(2, 300), warning);
    for (const char* time : {"10.1", "11.0", "11.9"}) {
        window->plot(at(time, calm));
        EXPECT_TRUE(window->overHeld()) << time;
        EXPECT_EQ(panelImage(ui().label_current).pixel(2, 300), warning) << time;
    }
    window->plot(at("12.0", calm));
    EXPECT_FALSE(window->overHeld());
    EXPECT_EQ(panelImage(ui().label_current).pixel(2, 300), meterstyle::bar.rgb());

    window->plot(at("20.0", {"-0.2", "-30.0"}));
    window->resetplot(false);
    window->plot(at("20.1", calm));
    EXPECT_FALSE(window->overHeld());
}

// The state over the plot: STOPPED while nothing runs; the plot's scale, band and bar follow
// the target's tolerance when the fields hold a standard's values.
TEST_F(WindowPlot, StateAndTheStandardsTolerance) {
    QLabel* state = ui().label_state;
    EXPECT_FALSE(state->isHidden());
    EXPECT_EQ(state->text(), "STOPPED");
    EXPECT_EQ(state->accessibleName(), "Meter state");
    EXPECT_EQ(state->geometry().right(), ui().label_plot->width() - 1 - 4);

    // -16 LUFS and -1 dBTP are the podcast values: ±1 LU. EBU R128 live: ±1 LU too; ATSC A/85
    // (-24, -2): ±2 LU.
    EXPECT_EQ(window->meterNumbers().tolerance, 1.0);
    ui().lineEdit_truepeak->setText("-2");
    ui().lineEdit_target->setText("-24");
    EXPECT_EQ(window->meterNumbers().tolerance, 2.0);
    const QImage plot = panelImage(ui().label_plot);
    // The band: from +2 LU (row 100) to -2 LU (row 139) on a 360-pixel panel.
    EXPECT_EQ(plot.pixel(250, 105), meterstyle::targetBand.rgb());
    EXPECT_EQ(plot.pixel(250, 135), meterstyle::targetBand.rgb());
    // Own values: ±1 LU.
    ui().lineEdit_target->setText("-25");
    EXPECT_EQ(window->meterNumbers().tolerance, 1.0);
}
