#include "measurement/analyserlimits.h"
#include "shell/appcontext.h"
#include "shell/filechooser.h"
#include "shell/findffmpeg.h"
#include "shell/interface.h"
#include "shell/messagebox.h"
#include "shell/windowInit.h"
#include "shell/windowplacement.h"
#include "support/engineaccess.h"
#include "support/meterlines.h"
#include "support/testenv.h"
#include "support/wait.h"
#include "support/windowaccess.h"
#include "testpaths.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <qtestsupport_widgets.h>
#include <QWindow>

using quorla::test::EngineAccess;
using quorla::test::readBytes;
using quorla::test::WindowAccess;

using quorla::AppContext;
using quorla::MessageBox;
using quorla::Mywindow;
using quorla::Prefs;
using Json = Prefs::Json;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// An entry's text as the menu shows it: the mnemonic's "&" is not shown.
QString shown(const QAction* action) {
    return QString(action->text()).remove(QLatin1Char('&'));
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override { MessageBox::takeShown(); }
    void TearDown() override {
        MessageBox::takeShown();
        MessageBox::setAnswer(false);
        quorla::analyserLimits() = quorla::AnalyserLimits{};
    }

    QString prefsFile() const { return home.quorlaFolder() + QStringLiteral("/preferences.json"); }
    // A current-version preferences file with the given members over the defaults' analyser
    // paths; the stand-in analyser lists no device and answers the version probe.
    void writePrefs(const Json& members) {
        Json record = {{"FFmpeg", analyser.toStdString()},
                       {"FFprobe", analyser.toStdString()},
                       {"mainPos", Json::array({48, 57, 828, 616})},
                       {"always_on_top", true},
                       {"target", "-16"},
                       {"truepeak", "-1"},
                       {"inputdevice", "None"}};
        for (const auto& [key, value] : members.items())
            record[key] = value;
        ASSERT_TRUE(quorla::test::writePrefsFile(home.quorlaFolder(), record));
    }
    Json fileJson() const { return Json::parse(quorla::test::readText(prefsFile()).toStdString()); }

    quorla::test::PrivateDataHome home;
    QString analyser =
        quorla::test::writeScript(home.path() + QStringLiteral("/bin"), QStringLiteral("ffmpeg"),
                                  QStringLiteral("echo 'ffmpeg version 5.1' >&2\n"));
    AppContext ctx{QStringLiteral(QUORLA_TEST_RESOURCE_DIR), QStringLiteral("Linux")};
};

