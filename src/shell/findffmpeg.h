#pragma once

#include "provisioning/httpsfetch.h"

#include <memory>
#include <optional>
#include <QString>
#include <QStringList>
#include <string>

class QWidget;

namespace quorla {

class AppContext;
class Prefs;
class downloadinfo;

// What the analyser check needs from the window it serves; the window hands it over and
// outlives the check.
struct ProvisioningHost {
    Prefs* prefs = nullptr;      // the stored program paths and the data folder
    AppContext* frame = nullptr; // system name, build settings and resources
    QWidget* window = nullptr;   // parent of the about boxes
};

// Tests the stored FFmpeg and FFprobe when it is made and, when either fails and the user
// agrees, downloads and installs them for the window's platform. Its build settings are read
// through InstallSettings.
class FindFFmpeg {
public:
    explicit FindFFmpeg(const ProvisioningHost& main);
    // The same, with the verdicts of a version check already run (VersionCheck).
    FindFFmpeg(const ProvisioningHost& main, bool ffmpegAnswers, bool ffprobeAnswers);
    ~FindFFmpeg();
    FindFFmpeg(const FindFFmpeg&) = delete;
    FindFFmpeg& operator=(const FindFFmpeg&) = delete;

    // Installs FFmpeg and FFprobe by the route of the window's platform, then tests them.
    void downloadFFmpeg();
    // Saves the body at `url` in `file_path`, with a progress dialog; true when all of it was
    // saved. A transfer that breaks off, is cancelled or outlives the program leaves no file
    // behind.
    bool download(const QString& url, const QString& file_path);
    // True when the program answers the version probe.
    bool tryFFmpeg(const QString& ff);
    void warnuser(const QString& msg, const QString& thekind = QStringLiteral("Warning"));
    bool askuser(const QString& msg, const QString& thekind = QStringLiteral("Warning"),
                 const QString& defaultBut = QStringLiteral("Yes"));

    ProvisioningHost _main;
    // The progress dialog of the latest download that got a success status.
    std::unique_ptr<quorla::downloadinfo> downloadinfo;

private:
    // Tells which program failed and offers the installation where there is one.
    void offer(bool ffmpegAnswers, bool ffprobeAnswers);
    bool installMacProgram(const QString& program, const std::string& prefKey,
                           const QString& urlPath);
    bool installWindows();
    bool copyFromEssentials(const QString& archive, const QString& folder);
    bool extractFull(const QString& archive, const QString& folder);
    // Moves the files of a staging folder into `folder`, the named programs first tested:
    // when one of them does not answer the version probe, the user is told, nothing is moved
    // and the answer is false.
    bool placeChecked(const QString& staging, const QStringList& programs, const QString& folder);
    // A program that was downloaded and does not run here: the user is told it was not
    // installed.
    void reportFailedCheck(const QString& program);
    // Compares a downloaded archive with the checksum its host publishes. On a mismatch, or
    // when the checksum cannot be had, tells the user and deletes the archive.
    bool verified(const QString& url, const QString& archive);
    // The published checksum text of the archive at `url`; nothing when it cannot be had.
    std::optional<QByteArray> publishedChecksum(const QString& url);
    void finalTest();
    // Notes a transfer the user cancelled or the program's quit ended: the installation stops.
    void noteStop(HttpsFetch::Failure failure);
    // Tells the user why a download failed (nothing when the program is quitting).
    void reportFailedDownload(const QString& url, const QString& file_path,
                              const HttpsFetch::Result& outcome, const HttpsFetch::Limits& limits,
                              bool begun, bool opened);

    HttpsFetch::Limits transferLimits() const;
    QString storedPath(const std::string& key) const;
    // The data folder's subfolder "FFmpeg".
    QString installFolder() const;

    // Set once a transfer of this installation was cancelled or the program quit; nothing more
    // is done then.
    bool stopped_ = false;
    // The archives this installation downloaded; removed when it fails.
    QStringList downloaded_;
};

} // namespace quorla
