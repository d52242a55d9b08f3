#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <asio/awaitable.hpp>

#include "p2p/Crypto/PrivateKey.h"
#include "p2p/Security/NoiseConnection.h"
#include "p2p/Security/NoisePayload.h"

namespace ruzoda::p2p
{

// The libp2p Noise security protocol: the XX handshake whose payloads prove each side's identity key
// by signing "noise-libp2p-static-key:" + its Noise static key.
class Noise
{
public:
    static constexpr std::string_view kProtocolId = "/noise";
    static constexpr std::string_view kSignaturePrefix = "noise-libp2p-static-key:";
    static constexpr std::size_t kMaxPayload = 65535;

    using Payload = NoisePayload;
    static Bytes encodePayload(const Payload &payload)
    {
        return NoisePayload::encode(payload);
    }
    static P2pResult<Payload> decodePayload(BytesView data)
    {
        return NoisePayload::decode(data);
    }

    // Outbound: expectedPeer, when set, must be who answers. Inbound: anyone whose payload verifies.
    static asio::awaitable<P2pResult<std::unique_ptr<NoiseConnection>>> secureOutbound(
        std::unique_ptr<ByteStream> raw, const PrivateKey &identity, std::optional<PeerId> expectedPeer);
    static asio::awaitable<P2pResult<std::unique_ptr<NoiseConnection>>> secureInbound(
        std::unique_ptr<ByteStream> raw, const PrivateKey &identity);
};

} // namespace ruzoda::p2p