TEST_F(WindowTest, FreshStartShowsDefaultsAtTheirPlace) {
    Mywindow w(&ctx);
    EXPECT_EQ(w.pos(), QPoint(48, 57));
    EXPECT_EQ(w.size(), QSize(828, 616));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Quorla"));
    EXPECT_EQ(w.objectName(), QStringLiteral("MainWindow"));
    EXPECT_EQ(WindowAccess::ui(w)->label_status->text(), QStringLiteral("Stopped"));
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(WindowAccess::ui(w)->actionAlways_on_top->isChecked());
    EXPECT_EQ(WindowAccess::ui(w)->lineEdit_target->text(), QStringLiteral("-16"));
    EXPECT_EQ(WindowAccess::ui(w)->lineEdit_truepeak->text(), QStringLiteral("-1"));
    EXPECT_EQ(WindowAccess::ui(w)->comboBox_inputdevice->currentText(), QStringLiteral("None"));
    EXPECT_EQ(WindowAccess::sounddevicenamelist(w).last(), QStringLiteral("None"));

    QStringList menus;
    for (QAction* a : WindowAccess::ui(w)->menubar->actions())
        menus << shown(a);
    EXPECT_EQ(menus, (QStringList{"File", "Setup", "Help"}));
    QStringList file;
    for (QAction* a : WindowAccess::ui(w)->menuQuit->actions())
        if (!a->isSeparator())
            file << shown(a);
    EXPECT_EQ(file, (QStringList{"Start", "Stop", "Measure a file...", "Save the graph as PNG...",
                                 "Save the readings as CSV...", "Save a loudness report...",
                                 "Open the logs folder", "Quit"}));
    EXPECT_EQ(WindowAccess::ui(w)->actionMeasure_a_file->shortcut(),
              QKeySequence(QKeySequence::Open));
    QStringList setup;
    for (QAction* a : WindowAccess::ui(w)->menuSetup->actions())
        setup << (a->isSeparator() ? QStringLiteral("--") : shown(a));
    EXPECT_EQ(setup, (QStringList{"Always on top", "Log each run", "Readout window",
                                  "Colours for colour-blind eyes", "Loudness standard", "--",
                                  "Pause integration", "Reset integration", "Reset the graph"}));
    QStringList help;
    for (QAction* a : WindowAccess::ui(w)->menuHelp->actions())
        help << shown(a);
    EXPECT_EQ(help, (QStringList{"Open the manual", "About"}));
    // Of the layout's entries only "Always on top" carries a tick; "Log each run" is a setting
    // too (the integration's pause and the loudness standards add ticked entries of their own).
    for (QAction* a : {WindowAccess::ui(w)->actionQuit, WindowAccess::ui(w)->actionOpen_the_manual,
                       WindowAccess::ui(w)->actionAbout, WindowAccess::ui(w)->actionAlways_on_top,
                       WindowAccess::ui(w)->actionLogruns})
        EXPECT_EQ(a->isCheckable(), a == WindowAccess::ui(w)->actionAlways_on_top ||
                                        a == WindowAccess::ui(w)->actionLogruns)
            << a->objectName().toStdString();
    EXPECT_FALSE(WindowAccess::ui(w)->actionLogruns->isChecked());
    EXPECT_EQ(w.statusBar(), WindowAccess::ui(w)->statusbar);
    EXPECT_TRUE(WindowAccess::ui(w)->statusbar->currentMessage().isEmpty());
}
TEST_F(WindowTest, WindowCarriesTheApplicationIconInEverySize) {
    ASSERT_TRUE(ctx.applyWindowIcon());
    Mywindow w(&ctx);
    const QList<QSize> sizes = w.windowIcon().availableSizes();
    for (const int side : {16, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    EXPECT_FALSE(w.windowIcon().pixmap(48).isNull());
    QApplication::setWindowIcon(QIcon());

    // A resource folder without the icon leaves the window with Qt's default icon.
    AppContext bare{QStringLiteral("/nonexistent"), QStringLiteral("Linux")};
    EXPECT_FALSE(bare.applyWindowIcon());
}

TEST_F(WindowTest, EveryWidgetHasItsNameClassParentAndPlace) {
    Mywindow w(&ctx);
    const struct {
        const char* name;
        const char* cls;
        const char* parent;
        QRect geometry;
    } table[] = {
        {"label_plot", "QLabel", "centralwidget", {70, 150, 681, 431}},
        {"label_current", "QLabel", "centralwidget", {760, 150, 31, 431}},
        {"groupBox", "QGroupBox", "centralwidget", {20, 10, 771, 61}},
        {"label_status", "QLabel", "groupBox", {10, 20, 751, 41}},
        {"label_scale", "QLabel", "centralwidget", {20, 150, 41, 431}},
        {"groupBox_2", "QGroupBox", "centralwidget", {20, 80, 531, 61}},
        {"lineEdit_truepeak", "QLineEdit", "groupBox_2", {200, 30, 41, 21}},
        {"label", "QLabel", "groupBox_2", {10, 30, 60, 16}},
        {"label_2", "QLabel", "groupBox_2", {130, 30, 60, 16}},
        {"lineEdit_target", "QLineEdit", "groupBox_2", {70, 30, 41, 21}},
        {"comboBox_inputdevice", "QComboBox", "groupBox_2", {350, 30, 171, 21}},
        {"label_3", "QLabel", "groupBox_2", {260, 30, 81, 16}},
        {"pushButton_start", "QPushButton", "centralwidget", {570, 110, 61, 21}},
        {"pushButton_stop", "QPushButton", "centralwidget", {650, 110, 61, 21}},
        {"pushButton_resetplot", "QPushButton", "centralwidget", {730, 110, 61, 21}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        auto* widget = w.findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), row.cls);
        EXPECT_EQ(widget->parent()->objectName(), QString::fromLatin1(row.parent));
        // The meter panels follow the window's size; the rest keep their design places.
        if (QByteArray(row.name).startsWith("label_") && QByteArray(row.name) != "label_status")
            EXPECT_EQ(widget->pos().y(), row.geometry.y());
        else
            EXPECT_EQ(widget->geometry(), row.geometry);
    }
    EXPECT_TRUE(WindowAccess::ui(w)->label_plot->font().bold());
    EXPECT_EQ(WindowAccess::ui(w)->label_plot->frameShape(), QFrame::Box);
    // The layout asks for 16 points; the window takes the largest size up to that at which
    // every status text fits the label (measured in the display tests).
    QMainWindow bare;
    quorla::Ui_MainWindow layout;
    layout.setupUi(&bare);
    EXPECT_EQ(layout.label_status->font().pointSize(), 16);
    EXPECT_LE(WindowAccess::ui(w)->label_status->font().pointSize(), 16);
    for (const char* action :
         {"actionQuit", "actionOpen_the_manual", "actionAbout", "actionAlways_on_top"})
        EXPECT_NE(w.findChild<QAction*>(QString::fromLatin1(action)), nullptr) << action;
}

TEST_F(WindowTest, QuitSavesGeometryInOrderAndTheNextStartRestoresIt) {
    QPoint pos;
    QSize size;
    {
        Mywindow w(&ctx);
        w.show();
        w.move(130, 90);
        w.resize(900, 650);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 10'000));
        pos = w.pos();
        size = w.size();
        WindowAccess::ui(w)->actionQuit->trigger();
        EXPECT_FALSE(w.isVisible());
    }
    const Json saved = fileJson();
    EXPECT_EQ(saved["mainPos"], Json::array({pos.x(), pos.y(), size.width(), size.height()}));
    std::vector<std::string> order;
    for (const auto& item : saved.items())
        order.push_back(item.key());
    EXPECT_EQ(order,
              (std::vector<std::string>{"version", "FFmpeg", "FFprobe", "mainPos", "always_on_top",
                                        "lastloc", "smooth", "delay", "outdevs", "indevs", "output",
                                        "input", "audiomonitortype", "bitdepth", "target",
                                        "truepeak", "inputdevice", "prefpath"}));

    Mywindow again(&ctx);
    EXPECT_EQ(again.pos(), pos);
    EXPECT_EQ(again.size(), size);
}

TEST_F(WindowTest, EntryFieldsStoreOnlyTextsTheyTake) {
    writePrefs({{"target", "-5"}}); // outside the field's range: shown as stored
    Mywindow w(&ctx);
    EXPECT_EQ(WindowAccess::ui(w)->lineEdit_target->text(), QStringLiteral("-5"));
    auto* target =
        qobject_cast<const QIntValidator*>(WindowAccess::ui(w)->lineEdit_target->validator());
    auto* peak =
        qobject_cast<const QIntValidator*>(WindowAccess::ui(w)->lineEdit_truepeak->validator());
    ASSERT_TRUE(target && peak);
    EXPECT_EQ(std::make_pair(target->bottom(), target->top()), std::make_pair(-60, -10));
    EXPECT_EQ(std::make_pair(peak->bottom(), peak->top()), std::make_pair(-20, -1));

    QLineEdit* field = WindowAccess::ui(w)->lineEdit_target;
    // The stored text outside the range is marked as one the field does not take.
    EXPECT_TRUE(field->property("rejected").toBool());
    // Half-typed or out of range: not stored, the last value taken stays in use; the field is
    // marked and its tooltip gives the range and that value.
    const struct {
        const char* typed;
        const char* stored;
        bool rejected;
    } steps[] = {{"", "-5", true},     {"-", "-5", true},   {"-23", "-23", false},
                 {"-2", "-23", true},  {"-5", "-23", true}, {"-50", "-50", false},
                 {"-500", "-50", true}}; // refused whole: the field stays empty
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        field->clear();
        field->insert(QString::fromLatin1(step.typed)); // as typed: validated
        EXPECT_EQ(WindowAccess::prefs(w).text("target"), QString::fromLatin1(step.stored));
        EXPECT_EQ(field->property("rejected").toBool(), step.rejected);
        EXPECT_TRUE(field->toolTip().contains("from -60 to -10")) << field->toolTip().toStdString();
        if (step.rejected) {
            EXPECT_TRUE(field->toolTip().contains(QString::fromLatin1(step.stored)));
            EXPECT_TRUE(field->styleSheet().contains("dashed"));
        } else {
            EXPECT_TRUE(field->styleSheet().isEmpty());
        }
    }
    WindowAccess::ui(w)->lineEdit_truepeak->setText(QStringLiteral("-3"));
    EXPECT_EQ(WindowAccess::prefs(w).text("truepeak"), QStringLiteral("-3"));
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

TEST_F(WindowTest, MembersOfOtherTypesNeverBreakTheWindow) {
    writePrefs({{"target", -16},
                {"mainPos", "48,57,828,616"},
                {"always_on_top", "no"},
                {"inputdevice", 3}});
    testing::internal::CaptureStdout();
    Mywindow w(&ctx);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("target\n"), std::string::npos);
    EXPECT_TRUE(WindowAccess::ui(w)->lineEdit_target->text().isEmpty());
    WindowAccess::ui(w)->lineEdit_target->setText(QStringLiteral("-20")); // unbound: stores nothing
    EXPECT_EQ(WindowAccess::prefs(w).at("target"), -16);
    EXPECT_EQ(w.pos(), QPoint(48, 57));
    EXPECT_EQ(w.size(), QSize(828, 616));
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(WindowAccess::prefs(w).text("inputdevice"), QStringLiteral("None"));
    w.always_on_top(); // a text flag counts as its default, on
    EXPECT_EQ(WindowAccess::prefs(w).at("always_on_top"), false);
}

