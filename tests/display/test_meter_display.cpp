// The meter's panels as drawn: scale, band, grid, bar, graph, history and layout.
#include "display/meterstyle.h"
#include "measurement/meterwindowfixture.h"
#include "measurement/readinghistory.h"
#include "shell/messagebox.h"

#include <QStatusBar>

#include <gtest/gtest.h>

using namespace quorla;
using namespace quorla::test;

namespace {

const QRgb kBackground = meterstyle::background.rgb();

MeterReading reading(QString m, QString s, QStringList ftpk = {"-30.0", "-30.0"}) {
    return MeterReading{"1.0", m, s, "-20.0", "1.0", ftpk, ftpk.value(0)};
}

class MeterDisplay : public ::testing::Test {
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

    Ui_MainWindow& ui() { return *window->ui; }
    QImage plotImage() { return panelImage(ui().label_plot); }
    QImage barImage() { return panelImage(ui().label_current); }
    // The rows of one column that differ from the background.
    static int paintedRows(const QImage& image, int x, int fromRow = 0) {
        int rows = 0;
        for (int y = fromRow; y < image.height(); ++y)
            rows += image.pixel(x, y) != kBackground;
        return rows;
    }

    PrivateDataHome home;
    AppContext ctx{QUORLA_TEST_RESOURCE_DIR, "Linux"};
    std::unique_ptr<Mywindow> window;
};

} // namespace

TEST_F(MeterDisplay, PlotPanelHasBandAndGrid) {
    const QImage image = plotImage();
    ASSERT_EQ(image.size(), QSize(500, 360));
    const QRgb band = meterstyle::targetBand.rgb();
    for (int y : {110, 115, 125, 129})
        EXPECT_EQ(image.pixel(250, y), band) << y;
    for (int y : {109, 130, 50, 359})
        EXPECT_EQ(image.pixel(250, y), kBackground) << y;
    for (int line = 0; line < 18; ++line) {
        const int y = line * 20;
        EXPECT_TRUE(image.pixel(250, y) != kBackground && image.pixel(250, y) != band) << y;
    }
    // The clean column carries band and grid only.
    EXPECT_EQ(window->column.size(), QSize(1, 360));
    EXPECT_EQ(window->column.toImage().pixel(0, 115), band);
}

TEST_F(MeterDisplay, ScaleLabelsAreOutlinedAndFilled) {
    const QImage image = panelImage(ui().label_scale);
    ASSERT_EQ(image.size(), QSize(41, 360));
    const auto count = [&](int top, int bottom, auto pred) {
        int n = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < image.width(); ++x)
                n += pred(image.pixel(x, y));
        return n;
    };
    const auto light = [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; };
    const auto dark = [](QRgb p) { return qRed(p) < 10 && qGreen(p) < 60 && qBlue(p) < 60; };
    // "10" stands on y = 24, " 0" on y = 124, "-22" on y = 344.
    for (int baseline : {24, 124, 344}) {
        EXPECT_GT(count(baseline - 12, baseline, light), 10) << baseline;
        EXPECT_GT(count(baseline - 12, baseline + 1, dark), 5) << baseline;
    }
    // Nothing above the first label, nothing between the first two.
    EXPECT_EQ(count(0, 8, light), 0);
    EXPECT_EQ(count(25, 28, light), 0);
}

TEST_F(MeterDisplay, BarHeightFollowsMomentaryLevel) {
    const struct {
        const char* m;
        int rows;
    } cases[] = {{"-16", 240}, {"-40", 0},  {"-40.05", 0}, {"-39.9", 1},
                 {"-4", 360},  {"20", 360}, {"1e300", 0}}; // 1e300: no 32-bit pixel
    for (const auto& c : cases) {
        window->plot(reading(c.m, "-20"));
        const QImage bar = barImage();
        ASSERT_EQ(bar.size(), QSize(31, 360));
        EXPECT_EQ(paintedRows(bar, 15), c.rows) << c.m;
        if (c.rows > 0) {
            EXPECT_EQ(bar.pixel(15, 359), meterstyle::bar.rgb()) << c.m;
            EXPECT_EQ(bar.pixel(0, 360 - c.rows), meterstyle::bar.rgb()) << c.m;
        }
    }
    EXPECT_TRUE(statusText(*window).startsWith("M: 1e300\tS: -20\tI: -20.0 LUFS\tLRA: 1.0 LU\tTP: "
                                               "-30.0 dBFS"));
}

