// The readout window: its figures, their marks, their growth with the window, and the window's
// life beside the main window (preference, place, stay-on-top).
#include "display/meterstyle.h"
#include "display/readoutpainter.h"
#include "display/readoutwindow.h"
#include "measurement/meterwindowfixture.h"
#include "shell/messagebox.h"
#include "shell/windowplacement.h"
#include "support/pixels.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QAction>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

using namespace quorla;
using namespace quorla::test;

namespace {

MeterReading reading(QString m, QString s, QString i, QString tp) {
    return MeterReading{"1.0", m, s, i, "4.5", {tp, tp}, tp};
}

const MaximaReadout kNoMaxima{-qInf(), -qInf(), -qInf(), false};
const MeterNumbers kNumbers{-23.0, QStringLiteral("-1")};

// Rows of the cell that hold light figure ink.
int inkRows(const QImage& image, const QRect& cell, qreal dpr) {
    int rows = 0;
    for (int y = int(cell.top() * dpr); y < int((cell.bottom() + 1) * dpr); ++y) {
        bool ink = false;
        for (int x = int(cell.left() * dpr); x < int((cell.right() + 1) * dpr) && !ink; ++x) {
            const QColor c = image.pixelColor(x, y);
            ink = c.red() > 200 && c.green() > 200 && c.blue() > 200;
        }
        rows += ink;
    }
    return rows;
}

} // namespace

TEST(ReadoutFigures, NoValueShowsADash) {
    EXPECT_EQ(figureText(std::nullopt), "-");
    EXPECT_EQ(figureText(-qInf()), "-");
    EXPECT_EQ(figureText(qQNaN()), "-");
    EXPECT_EQ(figureText(-23.04), "-23.0");
    EXPECT_EQ(figureText(0.0), "0.0");

    const ReadoutFigures f = readoutFigures(
        MeterReading{"1.0", "-inf", "-70.0", "nan", "x", {"-inf", "-inf"}, "-inf"}, kNoMaxima);
    EXPECT_FALSE(f.momentary);
    EXPECT_EQ(f.shortTerm, -70.0);
    EXPECT_FALSE(f.integrated);
    EXPECT_FALSE(f.range);
    EXPECT_FALSE(f.truePeak);
    EXPECT_FALSE(f.maxTruePeak);
    const ReadoutLayout l = ReadoutPainter::layout({420, 320}, f, kNumbers);
    QStringList values;
    for (const ReadoutCell& c : l.cells)
        values << c.value;
    EXPECT_EQ(values, (QStringList{"-", "-70.0", "-", "-", "-", "-", "-", "-"}));
}

// A loudness more than 1 LU above the target and a true peak above the limit are marked by
// words and by colour; exactly at the tolerance or the limit nothing is marked.
TEST(ReadoutFigures, MarksTellOverTargetAndOverLimitInWordsAndColour) {
    const ReadoutFigures f =
        readoutFigures(reading("-20.0", "-21.9", "-22.0", "-0.5"), {-19.0, -21.0, -0.4, false});
    const ReadoutLayout l = ReadoutPainter::layout({420, 320}, f, kNumbers);
    EXPECT_EQ(l.cells[0].mark, ReadoutCell::AboveTarget); // M -20.0: 3 LU above
    EXPECT_EQ(l.cells[1].mark, ReadoutCell::AboveTarget); // S -21.9
    EXPECT_EQ(l.cells[2].mark, ReadoutCell::None);        // I -22.0: at the tolerance
    EXPECT_EQ(l.cells[4].mark, ReadoutCell::OverLimit);   // TP -0.5 over -1
    EXPECT_EQ(l.cells[7].mark, ReadoutCell::OverLimit);   // Max TP
    const QString spoken = ReadoutPainter::spoken(f, kNumbers);
    EXPECT_TRUE(spoken.contains("S -21.9 LUFS above target")) << spoken.toStdString();
    EXPECT_TRUE(spoken.contains("TP -0.5 dBTP over limit")) << spoken.toStdString();
    EXPECT_TRUE(spoken.contains("I -22.0 LUFS,")) << spoken.toStdString();

    const MeterReading r = reading("-20.0", "-21.9", "-22.0", "-0.5");
    for (const bool safe : {false, true}) {
        const MeterNumbers numbers{-23.0, QStringLiteral("-1"), safe};
        const meterstyle::MeterColours& c = meterstyle::colours(safe);
        const QImage image = ReadoutPainter::render({420, 320}, 1, &r, f, numbers);
        const auto count = [&](const QRect& cell, const QColor& colour) {
            int n = 0;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    n += image.pixel(x, y) == colour.rgb();
            return n;
        };
        // An over's figure stays as bright as the others inside a frame of the warning colour.
        EXPECT_GT(count(l.cells[4].rect, c.readoutWarning), 50) << safe;
        EXPECT_GT(inkRows(image, l.cells[4].rect, 1), 10) << safe;
        EXPECT_GT(inkRows(image, l.cells[7].rect, 1), 5) << safe;
        EXPECT_GT(count(l.cells[1].rect, c.readoutHigh), 50) << safe;
        EXPECT_EQ(count(l.cells[3].rect, c.readoutWarning), 0) << safe; // LRA carries no mark
        // The level bar shows the warning with its stripes.
        EXPECT_GT(count(l.bar, c.hatch), 20) << safe;
    }
}

