#include "prefs/prefs.h"
#include "support/testenv.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using quorla::Prefs;
using Json = Prefs::Json;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

const std::vector<std::string> kDefaultOrder = {
    "version",          "FFmpeg",   "FFprobe", "mainPos",  "always_on_top", "lastloc",
    "smooth",           "delay",    "outdevs", "indevs",   "output",        "input",
    "audiomonitortype", "bitdepth", "target",  "truepeak", "inputdevice"};

std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> names;
    for (const auto& item : object.items())
        names.push_back(item.key());
    return names;
}

// Runs body in a child process and gives its exit code, or -1 when it did not end by itself
// within 10 s (a hang). Unprivileged, a child of a root test run drops to the user "nobody", so
// that permissions apply and a fault cannot touch the system's files.
int inChild(const std::function<int()>& body, bool unprivileged = false) {
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        const int code = body();
        fflush(stdout);
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

mode_t fileType(const QString& path, bool followLinks) {
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    const int failed = followLinks ? ::stat(name.constData(), &info) : ::lstat(name, &info);
    return failed ? 0 : info.st_mode & S_IFMT;
}

class PrefsTest : public testing::Test {
protected:
    QString folder() const { return dir.filePath(QStringLiteral("Ostrel/Quorla")); }
    QString file() const { return folder() + QStringLiteral("/preferences.json"); }

    void writeFile(const QByteArray& bytes) {
        QDir().mkpath(folder());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    Json fileJson() const { return Json::parse(quorla::test::readText(file()).toStdString()); }
    // An existing regular file to stand for an analyser program.
    QString program(const QString& name) {
        return quorla::test::writeScript(dir.filePath(QStringLiteral("bin")), name, "exit 0\n");
    }
    Prefs load(const QString& system = QStringLiteral("Darwin")) {
        Prefs prefs(system, folder());
        prefs.setDevSettingsFile(dir.filePath(QStringLiteral("build/settings/base.json")));
        prefs.loadprefs();
        return prefs;
    }

    QTemporaryDir dir;
};

TEST_F(PrefsTest, FirstStartCreatesFolderAndWritesDefaultsInOrder) {
    CaptureStdout();
    Prefs prefs = load();
    const std::string out = GetCapturedStdout();
    EXPECT_LT(out.find("refresh\n"), out.find("SAVING\n"));
    EXPECT_NE(out.find("SAVING\n"), std::string::npos);

    const Json written = fileJson();
    EXPECT_EQ(keys(written), kDefaultOrder);
    EXPECT_EQ(written["target"], "-16"); // a text, not a number
    EXPECT_EQ(written["truepeak"], "-1");
    EXPECT_EQ(written["mainPos"], Json::array({48, 57, 828, 616}));
    EXPECT_EQ(written["FFmpeg"], "/Applications/ffmpeg");
    EXPECT_EQ(written["FFprobe"], "/Applications/ffprobe");

    // Loading adds the folder at the end; the next save has the full order.
    std::vector<std::string> withPath = kDefaultOrder;
    withPath.push_back("prefpath");
    EXPECT_EQ(keys(prefs.record()), withPath);
    EXPECT_EQ(prefs.at("prefpath"), folder().toStdString());
    ASSERT_TRUE(prefs.saveprefs());
    EXPECT_EQ(keys(fileJson()), withPath);

    // Four-space indentation.
    EXPECT_TRUE(quorla::test::readText(file()).startsWith(QStringLiteral("{\n    \"version\"")));
}

// A file of this version, or of the earlier 1.0.1 whose members are the same, is taken over
// member for member: an update keeps the user's settings. The analyser paths it lacks are
// added after its members.
TEST_F(PrefsTest, CurrentAndCompatibleFilesAreTakenOverMemberForMember) {
    for (const std::string& version : {std::string(Prefs::currentVersion), std::string("1.0.1")}) {
        SCOPED_TRACE(version);
        writeFile(
            QByteArray::fromStdString(R"({"zeta": {"kept": [1, 2]}, "version": ")" + version +
                                      R"(", "prefpath": "/elsewhere", "target": "-23", )"
                                      R"("inputdevice": "Микрофон (USB) 麦克风", "alpha": null})"));
        CaptureStdout();
        Prefs prefs = load();
        EXPECT_EQ(GetCapturedStdout().find("refresh"), std::string::npos);
        EXPECT_EQ(keys(prefs.record()),
                  (std::vector<std::string>{"zeta", "version", "prefpath", "target", "inputdevice",
                                            "alpha", "FFmpeg", "FFprobe"}));
        EXPECT_EQ(prefs.at("version"), Prefs::currentVersion);
        EXPECT_EQ(prefs.at("prefpath"), folder().toStdString());
        EXPECT_EQ(prefs.text("target"), QStringLiteral("-23"));
        EXPECT_EQ(prefs.text("inputdevice"), QStringLiteral("Микрофон (USB) 麦克风"));

        prefs.set("target", "-18"); // existing member keeps its place
        prefs.set("added", true);   // a new one goes to the end
        ASSERT_TRUE(prefs.saveprefs());
        const Json written = fileJson();
        EXPECT_EQ(keys(written),
                  (std::vector<std::string>{"zeta", "version", "prefpath", "target", "inputdevice",
                                            "alpha", "FFmpeg", "FFprobe", "added"}));
        EXPECT_EQ(written["version"], Prefs::currentVersion);
        EXPECT_EQ(written["zeta"], Json::parse(R"({"kept": [1, 2]})"));
        EXPECT_EQ(written["inputdevice"], "Микрофон (USB) 麦克风");
        EXPECT_EQ(written["target"], "-18");
    }
}

