#pragma once

#include "prefs/prefs.h"

#include <memory>
#include <QString>
#include <QTemporaryDir>
#include <sys/resource.h>

namespace quorla::test {

// A private per-user data folder for one test: XDG_DATA_HOME points into a temporary folder
// for the test's life, so the real settings are never touched.
class PrivateDataHome {
public:
    PrivateDataHome();
    ~PrivateDataHome();
    // The folder Quorla keeps its settings in under this home.
    QString quorlaFolder() const;
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_;
};

// For one test, libpulse finds no sound server (PULSE_SERVER names a socket that does not
// exist), so the device listing is the analyser's own on Linux too.
class NoSoundServer {
public:
    NoSoundServer();
    ~NoSoundServer();

private:
    QByteArray previous_;
    bool hadPrevious_;
};

// For its life, the environment variable `name` of this process (and of the children it
// starts meanwhile) holds `value`; then it is as it was, set or not. A case that changes one
// leaves it as it found it even when it fails half-way, so the next case in the same process
// does not inherit it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    QByteArray previous_;
    bool hadPrevious_;
};

// For its life, files this process (and the children it starts meanwhile) writes may grow to
// `bytes` at most, and a write past that fails with EFBIG (SIGXFSZ ignored): a full disk for
// the writes of one step, with no file system to mount.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// Writes an executable shell script (a stand-in program) and returns its path.
QString writeScript(const QString& folder, const QString& name, const QString& body);

// A stand-in "ffmpeg" in `folder` whose version probe (no arguments) never answers: it appends
// its process id to `pidFile` and sleeps; any other run fails.
QString writeHungProbe(const QString& folder, const QString& pidFile);

// Writes a preferences file of the current version into `folder` (made when missing): "version"
// first, then the given members in their order. False when the file could not be written.
bool writePrefsFile(const QString& folder, const Prefs::Json& members);

// Reads a whole file as UTF-8 text; empty when it cannot be read.
QString readText(const QString& path);

// Reads a whole file's bytes; "<unreadable>" when it cannot be read, so that a file that
// cannot be read never equals one read before.
QByteArray readBytes(const QString& path);

} // namespace quorla::test
