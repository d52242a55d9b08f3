/*
 * Serves WebDAV requests one after another over a single byte stream, turning them into operations
 * on a virtual file tree. run repeats serveOne, which parses a head out of m_in, settles how the
 * body is framed, has dispatch pick the method and sends the answer; fill adds the stream's bytes
 * to m_in for heads and bodies alike. Methods hand back a DavResponse, except that get writes its
 * own and returns kSent. put, remove, mkcol and copyMove call checkIf before locked, because
 * checkIf gathers the lock tokens that locked tests with. m_ended marks a stream that has ended or
 * broken, request.close a connection to end after this answer.
 */
#include "ruzoda-core/Protocols/WebDav/WebDavSession.h"
#include "ruzoda-core/Protocols/WebDav/WebDavReplies.h"

#include <cerrno>
#include <cstdio>

#include "ruzoda-core/Identity.h"
#include "ruzoda-core/Protocols/WebDav/DavIf.h"
#include "ruzoda-core/Protocols/WebDav/DavPaths.h"
#include "ruzoda-core/Protocols/WebDav/DavXml.h"
#include "ruzoda-core/Protocols/WebDav/HttpBody.h"
#include "ruzoda-core/VirtualTree.h"

namespace ruzoda::webdav
{

using namespace detail;

namespace
{

// The most one fill takes from the stream, and the step in which an unread body is dropped.
constexpr std::size_t kReadChunk = 64 * 1024;
// The step for file reads, copies and uploads. send also uses it as the limit up to which a body
// is joined to its head in one write.
constexpr std::size_t kFileChunk = 256 * 1024;
// A refused request's unread body is read and dropped up to this much; past it the stream is ended.
constexpr std::size_t kMaxDrain = 1024 * 1024;
constexpr int kSent = -1; // the method wrote its own response

// Only the text after the number. A status without a case still gets a phrase: 410 would read
// "Error" and 503 "Internal Server Error".
std::string reason(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 423: return "Locked";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 507: return "Insufficient Storage";
    default: return status < 500 ? "Error" : "Internal Server Error";
    }
}

// Folds ASCII letters only, so the result doesn't depend on the locale and bytes of other
// alphabets pass unchanged.
std::string lowered(std::string_view s)
{
    std::string out(s);
    for (auto &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Looks for one item in a comma-separated header value, ignoring case and the spaces around items.
// Only the list is folded, so the token must be given in lower case: "Keep-Alive, Upgrade" has
// "upgrade" but would never match "Upgrade".
bool hasToken(std::string_view list, std::string_view token)
{
    // Kept in a local because the item views below point into it.
    const std::string l = lowered(list);
    std::size_t pos = 0;
    while (pos <= l.size()) {
        auto comma = l.find(',', pos);
        if (comma == std::string::npos)
            comma = l.size();
        std::string_view item = std::string_view(l).substr(pos, comma - pos);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        if (item == token)
            return true;
        // After the last item comma equals l.size(), so this puts pos one past it and ends the
        // loop.
        pos = comma + 1;
    }
    return false;
}

} // namespace

namespace detail
{

// Compares the bare number and not the error's category, so the file source has to report errno
// values. Numbers without a case become 500.
int statusOf(const std::error_code &error)
{
    switch (error.value()) {
    case ENOENT:
        return 404;
    case EACCES:
    case EPERM:
    case EROFS:
        return 403;
    case ENOTEMPTY:
    case EEXIST:
    case ENOTDIR:
        return 409;
    // The same answer that get and put give when they find a folder themselves.
    case EISDIR:
        return 405;
    case ENOSPC:
    case EDQUOT:
        return 507;
    case EINVAL:
    case ENAMETOOLONG:
        return 400;
    default:
        return 500;
    }
}

// Also carries kSent from get back to serveOne, which must catch that value before it reaches
// send. Content-Length is left for send to add.
DavResponse plain(int status)
{
    return DavResponse { status, {}, {} };
}

// The path folded for locks and comparisons: "/Docs/a", "/" for the root, never a trailing "/".
std::string keyOf(const std::string &path)
{
    return cleanTreePath(path);
}

// Works on the text alone: "/Docs/a" gives "/Docs", "/Docs" gives "/", and the root is its own
// parent. Callers that climb upwards therefore need their own stop at "/".
std::string parentKey(const std::string &key)
{
    const auto slash = key.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : key.substr(0, slash);
}

std::string statusLine(int status)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason(status);
}

DavResponse xmlResponse(int status, std::string body)
{
    DavResponse r { status, { { "Content-Type", "application/xml; charset=utf-8" } }, std::move(body) };
    return r;
}


// Only the first choice of the list counts. "Second-600, Infinite" gives 600 or the limit if that
// is lower, while "Infinite, Second-600" gives the limit.
std::int64_t timeoutSeconds(std::optional<std::string_view> header)
{
    if (!header)
        return DavLockSystem::kMaxTimeoutSeconds;
    std::string_view first = header->substr(0, header->find(','));
    while (!first.empty() && first.front() == ' ')
        first.remove_prefix(1);
    if (first.starts_with("Second-")) {
        std::int64_t n = 0;
        for (char c : first.substr(7)) {
            if (c < '0' || c > '9')
                return DavLockSystem::kMaxTimeoutSeconds;
            // Clamped after each digit, so n never grows past ten times the limit and a long run
            // of digits can't overflow.
            n = std::min<std::int64_t>(n * 10 + (c - '0'), DavLockSystem::kMaxTimeoutSeconds);
        }
        return n;
    }
    return DavLockSystem::kMaxTimeoutSeconds;
}

} // namespace detail



// The request's body as it arrives: Content-Length or chunked, read on demand.
class WebDavSession::Body
{
public:
    // The length is the Content-Length value, or 0 without one; for a chunked body the decoder
    // decides where the end is. Bytes are taken from the session's m_in, and what is left there
    // after the body is read as the next request's head.
    Body(WebDavSession &session, bool chunked, std::int64_t length)
        : m_session(session)
        , m_chunked(chunked)
        , m_remaining(length)
    {
    }
    // Tells whether the request brought a body at all, and is meant to be asked before reading,
    // since m_remaining falls as bytes are taken. A chunked body counts even if it turns out to be
    // empty.
    bool present() const
    {
        return m_chunked || m_remaining > 0;
    }
    bool finished() const
    {
        return m_chunked ? m_decoder.done() : m_remaining == 0;
    }
    // Appends up to `max` bytes; false on a framing error or the stream's end before the body's.
    asio::awaitable<bool> read(std::string &out, std::size_t max)
    {
        while (!finished()) {
            if (!m_session.m_in.empty()) {
                if (m_chunked) {
                    const std::size_t before = out.size();
                    const std::size_t used = m_decoder.decode(m_session.m_in, out, max);
                    m_session.m_in.erase(0, used);
                    if (m_decoder.failed())
                        co_return false;
                    // Decoding can use up bytes without producing output, for example when only
                    // part of a chunk's size line has arrived. The caller gets control back once
                    // there is data or the body is over, so a true result may come with nothing
                    // appended.
                    if (out.size() > before || m_decoder.done())
                        co_return true;
                } else {
                    // The smallest of three: what the body still has, what is buffered and what
                    // the caller allows. With 100 bytes left, 300 buffered and a max of 256, 100
                    // are taken and the other 200 stay for the next request.
                    const std::size_t n = static_cast<std::size_t>(
                        std::min<std::int64_t>({ m_remaining, static_cast<std::int64_t>(m_session.m_in.size()),
                            static_cast<std::int64_t>(max) }));
                    out.append(m_session.m_in, 0, n);
                    m_session.m_in.erase(0, n);
                    m_remaining -= static_cast<std::int64_t>(n);
                    co_return true;
                }
                if (!m_session.m_in.empty())
                    continue;
            }
            const bool more = co_await m_session.fill();
            if (!more)
                co_return false;
        }
        co_return true;
    }
    // The whole body up to `limit` bytes: 413 past it, 400 when it can't be read.
    asio::awaitable<Result<std::string, int>> readAll(std::size_t limit)
    {
        std::string out;
        // A declared length past the limit is refused before a single byte is read. A chunked body
        // has no such number and is caught in the loop.
        if (!m_chunked && m_remaining > static_cast<std::int64_t>(limit))
            co_return Result<std::string, int>::failure(413);
        while (!finished()) {
            // Asks for one byte more than the limit, which is how an oversized body shows itself.
            // With a limit of 10, a body of 10 bytes ends at size 10 and passes, and one of 11
            // reaches 11 and gives 413.
            const bool got = co_await read(out, limit + 1 - out.size());
            if (!got)
                co_return Result<std::string, int>::failure(400);
            if (out.size() > limit)
                co_return Result<std::string, int>::failure(413);
        }
        co_return out;
    }

private:
    WebDavSession &m_session;
    bool m_chunked;
    std::int64_t m_remaining;
    ChunkedDecoder m_decoder;
};

// The worker pool may be null; dispatch then answers PROPFIND in place.
WebDavSession::WebDavSession(
    p2p::ByteStream &stream, DavFileSystem fs, std::shared_ptr<DavLockSystem> locks, WorkerPool *workers)
    : m_stream(stream)
    , m_fs(std::move(fs))
    , m_locks(std::move(locks))
    , m_workers(workers)
{
}

asio::awaitable<void> WebDavSession::run()
{
    // No co_await inside a loop condition: g++ 12 miscompiles it.
    for (;;) {
        const bool more = co_await serveOne();
        if (!more)
            break;
    }
    // The write side is closed only while the stream is still whole. After a failed read, a failed
    // start of a download or a reset, m_ended is set and there is nothing left to close politely.
    if (!m_ended)
        co_await m_stream.closeWrite();
}

// Appends what has arrived to m_in, waiting if need be. False is final: m_ended stays set, so
// later calls return at once without touching the stream.
asio::awaitable<bool> WebDavSession::fill()
{
    if (m_ended)
        co_return false;
    std::uint8_t buffer[kReadChunk];
    auto got = co_await m_stream.readSome(buffer);
    if (!got) {
        m_ended = true;
        co_return false;
    }
    m_in.append(reinterpret_cast<const char *>(buffer), got.value());
    co_return true;
}

// Writes the head and, where one is allowed, the body. False means the stream did not take it all,
// and the connection can't be used for another answer.
asio::awaitable<bool> WebDavSession::send(const DavResponse &response, bool headOnly, bool close)
{
    std::string out = statusLine(response.status) + "\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
        // A Content-Length set by the method wins over the one computed below. get needs this,
        // because it sends its head with an empty body and the file follows separately.
        hasLength = hasLength || equalsNoCase(name, "Content-Length");
    }
    // These statuses never carry a body in HTTP, so neither a length nor body bytes may follow, or
    // the client would take them for the next response.
    const bool bodiless = response.status < 200 || response.status == 204 || response.status == 304;
    // Added for HEAD as well: the client is told the size of the body it would have got.
    if (!hasLength && !bodiless)
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    const bool withBody = !headOnly && !bodiless && !response.body.empty();
    // The body goes out as it is, not copied behind the head: a listing's answer can be tens of MB,
    // and each copy held the executor.
    if (!withBody || response.body.size() <= kFileChunk)
        out += withBody ? response.body : std::string();
    const p2p::Bytes bytes = p2p::toBytes(out);
    const auto wrote = co_await m_stream.write(bytes);
    // Nothing remains to be written if the first write failed, there is no body, or the body was
    // small enough to go with the head.
    if (!wrote || !withBody || response.body.size() <= kFileChunk)
        co_return bool(wrote);
    const auto body = co_await m_stream.write(
        p2p::BytesView(reinterpret_cast<const std::uint8_t *>(response.body.data()), response.body.size()));
    co_return bool(body);
}

