/*
 * Gives tests a private home folder, throwaway certificates and TLS servers on the loopback
 * interface, along with small file helpers. A test usually makes the home first, then a
 * certificate inside it, and hands that to a server, which listens on a port picked by the system
 * and reports it back. Certificates come from a per-user store kept for the day, with a direct
 * openssl run as the fallback. The home changes environment variables of the whole process, so it
 * has to exist before code that reads them runs.
 */
#include "LoopbackServers.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <netinet/in.h>

namespace
{

// The order matters: the values in the constructor and the entries of m_saved use the same
// indexes.
constexpr const char *kVariables[3] = { "HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" };

// Returns a listening descriptor that the caller must close, or -1 with `port` left as it was. The
// address is bound with port 0, so the kernel picks a free port, and getsockname() then reads back
// which one.
int listenOnLoopback(int &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The tests run left to right and stop at the first failure, so bind() and the calls after it
    // only see a valid descriptor.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

TestHome::TestHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "fp-test-XXXXXX").string();
    // mkdtemp() writes the chosen name over the X's, so it needs the string's own writable buffer.
    // dataHome() builds on m_root and can only be used after this.
    m_root = ::mkdtemp(pattern.data());
    const std::string values[3] = { m_root.string(), dataHome().string(), (m_root / "cache").string() };
    for (int i = 0; i < 3; ++i) {
        // The old value is copied before setenv(), which may invalidate the pointer from getenv().
        // A variable that was not set leaves its entry empty, and the destructor then unsets it
        // instead of giving it an empty value.
        if (const char *old = std::getenv(kVariables[i]))
            m_saved[i] = old;
        ::setenv(kVariables[i], values[i].c_str(), 1);
    }
}

TestHome::~TestHome()
{
    for (int i = 0; i < 3; ++i) {
        if (m_saved[i])
            ::setenv(kVariables[i], m_saved[i]->c_str(), 1);
        else
            ::unsetenv(kVariables[i]);
    }
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

namespace
{

// Writes both files and tells success by the exit status alone. `-nodes` leaves the key
// unencrypted, so a server can load it without a passphrase, and the subjectAltName entry is what
// clients match when they connect by IP address.
bool makeWithOpenssl(const std::string &certPath, const std::string &keyPath)
{
    const auto [status, output] = ChildProcess::run({ "openssl",
        "req",
        "-x509",
        "-newkey",
        "rsa:2048",
        "-keyout",
        keyPath,
        "-out",
        certPath,
        "-days",
        "2",
        "-nodes",
        "-subj",
        "/CN=Velmora-FileProvider-Loopback",
        "-addext",
        "subjectAltName=IP:127.0.0.1" });
    return status == 0;
}

// A key of 2048 bits costs openssl a good part of a second and most tests of the suite make one,
// each in a process of its own: a name's certificate is made once a day per user, in a folder
// only that user may enter, and each test gets copies of its own. Certificates of different
// names are different ones; they last two days, so one made today is good for all of it.
std::optional<std::filesystem::path> sharedCertificate(const std::string &name)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velmora-fp-certificates-" + std::to_string(::geteuid()));
    ::mkdir(folder.c_str(), 0700);
    struct stat status {};
    // An existing folder makes mkdir() fail, so the folder itself is checked instead. lstat() does
    // not follow a symbolic link, and the mode must give nothing to group or others: 0700 & 077 is
    // 0 and passes, 0750 & 077 is 050 and does not. A refusal only means that make() runs openssl
    // for itself.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()
        || (status.st_mode & 077) != 0)
        return std::nullopt;
    const std::time_t now = std::time(nullptr);
    std::tm day {};
    char stamp[16] = {};
    // The day is taken in UTC and fills eight characters and the terminator, well within the 16.
    if (::gmtime_r(&now, &day) == nullptr || std::strftime(stamp, sizeof stamp, "%Y%m%d", &day) == 0)
        return std::nullopt;
    const std::filesystem::path made = folder / (name + "-" + stamp);
    if (std::filesystem::exists(made / "cert.pem"))
        return made;
    // Made aside and renamed into place whole: a test beside this one sees all of it or none.
    std::string pattern = (folder / (name + "-making-XXXXXX")).string();
    // The working folder lies beside its final place, on the same file system, which the rename
    // below needs.
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::nullopt;
    const std::filesystem::path making = pattern;
    std::error_code ignored;
    if (!makeWithOpenssl((making / "cert.pem").string(), (making / "key.pem").string())) {
        std::filesystem::remove_all(making, ignored);
        return std::nullopt;
    }
    // rename() does not replace a folder that has files in it. If another test got there first,
    // this one's work is dropped and the check below finds the other's certificate.
    if (::rename(making.c_str(), made.c_str()) != 0)
        std::filesystem::remove_all(making, ignored);
    if (std::filesystem::exists(made / "cert.pem"))
        return made;
    return std::nullopt;
}

} // namespace

