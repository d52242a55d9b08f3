#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"
#include "p2p/Multiaddr/Multiaddr.h"

namespace ruzoda::p2p
{

// One message of the Kademlia DHT protocol (/ipfs/kad/1.0.0), sent with a varint length prefix.
struct KadMessage {
    static constexpr std::string_view kProtocolId = "/ipfs/kad/1.0.0";
    // Larger messages are refused before they are read: an answer of 20 peers fits many times over.
    static constexpr std::size_t kMaxMessage = 64 * 1024;
    // Of one answer, at most this many closer and provider peers are kept, each with at most this many
    // addresses; the rest is dropped unread.
    static constexpr std::size_t kMaxPeersPerAnswer = 20;
    static constexpr std::size_t kMaxAddrsPerPeer = 16;

    enum class Type : std::uint32_t {
        PutValue = 0,
        GetValue = 1,
        AddProvider = 2,
        GetProviders = 3,
        FindNode = 4,
        Ping = 5,
    };
    enum class Connection : std::uint32_t { NotConnected = 0, Connected = 1, CanConnect = 2, CannotConnect = 3 };

    struct Peer {
        PeerId id;
        std::vector<Multiaddr> addrs;
        Connection connection = Connection::NotConnected;
    };

    Type type = Type::Ping;
    Bytes key;
    std::vector<Peer> closerPeers;
    std::vector<Peer> providerPeers;

    Bytes encode() const;
    // A malformed or oversized message fails; peers whose id does not decode and addresses that do not
    // parse are skipped, past the bounds above they are dropped.
    static P2pResult<KadMessage> decode(BytesView data);
};

} // namespace ruzoda::p2p
