#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"
#include "p2p/Multiaddr/Multiaddr.h"

namespace ruzoda::p2p
{

// The one message of hole punching (/libp2p/dcutr): a type and the sender's addresses.
struct HolePunchMessage {
    static constexpr std::string_view kProtocol = "/libp2p/dcutr";
    static constexpr std::size_t kMaxMessage = 4096;
    static constexpr std::size_t kMaxAddrs = 16;

    enum class Type : std::uint32_t { Connect = 100, Sync = 300 };

    Type type = Type::Connect;
    std::vector<Multiaddr> addrs;

    Bytes encode() const;
    // A message without a known type fails; addresses that do not parse are skipped, and past
    // kMaxAddrs the rest are dropped.
    static P2pResult<HolePunchMessage> decode(BytesView data);
};

} // namespace ruzoda::p2p
