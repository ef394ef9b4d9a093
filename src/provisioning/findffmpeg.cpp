#include "provisioning/findffmpeg.h"

#include "provisioning/checksum.h"
#include "provisioning/downloadinfo.h"
#include "provisioning/downloadrules.h"
#include "provisioning/filesink.h"
#include "provisioning/httpsfetch.h"
#include "provisioning/sevenzipextract.h"
#include "provisioning/versionprobe.h"
#include "provisioning/zipfilewithpermissions.h"
#include "shell/appcontext.h"
#include "shell/diagnostic.h"
#include "shell/messagebox.h"
#include "shell/utf8text.h"
#include "shell/windowInit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace quorla {

namespace {

// Replaces the archive size limit for a checksum reply, which publishedChecksum() holds in memory
// whole.
constexpr qint64 kChecksumFileBytes = 64 * 1024;

// Opens several failure messages; where a cause is known, the caller adds it in brackets on a new
// line.
const QString kManually =
    QStringLiteral("Something went wrong, please install FFmpeg / FFprobe manually!");

QString failureReason(const HttpsFetch::Result& result, int stallMs, const QString& path) {
    using F = HttpsFetch::Failure;
    switch (result.failure) {
    case F::Stalled:
        return QStringLiteral("nothing arrived for %1 s").arg(stallMs / 1000.0);
    case F::Short:
        return QStringLiteral("only %1 of %2 bytes arrived")
            .arg(result.received)
            .arg(result.length);
    case F::Sink:
        return QStringLiteral("could not write %1").arg(QDir::toNativeSeparators(path));
    default:
        return QStringLiteral("the connection was lost (%1)").arg(result.detail);
    }
}

} // namespace

FindFFmpeg::FindFFmpeg(Mywindow* main) : _main(main) {
    const bool ffmpeg = tryFFmpeg(storedPath("FFmpeg"));
    const bool ffprobe = tryFFmpeg(storedPath("FFprobe"));
    if (ffmpeg && ffprobe)
        return;
    if (askuser(QStringLiteral("FFmpeg and/or FFprobe could not be found\nShall I download and "
                               "install it?\n(Nothing will work without it!)") +
                QStringLiteral("\nIt might take a while,\nbut I'll warn you when it's done.)"))) {
        QCoreApplication::processEvents();
        downloadFFmpeg();
    }
}

FindFFmpeg::~FindFFmpeg() = default;

void FindFFmpeg::downloadFFmpeg() {
    const QString system = _main->_ctx->system().toLower();
    const bool mac = system.contains(QLatin1String("darwin"));
    const bool windows = system.contains(QLatin1String("windows"));
    if (mac) {
        if (!installMacProgram(QStringLiteral("ffprobe"), "FFprobe",
                               QLatin1String(downloadrules::kMacFFprobePath)) ||
            !installMacProgram(QStringLiteral("ffmpeg"), "FFmpeg",
                               QLatin1String(downloadrules::kMacFFmpegPath)))
            return;
    }
    if (windows && !installWindows())
        return;
    if (!mac && !windows)
        warnuser(QStringLiteral("There is no download of FFmpeg for this system.\nPlease install "
                                "FFmpeg (it brings FFprobe) with the system's package manager, "
                                "for example:\nsudo apt install ffmpeg"));
    finalTest();
}

bool FindFFmpeg::installMacProgram(const QString& program, const std::string& prefKey,
                                   const QString& urlPath) {
    // The macOS host signs its builds with OpenPGP only, which a Mac cannot check out of the
    // box: the verified HTTPS connection to the host is the check here.
    const QString archive = QDir(QDir::tempPath()).filePath(program + QStringLiteral(".zip"));
    const QString url = downloadrules::downloadUrl(setting("macos_build_host"), urlPath);
    if (!download(url, archive))
        return false;

    ZipFileWithPermissions zip(archive);
    const QString applications = setting("macos_applications_folder");
    if (zip.isOpen() && zip.extract(program, applications)) {
        _main->prefs.set(prefKey, QDir(applications).filePath(program).toStdString());
        return true;
    }
    diag(QStringLiteral("could not install into ") + applications + QStringLiteral(": ") +
         zip.errorString());

    const QString folder = installFolder();
    if (zip.isOpen() && QDir().mkpath(folder) && zip.extract(program, folder)) {
        _main->prefs.set(prefKey, QDir(folder).filePath(program).toStdString());
        return true;
    }
    diag(QStringLiteral("could not install into ") + folder + QStringLiteral(": ") +
         zip.errorString());
    warnuser(kManually);
    return false;
}

