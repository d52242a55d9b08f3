/*
 * Supplies the two values that identify an installation, a private key and an app id, each kept in
 * its own file in the state directory, and the random bytes the id is made from. Both loaders read
 * the file first and create a value only when that yields none they may keep. They treat failure
 * in opposite ways: the key loader hands every error to its caller, while the id loader carries on
 * with a fresh id.
 */
#include "ruzoda-core/Identity.h"

#include <openssl/rand.h>

#include "p2p/Core/Bytes.h"
#include "ruzoda-core/StateFile.h"
#include "ruzoda-core/TrimSpace.h"

namespace ruzoda
{

namespace
{

constexpr const char *kIdentityFile = "/identity.key";
constexpr const char *kAppIdFile = "/appid";
constexpr std::size_t kAppIdMinimum = 16;
constexpr std::size_t kAppIdBytes = 16;

} // namespace

std::optional<std::string> secureRandomBytes(std::size_t count)
{
    std::string out(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), static_cast<int>(count)) != 1)
        return std::nullopt;
    return out;
}

p2p::P2pResult<p2p::PrivateKey> loadOrCreateIdentity(const std::string &stateDir)
{
    const std::string path = stateDir + kIdentityFile;
    auto existing = readStateFile(path);
    if (!existing)
        return p2p::failWith<p2p::PrivateKey>(existing.error().wrap("identity key"));
    // The outer result tells whether reading worked, the inner optional whether there was a file;
    // only an absent file leads on to a new key.
    if (existing.value()) {
        const std::string &text = *existing.value();
        const p2p::Bytes bytes(text.begin(), text.end());
        auto key = p2p::PrivateKey::unmarshal(bytes);
        if (!key)
            return p2p::failWith<p2p::PrivateKey>(key.error().wrap("identity key " + path));
        return key;
    }
    auto key = p2p::PrivateKey::generate();
    if (!key)
        return p2p::failWith<p2p::PrivateKey>(key.error().wrap("generate identity key"));
    const p2p::Bytes encoded = key.value().marshal();
    auto written =
        writeStateFile(path, std::string_view(reinterpret_cast<const char *>(encoded.data()), encoded.size()));
    // The new key is handed out only once writing has succeeded, so no caller works under an
    // identity that was reported as not stored.
    if (!written)
        return p2p::failWith<p2p::PrivateKey>(written.error());
    return key;
}

std::string loadOrCreateAppId(const std::string &stateDir)
{
    const std::string path = stateDir + kAppIdFile;
    auto existing = readStateFile(path);
    if (existing && existing.value()) {
        const std::string_view kept = trimSpace(*existing.value());
        // An id made below has 32 digits and passes; a kept text of 15 characters is replaced.
        if (kept.size() >= kAppIdMinimum)
            return std::string(kept);
    }
    auto random = secureRandomBytes(kAppIdBytes);
    if (!random)
        return {};
    const std::string id =
        p2p::toHex(p2p::BytesView(reinterpret_cast<const std::uint8_t *>(random->data()), random->size()));
    (void)writeStateFile(path, id);
    return id;
}

} // namespace ruzoda
