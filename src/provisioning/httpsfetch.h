#pragma once

#include <functional>
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace quorla {

class Transfer;

// One HTTPS GET whose body is handed on in pieces of at most 8192 bytes, on the calling
// (GUI) thread with a nested event loop, so the caller's pending events keep being processed.
// Redirects are followed unless they lead from HTTPS to plain HTTP; server certificates are
// verified against the trust store of the default SSL configuration; the final response's
// status decides. The body is asked for without content encoding, so its length can always be
// checked against the announced one.
class HttpsFetch {
public:
    enum class Failure {
        None,
        Request,   // no connection, name lookup, TLS, refused redirect, unreadable length
        Status,    // the final status is 400 to 599; `body` holds the start of the response body
        Stalled,   // nothing arrived for the stall time
        TimedOut,  // the whole transfer took longer than its time limit
        TooSlow,   // the body arrived slower on average than the minimum rate
        TooLarge,  // the body is (or was announced) larger than the size limit
        Encoded,   // the body came with a content encoding although none was asked for
        Broken,    // the transfer ended with an error part-way
        Short,     // fewer body bytes than "content-length" announced
        Sink,      // the receiver refused the body or a piece (a file that cannot be written)
        Cancelled, // cancel() was called during the transfer
        Quit,      // the application quit during the transfer
    };

    // What came of a request that came to nothing (Failure::Request).
    enum class RequestError {
        None,
        Certificate,      // the server's certificate was not trusted (`detail`: the reasons)
        Tls,              // the TLS handshake failed for another reason
        RedirectLoop,     // redirects without end (too many of them)
        InsecureRedirect, // a redirect from HTTPS to plain HTTP, which is not followed
        HostNotFound,     // the host's name could not be looked up
        Refused,          // the host refused the connection
        BadLength,        // "content-length" is not a whole number
        Other,            // anything else the network layer reported (`detail`)
    };

    // Bounds on one transfer, so that no server can keep it alive or fill the disk.
    struct Limits {
        static constexpr int kDefaultStallMs = 30'000;
        int stallMs = kDefaultStallMs;     // longest silence (ms)
        int timeLimitMs = 3 * 3600 * 1000; // the whole transfer (ms)
        // The body's average rate, judged from one stall time after the status on (bytes/s);
        // 0 judges no rate.
        qint64 minBytesPerSecond = 4096;
        qint64 maxBytes = 512LL * 1024 * 1024; // largest body (bytes)
    };

    // An error page is kept up to this size, read for at most this long (ms).
    static constexpr qint64 kErrorBodyBytes = 64 * 1024;
    static constexpr int kErrorBodyMs = 5000;

    struct Result {
        Failure failure = Failure::None;
        int status = 0;      // final HTTP status, 0 when none came
        qint64 length = 0;   // announced "content-length", 0 when absent
        qint64 received = 0; // body bytes handed on
        QByteArray body;     // the error page of an error status (at most kErrorBodyBytes)
        QString detail;      // the network layer's own error text, or the refused encoding
        RequestError requestError = RequestError::None; // with Failure::Request
    };

    // Called once the final status is a success, before any piece, with the announced length;
    // false refuses the body.
    using Begin = std::function<bool(qint64 length)>;
    // Called for each non-empty piece: the piece, its number (0 for the first), the announced
    // length and the bytes handed on before it; false stops the transfer.
    using Piece = std::function<bool(const QByteArray& piece, qint64 index, qint64 length,
                                     qint64 receivedBefore)>;

    explicit HttpsFetch(QUrl url);
    void setLimits(const Limits& limits) { limits_ = limits; }
    const Limits& limits() const { return limits_; }

    Result run(const Begin& begin, const Piece& piece);
    // Stops a running transfer (from an event it lets through); run() gives Cancelled.
    void cancel();

    // Reads a small body (at most limits.maxBytes) into `body`.
    static Result fetchSmall(const QUrl& url, const Limits& limits, QByteArray& body);

private:
    QUrl url_;
    Limits limits_;
    Transfer* active_ = nullptr;
    bool cancelled_ = false;
};

} // namespace quorla
