#pragma once

#include "provisioning/httpsfetch.h"

#include <nlohmann/json.hpp>
#include <QString>

namespace quorla {

// The installer's build settings: where it downloads from, where macOS programs go and the
// bounds on transfers and extraction. Keys and defaults (in brackets):
//   "macos_build_host" ["evermeet.cx"], "windows_build_host" ["www.gyan.dev"],
//   "macos_applications_folder" ["/Applications/"],
//   "download_stall_timeout_ms" [30000], "download_time_limit_ms" [10800000, 3 h],
//   "download_min_bytes_per_s" [4096], "download_max_bytes" [536870912, 512 MiB],
//   "extract_max_bytes" [536870912, 512 MiB].
struct InstallSettings {
    QString macosBuildHost = QStringLiteral("evermeet.cx");
    QString windowsBuildHost = QStringLiteral("www.gyan.dev");
    QString macosApplicationsFolder = QStringLiteral("/Applications/");
    HttpsFetch::Limits transfer;
    qint64 extractMaxBytes = 512LL * 1024 * 1024; // largest zip member written (bytes)

    // The defaults as build settings members, for the application frame's settings.
    static nlohmann::ordered_json defaultsJson();
    // The settings from the build settings; a member that is missing, of the wrong type or out
    // of range keeps its default.
    static InstallSettings from(const nlohmann::ordered_json& buildSettings);
};

} // namespace quorla