TEST_F(PrefsTest, OtherVersionRestoresDefaultsKeepingBothValidAnalyserPaths) {
    const QString ffmpeg = program(QStringLiteral("ffmpeg"));
    const QString ffprobe = program(QStringLiteral("ffprobe"));
    Json old = Json::object();
    old["custom"] = 7;
    old["FFprobe"] = ffprobe.toStdString();
    old["version"] = "0.9";
    old["target"] = "-23";
    old["FFmpeg"] = ffmpeg.toStdString();
    writeFile(QByteArray::fromStdString(old.dump()));

    Prefs prefs = load();
    EXPECT_EQ(prefs.text("FFmpeg"), ffmpeg);
    EXPECT_EQ(prefs.text("FFprobe"), ffprobe);
    EXPECT_EQ(prefs.text("target"), QStringLiteral("-16"));
    EXPECT_EQ(prefs.text("inputdevice"), QStringLiteral("None"));
    EXPECT_EQ(prefs.at("mainPos"), Json::array({48, 57, 828, 616}));
    EXPECT_EQ(prefs.at("custom"), 7);
    // The file's members first, in its order; the missing defaults follow.
    const std::vector<std::string> order = keys(prefs.record());
    EXPECT_EQ(
        std::vector<std::string>(order.begin(), order.begin() + 6),
        (std::vector<std::string>{"custom", "FFprobe", "version", "target", "FFmpeg", "mainPos"}));
    EXPECT_EQ(order.back(), "prefpath");
}

TEST_F(PrefsTest, OneMissingAnalyserPathReplacesBoth) {
    Json old = Json::object();
    old["version"] = "1.0.0";
    old["FFmpeg"] = program(QStringLiteral("ffmpeg")).toStdString();
    old["FFprobe"] = dir.filePath(QStringLiteral("bin")).toStdString(); // a folder: no program
    writeFile(QByteArray::fromStdString(old.dump()));
    Prefs prefs = load();
    EXPECT_EQ(prefs.text("FFmpeg"), QStringLiteral("/Applications/ffmpeg"));
    EXPECT_EQ(prefs.text("FFprobe"), QStringLiteral("/Applications/ffprobe"));
}

TEST_F(PrefsTest, DefaultAnalyserPathsPerSystem) {
    Prefs windows = load(QStringLiteral("Windows"));
    QString expected = folder() + QStringLiteral("/FFmpeg/ffmpeg.exe");
    expected.replace(QLatin1Char('/'), QLatin1Char('\\'));
    EXPECT_EQ(windows.text("FFmpeg"), expected);
    EXPECT_TRUE(windows.text("FFprobe")->endsWith(QStringLiteral("\\FFmpeg\\ffprobe.exe")));

    // Linux: the programs on the search path, else the data folder's copies.
    QFile::remove(file());
    const quorla::test::ScopedVariable searchPath(
        "PATH", QDir(dir.filePath(QStringLiteral("bin"))).path().toUtf8());
    program(QStringLiteral("ffmpeg"));
    Prefs linux = load(QStringLiteral("Linux"));
    EXPECT_EQ(linux.text("FFmpeg"), dir.filePath(QStringLiteral("bin/ffmpeg")));
    EXPECT_EQ(linux.text("FFprobe"), folder() + QStringLiteral("/FFmpeg/ffprobe"));
}