// Handles one request from head to answer. True means the stream stands exactly at the start of
// the next request; in all other cases it returns false and run stops.
asio::awaitable<bool> WebDavSession::serveOne()
{
    HeadParse parsed;
    for (;;) {
        // Parsed again from the start of m_in after each fill, and tried before the first one,
        // because the previous read may already have brought the next request.
        parsed = parseRequestHead(m_in);
        if (parsed.status != HeadStatus::Incomplete)
            break;
        const bool more = co_await fill();
        if (!more)
            co_return false;
    }
    const DavResponse tooLarge = plain(431);
    const DavResponse badRequest = plain(400);
    if (parsed.status == HeadStatus::TooLarge) {
        co_await send(tooLarge, false, true);
        co_return false;
    }
    if (parsed.status == HeadStatus::Bad) {
        // Without a readable head there is no telling where the next request begins, so the
        // connection ends with this answer. The same holds for the framing errors below.
        co_await send(badRequest, false, true);
        co_return false;
    }
    // Only the head is removed. What follows it in m_in is the body's beginning or, without a
    // body, the next request.
    m_in.erase(0, parsed.length);
    Request request;
    request.head = std::move(parsed.head);
    const auto &head = request.head;
    const auto connection = head.joined("Connection");
    // HTTP/1.0 closes unless the client asks for keep-alive; later versions stay open unless it
    // asks for close.
    request.close = head.version == "HTTP/1.0" ? !(connection && hasToken(*connection, "keep-alive"))
                                               : (connection && hasToken(*connection, "close"));

    // Framing: a body is either chunked or has one valid length; anything else can't be followed.
    const auto transfer = head.joined("Transfer-Encoding");
    const auto length = head.joined("Content-Length");
    bool chunked = false;
    std::int64_t bodyLength = 0;
    if (transfer) {
        // A request with both headers could be read as ending in two different places, so it is
        // refused. So is a coding other than plain chunked, such as "gzip, chunked".
        if (length || lowered(*transfer) != "chunked") {
            co_await send(badRequest, false, true);
            co_return false;
        }
        chunked = true;
    } else if (length) {
        const auto n = parseContentLength(*length);
        if (!n) {
            co_await send(badRequest, false, true);
            co_return false;
        }
        bodyLength = *n;
    }
    Body body(*this, chunked, bodyLength);

    DavResponse response;
    auto path = decodeTargetPath(head.target);
    if (!path) {
        response = plain(path.error());
    } else {
        request.path = path.value();
        request.key = keyOf(request.path);
        response = co_await dispatch(request, body);
    }
    // The answer is already out and must not be sent twice. The connection goes on only if the
    // stream held and the request's body was read to its end.
    if (response.status == kSent)
        co_return !request.close && !m_ended && body.finished(); // a body left unread can't be skipped
    if (!body.finished()) {
        // A body the method did not read: dropped when small, else the stream ends after the answer.
        std::string dropped;
        bool drained = false;
        // Draining needs a known, small length, which a chunked body doesn't give. With an Expect
        // header the client may be holding its body back until it sees a 100, and waiting for
        // those bytes could stall both sides.
        if (!chunked && bodyLength <= static_cast<std::int64_t>(kMaxDrain) && !head.header("Expect")) {
            while (!body.finished()) {
                const bool got = co_await body.read(dropped, kReadChunk);
                if (!got)
                    break;
                dropped.clear();
            }
            drained = body.finished();
        }
        // Bytes of this body would otherwise be parsed as the next request's head.
        if (!drained)
            request.close = true;
    }
    const bool headOnly = head.method == "HEAD";
    const bool sent = co_await send(response, headOnly, request.close);
    if (!sent)
        co_return false;
    co_return !request.close && !m_ended;
}