TEST_F(WindowTest, DeviceChoiceWarnsOnlyWhileMeasuring) {
    Mywindow w(&ctx);
    QComboBox* box = WindowAccess::ui(w)->comboBox_inputdevice;
    emit box->textActivated(QStringLiteral("None")); // the chosen one again: nothing
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());

    w.info_status(QStringLiteral("Starting..."));
    emit box->textActivated(QStringLiteral("Monitor of Null Output"));
    EXPECT_EQ(WindowAccess::prefs(w).text("inputdevice"), QStringLiteral("Monitor of Null Output"));
    auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(shown[0].text, QStringLiteral("Stop / start to use another device!"));

    w.info_status(QStringLiteral("Stopped"));
    emit box->textActivated(QStringLiteral("None"));
    EXPECT_EQ(WindowAccess::prefs(w).text("inputdevice"), QStringLiteral("None"));
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

TEST_F(WindowTest, ButtonsAndMenuEntriesDispatchByName) {
    Mywindow w(&ctx);
    EngineAccess::handleOutput(
        w.engine(), quorla::test::meterLine({"1.0", "-20", "-20", "-20", "0", {"-9"}, "-9"}));
    ASSERT_EQ(w.engine().history().size(), 1u);
    WindowAccess::ui(w)->pushButton_resetplot->click();
    EXPECT_TRUE(w.engine().history().empty());

    WindowAccess::ui(w)->actionAbout->trigger();
    auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, QStringLiteral("About"));
    // The about box names this version.
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("this is version 1.1.0\r\n")));
    // It names the licence and the software Quorla runs and links.
    for (const char* name : {"GPL-3.0-or-later", "FFmpeg", "Qt 5."})
        EXPECT_TRUE(shown[0].text.contains(QLatin1String(name))) << name;

    WindowAccess::ui(w)->actionAlways_on_top->trigger();
    WindowAccess::ui(w)->actionAlways_on_top->trigger();
    shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].text, QStringLiteral("Restart the application to remove On Top behaviour."));
    EXPECT_EQ(shown[1].text, QStringLiteral("Restart the application to keep it On Top."));
    EXPECT_EQ(WindowAccess::prefs(w).at("always_on_top"), true);
    EXPECT_TRUE(WindowAccess::ui(w)->actionAlways_on_top->isChecked());
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint); // unchanged until the next start

    testing::internal::CaptureStdout();
    w.mybutton(QStringLiteral("nosuchcommand"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("no command nosuchcommand"),
              std::string::npos);
}

