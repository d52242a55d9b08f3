/*
 * Drives LocalHttpServer over loopback with Qt's network client, and once with a raw socket, and
 * compares what arrives with what the server recorded. A test first scripts the server, with
 * enqueue for answers used once or setFallback for the one given whenever no queued answer fits.
 * It then sends requests, mostly through fetch, which blocks the test but keeps the event loop
 * turning until the reply ends. Afterwards requests() shows methods, paths, headers and bodies in
 * order of arrival. Tests that depend on a new connection or a new TLS check use a new
 * QNetworkAccessManager, since a manager reuses its connections.
 */
#include "Support/LocalHttpServer.h"

#include <chrono>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "Support/TestCa.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// The body has already been read out of the reply by the time a caller sees this, so take it from
// here and use the reply for headers only. The pointer is good only while the manager passed to
// fetch lives.
struct Fetched {
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QNetworkReply *reply = nullptr; // kept for header checks; owned by the manager
};

// Sends one request through Qt's client and turns the event loop until it ends.
Fetched fetch(QNetworkAccessManager &manager,
    QNetworkRequest request,
    const QByteArray &verb = "GET",
    const QByteArray &body = {},
    int timeoutMs = 10000)
{
    Fetched fetched;
    // A custom HEAD would wait for the body its Content-Length announces.
    fetched.reply = verb == "HEAD" ? manager.head(request) : manager.sendCustomRequest(request, verb, body);
    // On a timeout the reply is still running, so finished is false while error still reads
    // NoError. A test that expects success therefore has to look at finished or at the content
    // too.
    fetched.finished = QTest::qWaitFor([&] { return fetched.reply->isFinished(); }, timeoutMs);
    fetched.error = fetched.reply->error();
    // Without a response header the attribute is an invalid QVariant, which toInt turns into 0.
    // The hanging case relies on that to tell "no answer" from an error status.
    fetched.status = fetched.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetched.body = fetched.reply->readAll();
    return fetched;
}

// Builds a request whose authority list is replaced, not extended, so the given CA is the only one
// that can vouch for the server. The configuration is a copy, so other requests keep the system's
// list.
QNetworkRequest trusting(const QUrl &url, const TestCa &ca)
{
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromData(ca.caCertificatePem()));
    request.setSslConfiguration(tls);
    return request;
}

TEST(LocalHttpServerTest, ServesQueuedAnswersInOrderAndRecordsRequests)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening()) << server.errorString().toStdString();
    EXPECT_EQ(server.baseUrl().host(), u"127.0.0.1"_s);
    EXPECT_NE(server.port(), 0);
    // Two answers for three requests: the third finds the queue empty.
    server.enqueue({ .status = 503, .body = "busy" });
    server.enqueue({ .status = 201, .headers = { { "X-Answer", "second" } }, .body = "made" });
    QNetworkAccessManager manager;

    QNetworkRequest first(server.url(u"/manifest.json?since=3"_s));
    first.setRawHeader("X-VL-Version", "1.2.3");
    const Fetched one = fetch(manager, first);
    ASSERT_TRUE(one.finished);
    // Qt's client counts a 503 as an error yet still delivers its body, so status and body are
    // compared here and error is left alone.
    EXPECT_EQ(one.status, 503);
    EXPECT_EQ(one.body, "busy");

    QNetworkRequest second(server.url(u"/upload"_s));
    second.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    const Fetched two = fetch(manager, second, "POST", R"({"a":1})");
    ASSERT_TRUE(two.finished);
    EXPECT_EQ(two.error, QNetworkReply::NoError);
    EXPECT_EQ(two.status, 201);
    EXPECT_EQ(two.body, "made");
    EXPECT_EQ(two.reply->rawHeader("X-Answer"), "second");

    // Nothing left in the queue: the fallback answers.
    const Fetched three = fetch(manager, QNetworkRequest(server.url(u"/other"_s)));
    EXPECT_EQ(three.status, 404);
    EXPECT_EQ(server.pendingAnswers(), 0);

    const QList<LocalHttpServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, "GET");
    // The target stays as sent, and is also split at the question mark: "/manifest.json?since=3"
    // gives the path "/manifest.json" and the query "since=3", without the mark itself.
    EXPECT_EQ(requests[0].target, "/manifest.json?since=3");
    EXPECT_EQ(requests[0].path, "/manifest.json");
    EXPECT_EQ(requests[0].query, "since=3");
    // Sent as X-VL-Version and looked up in lower case, because header names do not depend on
    // case.
    EXPECT_EQ(requests[0].header("x-vl-version"), "1.2.3");
    EXPECT_FALSE(requests[0].hasHeader("X-VL-Fingerprint"));
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, "/upload");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].body, R"({"a":1})");
}

