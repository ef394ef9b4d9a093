// What a screen reader and a keyboard get from the main window, read in-process through Qt's
// accessibility interfaces (no accessibility bus needed); the window's minimum size; the
// summary box; the platform choice.
#include "shell/messagebox.h"
#include "shell/platformchoice.h"
#include "support/engineaccess.h"
#include "support/meterlines.h"
#include "support/meterwindowfixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

using namespace quorla;
using namespace quorla::test;

namespace {

// Gives each test its own main window over a private data folder. The FFmpeg preference names a
// path that does not exist, so no test here depends on an installed ffmpeg; readings are handed to
// the window or its engine directly.
class Accessibility : public ::testing::Test {
protected:
    void SetUp() override {
        // The list of shown boxes is static and outlives a test, so it is emptied first; a
        // leftover box would upset the exact count checked after Start.
        MessageBox::takeShown();
        // The preferences must be on disk before the window is built, so that they are already
        // there for anything its constructor reads.
        writePrefs(home.quorlaFolder(), {{"FFmpeg", "/nonexistent/ffmpeg"}});
        window = std::make_unique<Mywindow>(&ctx);
    }
    // Drains boxes the test raised, so that they are not counted in a later one. The window still
    // exists here, because members are destroyed after TearDown.
    void TearDown() override { MessageBox::takeShown(); }
    Ui_MainWindow& ui() { return *WindowAccess::ui(*window); }
    // Qt keeps the returned interface in its own cache, so callers must not delete it. It is null
    // when Qt has no interface for the object.
    static QAccessibleInterface* of(QObject* object) {
        return QAccessible::queryAccessibleInterface(object);
    }

    // The order of these members matters: they are destroyed in reverse, so the window goes first,
    // then the context it points to, and the data folder last.
    PrivateDataHome home;
    AppContext ctx{QUORLA_TEST_RESOURCE_DIR, "Linux"};
    std::unique_ptr<Mywindow> window;
};

} // namespace

TEST_F(Accessibility, EveryControlHasANameARoleAndItsCaption) {
    // One row per control. A null caption marks a button, which carries its own text, and skips
    // the buddy and relation checks below.
    const struct {
        QWidget* widget;
        const char* name;
        QAccessible::Role role;
        QLabel* caption;
    } controls[] = {
        {ui().lineEdit_target, "Target loudness (LUFS)", QAccessible::EditableText, ui().label},
        {ui().lineEdit_truepeak, "True-peak limit (dBTP)", QAccessible::EditableText, ui().label_2},
        {ui().comboBox_inputdevice, "Input device", QAccessible::ComboBox, ui().label_3},
        {ui().pushButton_start, "Start", QAccessible::Button, nullptr},
        {ui().pushButton_stop, "Stop", QAccessible::Button, nullptr},
        {ui().pushButton_resetplot, "Reset", QAccessible::Button, nullptr},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* a = of(c.widget);
        ASSERT_NE(a, nullptr);
        // This reads the widget's own property, while the next check reads what a screen reader is
        // given. For the combo box only the property is compared.
        EXPECT_EQ(c.widget->accessibleName(), QString::fromUtf8(c.name));
        // On Linux Qt names a combo box by its current item; its caption names it there.
        if (c.role != QAccessible::ComboBox) {
            EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(c.name));
        }
        EXPECT_EQ(a->role(), c.role);
        EXPECT_FALSE(a->text(QAccessible::Description).isEmpty());
        if (c.caption) {
            // The caption is the field's buddy and labels it.
            EXPECT_EQ(c.caption->buddy(), c.widget);
            bool labelled = false;
            // Each relation is a pair of the other interface and its kind. Comparing the object
            // behind the interface with the caption shows that the label relation leads to this
            // very label, not just to some label.
            for (const auto& [other, relation] : a->relations(QAccessible::Label))
                labelled = labelled || other->object() == c.caption;
            EXPECT_TRUE(labelled);
        }
    }
    // The two fields no longer share the group's title as their name.
    EXPECT_NE(of(ui().lineEdit_target)->text(QAccessible::Name),
              of(ui().lineEdit_truepeak)->text(QAccessible::Name));
    // The shortcut is part of the spoken description, so changing the key of Start means changing
    // this text too.
    EXPECT_TRUE(of(ui().pushButton_start)->text(QAccessible::Description).contains("F5"));
}

