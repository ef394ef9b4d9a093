#include "provisioning/httpsfetch.h"

#include "provisioning/downloadrules.h"

#include <algorithm>
#include <memory>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QStringList>
#include <QTimer>

namespace quorla {

namespace {

constexpr qint64 kReadBufferBytes = 64 * 1024; // Qt holds at most this much unread
constexpr int kPaceCheckMs = 250;              // how often the average rate is judged

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};

using RequestError = HttpsFetch::RequestError;

// Errors that mean the request itself came to nothing, whatever status a redirect carried, and
// what they were.
RequestError requestError(QNetworkReply::NetworkError error, bool certificateRefused) {
    switch (error) {
    case QNetworkReply::InsecureRedirectError:
        return RequestError::InsecureRedirect;
    case QNetworkReply::TooManyRedirectsError:
        return RequestError::RedirectLoop;
    case QNetworkReply::SslHandshakeFailedError:
        return certificateRefused ? RequestError::Certificate : RequestError::Tls;
    case QNetworkReply::HostNotFoundError:
        return RequestError::HostNotFound;
    case QNetworkReply::ConnectionRefusedError:
        return RequestError::Refused;
    case QNetworkReply::ProtocolUnknownError:
        return RequestError::Other;
    default:
        return RequestError::None;
    }
}

} // namespace

// The state of one running GET: the reply, the nested event loop that waits for it and the
// timers that bound it. Each step waits only through waitUntil(), which ends on a stop of any
// kind: silence, the time limit, a too slow body, cancel() or the application's quit.
class Transfer {
public:
    using Failure = HttpsFetch::Failure;
    using Result = HttpsFetch::Result;

    Transfer(const QUrl& url, const HttpsFetch::Limits& limits);

    // Waits for the final response's status; false when the request came to nothing.
    bool waitForStatus(Result& result);
    // Keeps the start of an error page, within a bounded size and time.
    void readErrorBody(Result& result);
    // Hands the body on piece by piece and decides how the transfer ended.
    void streamBody(Result& result, const HttpsFetch::Begin& begin, const HttpsFetch::Piece& piece);

    void cancel() { halt(Failure::Cancelled); }

private:
    // Runs the loop until ready() holds, the reply has ended or the transfer was stopped.
    void waitUntil(const std::function<bool()>& ready);
    void halt(Failure why);
    void wake();
    void judgePace();

    HttpsFetch::Limits limits_;
    QNetworkAccessManager manager_;
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply_;
    QEventLoop loop_;
    QTimer stall_;
    QTimer timeLimit_;
    QTimer pace_;
    QElapsedTimer sinceStatus_;
    qint64 bodyBytes_ = 0;          // body bytes that reached the network layer so far
    QStringList certificateErrors_; // why the server's certificate was refused
    Failure stop_ = Failure::None;
    bool woken_ = false;
};

Transfer::Transfer(const QUrl& url, const HttpsFetch::Limits& limits) : limits_(limits) {
    QNetworkRequest request(url);
    // Follows redirects within HTTPS; one to plain HTTP ends the request with an error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // The body as it is stored, so "content-length" counts the bytes that arrive.
    request.setRawHeader("Accept-Encoding", "identity");
    reply_.reset(manager_.get(request));
    reply_->setReadBufferSize(kReadBufferBytes);

    stall_.setSingleShot(true);
    stall_.setInterval(limits_.stallMs);
    QObject::connect(&stall_, &QTimer::timeout, &loop_, [this] { halt(Failure::Stalled); });
    timeLimit_.setSingleShot(true);
    QObject::connect(&timeLimit_, &QTimer::timeout, &loop_, [this] { halt(Failure::TimedOut); });
    pace_.setInterval(kPaceCheckMs);
    QObject::connect(&pace_, &QTimer::timeout, &loop_, [this] { judgePace(); });

    // Anything from the server counts as life; the loop wakes for data and for the end.
    const auto alive = [this] { stall_.start(); };
    QNetworkReply* reply = reply_.get();
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop_, [this](qint64 bytes, qint64) {
        bodyBytes_ = bytes;
        stall_.start();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop_, alive);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop_, alive);
    QObject::connect(reply, &QNetworkReply::redirected, &loop_, alive);
    QObject::connect(reply, &QNetworkReply::encrypted, &loop_, alive);
    QObject::connect(reply, &QNetworkReply::sslErrors, &loop_,
                     [this](const QList<QSslError>& errors) {
                         for (const QSslError& error : errors)
                             certificateErrors_.append(error.errorString());
                     });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop_, [this] { wake(); });
    QObject::connect(reply, &QNetworkReply::finished, &loop_, [this] { wake(); });
    stall_.start();
    timeLimit_.start(limits_.timeLimitMs);
}

void Transfer::wake() {
    woken_ = true;
    loop_.quit();
}

void Transfer::halt(Failure why) {
    if (stop_ == Failure::None) {
        stop_ = why;
        reply_->abort();
    }
    wake();
}

void Transfer::judgePace() {
    const qint64 elapsedMs = sinceStatus_.elapsed();
    if (limits_.minBytesPerSecond > 0 && elapsedMs >= limits_.stallMs &&
        bodyBytes_ * 1000 < limits_.minBytesPerSecond * elapsedMs)
        halt(Failure::TooSlow);
}

