#pragma once

#include "display/meterpainter.h"
#include "display/meterstate.h"
#include "engine/engine.h"
#include "measurement/devicerecord.h"
#include "measurement/meterreading.h"
#include "prefs/prefs.h"

#include <memory>
#include <optional>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStringList>
#include <QTimer>

class QLineEdit;

namespace quorla {

namespace test {
struct WindowAccess;
}

class AppContext;
class CorrectedCopy;
struct CopyOutcome;
struct CopyTarget;
class DeviceDiscovery;
class FindFFmpeg;
class ReadoutWindow;
class Ui_MainWindow;

// The main window. Its operations sit beside it in shell/, a file a topic: windowInit.cpp (life,
// binding, commands), windowDevices.cpp and windowMeasure.cpp (devices and the analyser run),
// windowIntegration.cpp (the integration), windowPlot.cpp and windowReadout.cpp (drawing),
// windowFile.cpp and windowReport.cpp (files, logs and reports), windowCorrectedCopy.cpp
// (corrected copies) and windowProvision.cpp (the analyser check). They wire the widget-free
// libraries of the other folders to widgets. The measurement itself (the analyser runs, the
// history, the integration, the files and the logs) is its Engine's (engine/); the window
// starts and stops it and shows what it tells.
class Mywindow : public QMainWindow {
    Q_OBJECT

public:
    explicit Mywindow(AppContext* ctx);
    ~Mywindow() override;

    // ---- life and commands ----
    void info_status(const QString& text);
    // The status line doubles as the run state: the meter is stopped while it says "Stopped"
    // (any text containing "Stop"); "Starting..." and the readings mean an analyser runs.
    bool meterStopped() const;
    void warnuser(const QString& text, const QString& kind = QStringLiteral("Warning"));
    // The warnings given in more than one place: a run asked for while one goes on; another
    // device chosen while a run goes on; a run asked for on a device that is not listed (the
    // status line then says stopped).
    void warnAlreadyRunning();
    void warnDeviceChangeWaits();
    void refuseUnavailableDevice(const QString& name);
    void savePos();
    void setpref(const QString& key, const QString& text);
    void togglepref(const QString& key);
    void mybutton(const QString& command);
    void myaction(const QString& command);
    // Opens a file or folder with the system's default application; tells the user when it
    // could not.
    void open_file(const QString& path);
    // The same without the message: false when the file could not be handed on.
    bool openFile(const QString& path);

    // Commands, reached by name from buttons and menu entries.
    Q_INVOKABLE void quit();
    Q_INVOKABLE void always_on_top();
    Q_INVOKABLE void open_the_manual();
    Q_INVOKABLE void about();
    // Setup menu: the readout window on or off (preference "readout"), and the palette for
    // colour-blind eyes (preference "safecolours").
    Q_INVOKABLE void readout();
    Q_INVOKABLE void safecolours();
    // The smallest window in which every control stays visible and usable, and the meter
    // panels keep room for their scale (pixels, the window without its frame).
    QSize minimumWindowSize() const;

    // ---- measurement ----
    // Begins discovering the capture devices: the chooser offers "None" until the first
    // listing arrives through setSounddevices, and follows the sound server where it can.
    void getSounddevices();
    // A device listing has arrived (the first one, or a change the sound server reported):
    // rebuilds the device lists and the chooser, and goes on with a start that waited for it.
    void setSounddevices(const QList<DeviceRecord>& devices);
    // The user picked the chooser item with this text: its device (name and own identity) is
    // stored; "None" or a text no item has is stored as the name alone.
    void chooseDevice(const QString& text);
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    void startff();
    // At the window's end: a running analyser gets "q", a short grace, then is ended.
    void shutdownAnalyser();
    Engine& engine() { return *engine_; }
    const Engine& engine() const { return *engine_; }

    // ---- integration (windowIntegration.cpp) ----
    // Pauses or resumes Quorla's own integration of I and LRA while measuring.
    Q_INVOKABLE void pauseintegration();
    // Starts I, LRA and the maxima over from now.
    Q_INVOKABLE void resetintegration();
    // Writes Target and TruePeak (texts) into their fields, as a user would; keeps the values
    // that match no standard as the user's own before they are overwritten.
    void applyStandard(const QString& target, const QString& truepeak);

