/*
 * Builds the main window's widgets, actions and menus at fixed pixel positions and gives them
 * their texts. setupUi creates the widgets first, then the actions, then fills the menus, and ends
 * with retranslateUi, which needs all of them to exist. Wording, tooltips and accessible names are
 * kept in retranslateUi, apart from the menu entries of the loudness standards. No signals are
 * connected here, so the code that uses these members decides what a button or an action does.
 * Qt's parent links own the objects, and the member pointers only refer to them.
 */
#include "shell/interface.h"

#include "display/meterpainter.h"
#include "measurement/loudnessstandards.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSizeGrip>
#include <QStatusBar>

namespace quorla {

namespace {

// The geometry is relative to the parent, as in the two helpers below. The object name is what
// findChild and style sheet selectors go by.
QLabel* boxedLabel(QWidget* parent, const char* name, const QRect& geometry) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setFrameShape(QFrame::Box);
    label->setLineWidth(1);
    return label;
}

// The empty input mask lets any text in, and no validator is set, so the field itself does not
// limit what is typed.
QLineEdit* entryField(QWidget* parent, const char* name, const QRect& geometry) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setEnabled(true);
    edit->setGeometry(geometry);
    edit->setInputMethodHints(Qt::ImhNone);
    edit->setInputMask(QString());
    return edit;
}

// Works for any widget class that can be constructed from a parent alone, such as QLabel,
// QGroupBox, QComboBox and QPushButton.
template <typename W> W* widget(QWidget* parent, const char* name, const QRect& geometry) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(geometry);
    return w;
}

} // namespace