TEST_F(WindowTest, OpenFileOnMacOsRunsOpenWithTheNormalisedPath) {
    AppContext mac(QStringLiteral(QUORLA_TEST_RESOURCE_DIR), QStringLiteral("Darwin"));
    Mywindow w(&mac);
    const QString bin = home.path() + QStringLiteral("/openbin");
    const QString log = home.path() + QStringLiteral("/open.log");
    quorla::test::writeScript(bin, QStringLiteral("open"),
                              QStringLiteral("printf '%s\\n' \"$@\" > '%1'\nexit 3\n").arg(log));
    {
        const quorla::test::ScopedVariable searchPath("PATH", bin.toUtf8());
        w.open_file(QStringLiteral("/docs//guide/./old/../manual.pdf"));
    }
    EXPECT_EQ(quorla::test::readText(log), QStringLiteral("/docs/guide/manual.pdf\n"));
    EXPECT_TRUE(MessageBox::takeShown().isEmpty()); // its exit status is not looked at

    {
        const quorla::test::ScopedVariable searchPath("PATH", "/nonexistent");
        w.open_file(QStringLiteral("/docs//manual.pdf"));
    }
    auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("could not open /docs//manual.pdf"));
}

TEST_F(WindowTest, AnalyserCheckWaitsForTheEventLoop) {
    Mywindow w(&ctx);
    EXPECT_EQ(WindowAccess::findff(w), nullptr);
    quorla::test::settle(300);
    EXPECT_EQ(WindowAccess::findff(w), nullptr);
    // The probes run beside the event loop; the check is done once both have answered.
    EXPECT_TRUE(quorla::test::waitUntil([&] { return WindowAccess::findff(w) != nullptr; }, 20000));
}