// Files that cannot be taken over: the defaults come back, analyser paths included.
TEST_F(PrefsTest, BrokenFilesRestoreDefaults) {
    const QString ffmpeg = program(QStringLiteral("ffmpeg"));
    const QByteArray valid = QByteArray(R"({"version": "1.0.1", "target": "-30", "FFmpeg": ")") +
                             ffmpeg.toUtf8() + "\"}";
    const struct {
        const char* what;
        QByteArray bytes;
        bool keptAside;
    } cases[] = {
        {"empty", "", true},
        {"truncated", valid.left(valid.size() - 5), true},
        {"not JSON", "target = -30", true},
        {"an array", "[\"1.0.1\"]", true},
        {"not UTF-8", "{\"version\": \"1.0.1\", \"target\": \"\xff\xfe\"}", true},
        {"nested too deeply", QByteArray(100000, '[') + QByteArray(100000, ']'), true},
        {"huge", "{\"version\": \"1.0.1\", \"pad\": \"" + QByteArray(5 << 20, 'x') + "\"}", true},
        {"version as a number", R"({"version": 1.01, "target": "-30"})", false},
        {"version with a trailing space", R"({"version": "1.0.1 ", "target": "-30"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(file() + QStringLiteral(".broken"));
        writeFile(c.bytes);
        testing::internal::CaptureStdout();
        Prefs prefs = load();
        GetCapturedStdout();
        EXPECT_EQ(prefs.text("target"), QStringLiteral("-16"));
        EXPECT_EQ(prefs.at("version"), Prefs::currentVersion);
        EXPECT_EQ(prefs.text("FFmpeg"), QStringLiteral("/Applications/ffmpeg"));
        EXPECT_EQ(fileJson()["target"], "-16");
        // An unreadable file is kept aside, byte for byte, instead of being lost.
        EXPECT_EQ(QFileInfo::exists(file() + QStringLiteral(".broken")), c.keptAside);
        if (c.keptAside) {
            QFile aside(file() + QStringLiteral(".broken"));
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
            EXPECT_EQ(aside.readAll(), c.bytes);
        }
    }
}

TEST_F(PrefsTest, SaveReplacesTheFileWholeInsteadOfRewritingIt) {
    Prefs prefs = load();
    const QString before = quorla::test::readText(file());
    // An unwritable target (here: a folder where the file should be) leaves the old file.
    Prefs blocked(QStringLiteral("Darwin"), dir.filePath(QStringLiteral("blocked")));
    QDir().mkpath(dir.filePath(QStringLiteral("blocked/preferences.json")));
    CaptureStdout();
    blocked.loadprefs();
    EXPECT_FALSE(blocked.saveprefs());
    EXPECT_NE(GetCapturedStdout().find("could not write"), std::string::npos);

    // A save goes through a new file renamed over the old one: the old inode is never cut.
    const auto inode = [this] {
        struct stat info {};
        ::stat(QFile::encodeName(file()).constData(), &info);
        return info.st_ino;
    };
    const auto oldInode = inode();
    prefs.set("target", "-20");
    ASSERT_TRUE(prefs.saveprefs());
    EXPECT_NE(inode(), oldInode);
    EXPECT_NE(quorla::test::readText(file()), before);
    EXPECT_FALSE(QDir(folder()).entryList(QDir::Files).join(' ').contains(QLatin1String(".tmp")));
}

TEST_F(PrefsTest, UncreatableFolderIsReportedAndLoadingGoesOn) {
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    Prefs prefs(QStringLiteral("Darwin"), dir.filePath(QStringLiteral("plain/Quorla")));
    CaptureStdout();
    prefs.loadprefs();
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("mkdir settingsfolder failed"), std::string::npos);
    EXPECT_EQ(prefs.text("target"), QStringLiteral("-16"));
}

TEST_F(PrefsTest, VersionChangeUpdatesDevelopmentBuildSettings) {
    const QString settings = dir.filePath(QStringLiteral("build/settings/base.json"));
    QDir().mkpath(QFileInfo(settings).path());
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"app_name": "Quorla", "version": "0.9", "environment": "local"})");
    f.close();
    writeFile(R"({"version": "0.9"})");
    load();
    const Json updated = Json::parse(quorla::test::readText(settings).toStdString());
    EXPECT_EQ(keys(updated), (std::vector<std::string>{"app_name", "version", "environment"}));
    EXPECT_EQ(updated["version"], Prefs::currentVersion);
}

