#include "provisioning/httpsfetch.h"

#include "provisioning/downloadrules.h"

#include <memory>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace quorla {

namespace {

constexpr qint64 kReadBufferBytes = 64 * 1024; // Qt holds at most this much unread
constexpr qint64 kErrorBodyBytes = 64 * 1024;  // an error page is kept up to this size

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};

// Errors that mean the request itself came to nothing, whatever status a redirect carried.
bool isRequestError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
        return true;
    default:
        return false;
    }
}

} // namespace

HttpsFetch::HttpsFetch(QUrl url) : url_(std::move(url)) {}

HttpsFetch::Result HttpsFetch::run(const Begin& begin, const Piece& piece) {
    Result result;
    QNetworkAccessManager manager;
    QNetworkRequest request(url_);
    // Follows redirects within HTTPS; one to plain HTTP ends the request with an error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(manager.get(request));
    reply->setReadBufferSize(kReadBufferBytes);

    QEventLoop loop;
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(stallMs_);
    bool stalled = false;
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
        stalled = true;
        reply->abort();
    });
    // Anything from the server counts as life; the loop wakes for data and for the end.
    const auto alive = [&stall] { stall.start(); };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, alive);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, alive);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, alive);
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, alive);
    QObject::connect(reply.get(), &QNetworkReply::encrypted, &loop, alive);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    stall.start();

    const auto waitUntil = [&](const auto& ready) {
        while (!ready() && !reply->isFinished())
            loop.exec();
    };

    // The final response: its status arrives with its first body bytes or its end.
    waitUntil([&] { return reply->bytesAvailable() > 0; });
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.detail = reply->errorString();
    if (stalled) {
        result.failure = Failure::Stalled;
        return result;
    }
    if (!status.isValid() || isRequestError(reply->error())) {
        result.failure = Failure::Request;
        return result;
    }
    result.status = status.toInt();

    if (result.status >= 400 && result.status <= 599) {
        for (;;) {
            const QByteArray bytes = reply->readAll();
            if (result.body.size() < kErrorBodyBytes)
                result.body.append(bytes.left(kErrorBodyBytes - result.body.size()));
            if (reply->isFinished() && reply->bytesAvailable() == 0)
                break;
            waitUntil([&] { return reply->bytesAvailable() > 0; });
        }
        result.failure = stalled ? Failure::Stalled : Failure::Status;
        return result;
    }

    if (reply->hasRawHeader("content-length")) {
        bool ok = false;
        result.length = reply->rawHeader("content-length").trimmed().toLongLong(&ok);
        if (!ok || result.length < 0) {
            result.failure = Failure::Request;
            result.length = 0;
            return result;
        }
    }
    // With a content encoding the announced length counts the encoded bytes, not the body.
    const QByteArray encoding = reply->rawHeader("content-encoding").trimmed().toLower();
    const bool encoded = !encoding.isEmpty() && encoding != "identity";

    if (!begin(result.length)) {
        result.failure = Failure::Sink;
        return result;
    }

    qint64 index = 0;
    for (;;) {
        // Whole pieces while the body flows; the rest once it has ended.
        waitUntil([&] { return reply->bytesAvailable() >= downloadrules::kPieceBytes; });
        if (stalled)
            break;
        while (reply->bytesAvailable() >= downloadrules::kPieceBytes ||
               (reply->isFinished() && reply->bytesAvailable() > 0)) {
            const QByteArray bytes = reply->read(downloadrules::kPieceBytes);
            if (bytes.isEmpty())
                break;
            if (!piece(bytes, index, result.length, result.received)) {
                result.failure = Failure::Sink;
                return result;
            }
            ++index;
            result.received += bytes.size();
            if (stalled)
                break;
        }
        if (stalled || (reply->isFinished() && reply->bytesAvailable() == 0))
            break;
    }

    if (stalled) {
        result.failure = Failure::Stalled;
    } else if (!encoded && result.received < result.length) {
        // Qt also reports the closed connection; the missing bytes say more.
        result.failure = Failure::Short;
    } else if (reply->error() != QNetworkReply::NoError) {
        result.failure = Failure::Broken;
        result.detail = reply->errorString();
    }
    return result;
}

std::optional<QByteArray> HttpsFetch::fetchSmall(const QUrl& url, qint64 maxBytes, int stallMs) {
    HttpsFetch fetch(url);
    fetch.setStallTimeout(stallMs);
    QByteArray text;
    const Result result = fetch.run([](qint64) { return true; },
                                    [&](const QByteArray& bytes, qint64, qint64, qint64) {
                                        text.append(bytes);
                                        return text.size() <= maxBytes;
                                    });
    if (result.failure != Failure::None)
        return std::nullopt;
    return text;
}

} // namespace quorla