TEST_F(MeterDisplay, OverTurnsBarAndNewestColumnRed) {
    window->plot(reading("-16", "-30", {"-20.0", "-0.9"})); // right channel over -1 dBFS
    EXPECT_EQ(barImage().pixel(15, 300), meterstyle::barWarning.rgb());
    const QImage image = plotImage();
    EXPECT_EQ(paintedRows(image, 499, 0), 360);
    const QRgb top = image.pixel(499, 5);
    EXPECT_GT(qRed(top), 100);
    EXPECT_LT(qGreen(top), 75);
    // Equal to the limit is no over.
    window->plot(reading("-16", "-30", {"-1.0", "-1.0"}));
    EXPECT_EQ(barImage().pixel(15, 300), meterstyle::bar.rgb());
    EXPECT_EQ(plotImage().pixel(499, 5), kBackground);
}

TEST_F(MeterDisplay, GraphScrollsOnePixelPerReading) {
    window->plot(reading("-16", "-27")); // S 11 LU below target: rows 230 to 359
    QImage image = plotImage();
    EXPECT_EQ(image.pixel(499, 228), kBackground);
    EXPECT_NE(image.pixel(499, 230), kBackground);
    EXPECT_EQ(image.pixel(499, 230), image.pixel(499, 350));
    EXPECT_EQ(image.pixel(498, 350), kBackground);
    window->plot(reading("-16", "-40")); // S at the bottom edge: no visible line
    image = plotImage();
    EXPECT_NE(image.pixel(498, 350), kBackground);
    EXPECT_EQ(image.pixel(499, 350), kBackground);
    EXPECT_EQ(image.pixel(499, 115), meterstyle::targetBand.rgb());
}

TEST_F(MeterDisplay, UndrawableLevelsLeaveBarOrColumnOut) {
    testing::internal::CaptureStdout();
    window->plot(reading("-inf", "-16"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("WTF M: -inf"), std::string::npos) << out;
    EXPECT_EQ(paintedRows(barImage(), 15), 0);
    EXPECT_GT(paintedRows(plotImage(), 499, 200), 100); // the graph column is still drawn

    window->prefs.set("target", "");
    window->plot(reading("-16", "-16"));
    EXPECT_EQ(paintedRows(barImage(), 15), 0);
    EXPECT_EQ(plotImage().pixel(499, 350), kBackground);
    window->plot(reading("-16", "-16", {"0.0", "0.0"}));
    EXPECT_EQ(paintedRows(plotImage(), 499), 360); // a warning column needs no level
}

TEST_F(MeterDisplay, HistoryRedrawsAtWidthMinusIndex) {
    for (int i = 0; i < 3; ++i)
        addReading(window->last_values, reading("-16", "-16"));
    window->resetplot(true);
    QImage image = plotImage();
    EXPECT_NE(image.pixel(499, 350), kBackground);
    EXPECT_NE(image.pixel(498, 350), kBackground);
    EXPECT_EQ(image.pixel(497, 350), kBackground);
    EXPECT_EQ(window->last_values.size(), 3u);

    ui().label_plot->setFixedSize(661, 360);
    for (int i = 0; i < 700; ++i)
        addReading(window->last_values, reading("-16", "-16"));
    window->resetplot(true);
    image = plotImage();
    EXPECT_NE(image.pixel(1, 350), kBackground);
    EXPECT_EQ(image.pixel(0, 350), kBackground);
    EXPECT_EQ(window->last_values.size(), 703u);

    // Reset forgets the history: a redraw then shows band and grid only.
    window->resetplot(false);
    EXPECT_TRUE(window->last_values.empty());
    window->resetplot(true);
    EXPECT_EQ(plotImage().pixel(600, 350), kBackground);
}

TEST_F(MeterDisplay, ResizeLaysOutThePanels) {
    ctx.setSystem("Darwin");
    window->show();
    window->resize(1000, 700);
    ASSERT_TRUE(waitUntil([&] { return window->height() == 700; }, 2000));
    EXPECT_EQ(ui().label_plot->size(), QSize(854, 515));
    EXPECT_EQ(ui().label_scale->height(), 515);
    EXPECT_EQ(ui().label_current->height(), 515);
    EXPECT_EQ(ui().label_current->x(), 932);
    EXPECT_EQ(plotImage().size(), QSize(854, 515));
    EXPECT_EQ(window->column.height(), 515);

    ctx.setSystem("Windows");
    window->resize(1000, 699);
    ASSERT_TRUE(waitUntil([&] { return window->height() == 699; }, 2000));
    EXPECT_EQ(ui().label_plot->height(), 501);
}

// On Linux menu bar and status bar lie inside the window: the panels, frame lines included,
// must stay wholly inside the central area above the status bar, whatever the size.
TEST_F(MeterDisplay, LinuxPanelsLieWhollyInsideTheCentralArea) {
    window = std::make_unique<Mywindow>(&ctx); // the default size, not the fixture's panels
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }, 2000));
    for (const QSize size : {QSize(828, 616), QSize(1000, 700), QSize(600, 400), QSize(828, 616)}) {
        window->resize(size);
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
        EXPECT_EQ(plotImage().height(), ui().label_plot->height());
    }
}