// A read-only data folder holding a writable file: no temporary file can go beside it, so the
// file is written in place rather than every change being lost.
TEST_F(PrefsTest, ReadOnlyFolderWithWritableFileIsWrittenInPlace) {
    load();
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("Ostrel")).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0666), 0);
    const int code = inChild(
        [this] {
            Prefs prefs = load();
            prefs.set("target", "-23");
            return prefs.saveprefs() ? 0 : 1;
        },
        true);
    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fileJson()["target"], "-23");
    EXPECT_EQ(keys(fileJson()).size(), kDefaultOrder.size() + 1); // whole, with "prefpath"
}

// Only a regular file (or a link to one) is read or written; anything else at the path is left
// as it is, and the program runs on the defaults.
TEST_F(PrefsTest, SettingsPathMustBeARegularFile) {
    QDir().mkpath(folder());
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const struct {
        const char* what;
        QString target; // empty: a FIFO at the path itself; otherwise a link to this
        mode_t type;
    } cases[] = {
        {"FIFO", QString(), S_IFIFO},
        {"link to a FIFO", fifo, S_IFIFO},
        {"link to a device", QStringLiteral("/dev/null"), S_IFCHR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(file());
        if (c.target.isEmpty())
            ASSERT_EQ(::mkfifo(QFile::encodeName(file()).constData(), 0666), 0);
        else
            ASSERT_TRUE(QFile::link(c.target, file()));
        CaptureStdout();
        const int code = inChild(
            [this] {
                Prefs prefs = load();
                prefs.set("target", "-20");
                const bool saved = prefs.saveprefs();
                return !saved && prefs.text("inputdevice") == QStringLiteral("None") ? 0 : 1;
            },
            true);
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(code, 0) << out; // -1: start-up hung
        EXPECT_NE(out.find("not a regular file"), std::string::npos) << out;
        EXPECT_EQ(fileType(file(), !c.target.isEmpty()), c.type);
        if (!c.target.isEmpty()) {
            EXPECT_EQ(QFileInfo(file()).symLinkTarget(), c.target);
        }
    }

    // A link to a regular file is read and written through, and stays a link.
    QFile::remove(file());
    const QString real = dir.filePath(QStringLiteral("elsewhere.json"));
    {
        QFile f(real);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"version": "1.0.1", "target": "-18", "mine": 1})");
    }
    ASSERT_TRUE(QFile::link(real, file()));
    Prefs prefs = load();
    EXPECT_EQ(prefs.text("target"), QStringLiteral("-18"));
    prefs.set("target", "-19");
    ASSERT_TRUE(prefs.saveprefs());
    EXPECT_EQ(fileType(file(), false), S_IFLNK);
    const Json written = Json::parse(quorla::test::readText(real).toStdString());
    EXPECT_EQ(written["target"], "-19");
    EXPECT_EQ(written["mine"], 1);
}

} // namespace

namespace {

// A save that fails on a full disk (here: a file size limit, SIGXFSZ ignored, which fails the
// write as ENOSPC does) keeps the old settings byte for byte, leaves no temporary file and says
// why. The write is cut inside Qt's write buffer, where the failure shows only at the flush.
TEST_F(PrefsTest, AFullDiskKeepsTheOldSettingsByteForByte) {
    {
        Prefs prefs = load();
        prefs.set("target", "-23");
        prefs.set("note", std::string(600, 'x')); // the file is larger than the limit below
        ASSERT_TRUE(prefs.saveprefs());
    }
    const QByteArray before = quorla::test::readText(file()).toUtf8();
    CaptureStdout();
    const int code = inChild([this] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{512, 512};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        Prefs prefs = load();
        prefs.set("target", "-30");
        const bool saved = prefs.saveprefs();
        return !saved && prefs.saveError().contains(QLatin1String("too large")) ? 0 : 1;
    });
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("could not write " + file().toStdString() + ": File too large"),
              std::string::npos)
        << out;
    EXPECT_EQ(quorla::test::readText(file()).toUtf8(), before);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{"preferences.json"});
}