// Picks the handler by the exact method name, since HTTP methods are case-sensitive. The body is
// read here only for the methods that take XML; PUT streams its own, MKCOL merely asks whether
// there is one, and serveOne deals with what is left unread.
asio::awaitable<DavResponse> WebDavSession::dispatch(Request &request, Body &body)
{
    const std::string &method = request.head.method;
    if (method == "OPTIONS")
        co_return options();
    if (method == "GET" || method == "HEAD") {
        const bool head = method == "HEAD";
        co_return co_await get(request, head);
    }
    if (method == "PUT")
        co_return co_await put(request, body);
    if (method == "DELETE")
        co_return remove(request);
    if (method == "MKCOL")
        co_return mkcol(request, body);
    if (method == "COPY" || method == "MOVE") {
        const bool move = method == "MOVE";
        co_return co_await copyMove(request, move);
    }
    if (method == "PROPFIND" || method == "PROPPATCH" || method == "LOCK") {
        auto xml = co_await body.readAll(kMaxXmlBytes);
        if (!xml) {
            // A body that broke off or ran past the limit leaves its remainder in the stream, so
            // the connection is marked to end.
            request.close = request.close || !body.finished();
            co_return plain(xml.error());
        }
        if (method == "PROPFIND") {
            if (!m_workers)
                co_return propfind(request, xml.value());
            // The session waits here and touches nothing else meanwhile; the lock system locks itself. A
            // named lambda, moved in: a temporary inside the co_await is destroyed twice by GCC 12.
            const std::string *body = &xml.value();
            auto work = [this, &request, body] { return propfind(request, *body); };
            auto answered = co_await m_workers->run(std::move(work));
            co_return std::move(*answered);
        }
        if (method == "PROPPATCH")
            co_return proppatch(request, xml.value());
        co_return lock(request, xml.value());
    }
    if (method == "UNLOCK")
        co_return unlock(request);
    co_return plain(501);
}

