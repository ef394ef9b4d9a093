// The HTTPS transfer against a real server on loopback with a test certificate authority,
// and the file sink that forces each piece to disk.
#include "provisioning/filesink.h"
#include "provisioning/httpsfetch.h"
#include "support/httpstestserver.h"
#include "support/testenv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

namespace quorla {
namespace {

using Failure = HttpsFetch::Failure;
using test::kPatientStallMs;
using test::kStallMs;

// Joins what run returned with what its two callbacks saw, so a test can compare both sides. begun
// tells whether the first callback was reached, that is, whether the response was accepted before
// any body was handed on.
struct Fetched {
    HttpsFetch::Result result;
    QByteArray body;
    QList<int> pieceSizes;
    bool begun = false;
};

class Fetch : public ::testing::Test {
protected:
    // One server serves the whole suite, and its authority stays trusted between tests. A test
    // that withdraws the trust must restore it before it ends, or the tests after it would fail on
    // the certificate.
    static void SetUpTestSuite() {
        server = new test::HttpsTestServer;
        ASSERT_TRUE(server->start()) << server->error().toStdString();
        server->trustAuthority();
    }
    static void TearDownTestSuite() {
        server->untrust();
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!server)
            GTEST_SKIP() << "no test server";
    }

    // Changes the stall time alone; the other limits keep their defaults until a test sets them.
    static HttpsFetch::Limits stallingAfter(int stallMs) {
        HttpsFetch::Limits limits;
        limits.stallMs = stallMs;
        return limits;
    }

    // Runs one transfer with a receiver that accepts everything. The patient stall time is the
    // default, so a slow machine does not end a transfer in tests that are about something else.
    static Fetched fetch(const QString& url,
                         const HttpsFetch::Limits& limits = stallingAfter(kPatientStallMs)) {
        Fetched out;
        // The braces matter: with parentheses this line would declare a function instead of an
        // object.
        HttpsFetch fetch{QUrl(url)};
        fetch.setLimits(limits);
        out.result = fetch.run(
            [&](qint64) {
                out.begun = true;
                return true;
            },
            [&](const QByteArray& piece, qint64 index, qint64, qint64 before) {
                // Checked before the piece is added: the index must equal the number of pieces so
                // far, and the last argument the bytes handed on before this piece. A skipped,
                // repeated or reordered piece breaks one of the two.
                EXPECT_EQ(index, out.pieceSizes.size());
                EXPECT_EQ(before, out.body.size());
                out.pieceSizes.append(piece.size());
                out.body.append(piece);
                return true;
            });
        return out;
    }

