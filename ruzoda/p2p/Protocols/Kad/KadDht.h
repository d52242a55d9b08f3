#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "p2p/Core/Context.h"
#include "p2p/Protocols/Kad/KadMessage.h"
#include "p2p/Protocols/Kad/KadRoutingTable.h"

namespace ruzoda::p2p
{

class Host;

// A Kademlia DHT client over the host: it asks, it never answers (the protocol is not offered, so other
// peers do not add it to their tables or send it queries). Lookups are iterative, kAlpha peers at a
// time, towards the kBucketSize closest to the target.
class KadDht final : public std::enable_shared_from_this<KadDht>
{
public:
    static constexpr std::size_t kAlpha = 3;
    static constexpr std::size_t kClosest = KadRoutingTable::kBucketSize;
    // Candidates one lookup keeps, closest first; farther ones a peer names are dropped.
    static constexpr std::size_t kMaxCandidates = 100;
    // Providers one lookup reports at most.
    static constexpr std::size_t kMaxProviders = 64;
    static constexpr auto kRequestLimit = std::chrono::seconds(10);
    static constexpr auto kBootstrapDialLimit = std::chrono::seconds(20);
    // Addresses learned from answers stay in the peer store this long.
    static constexpr auto kAddrTtl = std::chrono::minutes(10);
    // An advertisement is sent again this often, and after a round no peer took, this soon.
    static constexpr auto kProvideRenew = std::chrono::hours(3);
    static constexpr auto kProvideRetry = std::chrono::minutes(2);

    struct Options {
        std::vector<AddrInfo> bootstrap;
        // The addresses sent with an advertisement; the host's own when empty.
        std::function<std::vector<Multiaddr>()> ownAddrs;
        // Waits the duration (tests step it); a steady timer when empty.
        std::function<asio::awaitable<void>(std::chrono::steady_clock::duration)> sleep;
    };

    static std::shared_ptr<KadDht> create(std::shared_ptr<Host> host, Options options);

    // The key a rendezvous name is advertised under: the multihash of the CIDv1 (raw codec) of the
    // SHA-256 of the name, as the stack's routing discovery makes it.
    static Bytes keyOfName(std::string_view name);
    // That CID's bytes (version 1, raw codec, the multihash).
    static Bytes cidOfName(std::string_view name);

    // Dials the bootstrap peers side by side, each within kBootstrapDialLimit, adds those reached and
    // looks up this node's own id to fill the table. Failures are ignored.
    asio::awaitable<void> bootstrap(Context context);
    // The peer's addresses: the peer store's while it is connected, else from the closest peers' answers.
    asio::awaitable<P2pResult<AddrInfo>> findPeer(Context context, PeerId peer);
    // Providers of the key as they are found (this node left out, each peer once, only with addresses),
    // until `found` returns false, the lookup ends or the context ends.
    asio::awaitable<void> findProviders(Context context, Bytes key, std::function<bool(const AddrInfo &)> found);
    // Sends this node as provider of the key to the closest peers; the number that took it.
    asio::awaitable<std::size_t> provide(Context context, Bytes key);
    // Provides the key until the context ends: again every kProvideRenew, after kProvideRetry when no
    // peer took it.
    asio::awaitable<void> keepProviding(Context context, Bytes key);
    // Called when identify with a peer completes: a peer that offers the protocol joins the table.
    void peerIdentified(const PeerId &peer);

    KadRoutingTable &routingTable()
    {
        return m_table;
    }
    void close();

private:
    KadDht(std::shared_ptr<Host> host, Options options);
    struct Lookup;
    // One request and its answer on a new stream (no answer read for ADD_PROVIDER).
    asio::awaitable<P2pResult<KadMessage>> request(Context context, PeerId peer, KadMessage message);
    // The iterative walk towards the key; `onAnswer` sees every answer and ends the walk by returning
    // true. The closest peers that answered, closest first.
    asio::awaitable<std::vector<PeerId>> lookup(Context context,
        KadMessage::Type type,
        Bytes key,
        std::function<bool(const PeerId &, const KadMessage &)> onAnswer);
    asio::awaitable<void> ask(std::shared_ptr<Lookup> walk, Context context, PeerId peer);
    void learn(const KadMessage::Peer &peer);
    asio::awaitable<void> sleep(std::chrono::steady_clock::duration d);

    std::shared_ptr<Host> m_host;
    Options m_options;
    KadRoutingTable m_table;
    Context m_life;
};

} // namespace ruzoda::p2p
