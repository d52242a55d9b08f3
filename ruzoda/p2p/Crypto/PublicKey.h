#pragma once

#include <array>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"

namespace ruzoda::p2p
{

// An Ed25519 public key; its protobuf form (type 1, 32 key bytes) is what peer ids hash.
class PublicKey
{
public:
    static constexpr std::size_t kSize = 32;
    static constexpr std::uint64_t kTypeEd25519 = 1;

    static P2pResult<PublicKey> fromRaw(BytesView raw);
    // The libp2p PublicKey protobuf; other key types fail with "unsupported key type".
    static P2pResult<PublicKey> unmarshal(BytesView protobuf);

    Bytes marshal() const;
    BytesView raw() const
    {
        return m_raw;
    }
    bool verify(BytesView message, BytesView signature) const;
    bool operator==(const PublicKey &other) const = default;

private:
    std::array<std::uint8_t, kSize> m_raw {};
};

} // namespace ruzoda::p2p
