// The readout window's life beside the main window: opened from the setup menu, its
// preference, its place and stay-on-top, the safe colours.
#include "display/meterstyle.h"
#include "display/readoutpainter.h"
#include "shell/messagebox.h"
#include "shell/readoutwindow.h"
#include "shell/windowplacement.h"
#include "support/meterwindowfixture.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QAction>
#include <QGuiApplication>
#include <QScreen>

using namespace quorla;
using namespace quorla::test;

namespace {

MeterReading reading(QString m, QString s, QString i, QString tp) {
    return MeterReading{"1.0", m, s, i, "4.5", {tp, tp}, tp};
}

class ReadoutWindowTest : public ::testing::Test {
protected:
    void SetUp() override { MessageBox::takeShown(); }
    void TearDown() override { MessageBox::takeShown(); }
    void makeWindow(const nlohmann::ordered_json& members) {
        writePrefs(home.quorlaFolder(), members);
        window = std::make_unique<Mywindow>(&ctx);
    }
    Prefs& prefs() { return WindowAccess::prefs(*window); }
    Ui_MainWindow& ui() { return *WindowAccess::ui(*window); }
    nlohmann::ordered_json fileJson() {
        return nlohmann::ordered_json::parse(
            readText(home.quorlaFolder() + "/preferences.json").toStdString());
    }

    PrivateDataHome home;
    AppContext ctx{QUORLA_TEST_RESOURCE_DIR, "Linux"};
    std::unique_ptr<Mywindow> window;
};

} // namespace

TEST_F(ReadoutWindowTest, SetupEntryOpensItAndThePreferenceFollowsTheWindow) {
    makeWindow({{"FFmpeg", "/nonexistent/ffmpeg"}, {"always_on_top", true}});
    window->show();
    EXPECT_EQ(window->readoutWindow(), nullptr);
    EXPECT_FALSE(ui().actionReadout->isChecked());
    EXPECT_FALSE(prefs().contains("readout"));

    ui().actionReadout->trigger();
    ReadoutWindow* readout = window->readoutWindow();
    ASSERT_NE(readout, nullptr);
    EXPECT_TRUE(readout->isVisible());
    EXPECT_EQ(readout->windowTitle(), "Quorla readout");
    EXPECT_TRUE(readout->isWindow());
    EXPECT_TRUE(readout->windowFlags() & Qt::WindowStaysOnTopHint); // as "Always on top" asks
    EXPECT_TRUE(ui().actionReadout->isChecked());
    EXPECT_EQ(prefs().at("readout"), true);
    // Nothing measured: every figure a dash.
    EXPECT_FALSE(readout->figures().momentary);
    // Nothing runs: it says so.
    EXPECT_TRUE(readout->accessibleDescription().startsWith("STOPPED, M -, S -, I -"))
        << readout->accessibleDescription().toStdString();
    EXPECT_EQ(readout->state().kind, MeterState::Stopped);

    // Readings reach it; Reset empties it.
    window->plot(reading("-20.0", "-22.0", "-23.0", "-3.0"));
    EXPECT_EQ(readout->figures().momentary, -20.0);
    EXPECT_EQ(readout->figures().truePeak, -3.0);
    // Each figure is an item of its own for screen readers: its caption, its value.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(readout);
    ASSERT_NE(face, nullptr);
    QStringList names;
    for (int i = 0; i < face->childCount(); ++i)
        names << face->child(i)->text(QAccessible::Name);
    EXPECT_EQ(names, (QStringList{"M", "S", "I", "LRA", "TP", "Max M", "Max S", "Max TP"}));
    EXPECT_EQ(face->child(0)->text(QAccessible::Description), "-20.0 LUFS (held)");
    EXPECT_EQ(face->child(4)->text(QAccessible::Description), "-3.0 dBTP (held)");
    EXPECT_EQ(readout->figureItems()[0]->geometry(),
              ReadoutPainter::layout(readout->size(), readout->figures(), window->meterNumbers())
                  .cells[0]
                  .rect);
    window->resetplot(false);
    EXPECT_FALSE(readout->figures().momentary);

    // Resized freely, moved, closed by the user: the preference goes off, the place is kept.
    readout->resize(900, 640);
    readout->move(300, 200);
    ASSERT_TRUE(waitUntil([&] { return readout->size() == QSize(900, 640); }, 2000));
    const QRect place(readout->pos(), readout->size());
    readout->close();
    ASSERT_TRUE(waitUntil([&] { return window->readoutWindow() == nullptr; }, 2000));
    EXPECT_EQ(prefs().at("readout"), false);
    EXPECT_FALSE(ui().actionReadout->isChecked());
    EXPECT_EQ(prefs().at("readoutPos"),
              nlohmann::ordered_json::array({place.x(), place.y(), 900, 640}));

    // Opened again, it comes back there.
    ui().actionReadout->trigger();
    readout = window->readoutWindow();
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->size(), QSize(900, 640));
    EXPECT_EQ(readout->pos(), place.topLeft());

    // Closing the main window keeps it on for the next start, after the specified members.
    window->close();
    const nlohmann::ordered_json file = fileJson();
    EXPECT_EQ(file.at("readout"), true);
    std::vector<std::string> keys;
    for (const auto& [key, value] : file.items())
        keys.push_back(key);
    const auto at = [&](const char* key) {
        return std::find(keys.begin(), keys.end(), key) - keys.begin();
    };
    EXPECT_GT(at("readout"), at("inputdevice"));
    EXPECT_GT(at("readoutPos"), at("inputdevice"));

    window = std::make_unique<Mywindow>(&ctx);
    EXPECT_TRUE(ui().actionReadout->isChecked());
    window->show();
    ASSERT_NE(window->readoutWindow(), nullptr);
    EXPECT_TRUE(window->readoutWindow()->isVisible());
    EXPECT_EQ(window->readoutWindow()->size(), QSize(900, 640));
}