// A file the defaults replace because of its version (none, or another) stays beside the new
// one, byte for byte, and a diagnostic says so.
TEST_F(PrefsTest, AFileResetForItsVersionIsKeptAside) {
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"no version", R"({"target": "-23", "inputdevice": "USB"})"},
        {"another version", R"({"version": "0.9", "target": "-23"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(file() + QStringLiteral(".old"));
        writeFile(c.bytes);
        CaptureStdout();
        Prefs prefs = load();
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(prefs.text("target"), QStringLiteral("-16"));
        EXPECT_EQ(quorla::test::readText(file() + QStringLiteral(".old")).toUtf8(), c.bytes);
        EXPECT_NE(out.find("defaults restored; old file kept as " + file().toStdString() + ".old"),
                  std::string::npos)
            << out;
    }
}

// A file of this version without an analyser path, or with an empty one, gets the platform's
// default for that one alone: on Linux the program on the search path.
TEST_F(PrefsTest, AMissingAnalyserPathOfThisVersionIsTheDefault) {
    const QString bin = QDir(dir.filePath(QStringLiteral("path"))).path();
    const QString ffmpeg = quorla::test::writeScript(bin, QStringLiteral("ffmpeg"), "exit 0\n");
    const QString ffprobe = quorla::test::writeScript(bin, QStringLiteral("ffprobe"), "exit 0\n");
    const QString mine = program(QStringLiteral("myffprobe"));
    const quorla::test::ScopedVariable searchPath("PATH", bin.toUtf8());
    const struct {
        const char* what;
        Json members;
        QString ffmpeg;
        QString ffprobe;
    } cases[] = {
        {"none", Json::object(), ffmpeg, ffprobe},
        {"empty", {{"FFmpeg", ""}, {"FFprobe", ""}}, ffmpeg, ffprobe},
        {"FFmpeg missing", {{"FFprobe", mine.toStdString()}}, ffmpeg, mine},
        {"FFmpeg not a text", {{"FFmpeg", 5}, {"FFprobe", mine.toStdString()}}, ffmpeg, mine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json record = {{"version", Prefs::currentVersion}, {"target", "-23"}};
        for (const auto& [key, value] : c.members.items())
            record[key] = value;
        writeFile(QByteArray::fromStdString(record.dump()));
        CaptureStdout();
        Prefs prefs = load(QStringLiteral("Linux"));
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(prefs.text("FFmpeg"), c.ffmpeg);
        EXPECT_EQ(prefs.text("FFprobe"), c.ffprobe);
        EXPECT_EQ(prefs.text("target"), QStringLiteral("-23")); // nothing else reset
        EXPECT_NE(out.find("preferences hold no FFmpeg path; using " + ffmpeg.toStdString()),
                  std::string::npos)
            << out;
    }
}

// The user's own Target and TruePeak kept in the file pass the limits of the fields they were
// typed in; anything else is dropped with a diagnostic, and never saved again.
TEST_F(PrefsTest, OwnValuesOutsideTheFieldsLimitsAreDropped) {
    const struct {
        Json own;
        bool kept;
    } cases[] = {
        {{{"target", "-20"}, {"truepeak", "-2"}}, true},
        {{{"target", "-60"}, {"truepeak", "-20"}}, true},
        {{{"target", "nan"}, {"truepeak", "-2"}}, false},
        {{{"target", "-20"}, {"truepeak", "-inf"}}, false},
        {{{"target", "1e308"}, {"truepeak", "-2"}}, false},
        {{{"target", "-9"}, {"truepeak", "-2"}}, false},
        {{{"target", "-20"}, {"truepeak", "0"}}, false},
        {{{"target", "-20.5"}, {"truepeak", "-2"}}, false},
        {{{"target", -20}, {"truepeak", "-2"}}, false},
        {{{"target", "-20"}}, false},
        {"-20", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own.dump());
        writeFile(QByteArray::fromStdString(
            Json{{"version", Prefs::currentVersion}, {"own_standard", c.own}}.dump()));
        CaptureStdout();
        Prefs prefs = load();
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(prefs.contains("own_standard"), c.kept);
        EXPECT_EQ(out.find("\"own_standard\"") != std::string::npos, !c.kept) << out;
        ASSERT_TRUE(prefs.saveprefs());
        EXPECT_EQ(fileJson().contains("own_standard"), c.kept);
    }
}

} // namespace

