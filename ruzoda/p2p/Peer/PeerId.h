#pragma once

#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"
#include "p2p/Crypto/PublicKey.h"

namespace ruzoda::p2p
{

// A peer id: the multihash of the peer's protobuf public key (identity multihash for Ed25519).
class PeerId
{
public:
    PeerId() = default;
    static PeerId fromPublicKey(const PublicKey &key);
    // The multihash bytes (identity of at most 42 bytes, or sha2-256).
    static P2pResult<PeerId> fromBytes(BytesView bytes);
    // base58btc text ("12D3KooW…", "Qm…") or the CIDv1 text with the libp2p-key codec ("bafz…").
    static P2pResult<PeerId> parse(std::string_view text);

    const Bytes &bytes() const
    {
        return m_bytes;
    }
    std::string toString() const;
    std::string toCid() const;
    bool empty() const
    {
        return m_bytes.empty();
    }
    // The public key inlined in an identity multihash.
    std::optional<PublicKey> publicKey() const;

    auto operator<=>(const PeerId &other) const = default;

private:
    Bytes m_bytes;
};

} // namespace ruzoda::p2p

template <> struct std::hash<ruzoda::p2p::PeerId> {
    std::size_t operator()(const ruzoda::p2p::PeerId &id) const noexcept
    {
        return std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char *>(id.bytes().data()), id.bytes().size()));
    }
};