bool FindFFmpeg::installWindows() {
    const QDir temp(QDir::tempPath());
    const QString host = setting("windows_build_host");
    const QString folder = installFolder();

    const QString essentials = temp.filePath(QStringLiteral("essentials.zip"));
    const QString essentialsUrl =
        downloadrules::downloadUrl(host, QLatin1String(downloadrules::kWindowsEssentialsPath));
    if (download(essentialsUrl, essentials)) {
        if (!verified(essentialsUrl, essentials))
            return false;
        return copyFromEssentials(essentials, folder);
    }

    QCoreApplication::processEvents();
    const QString full = temp.filePath(QStringLiteral("full.7z"));
    const QString fullUrl =
        downloadrules::downloadUrl(host, QLatin1String(downloadrules::kWindowsFullPath));
    if (QFileInfo::exists(full)) {
        // An archive left from an earlier run is used only when it is the published one.
        const std::optional<QByteArray> published =
            HttpsFetch::fetchSmall(QUrl(fullUrl + QLatin1String(downloadrules::kChecksumSuffix)),
                                   kChecksumFileBytes, stallTimeoutMs());
        if (Checksum::verify(full, published) == Checksum::Verdict::Mismatch) {
            diag(QStringLiteral("an old full.7z does not match its checksum; downloading again"));
            QFile::remove(full);
        } else if (!verified(fullUrl, full)) {
            return false;
        }
    }
    if (!QFileInfo::exists(full)) {
        if (!download(fullUrl, full) || !verified(fullUrl, full))
            return false;
    }
    return extractFull(full, folder);
}

bool FindFFmpeg::copyFromEssentials(const QString& archive, const QString& folder) {
    ZipFileWithPermissions zip(archive);
    QString ffmpeg;
    QString ffprobe;
    for (const QString& name : zip.names()) {
        if (name.endsWith(QLatin1String("ffmpeg.exe")))
            ffmpeg = name;
        if (name.endsWith(QLatin1String("ffprobe.exe")))
            ffprobe = name;
    }
    if (!zip.isOpen())
        diag(zip.errorString());
    if (ffmpeg.isEmpty() || ffprobe.isEmpty()) {
        warnuser(kManually);
        return false;
    }
    const QDir target(folder);
    if (!QDir().mkpath(folder) ||
        !zip.copyTo(ffmpeg, target.filePath(QStringLiteral("ffmpeg.exe"))) ||
        !zip.copyTo(ffprobe, target.filePath(QStringLiteral("ffprobe.exe")))) {
        diag(QStringLiteral("could not copy from ") + archive + QStringLiteral(": ") +
             zip.errorString());
        warnuser(kManually);
        return false;
    }
    return true;
}

bool FindFFmpeg::extractFull(const QString& archive, const QString& folder) {
    QDir().mkpath(folder);
    const QString sevenZip = _main->_ctx->get_resource(QStringLiteral("7za.exe"));
    if (sevenZip.isEmpty()) {
        diag(QStringLiteral("7za.exe is missing from the resources"));
    } else {
        const SevenZipExtract::Outcome outcome = SevenZipExtract::run(sevenZip, archive, folder);
        diag(QString::fromUtf8(outcome.standardError));
        if (!outcome.finished)
            diag(QStringLiteral("7za.exe did not run to its end"));
    }
    QFile::remove(archive);
    return true;
}

bool FindFFmpeg::verified(const QString& url, const QString& archive) {
    const std::optional<QByteArray> published =
        HttpsFetch::fetchSmall(QUrl(url + QLatin1String(downloadrules::kChecksumSuffix)),
                               kChecksumFileBytes, stallTimeoutMs());
    const Checksum::Verdict verdict = Checksum::verify(archive, published);
    if (verdict == Checksum::Verdict::Match)
        return true;
    QFile::remove(archive);
    if (verdict == Checksum::Verdict::Mismatch)
        warnuser(QStringLiteral("The downloaded archive does not match the checksum its host "
                                "publishes, so nothing was installed.\nPlease install FFmpeg / "
                                "FFprobe manually!"));
    else
        warnuser(QStringLiteral("The checksum of the downloaded archive could not be had, so it "
                                "could not be checked and nothing was installed.\nPlease install "
                                "FFmpeg / FFprobe manually!"));
    return false;
}

void FindFFmpeg::finalTest() {
    const bool ffmpeg = tryFFmpeg(storedPath("FFmpeg"));
    const bool ffprobe = tryFFmpeg(storedPath("FFprobe"));
    if (ffmpeg && ffprobe)
        warnuser(QStringLiteral("Ok, FFmpeg / FFprobe are installed!"));
}