// Class 2 in the DAV header is what tells clients that locking is offered, so it has to agree with
// LOCK and UNLOCK in Allow.
DavResponse WebDavSession::options()
{
    DavResponse r = plain(200);
    r.headers = { { "DAV", "1, 2" },
        { "Allow", "OPTIONS, GET, HEAD, PUT, DELETE, MKCOL, COPY, MOVE, PROPFIND, PROPPATCH, LOCK, UNLOCK" },
        { "MS-Author-Via", "DAV" } };
    return r;
}

// Built from the modification time and size in hex, with the quotes as part of the value: time 16
// and size 255 give "10-ff". get, put and checkIf all compare or send this same form, so a change
// here reaches all three.
std::string WebDavSession::etagOf(const FileEntry &entry) const
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "\"%llx-%llx\"", static_cast<unsigned long long>(entry.modUnix),
        static_cast<unsigned long long>(entry.size));
    return buffer;
}

// Evaluates the If header and returns 0 to go on or the status to refuse with: 400 if it can't be
// parsed, 412 if no list holds. One true list is enough, but within a list all conditions must
// hold. Tokens from the lists that hold are added to request.tokens, so this has to run before
// locked.
int WebDavSession::checkIf(Request &request)
{
    const auto header = request.head.joined("If");
    if (!header)
        return 0;
    const auto lists = parseIfHeader(*header);
    if (!lists)
        return 400;
    const std::string host(request.head.header("Host").value_or(""));
    bool anyTrue = false;
    for (const auto &list : *lists) {
        // A list without a resource tag speaks about the request's own path; a tagged one about
        // the resource it names.
        std::string key = request.key;
        if (!list.resourceTag.empty()) {
            auto tagged = destinationPath(list.resourceTag, host);
            // A tag that doesn't lead to a path here makes its list count as false, without
            // failing the request.
            if (!tagged)
                continue;
            key = keyOf(tagged.value());
        }
        bool holds = true;
        std::vector<std::string> tokens;
        for (const auto &c : list.conditions) {
            bool ok = false;
            if (c.isToken) {
                for (const auto &held : m_locks->covering(key))
                    ok = ok || held.token == c.value;
                // A token under Not is only a condition, not a claim to hold that lock, so it
                // isn't submitted.
                if (!c.negated)
                    tokens.push_back(c.value);
            } else {
                const auto st = m_fs.stat(key);
                ok = st && !st.value().isDir && etagOf(st.value()) == c.value;
            }
            // The condition fails when its truth equals its negation: a plain one that is false,
            // or a Not one that is true.
            if (ok == c.negated) {
                holds = false;
                break;
            }
        }
        if (holds) {
            // The loop goes on after a true list, since a later one may bring the token for
            // another resource, as when a MOVE needs one for the source and one for the
            // destination.
            anyTrue = true;
            request.tokens.insert(request.tokens.end(), tokens.begin(), tokens.end());
        }
    }
    return anyTrue ? 0 : 412;
}