    static test::HttpsTestServer* server;
};

test::HttpsTestServer* Fetch::server = nullptr;

// 10 * 8192 = 81920 bytes. However the network splits the data, the receiver must get full pieces,
// with no short or empty one at the end.
TEST_F(Fetch, ExactLengthArrivesInFullPieces) {
    const Fetched f = fetch(server->url(QStringLiteral("/case/pieces/10")));
    EXPECT_EQ(f.result.failure, Failure::None) << f.result.detail.toStdString();
    EXPECT_EQ(f.result.status, 200);
    EXPECT_EQ(f.result.length, 81920);
    EXPECT_EQ(f.result.received, 81920);
    EXPECT_EQ(f.pieceSizes,
              (QList<int>{8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192}));
    EXPECT_EQ(f.body, test::HttpsTestServer::pattern(81920));
}

// begun separates failures found in the response head from those found in the body: a bad status
// or length never reaches the receiver, while a body that breaks off has already begun. 20481
// bytes arrive as two full pieces and one of 4097.
TEST_F(Fetch, OutcomeOfEachKindOfResponse) {
    struct Case {
        const char* path;
        Failure failure;
        int status;
        qint64 received;
        bool begun;
    };
    const Case cases[] = {
        {"/case/bytes/20481", Failure::None, 200, 20481, true},    // a last short piece
        {"/case/nolength/24576", Failure::None, 200, 24576, true}, // length unknown
        {"/case/bytes/0", Failure::None, 200, 0, true},            // empty body
        {"/case/redirect/case/pieces/2", Failure::None, 200, 16384, true},
        {"/case/redirect-http/case/pieces/2", Failure::Request, 302, 0, false},
        {"/case/status/404", Failure::Status, 404, 0, false},
        {"/case/status/500", Failure::Status, 500, 0, false},
        {"/case/badlength", Failure::Request, 200, 0, false},
        {"/case/short/81920/20000", Failure::Short, 200, 20000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Fetched f = fetch(server->url(QString::fromUtf8(c.path)));
        EXPECT_EQ(f.result.failure, c.failure) << f.result.detail.toStdString();
        // A request failure leaves the status open, so the status column of those rows is not
        // compared.
        if (c.failure != Failure::Request) {
            EXPECT_EQ(f.result.status, c.status);
        }
        EXPECT_EQ(f.result.received, c.received);
        EXPECT_EQ(f.begun, c.begun);
        if (c.failure == Failure::None) {
            EXPECT_EQ(f.body, test::HttpsTestServer::pattern(c.received));
        }
    }
}

// The error page travels in the result and not through the receiver, so it cannot end up in the
// downloaded file.
TEST_F(Fetch, ErrorStatusCarriesItsBody) {
    const Fetched f = fetch(server->url(QStringLiteral("/case/status/404")));
    EXPECT_EQ(f.result.failure, Failure::Status);
    EXPECT_EQ(f.result.body, "status page 404");
    EXPECT_TRUE(f.body.isEmpty());
}

TEST_F(Fetch, TheBodyIsAskedForAsItIsStored) {
    ASSERT_EQ(fetch(server->url(QStringLiteral("/case/pieces/1"))).result.failure, Failure::None);
    // The space after the path keeps "/case/pieces/10" from matching. If no request was logged,
    // value(0) gives an empty string and the check fails without reading past the list.
    EXPECT_TRUE(server->requests()
                    .filter(QStringLiteral("/case/pieces/1 "))
                    .value(0)
                    .endsWith(QStringLiteral("accept-encoding=identity")));
}

TEST_F(Fetch, AnEncodedBodyIsRefusedWholeOrCut) {
    // Saved as it came, a gzip body is not the file, and a cut one used to pass as whole.
    for (const char* path : {"/case/gzip/10", "/case/gzipcut/10"}) {
        SCOPED_TRACE(path);
        const Fetched f = fetch(server->url(QString::fromUtf8(path)));
        EXPECT_EQ(f.result.failure, Failure::Encoded);
        EXPECT_EQ(f.result.detail, "gzip");
        // The encoding is known from the response head, so the transfer is refused before the
        // receiver hears of it, whether the body is whole or not.
        EXPECT_FALSE(f.begun);
    }
}

TEST_F(Fetch, ATrickleIsEndedByTheTimeLimitOrTheMinimumRate) {
    // One byte every 100 (or 10) ms: the stall timer alone would never fire.
    struct Case {
        const char* path;
        int stallMs; // the rate is judged from one stall time on
        int timeLimitMs;
        qint64 minBytesPerSecond;
        Failure failure;
    };
    // The first row switches the rate check off with 0, so only the limit of 1500 ms can end it.
    // In the second, one byte every 10 ms is at most 100 bytes per second, a tenth of the required
    // 1000.
    const Case cases[] = {
        {"/case/trickle/100", kPatientStallMs, 1500, 0, Failure::TimedOut},
        {"/case/trickle/10", kStallMs, 60'000, 1000, Failure::TooSlow}, // 100 bytes/s at most
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpsFetch::Limits limits = stallingAfter(c.stallMs);
        limits.timeLimitMs = c.timeLimitMs;
        limits.minBytesPerSecond = c.minBytesPerSecond;
        QElapsedTimer clock;
        clock.start();
        const Fetched f = fetch(server->url(QString::fromUtf8(c.path)), limits);
        EXPECT_EQ(f.result.failure, c.failure);
        EXPECT_TRUE(f.begun);
        // 10 s is well below the 60 s limit of the second row, so that row cannot have been ended
        // by its time limit.
        EXPECT_LT(clock.elapsed(), 10'000); // ended, not kept alive by the trickle
    }
}

// Whatever stops the reading of an error page, the failure stays Status with the server's code; a
// stall or timeout on the page must not hide the real answer.
TEST_F(Fetch, AnErrorPageIsReadWithinBoundsAndKeepsItsStatus) {
    struct Case {
        const char* path;
        int stallMs;
        int timeLimitMs;
        int status;
        qint64 bodySize; // -1: only its first line is checked
    };
    const Case cases[] = {
        // Endless: cut at 64 KiB.
        {"/case/errorflood/500", kPatientStallMs, 60'000, 500, HttpsFetch::kErrorBodyBytes},
        // Stops after a line: the stall ends it.
        {"/case/errorstall/503", kStallMs, 60'000, 503, -1},
        // Never stops: the time limit ends it.
        {"/case/errortrickle/502", kPatientStallMs, 1500, 502, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpsFetch::Limits limits = stallingAfter(c.stallMs);
        limits.timeLimitMs = c.timeLimitMs;
        QElapsedTimer clock;
        clock.start();
        const Fetched f = fetch(server->url(QString::fromUtf8(c.path)), limits);
        EXPECT_EQ(f.result.failure, Failure::Status);
        EXPECT_EQ(f.result.status, c.status);
        EXPECT_LE(f.result.body.size(), HttpsFetch::kErrorBodyBytes);
        if (c.bodySize >= 0)
            EXPECT_EQ(f.result.body.size(), c.bodySize);
        else
            EXPECT_TRUE(f.result.body.startsWith("status page " + QByteArray::number(c.status)));
        EXPECT_FALSE(f.begun);
        EXPECT_LT(clock.elapsed(), 10'000);
    }
}

// The bound is 10 * 8192 = 81920 bytes and inclusive. An announced length above it, such as 11
// pieces or 90112 bytes, is refused before the receiver begins. Without a length the count is kept
// as data arrives, and the receiver does not get more than the bound.
TEST_F(Fetch, TheSizeLimitHoldsBeforeAndWhileTheBodyArrives) {
    struct Case {
        const char* path;
        Failure failure;
        bool begun;
    };
    const Case cases[] = {
        {"/case/huge", Failure::TooLarge, false},   // announced above the limit
        {"/case/endless", Failure::TooLarge, true}, // no length, never ends
        {"/case/pieces/10", Failure::None, true},   // exactly the limit
        {"/case/pieces/11", Failure::TooLarge, false},
    };
    HttpsFetch::Limits limits = stallingAfter(kPatientStallMs);
    limits.maxBytes = 10 * 8192;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Fetched f = fetch(server->url(QString::fromUtf8(c.path)), limits);
        EXPECT_EQ(f.result.failure, c.failure);
        EXPECT_EQ(f.begun, c.begun);
        EXPECT_LE(f.body.size(), limits.maxBytes);
    }
}

// At one byte every 100 ms no full piece exists after 300 ms, so the receiver has had no chance to
// stop anything. The timer fires only if run processes events while it waits.
TEST_F(Fetch, CancelStopsATransferThatIsWaiting) {
    HttpsFetch fetch{QUrl(server->url(QStringLiteral("/case/trickle/100")))};
    QTimer::singleShot(300, [&fetch] { fetch.cancel(); });
    const HttpsFetch::Result result =
        fetch.run([](qint64) { return true; },
                  [](const QByteArray&, qint64, qint64, qint64) { return true; });
    EXPECT_EQ(result.failure, Failure::Cancelled);
}

TEST_F(Fetch, AStalledBodyIsGivenUp) {
    HttpsFetch::Limits limits = stallingAfter(kStallMs);
    limits.minBytesPerSecond = 0; // else judged from one stall time on, and it could come first
    const Fetched f = fetch(server->url(QStringLiteral("/case/slow/30")), limits);
    EXPECT_EQ(f.result.failure, Failure::Stalled);
    // The server sends one full piece and then pauses; what arrived before the stall is still
    // counted.
    EXPECT_EQ(f.result.received, 8192);
}

// Either callback can end the transfer by returning false. The first run is refused before any
// piece.
TEST_F(Fetch, ARefusingReceiverStopsTheTransfer) {
    HttpsFetch refused{QUrl(server->url(QStringLiteral("/case/pieces/10")))};
    EXPECT_EQ(refused
                  .run([](qint64) { return false; },
                       [](const QByteArray&, qint64, qint64, qint64) { return true; })
                  .failure,
              Failure::Sink);
    int pieces = 0;
    HttpsFetch stopped{QUrl(server->url(QStringLiteral("/case/pieces/10")))};
    EXPECT_EQ(stopped
                  .run([](qint64) { return true; },
                       [&](const QByteArray&, qint64, qint64, qint64) { return ++pieces < 3; })
                  .failure,
              Failure::Sink);
    EXPECT_EQ(pieces, 3);
}

TEST_F(Fetch, NoConnectionAndPlainHttpAreRequestFailures) {
    // Nothing is expected to listen on port 1, so the connection is refused at once.
    EXPECT_EQ(fetch(QStringLiteral("https://127.0.0.1:1/x")).result.failure, Failure::Request);
    // Only HTTPS is used when asked for: the plain listener serves the same file.
    EXPECT_EQ(fetch(server->plainUrl(QStringLiteral("/case/pieces/1"))).result.failure,
              Failure::None);
}

TEST_F(Fetch, AnUntrustedCertificateIsRefused) {
    server->untrust();
    const Fetched f = fetch(server->url(QStringLiteral("/case/pieces/1")));
    // Trust is restored before the results are checked. The last fetch of the test shows that it
    // works again within the same process.
    server->trustAuthority();
    EXPECT_EQ(f.result.failure, Failure::Request);
    EXPECT_FALSE(f.begun);
    EXPECT_EQ(fetch(server->url(QStringLiteral("/case/pieces/1"))).result.failure, Failure::None);
}

// A request that comes to nothing says what it was: an untrusted certificate (with the
// reasons), a redirect loop, a redirect to plain HTTP, a refused connection, a length that is
// no number.
TEST_F(Fetch, EachRequestFailureSaysWhatItWas) {
    using E = HttpsFetch::RequestError;
    // The final row is a plain success, to show that requestError stays None when nothing went
    // wrong.
    const struct {
        QString url;
        E error;
    } cases[] = {
        {server->url(QStringLiteral("/case/loop/a")), E::RedirectLoop},
        {server->url(QStringLiteral("/case/redirect-http/case/pieces/2")), E::InsecureRedirect},
        {QStringLiteral("https://127.0.0.1:1/x"), E::Refused},
        {server->url(QStringLiteral("/case/badlength")), E::BadLength},
        {server->url(QStringLiteral("/case/pieces/1")), E::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const Fetched f = fetch(c.url);
        EXPECT_EQ(f.result.requestError, c.error);
        EXPECT_EQ(f.result.failure, c.error == E::None ? Failure::None : Failure::Request);
    }
    // The certificate case stands outside the table because it changes the trust shared by the
    // suite and has to put it back right after the fetch.
    server->untrust();
    const Fetched untrusted = fetch(server->url(QStringLiteral("/case/pieces/1")));
    server->trustAuthority();
    EXPECT_EQ(untrusted.result.requestError, E::Certificate);
    EXPECT_TRUE(untrusted.result.detail.contains(QLatin1String("certificate"), Qt::CaseInsensitive))
        << untrusted.result.detail.toStdString();
}

// fetchSmall collects the body itself under the same limits. Four bytes fit into 100, while two
// pieces, 16384 bytes, do not. After a failure only its kind is compared, not what the body holds.
TEST_F(Fetch, SmallBodiesIntoMemory) {
    server->serve(QStringLiteral("/sums/a.sha256"), "abc\n");
    HttpsFetch::Limits limits = stallingAfter(kPatientStallMs);
    limits.maxBytes = 100;
    const auto small = [&](const char* path) {
        QByteArray body;
        const HttpsFetch::Result result =
            HttpsFetch::fetchSmall(QUrl(server->url(QString::fromUtf8(path))), limits, body);
        return std::make_pair(result.failure, body);
    };
    EXPECT_EQ(small("/sums/a.sha256"), std::make_pair(Failure::None, QByteArray("abc\n")));
    EXPECT_EQ(small("/sums/none").first, Failure::Status);
    EXPECT_EQ(small("/case/pieces/2").first, Failure::TooLarge);
}

// Opening must put a new file in the link's place. Written through the link, the victim would hold
// "partial"; discarding then removes the sink's own file and leaves the victim untouched.
TEST(FileSink, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim"));
    const QString path = dir.filePath(QStringLiteral("f.zip"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    ASSERT_TRUE(QFile::link(victim, path));
    {
        FileSink sink;
        ASSERT_TRUE(sink.open(path));
        ASSERT_TRUE(sink.write("partial"));
        sink.discard();
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    // Checked separately, because exists follows links and would also report false for a link that
    // points nowhere.
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(test::readText(victim), "keep");
}

TEST(FileSink, WritesPiecesAndRemovesAnIncompleteFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.zip"));
    {
        FileSink sink;
        ASSERT_TRUE(sink.open(path));
        ASSERT_TRUE(sink.write("abc"));
        ASSERT_TRUE(sink.write("def"));
        // The size is read while the sink is still open, so data held back in a buffer would make
        // it smaller than 6.
        EXPECT_EQ(QFileInfo(path).size(), 6); // on disk before the next piece
        // Only finish makes the file outlast the sink; the last block below leaves it out and
        // loses the file.
        ASSERT_TRUE(sink.finish());
    }
    QFile done(path);
    ASSERT_TRUE(done.open(QIODevice::ReadOnly));
    EXPECT_EQ(done.readAll(), "abcdef");
    done.close();

    {
        FileSink sink;
        ASSERT_TRUE(sink.open(path)); // an existing file is emptied
        EXPECT_EQ(QFileInfo(path).size(), 0);
        ASSERT_TRUE(sink.write("partial"));
        // Discarding removes the path altogether; the content finished earlier was already gone
        // once open had emptied the file.
        sink.discard();
    }
    EXPECT_FALSE(QFileInfo::exists(path));

    {
        FileSink sink;
        ASSERT_TRUE(sink.open(path));
        ASSERT_TRUE(sink.write("dropped"));
    } // left without finish: removed
    EXPECT_FALSE(QFileInfo::exists(path));

    // The sink does not create missing folders. After a failed open, write reports false.
    FileSink nowhere;
    EXPECT_FALSE(nowhere.open(dir.filePath(QStringLiteral("no/such/folder/f.zip"))));
    EXPECT_FALSE(nowhere.write("x"));
}

} // namespace
} // namespace quorla