TEST_F(Accessibility, PanelsNameThemselvesAndDescribeTheReading) {
    EXPECT_EQ(of(ui().label_scale)->text(QAccessible::Name), "Loudness scale");
    EXPECT_EQ(of(ui().label_plot)->text(QAccessible::Name), "Short-term loudness graph");
    EXPECT_EQ(of(ui().label_current)->text(QAccessible::Name), "Momentary loudness bar");
    // These two descriptions are read before any reading has arrived: the scale already tells the
    // target, and the bar says that it has nothing to show.
    EXPECT_TRUE(of(ui().label_scale)->text(QAccessible::Description).contains("-16 LUFS"));
    EXPECT_TRUE(of(ui().label_current)->text(QAccessible::Description).contains("no reading"));

    // The strings after the time are momentary, short-term and integrated loudness and the range,
    // then the peak per channel and the highest peak. With the target at -16, the short-term -19.5
    // gives -19.5 + 16 = -3.5 LU, and the peak of -0.5 in the second channel is what exceeds the
    // limit.
    window->plot(MeterReading{"1.0", "-18.0", "-19.5", "-20.0", "3.0", {"-2", "-0.5"}, "-0.5"});
    const QString bar = of(ui().label_current)->text(QAccessible::Description);
    EXPECT_TRUE(bar.contains("M -18.0 LUFS")) << bar.toStdString();
    EXPECT_TRUE(bar.contains("over the limit")) << bar.toStdString();
    const QString graph = of(ui().label_plot)->text(QAccessible::Description);
    EXPECT_TRUE(graph.contains("S -19.5 LUFS, -3.5 LU from the target")) << graph.toStdString();
    EXPECT_TRUE(graph.contains("true peak -0.5 dBTP, over the limit")) << graph.toStdString();

    // A momentary value of -inf must be read out as a plain dash, not as the raw text.
    window->plot(MeterReading{"1.0", "-inf", "-19.5", "-20.0", "3.0", {"-2", "-3"}, "-3"});
    EXPECT_TRUE(of(ui().label_current)->text(QAccessible::Description).contains("M - LUFS"));
}

// A screen reader finds a name on every item of the window's tree: no unnamed image, bar or
// panel; the state and the maxima over the plot say what they show.
TEST_F(Accessibility, EveryItemOfTheTreeIsNamed) {
    // The walk skips invisible items, so the window has to be on screen first; otherwise it would
    // pass over the controls and find nothing to report.
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }, 2000));
    QStringList unnamed;
    // A std::function, because the lambda calls itself through the captured reference, which a
    // plain auto variable does not allow.
    std::function<void(QAccessibleInterface*, const QString&)> walk =
        [&](QAccessibleInterface* item, const QString& path) {
            for (int i = 0; i < item->childCount(); ++i) {
                QAccessibleInterface* child = item->child(i);
                // Skipping an item skips everything below it as well, so the contents of closed
                // menus and hidden panels are not judged.
                if (!child || child->state().invisible)
                    continue;
                const QString name = child->text(QAccessible::Name);
                QObject* object = child->object();
                // The path tells where an unnamed item sits, since it has no name to report. The
                // role is in hexadecimal: a push button, role 0x2B, adds "/pushButton_start(2b)".
                const QString here = path + "/" + (object ? object->objectName() : QString()) +
                                     "(" + QString::number(int(child->role()), 16) + ")";
                // Names made of blanks count as missing. The paths are collected instead of
                // failing at once, so one run lists every gap.
                if (name.trimmed().isEmpty())
                    unnamed << here;
                walk(child, here);
            }
        };
    walk(of(window.get()), QString());
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join("\n").toStdString();

    EXPECT_EQ(of(ui().label_state)->text(QAccessible::Name), "Meter state");
    EXPECT_EQ(of(ui().label_state)->text(QAccessible::Description), "STOPPED");
    EXPECT_EQ(of(ui().label_maxima)->text(QAccessible::Name), "Maxima");
    EXPECT_TRUE(of(ui().label_maxima)->text(QAccessible::Description).startsWith("Max  M -"))
        << of(ui().label_maxima)->text(QAccessible::Description).toStdString();
}