// True when a lock stands in the way that the request's tokens don't open. Set recursive when
// everything below the key is affected too, and membership when a name appears in or vanishes from
// the parent folder, whose own lock then counts. The root has no parent to ask.
bool WebDavSession::locked(const Request &request, const std::string &key, bool recursive, bool membership)
{
    if (!m_locks->mayChange(key, request.tokens, recursive))
        return true;
    return membership && key != "/" && !m_locks->mayChange(parentKey(key), request.tokens, false);
}

// Answers GET and HEAD. Refusals and 304 go back as ordinary responses; once the head has been
// written here the result is kSent, whether the rest succeeded or not.
asio::awaitable<DavResponse> WebDavSession::get(Request &request, bool head)
{
    const auto st = m_fs.stat(request.path);
    if (!st)
        co_return plain(statusOf(st.error()));
    if (st.value().isDir) {
        DavResponse r = plain(405);
        r.headers = { { "Allow", "OPTIONS, PROPFIND, DELETE, MOVE, COPY, LOCK, UNLOCK" } };
        co_return r;
    }
    // The body is read from this one descriptor, and the validators and length come from it: a PUT or
    // MOVE over the name meanwhile can't splice another version into the answer.
    auto opened = m_fs.openRead(request.path);
    if (!opened)
        co_return plain(statusOf(opened.error()));
    const std::unique_ptr<OpenedFile> file = std::move(opened).value();
    const auto current = file->stat();
    if (!current)
        co_return plain(statusOf(current.error()));
    const FileEntry &entry = current.value();
    const std::string etag = etagOf(entry);
    const std::string modified = httpDate(entry.modUnix);
    const auto &h = request.head;
    const auto matches = [&](std::string_view list) {
        // The file is already open at this point, so "*", meaning an existing resource of whatever
        // version, is true.
        if (list == "*")
            return true;
        std::size_t pos = 0;
        while (pos < list.size()) {
            auto comma = list.find(',', pos);
            if (comma == std::string_view::npos)
                comma = list.size();
            std::string_view item = list.substr(pos, comma - pos);
            while (!item.empty() && item.front() == ' ')
                item.remove_prefix(1);
            while (!item.empty() && item.back() == ' ')
                item.remove_suffix(1);
            if (item.starts_with("W/"))
                item.remove_prefix(2);
            if (item == etag)
                return true;
            pos = comma + 1;
        }
        return false;
    };
    std::vector<std::pair<std::string, std::string>> headers
        = { { "ETag", etag }, { "Last-Modified", modified }, { "Accept-Ranges", "bytes" } };
    if (auto ifMatch = h.joined("If-Match"); ifMatch && !matches(*ifMatch))
        co_return plain(412);
    // Looked at only without If-Match, which is the more exact test. A date that can't be parsed
    // is ignored, here and below.
    if (auto since = h.header("If-Unmodified-Since"); since && !h.header("If-Match")) {
        if (auto date = parseHttpDate(*since); date && entry.modUnix > *date)
            co_return plain(412);
    }
    // If-None-Match decides alone when present, even if it doesn't match; the date is only a
    // fallback. An equal time counts as not modified, so a client sending back the Last-Modified
    // it was given gets 304.
    if (auto ifNone = h.joined("If-None-Match")) {
        if (matches(*ifNone))
            co_return DavResponse { 304, headers, {} };
    } else if (auto since = h.header("If-Modified-Since")) {
        if (auto date = parseHttpDate(*since); date && entry.modUnix <= *date)
            co_return DavResponse { 304, headers, {} };
    }

    std::int64_t from = 0;
    std::int64_t count = entry.size;
    int status = 200;
    auto range = h.header("Range");
    if (range) {
        // If-Range guards a resumed download: when the file is no longer the version the client
        // has part of, the range is dropped and the whole file is sent. A quoted value is compared
        // as an etag, others as the exact Last-Modified text.
        if (auto ifRange = h.header("If-Range")) {
            const bool current = ifRange->starts_with('"') ? *ifRange == etag : *ifRange == modified;
            if (!current)
                range.reset();
        }
    }
    // Several ranges or another unit are ignored, and the client gets the whole file with 200.
    if (range && range->starts_with("bytes=") && range->find(',') == std::string_view::npos) {
        const std::string spec(range->substr(6));
        const auto dash = spec.find('-');
        long long a = -1;
        long long b = -1;
        bool valid = dash != std::string::npos;
        const auto number = [](const std::string &s, long long &out) {
            // At most 18 digits, which always fit a long long, so stoll can't throw.
            if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos)
                return false;
            out = std::stoll(s);
            return true;
        };
        if (valid) {
            const std::string first = spec.substr(0, dash);
            const std::string last = spec.substr(dash + 1);
            if (first.empty()) {
                valid = number(last, b) && b > 0;
                if (valid) {
                    // A suffix range counts from the end: "bytes=-200" of a 1000-byte file gives
                    // from 800 and count 200. A suffix longer than the file starts at 0 and covers
                    // all of it.
                    from = std::max<std::int64_t>(0, entry.size - b);
                    count = entry.size - from;
                }
            } else {
                // A range that runs backwards, such as "bytes=500-200", is invalid and therefore
                // ignored, not refused.
                valid = number(first, a) && (last.empty() || (number(last, b) && b >= a));
                if (valid) {
                    if (a >= entry.size) {
                        DavResponse r = plain(416);
                        r.headers = { { "Content-Range", "bytes */" + std::to_string(entry.size) } };
                        co_return r;
                    }
                    from = a;
                    // The last position is inclusive and cut to the file's end. For 1000 bytes,
                    // "bytes=200-499" gives count 300 and "bytes=900-5000" ends at 999 with count
                    // 100.
                    const std::int64_t end = last.empty() ? entry.size - 1 : std::min<std::int64_t>(b, entry.size - 1);
                    count = end - from + 1;
                }
            }
        }
        if (valid && entry.size > 0) {
            status = 206;
            headers.push_back({ "Content-Range",
                "bytes " + std::to_string(from) + "-" + std::to_string(from + count - 1) + "/"
                    + std::to_string(entry.size) });
        } else {
            // Back to the whole file for an invalid range, and for an empty file, which has no
            // byte positions to name in a Content-Range.
            from = 0;
            count = entry.size;
        }
    }
    headers.push_back({ "Content-Type", "application/octet-stream" });
    headers.push_back({ "Content-Length", std::to_string(count) });
    const DavResponse start { status, headers, {} };
    // Head only, for GET too: the file follows in pieces below and is never held in memory whole.
    const bool started = co_await send(start, true, request.close);
    if (!started) {
        // Part of the head may be out, so no other answer can follow. Setting m_ended stops
        // serveOne from going on and run from closing the stream again.
        m_ended = true;
        co_return plain(kSent);
    }
    if (!head) {
        std::int64_t sent = 0;
        while (sent < count) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kFileChunk, count - sent));
            auto chunk = file->read(from + sent, n);
            bool wrote = chunk && !chunk.value().empty();
            if (wrote) {
                const auto written = co_await m_stream.write(chunk.value());
                wrote = bool(written);
            }
            if (!wrote) {
                // The length is promised: a file that fails or shrinks mid-way can only end the stream.
                m_stream.reset();
                m_ended = true;
                co_return plain(kSent);
            }
            // Moves on by what was read, which may be less than was asked for.
            sent += static_cast<std::int64_t>(chunk.value().size());
        }
    }
    co_return plain(kSent);
}

