/*
 * Runs a small HTTP server on the loopback interface, plain or over TLS, that gives requests the
 * answers a test queued. One thread accepts connections and starts a worker for each; the worker
 * reads a request, records it, takes an answer and writes it, and keeps the connection while both
 * sides allow it. The answer queue, the recorded requests, the open descriptors and the stop flag
 * are shared between threads under one mutex. stop() has to end the accept thread before the
 * workers, because only that thread adds to the list of workers.
 */
#include "LocalHttpServer.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTest>

#include "Support/TestCa.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>

using namespace Qt::StringLiterals;

namespace
{

constexpr qsizetype kMaxHeadBytes = 64 * 1024;

// Writing to a connection the client has closed must fail with EPIPE, not end the test
// program with SIGPIPE; the signal is blocked in the server's threads only.
void blockSigpipe()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// One accepted connection, plain or TLS.
class Stream
{
public:
    // The TLS handshake blocks, but it runs in the connection's own worker, so a slow client does
    // not hold up the accept loop. A failed handshake shows as isOpen() being false.
    Stream(int fd, SSL_CTX *tls)
        : m_fd(fd)
    {
        if (!tls)
            return;
        m_ssl = SSL_new(tls);
        if (!m_ssl || SSL_set_fd(m_ssl, fd) != 1 || SSL_accept(m_ssl) != 1)
            m_failed = true;
    }
    ~Stream()
    {
        if (m_ssl) {
            // OpenSSL forbids SSL_shutdown after a fatal error on the connection, hence the flag.
            // SSL_free leaves the descriptor open, since SSL_set_fd does not hand over ownership;
            // serve() closes it.
            if (!m_failed)
                SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    bool isOpen() const
    {
        return !m_failed;
    }

    // Appends what arrives to buffer; false at the end of the stream or on an error.
    bool readMore(QByteArray &buffer)
    {
        char chunk[16384];
        const long got = m_ssl ? SSL_read(m_ssl, chunk, sizeof chunk) : ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            // Over TLS any end of reading, an orderly close included, sets the flag, and the
            // destructor then skips SSL_shutdown. A plain connection never sets it.
            m_failed = m_failed || m_ssl;
            return false;
        }
        buffer.append(chunk, got);
        return true;
    }

    bool write(const QByteArray &data)
    {
        qsizetype done = 0;
        // A send may take only part of the data, so the loop goes on from what was accepted. With
        // empty data nothing is sent and the result is true.
        while (done < data.size()) {
            const long sent = m_ssl ? SSL_write(m_ssl, data.constData() + done, int(data.size() - done))
                                    : ::send(m_fd, data.constData() + done, data.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) {
                m_failed = m_failed || m_ssl;
                return false;
            }
            done += sent;
        }
        return true;
    }

private:
    int m_fd;
    SSL *m_ssl = nullptr;
    bool m_failed = false;
};

// Takes a line ending in CRLF off the front of buffer, reading more as needed.
bool takeLine(Stream &stream, QByteArray &buffer, QByteArray &line)
{
    qsizetype end;
    while ((end = buffer.indexOf("\r\n")) < 0) {
        // The limit is tested only while no line end is in the buffer, so it stops a line that
        // never ends. What follows the line stays in the buffer: from "GET / HTTP/1.1\r\nHost: x"
        // the line is "GET / HTTP/1.1" and "Host: x" is left for the next call.
        if (buffer.size() > kMaxHeadBytes || !stream.readMore(buffer))
            return false;
    }
    line = buffer.left(end);
    buffer.remove(0, end + 2);
    return true;
}

// Appends to `out` rather than replacing it, which lets the chunked reader collect its chunks in
// one body. Bytes beyond `count` stay in the buffer for the next read.
bool takeBytes(Stream &stream, QByteArray &buffer, qsizetype count, QByteArray &out)
{
    while (buffer.size() < count) {
        if (!stream.readMore(buffer))
            return false;
    }
    out.append(buffer.left(count));
    buffer.remove(0, count);
    return true;
}

bool readChunkedBody(Stream &stream, QByteArray &buffer, QByteArray &body)
{
    for (;;) {
        QByteArray line;
        if (!takeLine(stream, buffer, line))
            return false;
        bool ok = false;
        // The size is hexadecimal and may carry an extension after a semicolon: "1a;x=1" announces
        // 26 bytes.
        const qsizetype size = line.split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return false;
        if (size == 0)
            break;
        QByteArray crlf;
        // The two bytes after the data are the chunk's own line end and must not reach the body.
        if (!takeBytes(stream, buffer, size, body) || !takeBytes(stream, buffer, 2, crlf))
            return false;
    }
    // After the chunk of size 0 come optional trailer lines and an empty line. They are read and
    // dropped, or the next request on the connection would begin with them.
    QByteArray trailer;
    do {
        if (!takeLine(stream, buffer, trailer))
            return false;
    } while (!trailer.isEmpty());
    return true;
}

// Reads one request; keepAlive says whether the client lets the connection stay open.
bool readRequest(Stream &stream, QByteArray &buffer, LocalHttpServer::Request &request, bool &keepAlive)
{
    QByteArray line;
    do { // tolerate empty lines between requests
        if (!takeLine(stream, buffer, line))
            return false;
    } while (line.isEmpty());
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3)
        return false;
    request.method = parts[0];
    request.target = parts[1];
    // The target stays whole and is also split at the first question mark: "/a?b=1" gives the path
    // "/a" and the query "b=1". Queued answers are matched against the path alone.
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
    for (;;) {
        if (!takeLine(stream, buffer, line))
            return false;
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with nothing before it, ends the request as unreadable.
        if (colon <= 0)
            return false;
        request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    const QByteArray connection = request.header("Connection").toLower();
    // HTTP/1.1 keeps a connection open unless told to close it; other versions close it unless
    // asked for keep-alive.
    keepAlive = parts[2] == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
    // A client that sends this header may hold its body back until it sees the interim answer, so
    // it has to go out before the body is read.
    if (request.header("Expect").toLower() == "100-continue" && !stream.write("HTTP/1.1 100 Continue\r\n\r\n"))
        return false;
    // Chunked encoding is tested first, so a Content-Length beside it is not used. With neither
    // header the request has no body.
    if (request.header("Transfer-Encoding").toLower().contains("chunked"))
        return readChunkedBody(stream, buffer, request.body);
    if (request.hasHeader("Content-Length")) {
        bool ok = false;
        const qsizetype length = request.header("Content-Length").toLongLong(&ok);
        return ok && length >= 0 && takeBytes(stream, buffer, length, request.body);
    }
    return true;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Gives the first header of that name in any case, or null. The pointer leads into the caller's
// list and holds only while that list is unchanged.
const QByteArray *findHeader(const QList<LocalHttpServer::Header> &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return &value;
    }
    return nullptr;
}

bool hasHeader(const QList<LocalHttpServer::Header> &headers, const QByteArray &name)
{
    return findHeader(headers, name) != nullptr;
}

// The one range of a "Range: bytes=…" header as [first, last] within `size` bytes; none
// when the header is not one such range, {size, -1} when the range starts past the end.
std::optional<std::pair<qint64, qint64>> byteRange(const QByteArray &header, qint64 size)
{
    if (!header.startsWith("bytes=") || header.contains(','))
        return std::nullopt;
    const QList<QByteArray> ends = header.mid(6).trimmed().split('-');
    if (ends.size() != 2 || (ends[0].isEmpty() && ends[1].isEmpty()))
        return std::nullopt;
    bool firstOk = true;
    bool lastOk = true;
    // -1 marks an end left out. No given number can be negative, because the text was split at the
    // minus signs.
    const qint64 first = ends[0].isEmpty() ? -1 : ends[0].toLongLong(&firstOk);
    const qint64 last = ends[1].isEmpty() ? -1 : ends[1].toLongLong(&lastOk);
    if (!firstOk || !lastOk || (first >= 0 && last >= 0 && last < first))
        return std::nullopt;
    if (first < 0) // the last `last` bytes
        return std::pair { std::max<qint64>(size - last, 0), size - 1 };
    if (first >= size)
        return std::pair { size, qint64(-1) };
    // A last byte beyond the end is pulled back to it: "bytes=900-5000" of 1000 bytes becomes
    // [900, 999].
    return std::pair { first, last < 0 ? size - 1 : std::min(last, size - 1) };
}

// Answers `request` from the file `answer` names; false when the connection must end.
bool serveFile(Stream &stream,
    const LocalHttpServer::Request &request,
    const LocalHttpServer::Answer &answer,
    bool keepAlive,
    const std::function<bool(std::chrono::milliseconds)> &pause)
{
    QFile file(answer.file);
    QByteArray head;
    // Closes the head with the answer's own headers and the empty line, so it must run after the
    // other header lines have been added.
    const auto endHead = [&] {
        for (const auto &[name, value] : answer.headers)
            head += name + ": " + value + "\r\n";
        if (!keepAlive)
            head += "Connection: close\r\n";
        head += "\r\n";
    };
    if (!file.open(QIODevice::ReadOnly)) {
        // The zero length tells the client that no body follows, so the connection can stay open
        // for its next request.
        head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n";
        endHead();
        return stream.write(head) && keepAlive;
    }
    const qint64 size = file.size();
    const QDateTime modified = QFileInfo(file).lastModified().toUTC();
    // Size and modification time in hexadecimal form the tag, so a test that changes either
    // between two requests gets another tag.
    const QByteArray etag = '"' + QByteArray::number(size, 16) + '-'
        + QByteArray::number(modified.toMSecsSinceEpoch(), 16) + '"';
    const QByteArray lastModified = QLocale::c().toString(modified, u"ddd, dd MMM yyyy hh:mm:ss 'GMT'"_s).toLatin1();
    const QByteArray ifRange = request.header("If-Range");
    // If-Range asks for a part only if the file is still the one the client knows. When neither
    // the tag nor the date matches exactly, the range is ignored and the whole file goes out with
    // 200.
    const bool rangeHolds = ifRange.isEmpty() || ifRange == etag || ifRange == lastModified;
    const auto range = rangeHolds ? byteRange(request.header("Range"), size) : std::nullopt;
    const QByteArray validators = "ETag: " + etag + "\r\nLast-Modified: " + lastModified + "\r\nAccept-Ranges: bytes\r\n";
    // Also catches "bytes=-0", which byteRange() turns into a first byte equal to the size, and a
    // suffix range of an empty file.
    if (range && range->first >= size) {
        head = "HTTP/1.1 416 " + reasonPhrase(416) + "\r\n" + validators + "Content-Range: bytes */"
            + QByteArray::number(size) + "\r\nContent-Length: 0\r\n";
        endHead();
        return stream.write(head) && keepAlive;
    }
    const qint64 first = range ? range->first : 0;
    // Both ends of the range count: [200, 499] is 300 bytes.
    const qint64 length = range ? range->second - range->first + 1 : size;
    head = range ? "HTTP/1.1 206 " + reasonPhrase(206) + "\r\n" : "HTTP/1.1 200 OK\r\n";
    head += validators + "Content-Length: " + QByteArray::number(length) + "\r\n";
    if (range) {
        head += "Content-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(range->second) + '/'
            + QByteArray::number(size) + "\r\n";
    }
    endHead();
    if (!stream.write(head))
        return false;
    // HEAD gets the same head as GET, length included, but no body.
    if (request.method == "HEAD")
        return keepAlive;
    if (!file.seek(first))
        return false;
    // Without a drip the file goes out in steps of 1 MiB, so a large one is never held in memory
    // whole.
    const qint64 step = answer.dripBytes > 0 ? answer.dripBytes : 1024 * 1024;
    for (qint64 sent = 0; sent < length;) {
        if (sent > 0 && answer.dripBytes > 0 && !pause(answer.dripInterval))
            return false;
        const QByteArray chunk = file.read(std::min(step, length - sent));
        // An empty read means the file has become shorter than the length already announced. Only
        // closing the connection can then tell the client that the body is incomplete.
        if (chunk.isEmpty() || !stream.write(chunk))
            return false;
        sent += chunk.size();
    }
    return keepAlive;
}

} // namespace

QByteArray LocalHttpServer::Request::header(const QByteArray &name) const
{
    const QByteArray *value = findHeader(headers, name);
    return value ? *value : QByteArray();
}

bool LocalHttpServer::Request::hasHeader(const QByteArray &name) const
{
    return ::hasHeader(headers, name);
}

// On failure the constructor returns with m_error set and no accept thread running, so callers
// check isListening(). The authority is used only during construction, and not at all for plain
// HTTP.
LocalHttpServer::LocalHttpServer(Scheme scheme, const TestCa *ca)
    : m_scheme(scheme)
    , m_fallback { .status = 404, .headers = { { "Content-Type", "text/plain" } }, .body = "no answer queued\n" }
{
    if (scheme == Scheme::Https) {
        const TestCa &authority = ca ? *ca : TestCa::shared();
        if (!authority.isValid()) {
            m_error = authority.errorString();
            return;
        }
        if (!setUpTls(authority.serverCertificatePem(), authority.serverKeyPem()))
            return;
    }
    listenOn(0);
}

// Serves with a certificate of the caller's choice on a port of its choice; port 0 lets the system
// pick one.
LocalHttpServer::LocalHttpServer(const QByteArray &certificatePem, const QByteArray &keyPem, quint16 port)
    : m_scheme(Scheme::Https)
    , m_fallback { .status = 404, .headers = { { "Content-Type", "text/plain" } }, .body = "no answer queued\n" }
{
    if (setUpTls(certificatePem, keyPem))
        listenOn(port);
}

bool LocalHttpServer::setUpTls(const QByteArray &certificatePem, const QByteArray &keyPem)
{
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    // Stored before anything can fail, so the destructor frees the context in the failure case
    // too.
    m_tls = context;
    BIO *certBio = BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size()));
    BIO *keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    X509 *cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    const bool loaded = context && cert && key && SSL_CTX_use_certificate(context, cert) == 1
        && SSL_CTX_use_PrivateKey(context, key) == 1 && SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1;
    // The context holds its own references to certificate and key, so these are released on
    // success as well. The free functions accept null, which covers input that could not be
    // parsed.
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(certBio);
    BIO_free(keyBio);
    if (!loaded)
        m_error = u"could not set up TLS with the test certificate"_s;
    return loaded;
}