    // ---- display ----
    void plot(const MeterReading& reading);
    void resetplot(bool redraw);
    // The target and true-peak limit as the drawing takes them from the preferences.
    MeterNumbers meterNumbers() const;
    Q_INVOKABLE void resetplot() { resetplot(false); }
    // What the figures stand for now: a live run, its integration paused, a stopped run, a
    // file being measured or measured last.
    MeterState meterState() const;
    // Shows the state: its text at the plot's top right corner and in the readout window; the
    // status line and the maxima dimmed while their figures stand still.
    void showState();
    // Whether the bar holds the warning of an over from moments ago (peak hold).
    bool overHeld() const { return overHeld_; }
    // The device-pixel ratio the panels are drawn at: the screen's the window is on.
    qreal panelRatio() const;
    // Draws every panel again at the ratio of the screen the window is on now.
    void screenChanged();
    ReadoutWindow* readoutWindow() const;

    // ---- files, run logs and export (windowFile.cpp) ----
    Q_INVOKABLE void measure_a_file();
    Q_INVOKABLE void logruns();
    Q_INVOKABLE void open_the_logs_folder();
    Q_INVOKABLE void save_the_graph_as_png();
    Q_INVOKABLE void save_the_readings_as_csv();
    // ---- the files of the command line and the loudness report (windowReport.cpp) ----
    // Measures the files one after another, each once the window is idle (no measurement, no
    // open box, the analyser check done).
    void measureFiles(const QStringList& paths);
    // A one-page PDF of the file measured last: figures, verdict and the whole-file graph.
    Q_INVOKABLE void save_a_loudness_report();
    bool saveReport(const QString& path);
    // Measures a file as fast as FFmpeg reads it, with a progress dialog; refused while a run
    // or another measurement is under way.
    void measureFile(const QString& path);
    bool measuringFile() const { return engine_->measuringFile(); }
    // Ends a file measurement at once: FFmpeg is ended and waited for, the window is idle.
    void cancelFileMeasurement();
    bool saveGraph(const QString& path);
    bool saveReadings(const QString& path);
    QString logsFolder() const { return engine_->logsFolder(); }

    // ---- corrected copies (windowCorrectedCopy.cpp) ----
    // The caption of the summary's button that makes one.
    static const QString& correctedCopyAction();
    // Asks where to write a copy of the file brought to the fields' target and true-peak
    // limit, then makes it with a progress dialog and Cancel; refused while a run, a
    // measurement or another copy goes on.
    void makeCorrectedCopy(const QString& path);
    bool copying() const;
    void cancelCorrectedCopy();

    // ---- provisioning ----
    void init_ff_test();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Tests reach the window's state through this one accessor (tests/support/windowaccess.h).
    friend struct test::WindowAccess;

    AppContext* _ctx;
    Prefs prefs;
    std::unique_ptr<Ui_MainWindow> ui;
    // The measurement; gone before the widgets it reports to.
    std::unique_ptr<Engine> engine_;
    QStringList sounddevicenamelist;
    QStringList sounddevicenumlist;
    DeviceDiscovery* discovery = nullptr; // lists the devices after the window is up
    bool devicesListed = false;           // the first listing has arrived
    bool startWaitsForDevices = false;    // Start was pressed before it did
    bool deviceChoiceChecked = false;     // a complete listing has checked the stored choice
    DeviceRecord runDevice;               // the live run's device: listed name, capture input
    QString runEndNote_; // why the window stopped the live run, put first in its end box
    std::unique_ptr<FindFFmpeg> findff;

    // Drawing state.
    QImage oldimage; // the plot panel's latest image, the source of the next scroll step
    QImage column;   // the clean one-pixel strip that enters at the right edge
    std::optional<MeterState> stateShown_; // what label_state says
    QString fileMeasuring_;                // the name of the file being measured
    std::optional<double> lastOverTime_;   // s, audio time of the newest over
    bool overHeld_ = false;                // the bar holds that over's warning
    void placeState();
    // The time axis along the plot's bottom edge: before now, or the file's time.
    TimeAxis timeAxis() const;
    void showTimeAxis();

