#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <QString>
#include <QStringList>
#include <string>

namespace quorla {

// The members of the settings record the program reads or writes. Each one's text in the file,
// its default and whether a refresh writes it stand in one table (prefs.cpp); Prefs::key gives
// the text. The window binds widgets to members by object name (lineEdit_<text>,
// comboBox_<text>), so the texts are also part of those names.
enum class Pref {
    FFmpeg,            // "FFmpeg": the analyser's path
    FFprobe,           // "FFprobe": the prober's path
    Version,           // "version"
    MainPos,           // "mainPos": the main window's [x, y, width, height]
    AlwaysOnTop,       // "always_on_top"
    LastLoc,           // "lastloc"
    Smooth,            // "smooth"
    Delay,             // "delay"
    Outdevs,           // "outdevs"
    Indevs,            // "indevs"
    Output,            // "output"
    Input,             // "input"
    AudioMonitorType,  // "audiomonitortype"
    BitDepth,          // "bitdepth"
    Target,            // "target": LUFS, as text
    TruePeak,          // "truepeak": dBFS, as text
    InputDevice,       // "inputdevice": the chosen device's listed name
    PrefPath,          // "prefpath": the data folder, set at each load
    InputDeviceId,     // "inputdevice_id": the chosen device's own identity
    LogRuns,           // "logruns": a log of each run
    LogsKeepFiles,     // "logs_keep_files": how many logs the logs folder keeps
    LogsKeepMegabytes, // "logs_keep_megabytes": how many MB of logs it keeps
    Readout,           // "readout": the readout window shown
    ReadoutPos,        // "readoutPos": the readout window's [x, y, width, height]
    SafeColours,       // "safecolours": colours for colour-blind eyes
    OwnStandard,       // "own_standard": the user's own Target and TruePeak texts
};

// The settings record: an ordered set of named JSON members, kept in "preferences.json" in
// the user's data folder. Members keep the order in which they first entered the record (the
// file's order when loaded); members the program does not know are kept and written back.
class Prefs {
public:
    using Json = nlohmann::ordered_json;

    static const char* const currentVersion; // the program's version, "1.1.0"
    static const char* const fileName;       // "preferences.json"

    // system: the system name that decides the default analyser paths. folder: the data
    // folder to use instead of the per-user one (tests and portable set-ups).
    explicit Prefs(QString system = QString(), QString folder = QString());

    // Finds the data folder, reads the file and restores the defaults where it is missing,
    // broken or of an unknown version. A file of an earlier compatible version ("1.0.1") is
    // taken over whole and marked with the current version.
    void loadprefs();
    // Reads the settings as loadprefs does, for a program that only uses them: the record comes
    // out the same, and loadReport() tells what loadprefs would set right, but nothing on disk
    // changes (no folder is made; the file is neither written, repaired nor copied aside, so
    // keptAs stays empty; the development tree's settings are left alone) and no diagnostic
    // line is written. A record read so is never saved: saveprefs() refuses it.
    void readprefs();
    // Sets every default member (keeping the analyser paths when both name files) and saves.
    void refreshprefs();
    // Writes the whole record, through a temporary file renamed over the old one where the
    // folder allows it; false when the file could not be written or the path holds anything
    // but a regular file (or a link to one), which is left untouched. Every step of the write
    // is checked: a failed one leaves the old file whole, and saveError says why.
    bool saveprefs();
    // Why the latest save failed; empty after a save that succeeded.
    QString saveError() const { return saveError_; }

    // What loading had to set right that the user should hear of: a file replaced by the
    // defaults (kept aside first, or, when it could not be kept, left as it is and never
    // written over), and stored values the program cannot use that took their defaults.
    struct LoadReport {
        enum class Reset {
            None,
            Unreadable,  // not readable as a settings file (`why` says why)
            OtherVersion // written by another version (`why` names it)
        };
        Reset reset = Reset::None;
        QString why;
        QString keptAs;    // where the old file was copied; empty when it could not be
        QString keepError; // why it could not be copied; the file is then left untouched
        // Members whose stored values were unusable, each with the value found ("target",
        // "\"1e308\""), in the table's order; they hold their defaults now.
        QList<std::pair<Pref, QString>> defaulted;

