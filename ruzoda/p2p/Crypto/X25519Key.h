#pragma once

#include <array>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"

namespace ruzoda::p2p
{

// A Curve25519 Diffie-Hellman key pair (Noise's static and ephemeral keys).
class X25519Key
{
public:
    static constexpr std::size_t kSize = 32;
    using Raw = std::array<std::uint8_t, kSize>;

    static P2pResult<X25519Key> generate();
    static P2pResult<X25519Key> fromPrivate(BytesView raw);
    const Raw &publicKey() const
    {
        return m_public;
    }
    // Fails on a peer key that gives the all-zero shared secret (a low-order point).
    P2pResult<Raw> dh(BytesView peerPublic) const;

private:
    Raw m_private {};
    Raw m_public {};
};

} // namespace ruzoda::p2p
