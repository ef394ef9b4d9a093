#include "prefs/prefs.h"

#include "base/checkedsave.h"
#include "base/decimaltext.h"
#include "base/diagnostic.h"
#include "base/systemname.h"

#include <algorithm>
#include <cmath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <stdexcept>
#include <vector>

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

// When a refresh writes a member with its default.
enum class Refresh { No, Yes };

struct Member {
    Pref pref;
    const char* key;
    Json fallback; // the default; null where there is none
    Refresh refresh;
};

// Every member the program knows, in the order a refresh writes the refreshed ones (after the
// analyser paths and version, which it writes itself).
const std::vector<Member>& members() {
    static const std::vector<Member> table{
        {Pref::FFmpeg, "FFmpeg", Json(), Refresh::No}, // the platform's, see defaultAnalyserPath
        {Pref::FFprobe, "FFprobe", Json(), Refresh::No},
        {Pref::Version, "version", Prefs::currentVersion, Refresh::No},
        {Pref::MainPos, "mainPos", Json::array({48, 57, 828, 616}), Refresh::Yes},
        {Pref::AlwaysOnTop, "always_on_top", true, Refresh::Yes},
        {Pref::LastLoc, "lastloc", "", Refresh::Yes},
        {Pref::Smooth, "smooth", false, Refresh::Yes},
        {Pref::Delay, "delay", 100, Refresh::Yes},
        {Pref::Outdevs, "outdevs", Json::array(), Refresh::Yes},
        {Pref::Indevs, "indevs", Json::array(), Refresh::Yes},
        {Pref::Output, "output", "", Refresh::Yes},
        {Pref::Input, "input", "Built-in Microphone", Refresh::Yes},
        {Pref::AudioMonitorType, "audiomonitortype", "True Peak", Refresh::Yes},
        {Pref::BitDepth, "bitdepth", "24", Refresh::Yes},
        {Pref::Target, "target", "-16", Refresh::Yes},
        {Pref::TruePeak, "truepeak", "-1", Refresh::Yes},
        {Pref::InputDevice, "inputdevice", "None", Refresh::Yes},
        {Pref::PrefPath, "prefpath", Json(), Refresh::No},
        {Pref::InputDeviceId, "inputdevice_id", Json(), Refresh::No},
        {Pref::LogRuns, "logruns", false, Refresh::No},
        // Written with the run log's own defaults when the first log is made.
        {Pref::LogsKeepFiles, "logs_keep_files", Json(), Refresh::No},
        {Pref::LogsKeepMegabytes, "logs_keep_megabytes", Json(), Refresh::No},
        {Pref::Readout, "readout", false, Refresh::No},
        {Pref::ReadoutPos, "readoutPos", Json(), Refresh::No}, // beside the main window
        {Pref::SafeColours, "safecolours", false, Refresh::No},
        {Pref::OwnStandard, "own_standard", Json(), Refresh::No},
    };
    return table;
}

const Member* member(const std::string& key) {
    for (const Member& m : members())
        if (key == m.key)
            return &m;
    return nullptr;
}

const Member& member(Pref pref) {
    for (const Member& m : members())
        if (m.pref == pref)
            return m;
    throw std::logic_error("a preference member missing from the table");
}

// The defaults a refresh writes, in its order.
Json defaultMembers() {
    Json d = Json::object();
    for (const Member& m : members())
        if (m.refresh == Refresh::Yes)
            d[m.key] = m.fallback;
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

// A copy of a replaced file never takes the place of an earlier copy: the first free name of
// <base>, <base>.2, <base>.3 ...; empty when every one is taken.
QString freeCopyName(const QString& base) {
    constexpr int kMaxCopies = 1000;
    for (int n = 1; n <= kMaxCopies; ++n) {
        const QString name = n == 1 ? base : base + QLatin1Char('.') + QString::number(n);
        const QFileInfo info(name);
        if (!info.exists() && !info.isSymLink())
            return name;
    }
    return QString();
}

// The values the meter can be drawn around: a stored Target or TruePeak outside these
// (1e308, nan, inf) leaves the level bar blank or every reading over the limit. LUFS / dBFS.
constexpr double kLowestUsable = -70.0; // the measurement's absolute gate
constexpr double kHighestUsable = 0.0;

bool usableLevel(const Json& value) {
    if (!value.is_string())
        return true; // another type is left to the readers, which pass it over
    const std::optional<double> number = readDecimal(value.get<std::string>());
    return number && std::isfinite(*number) && *number >= kLowestUsable &&
           *number <= kHighestUsable;
}

} // namespace

