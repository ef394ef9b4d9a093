// Pure provisioning pieces: progress and URL rules, checksums, the version probe, the 7-Zip
// argument list and the zip reader that restores permission bits (on real archives).
#include "archivebuilder.h"
#include "provisioning/checksum.h"
#include "provisioning/downloadrules.h"
#include "provisioning/sevenzipextract.h"
#include "provisioning/versionprobe.h"
#include "provisioning/zipfilewithpermissions.h"
#include "support/testenv.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace quorla {
namespace {

using namespace downloadrules;

// The percentage is taken from the index of the piece, counted from zero, so the last of ten
// pieces shows 9 * 10 = 90% and an exact download does not reach 100% here.
TEST(ProgressText, TenFullPiecesOfAnExactLengthShowZeroToNinety) {
    const qint64 length = 10 * kPieceBytes;
    QStringList shown;
    for (qint64 k = 0; k < 10; ++k)
        shown << progressText(QStringLiteral("p: "), k, length, k * kPieceBytes);
    EXPECT_EQ(shown, (QStringList{"p: 0%", "p: 10%", "p: 20%", "p: 30%", "p: 40%", "p: 50%",
                                  "p: 60%", "p: 70%", "p: 80%", "p: 90%"}));
}

// The value is piece * kPieceBytes * 100 / length with the fraction cut off. With pieces of 8192
// bytes, piece 1 of 20480 gives 819200 / 20480 = 40%. Nothing caps the result: piece 5 of a body
// announced as 8192 bytes shows 500%.
TEST(ProgressText, WholePartOfTheFloatingPointQuotient) {
    struct Case {
        qint64 piece;
        qint64 length;
        const char* expected;
    };
    const Case cases[] = {
        {0, 20480, "0%"},     {1, 20480, "40%"},    {2, 20480, "80%"}, // two and a half pieces
        {3, 24576, "100%"},                                            // more pieces than announced
        {5, 8192, "500%"},    {1, 3 * 8192, "33%"},                    // 33.33 cut to 33
        {2, 3 * 8192, "66%"},                                          // 66.67 cut, not rounded
    };
    for (const Case& c : cases)
        EXPECT_EQ(progressText(QString(), c.piece, c.length, 0), QLatin1String(c.expected))
            << c.piece << " of " << c.length;
}

TEST(ProgressText, WithoutALengthCountsKilobytes) {
    // A length of 0 means unknown, so there is nothing to divide by and the text falls back to the
    // bytes received: 24576 bytes read as 24 kB.
    EXPECT_EQ(progressText(QStringLiteral("x "), 3, 0, 24576), QStringLiteral("x 24 kB"));
}

// Only the two single-program archive names get a text of their own. Any other ending here, such
// as .7z or the .part suffix after ffmpeg.zip, falls back to the text naming both programs.
TEST(ProgressText, PrefixByHowTheFileNameEnds) {
    EXPECT_EQ(progressPrefix(QStringLiteral("/tmp/ffmpeg.zip")), "downloading FFmpeg: ");
    EXPECT_EQ(progressPrefix(QStringLiteral("/tmp/ffprobe.zip")), "downloading FFprobe: ");
    EXPECT_EQ(progressPrefix(QStringLiteral("/tmp/essentials.zip")),
              "downloading FFmpeg / FFprobe: ");
    EXPECT_EQ(progressPrefix(QStringLiteral("/tmp/full.7z")), "downloading FFmpeg / FFprobe: ");
    EXPECT_EQ(progressPrefix(QStringLiteral("/tmp/ffmpeg.zip.part")),
              "downloading FFmpeg / FFprobe: ");
}

TEST(DownloadUrl, HostAndPath) {
    EXPECT_EQ(downloadUrl(QStringLiteral("evermeet.cx"), QLatin1String(kMacFFprobePath)),
              "https://evermeet.cx/ffmpeg/getrelease/ffprobe/zip");
    EXPECT_EQ(downloadUrl(QStringLiteral("127.0.0.1:8443"), QLatin1String(kWindowsFullPath)),
              "https://127.0.0.1:8443/ffmpeg/builds/ffmpeg-release-full.7z");
}

// Checksum files differ in layout, so the parser looks for a token instead of a fixed position. A
// byte order mark, a label, a file name or a line ending around it does no harm, capitals come
// back in lower case, and of two hashes the first one wins.
TEST(Checksum, FirstSixtyFourDigitHexToken) {
    const QByteArray hash = QByteArray(64, 'a');
    struct Case {
        QByteArray text;
        std::optional<QByteArray> expected;
    };
    // The 65-digit case guards against a plain search for 64 hex digits in a row, which would find
    // a match inside the longer token.
    const Case cases[] = {
        {hash, hash},
        {hash.toUpper() + "  ffmpeg-release-full.7z\n", hash},
        {"\xef\xbb\xbf" + hash + "\r\n", hash},
        {"SHA256: " + QByteArray(64, 'B') + " " + hash, QByteArray(64, 'b')},
        {QByteArray(63, 'a'), std::nullopt},
        {QByteArray(65, 'a'), std::nullopt}, // a longer token is not a SHA-256
        {"<html>not found</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Checksum::parseSha256(c.text), c.expected) << c.text.toStdString();
}

// The three verdicts keep a wrong file apart from a missing answer. Mismatch needs both a readable
// file and a usable hash; if either is absent, nothing was compared and the verdict is
// Unavailable.
TEST(Checksum, VerdictOnAFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    // Closing flushes the three bytes to the file, which verify opens again by its path.
    file.close();
    // SHA-256 of "abc".
    const QByteArray abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(Checksum::verify(path, abc + "  a.zip\n"), Checksum::Verdict::Match);
    EXPECT_EQ(Checksum::verify(path, QByteArray(64, '0')), Checksum::Verdict::Mismatch);
    EXPECT_EQ(Checksum::verify(path, std::nullopt), Checksum::Verdict::Unavailable);
    EXPECT_EQ(Checksum::verify(path, QByteArray("garbage")), Checksum::Verdict::Unavailable);
    // The hash is usable here but the file does not exist, which must not be reported as a
    // mismatch.
    EXPECT_EQ(Checksum::verify(dir.filePath(QStringLiteral("none")), abc),
              Checksum::Verdict::Unavailable);
}

// The word is matched in any letter case, but the whole output must decode as UTF-8. One bad
// sequence rejects the text even when "version" stands before it, while well-formed non-ASCII
// characters are accepted.
TEST(VersionProbe, AnswerIsJudgedOnValidUtf8StandardError) {
    EXPECT_TRUE(VersionProbe::answers("ffmpeg version 6.0"));
    EXPECT_TRUE(VersionProbe::answers("FFprobe VERSION n5"));
    EXPECT_TRUE(VersionProbe::answers("Vers\xc3\xa9 Version"));
    EXPECT_FALSE(VersionProbe::answers("usage: ffmpeg"));
    EXPECT_FALSE(VersionProbe::answers("version \xff\xfe"));     // not UTF-8
    EXPECT_FALSE(VersionProbe::answers("version \xc0\xaf"));     // overlong form
    EXPECT_FALSE(VersionProbe::answers("version \xed\xa0\x80")); // a lone surrogate
    EXPECT_FALSE(VersionProbe::answers(""));
}

// Gives each test a fresh folder of small shell scripts that play the probed program. The folder
// and the scripts in it are removed with the fixture.
class VersionProbeRun : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString script(const QString& name, const QString& body) {
        return test::writeScript(dir.path(), name, body);
    }
};

// The two scripts print the same line to different streams. Both runs finish, so it is the empty
// standard error of the second one that makes it no answer.
TEST_F(VersionProbeRun, OnlyStandardErrorCounts) {
    const VersionProbe::Outcome err =
        VersionProbe::run(script("err", "echo 'ffmpeg version x' >&2\nexit 1\n"));
    EXPECT_TRUE(err.finished);
    EXPECT_TRUE(VersionProbe::answers(err.standardError)); // the exit code is not looked at
    const VersionProbe::Outcome out = VersionProbe::run(script("out", "echo 'ffmpeg version x'\n"));
    EXPECT_TRUE(out.finished);
    EXPECT_FALSE(VersionProbe::answers(out.standardError));
}

// Four ways to have no runnable program: an empty path, a folder, a missing file, and a file
// without execute permission. The last contains the word "version", which must not count, because
// output is judged and not file content.
TEST_F(VersionProbeRun, ProgramsThatCannotRunGiveNoAnswer) {
    QFile plain(dir.filePath(QStringLiteral("notaprogram")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("version");
    plain.close();
    for (const QString& path :
         {QString(), dir.path(), dir.filePath(QStringLiteral("missing")), plain.fileName()})
        EXPECT_FALSE(VersionProbe::run(path).finished) << path.toStdString();
}

// The script prints the expected word before it hangs, so a caller that looked at the output alone
// would take it for an answer; finished has to be checked too.
TEST_F(VersionProbeRun, AHangingProgramIsEndedAndFails) {
    const VersionProbe::Outcome outcome =
        VersionProbe::run(script("hang", "echo 'version' >&2\nexec sleep 30\n"), 300);
    EXPECT_FALSE(outcome.finished);
}

// 7-Zip's command line: the command first, then switches ("-" and a letter or more, a switch's
// value joined to it) and names (the archive, then what to take from it), in any order.
TEST(SevenZipExtract, ArgumentsExtractEveryProgramFlatAndOverwriteWithoutAsking) {
    // Paths with spaces stay one argument each: nothing goes through a shell.
    const QString archive = QStringLiteral("/t/full archive.7z");
    const QString folder = QStringLiteral("/d/Quorla data/FFmpeg");
    const QStringList arguments = SevenZipExtract::arguments(archive, folder);
    SCOPED_TRACE(arguments.join(QLatin1Char('|')).toStdString());
    ASSERT_FALSE(arguments.isEmpty());
    // "e" extracts without the archive's folders ("x" would keep them).
    EXPECT_EQ(arguments.first(), "e");
    QStringList switches;
    QStringList names;
    // The command is skipped, and the rest is split by the leading dash. The archive path starts
    // with a slash, so it lands among the names.
    for (const QString& argument : arguments.mid(1))
        (argument.startsWith(QLatin1Char('-')) ? switches : names) << argument;
    // The archive, then every executable in it.
    EXPECT_EQ(names, (QStringList{archive, "*.exe"}));
    // Into the folder, the path joined to its switch; the name looked for in every folder of
    // the archive; files already there overwritten without a question. Nothing else is asked.
    std::sort(switches.begin(), switches.end());
    EXPECT_EQ(switches, (QStringList{"-aoa", "-o" + folder, "-r"}));
}

TEST(ZipNames, OnlyNamesThatStayInsideTheTarget) {
    // Only a whole component of two dots climbs, so "a/..b/c" is an ordinary name. Backslashes
    // count as separators and a drive letter counts as absolute on every platform, since the name
    // comes from the archive and not from the local system.
    const std::pair<const char*, bool> cases[] = {
        {"ffmpeg", true},      {"bin/ffmpeg", true},
        {"a/..b/c", true},     {"..", false},
        {"../ffmpeg", false},  {"bin/../../x", false},
        {"bin\\..\\x", false}, {"/usr/bin/ffmpeg", false},
        {"\\evil", false},     {"C:/Windows/x.exe", false},
        {"", false},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(ZipFileWithPermissions::isSafeName(QString::fromUtf8(name)), safe) << name;
}

// The Unix mode sits in the upper 16 bits: unixFile(0755) is 0100755 octal shifted left by 16, or
// 0x81ED0000. What comes back is that mode masked with 0755, so 0775 becomes 0755 and 0751 stays
// as it is.
TEST(ZipModes, OnlyPermissionBitsOfTheHighHalf) {
    EXPECT_EQ(ZipFileWithPermissions::permissionBits(test::unixFile(0755)), 0755u);
    EXPECT_EQ(ZipFileWithPermissions::permissionBits(test::unixFile(04755)), 0755u); // set-UID
    // Group and others never get write: an installed program stays the owner's to change.
    EXPECT_EQ(ZipFileWithPermissions::permissionBits(test::unixFile(07777)), 0755u);
    EXPECT_EQ(ZipFileWithPermissions::permissionBits(test::unixFile(0777)), 0755u);
    EXPECT_EQ(ZipFileWithPermissions::permissionBits(test::unixFile(0775)), 0755u);
    EXPECT_EQ(ZipFileWithPermissions::permissionBits(test::unixFile(0751)), 0751u);
    // An empty high half means that no Unix mode was stored. That is reported as nullopt and not
    // as mode 0, because the extraction treats the two differently.
    EXPECT_EQ(ZipFileWithPermissions::permissionBits(0x20), std::nullopt); // DOS archive bit only
    EXPECT_EQ(ZipFileWithPermissions::permissionBits(0), std::nullopt);
}

// Each test builds its archive in a temporary folder of its own. The target folder is deliberately
// not created by the fixture, so extraction has to make it, and a refused member can be shown to
// leave no folder behind.
class ZipExtract : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString archive() const { return dir.filePath(QStringLiteral("a.zip")); }
    QString target() const { return dir.filePath(QStringLiteral("out")); }
    // The mask 07777 keeps the set-UID, set-GID and sticky bits, so one that slipped through would
    // show in a comparison. The value for a failed stat cannot equal any masked mode.
    static unsigned modeOf(const QString& path) {
        struct stat st {};
        const QByteArray native = QFile::encodeName(path);
        return ::stat(native.constData(), &st) == 0 ? st.st_mode & 07777 : 0xffffffffu;
    }
    // The marker keeps a file that cannot be opened apart from an empty one.
    static QByteArray contentOf(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
};

// Follows three members from their stored attributes to the mode on disk: 0755 is kept, 04711
// loses set-UID and becomes 0711, and 0750 is not widened for others. Folders in a member's name
// are recreated below the target.
TEST_F(ZipExtract, RestoresPermissionBitsAndDropsSpecialOnes) {
    ASSERT_TRUE(test::writeZip(archive(), {{"ffmpeg", "#!/bin/sh\n", test::unixFile(0755)},
                                           {"ffprobe", "probe", test::unixFile(04711)},
                                           {"bin/sub/tool", "deep", test::unixFile(0750)}}));
    ZipFileWithPermissions zip(archive());
    ASSERT_TRUE(zip.isOpen()) << zip.errorString().toStdString();
    EXPECT_EQ(zip.names(), (QStringList{"ffmpeg", "ffprobe", "bin/sub/tool"}));

    const std::optional<QString> ffmpeg = zip.extract(QStringLiteral("ffmpeg"), target());
    ASSERT_TRUE(ffmpeg);
    EXPECT_EQ(*ffmpeg, QDir(target()).filePath(QStringLiteral("ffmpeg")));
    EXPECT_EQ(contentOf(*ffmpeg), "#!/bin/sh\n");
    EXPECT_EQ(modeOf(*ffmpeg), 0755u);

    const std::optional<QString> ffprobe = zip.extract(QStringLiteral("ffprobe"), target());
    ASSERT_TRUE(ffprobe);
    EXPECT_EQ(modeOf(*ffprobe), 0711u);

    const std::optional<QString> tool = zip.extract(QStringLiteral("bin/sub/tool"), target());
    ASSERT_TRUE(tool);
    EXPECT_EQ(*tool, target() + QStringLiteral("/bin/sub/tool"));
    EXPECT_EQ(modeOf(*tool), 0750u);
}

// Shows that extract applies the same mask as permissionBits: 0777 loses the two write bits 022
// and gives 0755.
TEST_F(ZipExtract, WritableForAllComesOutWritableForTheOwnerOnly) {
    ASSERT_TRUE(test::writeZip(archive(), {{"ffmpeg", "x", test::unixFile(0777)}}));
    ZipFileWithPermissions zip(archive());
    const std::optional<QString> path = zip.extract(QStringLiteral("ffmpeg"), target());
    ASSERT_TRUE(path);
    EXPECT_EQ(modeOf(*path), 0755u);
}

TEST_F(ZipExtract, AProgramItsOwnerCannotReadAndRunIsRefused) {
    // The owner needs both read and execute, 0500. 0644 lacks execute and 0311 lacks read. Mode
    // 0000 is still a stored mode, because unixFile adds the file type bit and the high half is
    // not empty, so it is refused rather than treated as absent.
    for (const unsigned mode : {0644u, 0311u, 0000u}) {
        SCOPED_TRACE(mode);
        // Each round overwrites the same archive; the reader of the round before has gone out of
        // scope by then.
        ASSERT_TRUE(test::writeZip(archive(), {{"ffmpeg", "x", test::unixFile(mode)}}));
        ZipFileWithPermissions zip(archive());
        EXPECT_FALSE(zip.extract(QStringLiteral("ffmpeg"), target()));
        EXPECT_TRUE(zip.errorString().contains(QStringLiteral("read and run")))
            << zip.errorString().toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(target()).filePath(QStringLiteral("ffmpeg"))));
    }
}

// Checks two separate bounds. The first is the configured limit compared with the declared size,
// the second is the declared size compared with what really inflates, which matters when the
// header states less than the data holds.
TEST_F(ZipExtract, MembersAboveTheLimitOrTheirDeclaredSizeAreNotWritten) {
    // 2 MiB of zeros deflate to a few kilobytes.
    const QByteArray zeros(2 * 1024 * 1024, '\0');
    ASSERT_TRUE(test::writeZip(archive(), {{"ffmpeg", zeros, test::unixFile(0755), true},
                                           {"ffprobe.exe", zeros, std::nullopt, true}}));
    {
        ZipFileWithPermissions zip(archive());
        // 1 MiB is half of either member, so both ways of writing one out must refuse. The limit
        // is then raised to exactly 2 MiB, which passes because the bound is inclusive.
        zip.setMaxMemberBytes(1024 * 1024);
        EXPECT_FALSE(zip.extract(QStringLiteral("ffmpeg"), target()));
        EXPECT_TRUE(zip.errorString().contains(QStringLiteral("more than the limit")));
        EXPECT_FALSE(zip.copyTo(QStringLiteral("ffprobe.exe"), dir.filePath("ffprobe.exe")));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("ffprobe.exe")));
        zip.setMaxMemberBytes(zeros.size());
        EXPECT_TRUE(zip.extract(QStringLiteral("ffmpeg"), target())); // exactly the limit
    }

    // The same member declared as 1000 bytes in both of its headers inflates far beyond that.
    QFile file(archive());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // Zip headers store numbers with the lowest byte first, so 1000, or 0x3E8, is written as E8 03
    // 00 00.
    const auto putSize = [&bytes](int at) {
        const quint32 size = 1000;
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    };
    // The first local header starts at byte 0 and holds the uncompressed size at offset 22. The
    // central directory record holds it at offset 24 from its signature. Both are changed so that
    // they still agree with each other.
    putSize(22);                               // local header of the first member
    putSize(bytes.indexOf("PK\x01\x02") + 24); // its central directory record
    const QString lying = dir.filePath(QStringLiteral("lying.zip"));
    QFile out(lying);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    // The extraction at exactly the limit left a real ffmpeg in the target; without this removal
    // the check that nothing was written would find that file.
    QDir(target()).removeRecursively();
    ZipFileWithPermissions zip(lying);
    // The altered archive still opens, so the false size has to be caught during extraction.
    ASSERT_TRUE(zip.isOpen()) << zip.errorString().toStdString();
    EXPECT_FALSE(zip.extract(QStringLiteral("ffmpeg"), target()));
    EXPECT_FALSE(QFileInfo::exists(QDir(target()).filePath(QStringLiteral("ffmpeg"))));
    EXPECT_TRUE(zip.errorString().contains(QStringLiteral("1000 bytes the archive declares")))
        << zip.errorString().toStdString();
}

// A mode of 0644 is refused when the archive states it, but an archive that states none is
// accepted and the file keeps its default mode. With a umask of 022 that is 0666 & ~022 = 0644.
TEST_F(ZipExtract, ZeroAttributesKeepTheModeANewFileGets) {
    ASSERT_TRUE(test::writeZip(archive(), {{"ffmpeg", "x", std::nullopt}}));
    // The umask can be read only by setting it, so the second call puts the old value straight
    // back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ZipFileWithPermissions zip(archive());
    const std::optional<QString> path = zip.extract(QStringLiteral("ffmpeg"), target());
    ASSERT_TRUE(path);
    EXPECT_EQ(modeOf(*path), 0666u & ~mask);
}

// The archive opens normally even with such names in it; the refusal comes per member, when one is
// asked for. Lookup compares the full name with its case, so neither "ffmpeg" nor "BIN/ffmpeg"
// finds "bin/ffmpeg".
TEST_F(ZipExtract, ExactNamesOnlyAndEscapingNamesRefused) {
    ASSERT_TRUE(
        test::writeZip(archive(), {{"../escaped", "bad", test::unixFile(0755)},
                                   {"/tmp/quorla-absolute-member", "bad", test::unixFile(0755)},
                                   {"bin/ffmpeg", "in a folder", test::unixFile(0755)}}));
    ZipFileWithPermissions zip(archive());
    ASSERT_TRUE(zip.isOpen());
    EXPECT_FALSE(zip.extract(QStringLiteral("../escaped"), target()));
    EXPECT_FALSE(zip.extract(QStringLiteral("/tmp/quorla-absolute-member"), target()));
    EXPECT_FALSE(zip.extract(QStringLiteral("ffmpeg"), target())); // no member of that exact name
    EXPECT_FALSE(zip.extract(QStringLiteral("BIN/ffmpeg"), target()));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("escaped"))));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/quorla-absolute-member")));
    // Four refusals in a row have not even created the target folder.
    EXPECT_FALSE(QFileInfo::exists(target()));
}