void LocalHttpServer::listenOn(quint16 port)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    // With a fixed port, a server started again must be able to bind while old connections of the
    // port are still in TIME_WAIT. A port picked by the system does not need this.
    if (m_listenFd >= 0 && port != 0)
        ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    // getsockname() overwrites `address` with the port really bound, which is how port 0 becomes a
    // usable number. The pipe has to exist before the accept thread starts, since the thread polls
    // it.
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 64) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        m_error = u"could not listen on 127.0.0.1: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread(&LocalHttpServer::acceptLoop, this);
}

LocalHttpServer::~LocalHttpServer()
{
    // The threads use the pipe and the TLS context, so they must have ended before either goes.
    // stop() sets m_listenFd to -1, which keeps the loop from closing it twice.
    stop();
    for (int fd : { m_listenFd, m_wakePipe[0], m_wakePipe[1] }) {
        if (fd >= 0)
            ::close(fd);
    }
    SSL_CTX_free(static_cast<SSL_CTX *>(m_tls));
}

bool LocalHttpServer::isListening() const
{
    std::lock_guard lock(m_mutex);
    // False when listening failed, and also from the moment stop() begins.
    return m_port != 0 && !m_stopping;
}

QString LocalHttpServer::errorString() const
{
    return m_error;
}

quint16 LocalHttpServer::port() const
{
    return m_port;
}