TEST_F(ReadoutWindowTest, WithoutAlwaysOnTopItStaysAmongTheOthers) {
    makeWindow({{"FFmpeg", "/nonexistent/ffmpeg"}, {"always_on_top", false}, {"readout", true}});
    window->show();
    ASSERT_NE(window->readoutWindow(), nullptr);
    EXPECT_FALSE(window->readoutWindow()->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(ReadoutWindowTest, SafeColoursSwitchThePaletteAndPersist) {
    makeWindow({{"FFmpeg", "/nonexistent/ffmpeg"}});
    EXPECT_FALSE(window->meterNumbers().safeColours);
    window->plot(reading("-16.0", "-20.0", "-23.0", "-0.5"));
    EXPECT_EQ(panelImage(ui().label_current).pixel(15, ui().label_current->height() - 1),
              meterstyle::normalColours.barWarning.rgb());

    ui().actionSafecolours->trigger();
    EXPECT_TRUE(ui().actionSafecolours->isChecked());
    EXPECT_EQ(prefs().at("safecolours"), true);
    EXPECT_TRUE(window->meterNumbers().safeColours);
    window->plot(reading("-16.0", "-20.0", "-23.0", "-0.5"));
    EXPECT_EQ(panelImage(ui().label_current).pixel(15, ui().label_current->height() - 1),
              meterstyle::safeColours.barWarning.rgb());
    // 2 s later the over is no longer held.
    window->plot(MeterReading{"3.0", "-16.0", "-20.0", "-23.0", "4.5", {"-3", "-3"}, "-3"});
    EXPECT_EQ(panelImage(ui().label_current).pixel(15, ui().label_current->height() - 1),
              meterstyle::safeColours.bar.rgb());

    window->close();
    window = std::make_unique<Mywindow>(&ctx);
    EXPECT_TRUE(ui().actionSafecolours->isChecked());
    EXPECT_TRUE(window->meterNumbers().safeColours);
}

// A file of an earlier version without the new members loads unchanged: no readout, Quorla's
// own colours, and nothing added until a setting is used.
TEST_F(ReadoutWindowTest, OlderFileLoadsUnchanged) {
    makeWindow({{"FFmpeg", "/nonexistent/ffmpeg"}});
    EXPECT_FALSE(prefs().contains("readout"));
    EXPECT_FALSE(prefs().contains("safecolours"));
    EXPECT_FALSE(ui().actionSafecolours->isChecked());
    window->show();
    EXPECT_EQ(window->readoutWindow(), nullptr);
}

// A stored place that is no place, or lies on no screen, opens the readout beside the main
// window (where the screen has room), never at the main window's own default place.
TEST_F(ReadoutWindowTest, AStoredPlaceThatIsNoneOpensBesideTheMainWindow) {
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.append(screen->geometry());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (const nlohmann::ordered_json& stored :
         {nlohmann::ordered_json("junk"), nlohmann::ordered_json::array({10, 20}),
          nlohmann::ordered_json::array({10, 20, 400.5, 300}),
          nlohmann::ordered_json::array({2'000'000, 0, 400, 300}),
          nlohmann::ordered_json::array(
              {screen.right() + 5000, screen.bottom() + 5000, 400, 300})}) {
        SCOPED_TRACE(stored.dump());
        makeWindow({{"FFmpeg", "/nonexistent/ffmpeg"},
                    {"mainPos", {48, 57, 300, 200}},
                    {"readout", true},
                    {"readoutPos", stored}});
        window->show();
        ASSERT_NE(window->readoutWindow(), nullptr);
        const QRect main = window->frameGeometry();
        const QRect readout(window->readoutWindow()->pos(), window->readoutWindow()->size());
        EXPECT_EQ(readout.topLeft(), besidePlace(main, QSize(420, 320), screens, 16).topLeft());
        EXPECT_NE(readout.topLeft(), main.topLeft());
        // A screen with room for both side by side: not over it at all.
        if (main.width() + readout.width() + 16 <= screen.width()) {
            EXPECT_FALSE(readout.intersects(main));
        }
        window.reset();
    }
}
