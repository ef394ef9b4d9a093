#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

namespace quorla::test {

// A real HTTPS server on loopback (tests/support/https_server.py) with a certificate
// authority made once a day in the build tree and shared by all servers. Only this process trusts
// it, and only after trustAuthority().
class HttpsTestServer {
public:
    HttpsTestServer();
    ~HttpsTestServer();

    // Makes the authority and the server's certificate (the first time), starts the server; false
    // on failure (with the reason in error()).
    bool start();
    QString error() const { return error_; }

    // "127.0.0.1:<port>", as a build host setting takes it.
    QString host() const;
    QString url(const QString& path) const;
    // The plain HTTP listener of the same server.
    QString plainUrl(const QString& path) const;
    // Files below this folder are served at their relative path.
    QString root() const;
    // Puts a file under the served root (folders created) and returns its local path.
    QString serve(const QString& path, const QByteArray& content) const;
    // The request lines seen so far ("GET /path accept-encoding=...").
    QStringList requests() const;

    // Adds the authority to the default SSL configuration of this process; untrust() undoes it.
    void trustAuthority();
    void untrust();

    // Byte i of the server's test pattern is i % 251.
    static QByteArray pattern(qint64 size);

private:
    QTemporaryDir dir_;
    QProcess process_;
    int httpsPort_ = 0;
    int httpPort_ = 0;
    QString error_;
    QSslConfiguration saved_;
};

// Stall times for a transfer from the server. Far above any pause a loaded machine makes in a
// transfer that goes on: every case but those that show a stall.
inline constexpr int kPatientStallMs = 5000;
// The stall time of the cases that show one: above the time a loaded machine takes to connect
// and answer, far below the server's silence ("/case/slow/30", 30 s).
inline constexpr int kStallMs = 1000;

} // namespace quorla::test
