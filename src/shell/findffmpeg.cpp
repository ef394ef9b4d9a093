#include "shell/findffmpeg.h"

#include "base/diagnostic.h"
#include "base/systemname.h"
#include "prefs/prefs.h"
#include "provisioning/checksum.h"
#include "provisioning/downloadrules.h"
#include "provisioning/filesink.h"
#include "provisioning/httpsfetch.h"
#include "provisioning/installsettings.h"
#include "provisioning/sevenzipextract.h"
#include "provisioning/versionprobe.h"
#include "provisioning/zipfilewithpermissions.h"
#include "shell/appcontext.h"
#include "shell/downloadinfo.h"
#include "shell/messagebox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

namespace quorla {

namespace {

constexpr qint64 kChecksumFileBytes = 64 * 1024;

const QString kManually =
    QStringLiteral("Something went wrong, please install FFmpeg / FFprobe manually!");

// Where no build host serves the system, its package manager brings the programs.
const QString kPackageManager =
    QStringLiteral("There is no download of FFmpeg for this system.\nPlease install FFmpeg (it "
                   "brings FFprobe) with the system's package manager, for example:\nsudo apt "
                   "install ffmpeg");

// Whether a download of FFmpeg exists for the system: for macOS and Windows only.
bool downloadExists(const QString& system) {
    return runsMacOS(system) || platformForm(system) == PlatformForm::Windows;
}

// A staging folder inside `folder`, on the same file system, so that its files can be
// renamed into place.
QString stagingTemplate(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral(".quorla-staging-XXXXXX"));
}

// Renames `from` over `to`: an earlier file at `to` is removed first.
bool replaceFile(const QString& from, const QString& to) {
    const QFileInfo old(to);
    if ((old.exists() || old.isSymLink()) && !QFile::remove(to))
        return false;
    return QFile::rename(from, to);
}

QString seconds(qint64 ms) {
    return QString::number(static_cast<double>(ms) / 1000.0);
}

QString sizeText(qint64 bytes) {
    constexpr qint64 kMiB = 1024 * 1024;
    if (bytes % kMiB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / kMiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Why a transfer failed, as the end of "Download failed: ...".
QString failureReason(const HttpsFetch::Result& result, const HttpsFetch::Limits& limits,
                      const QString& path) {
    using F = HttpsFetch::Failure;
    switch (result.failure) {
    case F::Stalled:
        return QStringLiteral("nothing arrived for %1 s").arg(seconds(limits.stallMs));
    case F::TimedOut:
        return QStringLiteral("it took longer than the limit of %1 s")
            .arg(seconds(limits.timeLimitMs));
    case F::TooSlow:
        return QStringLiteral("it arrived slower than %1 bytes per second on average")
            .arg(limits.minBytesPerSecond);
    case F::TooLarge:
        return QStringLiteral("the file is larger than the limit of %1")
            .arg(sizeText(limits.maxBytes));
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

// Why a request came to nothing, as the line below "Something went wrong downloading...".
QString requestReason(const HttpsFetch::Result& result, const QString& url) {
    using E = HttpsFetch::RequestError;
    const QString host = QUrl(url).host();
    switch (result.requestError) {
    case E::Certificate:
        return QStringLiteral("The certificate of %1 could not be trusted (%2), so nothing was "
                              "downloaded.")
            .arg(host, result.detail);
    case E::Tls:
        return QStringLiteral("No secure connection could be made to %1 (%2).")
            .arg(host, result.detail);
    case E::RedirectLoop:
        return QStringLiteral("%1 redirected the download in a loop (too many redirects).")
            .arg(host);
    case E::InsecureRedirect:
        return QStringLiteral("%1 redirected the download to an insecure (plain http) address, "
                              "which is not followed.")
            .arg(host);
    case E::HostNotFound:
        return QStringLiteral("The host %1 could not be found: is this computer online?").arg(host);
    case E::Refused:
        return QStringLiteral("%1 refused the connection.").arg(host);
    case E::BadLength:
        return QStringLiteral("%1 announced a length that is not a number.").arg(host);
    case E::None:
    case E::Other:
        break;
    }
    return result.detail.isEmpty() ? QStringLiteral("No answer from %1.").arg(host)
                                   : QStringLiteral("%1 (%2)").arg(result.detail, url);
}

// Why the download target cannot be written.
QString unwritable(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    if (QFileInfo(path).isDir())
        return QStringLiteral("Download failed: %1 is a folder, not a file.").arg(native);
    return QStringLiteral("Download failed: could not write %1.").arg(native);
}

} // namespace

FindFFmpeg::FindFFmpeg(const ProvisioningHost& main) : _main(main) {
    const bool ffmpeg = tryFFmpeg(storedPath(Prefs::key(Pref::FFmpeg)));
    const bool ffprobe = tryFFmpeg(storedPath(Prefs::key(Pref::FFprobe)));
    offer(ffmpeg, ffprobe);
}

FindFFmpeg::FindFFmpeg(const ProvisioningHost& main, bool ffmpegAnswers, bool ffprobeAnswers)
    : _main(main) {
    offer(ffmpegAnswers, ffprobeAnswers);
}

void FindFFmpeg::offer(bool ffmpeg, bool ffprobe) {
    if (ffmpeg && ffprobe)
        return;
    if (!downloadExists(_main.frame->system())) {
        // Nothing to offer: the user is told which program failed and how to get it.
        QString failed;
        if (!ffmpeg)
            failed += QStringLiteral("FFmpeg could not be run at \"%1\".\n")
                          .arg(storedPath(Prefs::key(Pref::FFmpeg)));
        if (!ffprobe)
            failed += QStringLiteral("FFprobe could not be run at \"%1\".\n")
                          .arg(storedPath(Prefs::key(Pref::FFprobe)));
        warnuser(failed + kPackageManager);
        return;
    }
    if (askuser(QStringLiteral("FFmpeg and/or FFprobe could not be found\nShall I download and "
                               "install it?\n(Nothing will work without it!)") +
                QStringLiteral("\nIt might take a while,\nbut I'll warn you when it's done.)"))) {
        QCoreApplication::processEvents();
        downloadFFmpeg();
    }
}

FindFFmpeg::~FindFFmpeg() = default;

void FindFFmpeg::downloadFFmpeg() {
    stopped_ = false; // each installation can be cancelled on its own
    downloaded_.clear();
    const QString system = _main.frame->system();
    const bool mac = runsMacOS(system);
    const bool windows = platformForm(system) == PlatformForm::Windows;
    bool installed = true;
    if (mac)
        installed = installMacProgram(QStringLiteral("ffprobe"), Prefs::key(Pref::FFprobe),
                                      QLatin1String(downloadrules::kMacFFprobePath)) &&
                    installMacProgram(QStringLiteral("ffmpeg"), Prefs::key(Pref::FFmpeg),
                                      QLatin1String(downloadrules::kMacFFmpegPath));
    if (installed && windows)
        installed = installWindows();
    if (!installed) {
        // A failed installation leaves no archive behind in the temporary folder.
        for (const QString& archive : std::as_const(downloaded_))
            QFile::remove(archive);
        return;
    }
    if (!mac && !windows)
        warnuser(kPackageManager);
    finalTest();
}

bool FindFFmpeg::installMacProgram(const QString& program, const std::string& prefKey,
                                   const QString& urlPath) {
    // The macOS host signs its builds with OpenPGP only, which a Mac cannot check out of the
    // box: the verified HTTPS connection to the host is the check here.
    const QString archive = QDir(QDir::tempPath()).filePath(program + QStringLiteral(".zip"));
    const InstallSettings settings = InstallSettings::from(_main.frame->buildSettings());
    const QString url = downloadrules::downloadUrl(settings.macosBuildHost, urlPath);
    if (!download(url, archive))
        return false;

    ZipFileWithPermissions zip(archive);
    zip.setMaxMemberBytes(settings.extractMaxBytes);
    // Into the applications folder, else the data folder; each time through a staging folder
    // beside the target, so that a program that does not run here takes no one's place.
    const QString folders[] = {settings.macosApplicationsFolder, installFolder()};
    for (const QString& folder : folders) {
        if (!QDir().mkpath(folder)) {
            diag(QStringLiteral("could not make ") + folder);
            continue;
        }
        QTemporaryDir staging(stagingTemplate(folder));
        if (zip.isOpen() && staging.isValid() && zip.extract(program, staging.path())) {
            if (!tryFFmpeg(QDir(staging.path()).filePath(program))) {
                reportFailedCheck(program);
                return false;
            }
            const QString target = QDir(folder).filePath(program);
            if (replaceFile(QDir(staging.path()).filePath(program), target)) {
                _main.prefs->set(prefKey, target.toStdString());
                return true;
            }
        }
        diag(QStringLiteral("could not install into ") + folder + QStringLiteral(": ") +
             (staging.isValid() ? zip.errorString() : staging.errorString()));
    }
    warnuser(kManually + QStringLiteral("\n(") + zip.errorString() + QStringLiteral(")"));
    return false;
}

bool FindFFmpeg::installWindows() {
    const QDir temp(QDir::tempPath());
    const QString host = InstallSettings::from(_main.frame->buildSettings()).windowsBuildHost;
    const QString folder = installFolder();

    const QString essentials = temp.filePath(QStringLiteral("essentials.zip"));
    const QString essentialsUrl =
        downloadrules::downloadUrl(host, QLatin1String(downloadrules::kWindowsEssentialsPath));
    if (download(essentialsUrl, essentials)) {
        if (!verified(essentialsUrl, essentials))
            return false;
        return copyFromEssentials(essentials, folder);
    }
    if (stopped_)
        return false;

    QCoreApplication::processEvents();
    const QString full = temp.filePath(QStringLiteral("full.7z"));
    const QString fullUrl =
        downloadrules::downloadUrl(host, QLatin1String(downloadrules::kWindowsFullPath));
    // Something else at that path (a folder) is left for the download to report.
    if (QFileInfo(full).isFile()) {
        // An archive left from an earlier run is used only when it is the published one.
        const std::optional<QByteArray> published = publishedChecksum(fullUrl);
        if (stopped_)
            return false;
        if (Checksum::verify(full, published) == Checksum::Verdict::Mismatch) {
            diag(QStringLiteral("an old full.7z does not match its checksum; downloading again"));
            QFile::remove(full);
        } else if (!verified(fullUrl, full)) {
            return false;
        }
    }
    if (!QFileInfo(full).isFile()) {
        if (!download(fullUrl, full) || !verified(fullUrl, full))
            return false;
    }
    return extractFull(full, folder);
}

bool FindFFmpeg::copyFromEssentials(const QString& archive, const QString& folder) {
    ZipFileWithPermissions zip(archive);
    zip.setMaxMemberBytes(InstallSettings::from(_main.frame->buildSettings()).extractMaxBytes);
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
    QTemporaryDir staging(QDir().mkpath(folder) ? stagingTemplate(folder) : QString());
    const QDir stage(staging.path());
    if (!staging.isValid() || !zip.copyTo(ffmpeg, stage.filePath(QStringLiteral("ffmpeg.exe"))) ||
        !zip.copyTo(ffprobe, stage.filePath(QStringLiteral("ffprobe.exe")))) {
        const QString why = staging.isValid() ? zip.errorString() : staging.errorString();
        diag(QStringLiteral("could not copy from ") + archive + QStringLiteral(": ") + why);
        warnuser(kManually + QStringLiteral("\n(") + why + QStringLiteral(")"));
        return false;
    }
    return placeChecked(staging.path(),
                        {QStringLiteral("ffmpeg.exe"), QStringLiteral("ffprobe.exe")}, folder);
}

bool FindFFmpeg::placeChecked(const QString& staging, const QStringList& programs,
                              const QString& folder) {
    const QDir stage(staging);
    for (const QString& program : programs) {
        // A program copied out of an archive is made runnable for its owner (and readable and
        // runnable for others), as an installed program is.
        QFile::setPermissions(stage.filePath(program), QFile::permissions(stage.filePath(program)) |
                                                           QFile::ReadOwner | QFile::ExeOwner |
                                                           QFile::ReadGroup | QFile::ExeGroup |
                                                           QFile::ReadOther | QFile::ExeOther);
        if (!tryFFmpeg(stage.filePath(program))) {
            reportFailedCheck(program);
            return false;
        }
    }
    for (const QString& name : stage.entryList(QDir::Files | QDir::Hidden)) {
        if (!replaceFile(stage.filePath(name), QDir(folder).filePath(name))) {
            warnuser(kManually + QStringLiteral("\n(could not write %1)")
                                     .arg(QDir::toNativeSeparators(QDir(folder).filePath(name))));
            return false;
        }
    }
    return true;
}

void FindFFmpeg::reportFailedCheck(const QString& program) {
    warnuser(QStringLiteral("The downloaded %1 does not run on this computer (it does not answer "
                            "with its version), so it was not installed.\nPlease install FFmpeg "
                            "/ FFprobe manually!")
                 .arg(program));
}

bool FindFFmpeg::extractFull(const QString& archive, const QString& folder) {
    QDir().mkpath(folder);
    QTemporaryDir staging(stagingTemplate(folder));
    const QString sevenZip = _main.frame->get_resource(QStringLiteral("7za.exe"));
    SevenZipExtract::Outcome outcome;
    if (sevenZip.isEmpty()) {
        outcome.standardError = "7za.exe is missing from the program's resources";
    } else if (!staging.isValid()) {
        outcome.standardError = staging.errorString().toUtf8();
    } else {
        outcome = SevenZipExtract::run(sevenZip, archive, staging.path());
        if (!outcome.finished && outcome.standardError.isEmpty())
            outcome.standardError = "7za.exe did not run to its end";
    }
    const QString errors = QString::fromUtf8(outcome.standardError).trimmed();
    diag(errors);
    QFile::remove(archive);
    if (outcome.succeeded())
        return placeChecked(staging.path(),
                            {QStringLiteral("ffmpeg.exe"), QStringLiteral("ffprobe.exe")}, folder);
    warnuser(QStringLiteral("7-Zip could not extract FFmpeg / FFprobe from %1 (exit code %2).\n%3\n"
                            "Please install FFmpeg / FFprobe manually!")
                 .arg(QDir::toNativeSeparators(archive))
                 .arg(outcome.exitCode)
                 .arg(errors));
    return false;
}

std::optional<QByteArray> FindFFmpeg::publishedChecksum(const QString& url) {
    HttpsFetch::Limits limits = transferLimits();
    limits.maxBytes = kChecksumFileBytes;
    QByteArray text;
    const HttpsFetch::Result result = HttpsFetch::fetchSmall(
        QUrl(url + QLatin1String(downloadrules::kChecksumSuffix)), limits, text);
    noteStop(result.failure);
    if (result.failure != HttpsFetch::Failure::None)
        return std::nullopt;
    return text;
}

void FindFFmpeg::noteStop(HttpsFetch::Failure failure) {
    if (failure == HttpsFetch::Failure::Cancelled || failure == HttpsFetch::Failure::Quit)
        stopped_ = true;
}

bool FindFFmpeg::verified(const QString& url, const QString& archive) {
    const std::optional<QByteArray> published = publishedChecksum(url);
    const Checksum::Verdict verdict = Checksum::verify(archive, published);
    if (verdict == Checksum::Verdict::Match)
        return true;
    QFile::remove(archive);
    if (stopped_)
        return false;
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
    const bool ffmpeg = tryFFmpeg(storedPath(Prefs::key(Pref::FFmpeg)));
    const bool ffprobe = tryFFmpeg(storedPath(Prefs::key(Pref::FFprobe)));
    if (ffmpeg && ffprobe)
        warnuser(QStringLiteral("Ok, FFmpeg / FFprobe are installed!"));
}

bool FindFFmpeg::download(const QString& url, const QString& file_path) {
    const QString prefix = downloadrules::progressPrefix(file_path);
    FileSink sink;
    bool begun = false;
    bool opened = false;
    HttpsFetch fetch{QUrl(url)};
    fetch.setLimits(transferLimits());
    QMetaObject::Connection cancel;
    const HttpsFetch::Result result = fetch.run(
        [&](qint64) {
            begun = true;
            downloadinfo = std::make_unique<quorla::downloadinfo>();
            cancel = QObject::connect(downloadinfo.get(), &downloadinfo::cancelRequested,
                                      downloadinfo.get(), [&fetch] { fetch.cancel(); });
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

    QObject::disconnect(cancel); // the dialog stays; this transfer does not
    HttpsFetch::Result outcome = result;
    if (outcome.failure == HttpsFetch::Failure::None && !sink.finish())
        outcome.failure = HttpsFetch::Failure::Sink;
    if (downloadinfo)
        downloadinfo->close();
    if (outcome.failure == HttpsFetch::Failure::None) {
        downloaded_.append(file_path);
        return true;
    }
    sink.discard();
    noteStop(outcome.failure);
    reportFailedDownload(url, file_path, outcome, fetch.limits(), begun, opened);
    return false;
}

void FindFFmpeg::reportFailedDownload(const QString& url, const QString& file_path,
                                      const HttpsFetch::Result& outcome,
                                      const HttpsFetch::Limits& limits, bool begun, bool opened) {
    const QString native = QDir::toNativeSeparators(file_path);
    switch (outcome.failure) {
    case HttpsFetch::Failure::Quit:
        // The program is ending: no box, no further step.
        diag(QStringLiteral("download stopped by quitting: ") + url);
        return;
    case HttpsFetch::Failure::Cancelled:
        warnuser(QStringLiteral("The download was cancelled; nothing more will be installed.") +
                 (opened ? QStringLiteral("\nThe incomplete file %1 was removed.").arg(native)
                         : QString()));
        return;
    case HttpsFetch::Failure::Status:
        warnuser(QStringLiteral("Download failed: status code %1\n%2")
                     .arg(QString::number(outcome.status), QString::fromUtf8(outcome.body)));
        return;
    case HttpsFetch::Failure::Request:
        warnuser(QStringLiteral("Something went wrong downloading...\n") +
                 requestReason(outcome, url));
        return;
    case HttpsFetch::Failure::Encoded:
        warnuser(QStringLiteral("Download failed: the server sent the file encoded (%1), not as "
                                "it is stored.")
                     .arg(outcome.detail));
        return;
    default:
        break;
    }
    if (!begun) {
        // Refused before anything was written (a file announced above the size limit).
        warnuser(
            QStringLiteral("Download failed: %1.").arg(failureReason(outcome, limits, file_path)));
        return;
    }
    if (!opened) {
        warnuser(unwritable(file_path));
        return;
    }
    warnuser(QStringLiteral("Download failed: %1.\nThe incomplete file %2 was removed.")
                 .arg(failureReason(outcome, limits, file_path), native));
}

bool FindFFmpeg::tryFFmpeg(const QString& ff) {
    if (runsMacOS(_main.frame->system()))
        VersionProbe::removeQuarantine(ff);
    const VersionProbe::Outcome outcome = VersionProbe::run(ff);
    if (!outcome.finished)
        return false;
    diag(QStringLiteral("version in the answer: ") + (outcome.standardError.contains("version")
                                                          ? QStringLiteral("true")
                                                          : QStringLiteral("false")));
    diag(QStringLiteral("-------"));
    return VersionProbe::answers(outcome.standardError);
}

void FindFFmpeg::warnuser(const QString& msg, const QString& thekind) {
    MessageBox::about(_main.window, thekind, msg);
}

bool FindFFmpeg::askuser(const QString& msg, const QString& thekind, const QString& defaultBut) {
    return MessageBox::question(_main.window, thekind, msg, defaultBut == QLatin1String("Yes"));
}

HttpsFetch::Limits FindFFmpeg::transferLimits() const {
    return InstallSettings::from(_main.frame->buildSettings()).transfer;
}

QString FindFFmpeg::storedPath(const std::string& key) const {
    return _main.prefs->text(key).value_or(QString());
}

QString FindFFmpeg::installFolder() const {
    const QString data = _main.prefs->text(Pref::PrefPath).value_or(_main.prefs->folder());
    return QDir(data).filePath(QStringLiteral("FFmpeg"));
}

} // namespace quorla