TEST(LocalHttpServerTest, AnswerBoundToAPathWaitsForThatPath)
{
    LocalHttpServer server;
    // The request for /a passes over this first entry, which is bound to /b, and takes the second.
    // The entry then still waits for /b?x=1, which shows that the query plays no part in the
    // match. The last request for /b finds nothing left and gets the 410.
    server.enqueue({ .status = 200, .body = "for b", .path = u"/b"_s });
    server.enqueue({ .status = 200, .body = "for anyone" });
    server.setFallback({ .status = 410, .body = "gone" });
    QNetworkAccessManager manager;

    EXPECT_EQ(fetch(manager, QNetworkRequest(server.url(u"/a"_s))).body, "for anyone");
    EXPECT_EQ(fetch(manager, QNetworkRequest(server.url(u"/b?x=1"_s))).body, "for b");
    const Fetched last = fetch(manager, QNetworkRequest(server.url(u"/b"_s)));
    EXPECT_EQ(last.status, 410);
    EXPECT_EQ(last.body, "gone");
}

TEST(LocalHttpServerTest, HttpsIsTrustedOnlyThroughTheTestCa)
{
    // Checked first, so that a Qt without TLS support fails here and not as a puzzling handshake
    // error further down.
    ASSERT_TRUE(QSslSocket::supportsSsl());
    ASSERT_TRUE(TestCa::shared().isValid()) << TestCa::shared().errorString().toStdString();
    LocalHttpServer server(LocalHttpServer::Scheme::Https);
    ASSERT_TRUE(server.isListening()) << server.errorString().toStdString();
    EXPECT_EQ(server.baseUrl().scheme(), u"https"_s);
    server.setFallback({ .status = 200, .body = "secret" });
    QNetworkAccessManager manager;

    const Fetched trusted = fetch(manager, trusting(server.url(u"/x"_s), TestCa::shared()));
    EXPECT_EQ(trusted.error, QNetworkReply::NoError);
    EXPECT_EQ(trusted.body, "secret");
    QNetworkRequest byName = trusting(server.url(u"/x"_s), TestCa::shared());
    QUrl localhost = byName.url();
    localhost.setHost(u"localhost"_s);
    byName.setUrl(localhost);
    EXPECT_EQ(fetch(manager, byName).error, QNetworkReply::NoError);

    // The system's authorities do not know the test CA, nor does another test CA. Fresh
    // managers, so no connection verified above is reused.
    QNetworkAccessManager systemOnly;
    const Fetched untrusted = fetch(systemOnly, QNetworkRequest(server.url(u"/x"_s)));
    EXPECT_EQ(untrusted.error, QNetworkReply::SslHandshakeFailedError);
    TestCa other;
    ASSERT_TRUE(other.isValid());
    QNetworkAccessManager otherCa;
    const Fetched wrongCa = fetch(otherCa, trusting(server.url(u"/x"_s), other));
    EXPECT_EQ(wrongCa.error, QNetworkReply::SslHandshakeFailedError);
    // Only the two verified fetches count. The refused ones end during the handshake, before the
    // client sends any HTTP request.
    EXPECT_EQ(server.requestCount(), 2);
}