TEST_F(Accessibility, TabFollowsTheReadingOrder) {
    QStringList chain;
    QWidget* w = ui().lineEdit_target;
    // Eight steps, one for each name expected below. The focus chain is a ring, so if a control
    // dropped out of it the walk would come round to lineEdit_target again and the lists would
    // differ.
    for (int i = 0; i < 8; ++i) {
        chain << w->objectName();
        w = w->nextInFocusChain();
        // The chain also holds labels, panels and other widgets that Tab does not stop at. The
        // loop ends because lineEdit_target itself takes Tab focus and the ring leads back to it.
        while (!(w->focusPolicy() & Qt::TabFocus))
            w = w->nextInFocusChain();
    }
    EXPECT_EQ(chain, (QStringList{"lineEdit_target", "lineEdit_truepeak", "comboBox_inputdevice",
                                  "pushButton_pauseintegration", "pushButton_resetintegration",
                                  "pushButton_start", "pushButton_stop", "pushButton_resetplot"}));
}

TEST_F(Accessibility, MenusHaveMnemonicsAndStartAndStopShortcuts) {
    for (QAction* menu : ui().menubar->actions())
        EXPECT_TRUE(menu->text().startsWith('&')) << menu->text().toStdString();
    for (QMenu* menu : {ui().menuQuit, ui().menuSetup, ui().menuHelp}) {
        // A fresh set for each menu: a letter may recur in another menu, but within one menu it
        // must pick a single entry.
        QSet<QChar> keys;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            const int at = a->text().indexOf('&');
            // Must stop the test here, because a missing "&" gives -1 and the next line would then
            // take the first letter for the mnemonic.
            ASSERT_GE(at, 0) << a->text().toStdString();
            // For "&Start" the index is 0 and the key is 's'. Lower case makes "&S" and "&s" count
            // as the same key.
            const QChar key = a->text().at(at + 1).toLower();
            EXPECT_FALSE(keys.contains(key)) << a->text().toStdString();
            keys.insert(key);
        }
    }
    EXPECT_EQ(ui().actionStart->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(ui().actionStop->shortcut(), QKeySequence(Qt::SHIFT + Qt::Key_F5));
    // The menu shows them beside the entries, and tells screen readers.
    QAccessibleInterface* file = of(ui().menuQuit);
    ASSERT_NE(file, nullptr);
    QStringList accelerators;
    // Entries are picked by their spoken name, which has no "&", and kept in menu order, so Start
    // must stand before Stop.
    for (int i = 0; i < file->childCount(); ++i) {
        QAccessibleInterface* item = file->child(i);
        if (item &&
            (item->text(QAccessible::Name) == "Start" || item->text(QAccessible::Name) == "Stop"))
            accelerators << item->text(QAccessible::Name) + " " +
                                item->text(QAccessible::Accelerator);
    }
    EXPECT_EQ(accelerators, (QStringList{"Start F5", "Stop Shift+F5"}));

    // Start from the menu runs the Start command: without a device it asks for one.
    ui().actionStart->trigger();
    // Taking the list also empties it. The size is asserted before the first element is read.
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, "Pick an input device first!");
    // Nothing is running at this point, yet Stop still has to set the status text.
    ui().actionStop->trigger();
    EXPECT_EQ(statusText(*window), "Stopped");
}