TestCertificate TestCertificate::make(const std::filesystem::path &folder, const std::string &name)
{
    TestCertificate made { (folder / (name + ".pem")).string(), (folder / (name + ".key")).string(), {} };
    bool copied = false;
    if (const std::optional<std::filesystem::path> shared = sharedCertificate(name)) {
        std::error_code failed;
        // copy_file() without options fails when the target exists. Both copies have to succeed,
        // or else openssl makes a new pair, since a certificate and a key from different runs
        // would not match.
        copied = std::filesystem::copy_file(*shared / "cert.pem", made.certPath, failed)
            && std::filesystem::copy_file(*shared / "key.pem", made.keyPath, failed);
    }
    if (!copied && !makeWithOpenssl(made.certPath, made.keyPath))
        return {};
    made.pem = readFile(made.certPath);
    return made;
}

bool RcloneWebDAV::start(const std::filesystem::path &root,
    const TestCertificate &certificate,
    const std::string &user,
    const std::string &pass)
{
    // Port 0 lets the system choose, so servers of parallel tests do not collide. The credentials
    // go through the environment and stay off the command line, and RCLONE_CONFIG points beside
    // `root` so that the user's own rclone configuration is not used.
    if (!m_process.start({ "rclone",
                             "serve",
                             "webdav",
                             root.string(),
                             "--addr",
                             "127.0.0.1:0",
                             "--cert",
                             certificate.certPath,
                             "--key",
                             certificate.keyPath },
            { { "RCLONE_USER", user },
                { "RCLONE_PASS", pass },
                { "RCLONE_CONFIG", (root.parent_path() / "rclone.conf").string() } }))
        return false;
    constexpr std::string_view kStarted = "Server started on https://127.0.0.1:";
    const auto said = m_process.waitForOutput(std::string(kStarted), std::chrono::seconds(30));
    if (!said)
        return false;
    // The port is the run of digits right after the searched text, and atoi() stops at the first
    // character that is no digit: "43817/" gives 43817. Without digits it gives 0, which counts as
    // a failed start.
    m_port = std::atoi(said->c_str() + said->find(kStarted) + kStarted.size());
    return m_port > 0;
}

OneShotTlsServer::OneShotTlsServer(const TestCertificate &certificate, std::string reply, bool everyConnection)
{
    // Listening begins before the thread exists, so port() is valid once the constructor returns
    // and an early client waits in the backlog until accept4() takes it.
    m_listener = listenOnLoopback(m_port);
    // The certificate paths and the reply are captured by value because the thread outlives the
    // constructor's arguments.
    m_thread = std::thread([this, certificate, reply = std::move(reply), everyConnection] {
        bool first = true;
        do {
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            SSL_CTX *context = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_file(context, certificate.certPath.c_str(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(context, certificate.keyPath.c_str(), SSL_FILETYPE_PEM);
            SSL *ssl = SSL_new(context);
            SSL_set_fd(ssl, connection);
            if (SSL_accept(ssl) == 1) {
                std::string head;
                char buffer[4096];
                // Reads up to the blank line that ends the head and does not wait for a body,
                // though body bytes that came in the same read are kept. A closed or failed
                // connection ends the loop with what has arrived.
                while (head.find("\r\n\r\n") == std::string::npos) {
                    const int n = SSL_read(ssl, buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    head.append(buffer, std::size_t(n));
                }
                // Stands inside the handshake branch, so with `everyConnection` a client that
                // fails the handshake does not use up the recording.
                if (first)
                    m_request = std::move(head);
                first = false;
                SSL_write(ssl, reply.data(), int(reply.size()));
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            SSL_CTX_free(context);
            ::close(connection);
        } while (everyConnection);
    });
}

OneShotTlsServer::~OneShotTlsServer()
{
    // Unblocks an accept that never got its connection.
    ::shutdown(m_listener, SHUT_RDWR);
    // The thread is joined before the listener is closed; otherwise it could call accept4() on a
    // descriptor number already given to something else.
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listener);
}

std::string OneShotTlsServer::request()
{
    // Joining is also what makes m_request readable without a lock, since its writer has ended. A
    // second call finds nothing to join and returns the same text.
    if (m_thread.joinable())
        m_thread.join();
    return m_request;
}

// Gives 0 when no socket could be set up. The port is not reserved, only free at the time of
// closing.
int unusedPort()
{
    int port = 0;
    const int fd = listenOnLoopback(port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// Moves on by one character after a match, so overlapping ones count too: "aa" stands twice in
// "aaa".
int occurrences(const std::string &text, const std::string &what)
{
    int count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

void writeFile(const std::filesystem::path &path, const std::string &text)
{
    // The stream is a temporary that closes at the end of this statement, so the text has been
    // handed to the system when the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file that cannot be opened reads as an empty string, which callers see as an empty `pem`.
std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
