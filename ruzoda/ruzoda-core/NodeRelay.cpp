// The node's use of circuit relays: auto-relay keeps reservations while this device has no address the
// internet can reach, from the static relays first and then relays met on the DHT.
#include <asio/experimental/awaitable_operators.hpp>

#include "p2p/Autonat/AutonatClient.h"
#include "p2p/Core/TaskLog.h"
#include "p2p/Dcutr/HolePuncher.h"
#include "p2p/Host/Host.h"
#include "p2p/Protocols/Kad/KadDht.h"
#include "p2p/Relay/RelayClient.h"
#include "ruzoda-core/Debug.h"
#include "ruzoda-core/DirectConnect.h"
#include "ruzoda-core/Node.h"
#include "ruzoda-core/PeerText.h"
#include "ruzoda-core/TestWaits.h"

namespace ruzoda
{

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace
{
constexpr auto kRelayAddrTtl = 600s;
constexpr auto kAutoRelayPeriod = 30s;
// A relay that refused or lost a reservation is not asked again for this long.
constexpr auto kRelayBackoff = 300s;
// AutoNAT's first round waits for identify and observed addresses; rounds repeat this often while
// nothing is known.
constexpr auto kAutonatBoot = 15s;
constexpr auto kAutonatRetry = 90s;
} // namespace

void Node::startRelay()
{
    m_relay = p2p::RelayClient::create(m_host, m_connManager, m_options.clock.sleep);
    m_relay->start();
    asio::co_spawn(m_executor, autoRelayLoop(m_background), p2p::logTaskFailure);

    // Only addresses the internet could reach are told or dialled when punching.
    p2p::HolePuncher::Options punching;
    punching.usable = [](const p2p::Multiaddr &addr) { return reachableFromInternet(addr); };
    std::weak_ptr<Node> weak = weak_from_this();
    punching.report = [weak](const PeerId &peer, const P2pResult<p2p::Multiaddr> &outcome) {
        auto node = weak.lock();
        if (!node)
            return;
        if (outcome)
            node->log("dcutr: direct connection with " + shortPeer(peer) + " at " + outcome.value().toString());
        else
            node->log("dcutr: hole punch with " + shortPeer(peer) + " failed: " + outcome.error().text);
    };
    m_puncher = p2p::HolePuncher::create(m_host, std::move(punching));
    m_puncher->start();

    p2p::AutonatClient::Options autonat;
    autonat.usable = [](const p2p::Multiaddr &addr) { return reachableFromInternet(addr); };
    autonat.bootDelay = testWait("RUZODA_TEST_AUTONAT_BOOT_SECONDS", kAutonatBoot);
    autonat.retryPeriod = testWait("RUZODA_TEST_AUTONAT_RETRY_SECONDS", kAutonatRetry);
    autonat.changed = [weak](p2p::Reachability reachability) {
        if (auto node = weak.lock())
            node->log("autonat: reachability " + std::string(p2p::reachabilityName(reachability)));
    };
    autonat.answered = [](const PeerId &peer, const P2pResult<p2p::AutonatMessage> &answer) {
        if (!debugLogOn())
            return;
        if (answer)
            debugLog("autonat: " + shortPeer(peer) + " answered " + std::string(p2p::statusName(*answer.value().status))
                + (answer.value().statusText.empty() ? "" : " (" + answer.value().statusText + ")"));
        else
            debugLog("autonat: asking " + shortPeer(peer) + " failed: " + answer.error().text);
    };
    auto client = p2p::AutonatClient::create(m_host, std::move(autonat));
    {
        // The gater reads it from the host's threads.
        std::lock_guard lock(m_mutex);
        m_autonat = client;
    }
    client->start();
}

std::shared_ptr<p2p::AutonatClient> Node::autonat() const
{
    std::lock_guard lock(m_mutex);
    return m_autonat;
}

bool Node::hasPublicAddr() const
{
    if (auto client = autonat()) {
        const auto reachability = client->reachability();
        if (reachability != p2p::Reachability::Unknown)
            return reachability == p2p::Reachability::Public;
    }
    // An address peers observed is where the NAT maps this device's dials, which says nothing of whether
    // it lets a dial in: it does not count, unless the gateway mapped that same address.
    const auto observed = m_host->extraAddrs(p2p::Host::kObservedSource);
    const auto mapped = m_host->extraAddrs(kUpnpSource);
    for (const auto &addr : m_host->addrs())
        if (!addr.hasCircuit() && reachableFromInternet(addr)
            && (std::find(observed.begin(), observed.end(), addr) == observed.end()
                || std::find(mapped.begin(), mapped.end(), addr) != mapped.end()))
            return true;
    return false;
}

std::vector<p2p::AddrInfo> Node::relayCandidates(std::size_t n) const
{
    std::vector<p2p::AddrInfo> out;
    for (const auto &relay : m_staticRelays) {
        if (out.size() >= n)
            return out;
        m_host->peerstore().addAddrs(relay.id, relay.addrs, kRelayAddrTtl);
        out.push_back(relay);
    }
    if (!m_dht)
        return out;
    const std::string hop(p2p::RelayMessage::kHopProtocol);
    for (const auto &peer : m_dht->routingTable().peers()) {
        if (out.size() >= n)
            break;
        auto addrs = m_host->peerstore().addrs(peer);
        if (addrs.empty() || !m_host->peerstore().supports(peer, hop))
            continue;
        if (std::any_of(out.begin(), out.end(), [&](const p2p::AddrInfo &a) { return a.id == peer; }))
            continue;
        out.push_back({ peer, addrs });
    }
    return out;
}

asio::awaitable<void> Node::autoRelayLoop(Context background)
{
    std::weak_ptr<Node> weak = weak_from_this();
    const LoopClock clock = m_options.clock;
    const auto period = testWait("RUZODA_TEST_AUTORELAY_PERIOD_SECONDS", kAutoRelayPeriod);
    for (;;) {
        {
            auto node = weak.lock();
            if (!node || background.cancelled())
                co_return;
            if (!node->hasPublicAddr()) {
                std::vector<p2p::AddrInfo> start;
                // A few more than needed: some are in use or resting after a failure. Asked before the
                // mutex is taken (it fills the peer store).
                const auto candidates = node->relayCandidates(kMaxReservations + 8);
                {
                    const auto now = clock.now();
                    std::lock_guard lock(node->m_mutex);
                    std::size_t inUse = node->m_relaysInUse.size();
                    for (const auto &c : candidates) {
                        if (inUse >= kMaxReservations)
                            break;
                        if (node->m_relaysInUse.count(c.id))
                            continue;
                        auto failed = node->m_relayFailed.find(c.id);
                        if (failed != node->m_relayFailed.end() && now - failed->second < kRelayBackoff)
                            continue;
                        node->m_relaysInUse.insert(c.id);
                        ++inUse;
                        start.push_back(c);
                    }
                }
                for (const auto &relay : start)
                    asio::co_spawn(
                        node->m_executor,
                        [](std::shared_ptr<Node> n, Context c, p2p::AddrInfo r) -> asio::awaitable<void> {
                            auto client = n->m_relay;
                            const PeerId id = r.id;
                            // Named before the co_await: g++ 12 destroys a temporary made in one twice.
                            std::function<void(bool)> changed = [n, id](bool held) {
                                n->log(std::string("relay: reservation ") + (held ? "held at " : "lost at ")
                                    + shortPeer(id));
                            };
                            co_await client->keepReservation(c, std::move(r), std::move(changed));
                            std::lock_guard lock(n->m_mutex);
                            n->m_relaysInUse.erase(id);
                            n->m_relayFailed[id] = n->m_options.clock.now();
                        }(node, background, relay),
                        p2p::logTaskFailure);
            }
        }
        co_await (clock.sleep(period) || background.wait());
    }
}

} // namespace ruzoda
