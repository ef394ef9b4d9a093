#pragma once

#include <memory>
#include <QString>
#include <string>

namespace quorla {

class Mywindow;
class downloadinfo;

// Tests the stored FFmpeg and FFprobe when it is made and, when either fails and the user
// agrees, downloads and installs them for the window's platform.
//
// Build settings it reads from the application frame (defaults in brackets):
// "macos_build_host" ["evermeet.cx"], "windows_build_host" ["www.gyan.dev"],
// "macos_applications_folder" ["/Applications/"], "download_stall_timeout_ms" [30000].
class FindFFmpeg {
public:
    explicit FindFFmpeg(Mywindow* main);
    ~FindFFmpeg();
    FindFFmpeg(const FindFFmpeg&) = delete;
    FindFFmpeg& operator=(const FindFFmpeg&) = delete;

    // Installs FFmpeg and FFprobe by the route of the window's platform, then tests them.
    void downloadFFmpeg();
    // Saves the body at `url` in `file_path`, with a progress dialog; true when all of it was
    // saved. A transfer that breaks off leaves no file behind.
    bool download(const QString& url, const QString& file_path);
    // True when the program answers the version probe.
    bool tryFFmpeg(const QString& ff);
    void warnuser(const QString& msg, const QString& thekind = QStringLiteral("Warning"));
    bool askuser(const QString& msg, const QString& thekind = QStringLiteral("Warning"),
                 const QString& defaultBut = QStringLiteral("Yes"));

    Mywindow* _main;
    // The progress dialog of the latest download that got a success status.
    std::unique_ptr<quorla::downloadinfo> downloadinfo;

private:
    bool installMacProgram(const QString& program, const std::string& prefKey,
                           const QString& urlPath);
    bool installWindows();
    bool copyFromEssentials(const QString& archive, const QString& folder);
    bool extractFull(const QString& archive, const QString& folder);
    // Compares a downloaded archive with the checksum its host publishes. On a mismatch, or
    // when the checksum cannot be had, tells the user and deletes the archive.
    bool verified(const QString& url, const QString& archive);
    void finalTest();

    QString setting(const char* key) const;
    int stallTimeoutMs() const;
    QString storedPath(const std::string& key) const;
    // The data folder's subfolder "FFmpeg".
    QString installFolder() const;
};

} // namespace quorla