TEST(LocalHttpServerTest, DelayedAndDrippedAnswersArriveWhole)
{
    LocalHttpServer server;
    server.enqueue({ .body = "late", .delay = 200ms });
    server.enqueue({ .body = "abcdefgh", .dripBytes = 2, .dripInterval = 50ms });
    QNetworkAccessManager manager;

    QElapsedTimer clock;
    clock.start();
    const Fetched late = fetch(manager, QNetworkRequest(server.url(u"/late"_s)));
    // Only a lower bound is checked here and for the drip below, since a busy machine can add any
    // amount of time but cannot shorten the wait.
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_EQ(late.body, "late");

    clock.restart();
    // Sent without fetch, because readyRead has to be connected before the event loop turns for
    // the first time.
    QNetworkReply *reply = manager.get(QNetworkRequest(server.url(u"/drip"_s)));
    int reads = 0;
    QObject::connect(reply, &QIODevice::readyRead, [&] { ++reads; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
    EXPECT_GE(clock.elapsed(), 150); // four pieces, three pauses
    EXPECT_EQ(reply->readAll(), "abcdefgh");
    // Pieces that arrive close together can share one readyRead, so the count need not reach four.
    EXPECT_GE(reads, 1);
    reply->deleteLater();
}

TEST(LocalHttpServerTest, HangCloseAndCutFailTheClient)
{
    LocalHttpServer server;
    QNetworkAccessManager manager;

    server.enqueue({ .hang = true });
    QNetworkRequest hanging(server.url(u"/hang"_s));
    // The 300 ms limit makes the client itself give up, long before the 10 s that fetch allows, so
    // the reply does finish and carries an error.
    hanging.setTransferTimeout(300);
    const Fetched hung = fetch(manager, hanging);
    ASSERT_TRUE(hung.finished);
    EXPECT_NE(hung.error, QNetworkReply::NoError);
    EXPECT_EQ(hung.status, 0);

    // Qt's client tries a request once more after a connection closes unanswered.
    server.setFallback({ .closeWithoutAnswer = true });
    // The fallback meets the second try as well, whereas a queued answer would be spent on the
    // first one.
    const Fetched closed = fetch(manager, QNetworkRequest(server.url(u"/close"_s)));
    ASSERT_TRUE(closed.finished);
    EXPECT_EQ(closed.error, QNetworkReply::RemoteHostClosedError);

    // The connection ends after 100 of the 1000 body bytes. The client has to report an error and
    // must not pass the short body off as complete.
    server.setFallback({ .body = QByteArray(1000, 'x'), .cutAfterBytes = 100 });
    const Fetched cut = fetch(manager, QNetworkRequest(server.url(u"/cut"_s)));
    ASSERT_TRUE(cut.finished);
    EXPECT_NE(cut.error, QNetworkReply::NoError);
    EXPECT_LE(cut.body.size(), 100);

    const QList<LocalHttpServer::Request> requests = server.requests();
    // A lower bound, because repeated tries are recorded as requests of their own. Only the
    // position of the first one is certain.
    ASSERT_GE(requests.size(), 3);
    EXPECT_EQ(requests[0].path, "/hang");
}

// Raw requests, as clients other than Qt's send them: chunked uploads, 100-continue and
// several requests on one connection.
TEST(LocalHttpServerTest, ReadsChunkedBodiesAndKeepsTheConnection)
{
    LocalHttpServer server;
    server.setFallback({ .body = "ok" });
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, server.port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Chunk sizes are hexadecimal: 5 covers "hello", 6 covers " world" with its leading blank, and
    // 0 ends the body. The extension after the semicolon must not end up in the body. The second
    // request is written in the same call, so bytes that follow the first body have to be kept and
    // parsed as the next request.
    socket.write("POST /one HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n"
                 "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n"
                 "GET /two HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QByteArray received;
    // Ends when the server closes or when both bodies are in. The count is case-sensitive, so the
    // "OK" of a status line is not taken for a body.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState || received.count("ok") == 2;
        },
        5000));
    EXPECT_TRUE(received.startsWith("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")) << received.toStdString();
    EXPECT_EQ(received.count("HTTP/1.1 200 OK"), 2);
    EXPECT_TRUE(received.contains("Connection: close"));
    const QList<LocalHttpServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].body, "hello world");
    EXPECT_EQ(requests[1].path, "/two");
}

TEST(LocalHttpServerTest, StoppedServerRefusesAndReleasesHangingClients)
{
    LocalHttpServer server;
    server.enqueue({ .hang = true });
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(server.url(u"/hang"_s)));
    // The request has to be with the server before stop is called; otherwise the client might
    // simply fail to connect, and the release of a waiting client would go untested.
    ASSERT_TRUE(server.waitForRequests(1));

    server.stop();
    EXPECT_FALSE(server.isListening());
    // No transfer timeout is set on this request, so its end within the limit comes from the
    // server having stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    reply->deleteLater();
    const Fetched refused = fetch(manager, QNetworkRequest(server.url(u"/again"_s)));
    EXPECT_EQ(refused.error, QNetworkReply::ConnectionRefusedError);
}