bool FindFFmpeg::download(const QString& url, const QString& file_path) {
    const QString prefix = downloadrules::progressPrefix(file_path);
    const int stallMs = stallTimeoutMs();
    FileSink sink;
    bool begun = false;
    bool opened = false;
    HttpsFetch fetch{QUrl(url)};
    fetch.setStallTimeout(stallMs);
    const HttpsFetch::Result result = fetch.run(
        [&](qint64) {
            begun = true;
            downloadinfo = std::make_unique<quorla::downloadinfo>();
            downloadinfo->show();
            downloadinfo->showpercentage(QString());
            diag(QStringLiteral("saving to ") + QFileInfo(file_path).absoluteFilePath());
            opened = sink.open(file_path);
            return opened;
        },
        [&](const QByteArray& piece, qint64 index, qint64 length, qint64 before) {
            downloadinfo->showpercentage(
                downloadrules::progressText(prefix, index, length, before));
            return sink.write(piece);
        });

    HttpsFetch::Result outcome = result;
    if (outcome.failure == HttpsFetch::Failure::None && !sink.finish())
        outcome.failure = HttpsFetch::Failure::Sink;
    if (downloadinfo)
        downloadinfo->close();

    switch (outcome.failure) {
    case HttpsFetch::Failure::None:
        return true;
    case HttpsFetch::Failure::Status:
        warnuser(QStringLiteral("Download failed: status code %1\n%2")
                     .arg(QString::number(result.status), QString::fromUtf8(result.body)));
        return false;
    case HttpsFetch::Failure::Request:
        warnuser(QStringLiteral("Something went wrong downloading..."));
        return false;
    default:
        if (!begun) {
            warnuser(QStringLiteral("Something went wrong downloading..."));
            return false;
        }
        sink.discard();
        if (!opened) {
            warnuser(QStringLiteral("Download failed: could not write %1.")
                         .arg(QDir::toNativeSeparators(file_path)));
            return false;
        }
        warnuser(QStringLiteral("Download failed: %1.\nThe incomplete file %2 was removed.")
                     .arg(failureReason(outcome, stallMs, file_path),
                          QDir::toNativeSeparators(file_path)));
        return false;
    }
}

bool FindFFmpeg::tryFFmpeg(const QString& ff) {
    if (_main->_ctx->system().contains(QLatin1String("Darwin")))
        VersionProbe::removeQuarantine(ff);
    const VersionProbe::Outcome outcome = VersionProbe::run(ff);
    if (!outcome.finished)
        return false;
    const std::optional<QString> text = decodeUtf8Strict(outcome.standardError);
    if (!text)
        return false;
    diag(QStringLiteral("version in the answer: ") + (text->contains(QLatin1String("version"))
                                                          ? QStringLiteral("true")
                                                          : QStringLiteral("false")));
    diag(QStringLiteral("-------"));
    return text->toLower().contains(QLatin1String("version"));
}

void FindFFmpeg::warnuser(const QString& msg, const QString& thekind) {
    MessageBox::about(_main, thekind, msg);
}

bool FindFFmpeg::askuser(const QString& msg, const QString& thekind, const QString& defaultBut) {
    return MessageBox::question(_main, thekind, msg, defaultBut == QLatin1String("Yes"));
}

QString FindFFmpeg::setting(const char* key) const {
    // A setting that is missing or not text falls back on the program's built-in value.
    const AppContext::Json& settings = _main->_ctx->buildSettings();
    const auto it = settings.find(key);
    if (it != settings.end() && it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(AppContext::defaultBuildSettings().at(key).get<std::string>());
}

int FindFFmpeg::stallTimeoutMs() const {
    const AppContext::Json& settings = _main->_ctx->buildSettings();
    const auto it = settings.find("download_stall_timeout_ms");
    if (it != settings.end() && it->is_number_integer() && it->get<long long>() > 0 &&
        it->get<long long>() < 3'600'000)
        return it->get<int>();
    return HttpsFetch::kDefaultStallMs;
}

QString FindFFmpeg::storedPath(const std::string& key) const {
    return _main->prefs.text(key).value_or(QString());
}

QString FindFFmpeg::installFolder() const {
    const QString data = _main->prefs.text("prefpath").value_or(_main->prefs.folder());
    return QDir(data).filePath(QStringLiteral("FFmpeg"));
}

} // namespace quorla