// Creates or replaces a file. All checks come before the 100 Continue, so a client that waits for
// it never sends a body that is going to be refused.
asio::awaitable<DavResponse> WebDavSession::put(Request &request, Body &body)
{
    if (!m_fs.writable(request.path))
        co_return plain(m_fs.where(request.path) == TreeRoute::Kind::Missing ? 404 : 403);
    const auto st = m_fs.stat(request.path);
    if (st && st.value().isDir)
        co_return plain(405);
    // Only a missing file may be created; other errors are reported as they are.
    if (!st && st.error().value() != ENOENT)
        co_return plain(statusOf(st.error()));
    const bool existed = bool(st);
    const auto parent = m_fs.stat(parentKey(request.key));
    if (!parent || !parent.value().isDir)
        co_return plain(409);
    if (const int verdict = checkIf(request))
        co_return plain(verdict);
    // Replacing a file leaves the parent's list of names as it was, so the parent's lock matters
    // only for a new one.
    if (locked(request, request.key, false, !existed))
        co_return plain(423);
    if (auto expect = request.head.header("Expect"); expect && equalsNoCase(*expect, "100-continue")) {
        const p2p::Bytes interim = p2p::toBytes("HTTP/1.1 100 Continue\r\n\r\n");
        const auto wrote = co_await m_stream.write(interim);
        if (!wrote)
            co_return plain(500);
    }
    // The body goes to a new file beside the target, which replaces the target only once all of it
    // arrived: an upload cut short leaves the file as it was.
    const auto random = secureRandomBytes(8);
    if (!random)
        co_return plain(500);
    const std::size_t slash = request.path.rfind('/');
    const std::string name = request.path.substr(slash + 1);
    // For "/Docs/a.txt" this is "/Docs/.a.txt.upload-" and the random bytes in hex. Being in the
    // same folder lets the final rename stay within it, and cutting the name to 200 bytes leaves
    // room for what is added around it.
    const std::string upload = request.path.substr(0, slash + 1) + "." + name.substr(0, 200) + ".upload-"
        + p2p::toHex(p2p::BytesView(reinterpret_cast<const std::uint8_t *>(random->data()), random->size()));
    if (auto opened = m_fs.openForWrite(upload, true); !opened)
        co_return plain(statusOf(opened.error()));
    // For failures once the upload file exists: removes it, and ends the connection because part
    // of the body may still be on its way.
    const auto failed = [&](int status) {
        (void)m_fs.removeAll(upload);
        request.close = true;
        return plain(status);
    };
    std::int64_t offset = 0;
    std::string chunk;
    // An empty body never enters this loop, so the file that openForWrite made is put in place
    // with no bytes.
    while (!body.finished()) {
        chunk.clear();
        const bool got = co_await body.read(chunk, kFileChunk);
        if (!got)
            co_return failed(400);
        // The last step of a chunked body may bring only its end mark and no data.
        if (chunk.empty())
            continue;
        auto wrote = m_fs.write(upload, offset,
            p2p::BytesView(reinterpret_cast<const std::uint8_t *>(chunk.data()), chunk.size()));
        if (!wrote)
            co_return failed(statusOf(wrote.error()));
        offset += static_cast<std::int64_t>(wrote.value());
    }
    if (auto placed = m_fs.rename(upload, request.path); !placed)
        co_return failed(statusOf(placed.error()));
    DavResponse r = plain(existed ? 204 : 201);
    // Read again after the rename so that the tag describes the new file. If that fails the upload
    // still counts, just without an ETag.
    if (const auto now = m_fs.stat(request.path))
        r.headers.push_back({ "ETag", etagOf(now.value()) });
    co_return r;
}