        bool empty() const { return reset == Reset::None && defaulted.isEmpty(); }
    };
    const LoadReport& loadReport() const { return loadReport_; }

    // The member's text in the file.
    static const char* key(Pref pref);

    bool contains(Pref pref) const { return contains(key(pref)); }
    const Json& at(Pref pref) const { return at(key(pref)); }
    void set(Pref pref, Json value) { set(key(pref), std::move(value)); }
    std::optional<QString> text(Pref pref) const { return text(key(pref)); }
    // The member's truth value; the table's default when it is absent or not a truth value
    // (false where the table has none).
    bool boolValue(Pref pref) const { return boolValue(key(pref)); }
    bool boolValue(const std::string& key) const;
    // The member's text; the table's default when it is absent or not a text (empty where the
    // table has none).
    QString textValue(Pref pref) const;

    bool contains(const std::string& key) const;
    // Throws nlohmann::json::out_of_range when the record lacks the member.
    const Json& at(const std::string& key) const;
    // Sets a member; a new member goes to the end, an existing one keeps its place.
    void set(const std::string& key, Json value);
    // The member's text, or nothing when it is absent or not a text.
    std::optional<QString> text(const std::string& key) const;

    const Json& record() const { return record_; }
    // The data folder found by loadprefs ("prefpath").
    QString folder() const { return folder_; }
    QString filePath() const;

    // The default of a member a refresh sets (from "mainPos" to "inputdevice"); null for others.
    static Json defaultValue(const std::string& key);
    static Json defaultValue(Pref pref) { return defaultValue(key(pref)); }

    // The whole numbers an entry field takes for a member held as text: "target" -60 to -10
    // (LUFS), "truepeak" -20 to -1 (dBFS); nothing for other members.
    struct WholeRange {
        int bottom;
        int top;
    };
    static std::optional<WholeRange> fieldRange(const std::string& key);
    static std::optional<WholeRange> fieldRange(Pref pref) { return fieldRange(key(pref)); }
    // Whether text is a whole number in ASCII digits that the member's field takes, as typed.
    static bool fieldTakes(const std::string& key, const QString& text);

    // The per-user data folder for the application "Quorla" by the author "Ostrel".
    static QString defaultDataFolder();

    // The development tree's build settings file whose "version" follows the record's.
    void setDevSettingsFile(const QString& path) { devSettingsFile_ = path; }

private:
    enum class Load { Repairing, ReadOnly };
    void load(Load mode);
    // A diagnostic line, unless the settings are only being read.
    void tell(const QString& line) const;
    // The defaults a refresh sets (steps before the save), in memory.
    void setDefaults();
    void setDefaultAnalyserPaths();
    // The platform's default path of the program "ffmpeg" or "ffprobe".
    QString defaultAnalyserPath(const QString& program) const;
    // A file of this version without an analyser path (or an empty one) gets the default.
    void completeAnalyserPaths();
    // Values the program keeps that its fields could not have produced are dropped.
    void dropValuesOutOfRange();
    // Target and TruePeak the fields could not have produced ("1e308", "nan") take their
    // defaults.
    void defaultUnusableValues();
    // Copies the file that is about to be replaced by the defaults beside it, under the first
    // free name of <file><suffix>, <file><suffix>.2, ..., with a diagnostic. False when it
    // could not be copied: the file must then stay as it is.
    bool keepAside(const QString& suffix, const QString& why);
    void updateDevSettings() const;

    Json record_;
    QString system_;
    QString folderOverride_;
    QString folder_;
    QString devSettingsFile_;
    QString saveError_;
    LoadReport loadReport_;
    // Set while the file that loading could not take over could not be kept aside either: no
    // save may replace it until a copy of it has been made.
    QString pendingKeepSuffix_;
    bool readOnly_ = false; // read by readprefs: never written back
};

} // namespace quorla