QUrl LocalHttpServer::baseUrl() const
{
    return QUrl((m_scheme == Scheme::Https ? u"https"_s : u"http"_s) + u"://127.0.0.1:"_s + QString::number(m_port));
}

QUrl LocalHttpServer::url(const QString &path) const
{
    // The path is appended as text and so needs its leading slash; it may carry a query, as in
    // "/a?b=1".
    return QUrl(baseUrl().toString() + path);
}

void LocalHttpServer::enqueue(Answer answer)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(answer));
}

void LocalHttpServer::setFallback(Answer answer)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(answer);
}

qsizetype LocalHttpServer::pendingAnswers() const
{
    std::lock_guard lock(m_mutex);
    return qsizetype(m_queue.size());
}

QList<LocalHttpServer::Request> LocalHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy made under the lock, so the caller can go through it while workers add more
    // requests.
    return m_requests;
}

qsizetype LocalHttpServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

bool LocalHttpServer::waitForRequests(qsizetype count, int timeoutMs) const
{
    // qWaitFor keeps the calling thread's events running, so a client that lives in that thread
    // can send the requests being waited for.
    return QTest::qWaitFor([&] { return requestCount() >= count; }, timeoutMs);
}

// May be called again: the second time there is no thread left to join and no socket to close, so
// the destructor can follow an explicit stop().
void LocalHttpServer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex that pause() waits with, so a worker cannot test the flag and then
        // miss the notification below.
        m_stopping = true;
    }
    // The listening socket goes first, so a client that retries after its connection
    // closes below is refused at once instead of landing in a backlog nobody accepts.
    if (m_wakePipe[1] >= 0 && ::write(m_wakePipe[1], "x", 1) < 0) {
        // The accept thread then ends at the next connection, which m_stopping refuses.
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        // The accept thread reads this member without the lock, so it changes only after the join.
        m_listenFd = -1;
    }
    {
        // Workers remove and close their descriptors under the same lock, so a number found here
        // still belongs to its connection. The shutdown wakes workers blocked in reading, writing
        // or a handshake.
        std::lock_guard lock(m_mutex);
        for (int fd : m_openFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Wakes the workers that sit in pause(), which no socket event would reach.
    m_stopped.notify_all();
    for (std::thread &worker : m_workers) {
        if (worker.joinable())
            worker.join();
    }
    m_workers.clear();
}

void LocalHttpServer::acceptLoop()
{
    // New threads inherit the signal mask, so blocking the signal here covers the workers too.
    // Plain sends pass MSG_NOSIGNAL, but OpenSSL's writes rely on the mask.
    blockSigpipe();
    for (;;) {
        pollfd fds[2] = { { m_listenFd, POLLIN, 0 }, { m_wakePipe[0], POLLIN, 0 } };
        // After an interrupted poll the revents are still the zeros set above, so the loop simply
        // starts over.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // The pipe is looked at before the listening socket, so a stop wins over a connection
        // arriving at the same time.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                ::close(fd);
                return;
            }
            // Entered before the worker starts, so stop() can reach the connection even while its
            // handshake is still to come.
            m_openFds.insert(fd);
        }
        m_workers.emplace_back(&LocalHttpServer::serve, this, fd);
    }
}