    // Files.
    QPointer<QProgressDialog> fileProgress; // the file measurement's percentage and Cancel
    QPointer<QProgressBar> fileBar;         // the dialog's bar
    bool filePercentKnown = false;          // the measurement told a percentage
    QStringList fileQueue;                  // files still to measure, from the command line
    QTimer* fileQueueTimer = nullptr;       // looks for the moment to measure the next

    void setupIntegration();
    void addStandardsMenu();
    void showIntegration();
    void showStandards();
    // Whether Target and TruePeak hold values the fields take, which can be kept as own values.
    bool fieldsHoldOwnValues() const;

    // What the maxima readout shows now (windowIntegration.cpp), with what it was
    // drawn against.
    struct MaximaShown {
        std::optional<MaximaReadout> values;
        QString limit;     // the true-peak limit
        bool safe = false; // the palette
        qreal ratio = 1;   // the screen's device-pixel ratio
    };
    MaximaShown maximaShown_;

    // The device choice (windowDevices.cpp). The stored choice is the device's
    // listed name ("inputdevice") and, once picked in the chooser, its own identity
    // ("inputdevice_id"), which tells apart devices of the same name.
    bool deviceChoiceStored() const;
    int chosenDeviceIndex() const;
    bool deviceItemChosen() const;
    void endRunIfItsDeviceWent(const QStringList& inputs);
    // At a first start (no device stored, none ever chosen) on a followed sound server: chooses
    // the monitor of what the computer plays, when listed, and says so; true when it did.
    bool choosePlaybackMonitor(const QList<DeviceRecord>& devices, bool firstUse);
    // The readout window (windowReadout.cpp).
    QPointer<ReadoutWindow> readoutWindow_;
    bool screenWatched_ = false; // the window's screen changes are followed
    void openReadout();
    void closeReadout();
    void saveReadoutPos();
    void showReadoutReading(const MeterReading& reading);
    void showReadoutNumbers();
    void clearReadout();
    MaximaReadout maxima() const;
    bool readoutRestored_ = false; // the readout window was reopened as the preferences ask
    // Tab follows the reading order of the controls.
    void orderTabs();
    void measureNextFile();
    // The verdict line of a summary against the standard the fields match (a live run with
    // its live tolerance); empty when they match none or the summary has no loudness.
    QString verdictText(const QString& summary, bool live) const;
    // The same for the figures given: an integrated loudness (LUFS; none: nothing passed the
    // gate, which fails) and true peak (dBTP); `note` names where they come from when not from
    // FFmpeg's summary.
    QString verdictText(std::optional<double> integrated, std::optional<double> truePeak, bool live,
                        const QString& note = QString()) const;

    void bindWidgets();
    // Marks an entry field whose text it does not take (out of range or half typed): a dashed
    // red frame, and a tooltip with the range and the value still in use.
    void markField(QLineEdit* edit, const QString& prefKey);
    void bindComboBoxes();
    bool dispatch(const QString& command);
    // What the engine tells: a reading to draw, the end of a live run, of a file run.
    void connectEngine();
    void showReading(const MeterReading& reading);
    void showRunEnd(const RunEnd& end);
    // Why the run's log could not be written to the end, when it could not.
    void warnRunLog(const QString& error);
    // The steps of measureFile.
    void openFileProgress(const QString& name, bool stream);
    // A progress dialog for a run beside the window (not shown yet): Cancel, 0 to 100 on a bar
    // of its own, not modal; the window's controls rest from now on.
    QProgressDialog* restingProgress(const QString& text, const QString& title);
    void onFileFinished(const FileEnd& end);
    void endFileRun();
    void restControls(bool rest);

    // Corrected copies.
    QPointer<CorrectedCopy> correctedCopy_;  // the copy being made
    QPointer<QProgressDialog> copyProgress_; // its stage, percentage and Cancel
    // The fields' target and true-peak limit; nothing when one holds no number.
    std::optional<CopyTarget> copyTarget() const;
    // Whether a file of these figures (LUFS, dBTP) misses the standard the fields match, or
    // their own values by more than a copy may.
    bool missesTarget(std::optional<double> integrated, std::optional<double> truePeak) const;
    void onCopyFinished(const CopyOutcome& outcome);
};

} // namespace quorla
