#pragma once

#include "display/meterpainter.h"
#include "measurement/analyseroutput.h"
#include "measurement/devicerecord.h"
#include "measurement/loudnessintegrator.h"
#include "measurement/meterreading.h"
#include "measurement/runlog.h"
#include "prefs/prefs.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <vector>

namespace quorla {

namespace test {
struct WindowAccess;
}

class AppContext;
class DeviceDiscovery;
class FindFFmpeg;
struct IntegrationControls;
class ReadoutWindow;
struct FileRun;
struct FileMeasurementResult;
class Ui_MainWindow;

// The main window. Its operations are spread over the subsystems' folders by topic:
// shell/windowInit.cpp (life, binding, commands), measurement/ (devices and the analyser run),
// display/ (drawing), provisioning/ (the analyser check).
class Mywindow : public QMainWindow {
    Q_OBJECT

public:
    explicit Mywindow(AppContext* ctx);
    ~Mywindow() override;

    // ---- life and commands (shell) ----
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
    void open_file(const QString& path);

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
    void readStdOutput();
    void renderdone(int exitCode, QProcess::ExitStatus exitStatus);
    // At the window's end: a running analyser gets "q", a short grace, then is ended.
    void shutdownAnalyser();

    // ---- integration (measurement/windowIntegration.cpp) ----
    // Pauses or resumes Quorla's own integration of I and LRA while measuring.
    Q_INVOKABLE void pauseintegration();
    // Starts I, LRA and the maxima over from now.
    Q_INVOKABLE void resetintegration();
    // Writes Target and TruePeak (texts) into their fields, as a user would; keeps the values
    // that match no standard as the user's own before they are overwritten.
    void applyStandard(const QString& target, const QString& truepeak);
    const LoudnessIntegrator& integration() const { return integration_; }

    // ---- display ----
    void plot(const MeterReading& reading);
    void resetplot(bool redraw);
    // The target and true-peak limit as the drawing takes them from the preferences.
    MeterNumbers meterNumbers() const;
    Q_INVOKABLE void resetplot() { resetplot(false); }
    // The device-pixel ratio the panels are drawn at: the screen's the window is on.
    qreal panelRatio() const;
    // Draws every panel again at the ratio of the screen the window is on now.
    void screenChanged();
    ReadoutWindow* readoutWindow() const;

    // ---- files, run logs and export (measurement/windowFile.cpp) ----
    Q_INVOKABLE void measure_a_file();
    Q_INVOKABLE void logruns();
    Q_INVOKABLE void open_the_logs_folder();
    Q_INVOKABLE void save_the_graph_as_png();
    Q_INVOKABLE void save_the_readings_as_csv();
    // ---- the files of the command line and the loudness report (shell/windowReport.cpp) ----
    // Measures the files one after another, each once the window is idle (no measurement, no
    // open box, the analyser check done).
    void measureFiles(const QStringList& paths);
    // A one-page PDF of the file measured last: figures, verdict and the whole-file graph.
    Q_INVOKABLE void save_a_loudness_report();
    bool saveReport(const QString& path);
    // Measures a file as fast as FFmpeg reads it, with a progress dialog; refused while a run
    // or another measurement is under way.
    void measureFile(const QString& path);
    bool measuringFile() const { return fileRun != nullptr; }
    // Ends a file measurement at once: FFmpeg is ended and waited for, the window is idle.
    void cancelFileMeasurement();
    bool saveGraph(const QString& path);
    bool saveReadings(const QString& path);
    QString logsFolder() const;
    // A run's log: opened at its start when "logruns" is on, fed each batch, closed with
    // the closing rows (the summary values, or why the run failed). A live run's log goes on
    // in a new file at local midnight.
    void beginRunLog(const QString& measuredFile);
    // `rows`, when given, are the readings made into rows by runLogRows already.
    void logReadings(const QList<LoggedReading>& readings, const QByteArray& rows = QByteArray());
    void endRunLog(const QByteArray& closingRows);
    // A reading as the log and the export keep it, stamped now: with what the window shows
    // (for a live run, Quorla's integration once paused or reset).
    LoggedReading loggedReading(const MeterReading& reading, bool live);
    // What "Save the readings as CSV" writes: the shown file's rows, else the history's.
    QByteArray readingsCsvText() const;
    // A live run replaces a shown file's graph by the history.
    void leaveFileGraph();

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
    QStringList sounddevicenamelist;
    QStringList sounddevicenumlist;
    DeviceDiscovery* discovery = nullptr; // lists the devices after the window is up
    bool devicesListed = false;           // the first listing has arrived
    bool startWaitsForDevices = false;    // Start was pressed before it did
    bool deviceChoiceChecked = false;     // a complete listing has checked the stored choice
    DeviceRecord runDevice;               // the live run's device: listed name, capture input
    bool runDeviceLost = false;           // the live run was ended because its device went away
    std::deque<MeterReading> last_values; // newest first, at most 5000
    std::unique_ptr<FindFFmpeg> findff;