namespace {

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// In a data folder that takes no new file, a file that cannot be read cannot be kept aside:
// it is then never written over, neither by the defaults nor by a save, and the load says so.
// Once the folder takes the copy, the file is kept aside and replaced.
TEST_F(PrefsTest, AnUnreadableFileThatCannotBeKeptAsideIsNeverReplaced) {
    const QByteArray edited = "{\n    \"version\": \"1.1.0\",\n    \"target\": \"-23\",\n}\n";
    writeFile(edited);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("Ostrel")).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0666), 0);
    CaptureStdout();
    const int code = inChild(
        [this] {
            Prefs prefs = load();
            const Prefs::LoadReport& report = prefs.loadReport();
            const bool told = report.reset == Prefs::LoadReport::Reset::Unreadable &&
                              report.keptAs.isEmpty() && !report.keepError.isEmpty();
            const bool defaults = prefs.text("target") == QStringLiteral("-16");
            prefs.set("target", "-20");
            const bool saved = prefs.saveprefs();
            const bool why = prefs.saveError().contains(QLatin1String("could not be copied aside"));
            return (told ? 0 : 1) | (defaults ? 0 : 2) | (saved ? 4 : 0) | (why ? 0 : 8);
        },
        true);
    const std::string out = GetCapturedStdout();
    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("left untouched"), std::string::npos) << out;
    EXPECT_EQ(readBytes(file()), edited);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{"preferences.json"});

    Prefs prefs = load();
    EXPECT_EQ(prefs.loadReport().keptAs, file() + QStringLiteral(".broken"));
    EXPECT_EQ(readBytes(file() + QStringLiteral(".broken")), edited);
    EXPECT_EQ(fileJson()["target"], "-16");
}

// Every replaced file gets a copy of its own: an earlier copy is never written over.
TEST_F(PrefsTest, KeptCopiesAreNumberedAndNeverOverwritten) {
    const struct {
        const char* suffix;
        QByteArray first;
        QByteArray second;
        QByteArray third;
    } cases[] = {
        {".broken", "{\"target\": \"-23\",}", "{\"target\": \"-24\",}", "{\"x\": "},
        {".old", R"({"version": "0.8"})", R"({"version": "0.9"})", R"({"target": "-30"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        const QString base = file() + QLatin1String(c.suffix);
        QStringList kept;
        for (const QByteArray& bytes : {c.first, c.second, c.third}) {
            writeFile(bytes);
            CaptureStdout();
            const Prefs prefs = load();
            GetCapturedStdout();
            kept << prefs.loadReport().keptAs;
        }
        EXPECT_EQ(kept, (QStringList{base, base + ".2", base + ".3"}));
        EXPECT_EQ(readBytes(base), c.first);
        EXPECT_EQ(readBytes(base + ".2"), c.second);
        EXPECT_EQ(readBytes(base + ".3"), c.third);
    }
}

// A stored Target or TruePeak the meter cannot be drawn around takes its default, with a
// diagnostic and a note in the load's report; a usable one, and every other member, stays.
TEST_F(PrefsTest, UnusableTargetAndTruePeakTakeTheirDefaults) {
    const struct {
        const char* target;
        const char* truepeak;
        bool targetKept;
        bool peakKept;
    } cases[] = {
        {"-23", "-2", true, true},       {"-5", "0", true, true},    {" -16 ", "-1.5", true, true},
        {"1e308", "-1", false, true},    {"nan", "-1", false, true}, {"-16", "inf", true, false},
        {"-1e308", "NaN", false, false}, {"", "-", false, false},    {"-80", "3", false, false},
        {"loud", "-1", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " / " + c.truepeak);
        writeFile(QByteArray::fromStdString(Json{
            {"version", "1.0.1"},
            {"target", c.target},
            {"truepeak", c.truepeak},
            {"inputdevice", "USB"}}.dump()));
        CaptureStdout();
        const Prefs prefs = load();
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(prefs.text("target"), c.targetKept ? c.target : "-16");
        EXPECT_EQ(prefs.text("truepeak"), c.peakKept ? c.truepeak : "-1");
        EXPECT_EQ(prefs.text("inputdevice"), QStringLiteral("USB"));
        EXPECT_EQ(prefs.loadReport().reset, Prefs::LoadReport::Reset::None);
        EXPECT_EQ(prefs.loadReport().defaulted.size(), int(!c.targetKept) + int(!c.peakKept));
        EXPECT_EQ(out.find("\"target\" \"") != std::string::npos, !c.targetKept) << out;
        EXPECT_EQ(out.find("\"truepeak\" \"") != std::string::npos, !c.peakKept) << out;
    }
}

// Every file and folder below `root`, each file with its bytes: what any change on disk shows.
std::map<std::string, std::string> tree(const QString& root) {
    std::map<std::string, std::string> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        entries[QDir(root).relativeFilePath(path).toStdString()] =
            it.fileInfo().isFile() && file.open(QIODevice::ReadOnly) ? file.readAll().toStdString()
                                                                     : "<folder>";
    }
    return entries;
}

