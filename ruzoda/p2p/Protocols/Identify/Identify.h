#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"
#include "p2p/Multiaddr/Multiaddr.h"

namespace ruzoda::p2p
{

// The identify message (/ipfs/id/1.0.0): sent by the side that receives the stream, then it closes.
class Identify
{
public:
    static constexpr std::string_view kProtocolId = "/ipfs/id/1.0.0";
    static constexpr std::size_t kMaxMessage = 64 * 1024;

    struct Message {
        Bytes publicKey; // protobuf PublicKey
        std::vector<Multiaddr> listenAddrs;
        std::vector<std::string> protocols;
        std::optional<Multiaddr> observedAddr;
        std::string protocolVersion;
        std::string agentVersion;
    };

    static Bytes encode(const Message &message);
    // Addresses that do not decode are skipped; a malformed message fails.
    static P2pResult<Message> decode(BytesView data);
};

} // namespace ruzoda::p2p
