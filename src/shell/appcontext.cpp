/*
 * Starts the Qt application and puts the shipped look on it. The constructor prepares the
 * platform, creates the QApplication and only then searches for the resource folder, because that
 * search asks Qt where the program lies. The theme, style sheet and icon loaders reach their files
 * through get_resource, so they depend on the folder found there, and they report a missing or
 * unreadable file by returning false. The build settings are a JSON object filled from defaults in
 * both constructors.
 */
#include "shell/appcontext.h"

#include "base/systemname.h"
#include "provisioning/installsettings.h"
#include "shell/platformchoice.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QStyleFactory>

namespace quorla {

namespace {

// Palette roles a theme file may set, by the names used in the file.
struct RoleName {
    const char* name;
    QPalette::ColorRole role;
};
// A theme's colour names must match these exactly, including case. A name that is not in the table
// makes applyColours fail, so a role has to be added here before a theme can use it.
constexpr RoleName kRoles[] = {
    {"window", QPalette::Window},
    {"windowText", QPalette::WindowText},
    {"base", QPalette::Base},
    {"alternateBase", QPalette::AlternateBase},
    {"toolTipBase", QPalette::ToolTipBase},
    {"toolTipText", QPalette::ToolTipText},
    {"placeholderText", QPalette::PlaceholderText},
    {"text", QPalette::Text},
    {"button", QPalette::Button},
    {"buttonText", QPalette::ButtonText},
    {"brightText", QPalette::BrightText},
    {"light", QPalette::Light},
    {"midlight", QPalette::Midlight},
    {"mid", QPalette::Mid},
    {"dark", QPalette::Dark},
    {"shadow", QPalette::Shadow},
    {"highlight", QPalette::Highlight},
    {"highlightedText", QPalette::HighlightedText},
    {"link", QPalette::Link},
    {"linkVisited", QPalette::LinkVisited},
};

// Copies one group of theme colours into the palette. It stops at the first bad entry and may
// leave the palette half filled, so the caller works on a local palette and drops it on false. An
// empty object is valid and changes nothing.
bool applyColours(const nlohmann::json& group, QPalette::ColorGroup colourGroup,
                  QPalette* palette) {
    if (!group.is_object())
        return false;
    for (const auto& [key, value] : group.items()) {
        // A structured binding cannot be captured directly in C++17, so the lambda captures a new
        // reference named key.
        const auto role = std::find_if(std::begin(kRoles), std::end(kRoles),
                                       [&key = key](const RoleName& r) { return key == r.name; });
        if (role == std::end(kRoles) || !value.is_string())
            return false;
        const QColor colour(QString::fromStdString(value.get<std::string>()));
        if (!colour.isValid())
            return false;
        // The form without a group writes the active, inactive and disabled colours at once.
        if (colourGroup == QPalette::All)
            palette->setColor(role->role, colour);
        else
            palette->setColor(colourGroup, role->role, colour);
    }
    return true;
}

} // namespace

AppContext::Json AppContext::defaultBuildSettings() {
    Json settings = Json::object();
    settings["app_name"] = "Quorla";
    settings["version"] = QUORLA_VERSION;
    settings["environment"] = "local";
    // Comes last, so an installer default with the same key as one above replaces it.
    settings.update(InstallSettings::defaultsJson());
    return settings;
}

AppContext::AppContext(int& argc, char** argv)
    : system_(systemName()), buildSettings_(defaultBuildSettings()) {
    // When an application exists already, app_ stays null and that application's owner keeps it;
    // the platform steps are skipped too.
    if (!QCoreApplication::instance()) {
        // Everything is drawn with QPainter into images: without an OpenGL-capable surface
        // the window is shown without loading the GL driver stack (on X11 some 200 ms and
        // 50 MB for Mesa and LLVM).
        QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
        // Qt loads its platform plugin while QApplication is constructed, so the choice has to be
        // made before that.
        choosePlatform(argc, argv);
        enableHighDpi();
        // QApplication keeps the reference to argc and the argv pointer, so both must outlive this
        // object.
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(
        QString::fromStdString(buildSettings_["app_name"].get<std::string>()));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORLA_VERSION));
    // Lets Wayland compositors match the window with the installed desktop entry and icon.
    QGuiApplication::setDesktopFileName(desktopId());
    resourceFolder_ = findResourceFolder();
}