    // Measuring state.
    QPointer<QProcess> proc; // the current analyser run
    AnalyserOutput status;   // analyser output not yet handled
    bool forcestop = false;  // a stop is under way: collect output, parse nothing

    // Drawing state.
    QImage oldimage; // the plot panel's latest image, the source of the next scroll step
    QImage column;   // the clean one-pixel strip that enters at the right edge

    // Files and logs.
    std::unique_ptr<FileRun> fileRun;  // the file measurement under way
    std::vector<FilePoint> fileGraph;  // the shown file's readings; empty: the history is shown
    QByteArray fileRows;               // their CSV rows
    QString fileSummary;               // and FFmpeg's summary of the file
    QString fileMeasured;              // the shown file's path
    std::optional<double> fileSeconds; // its duration, s
    QDateTime fileMeasuredAt;          // when it was measured
    QStringList fileQueue;             // files still to measure, from the command line
    QTimer* fileQueueTimer = nullptr;  // looks for the moment to measure the next
    std::unique_ptr<RunLog> runlog;    // the current run's log
    QString runlogError;               // why the log could not be written to the end
    std::deque<QByteArray> liveRows;   // the history's CSV rows, newest first, at most 5000
    QByteArray liveClosing;            // the closing rows of the live run shown
    std::optional<double> lastElapsed; // s, the current run's latest row
    // The wall clock that stamps each row (a test's clock may stand in).
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    void setupIntegration();
    void addIntegrationCommands(IntegrationControls& c);
    void addStandardsMenu(IntegrationControls& c);
    // Whether an analyser run has been launched and has not ended: what there is to pause.
    bool analyserRuns() const;
    void clearIntegration();
    void integrate(const MeterReading& reading);
    void showIntegration();
    void showStandards();
    // Whether Target and TruePeak hold values the fields take, which can be kept as own values.
    bool fieldsHoldOwnValues() const;

    struct IntegrationControlsDeleter {
        void operator()(IntegrationControls* controls) const;
    };
    LoudnessIntegrator integration_; // I, LRA and maxima of the current run
    // Pause, reset, the standards menu and the maxima readout (measurement/windowIntegration).
    std::unique_ptr<IntegrationControls, IntegrationControlsDeleter> integrationUi_;

    // The device choice (measurement/windowDevices.cpp). The stored choice is the device's
    // listed name ("inputdevice") and, once picked in the chooser, its own identity
    // ("inputdevice_id"), which tells apart devices of the same name.
    bool deviceChoiceStored() const;
    int chosenDeviceIndex() const;
    bool deviceItemChosen() const;
    void endRunIfItsDeviceWent(const QStringList& inputs);
    // The readout window (display/windowReadout.cpp).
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

    void bindWidgets();
    void bindComboBoxes();
    bool dispatch(const QString& command);
    // The steps of measureFile.
    void openFileProgress(const QString& name, bool stream);
    void onFileFinished(const FileMeasurementResult& result);
    void takeFileReadings(const QList<MeterReading>& readings);
    void endFileRun();
};

} // namespace quorla
