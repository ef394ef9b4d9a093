#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <QString>
#include <string>

namespace quorla {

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
    // Sets every default member (keeping the analyser paths when both name files) and saves.
    void refreshprefs();
    // Writes the whole record, through a temporary file renamed over the old one where the
    // folder allows it; false when the file could not be written or the path holds anything
    // but a regular file (or a link to one), which is left untouched.
    bool saveprefs();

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

    // The per-user data folder for the application "Quorla" by the author "Ostrel".
    static QString defaultDataFolder();

    // The development tree's build settings file whose "version" follows the record's.
    void setDevSettingsFile(const QString& path) { devSettingsFile_ = path; }

private:
    void setDefaultAnalyserPaths();
    void updateDevSettings() const;

    Json record_;
    QString system_;
    QString folderOverride_;
    QString folder_;
    QString devSettingsFile_;
};

} // namespace quorla