QString AppContext::desktopId() {
    return QStringLiteral(QUORLA_APP_ID);
}

AppContext::AppContext(QString resourceFolder, QString system)
    : resourceFolder_(std::move(resourceFolder)),
      system_(system.isEmpty() ? systemName() : std::move(system)),
      buildSettings_(defaultBuildSettings()) {}

// Defined here because unique_ptr needs the complete QApplication type to delete it, and the
// header only declares the class.
AppContext::~AppContext() = default;

QString AppContext::findResourceFolder() {
    // Build tree: "resources" beside the program. Installed: <prefix>/share/quorla/resources.
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString candidates[] = {
        programDir.filePath(QStringLiteral("resources")),
        programDir.filePath(QStringLiteral("../" QUORLA_INSTALL_RESOURCE_DIR)),
    };
    // The first existing folder wins, so a build tree's resources come before installed ones.
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    }
    // With neither folder present the build tree path is returned all the same; later look-ups
    // then find nothing and return empty.
    return QDir::cleanPath(candidates[0]);
}

QString AppContext::get_resource(const QString& name) const {
    const QString path = QDir(resourceFolder_).filePath(name);
    return QFileInfo::exists(path) ? QDir::cleanPath(path) : QString();
}

bool AppContext::loadTheme(const QString& name) {
    const QString themes = get_resource(QStringLiteral("themes"));
    if (themes.isEmpty() || !qApp)
        return false;
    QFile file(QDir(themes).filePath(name + QStringLiteral("/palette.json")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    try {
        const nlohmann::json theme = nlohmann::json::parse(file.readAll().toStdString());
        QPalette palette;
        // The "active" colours go to all groups first and "disabled" then overrides its own, so
        // the order matters: with "text" in both, disabled widgets get the second colour. A
        // missing group counts as an empty object.
        if (!applyColours(theme.value("active", nlohmann::json::object()), QPalette::All,
                          &palette) ||
            !applyColours(theme.value("disabled", nlohmann::json::object()), QPalette::Disabled,
                          &palette))
            return false;
        // Set before the palette, because changing the style can reset the application's palette.
        if (const auto style = theme.find("style"); style != theme.end() && style->is_string())
            QApplication::setStyle(QStyleFactory::create(QString::fromStdString(*style)));
        QApplication::setPalette(palette);
        // The window's fixed places were drawn for a compact sans serif face.
        if (const auto font = theme.find("font"); font != theme.end() && font->is_object()) {
            // A missing family or size falls back to Arial and 10 points; the style hint guides
            // Qt's substitute when the family is not installed.
            QFont face(QString::fromStdString(font->value("family", "Arial")));
            face.setStyleHint(QFont::SansSerif);
            face.setPointSizeF(font->value("pointSize", 10.0));
            QApplication::setFont(face);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool AppContext::applyStyleSheet() {
    const QString path = get_resource(QStringLiteral("style.css"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}

bool AppContext::applyWindowIcon() {
    const QString folder = get_resource(QStringLiteral("icon"));
    if (folder.isEmpty() || !qApp)
        return false;
    QIcon icon;
    // "16.png" to "256.png": one drawing per size, so each size is sharp.
    const QStringList sizes = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
    for (const QString& name : sizes)
        icon.addFile(QDir(folder).filePath(name));
    // Without a single usable size the application's icon is left as it was.
    if (icon.availableSizes().isEmpty())
        return false;
    QApplication::setWindowIcon(icon);
    return true;
}

int AppContext::exec() {
    return QApplication::exec();
}

} // namespace quorla
