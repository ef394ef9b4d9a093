#pragma once

#include <QList>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QWidget;

namespace quorla {

// The main window's widgets at their fixed design places, each under the object name the
// window binds it by. The widgets belong to the window through Qt's parent chain.
class Ui_MainWindow {
public:
    QWidget* centralwidget = nullptr;
    QLabel* label_plot = nullptr;    // scrolling graph of the short-term loudness
    QLabel* label_current = nullptr; // level bar of the momentary loudness
    QGroupBox* groupBox = nullptr;
    QLabel* label_status = nullptr; // status line; its text is also the run state
    QLabel* label_scale = nullptr;  // LU scale relative to the target
    QGroupBox* groupBox_2 = nullptr;
    QLineEdit* lineEdit_truepeak = nullptr;
    QLabel* label = nullptr;
    QLabel* label_2 = nullptr;
    QLineEdit* lineEdit_target = nullptr;
    QComboBox* comboBox_inputdevice = nullptr;
    QLabel* label_3 = nullptr;
    QPushButton* pushButton_start = nullptr;
    QPushButton* pushButton_stop = nullptr;
    QPushButton* pushButton_resetplot = nullptr;
    QMenuBar* menubar = nullptr;
    QMenu* menuQuit = nullptr; // the File menu
    QMenu* menuHelp = nullptr;
    QMenu* menuSetup = nullptr;
    QStatusBar* statusbar = nullptr;
    QAction* actionQuit = nullptr;
    QAction* actionOpen_the_manual = nullptr;
    QAction* actionAbout = nullptr;
    QAction* actionAlways_on_top = nullptr;
    QAction* actionMeasure_a_file = nullptr;
    QAction* actionSave_the_graph_as_png = nullptr;
    QAction* actionSave_the_readings_as_csv = nullptr;
    QAction* actionSave_a_loudness_report = nullptr;
    QAction* actionOpen_the_logs_folder = nullptr;
    QAction* actionLogruns = nullptr; // "Log each run", ticked by the preference "logruns"
    QAction* actionStart = nullptr;   // the Start button's command, with its shortcut
    QAction* actionStop = nullptr;
    QAction* actionReadout = nullptr; // "Readout window", ticked by the preference "readout"
    // "Colours for colour-blind eyes", ticked by the preference "safecolours"
    QAction* actionSafecolours = nullptr;

    // Quorla's own integration: Pause and Reset I beside the settings, with their Setup menu
    // entries; the maxima readout over the plot's top left corner.
    QPushButton* pushButton_pauseintegration = nullptr;
    QPushButton* pushButton_resetintegration = nullptr;
    QAction* actionPauseintegration = nullptr;
    QAction* actionResetintegration = nullptr;
    QAction* actionResetplot = nullptr; // Setup menu: the graph's Reset
    QLabel* label_maxima = nullptr;
    // What the meter's figures stand for when not live (STOPPED, PAUSED, a file's name), at
    // the plot's top right corner.
    QLabel* label_state = nullptr;
    // The time axis along the plot's bottom edge.
    QLabel* label_axis = nullptr;
    // The loudness standards of the Setup menu: chosen from a list, not commands of their own,
    // so their entries carry no object name, which the binding passes over.
    QMenu* menuStandards = nullptr;
    QList<QAction*> standardActions;      // in the order of loudnessStandards()
    QAction* ownStandardAction = nullptr; // the user's own values

    void setupUi(QMainWindow* MainWindow);
    void retranslateUi(QMainWindow* MainWindow);
};

} // namespace quorla