TEST_F(WindowTest, UnwritableDataFolderStillOpensTheWindow) {
    QFile plain(home.path() + QStringLiteral("/file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    qputenv("XDG_DATA_HOME", plain.fileName().toUtf8()); // a file: no folder can go below it
    testing::internal::CaptureStdout();
    {
        Mywindow w(&ctx);
        EXPECT_EQ(WindowAccess::ui(w)->label_status->text(), QStringLiteral("Stopped"));
        w.close();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mkdir settingsfolder failed"), std::string::npos);
}

// A box without an owner can open behind the stay-on-top window while holding the keyboard.
TEST_F(WindowTest, EveryBoxBelongsToTheWindowAndStaysAboveIt) {
    writePrefs({{"FFmpeg", "/nonexistent/ffmpeg"}});
    Mywindow w(&ctx);
    w.show();
    w.warnuser(QStringLiteral("a warning"));
    ctx.setSystem(QStringLiteral("Windows")); // a system with a download to offer
    quorla::FindFFmpeg check(quorla::ProvisioningHost{&WindowAccess::prefs(w), &ctx,
                                                      &w}); // stored FFmpeg fails: install question
    ctx.setSystem(QStringLiteral("Linux"));
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_FALSE(shown[0].question);
    EXPECT_TRUE(shown[1].question);
    for (const MessageBox::Shown& box : shown)
        EXPECT_EQ(box.owner, &w) << box.text.toStdString();

    // Built from any widget of the window, a box is that window's child, kept on top as it is.
    std::unique_ptr<QMessageBox> box =
        MessageBox::build(WindowAccess::ui(w)->lineEdit_target, "T", "text");
    EXPECT_EQ(box->parentWidget(), &w);
    EXPECT_TRUE(box->isWindow());
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    box->show();
    ASSERT_NE(box->windowHandle(), nullptr);
    EXPECT_EQ(box->windowHandle()->transientParent(), w.windowHandle());
    box->close();

    writePrefs({{"always_on_top", false}});
    Mywindow plain(&ctx);
    EXPECT_FALSE(MessageBox::build(&plain, "T", "text")->windowFlags() & Qt::WindowStaysOnTopHint);
}

// The fields take whole numbers in their ranges only, whatever the user's locale.
TEST_F(WindowTest, EntryFieldsTakeWholeNumbersInEveryLocale) {
    const QLocale before;
    for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c()}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        Mywindow w(&ctx);
        for (QLineEdit* edit :
             {WindowAccess::ui(w)->lineEdit_target, WindowAccess::ui(w)->lineEdit_truepeak}) {
            const std::string k = edit->objectName().mid(9).toStdString();
            const std::optional<QString> stored = WindowAccess::prefs(w).text(k);
            for (const char* typed : {"-1.6", "-1,6", "-16.0", "-1 6", "-1e1", "-1.0", "-1,0"}) {
                edit->clear();
                edit->insert(QString::fromLatin1(typed)); // typed or pasted: validated
                EXPECT_TRUE(edit->text().isEmpty()) << typed;
                // An empty field is no value: the one stored stays.
                EXPECT_EQ(WindowAccess::prefs(w).text(k), stored) << typed;
                QString text = QString::fromLatin1(typed);
                int at = 0;
                EXPECT_NE(edit->validator()->validate(text, at), QValidator::Acceptable) << typed;
            }
            edit->insert(QStringLiteral("-17"));
            EXPECT_EQ(WindowAccess::prefs(w).text(k), QStringLiteral("-17"));
        }
    }
    QLocale::setDefault(before);
}

TEST(WindowPlacement, SizesAreBoundedAndLostWindowsComeBack) {
    // Two screens side by side; the first is the primary one.
    const QList<QRect> screens{{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}};
    const struct {
        Json stored;
        QRect place;
    } cases[] = {
        {Json::array({100, 80, 900, 650}), {100, 80, 900, 650}},
        {Json::array({100, 80, 16384, 16384}), {100, 80, 16384, 16384}},
        {Json::array({100, 80, 16385, 600}), {100, 80, 828, 616}}, // too wide: default size
        {Json::array({100, 80, 20000, 20000}), {100, 80, 828, 616}},
        {Json::array({100, 80, 900, 0}), {100, 80, 828, 616}},
        {Json::array({100, 80, 900, -5}), {100, 80, 828, 616}},
        {Json::array({3100, -150, 900, 650}), {3100, -150, 900, 650}}, // on the second screen
        {Json::array({-890, -640, 900, 650}), {-890, -640, 900, 650}}, // a corner still shows
        {Json::array({3200, 100, 900, 650}), {48, 57, 900, 650}},      // beyond every screen
        {Json::array({-900, 0, 900, 650}), {48, 57, 900, 650}},        // just left of the first
        {Json::array({500, 5000, 20000, 20000}), {48, 57, 828, 616}},
        {Json::array({1'000'001, 0, 900, 650}), {48, 57, 828, 616}}, // a broken member
        {Json::array({100, 80, 900.5, 650}), {48, 57, 828, 616}},
        {Json::array({100, 80, 900}), {48, 57, 828, 616}},
        {Json(), {48, 57, 828, 616}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quorla::windowPlacement(c.stored, screens), c.place) << c.stored.dump();
    // The primary screen need not start at 0, 0.
    EXPECT_EQ(quorla::windowPlacement(Json::array({-5000, 0, 900, 650}), {{1920, 0, 800, 600}}),
              QRect(1968, 57, 900, 650));

    // Another window's place (the readout's, beside the main window) stands in for the
    // default: a stored place that is none, or on no screen, gives it, never the main window's.
    const QRect beside(1000, 100, 420, 320);
    for (const Json& stored :
         {Json(), Json("junk"), Json::array({1, 2}), Json::array({100, 80, 900.5, 650}),
          Json::array({9000, 0, 420, 320})})
        EXPECT_EQ(quorla::windowPlacement(stored, screens, beside).topLeft(), beside.topLeft())
            << stored.dump();
    EXPECT_EQ(quorla::windowPlacement(Json::array({100, 80, 0, 650}), screens, beside),
              QRect(100, 80, 420, 320));
    EXPECT_EQ(quorla::windowPlacement(Json::array({100, 80, 500, 400}), screens, beside),
              QRect(100, 80, 500, 400));
}

TEST(WindowPlacement, BesideAnotherWindowIsNeverOverIt) {
    const QList<QRect> one{{0, 0, 1920, 1080}};
    const QSize size(420, 320);
    const struct {
        QRect main;
        QList<QRect> screens;
        QRect place;
    } cases[] = {
        {{100, 100, 900, 650}, one, {1016, 100, 420, 320}}, // right of it
        {{1400, 100, 500, 650}, one, {964, 100, 420, 320}}, // at the right edge: left
        {{0, 100, 1920, 500}, one, {0, 616, 420, 320}},     // full width: below
        {{0, 600, 1920, 480}, one, {0, 264, 420, 320}},     // full width, low: above
        {{0, 0, 1600, 1000}, one, {1500, 760, 420, 320}},   // no room: far corner
        {{1420, 100, 500, 650},
         {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}},
         {1936, 100, 420, 320}}, // right of it, on the second screen
    };
    for (const auto& c : cases) {
        const QRect place = quorla::besidePlace(c.main, size, c.screens, 16);
        EXPECT_EQ(place, c.place) << c.main.x() << "," << c.main.y();
    }
}

TEST_F(WindowTest, StoredPlaceIsKeptWhenVisibleAndBoundedOtherwise) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    writePrefs({{"mainPos", Json::array({screen.right() - 10, screen.bottom() - 10, 900, 640})}});
    {
        Mywindow w(&ctx);
        EXPECT_EQ(w.pos(), QPoint(screen.right() - 10, screen.bottom() - 10));
        EXPECT_EQ(w.size(), QSize(900, 640));
    }
    writePrefs({{"mainPos", Json::array({screen.right() + 50, 20, 20000, 20000})}});
    Mywindow w(&ctx);
    EXPECT_EQ(w.pos(), screen.topLeft() + QPoint(48, 57));
    EXPECT_EQ(w.size(), QSize(828, 616));
}

} // namespace

