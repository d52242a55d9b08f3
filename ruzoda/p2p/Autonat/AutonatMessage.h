#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"
#include "p2p/Multiaddr/Multiaddr.h"

namespace ruzoda::p2p
{

// The one message of /libp2p/autonat/1.0.0: a DIAL asking the server to dial the sender back at the
// given addresses, or the server's DIAL_RESPONSE saying how that went.
struct AutonatMessage {
    static constexpr std::string_view kProtocol = "/libp2p/autonat/1.0.0";
    static constexpr std::size_t kMaxMessage = 8192;
    static constexpr std::size_t kMaxAddrs = 16;

    enum class Type : std::uint32_t { Dial = 0, DialResponse = 1 };
    enum class Status : std::uint32_t {
        Ok = 0,
        DialError = 100,
        DialRefused = 101,
        BadRequest = 200,
        InternalError = 300,
    };

    Type type = Type::Dial;
    // DIAL: the peer to dial back (multihash bytes) and its addresses.
    Bytes peer;
    std::vector<Multiaddr> addrs;
    // DIAL_RESPONSE.
    std::optional<Status> status;
    std::string statusText;
    std::optional<Multiaddr> addr;

    Bytes encode() const;
    // A message of unknown type, a response without a known status or a malformed one fails; addresses
    // that do not parse are skipped, and past kMaxAddrs the rest are dropped. The status text is cut at
    // 256 bytes, its control characters replaced by '?'.
    static P2pResult<AutonatMessage> decode(BytesView data);
};

std::string_view statusName(AutonatMessage::Status status);

} // namespace ruzoda::p2p