// Deletes a file or a whole folder. Locks below the folder count as well as the parent's, because
// everything under the key goes and its name leaves the parent.
DavResponse WebDavSession::remove(Request &request)
{
    const auto st = m_fs.stat(request.path);
    if (!st)
        return plain(statusOf(st.error()));
    if (!m_fs.writable(request.path))
        return plain(403);
    if (const int verdict = checkIf(request))
        return plain(verdict);
    if (locked(request, request.key, true, true))
        return plain(423);
    if (auto removed = m_fs.removeAll(request.path); !removed)
        return plain(statusOf(removed.error()));
    // Reached only after the removal succeeded, so a failed DELETE doesn't get to the locks.
    m_locks->dropAt(request.key);
    return plain(204);
}

// Creates one folder in an existing parent. A body is refused with 415 since none is understood
// here, an existing name with 405 and a missing parent with 409.
DavResponse WebDavSession::mkcol(Request &request, Body &body)
{
    if (body.present())
        return plain(415);
    if (!m_fs.writable(request.path))
        return plain(403);
    if (m_fs.stat(request.path))
        return plain(405);
    const auto parent = m_fs.stat(parentKey(request.key));
    if (!parent || !parent.value().isDir)
        return plain(409);
    if (const int verdict = checkIf(request))
        return plain(verdict);
    if (locked(request, request.key, false, true))
        return plain(423);
    if (auto made = m_fs.mkdir(request.path); !made)
        return plain(statusOf(made.error()));
    return plain(201);
}