void Ui_MainWindow::setupUi(QMainWindow* MainWindow) {
    // A name the caller has already given the window is kept.
    if (MainWindow->objectName().isEmpty())
        MainWindow->setObjectName(QStringLiteral("MainWindow"));
    MainWindow->resize(807, 615);

    centralwidget = new QWidget(MainWindow);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));

    // The plot, the momentary bar and the scale share the top 150 and the height 431, so a level
    // sits at the same height in all three. From left to right they cover x 20 to 61 (scale), 70
    // to 751 (plot) and 760 to 791 (bar); a change to one's top or height has to be made in all.
    label_plot = boxedLabel(centralwidget, "label_plot", QRect(70, 150, 681, 431));
    QFont plotFont;
    plotFont.setBold(true);
    plotFont.setWeight(QFont::Bold); // 75
    label_plot->setFont(plotFont);
    label_current = boxedLabel(centralwidget, "label_current", QRect(760, 150, 31, 431));

    // The box spans x 20 to 791, the same outer edges as the scale on the left and the bar on the
    // right.
    groupBox = widget<QGroupBox>(centralwidget, "groupBox", QRect(20, 10, 771, 61));
    // A child of the group box, so its position counts from the box's corner and not from the
    // window's. The settings fields below are placed the same way.
    label_status = widget<QLabel>(groupBox, "label_status", QRect(10, 20, 751, 41));
    QFont statusFont;
    statusFont.setPointSize(16);
    statusFont.setBold(false);
    statusFont.setWeight(QFont::Normal); // 50
    label_status->setFont(statusFont);

    label_scale = boxedLabel(centralwidget, "label_scale", QRect(20, 150, 41, 431));

    groupBox_2 = widget<QGroupBox>(centralwidget, "groupBox_2", QRect(20, 80, 531, 61));
    // Tab moves through widgets in the order they are created unless told otherwise, so reordering
    // these lines changes the keyboard path through the window.
    lineEdit_truepeak = entryField(groupBox_2, "lineEdit_truepeak", QRect(200, 30, 41, 21));
    label = widget<QLabel>(groupBox_2, "label", QRect(10, 30, 60, 16));
    label_2 = widget<QLabel>(groupBox_2, "label_2", QRect(130, 30, 60, 16));
    lineEdit_target = entryField(groupBox_2, "lineEdit_target", QRect(70, 30, 41, 21));
    comboBox_inputdevice =
        widget<QComboBox>(groupBox_2, "comboBox_inputdevice", QRect(350, 30, 171, 21));
    label_3 = widget<QLabel>(groupBox_2, "label_3", QRect(260, 30, 81, 16));

    // The three buttons are 61 wide and start 80 apart, at 570, 650 and 730. The last one ends at
    // 791, in line with the status box above and the bar below.
    pushButton_start =
        widget<QPushButton>(centralwidget, "pushButton_start", QRect(570, 110, 61, 21));
    pushButton_stop =
        widget<QPushButton>(centralwidget, "pushButton_stop", QRect(650, 110, 61, 21));
    pushButton_resetplot =
        widget<QPushButton>(centralwidget, "pushButton_resetplot", QRect(730, 110, 61, 21));
    // Pause and Reset I in the free space right of the settings box, above Start and Stop.
    pushButton_pauseintegration =
        widget<QPushButton>(centralwidget, "pushButton_pauseintegration", QRect(570, 84, 61, 21));
    pushButton_resetintegration =
        widget<QPushButton>(centralwidget, "pushButton_resetintegration", QRect(650, 84, 61, 21));
    // The maxima readout inside the plot panel, 4 pixels from its top left corner.
    label_maxima = new QLabel(label_plot);
    label_maxima->setObjectName(QStringLiteral("label_maxima"));
    label_maxima->move(QPoint(4, 4));
    // The size comes from MeterPainter, so the label follows when the readout's size changes
    // there.
    label_maxima->setFixedSize(MeterPainter::readoutSize());
    // Lets the mouse through to the plot, so that moves and clicks over the overlay still reach
    // label_plot. The state and axis labels do the same.
    label_maxima->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The state at the plot's top right corner; placed as the plot is sized.
    label_state = new QLabel(label_plot);
    label_state->setObjectName(QStringLiteral("label_state"));
    label_state->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_state->setAlignment(Qt::AlignCenter);
    label_state->setMargin(3);
    QFont stateFont;
    stateFont.setBold(true);
    label_state->setFont(stateFont);
    // An alpha of 210 out of 255 lets about 18 percent of the graph shine through behind the text.
    label_state->setStyleSheet(QStringLiteral("QLabel { color: rgb(245, 185, 60); "
                                              "background-color: rgba(0, 30, 30, 210); }"));
    // An explicitly hidden child stays hidden when the window is shown, so the state appears only
    // once some code shows it.
    label_state->hide();
    // Gets neither a position nor a size here; like the state label, it has to be placed by the
    // code that sizes the plot.
    label_axis = new QLabel(label_plot);
    label_axis->setObjectName(QStringLiteral("label_axis"));
    label_axis->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The window takes ownership and stretches this widget over its free area. No layout is set
    // inside it, so the children keep their fixed places until code moves them.
    MainWindow->setCentralWidget(centralwidget);

    menubar = new QMenuBar(MainWindow);
    menubar->setObjectName(QStringLiteral("menubar"));
    menubar->setGeometry(QRect(0, 0, 807, 22));
    // This is the File menu, despite its name. A menu made with the bar as parent is not shown in
    // it yet; that happens at the end, when its menuAction is added.
    menuQuit = new QMenu(menubar);
    menuQuit->setObjectName(QStringLiteral("menuQuit"));
    menuHelp = new QMenu(menubar);
    menuHelp->setObjectName(QStringLiteral("menuHelp"));
    menuSetup = new QMenu(menubar);
    menuSetup->setObjectName(QStringLiteral("menuSetup"));
    MainWindow->setMenuBar(menubar);

    statusbar = new QStatusBar(MainWindow);
    statusbar->setObjectName(QStringLiteral("statusbar"));
    MainWindow->setStatusBar(statusbar);

    // The actions start without texts, which retranslateUi supplies. The window is their parent,
    // so the menus only refer to them and do not delete them.
    actionQuit = new QAction(MainWindow);
    actionQuit->setObjectName(QStringLiteral("actionQuit"));
    actionOpen_the_manual = new QAction(MainWindow);
    actionOpen_the_manual->setObjectName(QStringLiteral("actionOpen_the_manual"));
    actionAbout = new QAction(MainWindow);
    actionAbout->setObjectName(QStringLiteral("actionAbout"));
    actionAlways_on_top = new QAction(MainWindow);
    actionAlways_on_top->setObjectName(QStringLiteral("actionAlways_on_top"));
    actionAlways_on_top->setCheckable(true);
    actionMeasure_a_file = new QAction(MainWindow);
    actionMeasure_a_file->setObjectName(QStringLiteral("actionMeasure_a_file"));
    // The platform's standard key for opening, Ctrl+O on Windows and Linux.
    actionMeasure_a_file->setShortcut(QKeySequence::Open);
    actionSave_the_graph_as_png = new QAction(MainWindow);
    actionSave_the_graph_as_png->setObjectName(QStringLiteral("actionSave_the_graph_as_png"));
    actionSave_the_readings_as_csv = new QAction(MainWindow);
    actionSave_the_readings_as_csv->setObjectName(QStringLiteral("actionSave_the_readings_as_csv"));
    actionSave_a_loudness_report = new QAction(MainWindow);
    actionSave_a_loudness_report->setObjectName(QStringLiteral("actionSave_a_loudness_report"));
    actionOpen_the_logs_folder = new QAction(MainWindow);
    actionOpen_the_logs_folder->setObjectName(QStringLiteral("actionOpen_the_logs_folder"));
    actionLogruns = new QAction(MainWindow);
    actionLogruns->setObjectName(QStringLiteral("actionLogruns"));
    actionLogruns->setCheckable(true);
    actionStart = new QAction(MainWindow);
    actionStart->setObjectName(QStringLiteral("actionStart"));
    // The shortcuts set here are also written out in tooltips and accessible descriptions in
    // retranslateUi. Those are plain text, so a changed key has to be changed there as well.
    actionStart->setShortcut(QKeySequence(Qt::Key_F5));
    actionStop = new QAction(MainWindow);
    actionStop->setObjectName(QStringLiteral("actionStop"));
    actionStop->setShortcut(QKeySequence(Qt::SHIFT + Qt::Key_F5));
    actionReadout = new QAction(MainWindow);
    actionReadout->setObjectName(QStringLiteral("actionReadout"));
    actionReadout->setCheckable(true);
    actionSafecolours = new QAction(MainWindow);
    actionSafecolours->setObjectName(QStringLiteral("actionSafecolours"));
    actionSafecolours->setCheckable(true);
    actionPauseintegration = new QAction(MainWindow);
    actionPauseintegration->setObjectName(QStringLiteral("actionPauseintegration"));
    // Checkable, so the menu entry can show whether the integration is paused. The push button for
    // the same job is not checkable and has to be kept in step by other code.
    actionPauseintegration->setCheckable(true);
    actionPauseintegration->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_P));
    actionResetintegration = new QAction(MainWindow);
    actionResetintegration->setObjectName(QStringLiteral("actionResetintegration"));
    actionResetintegration->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_R));
    // The graph's Reset, as the button beside Stop.
    actionResetplot = new QAction(MainWindow);
    actionResetplot->setObjectName(QStringLiteral("actionResetplot"));
    actionResetplot->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_R));
    actionQuit->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q));
    actionReadout->setShortcut(QKeySequence(Qt::Key_F9));

    // Entries appear in the order they are added. Being in a menu of this window is also what
    // makes an action's shortcut work there.
    menuQuit->addAction(actionStart);
    menuQuit->addAction(actionStop);
    menuQuit->addSeparator();
    menuQuit->addAction(actionMeasure_a_file);
    menuQuit->addAction(actionSave_the_graph_as_png);
    menuQuit->addAction(actionSave_the_readings_as_csv);
    menuQuit->addAction(actionSave_a_loudness_report);
    menuQuit->addAction(actionOpen_the_logs_folder);
    menuQuit->addSeparator();
    menuQuit->addAction(actionQuit);
    menuHelp->addAction(actionOpen_the_manual);
    menuHelp->addAction(actionAbout);
    menuSetup->addAction(actionAlways_on_top);
    menuSetup->addAction(actionLogruns);
    menuSetup->addAction(actionReadout);
    menuSetup->addAction(actionSafecolours);
    menuStandards = new QMenu(menuSetup);
    menuStandards->setObjectName(QStringLiteral("menuStandards"));
    // An action group is exclusive by default: checking one entry unchecks the one before. The
    // menu owns the group.
    auto* standardGroup = new QActionGroup(menuStandards);
    // Entries are appended in the order of loudnessStandards(), so standardActions[i] belongs to
    // the standard at index i. Their text is set here only, so calling retranslateUi again leaves
    // it unchanged.
    for (const LoudnessStandard& s : loudnessStandards()) {
        QAction* entry = menuStandards->addAction(standardMenuText(s));
        entry->setCheckable(true);
        standardGroup->addAction(entry);
        standardActions.append(entry);
    }
    menuStandards->addSeparator();
    // In the same group as the standards, so choosing it unchecks them, but left out of
    // standardActions, whose indexes match the list of standards. Its text stays empty until
    // retranslateUi.
    ownStandardAction = menuStandards->addAction(QString());
    ownStandardAction->setCheckable(true);
    standardGroup->addAction(ownStandardAction);
    menuSetup->addMenu(menuStandards);
    menuSetup->addSeparator();
    menuSetup->addAction(actionPauseintegration);
    menuSetup->addAction(actionResetintegration);
    menuSetup->addAction(actionResetplot);

    // Created File, Help, Setup; shown File, Setup, Help.
    menubar->addAction(menuQuit->menuAction());
    menubar->addAction(menuSetup->menuAction());
    menubar->addAction(menuHelp->menuAction());

    // The captions name their fields for screen readers (and a caption's mnemonic would move
    // the focus there).
    label->setBuddy(lineEdit_target);
    label_2->setBuddy(lineEdit_truepeak);
    label_3->setBuddy(comboBox_inputdevice);

    // Has to stay last: retranslateUi uses the widgets, menus and actions created above without
    // checking the pointers.
    retranslateUi(MainWindow);
}

