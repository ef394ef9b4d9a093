/*
 * Runs a Python server process on loopback that tests fetch from over HTTPS and plain HTTP.
 * start() first obtains the day's certificates, then launches the server and reads the two ports
 * it prints, so host(), url() and plainUrl() give usable addresses after it has returned true.
 * Test content and the request log pass through files in a temporary folder owned by the object. A
 * client in this process accepts the server's certificate between trustAuthority() and untrust(),
 * which swap the process-wide SSL configuration.
 */
#include "support/httpstestserver.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QStandardPaths>

namespace quorla::test {

namespace {
// Limits each openssl run and each single wait for server output, not the whole start.
constexpr int kStartMs = 20'000;

// Runs a program in the folder; an empty text, or what went wrong.
QString run(const QString& folder, const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // waitForFinished() is also false when the program could not be started. The exit code means
    // something only after a normal exit, so the status is tested before it.
    if (!process.waitForFinished(kStartMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") +
               QString::fromUtf8(process.readAllStandardError());
    return QString();
}

// The authority and the server's certificate, made once for a day of test runs: in the build
// tree, in a folder named by the date (the certificates hold for two days), so that the test
// programs and their cases, one process each, share them. The first process makes them in a
// folder of its own and renames it into place; when another one was quicker, its folder is used.
struct Certificates {
    QString folder;
    QString error;

    // The static makes the constructor run once per process, so a failure is remembered too: later
    // callers get the same error without another attempt.
    static const Certificates& get() {
        static const Certificates made;
        return made;
    }

private:
    // The authority's own key is not asked for, since nothing needs it once the server's
    // certificate is signed.
    static bool complete(const QDir& dir) {
        for (const char* name : {"ca.pem", "server.pem", "server.key"})
            if (!QFileInfo(dir.filePath(QLatin1String(name))).isFile())
                return false;
        return true;
    }

    Certificates() {
        const QString parent = QStringLiteral(QUORLA_TEST_CERTIFICATE_DIR);
        // Worked out once, so a process that runs past midnight keeps its folder; the second day
        // of validity covers that.
        folder = parent + QStringLiteral("/") +
                 QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        if (complete(QDir(folder)))
            return;
        QDir().mkpath(parent);
        // Made under the same parent as the final folder, so that the rename stays within one file
        // system. On an early return the destructor removes it with whatever was made so far.
        QTemporaryDir dir(parent + QStringLiteral("/making-XXXXXX"));
        if (!dir.isValid()) {
            error = QStringLiteral("no temporary folder in ") + parent;
            return;
        }
        QFile ext(QDir(dir.path()).filePath(QStringLiteral("server.ext")));
        if (!ext.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot write ") + ext.fileName();
            return;
        }
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n");
        // Flushes the text to disk before openssl, a separate process, reads it.
        ext.close();
        const QString openssl = QStringLiteral("openssl");
        // Without -nodes openssl would ask for a passphrase to encrypt the new key.
        const QStringList ec = {
            QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // The order matters: the self-signed authority, then the server's key and signing request,
        // then the signature, which reads the files of both earlier steps and server.ext. The
        // names are relative because run() works in the temporary folder.
        const QList<QStringList> steps = {
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                            QStringLiteral("-out"), QStringLiteral("ca.pem"),
                            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=Quorla test authority"), QStringLiteral("-addext"),
                            QStringLiteral("basicConstraints=critical,CA:TRUE"),
                            QStringLiteral("-addext"),
                            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
            QStringList{QStringLiteral("req")} + ec +
                QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                            QStringLiteral("-out"), QStringLiteral("server.csr"),
                            QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
            {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
             QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
             QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
             QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")}};
        for (const QStringList& step : steps) {
            error = run(dir.path(), openssl, step);
            if (!error.isEmpty())
                return;
        }
        // After the move the old path is gone, so there is nothing left to remove. If the move
        // fails but a complete folder is there, error is still empty from the last step and that
        // folder serves.
        if (QDir().rename(dir.path(), folder))
            dir.setAutoRemove(false);
        else if (!complete(QDir(folder)))
            error = QStringLiteral("cannot move the certificates to ") + folder;
    }
};
} // namespace

HttpsTestServer::HttpsTestServer() = default;

HttpsTestServer::~HttpsTestServer() {
    // The process must end before the members go, as it works with files in dir_. Closing its
    // standard input comes first; after 3 seconds it is killed.
    if (process_.state() != QProcess::NotRunning) {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
}

bool HttpsTestServer::start() {
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    const Certificates& certificates = Certificates::get();
    if (!certificates.error.isEmpty()) {
        error_ = certificates.error;
        return false;
    }
    const QDir made(certificates.folder);
    QDir(dir_.path()).mkpath(QStringLiteral("root"));
    QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo(python).isExecutable())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // The server's error output goes straight to the test's own, which leaves standard output for
    // the ports line.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(python, {QStringLiteral(QUORLA_TEST_HTTPS_SERVER),
                            made.filePath(QStringLiteral("server.pem")),
                            made.filePath(QStringLiteral("server.key")), root()});
    // Ends when the server exits or stays silent for the time limit. A partial line waits for its
    // rest, and other lines are dropped. "PORTS 40001 40002" splits into three words, the last
    // still carrying the newline that trimmed() takes off.
    while (process_.waitForReadyRead(kStartMs)) {
        if (!process_.canReadLine())
            continue;
        const QStringList words = QString::fromUtf8(process_.readLine()).split(QLatin1Char(' '));
        if (words.size() == 3 && words[0] == QLatin1String("PORTS")) {
            httpsPort_ = words[1].toInt();
            httpPort_ = words[2].trimmed().toInt();
            return httpsPort_ > 0 && httpPort_ > 0;
        }
    }
    error_ = QStringLiteral("the server did not start");
    return false;
}

QString HttpsTestServer::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(httpsPort_);
}

QString HttpsTestServer::url(const QString& path) const {
    return QStringLiteral("https://") + host() + path;
}

QString HttpsTestServer::plainUrl(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1").arg(httpPort_) + path;
}

QString HttpsTestServer::root() const {
    return QDir(dir_.path()).filePath(QStringLiteral("root"));
}

// The path starts with a slash, as for url(), because it is appended directly to the root. An
// existing file is replaced.
QString HttpsTestServer::serve(const QString& path, const QByteArray& content) const {
    const QString local = root() + path;
    QDir().mkpath(QFileInfo(local).absolutePath());
    QFile file(local);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return local;
}

// Reads the whole log afresh on each call; no log yet gives an empty list. It lies beside the
// served root, not in it.
QStringList HttpsTestServer::requests() const {
    QFile log(QDir(dir_.path()).filePath(QStringLiteral("requests.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Calls must alternate with untrust(): a second one in a row would save the already extended
// configuration, and the authority would then stay trusted.
void HttpsTestServer::trustAuthority() {
    saved_ = QSslConfiguration::defaultConfiguration();
    QSslConfiguration config = saved_;
    config.addCaCertificates(QSslCertificate::fromPath(
        QDir(Certificates::get().folder).filePath(QStringLiteral("ca.pem"))));
    QSslConfiguration::setDefaultConfiguration(config);
}

void HttpsTestServer::untrust() {
    QSslConfiguration::setDefaultConfiguration(saved_);
}

// The size must fit an int. As 251 is odd, the pattern does not line up with power-of-two blocks:
// byte 4096 is 80, not 0, so a shifted or repeated block shows.
QByteArray HttpsTestServer::pattern(qint64 size) {
    QByteArray bytes(static_cast<int>(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[static_cast<int>(i)] = static_cast<char>(i % 251);
    return bytes;
}

} // namespace quorla::test