namespace {

// The close's save fails on a full disk: the settings file keeps its bytes and the user is told.
TEST_F(WindowTest, AFullDiskAtCloseKeepsTheSettingsAndTellsTheUser) {
    writePrefs({{"note", std::string(600, 'x')}}); // larger than the limit below
    const QByteArray before = readBytes(prefsFile());
    {
        Mywindow w(&ctx);
        w.show();
        w.move(130, 90); // a change the close would save
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 10'000));
        quorla::test::FileSizeLimit full(512);
        WindowAccess::ui(w)->actionQuit->trigger();
        EXPECT_FALSE(w.isVisible());
    }
    EXPECT_EQ(readBytes(prefsFile()), before);
    EXPECT_EQ(QDir(home.quorlaFolder()).entryList(QDir::Files), QStringList{"preferences.json"});
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("The settings could not be saved to ") +
                                         prefsFile() + QStringLiteral(":\nFile too large\n")))
        << shown[0].text.toStdString();
}

// Every export asks before it replaces a file, also one that the suffix added to a typed name
// names; No leaves it and offers the chooser again. A write that fails keeps the old file.
TEST_F(WindowTest, ExportsAskBeforeReplacingAndKeepOldFilesOnAFullDisk) {
    Mywindow w(&ctx);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 10'000));
    MessageBox::takeShown();
    QTemporaryDir out;
    const struct {
        QAction* action;
        QString suffix;
        QString title;
    } exports[] = {
        {WindowAccess::ui(w)->actionSave_the_graph_as_png, "png", "Save the graph as PNG"},
        {WindowAccess::ui(w)->actionSave_the_readings_as_csv, "csv", "Save the readings as CSV"},
    };
    const QByteArray old = "old content";
    for (const auto& e : exports) {
        const QString path = out.filePath("old." + e.suffix);
        for (const QString& typed : {out.filePath("old"), path}) {
            SCOPED_TRACE(typed.toStdString());
            writeBytes(path, old);
            MessageBox::setAnswer(false);
            quorla::FileChooser::setAnswer(typed);
            e.action->trigger();
            QList<MessageBox::Shown> shown = MessageBox::takeShown();
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(shown[0].question);
            EXPECT_EQ(shown[0].title, e.title);
            EXPECT_EQ(shown[0].text, path + " already exists.\nDo you want to replace it?");
            EXPECT_EQ(readBytes(path), old);

            MessageBox::setAnswer(true);
            quorla::FileChooser::setAnswer(typed);
            e.action->trigger();
            shown = MessageBox::takeShown();
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(shown[0].question);
            EXPECT_NE(readBytes(path), old);
            EXPECT_GT(readBytes(path).size(), 20);
        }

        // A new name is not asked about.
        quorla::FileChooser::setAnswer(out.filePath("new"));
        e.action->trigger();
        EXPECT_TRUE(MessageBox::takeShown().isEmpty());
        EXPECT_TRUE(QFileInfo::exists(out.filePath("new." + e.suffix)));

        // Full disk: the old file stays whole and the user is told why.
        writeBytes(path, old);
        MessageBox::setAnswer(true);
        quorla::FileChooser::setAnswer(path);
        {
            quorla::test::FileSizeLimit full(4);
            e.action->trigger();
        }
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 2); // the question, then the failure
        EXPECT_EQ(shown[1].text, QStringLiteral("Could not save the %1 to %2: File too large")
                                     .arg(e.suffix == "png" ? "graph" : "readings", path));
        EXPECT_EQ(readBytes(path), old);
    }
    MessageBox::setAnswer(false);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files),
              (QStringList{"new.csv", "new.png", "old.csv", "old.png"}));
}