Prefs::Prefs(QString system, QString folder)
    : record_(Json::object({{key(Pref::Version), currentVersion}})),
      system_(system.isEmpty() ? systemName() : std::move(system)),
      folderOverride_(std::move(folder)),
      devSettingsFile_(QStringLiteral(QUORLA_SOURCE_DIR "/build/settings/base.json")) {}

std::optional<Prefs::WholeRange> Prefs::fieldRange(const std::string& key) {
    if (key == Prefs::key(Pref::Target))
        return WholeRange{-60, -10};
    if (key == Prefs::key(Pref::TruePeak))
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

const char* Prefs::key(Pref pref) {
    return member(pref).key;
}

bool Prefs::boolValue(const std::string& key) const {
    const auto it = record_.find(key);
    if (it != record_.end() && it->is_boolean())
        return it->get<bool>();
    const Member* m = member(key);
    return m && m->fallback.is_boolean() && m->fallback.get<bool>();
}

QString Prefs::textValue(Pref pref) const {
    if (std::optional<QString> stored = text(pref))
        return *stored;
    const Json& fallback = member(pref).fallback;
    return fallback.is_string() ? QString::fromStdString(fallback.get<std::string>()) : QString();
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
    load(Load::Repairing);
}

void Prefs::readprefs() {
    load(Load::ReadOnly);
}

void Prefs::load(Load mode) {
    readOnly_ = mode == Load::ReadOnly;
    const bool repairing = !readOnly_;
    folder_ = folderOverride_.isEmpty() ? defaultDataFolder() : folderOverride_;
    loadReport_ = LoadReport();
    pendingKeepSuffix_.clear();
    if (repairing && !QFileInfo(folder_).isDir() && !QDir().mkpath(folder_))
        diag(QStringLiteral("mkdir settingsfolder failed"));

    QString why;
    const bool regular = regularOrAbsent(filePath());
    if (!regular)
        tell(QStringLiteral("preferences path is not a regular file, left untouched; running on "
                            "defaults: ") +
             filePath());
    if (std::optional<Json> loaded = regular ? readJsonObject(filePath(), &why) : std::nullopt) {
        record_ = std::move(*loaded);
    } else {
        // Keep the unreadable file beside the new one instead of losing it to the refresh.
        if (regular && QFileInfo::exists(filePath())) {
            loadReport_.reset = LoadReport::Reset::Unreadable;
            loadReport_.why = why;
            if (repairing)
                keepAside(QStringLiteral(".broken"), QStringLiteral("not readable (%1)").arg(why));
        }
        if (repairing)
            refreshprefs();
        else
            setDefaults();
    }

    const auto version = record_.find(key(Pref::Version));
    if (version != record_.end() && isCompatibleVersion(*version)) {
        *version = currentVersion; // in its place; the file is rewritten at close
        if (repairing)
            updateDevSettings();
    } else if (version == record_.end() || *version != currentVersion) {
        // The user's settings go back to the defaults; the file that held them stays beside.
        loadReport_.reset = LoadReport::Reset::OtherVersion;
        loadReport_.why = version == record_.end() ? QString() : shortDump(*version);
        if (repairing) {
            keepAside(QStringLiteral(".old"),
                      version == record_.end()
                          ? QStringLiteral("without \"%1\"").arg(QLatin1String(key(Pref::Version)))
                          : QStringLiteral("of version ") + shortDump(*version));
            refreshprefs();
            updateDevSettings();
        } else {
            setDefaults();
        }
    }
    completeAnalyserPaths();
    dropValuesOutOfRange();
    defaultUnusableValues();
    set(Pref::PrefPath, utf8(folder_));
}

bool Prefs::keepAside(const QString& suffix, const QString& why) {
    QFile file(filePath());
    QString error;
    QString aside;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else if (const QByteArray bytes = file.readAll(); file.error() != QFileDevice::NoError) {
        error = file.errorString();
    } else {
        aside = freeCopyName(filePath() + suffix);
        if (aside.isEmpty())
            error = QStringLiteral("every name for a copy is taken");
        else
            checkedSave(aside, bytes, &error);
    }
    if (error.isEmpty()) {
        diag(QStringLiteral("preferences %1, defaults restored; old file kept as %2")
                 .arg(why, aside));
        loadReport_.keptAs = aside;
        loadReport_.keepError.clear();
        pendingKeepSuffix_.clear();
        return true;
    }
    // The file stays as it is, and no save replaces it until a copy could be made.
    diag(QStringLiteral("preferences %1, running on defaults; the old file could not be kept "
                        "as %2, so it is left untouched: %3")
             .arg(why, aside.isEmpty() ? filePath() + suffix : aside, error));
    loadReport_.keptAs.clear();
    loadReport_.keepError = error;
    pendingKeepSuffix_ = suffix;
    return false;
}

void Prefs::defaultUnusableValues() {
    for (const Pref pref : {Pref::Target, Pref::TruePeak}) {
        const auto value = record_.find(key(pref));
        if (value == record_.end() || usableLevel(*value))
            continue;
        tell(QStringLiteral("preferences: \"%1\" %2 cannot be used; the default %3 instead")
                 .arg(QLatin1String(key(pref)), shortDump(*value),
                      shortDump(member(pref).fallback)));
        loadReport_.defaulted.append({pref, shortDump(*value)});
        *value = member(pref).fallback;
    }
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
    set(Pref::FFmpeg, utf8(defaultAnalyserPath(QStringLiteral("ffmpeg"))));
    set(Pref::FFprobe, utf8(defaultAnalyserPath(QStringLiteral("ffprobe"))));
}

void Prefs::completeAnalyserPaths() {
    const std::pair<Pref, QString> programs[] = {{Pref::FFmpeg, QStringLiteral("ffmpeg")},
                                                 {Pref::FFprobe, QStringLiteral("ffprobe")}};
    for (const auto& [pref, program] : programs) {
        const char* key = Prefs::key(pref);
        const std::optional<QString> stored = text(key);
        if (stored && !stored->isEmpty())
            continue;
        const QString path = defaultAnalyserPath(program);
        tell(QStringLiteral("preferences hold no %1 path; using %2").arg(QLatin1String(key), path));
        set(key, utf8(path));
    }
}

void Prefs::dropValuesOutOfRange() {
    // The user's own Target and TruePeak, kept when a standard replaced them.
    const auto own = record_.find(key(Pref::OwnStandard));
    if (own == record_.end())
        return;
    const auto fieldTakesMember = [&own](Pref pref) {
        const char* key = Prefs::key(pref);
        const auto value = own->find(key);
        return value != own->end() && value->is_string() &&
               fieldTakes(key, QString::fromStdString(value->get<std::string>()));
    };
    if (own->is_object() && fieldTakesMember(Pref::Target) && fieldTakesMember(Pref::TruePeak))
        return;
    tell(QStringLiteral("preferences: \"own_standard\" %1 is not what the Target and TruePeak "
                        "fields take; dropped")
             .arg(shortDump(*own)));
    record_.erase(own);
}

void Prefs::tell(const QString& line) const {
    if (!readOnly_)
        diag(line);
}

void Prefs::refreshprefs() {
    tell(QStringLiteral("refresh"));
    setDefaults();
    saveprefs();
}

void Prefs::setDefaults() {
    const auto namesFile = [this](Pref pref) {
        const std::optional<QString> path = text(pref);
        return path && !path->isEmpty() && QFileInfo(*path).isFile();
    };
    if (!(namesFile(Pref::FFmpeg) && namesFile(Pref::FFprobe)))
        setDefaultAnalyserPaths();
    set(Pref::Version, currentVersion);
    const Json defaults = defaultMembers();
    for (const auto& [key, value] : defaults.items())
        set(key, value);
}

bool Prefs::saveprefs() {
    if (readOnly_) {
        saveError_ = QStringLiteral("the settings were only read, to be used as they are; they "
                                    "are not written back");
        return false;
    }
    diag(QStringLiteral("SAVING"));
    saveError_.clear();
    // A file that loading could not take over is written over only once a copy of it is kept.
    if (!pendingKeepSuffix_.isEmpty() && QFileInfo::exists(filePath()) &&
        !keepAside(pendingKeepSuffix_, QStringLiteral("still not kept"))) {
        saveError_ = QStringLiteral("the file held settings that could not be read, and it could "
                                    "not be copied aside (%1), so it is left as it is")
                         .arg(loadReport_.keepError);
        diag(QStringLiteral("could not write ") + filePath() + QStringLiteral(": ") + saveError_);
        return false;
    }
    pendingKeepSuffix_.clear();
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
