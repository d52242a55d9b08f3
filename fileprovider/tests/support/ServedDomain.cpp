/*
 * Sets up a WebDAV server for a test together with the configuration file that leads a client to
 * it, and offers digests and reproducible contents for comparing folders. Starting makes the
 * certificate if needed, runs the server, and writes the configuration last, because the port is
 * known only once the server listens. Everything lives below the test's temporary home, so it goes
 * away with it.
 */
#include "ServedDomain.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <vector>
#include <set>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "Foundation/ProductSettings.h"
#include "Support/RealPeer.h"
#include "paths/AppGroupFolder.h"

namespace fs = std::filesystem;

namespace
{

constexpr char kUser[] = "velmora";

} // namespace

ServedDomain::ServedDomain()
    : m_served(m_home.root() / "served")
{
    fs::create_directories(m_served);
}

std::optional<std::string> ServedDomain::missing()
{
    if (auto why = RealPeer::missingProgram("rclone"))
        return why;
    return RealPeer::missingProgram("openssl");
}

bool ServedDomain::start()
{
    // Made on the first start only, so a restarted server keeps its certificate while port and
    // password change.
    if (m_certificate.pem.empty())
        m_certificate = TestCertificate::make(m_home.root(), "server");
    if (m_certificate.pem.empty())
        return false;
    // The counter goes into the password, so credentials from before a restart no longer fit.
    m_pass = "Pw-" + std::to_string(++m_starts) + "-k2L9x";
    m_server = std::make_unique<RcloneWebDAV>();
    if (!m_server->start(m_served, m_certificate, kUser, m_pass))
        return false;
    m_port = m_server->port();
    writeConfig(config());
    return true;
}

FPRuzoda::Config ServedDomain::config() const
{
    return { m_port, kUser, m_pass, m_certificate.pem };
}

void ServedDomain::writeConfig(const FPRuzoda::Config &config) const
{
    const fs::path folder = AppGroupFolder::path(ProductSettings::kAppGroup);
    fs::create_directories(folder);
    const nlohmann::json object
        = { { "port", config.port }, { "user", config.user }, { "pass", config.pass }, { "certPEM", config.certPEM } };
    writeFile(folder / FPRuzoda::kConfigFileName, object.dump());
}

void ServedDomain::removeConfig() const
{
    std::error_code ignored;
    fs::remove(fs::path(AppGroupFolder::path(ProductSettings::kAppGroup)) / FPRuzoda::kConfigFileName, ignored);
}

std::string fileSha256(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::string block(1 << 20, '\0');
    // The last read is usually short and sets the end-of-file state, so gcount() says how many
    // bytes of the block are new. An empty file adds none and gives the SHA-256 of no data.
    while (in) {
        in.read(block.data(), std::streamsize(block.size()));
        EVP_DigestUpdate(context, block.data(), std::size_t(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 0x0F]);
    }
    return text;
}

std::string treeDigest(const fs::path &root)
{
    // Folder iteration has no fixed order; the sorted set makes equal trees give equal text.
    // Folders get lines too, so an empty one that appears or vanishes also changes the result.
    std::set<std::string> lines;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        lines.insert(entry.is_directory() ? relative + "/" : relative + " " + fileSha256(entry.path()));
    }
    std::string text;
    for (const auto &line : lines)
        text += line + "\n";
    return text;
}

void writeRandomFile(const fs::path &file, std::size_t bytes, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    // 131072 words of 8 bytes make 1 MiB. For 1,500,000 bytes the loop writes 1,048,576 and then
    // the remaining 451,424.
    std::vector<std::uint64_t> block(1 << 17);
    FILE *out = std::fopen(file.c_str(), "wb");
    for (std::size_t written = 0; written < bytes;) {
        for (auto &word : block)
            word = random();
        const std::size_t n = std::min(bytes - written, block.size() * sizeof(std::uint64_t));
        std::fwrite(block.data(), 1, n, out);
        written += n;
    }
    std::fclose(out);
}

