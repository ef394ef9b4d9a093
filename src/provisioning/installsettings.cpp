/*
 * Turns JSON build settings into an InstallSettings and writes the defaults out under the same
 * keys. Reading starts from a default-constructed object whose fields are overwritten one by one,
 * so a missing or unusable entry silently keeps its default. A key renamed in one direction must
 * be renamed in the other.
 */
#include "provisioning/installsettings.h"

namespace quorla {

namespace {

using Json = nlohmann::ordered_json;

// An empty string counts as text and replaces the default.
void readText(const Json& settings, const char* key, QString& value) {
    const auto it = settings.find(key);
    if (it != settings.end() && it->is_string())
        value = QString::fromStdString(it->get<std::string>());
}

// Both bounds are inclusive, and a value outside them is dropped, not clamped: a stall time of 0
// or 3600001 leaves 30000. 5000.0 is no JSON integer and is ignored too.
template <typename Number>
void readNumber(const Json& settings, const char* key, Number low, Number high, Number& value) {
    const auto it = settings.find(key);
    if (it == settings.end() || !it->is_number_integer())
        return;
    const long long number = it->get<long long>();
    // Compared before the cast, so a number too big for an int field is refused, not cut down.
    if (number >= static_cast<long long>(low) && number <= static_cast<long long>(high))
        value = static_cast<Number>(number);
}

constexpr int kHourMs = 3600 * 1000;

} // namespace

Json InstallSettings::defaultsJson() {
    const InstallSettings d;
    Json settings = Json::object();
    settings["macos_build_host"] = d.macosBuildHost.toStdString();
    settings["windows_build_host"] = d.windowsBuildHost.toStdString();
    settings["macos_applications_folder"] = d.macosApplicationsFolder.toStdString();
    settings["download_stall_timeout_ms"] = d.transfer.stallMs;
    settings["download_time_limit_ms"] = d.transfer.timeLimitMs;
    settings["download_min_bytes_per_s"] = d.transfer.minBytesPerSecond;
    settings["download_max_bytes"] = d.transfer.maxBytes;
    settings["extract_max_bytes"] = d.extractMaxBytes;
    return settings;
}

InstallSettings InstallSettings::from(const Json& buildSettings) {
    InstallSettings s;
    readText(buildSettings, "macos_build_host", s.macosBuildHost);
    readText(buildSettings, "windows_build_host", s.windowsBuildHost);
    readText(buildSettings, "macos_applications_folder", s.macosApplicationsFolder);
    HttpsFetch::Limits& t = s.transfer;
    readNumber(buildSettings, "download_stall_timeout_ms", 1, kHourMs, t.stallMs);
    readNumber(buildSettings, "download_time_limit_ms", 1, 24 * kHourMs, t.timeLimitMs);
    // Number is named because 0 and 1LL << 40 would deduce different types; 0 is allowed as it
    // turns the rate check off.
    readNumber<qint64>(buildSettings, "download_min_bytes_per_s", 0, 1LL << 40,
                       t.minBytesPerSecond);
    readNumber<qint64>(buildSettings, "download_max_bytes", 1, 1LL << 50, t.maxBytes);
    readNumber<qint64>(buildSettings, "extract_max_bytes", 1, 1LL << 50, s.extractMaxBytes);
    return s;
}

} // namespace quorla
