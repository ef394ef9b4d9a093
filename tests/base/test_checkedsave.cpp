// The checked save under a file size limit (RLIMIT_FSIZE, SIGXFSZ ignored), which fails a write
// the way a full disk does, in a child process so the limit binds nothing else.
#include "base/checkedsave.h"
#include "support/testenv.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using quorla::checkedSave;
using quorla::InPlace;
using quorla::test::readBytes;

namespace {

// Runs body in a child process whose files may grow to limitBytes at most; its exit code, or -1
// when it did not end by itself. Unprivileged, a child of a root run drops to "nobody", so that
// a read-only folder refuses it.
int inLimitedChild(rlim_t limitBytes, const std::function<bool()>& body,
                   bool unprivileged = false) {
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
        const rlimit limit{limitBytes, limitBytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(98);
        const bool ok = body();
        fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A write that cannot go through whole keeps the old file byte for byte, leaves no temporary
// file and says why: cut inside Qt's write buffer (the failure shows only at the flush), in a
// write larger than that buffer, at the first byte, and with no old file to keep.
TEST(CheckedSave, AFailedWriteKeepsTheOldFileWholeAndSaysWhy) {
    const struct {
        const char* what;
        rlim_t limit; // bytes
        int size;     // bytes of the new content
        bool oldFile; // a file stands at the path before
    } cases[] = {
        {"cut in the buffer", 100, 1000, true},
        {"cut in a large write", 50'000, 200'000, true},
        {"nothing fits", 0, 10, true},
        {"no old file", 100, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        const QByteArray old = "{\"old\": true}\n";
        if (c.oldFile)
            writeAll(path, old);
        const QByteArray data(c.size, 'n');
        const int code = inLimitedChild(c.limit, [&] {
            QString error;
            const bool saved = checkedSave(path, data, &error);
            std::printf("%s\n", qPrintable(error));
            return !saved && error.contains(QLatin1String("too large"));
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  c.oldFile ? QStringList{"settings.json"} : QStringList{});
        if (c.oldFile) {
            EXPECT_EQ(readBytes(path), old);
        }
    }

    // Within the limit the file is replaced whole.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    writeAll(path, "old");
    const QByteArray data(5000, 'n');
    EXPECT_EQ(inLimitedChild(10'000,
                             [&] {
                                 QString error;
                                 return checkedSave(path, data, &error) && error.isEmpty();
                             }),
              0);
    EXPECT_EQ(readBytes(path), data);
}

// A read-only folder holding a writable file: written in place where allowed, and the earlier
// content written back when the new one does not fit; never in place otherwise.
TEST(CheckedSave, InPlaceOnlyWhereAllowedAndRolledBack) {
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = dir.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/settings.json");
    const QByteArray old(300, 'o');
    writeAll(path, old);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);

    const auto save = [&path](const QByteArray& data, InPlace inPlace) {
        return [&path, data, inPlace] {
            QString error;
            const bool saved = checkedSave(path, data, &error, inPlace);
            std::printf("%s\n", qPrintable(error));
            return saved;
        };
    };
    // Not allowed: refused, the file untouched.
    EXPECT_EQ(inLimitedChild(RLIM_INFINITY, save(QByteArray(100, 'n'), InPlace::Never), true), 1);
    EXPECT_EQ(readBytes(path), old);
    // Too large for the limit: the earlier content is back, byte for byte.
    EXPECT_EQ(inLimitedChild(1000, save(QByteArray(2000, 'n'), InPlace::WhenFolderRefuses), true),
              1);
    EXPECT_EQ(readBytes(path), old);
    // Shorter: written and cut to its length.
    const QByteArray shorter(100, 'n');
    EXPECT_EQ(inLimitedChild(1000, save(shorter, InPlace::WhenFolderRefuses), true), 0);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(readBytes(path), shorter);
}

} // namespace
