// The main window on a 192 dpi screen with no Qt variable set, as most high-DPI Linux desktops
// run a Qt 5 program: an X server (Xvfb -dpi 192) runs this program again, whose window case
// then checks the layout in logical pixels, the panels drawn at ratio 2 and every caption whole.
#include "measurement/meterwindowfixture.h"
#include "shell/messagebox.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QWindow>

using namespace quorla;
using namespace quorla::test;

namespace {

constexpr const char* kChild = "QUORLA_HIDPI_CHILD";

} // namespace

TEST(HighDpi, WindowAt192DpiKeepsItsPlacesAndCaptions) {
    if (qEnvironmentVariableIsSet(kChild))
        GTEST_SKIP() << "inside the X server";
    const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
    if (xvfbRun.isEmpty() || QStandardPaths::findExecutable("Xvfb").isEmpty())
        GTEST_SKIP() << "no Xvfb";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChild, "1");
    env.insert("QT_QPA_PLATFORM", "xcb"); // the test main's default would be offscreen
    env.remove("QT_SCALE_FACTOR");
    env.remove("QT_AUTO_SCREEN_SCALE_FACTOR");
    env.remove("QT_ENABLE_HIGHDPI_SCALING");
    env.remove("QT_FONT_DPI");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Screen sides that are whole millimetres at 192 dpi, so the X server reports 192 dpi
    // exactly (a 2560 pixel side would be rounded to 339 mm and read back as 191.8 dpi).
    child.start(xvfbRun,
                {"-a", "-s", "-screen 0 2880x1920x24 -dpi 192",
                 QCoreApplication::applicationFilePath(), "--gtest_filter=HighDpiScreen.*"});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_FALSE(out.contains("SKIPPED")) << out.toStdString();
}

TEST(HighDpiScreen, LayoutCaptionsAndPanels) {
    if (!qEnvironmentVariableIsSet(kChild))
        GTEST_SKIP() << "runs inside the X server only";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    MessageBox::takeShown();
    PrivateDataHome home;
    writePrefs(home.quorlaFolder(), {{"FFmpeg", "/nonexistent/ffmpeg"}});
    AppContext ctx{QUORLA_TEST_RESOURCE_DIR, "Linux"};
    // The program's theme and style sheet, whose fonts the captions must fit.
    ASSERT_TRUE(ctx.loadTheme("dark"));
    ASSERT_TRUE(ctx.applyStyleSheet());
    Mywindow w(&ctx);
    w.show();
    ASSERT_TRUE(
        waitUntil([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }, 10000));
    EXPECT_DOUBLE_EQ(w.devicePixelRatioF(), 2.0);
    Ui_MainWindow& ui = *WindowAccess::ui(w);

    // The design places hold in logical pixels.
    EXPECT_EQ(ui.pushButton_start->geometry(), QRect(570, 110, 61, 21));
    EXPECT_EQ(ui.lineEdit_truepeak->geometry(), QRect(200, 30, 41, 21));
    EXPECT_EQ(w.size(), QSize(828, 616));

    // Every caption, title and button text fits its widget.
    for (QLabel* label : w.findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                  label->contentsRect().width());
    }
    for (QPushButton* button : w.findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 4);
    }
    for (QGroupBox* box : w.findChildren<QGroupBox*>()) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_LE(box->fontMetrics().horizontalAdvance(box->title()), box->width() / 2);
    }

    // The panels are drawn at the screen's ratio: two device pixels per logical pixel.
    for (QLabel* panel : {ui.label_scale, ui.label_plot, ui.label_current}) {
        SCOPED_TRACE(panel->objectName().toStdString());
        const QPixmap pixmap = panel->pixmap(Qt::ReturnByValue);
        EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), 2.0);
        EXPECT_EQ(pixmap.size(), panel->frameGeometry().size() * 2);
    }
    w.plot(MeterReading{"1.0", "-16.0", "-20.0", "-20.0", "1.0", {"-9", "-9"}, "-9"});
    EXPECT_DOUBLE_EQ(ui.label_plot->pixmap(Qt::ReturnByValue).devicePixelRatio(), 2.0);
    EXPECT_DOUBLE_EQ(ui.label_current->pixmap(Qt::ReturnByValue).devicePixelRatio(), 2.0);
    w.close();
}
