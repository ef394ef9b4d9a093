#include "prefs/prefs.h"

#include "base/checkedsave.h"
#include "base/diagnostic.h"
#include "base/systemname.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace quorla {

const char* const Prefs::currentVersion = QUORLA_VERSION;
const char* const Prefs::fileName = "preferences.json";

namespace {

using Json = Prefs::Json;

// Earlier versions whose files hold the same members with the same meaning: their settings are
// taken over as they stand, so an update keeps them.
constexpr const char* kCompatibleVersions[] = {"1.0.1"};

bool isCompatibleVersion(const Json& version) {
    return std::any_of(std::begin(kCompatibleVersions), std::end(kCompatibleVersions),
                       [&version](const char* v) { return version == v; });
}

// A settings file is a few hundred bytes; anything far larger is not ours to load.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
// Nesting deeper than this is no settings file either, and would only cost stack to write.
constexpr int kMaxDepth = 64;

std::string utf8(const QString& text) {
    return text.toStdString();
}

// The defaults, in the order a refresh assigns them (after the analyser paths and version).
Json defaultMembers() {
    Json d = Json::object();
    d["mainPos"] = Json::array({48, 57, 828, 616});
    d["always_on_top"] = true;
    d["lastloc"] = "";
    d["smooth"] = false;
    d["delay"] = 100;
    d["outdevs"] = Json::array();
    d["indevs"] = Json::array();
    d["output"] = "";
    d["input"] = "Built-in Microphone";
    d["audiomonitortype"] = "True Peak";
    d["bitdepth"] = "24";
    d["target"] = "-16";
    d["truepeak"] = "-1";
    d["inputdevice"] = "None";
    return d;
}

// Whether the settings may be read from and written to the path: nothing there yet, or a
// regular file (a symbolic link to one counts). A FIFO would block the read for ever, and a
// save would replace a device node (or anything else) by a regular file.
bool regularOrAbsent(const QString& path) {
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
}

// Reads a JSON object from a file; nothing when the file is missing, unreadable, too large,
// not UTF-8, not JSON or not an object. why receives the reason.
std::optional<Json> readJsonObject(const QString& path, QString* why) {
    QFile file(path);
    if (!file.exists()) {
        *why = QStringLiteral("no file");
        return std::nullopt;
    }
    if (!QFileInfo(path).isFile()) {
        *why = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    if (file.size() > kMaxFileBytes) {
        *why = QStringLiteral("file too large");
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        *why = QStringLiteral("file too large");
        return std::nullopt;
    }
    try {
        const auto depthGuard = [](int depth, Json::parse_event_t, Json&) {
            if (depth > kMaxDepth)
                throw std::runtime_error("nested too deeply");
            return true;
        };
        Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), depthGuard);
        if (!parsed.is_object()) {
            *why = QStringLiteral("not a JSON object");
            return std::nullopt;
        }
        return parsed;
    } catch (const std::exception& e) {
        *why = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

bool writeJson(const QString& path, const Json& value, QString* error) {
    // Written through a temporary file and renamed over the old one, every step checked: a
    // crash or a full disk in the middle of a save leaves the previous file whole. A folder
    // that cannot take the temporary file (read-only, the file itself writable) gets the file
    // written in place, its old content written back when that fails.
    if (!regularOrAbsent(path)) {
        *error = QStringLiteral("not a regular file, left untouched");
        return false;
    }
    const std::string text = value.dump(4, ' ', false, Json::error_handler_t::replace);
    return checkedSave(path, QByteArray::fromStdString(text), error, InPlace::WhenFolderRefuses);
}

// A value for a diagnostic line, cut short when long.
QString shortDump(const Json& value) {
    constexpr int kMaxChars = 120;
    const QString text =
        QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    return text.size() > kMaxChars ? text.left(kMaxChars) + QStringLiteral("...") : text;
}

} // namespace

Prefs::Prefs(QString system, QString folder)
    : record_(Json::object({{"version", currentVersion}})),
      system_(system.isEmpty() ? systemName() : std::move(system)),
      folderOverride_(std::move(folder)),
      devSettingsFile_(QStringLiteral(QUORLA_SOURCE_DIR "/build/settings/base.json")) {}

std::optional<Prefs::WholeRange> Prefs::fieldRange(const std::string& key) {
    if (key == "target")
        return WholeRange{-60, -10};
    if (key == "truepeak")
        return WholeRange{-20, -1};
    return std::nullopt;
}

bool Prefs::fieldTakes(const std::string& key, const QString& text) {
    const std::optional<WholeRange> range = fieldRange(key);
    // An optional sign and a few ASCII digits, as the field's validator lets through.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    if (!range || !whole.match(text).hasMatch())
        return false;
    const int value = text.toInt();
    return value >= range->bottom && value <= range->top;
}

Prefs::Json Prefs::defaultValue(const std::string& key) {
    static const Json defaults = defaultMembers();
    const auto it = defaults.find(key);
    return it == defaults.end() ? Json() : *it;
}

QString Prefs::defaultDataFolder() {
    // The generic data location is the per-user data folder (XDG_DATA_HOME on Linux,
    // Application Support on macOS, AppData/Local on Windows); author, then application.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(base + QStringLiteral("/Ostrel/Quorla"));
}

QString Prefs::filePath() const {
    return folder_ + QLatin1Char('/') + QLatin1String(fileName);
}

void Prefs::loadprefs() {
    folder_ = folderOverride_.isEmpty() ? defaultDataFolder() : folderOverride_;
    if (!QFileInfo(folder_).isDir() && !QDir().mkpath(folder_))
        diag(QStringLiteral("mkdir settingsfolder failed"));

    QString why;
    const bool regular = regularOrAbsent(filePath());
    if (!regular)
        diag(QStringLiteral("preferences path is not a regular file, left untouched; running on "
                            "defaults: ") +
             filePath());
    if (std::optional<Json> loaded = regular ? readJsonObject(filePath(), &why) : std::nullopt) {
        record_ = std::move(*loaded);
    } else {
        // Keep the unreadable file beside the new one instead of losing it to the refresh.
        if (regular && QFileInfo::exists(filePath()))
            keepAside(QStringLiteral(".broken"), QStringLiteral("not readable (%1)").arg(why));
        refreshprefs();
    }

    const auto version = record_.find("version");
    if (version != record_.end() && isCompatibleVersion(*version)) {
        *version = currentVersion; // in its place; the file is rewritten at close
        updateDevSettings();
    } else if (version == record_.end() || *version != currentVersion) {
        // The user's settings go back to the defaults; the file that held them stays beside.
        keepAside(QStringLiteral(".old"),
                  version == record_.end() ? QStringLiteral("without \"version\"")
                                           : QStringLiteral("of version ") + shortDump(*version));
        refreshprefs();
        updateDevSettings();
    }
    completeAnalyserPaths();
    dropValuesOutOfRange();
    record_["prefpath"] = utf8(folder_);
}

void Prefs::keepAside(const QString& suffix, const QString& why) const {
    const QString aside = filePath() + suffix;
    QFile file(filePath());
    QString error;
    if (!file.open(QIODevice::ReadOnly))
        error = file.errorString();
    else if (const QByteArray bytes = file.readAll(); file.error() != QFileDevice::NoError)
        error = file.errorString();
    else
        checkedSave(aside, bytes, &error);
    if (error.isEmpty())
        diag(QStringLiteral("preferences %1, defaults restored; old file kept as %2")
                 .arg(why, aside));
    else
        diag(QStringLiteral("preferences %1, defaults restored; the old file could not be kept "
                            "as %2: %3")
                 .arg(why, aside, error));
}

QString Prefs::defaultAnalyserPath(const QString& program) const {
    switch (platformForm(system_)) {
    case PlatformForm::MacOS:
        return QStringLiteral("/Applications/") + program;
    case PlatformForm::Windows: {
        QString path = folder_ + QStringLiteral("/FFmpeg/") + program + QStringLiteral(".exe");
        path.replace(QLatin1Char('/'), QLatin1Char('\\'));
        return path;
    }
    case PlatformForm::Linux: {
        // The system's own program; an installation in the data folder otherwise.
        const QString found = QStandardPaths::findExecutable(program);
        return found.isEmpty() ? folder_ + QStringLiteral("/FFmpeg/") + program : found;
    }
    }
    return QString();
}

void Prefs::setDefaultAnalyserPaths() {
    set("FFmpeg", utf8(defaultAnalyserPath(QStringLiteral("ffmpeg"))));
    set("FFprobe", utf8(defaultAnalyserPath(QStringLiteral("ffprobe"))));
}

void Prefs::completeAnalyserPaths() {
    const std::pair<const char*, QString> programs[] = {{"FFmpeg", QStringLiteral("ffmpeg")},
                                                        {"FFprobe", QStringLiteral("ffprobe")}};
    for (const auto& [key, program] : programs) {
        const std::optional<QString> stored = text(key);
        if (stored && !stored->isEmpty())
            continue;
        const QString path = defaultAnalyserPath(program);
        diag(QStringLiteral("preferences hold no %1 path; using %2").arg(QLatin1String(key), path));
        set(key, utf8(path));
    }
}

void Prefs::dropValuesOutOfRange() {
    // The user's own Target and TruePeak, kept when a standard replaced them.
    const auto own = record_.find("own_standard");
    if (own == record_.end())
        return;
    const auto fieldTakesMember = [&own](const char* key) {
        const auto value = own->find(key);
        return value != own->end() && value->is_string() &&
               fieldTakes(key, QString::fromStdString(value->get<std::string>()));
    };
    if (own->is_object() && fieldTakesMember("target") && fieldTakesMember("truepeak"))
        return;
    diag(QStringLiteral("preferences: \"own_standard\" %1 is not what the Target and TruePeak "
                        "fields take; dropped")
             .arg(shortDump(*own)));
    record_.erase(own);
}

void Prefs::refreshprefs() {
    diag(QStringLiteral("refresh"));
    const auto namesFile = [this](const char* key) {
        const std::optional<QString> path = text(key);
        return path && !path->isEmpty() && QFileInfo(*path).isFile();
    };
    if (!(namesFile("FFmpeg") && namesFile("FFprobe")))
        setDefaultAnalyserPaths();
    set("version", currentVersion);
    const Json defaults = defaultMembers();
    for (const auto& [key, value] : defaults.items())
        set(key, value);
    saveprefs();
}

bool Prefs::saveprefs() {
    diag(QStringLiteral("SAVING"));
    saveError_.clear();
    QString why;
    if (!writeJson(filePath(), record_, &why)) {
        saveError_ = why;
        diag(QStringLiteral("could not write ") + filePath() + QStringLiteral(": ") + why);
        return false;
    }
    return true;
}

bool Prefs::contains(const std::string& key) const {
    return record_.contains(key);
}

const Prefs::Json& Prefs::at(const std::string& key) const {
    return record_.at(key);
}

void Prefs::set(const std::string& key, Json value) {
    record_[key] = std::move(value);
}

std::optional<QString> Prefs::text(const std::string& key) const {
    const auto it = record_.find(key);
    if (it == record_.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

void Prefs::updateDevSettings() const {
    // Best effort: outside a development tree the file does not exist.
    QString why;
    std::optional<Json> settings = readJsonObject(devSettingsFile_, &why);
    if (!settings)
        return;
    (*settings)["version"] = currentVersion;
    QString ignored;
    writeJson(devSettingsFile_, *settings, &ignored);
}

} // namespace quorla
