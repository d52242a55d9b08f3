// The node's use of the rendezvous broker: its reports while auto-detect is on, and the lookups of
// connecting by code and of the reconnect round.
#include <algorithm>

#include <asio/experimental/awaitable_operators.hpp>

#include "ruzoda-core/Debug.h"
#include "ruzoda-core/Node.h"
#include "ruzoda-core/PeerText.h"
#include "ruzoda-core/Rendezvous.h"
#include "ruzoda-core/TestWaits.h"

namespace ruzoda
{

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace
{

constexpr auto kBrokerAddrTtl = 600s;
constexpr auto kRendezvousPeriod = 45s;
constexpr auto kRemoteDialLimit = 20s;

} // namespace

RvEntry Node::ownEntry(const std::vector<std::string> &addrs) const
{
    std::lock_guard lock(m_mutex);
    return { m_host->id().toString(), addrs, m_appId, m_name, m_product, m_version, "linux" };
}

asio::awaitable<void> Node::reportRendezvousOnce()
{
    if (!autoDetectOn() || !m_broker->enabled())
        co_return;
    const auto addrs = reachableAddrs();
    if (addrs.empty())
        co_return;
    const RvEntry entry = ownEntry(addrs);
    auto broker = m_broker;
    co_await broker->post(peerRendezvous(m_host->id()), entry);
    std::string code;
    bool open = false;
    {
        std::lock_guard lock(m_mutex);
        code = m_code;
        open = m_pairingOpen;
    }
    if (!code.empty() && open)
        co_await broker->post(codeRendezvous(code), entry);
}

asio::awaitable<void> Node::rendezvousLoop(Context background)
{
    const LoopClock clock = m_options.clock;
    // A test that waits for a report may shorten the round.
    const auto period = testWait("RUZODA_TEST_RENDEZVOUS_PERIOD_SECONDS", kRendezvousPeriod);
    std::weak_ptr<Node> weak = weak_from_this();
    for (;;) {
        {
            auto node = weak.lock();
            if (!node || background.cancelled())
                co_return;
            co_await node->reportRendezvousOnce();
        }
        co_await (clock.sleep(period) || background.wait());
    }
}

asio::awaitable<std::vector<p2p::AddrInfo>> Node::lookupRendezvous(std::string code)
{
    if (!autoDetectOn())
        co_return std::vector<p2p::AddrInfo> {};
    auto broker = m_broker;
    const auto entries = co_await broker->fetch(codeRendezvous(code));
    auto peers = entriesToAddrInfos(entries, m_host->id());
    for (const auto &peer : peers)
        m_host->peerstore().addAddrs(peer.id, peer.addrs, kBrokerAddrTtl);
    co_return peers;
}

asio::awaitable<std::optional<p2p::AddrInfo>> Node::lookupPeerAddrs(PeerId peer)
{
    if (!autoDetectOn())
        co_return std::nullopt;
    auto broker = m_broker;
    const auto entries = co_await broker->fetch(peerRendezvous(peer));
    for (auto &info : entriesToAddrInfos(entries, m_host->id()))
        if (info.id == peer) {
            m_host->peerstore().addAddrs(info.id, info.addrs, kBrokerAddrTtl);
            co_return info;
        }
    co_return std::nullopt;
}

asio::awaitable<void> Node::reconnectRemote(Context context, PeerId peer)
{
    // The DHT first, then the broker; addresses merged without duplicates.
    std::vector<p2p::Multiaddr> addrs;
    std::string sources;
    const auto take = [&](const std::vector<p2p::Multiaddr> &found, const char *source) {
        const std::size_t before = addrs.size();
        for (const auto &a : found)
            if (std::find(addrs.begin(), addrs.end(), a) == addrs.end())
                addrs.push_back(a);
        if (addrs.size() > before)
            sources += (sources.empty() ? "" : "+") + std::string(source);
    };
    auto onDht = co_await findPeerOnDht(context, peer);
    if (onDht)
        take(onDht.value().addrs, "dht");
    if (autoDetectOn())
        if (auto found = co_await lookupPeerAddrs(peer))
            take(found->addrs, "broker");
    if (addrs.empty()) {
        if (debugLogOn())
            debugLog("reconnect: " + shortPeer(peer)
                + " not locatable (dht+broker) — autodetect=" + (autoDetectOn() ? "true" : "false"));
        co_return;
    }
    auto host = m_host;
    // Named, not braced into the co_await: g++ 12 destroys such a temporary twice.
    p2p::AddrInfo target;
    target.id = peer;
    target.addrs = addrs;
    const auto result = co_await host->connect(context.withTimeout(kRemoteDialLimit), std::move(target));
    if (debugLogOn())
        debugLog("reconnect: internet dial " + shortPeer(peer) + " via " + sources + " (" + std::to_string(addrs.size())
            + " addr) → " + (result ? std::string("CONNECTED") : "failed: " + result.error().text));
}

} // namespace ruzoda
