#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

class TestCa;

// An HTTP/1.1 server on 127.0.0.1 (port chosen by the system), plain or TLS with a
// certificate of the test CA. It answers from a queue the test fills and records every
// request it reads. It runs on its own threads (one accepting, one per connection), so a
// client on the test's main thread keeps its Qt event loop; waitForRequests() turns that
// loop while it waits.
//
//     LocalHttpServer server(LocalHttpServer::Scheme::Https);
//     server.enqueue({.status = 503});
//     server.enqueue({.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = "{}"});
//     ...point the code at server.url(u"/manifest.json"_s), trust TestCa::shared().caFile()...
//     ASSERT_TRUE(server.waitForRequests(2));
//     EXPECT_EQ(server.requests()[1].header("User-Agent"), "Velmora/1.0.0 (Linux)");
//
// Qt's client may reuse a connection it verified earlier even for a request with other TLS
// settings: a case that expects a refused certificate uses a fresh QNetworkAccessManager.
class LocalHttpServer
{
public:
    enum class Scheme { Http, Https };
    using Header = std::pair<QByteArray, QByteArray>;

    struct Answer {
        int status = 200;
        QList<Header> headers; // Content-Length is added unless given (or the status has no body)
        QByteArray body;
        // Only a request for this path (query left out) takes the answer; empty: any request.
        QString path;
        std::chrono::milliseconds delay { 0 }; // before the status line
        bool hang = false; // read the request, then never answer (until the server stops)
        bool closeWithoutAnswer = false; // read the request, then close the connection
        // A slow body: dripBytes at a time, dripInterval apart (0: all at once; max: the first
        // dripBytes, then nothing more until the server stops).
        qsizetype dripBytes = 0;
        std::chrono::milliseconds dripInterval { 0 };
        // Close the connection after this many body bytes, short of Content-Length (-1: never).
        qsizetype cutAfterBytes = -1;
        // Serve this file as a static file server does, read as it is sent (status and body
        // are not used): ETag and Last-Modified from its size and time, and one byte range
        // ("bytes=N-", "bytes=N-M", "bytes=-N") as a 206 unless If-Range names another
        // validator; a range past the end is a 416. Dripping applies; cutting does not.
        QString file;
    };

    struct Request {
        QByteArray method;
        QByteArray target; // as sent: path and query
        QByteArray path; // without the query
        QByteArray query;
        QList<Header> headers; // in order, names as sent
        QByteArray body; // Content-Length or chunked body, decoded
        // The first header of that name (case-insensitive); empty when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    // Https uses the server certificate of `ca` (TestCa::shared() when null).
    explicit LocalHttpServer(Scheme scheme = Scheme::Http, const TestCa *ca = nullptr);
    // Https with this certificate and key (PEM) on this port (0: the system's choice), for a
    // server that must stand where a program under test expects its own.
    LocalHttpServer(const QByteArray &certificatePem, const QByteArray &keyPem, quint16 port);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    bool isListening() const;
    QString errorString() const;
    quint16 port() const;
    // http(s)://127.0.0.1:<port>, and that with a path.
    QUrl baseUrl() const;
    QUrl url(const QString &path) const;

    // Answers are taken in queue order, each once: the first whose path fits the request.
    void enqueue(Answer answer);
    // What a request gets when no queued answer fits; by default 404 "no answer queued".
    void setFallback(Answer answer);
    qsizetype pendingAnswers() const;

    QList<Request> requests() const;
    qsizetype requestCount() const;
    // Turns the calling thread's event loop until `count` requests were read.
    bool waitForRequests(qsizetype count, int timeoutMs = 10000) const;

    // Closes the listening socket and every connection (hanging ones too); later
    // connections are refused. The destructor does it.
    void stop();

private:
    bool setUpTls(const QByteArray &certificatePem, const QByteArray &keyPem);
    void listenOn(quint16 port);
    void acceptLoop();
    void serve(int fd);
    bool pause(std::chrono::milliseconds duration);
    Answer takeAnswer(const QByteArray &path);

    Scheme m_scheme;
    void *m_tls = nullptr; // SSL_CTX, kept out of this header
    int m_listenFd = -1;
    int m_wakePipe[2] = { -1, -1 };
    quint16 m_port = 0;
    QString m_error;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::deque<Answer> m_queue;
    Answer m_fallback;
    QList<Request> m_requests;
    std::set<int> m_openFds;
    std::vector<std::thread> m_workers;
    std::thread m_acceptThread;
};