// Settings of this version without analyser paths (or empty ones) on Linux: the programs on
// the search path are taken and pass the check; no download is offered.
TEST_F(WindowTest, MissingAnalyserPathsAreFoundOnTheSearchPathWithoutAnOffer) {
    const QString bin = QFileInfo(analyser).path();
    const QString probe = quorla::test::writeScript(
        bin, QStringLiteral("ffprobe"), QStringLiteral("echo 'ffprobe version 5.1' >&2\n"));
    const quorla::test::ScopedVariable searchPath("PATH", bin.toUtf8());
    for (const Json& members : {Json{{"FFmpeg", ""}, {"FFprobe", ""}}, Json::object()}) {
        SCOPED_TRACE(members.dump());
        writePrefs(members);
        if (members.empty()) { // no members at all, not even empty ones
            Json file = fileJson();
            file.erase("FFmpeg");
            file.erase("FFprobe");
            ASSERT_TRUE(quorla::test::writePrefsFile(home.quorlaFolder(), file));
        }
        Mywindow w(&ctx);
        EXPECT_EQ(WindowAccess::prefs(w).text("FFmpeg"), analyser);
        EXPECT_EQ(WindowAccess::prefs(w).text("FFprobe"), probe);
        ASSERT_TRUE(
            quorla::test::waitUntil([&] { return WindowAccess::findff(w) != nullptr; }, 10000));
        EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    }
}

} // namespace