// The figures grow with the window; the largest stays at least an eighth of its height, and
// every figure stays inside its cell and the window.
TEST(ReadoutFigures, FiguresGrowWithTheWindow) {
    const ReadoutFigures f =
        readoutFigures(reading("-23.4", "-23.0", "-23.0", "-1.5"), {-10, -12, -1, false});
    const MeterReading r = reading("-23.4", "-23.0", "-23.0", "-1.5");
    int previous = 0;
    for (const QSize size :
         {QSize(260, 200), QSize(420, 320), QSize(800, 600), QSize(1200, 700), QSize(1600, 1200)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        const ReadoutLayout l = ReadoutPainter::layout(size, f, kNumbers);
        const ReadoutCell& m = l.cells[0];
        EXPECT_GE(m.figurePixels * 8, size.height());
        EXPECT_GT(m.figurePixels, previous);
        previous = m.figurePixels;
        for (const ReadoutCell& c : l.cells) {
            EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(c.rect));
            EXPECT_LE(c.figurePixels, m.figurePixels);
            QFont font = fixedWidthFont();
            font.setBold(true);
            font.setPixelSize(c.figurePixels);
            EXPECT_LE(QFontMetrics(font).horizontalAdvance("-120.7"), c.rect.width());
        }
        // Drawn: the M figure's glyphs stand well over an eighth of the window high... in ink.
        const QImage image = ReadoutPainter::render(size, 2, &r, f, kNumbers);
        ASSERT_EQ(image.size(), size * 2);
        EXPECT_GE(inkRows(image, m.rect, 2) / 2.0, size.height() / 8.0 * 0.6);
    }
}

// What the figures stand for is said at the top right; figures that no longer follow the sound
// are dimmed, in ink and in words.
TEST(ReadoutFigures, StateIsSaidAndStaleFiguresAreDimmed) {
    const MeterReading r = reading("-24.0", "-24.5", "-25.0", "-3.0"); // below the target
    const ReadoutFigures f = readoutFigures(r, kNoMaxima);
    const QSize size(420, 320);
    const ReadoutLayout live = ReadoutPainter::layout(size, f, kNumbers);
    const QRect m = live.cells[0].rect;
    EXPECT_GT(inkRows(ReadoutPainter::render(size, 1, &r, f, kNumbers), m, 1), 20);
    EXPECT_TRUE(ReadoutPainter::stateRect(size, MeterState{MeterState::Live}).isEmpty());

    const MeterState stopped{MeterState::Stopped};
    const QImage image = ReadoutPainter::render(size, 1, &r, f, kNumbers, stopped);
    EXPECT_EQ(inkRows(image, m, 1), 0); // no light ink left: dimmed
    const QRect said = ReadoutPainter::stateRect(size, stopped);
    ASSERT_FALSE(said.isEmpty());
    EXPECT_GT(countPixels(image.copy(said), isPausedAmber), 10);
    const QString words = ReadoutPainter::spoken(f, kNumbers, stopped);
    EXPECT_TRUE(words.startsWith("STOPPED, M -24.0 LUFS (held)")) << words.toStdString();

    // Which figures stand still in each state.
    const struct {
        MeterState state;
        std::array<bool, 8> stale; // M, S, I, LRA, TP, Max M, Max S, Max TP
    } cases[] = {
        {MeterState{MeterState::Live}, {}},
        {stopped, {true, true, true, true, true, true, true, true}},
        {MeterState{MeterState::Paused}, {false, false, true, true}},
        {MeterState{MeterState::File, "a.wav", true}, {}},
        {MeterState{MeterState::File, "a.wav", false}, {true, true, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(stateText(c.state).toStdString());
        const ReadoutLayout l = ReadoutPainter::layout(size, f, kNumbers, c.state);
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(l.cells[i].stale, c.stale[i]) << i;
    }
    EXPECT_EQ(stateText(MeterState{MeterState::File, "a.wav", false}), "a.wav");
    EXPECT_EQ(stateText(MeterState{MeterState::Paused}), "PAUSED");
}

namespace {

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