// A file served as a static server serves it: ranges, validators and If-Range, each case on
// a connection of its own.
TEST(LocalHttpServerTest, FileAnswersHonourRangesAndIfRange)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"image.dmg"_s);
    // Each digit equals its own offset, so an expected body can be read straight off the range:
    // bytes 2-5 are "2345".
    ASSERT_TRUE(TreeFiles::writeFile(path, "0123456789"));
    LocalHttpServer server;
    server.setFallback({ .file = path });
    QNetworkAccessManager first;
    const Fetched whole = fetch(first, QNetworkRequest(server.url(u"/image.dmg"_s)));
    ASSERT_EQ(whole.status, 200);
    // Both validators are taken from a real answer and sent back in the table below, so the test
    // does not fix how they are formed.
    const QByteArray etag = whole.reply->rawHeader("ETag");
    const QByteArray lastModified = whole.reply->rawHeader("Last-Modified");
    // A leading quote rules out a weak tag, which would start with W/ and could not be used in
    // If-Range.
    ASSERT_TRUE(etag.startsWith('"')) << etag.toStdString();
    ASSERT_FALSE(lastModified.isEmpty());
    EXPECT_EQ(whole.reply->rawHeader("Accept-Ranges"), "bytes");

    // An empty range or ifRange means the header is not sent. An empty contentRange expects the
    // header to be absent, as rawHeader gives an empty array then.
    struct Case {
        const char *name;
        QByteArray verb;
        QByteArray range;
        QByteArray ifRange;
        int status;
        QByteArray body;
        QByteArray contentRange;
    };
    // Offsets are inclusive and the file has 10 bytes, so the last one is 9. "bytes=8-20" is cut
    // to 8-9, "bytes=-3" means the last three, 7-9, and "bytes=10-" starts past the end and gets
    // 416 with only the total. A validator that does not match, several ranges or an unknown unit
    // bring the whole file with 200.
    const Case cases[] = {
        { "no range", "GET", {}, {}, 200, "0123456789", {} },
        { "from an offset", "GET", "bytes=4-", {}, 206, "456789", "bytes 4-9/10" },
        { "a closed range", "GET", "bytes=2-5", {}, 206, "2345", "bytes 2-5/10" },
        { "past the end is cut", "GET", "bytes=8-20", {}, 206, "89", "bytes 8-9/10" },
        { "a suffix", "GET", "bytes=-3", {}, 206, "789", "bytes 7-9/10" },
        { "at the end", "GET", "bytes=10-", {}, 416, {}, "bytes */10" },
        { "If-Range with the ETag", "GET", "bytes=4-", etag, 206, "456789", "bytes 4-9/10" },
        { "If-Range with the date", "GET", "bytes=4-", lastModified, 206, "456789", "bytes 4-9/10" },
        { "If-Range with another ETag", "GET", "bytes=4-", "\"other\"", 200, "0123456789", {} },
        { "several ranges", "GET", "bytes=1-2,5-6", {}, 200, "0123456789", {} },
        { "not a byte range", "GET", "lines=1-2", {}, 200, "0123456789", {} },
        { "HEAD", "HEAD", "bytes=4-", {}, 206, {}, "bytes 4-9/10" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QNetworkAccessManager manager;
        QNetworkRequest request(server.url(u"/image.dmg"_s));
        if (!c.range.isEmpty())
            request.setRawHeader("Range", c.range);
        if (!c.ifRange.isEmpty())
            request.setRawHeader("If-Range", c.ifRange);
        const Fetched got = fetch(manager, request, c.verb);
        ASSERT_TRUE(got.finished);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(got.reply->rawHeader("Content-Range"), c.contentRange);
        EXPECT_EQ(got.reply->rawHeader("ETag"), etag);
        // The length announced for HEAD is that of the range, 9 - 4 + 1 = 6, and not the 10 of the
        // whole file.
        if (c.verb == "HEAD") {
            EXPECT_EQ(got.reply->rawHeader("Content-Length"), "6");
        }
    }

    QNetworkAccessManager manager;
    // The fallback names a file that was never written, which has to come out as a plain 404.
    server.setFallback({ .file = dir.filePath(u"gone.dmg"_s) });
    EXPECT_EQ(fetch(manager, QNetworkRequest(server.url(u"/gone.dmg"_s))).status, 404);
}

} // namespace