// If extraction opened the existing path for writing, the new content would go through the link
// into the victim file. The link has to be replaced by a file of its own.
TEST_F(ZipExtract, ASymbolicLinkAtTheTargetIsReplacedNotFollowed) {
    ASSERT_TRUE(test::writeZip(archive(), {{"ffmpeg", "new", test::unixFile(0755)}}));
    // The link is placed inside the target, so here the folder must exist beforehand.
    QDir().mkpath(target());
    const QString victim = dir.filePath(QStringLiteral("victim"));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep");
    v.close();
    ASSERT_TRUE(QFile::link(victim, QDir(target()).filePath(QStringLiteral("ffmpeg"))));
    ZipFileWithPermissions zip(archive());
    ASSERT_TRUE(zip.extract(QStringLiteral("ffmpeg"), target()));
    EXPECT_EQ(contentOf(victim), "keep");
    EXPECT_FALSE(QFileInfo(QDir(target()).filePath(QStringLiteral("ffmpeg"))).isSymLink());
}

// Covers three kinds of damage that show at different moments: a cut file and a missing one fail
// on opening, a changed byte only while the member is read.
TEST_F(ZipExtract, DamagedArchivesFailAndLeaveNothing) {
    const QByteArray content = QByteArray("PAYLOAD-") + QByteArray(4000, 'z');
    ASSERT_TRUE(test::writeZip(archive(), {{"ffmpeg", content, test::unixFile(0755)}}));
    QFile file(archive());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();

    const QString cut = dir.filePath(QStringLiteral("cut.zip"));
    QFile c(cut);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    // The central directory stands at the end of a zip, so half a file has lost it and cannot be
    // opened. Calling extract on such a reader must simply fail.
    c.write(whole.left(whole.size() / 2));
    c.close();
    ZipFileWithPermissions truncated(cut);
    EXPECT_FALSE(truncated.isOpen());
    EXPECT_FALSE(truncated.errorString().isEmpty());
    EXPECT_FALSE(truncated.extract(QStringLiteral("ffmpeg"), target()));

    // One byte of the stored member changed: its CRC no longer matches.
    QByteArray damaged = whole;
    const int at = damaged.indexOf("PAYLOAD-");
    ASSERT_GE(at, 0);
    // Offset 100 lies well inside the run of z characters that follows the 8-byte marker. The
    // marker can be found only because the member is stored uncompressed.
    damaged[at + 100] = 'y';
    const QString bad = dir.filePath(QStringLiteral("bad.zip"));
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write(damaged);
    b.close();
    ZipFileWithPermissions crc(bad);
    ASSERT_TRUE(crc.isOpen());
    EXPECT_FALSE(crc.extract(QStringLiteral("ffmpeg"), target()));
    // The CRC can be judged only after the last byte is read, so content already written by then
    // must not stay under the final name.
    EXPECT_FALSE(QFileInfo::exists(QDir(target()).filePath(QStringLiteral("ffmpeg"))));

    ZipFileWithPermissions notZip(dir.filePath(QStringLiteral("missing.zip")));
    EXPECT_FALSE(notZip.isOpen());
    EXPECT_TRUE(notZip.names().isEmpty());
}

// Unlike extract, copyTo takes a full destination path and ignores the stored mode, so 04755
// leaves neither set-UID nor execute bits. The read and write bits depend on the umask and are not
// compared.
TEST_F(ZipExtract, CopyToWritesContentWithoutModes) {
    ASSERT_TRUE(test::writeZip(archive(), {{"bin/ffmpeg.exe", "exe", test::unixFile(04755)}}));
    ZipFileWithPermissions zip(archive());
    const QString to = dir.filePath(QStringLiteral("ffmpeg.exe"));
    ASSERT_TRUE(zip.copyTo(QStringLiteral("bin/ffmpeg.exe"), to));
    EXPECT_EQ(contentOf(to), "exe");
    EXPECT_EQ(modeOf(to) & 07111, 0u);
    // The destination's own name is no member name; the folder part is needed for the lookup.
    EXPECT_FALSE(zip.copyTo(QStringLiteral("ffmpeg.exe"), to));
}

} // namespace
} // namespace quorla
