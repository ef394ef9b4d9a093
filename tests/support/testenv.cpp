/*
 * Changes process-wide settings for the length of a scope, and writes and reads the small files
 * tests need. The scope classes save the old value in the constructor and put it back in the
 * destructor, so overlapping ones on the same setting must end in reverse order. The writers
 * create a missing folder and replace a file already there.
 */
#include "support/testenv.h"

#include "prefs/prefs.h"

#include <csignal>
#include <QDir>
#include <QFile>

namespace quorla::test {

// qgetenv() gives empty bytes for an unset variable and an empty one alike; hadPrevious_ tells the
// destructor which it was.
PrivateDataHome::PrivateDataHome()
    : previous_(qgetenv("XDG_DATA_HOME")),
      hadPrevious_(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
}

PrivateDataHome::~PrivateDataHome() {
    if (hadPrevious_)
        qputenv("XDG_DATA_HOME", previous_);
    else
        qunsetenv("XDG_DATA_HOME");
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // Ignored before the limit applies, since the signal's default action ends the process.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes; an unprivileged process could not raise a lowered hard limit
    // again.
    const rlimit limit{bytes, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    // The limit goes first, so no write meets it with the old handler back.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
}

QString PrivateDataHome::quorlaFolder() const {
    return Prefs::defaultDataFolder();
}

NoSoundServer::NoSoundServer()
    : previous_(qgetenv("PULSE_SERVER")), hadPrevious_(qEnvironmentVariableIsSet("PULSE_SERVER")) {
    qputenv("PULSE_SERVER", "unix:/nonexistent/quorla-test/native");
}

NoSoundServer::~NoSoundServer() {
    if (hadPrevious_)
        qputenv("PULSE_SERVER", previous_);
    else
        qunsetenv("PULSE_SERVER");
}

// name_ keeps the pointer, not the text, so the name must outlive this object, as a string literal
// does.
ScopedVariable::ScopedVariable(const char* name, const QByteArray& value)
    : name_(name), previous_(qgetenv(name)), hadPrevious_(qEnvironmentVariableIsSet(name)) {
    qputenv(name_, value);
}

ScopedVariable::~ScopedVariable() {
    if (hadPrevious_)
        qputenv(name_, previous_);
    else
        qunsetenv(name_);
}

QString writeScript(const QString& folder, const QString& name, const QString& body) {
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write("#!/bin/sh\n");
    file.write(body.toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return path;
}

QString writeHungProbe(const QString& folder, const QString& pidFile) {
    // exec keeps the shell's process id, so the one written to pidFile is that of the sleep
    // itself.
    return writeScript(
        folder, "ffmpeg",
        QStringLiteral("[ $# -eq 0 ] && { echo $$ >> '%1'; exec sleep 600; }\nexit 1\n")
            .arg(pidFile));
}

bool writePrefsFile(const QString& folder, const Prefs::Json& members) {
    Prefs::Json record = {{"version", Prefs::currentVersion}};
    for (const auto& [key, value] : members.items())
        record[key] = value;
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QLatin1String(Prefs::fileName)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // QFile buffers what it is given, so a full disk may show only at flush().
    return file.write(QByteArray::fromStdString(record.dump(2))) >= 0 && file.flush();
}

QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace quorla::test