// Settings read by a program that only uses them (the command line) are the ones loading gives,
// told in the same report, yet nothing on disk changes: a missing folder is not made, a broken
// file is neither replaced nor copied aside, the development tree's settings keep their version,
// nothing goes to standard output, and the record is never saved.
TEST_F(PrefsTest, ReadingOnlyGivesWhatLoadingGivesAndChangesNothingOnDisk) {
    const std::string ffmpeg = program(QStringLiteral("ffmpeg")).toStdString();
    const std::string ffprobe = program(QStringLiteral("ffprobe")).toStdString();
    const QString devSettings = dir.filePath(QStringLiteral("build/settings/base.json"));
    const auto file = [&ffmpeg, &ffprobe](Json members, bool paths = true) {
        if (paths)
            members.update({{"FFmpeg", ffmpeg}, {"FFprobe", ffprobe}});
        return QByteArray::fromStdString(members.dump());
    };
    using Reset = Prefs::LoadReport::Reset;
    const struct {
        const char* what;
        std::optional<QByteArray> bytes; // none: no file, nor its folder
        Reset reset;
        std::string ffmpeg; // as read
        int defaulted;      // members with unusable values
    } cases[] = {
        {"missing", std::nullopt, Reset::None, "/Applications/ffmpeg", 0},
        {"broken", R"({"version": "1.0.1", "FFmpeg": ")", Reset::Unreadable, "/Applications/ffmpeg",
         0},
        {"an FFmpeg path stored", file({{"version", Prefs::currentVersion}, {"target", "-23"}}),
         Reset::None, ffmpeg, 0},
        {"another version", file({{"version", "0.9"}, {"target", "-23"}}), Reset::OtherVersion,
         ffmpeg, 0},
        {"a compatible version", file({{"version", "1.0.1"}, {"target", "1e308"}}), Reset::None,
         ffmpeg, 1},
        {"no FFmpeg path", file({{"version", Prefs::currentVersion}}, false), Reset::None,
         "/Applications/ffmpeg", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir.filePath(QStringLiteral("Ostrel"))).removeRecursively();
        if (c.bytes)
            writeFile(*c.bytes);
        // Of an older version: loading would update it.
        QDir().mkpath(QFileInfo(devSettings).path());
        QFile dev(devSettings);
        ASSERT_TRUE(dev.open(QIODevice::WriteOnly | QIODevice::Truncate));
        dev.write(R"({"version": "0.1"})");
        dev.close();
        const std::map<std::string, std::string> before = tree(dir.path());

        Prefs read(QStringLiteral("Darwin"), folder());
        read.setDevSettingsFile(devSettings);
        CaptureStdout();
        read.readprefs();
        EXPECT_FALSE(read.saveprefs());
        EXPECT_EQ(GetCapturedStdout(), "");
        EXPECT_FALSE(read.saveError().isEmpty());
        EXPECT_EQ(tree(dir.path()), before);
        EXPECT_EQ(read.text("FFmpeg"), QString::fromStdString(c.ffmpeg));
        EXPECT_EQ(read.loadReport().reset, c.reset);
        EXPECT_EQ(read.loadReport().defaulted.size(), c.defaulted);
        EXPECT_TRUE(read.loadReport().keptAs.isEmpty());

        CaptureStdout();
        const Prefs loaded = load();
        GetCapturedStdout();
        EXPECT_EQ(read.record(), loaded.record());
        EXPECT_EQ(read.loadReport().reset, loaded.loadReport().reset);
        EXPECT_EQ(read.loadReport().why, loaded.loadReport().why);
        EXPECT_EQ(read.loadReport().defaulted, loaded.loadReport().defaulted);
    }
}

} // namespace