// Only sets texts, so it can be called again after the language changes; it then overwrites texts
// that were set elsewhere in the meantime, such as the window title and the status.
void Ui_MainWindow::retranslateUi(QMainWindow* MainWindow) {
    // Looks the text up in the context "MainWindow", the one a translation file must use. Without
    // a matching translation Qt returns the English text itself.
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("MainWindow", text);
    };
    MainWindow->setWindowTitle(tr("MainWindow"));
    groupBox->setTitle(tr("Status:"));
    label_status->setText(tr("TextLabel"));
    groupBox_2->setTitle(tr("Settings:"));
    // Captions and buttons carry mnemonics (Alt and the underlined letter) apart from the
    // menus' F, S and H: a caption's moves the focus to its field.
    label->setText(tr("&Target:"));
    label_2->setText(tr("True&Peak:"));
    label_3->setText(tr("&Input device:"));
    // Start and Stop underline A and O because Alt+S already opens the Setup menu and Alt+T goes
    // to the target field.
    pushButton_start->setText(tr("St&art"));
    pushButton_stop->setText(tr("St&op"));
    pushButton_resetplot->setText(tr("&Reset"));
    pushButton_resetplot->setToolTip(tr("Clear the graph and its history (Ctrl+Shift+R)"));
    // Menus and their entries carry mnemonics (Alt and the underlined letter).
    menuQuit->setTitle(tr("&File"));
    menuHelp->setTitle(tr("&Help"));
    menuSetup->setTitle(tr("&Setup"));
    actionQuit->setText(tr("&Quit"));
    actionOpen_the_manual->setText(tr("&Open the manual"));
    actionAbout->setText(tr("&About"));
    actionAlways_on_top->setText(tr("Always on &top"));
    actionMeasure_a_file->setText(tr("&Measure a file..."));
    actionSave_the_graph_as_png->setText(tr("Save the &graph as PNG..."));
    actionSave_the_readings_as_csv->setText(tr("Save the &readings as CSV..."));
    actionSave_a_loudness_report->setText(tr("Save a loudness re&port..."));
    actionOpen_the_logs_folder->setText(tr("Open the &logs folder"));
    actionLogruns->setText(tr("&Log each run"));
    actionStart->setText(tr("&Start"));
    actionStop->setText(tr("S&top"));
    actionReadout->setText(tr("&Readout window"));
    actionSafecolours->setText(tr("&Colours for colour-blind eyes"));
    // U and E, since P belongs to the true-peak caption and R to the graph's Reset.
    pushButton_pauseintegration->setText(tr("Pa&use"));
    pushButton_pauseintegration->setToolTip(
        tr("Pause or resume the integrated loudness and loudness range (Ctrl+P)"));
    pushButton_resetintegration->setText(tr("R&eset I"));
    pushButton_resetintegration->setToolTip(
        tr("Start the integrated loudness, loudness range and maxima over (Ctrl+R)"));
    actionPauseintegration->setText(tr("&Pause integration"));
    actionResetintegration->setText(tr("Reset &integration"));
    actionResetplot->setText(tr("Reset the &graph"));
    menuStandards->setTitle(tr("Loudness &standard"));
    ownStandardAction->setText(tr("Own values"));

    // What a screen reader says of each control: its name, and what it does or shows.
    lineEdit_target->setAccessibleName(tr("Target loudness (LUFS)"));
    // The range is only spoken here and enforces nothing, so this text has to change together with
    // the code that checks the value. The same goes for the true-peak limit below.
    lineEdit_target->setAccessibleDescription(
        tr("The loudness the meter is drawn around, a whole number from -60 to -10."));
    lineEdit_truepeak->setAccessibleName(tr("True-peak limit (dBTP)"));
    lineEdit_truepeak->setAccessibleDescription(
        tr("A true peak above this limit is a peak warning, a whole number from -20 to -1."));
    comboBox_inputdevice->setAccessibleName(tr("Input device"));
    comboBox_inputdevice->setAccessibleDescription(tr("The sound input the meter measures."));
    // Given separately because the visible caption holds an ampersand for its mnemonic.
    pushButton_start->setAccessibleName(tr("Start"));
    pushButton_start->setAccessibleDescription(tr("Start measuring the input device (F5)."));
    pushButton_stop->setAccessibleName(tr("Stop"));
    pushButton_stop->setAccessibleDescription(
        tr("Stop measuring and show the summary (Shift+F5)."));
    pushButton_resetplot->setAccessibleName(tr("Reset"));
    pushButton_resetplot->setAccessibleDescription(
        tr("Clear the graph and its history (Ctrl+Shift+R)."));
    // These labels get no text in this function, so the accessible name is what tells a screen
    // reader which panel it is on.
    label_scale->setAccessibleName(tr("Loudness scale"));
    label_plot->setAccessibleName(tr("Short-term loudness graph"));
    label_current->setAccessibleName(tr("Momentary loudness bar"));
    label_maxima->setAccessibleName(tr("Maxima"));
    centralwidget->setAccessibleName(tr("Meter"));
    menubar->setAccessibleName(tr("Menu bar"));
    statusbar->setAccessibleName(tr("Status bar"));
    // The status bar creates its size grip itself, so there is no member for it and it has to be
    // searched for. A status bar with the grip switched off has none, hence the check.
    if (auto* grip = statusbar->findChild<QSizeGrip*>())
        grip->setAccessibleName(tr("Resize the window"));
    // The drop-down list is a widget of its own and does not take over the combo box's name.
    comboBox_inputdevice->view()->setAccessibleName(tr("Input devices"));
    label_state->setAccessibleName(tr("Meter state"));
    label_axis->setAccessibleName(tr("Time axis"));
}

} // namespace quorla