// Copies a file or folder and returns 0 or the HTTP status of the first failure, which passes up
// through the levels and ends the walk. Locks and overwriting are copyMove's concern and must be
// settled before.
asio::awaitable<int> WebDavSession::copyTree(const std::string &from, const std::string &to, bool infinite)
{
    const auto st = m_fs.stat(from);
    if (!st)
        co_return statusOf(st.error());
    if (st.value().isDir) {
        if (auto made = m_fs.mkdir(to); !made)
            co_return statusOf(made.error());
        // With Depth 0 a folder is copied without its members.
        if (!infinite)
            co_return 0;
        auto entries = m_fs.readdir(from);
        if (!entries)
            co_return statusOf(entries.error());
        for (const auto &e : entries.value()) {
            const std::string childFrom = from + "/" + e.name;
            const std::string childTo = to + "/" + e.name;
            const int failed = co_await copyTree(childFrom, childTo, true);
            if (failed)
                co_return failed;
        }
        co_return 0;
    }
    auto source = m_fs.openRead(from);
    if (!source)
        co_return statusOf(source.error());
    const std::unique_ptr<OpenedFile> file = std::move(source).value();
    if (auto opened = m_fs.openForWrite(to, true); !opened)
        co_return statusOf(opened.error());
    for (std::int64_t offset = 0;;) {
        auto chunk = file->read(offset, kFileChunk);
        if (!chunk)
            co_return statusOf(chunk.error());
        // An empty read is the end of the file; its size is not asked for beforehand.
        if (chunk.value().empty())
            co_return 0;
        auto wrote = m_fs.write(to, offset, chunk.value());
        if (!wrote)
            co_return statusOf(wrote.error());
        offset += static_cast<std::int64_t>(chunk.value().size());
    }
}

// COPY and MOVE share their checks and part only at the end: MOVE renames, COPY walks the tree.
// Only MOVE changes the source, so only then must the source be writable and free of foreign
// locks.
asio::awaitable<DavResponse> WebDavSession::copyMove(Request &request, bool move)
{
    const auto &h = request.head;
    const auto destination = h.header("Destination");
    if (!destination)
        co_return plain(400);
    auto target = destinationPath(*destination, h.header("Host").value_or(""));
    if (!target)
        co_return plain(target.error());
    const std::string to = keyOf(target.value());
    // Without an Overwrite header the destination may be replaced; values other than T and F are
    // refused.
    bool overwrite = true;
    if (auto o = h.header("Overwrite")) {
        if (*o == "F" || *o == "f")
            overwrite = false;
        else if (*o != "T" && *o != "t")
            co_return plain(400);
    }
    bool infinite = true;
    if (auto depth = h.header("Depth")) {
        // Depth 0 is valid only for COPY, as a folder can't be moved without its members.
        if (*depth == "0" && !move)
            infinite = false;
        else if (!equalsNoCase(*depth, "infinity"))
            co_return plain(400);
    }
    const auto st = m_fs.stat(request.path);
    if (!st)
        co_return plain(statusOf(st.error()));
    // copyTree makes the destination before it lists the source, so copying "/a" to "/a/b" would
    // find b in the listing and descend into its own copy without end.
    if (to == request.key || pathWithin(to, request.key))
        co_return plain(403);
    if (!m_fs.writable(to) || (move && !m_fs.writable(request.path)))
        co_return plain(403);
    const auto parent = m_fs.stat(parentKey(to));
    if (!parent || !parent.value().isDir)
        co_return plain(409);
    if (const int verdict = checkIf(request))
        co_return plain(verdict);
    if ((move && locked(request, request.key, true, true)) || locked(request, to, true, true))
        co_return plain(423);
    const bool existed = bool(m_fs.stat(to));
    if (existed) {
        if (!overwrite)
            co_return plain(412);
        if (auto removed = m_fs.removeAll(to); !removed)
            co_return plain(statusOf(removed.error()));
        m_locks->dropAt(to);
    }
    if (move) {
        if (auto renamed = m_fs.rename(request.path, to); !renamed)
            co_return plain(statusOf(renamed.error()));
        // Locks belong to the old name and aren't carried over to the new one.
        m_locks->dropAt(request.key);
    } else {
        const int failed = co_await copyTree(request.key, to, infinite);
        if (failed)
            co_return plain(failed);
    }
    co_return plain(existed ? 204 : 201);
}

} // namespace ruzoda::webdav
