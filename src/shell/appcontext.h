#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <QString>

class QApplication;

namespace quorla {

// The application frame: owns the QApplication, finds the program's shipped files, loads the
// theme and carries the build settings. The window keeps it for resource look-ups.
class AppContext {
public:
    using Json = nlohmann::ordered_json;

    // The build settings the program is built with: "app_name", "version", "environment",
    // and the installer's (InstallSettings): the two build hosts it downloads from, the macOS
    // applications folder and the bounds on transfers and extraction.
    static Json defaultBuildSettings();

    // Creates the QApplication (unless one exists already, as in tests).
    AppContext(int& argc, char** argv);
    // For tests: no QApplication of its own; the given resource folder and system name.
    explicit AppContext(QString resourceFolder, QString system = QString());
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // The path of a shipped file or folder; empty when the resource folder lacks it.
    QString get_resource(const QString& name) const;
    QString resourceFolder() const { return resourceFolder_; }

    // Loads a theme (a palette) from the resource folder "themes"; false on any failure.
    bool loadTheme(const QString& name);
    // Reads "style.css" and sets it on the application; false when it cannot be read.
    bool applyStyleSheet();
    // Sets the application's icon, every window's by default, from the PNG sizes in the
    // resource folder "icon"; false when there are none.
    bool applyWindowIcon();

    // The desktop id: the name of the desktop entry, the icon and the AppStream metainfo.
    static QString desktopId();

    const Json& buildSettings() const { return buildSettings_; }
    Json& buildSettings() { return buildSettings_; }

    // The system whose forms the program uses ("Windows", "Darwin", "Linux").
    QString system() const { return system_; }
    void setSystem(const QString& system) { system_ = system; }

    int exec();

private:
    static QString findResourceFolder();

    std::unique_ptr<QApplication> app_;
    QString resourceFolder_;
    QString system_;
    Json buildSettings_;
};

} // namespace quorla
