#pragma once

#include <array>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"
#include "p2p/Crypto/PublicKey.h"

namespace ruzoda::p2p
{

// An Ed25519 private key. Its protobuf form (type 1, 64 bytes: seed then public key) is the
// identity.key file format, so it must stay byte-compatible with other libp2p implementations.
class PrivateKey
{
public:
    static constexpr std::size_t kSeedSize = 32;

    static P2pResult<PrivateKey> generate();
    static P2pResult<PrivateKey> fromSeed(BytesView seed);
    // Refuses other key types ("unsupported key type") and data whose public half does not match the seed.
    static P2pResult<PrivateKey> unmarshal(BytesView protobuf);

    Bytes marshal() const;
    const PublicKey &publicKey() const
    {
        return m_public;
    }
    P2pResult<Bytes> sign(BytesView message) const;

private:
    std::array<std::uint8_t, kSeedSize> m_seed {};
    PublicKey m_public;
};

} // namespace ruzoda::p2p