// The fields' captions and the buttons carry mnemonics of their own, apart from the menus';
// Quit, the readout window and the graph's Reset have shortcuts, shown in the menus.
TEST_F(Accessibility, FieldsAndButtonsHaveMnemonicsAndTheShortcutsAreListed) {
    // Seeded with the menu bar's letters, because Alt and a letter reaches menus, captions and
    // buttons alike within one window, and a letter used twice would no longer act at once.
    QSet<QChar> keys{'f', 's', 'h'}; // the menu bar's
    const auto keyOf = [](const QString& text) {
        const int at = text.indexOf('&');
        // Text without "&" gives a null character, which the loop below reports as a missing
        // mnemonic.
        return at < 0 ? QChar() : text.at(at + 1).toLower();
    };
    const QList<QWidget*> controls{ui().label,
                                   ui().label_2,
                                   ui().label_3,
                                   ui().pushButton_pauseintegration,
                                   ui().pushButton_resetintegration,
                                   ui().pushButton_start,
                                   ui().pushButton_stop,
                                   ui().pushButton_resetplot};
    for (QWidget* w : controls) {
        // Labels and buttons share no base class with a text() method, so the text is read through
        // the property system by name.
        const QString text = w->property("text").toString();
        const QChar key = keyOf(text);
        EXPECT_FALSE(key.isNull()) << text.toStdString();
        EXPECT_FALSE(keys.contains(key)) << text.toStdString();
        keys.insert(key);
    }
    // A caption's mnemonic gives its field the focus.
    EXPECT_EQ(ui().label->buddy(), ui().lineEdit_target);

    EXPECT_EQ(ui().actionQuit->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(ui().actionReadout->shortcut(), QKeySequence("F9"));
    EXPECT_EQ(ui().actionResetplot->shortcut(), QKeySequence("Ctrl+Shift+R"));
    EXPECT_TRUE(ui().menuQuit->actions().contains(ui().actionQuit));
    EXPECT_TRUE(ui().menuSetup->actions().contains(ui().actionReadout));
    EXPECT_TRUE(ui().menuSetup->actions().contains(ui().actionResetplot));
    // The graph's Reset from the menu empties the history, as the button does.
    EngineAccess::handleOutput(
        window->engine(),
        meterLine(MeterReading{"1.0", "-20.0", "-20.0", "-20.0", "1.0", {"-3.0", "-3.0"}, "-3.0"}));
    // Proves that the line fed to the engine was recorded; without an entry the check for an empty
    // history after Reset would show nothing.
    ASSERT_EQ(window->engine().history().size(), 1u);
    ui().actionResetplot->trigger();
    EXPECT_TRUE(window->engine().history().empty());
    // Reset has to work without asking or warning.
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

TEST_F(Accessibility, FocusIsVisibleInTheStyleSheet) {
    // This is a plain text search, so each selector must appear in the style sheet spelled exactly
    // like this, with no space around the colon.
    const QString css = readText(QStringLiteral(QUORLA_TEST_RESOURCE_DIR) + "/style.css");
    for (const char* selector : {"QLineEdit:focus", "QComboBox:focus", "QPushButton:focus"})
        EXPECT_TRUE(css.contains(selector)) << selector;
}

// Every control of the layout stays inside the window at its minimum size, which the window
// declares, and the panels keep room for their scale.
TEST_F(Accessibility, MinimumSizeKeepsEveryControlVisible) {
    const QSize least = window->minimumSize();
    EXPECT_EQ(least, window->minimumWindowSize());
    EXPECT_GE(least.width(), 807);
    window->show();
    // Smaller than the minimum on both sides, so the window should settle at its minimum size
    // instead, which the wait below looks for.
    window->resize(420, 300);
    ASSERT_TRUE(waitUntil([&] { return window->size() == least; }, 2000));
    // Lets pending layout and resize events run, so that the positions read next belong to the new
    // size.
    QCoreApplication::processEvents();
    const QRect inside = window->centralWidget()->rect();
    for (QWidget* w :
         {static_cast<QWidget*>(ui().pushButton_start), static_cast<QWidget*>(ui().pushButton_stop),
          static_cast<QWidget*>(ui().pushButton_resetplot), static_cast<QWidget*>(ui().groupBox),
          static_cast<QWidget*>(ui().groupBox_2), static_cast<QWidget*>(ui().label_current)}) {
        // Some controls sit inside group boxes, where their own geometry is relative to the box.
        // Mapping the corner to the central widget puts them all in one coordinate system, and
        // contains() then asks for the whole rectangle.
        const QRect place(w->mapTo(window->centralWidget(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(inside.contains(place)) << w->objectName().toStdString();
    }
    EXPECT_GE(ui().label_plot->height(), 288);
}

TEST(SummaryBox, FixedWidthFiguresAndACopyButton) {
    const QString summary = QStringLiteral("Summary:\n\n  Integrated loudness:\n    I:         "
                                           "-23.0 LUFS\n    Threshold: -33.0 LUFS\n");
    // The dialog is built but not run, so the test can look into it without blocking. With no
    // parent, the unique_ptr is its only owner.
    std::unique_ptr<QDialog> box = MessageBox::buildSummary(nullptr, "Summary", summary);
    EXPECT_EQ(box->windowTitle(), "Summary");
    auto* text = box->findChild<QPlainTextEdit*>("summaryText");
    ASSERT_NE(text, nullptr);
    // QFontInfo describes the font actually in use, whereas QFont would only tell what was asked
    // for.
    EXPECT_TRUE(QFontInfo(text->font()).fixedPitch());
    EXPECT_EQ(text->toPlainText(), summary.trimmed());
    auto* copy = box->findChild<QPushButton*>("copyButton");
    ASSERT_NE(copy, nullptr);
    // Cleared first, so that text left on the clipboard from before cannot pass for a successful
    // copy.
    QGuiApplication::clipboard()->clear();
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), summary.trimmed());
    EXPECT_FALSE(box->isVisible() && box->result() == QDialog::Accepted);
}

// However long the summary, its box fits the screen it opens on; the verdict stands first.
TEST(SummaryBox, FitsTheScreen) {
    QString summary = "EBU R128: -23 LUFS:\npassed\n\nSummary:\n";
    for (int i = 0; i < 200; ++i)
        summary += QStringLiteral("    Line %1:   -23.0 LUFS\n").arg(i);
    std::unique_ptr<QDialog> box = MessageBox::buildSummary(nullptr, "Summary", summary);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The size the box would ask for on opening, worked out without showing it: the larger of the
    // two hints is taken for width and height separately.
    const QSize size = box->sizeHint().expandedTo(box->minimumSizeHint());
    EXPECT_LE(size.width(), screen.width());
    EXPECT_LE(size.height(), screen.height());
    auto* text = box->findChild<QPlainTextEdit*>("summaryText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().startsWith("EBU R128: -23 LUFS:\npassed"));
}

TEST(PlatformChoice, XWaylandWhereItIsThereAndTheUserChoseNothing) {
    // Only the first row expects a platform list, which Qt tries from left to right, so xcb comes
    // before wayland. Every other row changes one input of that first row; the last two give Qt's
    // platform argument in its two spellings, as separate words and joined by "=".
    const struct {
        const char* qpa;
        const char* display;
        const char* wayland;
        QStringList arguments;
        const char* chosen;
    } cases[] = {
        {"", ":0", "wayland-0", {}, "xcb;wayland"},
        {"", "", "wayland-0", {}, ""},                         // no XWayland
        {"", ":0", "", {}, ""},                                // plain X11
        {"wayland", ":0", "wayland-0", {}, ""},                // the user's choice
        {"", ":0", "wayland-0", {"-platform", "wayland"}, ""}, // Qt's argument
        {"", ":0", "wayland-0", {"--platform=wayland"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preferredPlatform(c.qpa, c.display, c.wayland, c.arguments), c.chosen)
            << c.qpa << " " << c.display << " " << c.wayland;
}
