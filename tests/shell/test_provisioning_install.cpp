// The analyser check, the download with its progress dialog and the installation routes of
// macOS and Windows, driven end to end on this machine: the platform, the build hosts (a real
// HTTPS server on loopback) and the applications folder are injected; the question is answered
// by the test.
#include "archivebuilder.h"
#include "shell/appcontext.h"
#include "shell/downloadinfo.h"
#include "shell/findffmpeg.h"
#include "shell/messagebox.h"
#include "shell/windowInit.h"
#include "support/httpstestserver.h"
#include "support/testenv.h"
#include "support/wait.h"
#include "support/windowaccess.h"

#include <functional>
#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

using quorla::test::WindowAccess;

namespace quorla {
namespace {

using test::kPatientStallMs;
using test::kStallMs;

// The message texts are compared whole or by their beginning, so a change of wording in the
// installer has to be repeated here.
const QString kQuestion = QStringLiteral(
    "FFmpeg and/or FFprobe could not be found\nShall I download and install it?\n(Nothing will "
    "work without it!)\nIt might take a while,\nbut I'll warn you when it's done.)");
const QString kInstalled = QStringLiteral("Ok, FFmpeg / FFprobe are installed!");
const QString kManually =
    QStringLiteral("Something went wrong, please install FFmpeg / FFprobe manually!");
const QString kSomethingWrong = QStringLiteral("Something went wrong downloading...");

// The request paths of the four archives. The macOS route fetches two zips, one for each program;
// the Windows route fetches the first of the next two and falls back to the second. Windows
// archives have their checksum at the same path with ".sha256" appended.
const QString kMacProbeZip = QStringLiteral("/ffmpeg/getrelease/ffprobe/zip");
const QString kMacFFmpegZip = QStringLiteral("/ffmpeg/getrelease/ffmpeg/zip");
const QString kEssentials = QStringLiteral("/ffmpeg/builds/ffmpeg-release-essentials.zip");
const QString kFull = QStringLiteral("/ffmpeg/builds/ffmpeg-release-full.7z");

// Builds a shell script that passes the version probe: it prints a line containing "version" to
// standard error, the stream the probe reads. The first line, "#!/bin/sh" and its newline, is
// exactly 10 bytes. Callers of writeScript cut it off with mid(10), because writeScript puts that
// line there itself; the installed files later compare equal to the full text.
QByteArray answering(const char* name) {
    return QByteArray("#!/bin/sh\necho '") + name + " version 6.0-quorla-test' >&2\n";
}

// The digest as 64 lowercase hex digits, the form in which the test server publishes checksums.
QByteArray sha256Of(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Returns the permission bits including set-user-ID, set-group-ID and sticky (mask 07777), so a
// test can see that 04755 became 0755. If stat fails the result is 0xffffffff, which no masked
// mode can equal, so a missing file fails the comparison.
unsigned modeOf(const QString& path) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    return ::stat(native.constData(), &st) == 0 ? st.st_mode & 07777 : 0xffffffffu;
}

// The server, the context and the window are made once for the suite and shared. Whatever a case
// may change in them, such as settings, stored paths, served files and the prepared answer, is set
// back in SetUp, so the cases do not depend on their order. Each case has its own work folder and
// its own temporary folder.
class Provision : public ::testing::Test {
protected:
    // The data home comes before the context and the window, which are made while it is in force.
    // If the server does not start, the assertion leaves this function early and the window stays
    // null.
    static void SetUpTestSuite() {
        server = new test::HttpsTestServer;
        ASSERT_TRUE(server->start()) << server->error().toStdString();
        server->trustAuthority();
        home = new test::PrivateDataHome;
        resources = new QTemporaryDir;
        // 7-Zip's console program for Windows, played by Debian's 7-Zip.
        test::writeScript(resources->path(), QStringLiteral("7za.exe"), "exec 7z \"$@\"\n");
        context = new AppContext(resources->path(), QStringLiteral("Linux"));
        // Copied before any case has changed a setting; SetUp assigns this copy back.
        builtIn = new AppContext::Json(context->buildSettings());
        window = new Mywindow(context);
        // The window's own check fires once after 600 ms; let it pass before the tests.
        ASSERT_TRUE(
            test::waitUntil([] { return WindowAccess::findff(*window) != nullptr; }, 10'000));
        // Discards whatever the window's own check had to say, so the first case does not find it
        // among its own messages.
        MessageBox::takeShown();
    }

    static void TearDownTestSuite() {
        // Taken down in the reverse order of creation: the window holds a pointer to the context,
        // so it goes first.
        delete window;
        delete builtIn;
        delete context;
        delete resources;
        delete home;
        // Has to come before the delete, since it is a call on the server itself.
        server->untrust();
        delete server;
        window = nullptr;
    }

    void SetUp() override {
        // Without a window there are no preferences to store paths in, and nearly every helper
        // below reaches through it.
        if (!window)
            GTEST_SKIP() << "no window";
        ASSERT_TRUE(work.isValid() && temp.isValid());
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toUtf8());
        // Proves that TMPDIR took effect. The downloads go to QDir::tempPath(), and several cases
        // check that nothing is left there, which would mean nothing if the files went elsewhere.
        ASSERT_EQ(QDir::tempPath(), QDir(temp.path()).canonicalPath());

        context->setSystem(QStringLiteral("Linux"));
        // Every case starts from the built-in settings, whatever the one before it changed.
        AppContext::Json& settings = context->buildSettings();
        // The reference points into the context, so this assignment replaces the live settings.
        // The lines that follow must stay below it, or their values would be overwritten.
        settings = *builtIn;
        // Both routes are sent to the loopback server. Each build host setting is replaced, so
        // neither installation route reaches out to the network.
        settings["macos_build_host"] = server->host().toStdString();
        settings["windows_build_host"] = server->host().toStdString();
        // The trailing slash belongs to the setting; the expected paths are formed by appending
        // the program name directly to it.
        settings["macos_applications_folder"] = (work.path() + "/Applications/").toStdString();
        // The long stall time keeps a slow machine from ending transfers that are not about
        // stalling. Cases about stalling set kStallMs themselves.
        settings["download_stall_timeout_ms"] = kPatientStallMs;

        // Two programs that pass the probe are stored by default, so creating a FindFFmpeg asks
        // nothing. quietFinder relies on this.
        ffmpeg = test::writeScript(work.filePath("bin"), "ffmpeg", answering("ffmpeg").mid(10));
        ffprobe = test::writeScript(work.filePath("bin"), "ffprobe", answering("ffprobe").mid(10));
        setStored(ffmpeg, ffprobe);
        // The data folder is shared by the suite, so programs installed by an earlier case would
        // otherwise still be there and satisfy or spoil the checks of this one.
        QDir(installFolder()).removeRecursively();
        // Four paths with four suffixes each make 16 possible files. A forgotten ".trickle" would
        // slow down a later case, and a forgotten archive would turn an expected 404 into a
        // download.
        for (const QString& path : {kMacProbeZip, kMacFFmpegZip, kEssentials, kFull})
            for (const char* suffix : {"", ".sha256", ".trickle", ".sha256.trickle"})
                unserve(path + suffix);
        // The default answer is No, so a case that wants an installation from the constructor has
        // to say so first.
        MessageBox::setAnswer(false);
        MessageBox::takeShown();
        // The server's log keeps growing through the suite; requests() returns only what comes
        // after this mark.
        requestMark = server->requests().size();
    }

    // The environment is put back here, while the temp member still exists; its folder is removed
    // only when the test object is destroyed.
    void TearDown() override {
        qputenv("TMPDIR", previousTmp);
        MessageBox::setAnswer(false);
        MessageBox::takeShown();
        context->setSystem(QStringLiteral("Linux"));
    }

    // The constructor of FindFFmpeg checks the stored programs, so a case that wants that check to
    // fail has to store its paths before it creates the finder. The test at the end of an
    // installation reads the stored paths again, so later changes count too.
    static void setStored(const QString& ffmpegPath, const QString& ffprobePath) {
        WindowAccess::prefs(*window).set("FFmpeg", ffmpegPath.toStdString());
        WindowAccess::prefs(*window).set("FFprobe", ffprobePath.toStdString());
    }
    // Hands the finder the same preferences that stored() reads, so what an installation records
    // can be checked without asking the finder.
    static ProvisioningHost host() { return {&WindowAccess::prefs(*window), context, window}; }
    static QString stored(const char* key) {
        return WindowAccess::prefs(*window).text(key).value_or("<none>");
    }
    // The folder inside the data folder that receives the programs on Windows, and on macOS when
    // the applications folder cannot be used.
    static QString installFolder() {
        return QDir(WindowAccess::prefs(*window).text("prefpath").value_or(QString()))
            .filePath("FFmpeg");
    }
    // Removes the file below the server's root, so the next request for the path is answered with
    // status 404. A file that does not exist is no error here, as the result is not looked at.
    static void unserve(const QString& path) { QFile::remove(server->root() + path); }
    // Publishes the digest of exactly the bytes served, as a bare line of hex digits. Cases that
    // need a wrong or missing checksum write or remove the ".sha256" file themselves.
    static void serveWithChecksum(const QString& path, const QByteArray& content) {
        server->serve(path, content);
        server->serve(path + ".sha256", sha256Of(content) + "\n");
    }
    // Serves the file's first 8192 bytes at once, then one byte every 100 ms; no minimum rate
    // ends it.
    static void serveTrickling(const QString& path, const QByteArray& content) {
        // At this pace a file of 100,000 bytes has 91,808 left after the first 8192 and would need
        // about two and a half hours, so in practice only the event under test ends the transfer.
        server->serve(path, content);
        server->serve(path + ".trickle", "100");
        context->buildSettings()["download_min_bytes_per_s"] = 0;
    }
    // Runs `act` once, from the event loop, as soon as `ready` holds (looked at every 10 ms):
    // for what a test does while a transfer runs in a nested event loop.
    void whenTrue(std::function<bool()> ready, std::function<void()> act) {
        // The timer is a child of pollers, so if the condition never holds it still goes away with
        // the test and cannot act on a later one.
        auto* poll = new QTimer(&pollers);
        // Everything is captured by value, because whenTrue has returned long before the first
        // timeout.
        QObject::connect(poll, &QTimer::timeout, poll, [poll, ready, act] {
            if (!ready())
                return;
            // The timer is stopped before act runs, since act may itself run an event loop in
            // which the timer would fire again. It is deleted later rather than here, because this
            // lambda is running from its signal and owns the captured functions.
            poll->stop();
            poll->deleteLater();
            act();
        });
        poll->start(10);
    }

    // The server's request lines since the test began.
    QStringList requests() const { return server->requests().mid(requestMark); }
    // The downloads take fixed names in the temporary folder, such as "ffmpeg.zip",
    // "essentials.zip" and "full.7z", so a test can plant a file there or look for what is left.
    QString tempFile(const QString& name) const { return QDir(temp.path()).filePath(name); }

    // A check whose stored programs pass: nothing is asked, nothing is shown.
    std::unique_ptr<FindFFmpeg> quietFinder() {
        // The constructor runs the check on the stored paths. A case that has stored a failing
        // program has to create its finder directly, as the expectation below would fail.
        auto finder = std::make_unique<FindFFmpeg>(host());
        EXPECT_TRUE(MessageBox::takeShown().isEmpty());
        return finder;
    }

    // Keeps only the wording of the boxes, in the order they were shown, so that a whole sequence
    // can be compared in one expectation.
    static QStringList texts(const QList<MessageBox::Shown>& boxes) {
        QStringList list;
        for (const MessageBox::Shown& box : boxes)
            list << box.text;
        return list;
    }

    // A zip holding one program for the macOS route.
    static QByteArray macZip(const QString& member, quint32 attributes, const QByteArray& body) {
        const QByteArray zip = test::zipBytes({{member, body, attributes}});
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_FALSE(zip.isEmpty());
        return zip;
    }

    // A 7z archive with executables in folders and a text file beside them.
    QByteArray fullArchive() {
        QTemporaryDir stage;
        // The programs are written without mid's first 10 bytes and get them back from
        // writeScript, so the extracted files equal answering() byte for byte.
        test::writeScript(stage.filePath("ffmpeg-7/bin"), "ffmpeg.exe",
                          answering("ffmpeg").mid(10));
        test::writeScript(stage.filePath("ffmpeg-7/bin"), "ffprobe.exe",
                          answering("ffprobe").mid(10));
        QDir().mkpath(stage.filePath("ffmpeg-7/doc"));
        QFile doc(stage.filePath("ffmpeg-7/doc/readme.txt"));
        EXPECT_TRUE(doc.open(QIODevice::WriteOnly));
        doc.write("read me");
        // Closing flushes the buffered text to disk before 7z reads the folder.
        doc.close();
        QProcess sevenZip;
        // Running inside the stage folder makes the member names relative, such as
        // "ffmpeg-7/bin/ffmpeg.exe".
        sevenZip.setWorkingDirectory(stage.path());
        sevenZip.start("7z", {"a", "-bd", "full.7z", "ffmpeg-7"});
        EXPECT_TRUE(sevenZip.waitForFinished(30'000));
        EXPECT_EQ(sevenZip.exitCode(), 0) << sevenZip.readAllStandardError().toStdString();
        // The bytes are read into memory before the stage folder is deleted at the end of this
        // function.
        return test::readBytes(stage.filePath("full.7z"));
    }

    static test::HttpsTestServer* server;
    static test::PrivateDataHome* home;
    static QTemporaryDir* resources;
    static AppContext* context;
    static AppContext::Json* builtIn; // the context's settings as it was made
    static Mywindow* window;

    QObject pollers; // the timers of whenTrue, which end with the case
    QTemporaryDir work;
    QTemporaryDir temp;
    QByteArray previousTmp;
    int requestMark = 0;
    QString ffmpeg;
    QString ffprobe;
};

// Definitions of the static members. They start as null, and SetUp uses the null window as its
// sign that the suite was not set up.
test::HttpsTestServer* Provision::server = nullptr;
test::PrivateDataHome* Provision::home = nullptr;
QTemporaryDir* Provision::resources = nullptr;
AppContext* Provision::context = nullptr;
AppContext::Json* Provision::builtIn = nullptr;
Mywindow* Provision::window = nullptr;

// ---- the check at construction ----

TEST_F(Provision, PassingProgramsAreTestedSilently) {
    // The odd capitals show that the probe looks for "version" without regard to case.
    setStored(test::writeScript(work.path(), "a", "echo 'FFmpeg VeRsIoN 6' >&2\n"),
              test::writeScript(work.path(), "b", "echo 'ffprobe VERSION 6' >&2\n"));
    // Creating the finder is the whole test, since the check runs in its constructor.
    FindFFmpeg finder(host());
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

// Where a download exists (Windows, macOS).
TEST_F(Provision, AFailingProgramAsksAndNoLeavesEverything) {
    const QString missing = work.filePath("missing/ffprobe");
    // Only FFprobe is missing: one failing program of the two is enough to raise the question.
    setStored(ffmpeg, missing);
    context->setSystem(QStringLiteral("Windows"));
    FindFFmpeg finder(host());
    const QList<MessageBox::Shown> boxes = MessageBox::takeShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].question);
    EXPECT_EQ(boxes[0].title, "Warning");
    EXPECT_EQ(boxes[0].text, kQuestion);
    // With the answer No, even the path that does not work is kept as the user stored it.
    EXPECT_EQ(stored("FFmpeg"), ffmpeg);
    EXPECT_EQ(stored("FFprobe"), missing);
}

TEST_F(Provision, TryFFmpegAnswersOnlyForVersionOnValidStandardError) {
    const auto finder = quietFinder();
    struct Case {
        QString path;
        bool answers;
    };
    // The "crash" script prints the word and then kills itself, and still counts, so the exit
    // status plays no part. "stdout" uses the wrong stream. "latin1" prints the byte octal 351
    // followed by a newline, which is not valid UTF-8, so the output is refused although it
    // contains "version". The last three are an empty path, a folder and a file that does not
    // exist.
    const Case cases[] = {
        {ffmpeg, true},
        {test::writeScript(work.path(), "crash", "echo 'version' >&2\nkill -9 $$\n"), true},
        {test::writeScript(work.path(), "stdout", "echo 'ffmpeg version 6'\n"), false},
        {test::writeScript(work.path(), "latin1", "printf 'version \\351\\n' >&2\n"), false},
        {QString(), false},
        {work.path(), false},
        {work.filePath("missing"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(finder->tryFFmpeg(c.path), c.answers) << c.path.toStdString();
}

TEST_F(Provision, QuarantineIsRemovedOnDarwinOnly) {
    const QString bin = work.filePath("path");
    const QString log = work.filePath("xattr.log");
    test::writeScript(bin, "xattr", QString("printf '%s\\n' \"$@\" >> '%1'\nexit 1\n").arg(log));
    const test::ScopedVariable searchPath("PATH", bin.toUtf8() + ":" + qgetenv("PATH"));
    const auto finder = quietFinder();
    context->setSystem("Darwin");
    // The finder was created under "Linux", so this also shows that the system is looked up at
    // each call and not remembered from construction.
    const bool darwin = finder->tryFFmpeg(ffmpeg);
    context->setSystem("Linux");
    const bool linux = finder->tryFFmpeg(ffmpeg);
    EXPECT_TRUE(darwin); // a failing xattr does not matter
    EXPECT_TRUE(linux);
    // Three lines mean exactly one call. The check in the constructor and the probe under "Linux"
    // have added nothing.
    EXPECT_EQ(test::readText(log), "-dr\ncom.apple.quarantine\n" + ffmpeg + "\n");
}

// ---- the download ----

TEST_F(Provision, TenPiecesShowZeroToNinetyPercent) {
    const auto finder = quietFinder();
    const QString target = tempFile("ffmpeg.zip");
    ASSERT_TRUE(finder->download(server->url("/case/pieces/10"), target));
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    // Ten pieces of 8192 bytes make 81920 bytes.
    EXPECT_EQ(test::readBytes(target), test::HttpsTestServer::pattern(81920));

    downloadinfo* dialog = finder->downloadinfo.get();
    ASSERT_NE(dialog, nullptr);
    QStringList expected{""}; // "downloading" is replaced right after showing
    // The text shows how much had arrived before the current piece: the first of ten shows 0%, and
    // the tenth shows 73728 of 81920 bytes, which is 90%. So 100% is never shown, and the list
    // holds the empty text and ten percentages.
    for (int percent = 0; percent <= 90; percent += 10)
        expected << QString("downloading FFmpeg: %1%").arg(percent);
    EXPECT_EQ(dialog->shownTexts(), expected);
    EXPECT_EQ(dialog->windowTitle(), "Download info");
    EXPECT_EQ(dialog->label, dialog->findChild<QLabel*>("label_info"));
    EXPECT_EQ(dialog->size(), QSize(324, 89));
    EXPECT_EQ(dialog->parent(), nullptr);
    EXPECT_FALSE(dialog->isModal());
    // The dialog object outlives the transfer, which is why its texts can still be read here, but
    // it is hidden once the download has ended.
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(Provision, ErrorStatusShowsCodeAndBodyAndWritesNothing) {
    const auto finder = quietFinder();
    const QString target = tempFile("ffprobe.zip");
    EXPECT_FALSE(finder->download(server->url("/nothing/here"), target));
    // The body of the error answer is shown below the status code; this text comes from the test
    // server.
    EXPECT_EQ(texts(MessageBox::takeShown()),
              QStringList{"Download failed: status code 404\nno such file: /nothing/here"});
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(finder->downloadinfo, nullptr); // no dialog without a success status
}

TEST_F(Provision, FailedTransfersReportAndLeaveNoFile) {
    // No case here is about the rate, which would otherwise be judged from one stall time on.
    context->buildSettings()["download_min_bytes_per_s"] = 0;
    const auto finder = quietFinder();
    struct Case {
        QString url;
        int stallMs;
        QString message; // the start of the one message shown
    };
    // In "short" the server announces 81920 bytes and ends after 20000. In "slow" it goes quiet
    // for longer than the short stall time. Port 1 on loopback has no listener, so the connection
    // is refused. The first case is a redirect to plain http, which is not followed.
    const Case cases[] = {
        {server->url("/case/redirect-http/case/pieces/2"), kPatientStallMs, kSomethingWrong},
        {server->url("/case/badlength"), kPatientStallMs, kSomethingWrong},
        {"https://127.0.0.1:1/full.7z", kPatientStallMs, kSomethingWrong},
        {server->url("/case/status/500"), kPatientStallMs,
         "Download failed: status code 500\nstatus page 500"},
        {server->url("/case/short/81920/20000"), kPatientStallMs,
         "Download failed: only 20000 of 81920 bytes arrived.\nThe incomplete file "},
        {server->url("/case/slow/30"), kStallMs, "Download failed: nothing arrived for 1 s.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // Set again for each case, because the stall time is read from the settings when a
        // download runs, and only the last case wants the short one.
        context->buildSettings()["download_stall_timeout_ms"] = c.stallMs;
        const QString target = tempFile("full.7z");
        EXPECT_FALSE(finder->download(c.url, target));
        const QStringList shown = texts(MessageBox::takeShown());
        // Exactly one message: a failure is neither silent nor reported twice. The ASSERT also
        // guards the access to shown[0].
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].startsWith(c.message)) << shown[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(target));
    }
}

TEST_F(Provision, AnUnwritableTargetIsReported) {
    const auto finder = quietFinder();
    // The folder "no/folder" does not exist, and the download does not create it.
    EXPECT_FALSE(finder->download(server->url("/case/pieces/2"), tempFile("no/folder/ffmpeg.zip")));
    const QStringList shown = texts(MessageBox::takeShown());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("Download failed: could not write ")) << shown[0].toStdString();
    EXPECT_FALSE(shown[0].contains("removed")); // nothing was written, nothing removed
}

// ---- macOS ----

TEST_F(Provision, MacRouteInstallsIntoApplicationsWithPermissionBits) {
    context->setSystem("Darwin");
    // The archive carries set-user-ID together with 0755, and the second one a mode other than
    // 0755, so the test can tell bits taken from the archive from a fixed default.
    server->serve(kMacProbeZip, macZip("ffprobe", test::unixFile(04755), answering("ffprobe")));
    server->serve(kMacFFmpegZip, macZip("ffmpeg", test::unixFile(0750), answering("ffmpeg")));
    setStored("/nowhere/ffmpeg", "/nowhere/ffprobe");
    // With Yes as the answer the constructor goes on to install, and everything has finished when
    // it returns.
    MessageBox::setAnswer(true);
    FindFFmpeg finder(host());

    EXPECT_EQ(texts(MessageBox::takeShown()), (QStringList{kQuestion, kInstalled}));
    const QString apps = work.path() + "/Applications/";
    EXPECT_EQ(stored("FFprobe"), apps + "ffprobe");
    EXPECT_EQ(stored("FFmpeg"), apps + "ffmpeg");
    EXPECT_EQ(modeOf(apps + "ffprobe"), 0755u); // set-user-ID dropped
    EXPECT_EQ(modeOf(apps + "ffmpeg"), 0750u);
    EXPECT_EQ(test::readBytes(apps + "ffmpeg"), answering("ffmpeg"));
    // Both archives stay in the temporary folder.
    EXPECT_TRUE(QFileInfo::exists(tempFile("ffprobe.zip")));
    EXPECT_TRUE(QFileInfo::exists(tempFile("ffmpeg.zip")));
    // The dialog of the last transfer is still held by the finder; its final text names FFmpeg.
    EXPECT_TRUE(finder.downloadinfo->shownTexts().last().startsWith("downloading FFmpeg: "));
}

TEST_F(Provision, MacRouteFallsBackToTheDataFolder) {
    context->setSystem("Darwin");
    // An applications folder below a plain file can never be made.
    QFile blocker(work.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A path below a plain file cannot be created whoever runs the test, whereas removed write
    // permission would not stop root.
    context->buildSettings()["macos_applications_folder"] =
        (work.path() + "/blocker/Applications/").toStdString();
    server->serve(kMacProbeZip, macZip("ffprobe", test::unixFile(0755), answering("ffprobe")));
    server->serve(kMacFFmpegZip, macZip("ffmpeg", test::unixFile(0755), answering("ffmpeg")));
    const auto finder = quietFinder();
    // Called directly, this skips the question, so the only message is the one about success.
    finder->downloadFFmpeg();

    EXPECT_EQ(texts(MessageBox::takeShown()), QStringList{kInstalled});
    EXPECT_EQ(stored("FFprobe"), installFolder() + "/ffprobe");
    EXPECT_EQ(stored("FFmpeg"), installFolder() + "/ffmpeg");
    EXPECT_EQ(modeOf(installFolder() + "/ffmpeg"), 0755u);
}

TEST_F(Provision, MacFailedFFmpegDownloadKeepsTheFFprobeInstallation) {
    context->setSystem("Darwin");
    // Only FFprobe is served. It is installed first, so the route fails at its second half.
    server->serve(kMacProbeZip, macZip("ffprobe", test::unixFile(0755), answering("ffprobe")));
    const auto finder = quietFinder();
    finder->downloadFFmpeg();

    EXPECT_EQ(texts(MessageBox::takeShown()),
              QStringList{"Download failed: status code 404\nno such file: " + kMacFFmpegZip});
    // Each path is stored once its own program is in place, so the half that worked stays recorded
    // while FFmpeg keeps its old path.
    EXPECT_EQ(stored("FFprobe"), work.path() + "/Applications/ffprobe");
    EXPECT_EQ(stored("FFmpeg"), ffmpeg);
    // The installation failed: no archive stays in the temporary folder.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(Provision, MacArchiveWithoutTheProgramIsReported) {
    context->setSystem("Darwin");
    // On macOS the member has to be named exactly "ffprobe"; the same name inside a folder is not
    // taken.
    server->serve(kMacProbeZip, macZip("bin/ffprobe", test::unixFile(0755), answering("ffprobe")));
    const auto finder = quietFinder();
    finder->downloadFFmpeg();
    const QStringList shown = texts(MessageBox::takeShown());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], kManually + "\n(no member named ffprobe)");
    EXPECT_EQ(stored("FFprobe"), ffprobe);
    EXPECT_FALSE(QFileInfo::exists(work.path() + "/Applications/ffprobe"));
    EXPECT_FALSE(QFileInfo::exists(tempFile("ffprobe.zip")));
}

// A downloaded program that does not answer the version probe takes no one's place: the user
// is told, the stored paths and the programs already there stay, no archive and no staging
// folder is left behind.
TEST_F(Provision, ADownloadedProgramThatDoesNotRunIsNotInstalled) {
    // Runs without error but prints to standard output and without the word "version", so it fails
    // the probe.
    const QByteArray silent = "#!/bin/sh\necho 'no answer here'\n";
    const QString apps = work.path() + "/Applications/";
    QDir().mkpath(apps);
    QFile kept(apps + "ffprobe");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("the program that was there");
    kept.close();
    // FFmpeg would pass and FFprobe does not. Neither may be installed on Windows, which the two
    // checks for the .exe files below show.
    const QByteArray zip = test::zipBytes({{"bin/ffmpeg.exe", answering("ffmpeg"), std::nullopt},
                                           {"bin/ffprobe.exe", silent, std::nullopt}});
    ASSERT_FALSE(zip.isEmpty());
    const struct {
        const char* system;
        const char* program;
        QString folder;
    } cases[] = {{"Darwin", "ffprobe", apps}, {"Windows", "ffprobe.exe", installFolder()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        context->setSystem(c.system);
        // Both routes' files are served in both rounds; the system that is set decides which of
        // them is fetched.
        server->serve(kMacProbeZip, macZip("ffprobe", test::unixFile(0755), silent));
        serveWithChecksum(kEssentials, zip);
        const auto finder = quietFinder();
        finder->downloadFFmpeg();
        const QStringList shown = texts(MessageBox::takeShown());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("The downloaded %1 does not run on this "
                                                       "computer")
                                            .arg(c.program)))
            << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains("it was not installed"));
        EXPECT_EQ(stored("FFmpeg"), ffmpeg);
        EXPECT_EQ(stored("FFprobe"), ffprobe);
        // The new program is tried before it replaces anything, so the file already at the
        // destination still has its old content.
        EXPECT_EQ(test::readBytes(apps + "ffprobe"), "the program that was there");
        EXPECT_FALSE(QFileInfo::exists(installFolder() + "/ffmpeg.exe"));
        EXPECT_FALSE(QFileInfo::exists(installFolder() + "/ffprobe.exe"));
        // The staging folder would lie in the destination folder itself, so that is where the
        // search for it looks, hidden entries included.
        EXPECT_TRUE(QDir(c.folder)
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                        .filter("staging")
                        .isEmpty());
        EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

// A download refused for its certificate or its redirects says so, not only that something
// went wrong.
TEST_F(Provision, RefusedDownloadsGiveTheirReason) {
    const auto finder = quietFinder();
    const struct {
        QString url;
        bool untrusted;
        QString reason;
    } cases[] = {
        {server->url("/case/pieces/2"), true,
         "The certificate of 127.0.0.1 could not be trusted ("},
        {server->url("/case/loop/a"), false, "127.0.0.1 redirected the download in a loop"},
        {server->url("/case/redirect-http/case/pieces/2"), false,
         "redirected the download to an insecure (plain http) address"},
        {"https://127.0.0.1:1/full.7z", false, "127.0.0.1 refused the connection."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // The authority is withdrawn for this one download and put back straight after it. That
        // has to happen before the ASSERT below can leave the test, because the server is shared
        // with the cases that follow.
        if (c.untrusted)
            server->untrust();
        EXPECT_FALSE(finder->download(c.url, tempFile("ffmpeg.zip")));
        if (c.untrusted)
            server->trustAuthority();
        const QStringList shown = texts(MessageBox::takeShown());
        ASSERT_EQ(shown.size(), 1);
        // The general message comes first and the particular reason on the lines after it.
        EXPECT_TRUE(shown[0].startsWith(kSomethingWrong + "\n")) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(c.reason)) << shown[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(tempFile("ffmpeg.zip")));
    }
}

// ---- Windows ----

TEST_F(Provision, WindowsZipRouteCopiesTheLastMatchingEntries) {
    context->setSystem("Windows");
    // Two entries end in ffmpeg.exe, and the later one, marked "# 7", is the one that must be
    // installed. "ffmpeg.exe.txt" only contains the name and must not match.
    const QByteArray zip =
        test::zipBytes({{"ffmpeg-6/bin/ffmpeg.exe", answering("ffmpeg") + "# 6\n", std::nullopt},
                        {"ffmpeg-7/bin/ffprobe.exe", answering("ffprobe") + "# 7\n", std::nullopt},
                        {"ffmpeg-7/doc/ffmpeg.exe.txt", "doc", std::nullopt},
                        {"ffmpeg-7/bin/ffmpeg.exe", answering("ffmpeg") + "# 7\n", std::nullopt}});
    ASSERT_FALSE(zip.isEmpty());
    serveWithChecksum(kEssentials, zip);
    // Stored paths outside the data folder stay; the final test runs on them.
    MessageBox::setAnswer(true);
    // The missing FFprobe makes the check fail, which raises the question and, with Yes, starts
    // the installation.
    setStored(ffmpeg, work.filePath("missing.exe"));
    FindFFmpeg finder(host());

    // No success message: the programs were copied, but the final test runs on the stored paths,
    // and missing.exe still does not exist.
    EXPECT_EQ(texts(MessageBox::takeShown()), QStringList{kQuestion});
    EXPECT_EQ(test::readBytes(installFolder() + "/ffmpeg.exe"), answering("ffmpeg") + "# 7\n");
    EXPECT_EQ(test::readBytes(installFolder() + "/ffprobe.exe"), answering("ffprobe") + "# 7\n");
    EXPECT_EQ(stored("FFprobe"), work.filePath("missing.exe"));
    EXPECT_TRUE(QFileInfo::exists(tempFile("essentials.zip")));

    // With stored programs that do run, the same installation ends with the success message, so
    // the stored paths alone made the difference.
    setStored(ffmpeg, ffprobe);
    finder.downloadFFmpeg();
    EXPECT_EQ(texts(MessageBox::takeShown()), QStringList{kInstalled});
}

TEST_F(Provision, WindowsArchiveThatCannotBeVerifiedInstallsNothing) {
    context->setSystem("Windows");
    const QByteArray archive = test::zipBytes(
        {{"bin/ffmpeg.exe", "ffmpeg", std::nullopt}, {"bin/ffprobe.exe", "ffprobe", std::nullopt}});
    ASSERT_FALSE(archive.isEmpty());
    struct Case {
        std::optional<QByteArray> published;
        QString message;
    };
    // The first checksum is well formed, 64 digits and a file name, but belongs to other bytes.
    // The second is not there at all, and the third is a web page without a digest. The last two
    // give the same message, as in both no checksum could be obtained.
    const Case cases[] = {
        {QByteArray(64, 'f') + "  ffmpeg-release-essentials.zip\n", "does not match"},
        {std::nullopt, "could not be had"},
        {QByteArray("<html>moved</html>"), "could not be had"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        server->serve(kEssentials, archive);
        if (c.published)
            server->serve(kEssentials + ".sha256", *c.published);
        else
            unserve(kEssentials + ".sha256");
        const auto finder = quietFinder();
        finder->downloadFFmpeg();
        const QStringList shown = texts(MessageBox::takeShown());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains(c.message)) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains("nothing was installed"));
        EXPECT_FALSE(QFileInfo::exists(tempFile("essentials.zip")));
        EXPECT_FALSE(QFileInfo::exists(installFolder()));
    }
    // A failed verification ends the installation, whereas an archive that cannot be downloaded
    // leads on to the full one.
    EXPECT_TRUE(requests().filter(kFull).isEmpty()); // no fallback either
}

TEST_F(Provision, WindowsZipWithoutFFprobeWritesNothing) {
    context->setSystem("Windows");
    // Member names are compared with regard to case, so FFPROBE.EXE does not count as ffprobe.exe.
    const QByteArray zip = test::zipBytes(
        {{"bin/ffmpeg.exe", "ffmpeg", std::nullopt}, {"bin/FFPROBE.EXE", "ffprobe", std::nullopt}});
    ASSERT_FALSE(zip.isEmpty());
    serveWithChecksum(kEssentials, zip);
    const auto finder = quietFinder();
    finder->downloadFFmpeg();
    EXPECT_EQ(texts(MessageBox::takeShown()), QStringList{kManually});
    // FFmpeg was found in the archive but not written: both programs have to be located before
    // either is copied.
    EXPECT_FALSE(QFileInfo::exists(installFolder() + "/ffmpeg.exe"));
}

TEST_F(Provision, WindowsFallsBackToTheFullArchiveAndSevenZip) {
    context->setSystem("Windows");
    // Only the full archive is served, so the request for the essentials zip gets a 404 and the
    // fallback begins.
    serveWithChecksum(kFull, fullArchive());
    // These files do not exist yet, so the check in the constructor asks and quietFinder cannot be
    // used. After the installation the same paths hold the new programs, and the final test
    // passes.
    setStored(installFolder() + "/ffmpeg.exe", installFolder() + "/ffprobe.exe");
    const auto finder = std::make_unique<FindFFmpeg>(host());
    MessageBox::takeShown(); // the question, answered No
    finder->downloadFFmpeg();

    EXPECT_EQ(texts(MessageBox::takeShown()),
              (QStringList{"Download failed: status code 404\nno such file: " + kEssentials,
                           kInstalled}));
    // The archive keeps the programs in ffmpeg-7/bin. They arrive directly in the installation
    // folder, without the folders and without the text file.
    EXPECT_EQ(test::readBytes(installFolder() + "/ffmpeg.exe"), answering("ffmpeg"));
    EXPECT_TRUE(QFileInfo::exists(installFolder() + "/ffprobe.exe"));
    EXPECT_FALSE(QFileInfo::exists(installFolder() + "/readme.txt"));
    EXPECT_FALSE(QFileInfo::exists(installFolder() + "/ffmpeg-7"));
    // The full archive is removed after use, unlike essentials.zip, which stays in the temporary
    // folder.
    EXPECT_FALSE(QFileInfo::exists(tempFile("full.7z")));
}

TEST_F(Provision, WindowsReusesAVerifiedFullArchive) {
    context->setSystem("Windows");
    // Built once and kept, since the checksum and the planted file have to come from the same
    // bytes.
    const QByteArray full = fullArchive();
    server->serve(kFull + ".sha256", sha256Of(full) + "\n"); // the archive itself is not served
    QFile planted(tempFile("full.7z"));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write(full);
    planted.close();
    const auto finder = quietFinder();
    finder->downloadFFmpeg();

    EXPECT_EQ(texts(MessageBox::takeShown()),
              (QStringList{"Download failed: status code 404\nno such file: " + kEssentials,
                           kInstalled}));
    EXPECT_EQ(test::readBytes(installFolder() + "/ffprobe.exe"), answering("ffprobe"));
    // The space after the path keeps the request for "full.7z.sha256" from matching; that one is
    // expected, as the planted file is checked against it.
    EXPECT_TRUE(requests().filter("GET " + kFull + " ").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tempFile("full.7z")));
}

TEST_F(Provision, WindowsReplacesAFullArchiveThatDoesNotMatch) {
    context->setSystem("Windows");
    serveWithChecksum(kFull, fullArchive());
    QFile planted(tempFile("full.7z"));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    // These bytes do not have the published digest, so the file may not be used and the archive is
    // fetched anew.
    planted.write("left over from someone else");
    planted.close();
    const auto finder = quietFinder();
    finder->downloadFFmpeg();

    EXPECT_TRUE(texts(MessageBox::takeShown()).contains(kInstalled));
    EXPECT_EQ(test::readBytes(installFolder() + "/ffmpeg.exe"), answering("ffmpeg"));
    EXPECT_FALSE(requests().filter("GET " + kFull + " ").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tempFile("full.7z")));
}

// ---- stopping, limits and true causes ----

TEST_F(Provision, ClosingTheWindowDuringATransferQuitsAndEndsTheInstallation) {
    // The last window closes while the archive, or its checksum, is still arriving.
    context->setSystem("Windows");
    // More than the 8192 bytes sent at once, so the transfer is still open when the window closes.
    // The bytes are no zip, which does not matter because they are never unpacked.
    const QByteArray archive = test::HttpsTestServer::pattern(100'000);
    // A checksum file padded past its first piece, so it is still arriving when the window goes.
    const QByteArray sum = sha256Of(archive) + QByteArray(20'000, ' ');
    for (const QString& trickling : {kEssentials, kEssentials + ".sha256"}) {
        SCOPED_TRACE(trickling.toStdString());
        // The second round must not inherit the ".trickle" file of the first, or the archive
        // itself would be slow and its checksum would not be reached.
        for (const char* suffix : {"", ".sha256", ".trickle", ".sha256.trickle"})
            unserve(kEssentials + suffix);
        server->serve(kEssentials, archive);
        server->serve(kEssentials + ".sha256", sum);
        serveTrickling(trickling, trickling == kEssentials ? archive : sum);
        const int mark = server->requests().size();
        const auto finder = quietFinder();
        // The window has to be visible, because Qt quits when the last visible window is closed.
        window->show();
        bool returned = false;
        // Started from the event loop, so the transfer's own loop runs inside exec(), as it does
        // in the application, and the quit has to end both.
        QTimer::singleShot(0, [&] {
            finder->downloadFFmpeg();
            returned = true;
        });
        // The window closes once the server is sending the trickling file.
        const QString trickleRequest = "GET " + trickling + " ";
        whenTrue(
            [mark, trickleRequest] {
                return !server->requests().mid(mark).filter(trickleRequest).isEmpty();
            },
            [] { window->close(); });
        QTimer::singleShot(20'000, [] { QCoreApplication::exit(99); }); // only if quit failed
        QElapsedTimer clock;
        clock.start();
        // Zero is the code of a normal quit; 99 would come from the timer above.
        EXPECT_EQ(QApplication::exec(), 0);
        // The installation has unwound before exec() returned, and was not left waiting in its
        // nested loop. The locals captured by reference are therefore no longer in use.
        EXPECT_TRUE(returned);
        EXPECT_LT(clock.elapsed(), 10'000);
        EXPECT_TRUE(MessageBox::takeShown().isEmpty()); // nothing shown on the way out
        EXPECT_FALSE(QFileInfo::exists(tempFile("essentials.zip")));
        EXPECT_FALSE(QFileInfo::exists(installFolder()));
        EXPECT_TRUE(server->requests().mid(mark).filter(kFull).isEmpty()); // no fallback
    }
}

TEST_F(Provision, CancelInTheProgressDialogEndsTheInstallation) {
    context->setSystem("Windows");
    serveTrickling(kEssentials, test::HttpsTestServer::pattern(100'000));
    // The fallback is available on purpose. That it is not requested afterwards is then due to the
    // Cancel and not to a missing file.
    serveWithChecksum(kFull, fullArchive());
    const auto finder = quietFinder();
    bool wasShown = false;
    // Cancel is pressed once the progress dialog shows; a dialog that never shows fails the
    // test instead of leaving the trickle to run for ever.
    QElapsedTimer clock;
    clock.start();
    whenTrue(
        [&] {
            return (finder->downloadinfo && finder->downloadinfo->isVisible()) ||
                   clock.elapsed() > 20'000;
        },
        [&] {
            // An ASSERT in a lambda leaves only the lambda, so the test body goes on and wasShown
            // reports the failure there.
            ASSERT_TRUE(finder->downloadinfo);
            wasShown = finder->downloadinfo->isVisible();
            auto* cancel = finder->downloadinfo->findChild<QPushButton*>("pushButton_cancel");
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(cancel->text(), "Cancel");
            cancel->click();
        });
    // Returns only when the transfer has ended; the click comes from the timer while this call
    // runs its event loop.
    finder->downloadFFmpeg();

    EXPECT_TRUE(wasShown);
    EXPECT_EQ(texts(MessageBox::takeShown()),
              QStringList{"The download was cancelled; nothing more will be installed.\nThe "
                          "incomplete file " +
                          QDir::toNativeSeparators(tempFile("essentials.zip")) + " was removed."});
    EXPECT_FALSE(QFileInfo::exists(tempFile("essentials.zip")));
    EXPECT_FALSE(QFileInfo::exists(installFolder()));
    EXPECT_TRUE(requests().filter(kFull).isEmpty()); // no fallback after a Cancel
    EXPECT_FALSE(finder->downloadinfo->isVisible());
}

TEST_F(Provision, LimitsAndErrorPagesAreReportedWithTheirCause) {
    const auto finder = quietFinder();
    struct Case {
        QString path;
        int stallMs; // an error page that stalls is ended by it; the rate is judged after it
        int timeLimitMs;
        qint64 minBytesPerSecond;
        qint64 maxBytes;
        QString message;
        bool removed; // whether part of the file had been written
    };
    const qint64 mib512 = 512LL * 1024 * 1024;
    const int patient = kPatientStallMs;
    // "trickle" and "endless" have written part of the file when their limit strikes, so its
    // removal is reported. "huge" is refused before anything is written, as are the error pages
    // and the encoded file. Error pages that stall or trickle still give their status and the text
    // received so far. A limit of 512 MiB is shown in MiB, one of 100000 in bytes.
    const Case cases[] = {
        {"/case/trickle/100", patient, 2000, 0, mib512,
         "Download failed: it took longer than the limit of 2 s.", true},
        // 100 bytes a second at most, judged after the stall time.
        {"/case/trickle/10", kStallMs, 60'000, 1000, mib512,
         "Download failed: it arrived slower than 1000 bytes per second on average.", true},
        {"/case/errorstall/503", kStallMs, 60'000, 0, mib512,
         "Download failed: status code 503\nstatus page 503", false},
        {"/case/errortrickle/502", patient, 2000, 0, mib512,
         "Download failed: status code 502\nstatus page 502", false},
        {"/case/huge", patient, 2000, 0, mib512,
         "Download failed: the file is larger than the limit of 512 MiB.", false},
        {"/case/endless", patient, 2000, 0, 100'000,
         "Download failed: the file is larger than the limit of 100000 bytes.", true},
        {"/case/gzipcut/10", patient, 2000, 0, mib512,
         "Download failed: the server sent the file encoded (gzip), not as it is stored.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // All four limits are set in every round, so no case runs with a value left by the one
        // before it.
        AppContext::Json& settings = context->buildSettings();
        settings["download_stall_timeout_ms"] = c.stallMs;
        settings["download_time_limit_ms"] = c.timeLimitMs;
        settings["download_min_bytes_per_s"] = c.minBytesPerSecond;
        settings["download_max_bytes"] = c.maxBytes;
        const QString target = tempFile("full.7z");
        EXPECT_FALSE(finder->download(server->url(c.path), target));
        const QStringList shown = texts(MessageBox::takeShown());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].startsWith(c.message)) << shown[0].toStdString();
        EXPECT_EQ(shown[0].contains("was removed"), c.removed) << shown[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    // The log line of the test server ends with the accepted encoding, which shows that the
    // download asks for the file as it is stored. value(0) gives an empty string if there was no
    // such request, and the check then fails.
    EXPECT_TRUE(
        requests().filter("/case/gzipcut/10 ").value(0).endsWith("accept-encoding=identity"));
}

TEST_F(Provision, ALinkAtTheDownloadTargetIsReplacedNotWrittenThrough) {
    const auto finder = quietFinder();
    const QString victim = work.filePath("victim");
    const QString target = tempFile("ffmpeg.zip");
    // A failed and a complete transfer are both tried, as the file behind the link could be harmed
    // by writing in one and by the removal of the incomplete file in the other.
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete);
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("keep");
        v.close();
        // Removes the entry left by the previous round. On a link this takes away the link itself
        // and not the file it points to.
        QFile::remove(target);
        ASSERT_TRUE(QFile::link(victim, target));
        const QString url = server->url(complete ? "/case/pieces/2" : "/case/short/81920/20000");
        EXPECT_EQ(finder->download(url, target), complete);
        EXPECT_EQ(test::readBytes(victim), "keep");
        EXPECT_FALSE(QFileInfo(target).isSymLink());
        if (complete) {
            // Two pieces of 8192 bytes, now in an ordinary file that has taken the place of the
            // link.
            EXPECT_EQ(test::readBytes(target), test::HttpsTestServer::pattern(16384));
            EXPECT_TRUE(MessageBox::takeShown().isEmpty());
        } else {
            EXPECT_FALSE(QFileInfo::exists(target));
            const QStringList shown = texts(MessageBox::takeShown());
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(shown[0].contains("was removed"));
        }
    }
}

TEST_F(Provision, ADownloadTargetThatIsAFolderIsReportedAsSuch) {
    const QString folderMessage = " is a folder, not a file.";
    const auto finder = quietFinder();
    QDir().mkpath(tempFile("ffmpeg.zip"));
    EXPECT_FALSE(finder->download(server->url("/case/pieces/2"), tempFile("ffmpeg.zip")));
    EXPECT_EQ(texts(MessageBox::takeShown()),
              QStringList{"Download failed: " + QDir::toNativeSeparators(tempFile("ffmpeg.zip")) +
                          folderMessage});

    // On Windows a folder named "full.7z" stands where the fallback archive goes.
    context->setSystem("Windows");
    serveWithChecksum(kFull, fullArchive());
    // A folder under the archive's name can be neither reused nor replaced by the download, so the
    // fallback has to stop there.
    QDir().mkpath(tempFile("full.7z"));
    finder->downloadFFmpeg();
    const QStringList shown = texts(MessageBox::takeShown());
    // The first message is the 404 for the essentials zip, which is not served here; the second is
    // about the folder.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].startsWith("Download failed: status code 404"));
    EXPECT_EQ(shown[1],
              "Download failed: " + QDir::toNativeSeparators(tempFile("full.7z")) + folderMessage);
    EXPECT_TRUE(QFileInfo(tempFile("full.7z")).isDir()); // left as it was
}

TEST_F(Provision, MacProgramsComeOutWithoutGroupOrOtherWrite) {
    context->setSystem("Darwin");
    // Write permission for group and others is taken away: 0777 without 0022 is 0755, and 0775
    // without 0022 is 0755 as well.
    server->serve(kMacProbeZip, macZip("ffprobe", test::unixFile(0777), answering("ffprobe")));
    server->serve(kMacFFmpegZip, macZip("ffmpeg", test::unixFile(0775), answering("ffmpeg")));
    const auto finder = quietFinder();
    finder->downloadFFmpeg();
    EXPECT_EQ(texts(MessageBox::takeShown()), QStringList{kInstalled});
    EXPECT_EQ(modeOf(work.path() + "/Applications/ffprobe"), 0755u);
    EXPECT_EQ(modeOf(work.path() + "/Applications/ffmpeg"), 0755u);
}

TEST_F(Provision, MacMembersThatCannotBeInstalledAreReportedAndNotWritten) {
    context->setSystem("Darwin");
    // One MiB, that is 1048576 bytes, the number that appears in the second message below.
    context->buildSettings()["extract_max_bytes"] = 1024 * 1024;
    const auto deflated = [](const QString& member, quint32 mode, const QByteArray& body) {
        // The fourth field asks for compression. Two MiB of zero bytes shrink to very little, so
        // the case shows that the limit applies to the unpacked size of the member and not to the
        // size of the archive.
        const QByteArray zip = test::zipBytes({{member, body, mode, true}});
        EXPECT_FALSE(zip.isEmpty());
        return zip;
    };
    struct Case {
        QByteArray archive;
        QString reason;
    };
    // Mode 0644 lacks the owner's right to execute, so the program could not be run once
    // installed.
    const Case cases[] = {
        {deflated("ffprobe", test::unixFile(0644), answering("ffprobe")),
         "the archive does not let its owner read and run ffprobe (mode 644)"},
        {deflated("ffprobe", test::unixFile(0755), QByteArray(2 * 1024 * 1024, '\0')),
         "the member is 2097152 bytes, more than the limit of 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        server->serve(kMacProbeZip, c.archive);
        const auto finder = quietFinder();
        finder->downloadFFmpeg();
        EXPECT_EQ(texts(MessageBox::takeShown()), QStringList{kManually + "\n(" + c.reason + ")"});
        EXPECT_EQ(stored("FFprobe"), ffprobe);
        EXPECT_FALSE(QFileInfo::exists(work.path() + "/Applications/ffprobe"));
        // The data folder stands in for an applications folder that cannot be written; a member
        // that is refused is not tried there either.
        EXPECT_FALSE(QFileInfo::exists(installFolder() + "/ffprobe"));
        // FFprobe comes first, and its failure ends the route before FFmpeg is requested.
        EXPECT_TRUE(requests().filter(kMacFFmpegZip).isEmpty());
    }
}

TEST_F(Provision, WindowsRepairOverwritesTheProgramsAlreadyThere) {
    context->setSystem("Windows");
    serveWithChecksum(kFull, fullArchive());
    // The old program prints to standard output without the word "version", so the check fails and
    // the stored paths need repair.
    test::writeScript(installFolder(), "ffmpeg.exe", "echo old\n");
    setStored(installFolder() + "/ffmpeg.exe", installFolder() + "/ffprobe.exe");
    const auto finder = std::make_unique<FindFFmpeg>(host());
    MessageBox::takeShown(); // the question, answered No
    finder->downloadFFmpeg();

    EXPECT_TRUE(texts(MessageBox::takeShown()).contains(kInstalled));
    // The destination existed already and now has the new content, so the extraction neither
    // skipped it nor stopped to ask.
    EXPECT_EQ(test::readBytes(installFolder() + "/ffmpeg.exe"), answering("ffmpeg"));
    EXPECT_EQ(test::readBytes(installFolder() + "/ffprobe.exe"), answering("ffprobe"));
}

TEST_F(Provision, AFailedSevenZipExtractionIsReported) {
    context->setSystem("Windows");
    // Published and downloaded intact, but not a 7z archive at all.
    serveWithChecksum(kFull, "not a 7z archive");
    const auto finder = quietFinder();
    finder->downloadFFmpeg();
    const QStringList shown = texts(MessageBox::takeShown());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].startsWith("Download failed: status code 404"));
    EXPECT_TRUE(shown[1].startsWith("7-Zip could not extract FFmpeg / FFprobe from " +
                                    QDir::toNativeSeparators(tempFile("full.7z")) +
                                    " (exit code 2)"))
        << shown[1].toStdString();
    EXPECT_TRUE(shown[1].endsWith("Please install FFmpeg / FFprobe manually!"));
    EXPECT_FALSE(QFileInfo::exists(tempFile("full.7z")));
}

// ---- other systems ----

// No download exists for Linux: none is offered, the failing program is named and the package
// manager pointed to.
TEST_F(Provision, OtherSystemsAreToldToUseTheirPackageManager) {
    const QString missing = work.filePath("missing");
    setStored(ffmpeg, missing);
    // Yes is prepared although no question is expected: if one were asked after all, a download
    // would start and show up in the server's requests.
    MessageBox::setAnswer(true);
    FindFFmpeg finder(host());
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_FALSE(shown[0].question);
    EXPECT_TRUE(shown[0].text.startsWith("FFprobe could not be run at \"" + missing +
                                         "\".\n"
                                         "There is no download of FFmpeg for this system."))
        << shown[0].text.toStdString();
    EXPECT_TRUE(shown[0].text.endsWith("sudo apt install ffmpeg"));
    // All four archive paths begin with "/ffmpeg/", so this one filter covers both routes and the
    // checksums.
    EXPECT_TRUE(requests().filter("/ffmpeg/").isEmpty());
    EXPECT_EQ(stored("FFmpeg"), ffmpeg);
    EXPECT_EQ(stored("FFprobe"), missing);
}

} // namespace
} // namespace quorla
