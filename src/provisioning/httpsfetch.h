#pragma once

#include <functional>
#include <optional>
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace quorla {

// One HTTPS GET whose body is handed on in pieces of at most 8192 bytes, on the calling
// (GUI) thread with a nested event loop, so the caller's pending events keep being processed.
// Redirects are followed unless they lead from HTTPS to plain HTTP; server certificates are
// verified against the trust store of the default SSL configuration; the final response's
// status decides.
class HttpsFetch {
public:
    enum class Failure {
        None,
        Request, // no connection, name lookup, TLS, refused redirect, unreadable length
        Status,  // the final status is 400 to 599; `body` holds the response body
        Stalled, // nothing arrived for the stall time
        Broken,  // the transfer ended with an error part-way
        Short,   // fewer body bytes than "content-length" announced
        Sink,    // the receiver refused the body or a piece (a file that cannot be written)
    };

    struct Result {
        Failure failure = Failure::None;
        int status = 0;      // final HTTP status, 0 when none came
        qint64 length = 0;   // announced "content-length", 0 when absent
        qint64 received = 0; // body bytes handed on
        QByteArray body;     // the error page of an error status (at most 64 KiB)
        QString detail;      // the network layer's own error text
    };

    // Called once the final status is a success, before any piece, with the announced length;
    // false refuses the body.
    using Begin = std::function<bool(qint64 length)>;
    // Called for each non-empty piece: the piece, its number (0 for the first), the announced
    // length and the bytes handed on before it; false stops the transfer.
    using Piece = std::function<bool(const QByteArray& piece, qint64 index, qint64 length,
                                     qint64 receivedBefore)>;

    static constexpr int kDefaultStallMs = 30'000;

    explicit HttpsFetch(QUrl url);
    // How long the transfer may go without receiving anything (ms).
    void setStallTimeout(int ms) { stallMs_ = ms; }
    Result run(const Begin& begin, const Piece& piece);

    // Reads a small body (at most maxBytes) into memory; nothing on any failure.
    static std::optional<QByteArray> fetchSmall(const QUrl& url, qint64 maxBytes, int stallMs);

private:
    QUrl url_;
    int stallMs_ = kDefaultStallMs;
};

} // namespace quorla
