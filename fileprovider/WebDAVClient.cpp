/*
 * Speaks WebDAV over HTTPS to a server on the loopback interface and accepts only the certificate
 * from its configuration. Operations such as list, put and move fill in a Request; perform sends
 * it on a curl handle of the calling thread and returns the HTTP status, which check turns into
 * success or an error. PROPFIND replies go through MultiStatusParser, while downloads stream into
 * a temporary file whose path the caller receives. Serial numbers tie the per-thread handles to
 * their client, so handles of destroyed clients can be found and freed.
 */
#include "WebDAVClient.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "FPLog.h"
#include "MultiStatusParser.h"
#include "paths/CertificatePin.h"

#include <curl/curl.h>

namespace
{

constexpr char kPinMismatchLine[] = "cert pin mismatch — refusing loopback connection";
// A request fails once no data has moved for this long; a long transfer that keeps moving is not cut.
constexpr long kInactivitySeconds = 60;
// Longest file name most file systems take.
constexpr std::size_t kMaxFileName = 255;

std::once_flag s_curlReady;

// Live clients by serial, so a thread's handles for a client that is gone are dropped.
std::atomic<std::uint64_t> s_nextSerial { 1 };
// Guards s_liveClients, which constructors and destructors change while other threads ask isLive.
std::mutex s_liveLock;
std::unordered_set<std::uint64_t> s_liveClients;

bool isLive(std::uint64_t serial)
{
    std::lock_guard lock(s_liveLock);
    return s_liveClients.contains(serial);
}

// The calling thread's easy handles, one per client, freed when the thread ends.
struct ThreadHandles {
    // Keyed by serial rather than by address, since a new client may be placed where a destroyed
    // one was.
    std::vector<std::pair<std::uint64_t, CURL *>> handles;

    ThreadHandles() = default;
    ThreadHandles(const ThreadHandles &) = delete;
    ThreadHandles &operator=(const ThreadHandles &) = delete;
    ~ThreadHandles()
    {
        for (const auto &[serial, handle] : handles)
            curl_easy_cleanup(handle);
    }