void Transfer::waitUntil(const std::function<bool()>& ready) {
    while (stop_ == Failure::None && !ready() && !reply_->isFinished()) {
        woken_ = false;
        loop_.exec();
        // Only our own signals wake the loop. Ended otherwise, or refused at once, it was
        // the application quitting: every later wait would return at once too.
        if (!woken_)
            halt(Failure::Quit);
    }
}

bool Transfer::waitForStatus(Result& result) {
    // The final response: its status arrives with its first body bytes or its end.
    waitUntil([this] { return reply_->bytesAvailable() > 0; });
    result.detail = reply_->errorString();
    if (stop_ != Failure::None) {
        result.failure = stop_;
        return false;
    }
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const RequestError refused = requestError(reply_->error(), !certificateErrors_.isEmpty());
    if (!status.isValid() || refused != RequestError::None) {
        result.failure = Failure::Request;
        result.requestError = refused == RequestError::None ? RequestError::Other : refused;
        if (refused == RequestError::Certificate)
            result.detail = certificateErrors_.join(QStringLiteral("; "));
        return false;
    }
    result.status = status.toInt();
    sinceStatus_.start();
    return true;
}

void Transfer::readErrorBody(Result& result) {
    result.failure = Failure::Status;
    const int remainingMs = static_cast<int>(std::max<qint64>(timeLimit_.remainingTime(), 0));
    timeLimit_.start(std::min(HttpsFetch::kErrorBodyMs, remainingMs));
    for (;;) {
        const QByteArray bytes = reply_->read(HttpsFetch::kErrorBodyBytes - result.body.size());
        result.body.append(bytes);
        if (result.body.size() >= HttpsFetch::kErrorBodyBytes ||
            (reply_->isFinished() && reply_->bytesAvailable() == 0))
            break;
        waitUntil([this] { return reply_->bytesAvailable() > 0; });
        if (stop_ != Failure::None)
            break;
    }
    // A stalled or endless page still leaves the status to report; only stopping wins.
    if (stop_ == Failure::Cancelled || stop_ == Failure::Quit)
        result.failure = stop_;
}

void Transfer::streamBody(Result& result, const HttpsFetch::Begin& begin,
                          const HttpsFetch::Piece& piece) {
    if (reply_->hasRawHeader("content-length")) {
        bool ok = false;
        result.length = reply_->rawHeader("content-length").trimmed().toLongLong(&ok);
        if (!ok || result.length < 0) {
            result.failure = Failure::Request;
            result.requestError = RequestError::BadLength;
            result.length = 0;
            return;
        }
    }
    const QByteArray encoding = reply_->rawHeader("content-encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        // Saved as it came it would not be the file; its length could not be checked either.
        result.failure = Failure::Encoded;
        result.detail = QString::fromLatin1(encoding);
        return;
    }
    if (result.length > limits_.maxBytes) {
        result.failure = Failure::TooLarge;
        return;
    }
    if (!begin(result.length)) {
        result.failure = Failure::Sink;
        return;
    }
    pace_.start();

    qint64 index = 0;
    const auto wholePiece = [this] {
        return reply_->bytesAvailable() >= downloadrules::kPieceBytes;
    };
    while (stop_ == Failure::None) {
        // Whole pieces while the body flows; the rest once it has ended.
        waitUntil(wholePiece);
        while (stop_ == Failure::None &&
               (wholePiece() || (reply_->isFinished() && reply_->bytesAvailable() > 0))) {
            const QByteArray bytes = reply_->read(downloadrules::kPieceBytes);
            if (result.received + bytes.size() > limits_.maxBytes) {
                result.failure = Failure::TooLarge;
                return;
            }
            if (!piece(bytes, index, result.length, result.received)) {
                result.failure = Failure::Sink;
                return;
            }
            ++index;
            result.received += bytes.size();
        }
        if (reply_->isFinished() && reply_->bytesAvailable() == 0)
            break;
    }

    if (stop_ != Failure::None) {
        result.failure = stop_;
    } else if (result.received < result.length) {
        // Qt also reports the closed connection; the missing bytes say more.
        result.failure = Failure::Short;
    } else if (reply_->error() != QNetworkReply::NoError) {
        result.failure = Failure::Broken;
        result.detail = reply_->errorString();
    }
}

HttpsFetch::HttpsFetch(QUrl url) : url_(std::move(url)) {}

void HttpsFetch::cancel() {
    cancelled_ = true;
    if (active_)
        active_->cancel();
}

HttpsFetch::Result HttpsFetch::run(const Begin& begin, const Piece& piece) {
    Result result;
    Transfer transfer(url_, limits_);
    active_ = &transfer;
    if (transfer.waitForStatus(result)) {
        if (result.status >= 400 && result.status <= 599)
            transfer.readErrorBody(result);
        else
            transfer.streamBody(result, begin, piece);
    }
    active_ = nullptr;
    if (cancelled_ && result.failure != Failure::Quit)
        result.failure = Failure::Cancelled;
    return result;
}

HttpsFetch::Result HttpsFetch::fetchSmall(const QUrl& url, const Limits& limits, QByteArray& body) {
    HttpsFetch fetch(url);
    fetch.setLimits(limits);
    return fetch.run([](qint64) { return true; },
                     [&](const QByteArray& bytes, qint64, qint64, qint64) {
                         body.append(bytes);
                         return true;
                     });
}

} // namespace quorla