// A version check that gets no answer is given up within its time: the hung probes are ended
// and the user is told which program failed.
TEST_F(WindowTest, AVersionCheckWithoutAnswerIsGivenUpAndSaysWhich) {
    quorla::analyserLimits().versionProbeMs = 500; // the fixture puts the limits back
    QTemporaryDir scripts;
    const QString probes = scripts.filePath("probes");
    const QString hung = quorla::test::writeHungProbe(scripts.path(), probes);
    writePrefs({{"FFmpeg", hung.toStdString()}, {"FFprobe", hung.toStdString()}});
    {
        Mywindow w(&ctx);
        QList<MessageBox::Shown> shown;
        ASSERT_TRUE(quorla::test::waitUntil(
            [&] {
                shown += MessageBox::takeShown();
                return !shown.isEmpty();
            },
            20000));
        EXPECT_TRUE(shown[0].text.startsWith(
            QStringLiteral("FFmpeg could not be run at \"%1\".\nFFprobe could not be run at")
                .arg(hung)))
            << shown[0].text.toStdString();
        const QStringList ids = quorla::test::readText(probes).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(ids.size(), 2);
        for (const QString& id : ids)
            EXPECT_TRUE(quorla::test::waitUntil(
                [&] { return !quorla::test::processAlive(id.toLongLong()); }, 5000));
        w.close();
    }
}

namespace {

// Gathers the boxes shown into `shown` until there is one (at most 10 s).
bool waitForBoxes(QList<MessageBox::Shown>& shown) {
    return quorla::test::waitUntil(
        [&shown] {
            shown += MessageBox::takeShown();
            return !shown.isEmpty();
        },
        10'000);
}

// Settings that loading had to set right are told once in the window, with where the old file
// went; stored values the meter cannot use are drawn with the defaults.
TEST_F(WindowTest, SettingsThatWereResetAreToldOnceInTheWindow) {
    writePrefs({{"target", "1e308"}, {"truepeak", "nan"}});
    testing::internal::CaptureStdout();
    Mywindow w(&ctx);
    QList<MessageBox::Shown> shown;
    ASSERT_TRUE(waitForBoxes(shown));
    quorla::test::settle(100);
    shown += MessageBox::takeShown();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, QStringLiteral("Settings"));
    EXPECT_TRUE(shown[0].text.contains(
        QStringLiteral("The stored Target (LUFS) \"1e308\" cannot be used; the default -16")))
        << shown[0].text.toStdString();
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("TruePeak (dBFS) \"nan\"")));
    EXPECT_EQ(w.meterNumbers().target, -16.0);
    EXPECT_EQ(w.meterNumbers().truepeak, QStringLiteral("-1"));
    EXPECT_EQ(WindowAccess::ui(w)->lineEdit_target->text(), QStringLiteral("-16"));
}

TEST_F(WindowTest, ABrokenSettingsFileIsToldWithWhereItWasKept) {
    QDir().mkpath(home.quorlaFolder());
    const QByteArray edited = "{\n    \"version\": \"1.1.0\",\n    \"target\": \"-23\",\n}\n";
    for (const QString& kept : {prefsFile() + ".broken", prefsFile() + ".broken.2"}) {
        SCOPED_TRACE(kept.toStdString());
        {
            QFile broken(prefsFile());
            ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
            broken.write(edited);
        }
        testing::internal::CaptureStdout();
        Mywindow w(&ctx);
        QList<MessageBox::Shown> shown;
        ASSERT_TRUE(waitForBoxes(shown));
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("The settings file %1 could not be "
                                                            "read (")
                                                 .arg(prefsFile())))
            << shown[0].text.toStdString();
        EXPECT_TRUE(shown[0].text.contains(QStringLiteral("the old file was kept as ") + kept));
        EXPECT_EQ(readBytes(kept), edited);
    }
}

// Help > Open the manual on a computer without a PDF viewer (no program registered for PDF
// files, or no xdg-mime to ask) says where the manual is and how to open it.
TEST_F(WindowTest, TheManualWithoutAPdfViewerSaysWhereItIs) {
    Mywindow w(&ctx);
    const QString bin = home.path() + QStringLiteral("/mimebin");
    const struct {
        const char* what;
        QString xdgMime; // the stand-in's body; empty for none at all
    } cases[] = {{"no viewer registered", QStringLiteral("exit 0\n")}, {"no xdg-mime", QString()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(bin).removeRecursively();
        QDir().mkpath(bin);
        if (!c.xdgMime.isEmpty())
            quorla::test::writeScript(bin, QStringLiteral("xdg-mime"), c.xdgMime);
        {
            const quorla::test::ScopedVariable searchPath("PATH", bin.toUtf8());
            w.open_the_manual();
        }
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1);
        const QString manual = ctx.get_resource(QStringLiteral("manual.pdf"));
        EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("No program to show PDF files was "
                                                            "found")))
            << shown[0].text.toStdString();
        EXPECT_TRUE(!manual.isEmpty() && shown[0].text.contains(manual))
            << shown[0].text.toStdString();
        EXPECT_TRUE(shown[0].text.contains(QStringLiteral("sudo apt install evince")));
    }
}

} // namespace