void LocalHttpServer::serve(int fd)
{
    {
        // The inner block ends the stream, and with it the TLS session, before the descriptor is
        // closed below.
        Stream stream(fd, static_cast<SSL_CTX *>(m_tls));
        QByteArray buffer;
        bool keepAlive = stream.isOpen();
        while (keepAlive) {
            Request request;
            if (!readRequest(stream, buffer, request, keepAlive))
                break;
            {
                std::lock_guard lock(m_mutex);
                // Recorded before an answer is chosen, so waitForRequests() also counts requests
                // that are left hanging or cut off without an answer.
                m_requests.append(request);
            }
            const Answer answer = takeAnswer(request.path);
            if (answer.closeWithoutAnswer)
                break;
            if (answer.hang) {
                // Holds the connection open and silent until stop().
                pause(std::chrono::milliseconds::max());
                break;
            }
            if (answer.delay.count() > 0 && !pause(answer.delay))
                break;
            if (!answer.file.isEmpty()) {
                const QByteArray *connection = findHeader(answer.headers, "Connection");
                keepAlive = keepAlive && !(connection && connection->toLower().contains("close"));
                keepAlive = serveFile(stream, request, answer, keepAlive, [this](auto d) { return pause(d); });
                continue;
            }

            // Statuses below 200, 204 and 304 have no body by the rules of HTTP, so neither a body
            // nor a computed length is sent.
            const bool bodyAllowed = answer.status >= 200 && answer.status != 204 && answer.status != 304;
            // A cut answer still announces its full length. With a body of 10 bytes and
            // cutAfterBytes 4 the head says 10, 4 bytes follow and the connection closes; 0 sends
            // the head alone, and 10 or more cuts nothing.
            const bool cut = answer.cutAfterBytes >= 0 && answer.cutAfterBytes < answer.body.size();
            const QByteArray *connection = findHeader(answer.headers, "Connection");
            keepAlive = keepAlive && !cut && !(connection && connection->toLower().contains("close"));
            QByteArray head =
                "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
            for (const auto &[name, value] : answer.headers)
                head += name + ": " + value + "\r\n";
            // An answer that brings its own length or transfer encoding is sent as it is, so a
            // test can frame the body itself.
            if (bodyAllowed && !hasHeader(answer.headers, "Content-Length")
                && !hasHeader(answer.headers, "Transfer-Encoding"))
                head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
            if (!keepAlive && !hasHeader(answer.headers, "Connection"))
                head += "Connection: close\r\n";
            head += "\r\n";
            if (!stream.write(head))
                break;

            QByteArray body = bodyAllowed && request.method != "HEAD" ? answer.body : QByteArray();
            if (cut)
                body.truncate(answer.cutAfterBytes);
            const qsizetype step = answer.dripBytes > 0 ? answer.dripBytes : qMax<qsizetype>(body.size(), 1);
            bool written = true;
            // A body of 10 bytes with dripBytes 4 goes out as 4, 4 and 2 bytes, with a pause
            // before the second and third. Without a drip the first step covers it all.
            for (qsizetype at = 0; written && at < body.size(); at += step) {
                if (at > 0 && !pause(answer.dripInterval))
                    written = false;
                else
                    written = stream.write(body.mid(at, step));
            }
            if (!written || cut)
                break;
        }
    }
    // Removing and closing happen under one lock, so stop() never shuts down a number the system
    // has already given to something else.
    std::lock_guard lock(m_mutex);
    m_openFds.erase(fd);
    ::close(fd);
}

// True when the whole time has passed, false when the server is stopping, which callers take as
// the order to end the connection.
bool LocalHttpServer::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    // The largest duration means "until stopped". It has its own wait because adding it to the
    // current time in wait_for would overflow.
    if (duration == std::chrono::milliseconds::max()) {
        m_stopped.wait(lock, [this] { return m_stopping; });
        return false;
    }
    return !m_stopped.wait_for(lock, duration, [this] { return m_stopping; });
}

LocalHttpServer::Answer LocalHttpServer::takeAnswer(const QByteArray &path)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        // The first fitting answer in queue order wins, and one without a path fits any request.
        // With "/a", no path and "/b" queued, a request for "/b" takes the second; the next one
        // for "/b" takes the third.
        if (it->path.isEmpty() || it->path.toUtf8() == path) {
            Answer answer = std::move(*it);
            m_queue.erase(it);
            return answer;
        }
    }
    // The fallback is copied and not used up, so it serves as many requests as come.
    return m_fallback;
}
