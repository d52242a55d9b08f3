#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "Config.h"

// A folder of the test's own that stands in for HOME, with XDG_DATA_HOME and XDG_CACHE_HOME
// inside it; the earlier values come back and the folder goes when the test ends.
class TestHome final
{
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    const std::filesystem::path &root() const
    {
        return m_root;
    }
    std::filesystem::path dataHome() const
    {
        return m_root / "data";
    }
    std::filesystem::path temporaryFolder() const
    {
        return m_root / "cache" / "velmora" / "tmp";
    }

private:
    std::filesystem::path m_root;
    std::optional<std::string> m_saved[3];
};

// A self-signed certificate made by `openssl req -x509` (RSA 2048, for 127.0.0.1).
struct TestCertificate {
    std::string certPath;
    std::string keyPath;
    std::string pem;

    // Empty paths when openssl failed.
    static TestCertificate make(const std::filesystem::path &folder, const std::string &name);
};

// A real `rclone serve webdav` over TLS on 127.0.0.1 serving `root`, with its user and password
// in RCLONE_USER and RCLONE_PASS; stopped by its pid.
class RcloneWebDAV final
{
public:
    RcloneWebDAV() = default;
    RcloneWebDAV(const RcloneWebDAV &) = delete;
    RcloneWebDAV &operator=(const RcloneWebDAV &) = delete;

    // True once the server has said it listens; then port() is its port.
    bool start(const std::filesystem::path &root,
        const TestCertificate &certificate,
        const std::string &user,
        const std::string &pass);
    void stop()
    {
        m_process.stop();
    }
    int port() const
    {
        return m_port;
    }
    std::string output()
    {
        return m_process.output();
    }

private:
    ChildProcess m_process;
    int m_port = 0;
};

// A TLS server on 127.0.0.1 for one connection: it records the request head it receives and
// answers with `reply` as written, then closes. For replies no real server gives. With
// `everyConnection` it answers each later connection alike until it goes (a mount may ask
// again when its cached attributes expire on a slow machine); the first head is recorded.
class OneShotTlsServer final
{
public:
    OneShotTlsServer(const TestCertificate &certificate, std::string reply, bool everyConnection = false);
    ~OneShotTlsServer();
    OneShotTlsServer(const OneShotTlsServer &) = delete;
    OneShotTlsServer &operator=(const OneShotTlsServer &) = delete;

    int port() const
    {
        return m_port;
    }
    // The request head once the connection has ended (the single-connection form only).
    std::string request();

private:
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::string m_request;
};

// A port on 127.0.0.1 that nothing listens on (bound, read back and closed).
int unusedPort();

// How often `what` stands in `text`.
int occurrences(const std::string &text, const std::string &what);

// Writes `text` to the file, replacing it.
void writeFile(const std::filesystem::path &path, const std::string &text);
std::string readFile(const std::filesystem::path &path);