    // Each client has its own handle, so a connection opened under one client's pin is not reused
    // by another client. The sweep for dead clients runs only when this thread meets a new serial,
    // which keeps the usual lookup free of the lock. Gives null when curl cannot make a handle;
    // nothing is stored then, so the next call tries again.
    CURL *forClient(std::uint64_t serial)
    {
        for (const auto &[owner, handle] : handles) {
            if (owner == serial)
                return handle;
        }
        std::erase_if(handles, [](const auto &entry) {
            if (isLive(entry.first))
                return false;
            curl_easy_cleanup(entry.second);
            return true;
        });
        CURL *handle = curl_easy_init();
        if (handle)
            handles.emplace_back(serial, handle);
        return handle;
    }
};

thread_local ThreadHandles t_handles;

std::string basicAuthorization(const FPRuzoda::Config &config)
{
    const std::string credentials = config.user + ":" + config.pass;
    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a
    // terminating zero. Nine bytes of credentials need 12 + 1 characters; the resize then drops
    // the zero.
    std::string encoded(4 * ((credentials.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(encoded.data()),
        reinterpret_cast<const unsigned char *>(credentials.data()),
        int(credentials.size()));
    encoded.resize(std::size_t(length));
    return "Authorization: Basic " + encoded;
}

// Random (version 4) UUID text, upper case: 36 characters.
std::string newUUID()
{
    unsigned char bytes[16];
    // Without random bytes the text is empty, which temporaryFile reports as EIO.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    // The high half of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10,
    // the variant. The other 122 bits stay random.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
    }
    return text;
}

// $XDG_CACHE_HOME/velmora/tmp, made 0700 where missing; none when it cannot be a folder of ours.
Result<std::string, FPError> temporaryFolder()
{
    std::string base;
    if (const char *cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        base = cache;
    else if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        base = std::string(home) + "/.cache";
    else
        return Result<std::string, FPError>::failure(FPError::posix(ENOENT, "no folder for temporary files"));
    // The cache home may not exist yet; it is the user's to own, so only our own levels are checked.
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
        return Result<std::string, FPError>::failure(FPError::posix(errno, base));
    std::string folder = base;
    // mkdir accepts any existing name with EEXIST, so lstat then checks what is there. It does not
    // follow links, so a symbolic link at either level is refused with ENOTDIR.
    for (const char *part : { "/velmora", "/tmp" }) {
        folder += part;
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return Result<std::string, FPError>::failure(FPError::posix(errno, folder));
        struct stat info {
        };
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return Result<std::string, FPError>::failure(FPError::posix(ENOTDIR, folder));
    }
    ::chmod(folder.c_str(), 0700);
    return folder;
}

// At most `limit` bytes of `name`, cut at a UTF-8 character boundary.
std::string clipped(std::string name, std::size_t limit)
{
    if (name.size() <= limit)
        return name;
    // name[end] is the first byte to be dropped; while it is a continuation byte, the cut would
    // split a character. With a limit of 5, "abcd" plus a two-byte letter is cut to "abcd".
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    name.resize(end);
    return name;
}

// Turns an HTTP status into success or the file-provider error the mount maps to errno.
Result<void, FPError> check(long status)
{
    // Statuses without a case of their own, redirects and server errors alike, end as
    // kServerUnreachable. move has to look for 412 before calling this.
    if (status == 401)
        return Result<void, FPError>::failure(FPError::fileProvider(FPError::kNotAuthenticated, status));
    if (status >= 200 && status <= 299)
        return {};
    if (status == 404)
        return Result<void, FPError>::failure(FPError::fileProvider(FPError::kNoSuchItem, status));
    return Result<void, FPError>::failure(FPError::fileProvider(FPError::kServerUnreachable, status));
}

template <typename T> Result<T, FPError> failed(const FPError &error)
{
    return Result<T, FPError>::failure(error);
}

// Chain checking is replaced by the pin: the handshake goes on only for the pinned leaf.
int verifyLeaf(X509_STORE_CTX *store, void *data)
{
    // data is the client that perform gave to curl and installPin passed on, so the client must
    // outlive the handshake.
    const auto *client = static_cast<const WebDAVClient *>(data);
    const auto &pinned = client->pinnedDER();
    X509 *leaf = X509_STORE_CTX_get0_cert(store);
    if (pinned && CertificatePin::matches(leaf, *pinned))
        return 1;
    // A certificate text that did not decode refuses quietly: there is nothing to compare with.
    if (pinned)
        fpLog(kPinMismatchLine);
    // Returning 0 ends the handshake; the error set here is what OpenSSL reports as the reason.
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

// curl calls this for a new TLS context, before the handshake. SSL_VERIFY_PEER is needed because
// under SSL_VERIFY_NONE a client handshake continues even when verification fails. The callback
// set next takes the place of OpenSSL's own chain check.
CURLcode installPin(CURL *, void *sslContext, void *data)
{
    auto *context = static_cast<SSL_CTX *>(sslContext);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, verifyLeaf, data);
    return CURLE_OK;
}

std::size_t intoString(char *data, std::size_t size, std::size_t count, void *target)
{
    static_cast<std::string *>(target)->append(data, size * count);
    return size * count;
}

std::size_t intoFile(char *data, std::size_t size, std::size_t count, void *target)
{
    const int fd = *static_cast<int *>(target);
    std::size_t done = 0;
    const std::size_t total = size * count;
    // write may take only part of the data, so the loop goes on from done until everything is
    // stored.
    while (done < total) {
        const ssize_t n = ::write(fd, data + done, total - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0; // curl fails the transfer with a write error
        done += std::size_t(n);
    }
    return total;
}

std::size_t fromFile(char *buffer, std::size_t size, std::size_t count, void *source)
{
    const int fd = *static_cast<int *>(source);
    for (;;) {
        // A read of 0 bytes is the end of the file, which curl takes as the end of the upload.
        const ssize_t n = ::read(fd, buffer, size * count);
        if (n >= 0)
            return std::size_t(n);
        if (errno != EINTR)
            return CURL_READFUNC_ABORT;
    }
}

struct HeaderList {
    curl_slist *list = nullptr;
    HeaderList() = default;
    HeaderList(const HeaderList &) = delete;
    HeaderList &operator=(const HeaderList &) = delete;
    ~HeaderList()
    {
        curl_slist_free_all(list);
    }
    bool add(const std::string &line)
    {
        // On failure curl_slist_append returns null and leaves the old list intact, so list is
        // replaced only on success and the destructor still frees what was added.
        curl_slist *grown = curl_slist_append(list, line.c_str());
        if (grown)
            list = grown;
        return grown != nullptr;
    }
};

// Owns the descriptor and closes it on every way out of a function; a negative value, from a
// failed open, is left alone.
struct Fd {
    int fd = -1;
    explicit Fd(int value)
        : fd(value)
    {
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// Describes one exchange for perform. The pointers are borrowed, so their targets must live until
// perform returns. With neither body nor bodyFd set, the reply is read and thrown away; with both
// set, the file is used.
struct WebDAVClient::Request {
    const char *method = "GET";
    std::string url;
    std::vector<std::string> headers;
    std::string *body = nullptr; // reply body into memory
    int *bodyFd = nullptr; // or into this file
    int *uploadFd = nullptr; // PUT body from this file
    curl_off_t uploadSize = 0;
};

// The pin and the authorization line are computed once from m_config. Members are initialized in
// the order the class declares them, so m_config has to be declared before both.
WebDAVClient::WebDAVClient(FPRuzoda::Config config)
    : m_config(std::move(config))
    , m_pinnedDER(CertificatePin::derFromPEM(m_config.certPEM))
    , m_authorization(basicAuthorization(m_config))
    , m_serial(s_nextSerial++)
{
    // Runs before the first curl handle is made, since handles are only created in perform, which
    // needs a constructed client.
    std::call_once(s_curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::lock_guard lock(s_liveLock);
    s_liveClients.insert(m_serial);
}

WebDAVClient::~WebDAVClient()
{
    // Only the serial is removed here. Handles belong to their threads, which free them when they
    // next meet a new client or when they end.
    std::lock_guard lock(s_liveLock);
    s_liveClients.erase(m_serial);
}

std::string WebDAVClient::url(std::string_view path) const
{
    std::string text = "https://127.0.0.1:" + std::to_string(m_config.port);
    // A path that is not absolute addresses the root. Otherwise encoding keeps the slashes, so "/a
    // b" is appended as "/a%20b".
    if (path.empty() || path.front() != '/')
        return text + "/";
    return text + ServerPath::encode(path);
}

// Succeeds with the HTTP status whenever an exchange was completed, even for 404 or 500; only
// transport faults become errors. Callers therefore have to judge the status themselves, usually
// with check.
Result<long, FPError> WebDAVClient::perform(Request &request)
{
    CURL *handle = t_handles.forClient(m_serial);
    if (!handle)
        return failed<long>(FPError::transport(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT)));
    // A reset keeps the handle's live connections; every option is set afresh below.
    curl_easy_reset(handle);
    HeaderList headers;
    // "Expect:" with no value stops curl from sending that header, so an upload does not wait for
    // a 100 reply before its body.
    bool ok = headers.add(m_authorization) && headers.add("Expect:");
    for (const auto &line : request.headers)
        ok = ok && headers.add(line);
    if (!ok)
        return failed<long>(FPError::transport(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY)));

    char errorText[CURL_ERROR_SIZE] = {};
    std::string discarded;
    const bool isGet = std::string_view(request.method) == "GET";
    const bool isPut = std::string_view(request.method) == "PUT";
    CURLcode set = CURLE_OK;
    // The first failure sticks and later options are skipped, so a single test before sending
    // covers them all.
    const auto option = [&](CURLoption name, auto value) {
        if (set == CURLE_OK)
            set = curl_easy_setopt(handle, name, value);
    };
    option(CURLOPT_URL, request.url.c_str());
    option(CURLOPT_PROTOCOLS_STR, "https");
    // Never through a proxy the environment names: the credentials are for this machine only.
    option(CURLOPT_PROXY, "");
    // Keeps curl from using signals for timeouts, which would not suit a process with several
    // threads.
    option(CURLOPT_NOSIGNAL, 1L);
    option(CURLOPT_ERRORBUFFER, errorText);
    option(CURLOPT_HTTPHEADER, headers.list);
    option(CURLOPT_SSL_VERIFYPEER, 1L);
    // The server is 127.0.0.1 with a certificate of its own making: its names mean nothing.
    option(CURLOPT_SSL_VERIFYHOST, 0L);
    // No resumed sessions, so every new connection shows its certificate to the pin.
    option(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    option(CURLOPT_SSL_CTX_FUNCTION, installPin);
    option(CURLOPT_SSL_CTX_DATA, static_cast<void *>(this));
    option(CURLOPT_CONNECTTIMEOUT, kInactivitySeconds);
    // Together with the next option this ends a transfer that stays below 1 byte per second for
    // the whole period.
    option(CURLOPT_LOW_SPEED_LIMIT, 1L);
    option(CURLOPT_LOW_SPEED_TIME, kInactivitySeconds);
    // CURLOPT_UPLOAD already makes the request a PUT, and GET is the default after a reset, so
    // only other methods need their name set.
    if (isPut) {
        option(CURLOPT_UPLOAD, 1L);
        option(CURLOPT_READFUNCTION, fromFile);
        option(CURLOPT_READDATA, static_cast<void *>(request.uploadFd));
        option(CURLOPT_INFILESIZE_LARGE, request.uploadSize);
    } else if (!isGet) {
        option(CURLOPT_CUSTOMREQUEST, request.method);
    }
    if (request.bodyFd) {
        option(CURLOPT_WRITEFUNCTION, intoFile);
        option(CURLOPT_WRITEDATA, static_cast<void *>(request.bodyFd));
    } else {
        option(CURLOPT_WRITEFUNCTION, intoString);
        option(CURLOPT_WRITEDATA, static_cast<void *>(request.body ? request.body : &discarded));
    }
    // Without the pin in place no request may go out.
    if (set != CURLE_OK)
        return failed<long>(FPError::transport(set, curl_easy_strerror(set)));

    const CURLcode result = curl_easy_perform(handle);
    // The handle outlives this frame: leave no pointer into it.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    // curl may leave the buffer empty, in which case the general text for the code is used.
    if (result != CURLE_OK)
        return failed<long>(FPError::transport(result, errorText[0] ? errorText : curl_easy_strerror(result)));
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// depth is sent as the Depth header: "0" asks for the item alone, "1" for a folder with its direct
// members. The body is parsed only after check accepts the status, so an error page never turns
// into entries.
Result<std::vector<Entry>, FPError> WebDAVClient::propfind(
    std::string_view path, const char *depth, bool withContentType)
{
    std::string body;
    Request request;
    request.method = "PROPFIND";
    request.url = url(path);
    request.headers.push_back(std::string("Depth: ") + depth);
    if (withContentType)
        request.headers.push_back("Content-Type: application/xml");
    request.body = &body;
    auto status = perform(request);
    if (!status)
        return failed<std::vector<Entry>>(status.error());
    if (auto checked = check(status.value()); !checked)
        return failed<std::vector<Entry>>(checked.error());
    // A body cut short still gives what was finished before the fault.
    MultiStatusParser parser;
    parser.parse(body);
    return parser.takeEntries();
}

Result<std::vector<Entry>, FPError> WebDAVClient::list(std::string_view path)
{
    std::string folder(path);
    // A folder is asked for with a trailing slash: "/docs" is sent as "/docs/", and an empty path
    // as "/".
    if (folder.empty() || folder.back() != '/')
        folder.push_back('/');
    auto entries = propfind(folder, "1", true);
    if (!entries)
        return entries;
    const std::string self = normalize(path);
    std::vector<Entry> members = std::move(entries).value();
    // A reply at depth 1 describes the folder along with its members. Both paths go through
    // normalize, so the folder's own entry is recognized and removed.
    std::erase_if(members, [&](const Entry &entry) { return normalize(entry.path) == self; });
    return members;
}

Result<std::optional<Entry>, FPError> WebDAVClient::stat(std::string_view path)
{
    auto entries = propfind(path, "0", false);
    if (!entries)
        return failed<std::optional<Entry>>(entries.error());
    // An accepted reply with no usable response gives an empty optional, whereas a 404 has already
    // come back as a kNoSuchItem error.
    if (entries.value().empty())
        return std::optional<Entry>();
    return std::optional<Entry>(entries.value().front());
}

Result<std::string, FPError> WebDAVClient::temporaryFile(std::string_view name)
{
    auto folder = temporaryFolder();
    if (!folder)
        return folder;
    const std::string uuid = newUUID();
    if (uuid.empty())
        return failed<std::string>(FPError::posix(EIO, "no random bytes for a temporary name"));
    std::string path = folder.value() + "/" + uuid;
    // The name comes last so that its extension survives when it is short enough. The UUID takes
    // 36 characters and the dash 1, leaving 218 of 255 bytes for the name.
    if (!name.empty())
        path += "-" + clipped(std::string(name), kMaxFileName - uuid.size() - 1);
    // O_EXCL refuses a path that already exists, so the file is new and empty. The descriptor
    // closes on return while the file stays, and removing it is up to the caller.
    Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.fd < 0)
        return failed<std::string>(FPError::posix(errno, path));
    return path;
}

Result<std::string, FPError> WebDAVClient::download(std::string_view path)
{
    auto made = temporaryFile(ServerPath::lastComponent(path));
    if (!made)
        return made;
    const std::string destination = std::move(made).value();
    // There is no O_CREAT here: if the file vanished after temporaryFile made it, the open fails
    // instead of creating another.
    Fd file(::open(destination.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0) {
        // errno is saved first because unlink may overwrite it.
        const int error = errno;
        ::unlink(destination.c_str());
        return failed<std::string>(FPError::posix(error, destination));
    }
    Request request;
    request.url = url(path);
    request.bodyFd = &file.fd;
    auto status = perform(request);
    const Result<void, FPError> checked =
        status ? check(status.value()) : Result<void, FPError>::failure(status.error());
    // The body of an error reply is written to the file as well, so a bad status removes it just
    // as a transport fault does. After success the file belongs to the caller.
    if (!checked) {
        ::unlink(destination.c_str());
        return failed<std::string>(checked.error());
    }
    return destination;
}

Result<void, FPError> WebDAVClient::put(std::string_view path, const std::string &localFile)
{
    Fd file(::open(localFile.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {
    };
    // When open fails, fstat is not called, so errno still tells why the open failed.
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0)
        return Result<void, FPError>::failure(FPError::posix(errno, localFile));
    // Only a regular file has an st_size that can serve as the length of the upload. It is taken
    // from the open descriptor, so it describes the same file that fromFile reads.
    if (!S_ISREG(info.st_mode))
        return Result<void, FPError>::failure(FPError::posix(EINVAL, localFile));
    Request request;
    request.method = "PUT";
    request.url = url(path);
    request.uploadFd = &file.fd;
    request.uploadSize = info.st_size;
    auto status = perform(request);
    if (!status)
        return Result<void, FPError>::failure(status.error());
    return check(status.value());
}

Result<void, FPError> WebDAVClient::mkcol(std::string_view path)
{
    return bodiless("MKCOL", path);
}

Result<void, FPError> WebDAVClient::deleteItem(std::string_view path)
{
    return bodiless("DELETE", path);
}

// Sends a request with no body and ignores the content of the reply; any 2xx status counts as
// success.
Result<void, FPError> WebDAVClient::bodiless(const char *method, std::string_view path)
{
    Request request;
    request.method = method;
    request.url = url(path);
    auto status = perform(request);
    if (!status)
        return Result<void, FPError>::failure(status.error());
    return check(status.value());
}

Result<void, FPError> WebDAVClient::move(std::string_view from, std::string_view to, Overwrite overwrite)
{
    Request request;
    request.method = "MOVE";
    request.url = url(from);
    // The destination is a full URL, encoded by the same url function as the source, so both name
    // the same server.
    request.headers.push_back("Destination: " + url(to));
    request.headers.push_back(overwrite == Overwrite::Replace ? "Overwrite: T" : "Overwrite: F");
    auto status = perform(request);
    if (!status)
        return Result<void, FPError>::failure(status.error());
    // With "Overwrite: F" a server answers 412 when the target exists. This must come before
    // check, which would report it as kServerUnreachable.
    if (status.value() == 412)
        return Result<void, FPError>::failure(FPError::fileExists(412));
    return check(status.value());
}
