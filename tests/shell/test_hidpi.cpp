// The main window on a 144 or 192 dpi screen with no Qt variable set, as most high-DPI Linux
// desktops run a Qt 5 program: an X server (Xvfb -dpi 144 or 192) runs this program again,
// whose window case then checks the layout in logical pixels, the panels drawn at the ratio
// (1.5 or 2) and every caption whole.
#include "display/meterpainter.h"
#include "shell/messagebox.h"
#include "support/meterwindowfixture.h"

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

class HighDpi : public ::testing::TestWithParam<int> {};

TEST_P(HighDpi, WindowKeepsItsPlacesAndCaptions) {
    if (qEnvironmentVariableIsSet(kChild))
        GTEST_SKIP() << "inside the X server";
    const int dpi = GetParam();
    const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
    if (xvfbRun.isEmpty() || QStandardPaths::findExecutable("Xvfb").isEmpty())
        GTEST_SKIP() << "no Xvfb";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChild, QString::number(dpi));
    env.insert("QT_QPA_PLATFORM", "xcb"); // the test main's default would be offscreen
    env.remove("QT_SCALE_FACTOR");
    env.remove("QT_AUTO_SCREEN_SCALE_FACTOR");
    env.remove("QT_ENABLE_HIGHDPI_SCALING");
    env.remove("QT_FONT_DPI");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Screen sides that are whole millimetres at the density, so the X server reports it
    // exactly (a 2560 pixel side at 192 dpi would be rounded to 339 mm, read back as 191.8).
    const QString screen = dpi == 144 ? "2160x1440" : "2880x1920";
    child.start(xvfbRun,
                {"-a", "-s", QStringLiteral("-screen 0 %1x24 -dpi %2").arg(screen).arg(dpi),
                 QCoreApplication::applicationFilePath(), "--gtest_filter=HighDpiScreen.*"});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_FALSE(out.contains("SKIPPED")) << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Densities, HighDpi, ::testing::Values(144, 192));

TEST(HighDpiScreen, LayoutCaptionsAndPanels) {
    if (!qEnvironmentVariableIsSet(kChild))
        GTEST_SKIP() << "runs inside the X server only";
    const qreal ratio = qEnvironmentVariableIntValue(kChild) / 96.0;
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
    EXPECT_DOUBLE_EQ(w.devicePixelRatioF(), ratio);
    Ui_MainWindow& ui = *WindowAccess::ui(w);

    // The design places hold in logical pixels.
    EXPECT_EQ(ui.pushButton_start->geometry(), QRect(570, 110, 61, 21));
    EXPECT_EQ(ui.lineEdit_truepeak->geometry(), QRect(200, 30, 41, 21));
    EXPECT_EQ(w.size(), QSize(828, 616));

    // Every caption, title and button text fits its widget, as shown: a mnemonic's "&" is
    // drawn as an underline, "&&" as one "&".
    const auto shown = [](QString text) {
        text.replace(QLatin1String("&&"), QLatin1String("\x01"));
        text.remove(QLatin1Char('&'));
        return text.replace(QLatin1String("\x01"), QLatin1String("&"));
    };
    for (QLabel* label : w.findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->objectName().toStdString());
        const QString text = label->buddy() ? shown(label->text()) : label->text();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(text), label->contentsRect().width());
    }
    for (QPushButton* button : w.findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_LE(button->fontMetrics().horizontalAdvance(shown(button->text())),
                  button->width() - 4);
    }
    for (QGroupBox* box : w.findChildren<QGroupBox*>()) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_LE(box->fontMetrics().horizontalAdvance(box->title()), box->width() / 2);
    }

    // The panels are drawn at the screen's ratio: a pixel of the image per device pixel.
    for (QLabel* panel : {ui.label_scale, ui.label_plot, ui.label_current}) {
        SCOPED_TRACE(panel->objectName().toStdString());
        const QPixmap pixmap = panel->pixmap(Qt::ReturnByValue);
        EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);
        EXPECT_EQ(pixmap.size(), MeterPainter::deviceSize(panel->frameGeometry().size(), ratio));
    }
    w.plot(MeterReading{"1.0", "-16.0", "-20.0", "-20.0", "1.0", {"-9", "-9"}, "-9"});
    EXPECT_DOUBLE_EQ(ui.label_plot->pixmap(Qt::ReturnByValue).devicePixelRatio(), ratio);
    EXPECT_DOUBLE_EQ(ui.label_current->pixmap(Qt::ReturnByValue).devicePixelRatio(), ratio);
    w.close();
}
