#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Config.h"
#include "LoopbackServers.h"

// The application's half as the tests play it: a folder served by a real `rclone serve webdav`
// over TLS on 127.0.0.1 and the fp-webdav.json naming it in the app group of the test's home.
class ServedDomain final
{
public:
    ServedDomain();

    // Why the domain cannot run here, if it cannot.
    static std::optional<std::string> missing();

    // Starts the server (again, after stop(), on a new port with a new password) and writes
    // the configuration that names it.
    bool start();
    void stop()
    {
        if (m_server)
            m_server->stop();
    }
    FPRuzoda::Config config() const;
    void writeConfig(const FPRuzoda::Config &config) const;
    void removeConfig() const;

    TestHome &home()
    {
        return m_home;
    }
    // The server's own folder; tests change and check it directly.
    const std::filesystem::path &served() const
    {
        return m_served;
    }
    std::filesystem::path temporaryFolder() const
    {
        return m_home.temporaryFolder();
    }
    const TestCertificate &certificate() const
    {
        return m_certificate;
    }
    std::string serverOutput()
    {
        return m_server ? m_server->output() : std::string();
    }

private:
    TestHome m_home;
    std::filesystem::path m_served;
    TestCertificate m_certificate;
    std::unique_ptr<RcloneWebDAV> m_server; // one per start: a process is not started twice
    int m_port = 0;
    std::string m_pass;
    int m_starts = 0;
};

// Every file and folder below `root`, relative, folders with a trailing "/", with each file's
// SHA-256: equal digests mean an unchanged tree.
std::string treeDigest(const std::filesystem::path &root);
std::string fileSha256(const std::filesystem::path &file);
// `bytes` of a fixed pseudo-random sequence: contents that no layer can compress or guess.
void writeRandomFile(const std::filesystem::path &file, std::size_t bytes, std::uint64_t seed);
