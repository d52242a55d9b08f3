// The node's use of the DHT: advertising the connecting code's key while the pairing window is open,
// finding the devices that advertise a typed code, and locating paired devices by their id.
#include <cstdlib>

#include "p2p/Autonat/AutonatClient.h"
#include "p2p/Core/TaskLog.h"
#include "p2p/Dcutr/HolePuncher.h"
#include "p2p/Protocols/Kad/KadDht.h"
#include "ruzoda-core/Node.h"
#include "ruzoda-core/RelayConfig.h"
#include "ruzoda-core/Rendezvous.h"

namespace ruzoda
{

using namespace std::chrono_literals;

namespace
{
constexpr auto kFoundByCodeTtl = 600s;
constexpr auto kFindPeerLimit = 25s;
} // namespace

std::string dhtBootstrapSetting()
{
#ifdef VELMORA_TEST_BUILD
    // Test builds never reach the public peers: their bootstrap peers are the test's own nodes.
    const char *set = std::getenv("RUZODA_TEST_BOOTSTRAP_PEERS");
    return set ? set : "";
#else
    return RUZODA_DHT_BOOTSTRAP_PEERS;
#endif
}

void Node::startDht()
{
    p2p::KadDht::Options options;
    // Bootstrap peers are written as relays are: "/…/p2p/<id>" pieces, merged per peer.
    options.bootstrap = staticRelayInfos(m_options.bootstrapSetting);
    std::weak_ptr<p2p::Host> weakHost = m_host;
    options.ownAddrs = [weakHost]() {
        auto host = weakHost.lock();
        return host ? host->addrs() : std::vector<p2p::Multiaddr>();
    };
    m_dht = p2p::KadDht::create(m_host, std::move(options));
    std::weak_ptr<p2p::KadDht> weakDht = m_dht;
    std::weak_ptr<Node> weakNode = weak_from_this();
    m_host->setIdentifiedHandler([weakDht, weakNode](const PeerId &peer) {
        if (auto dht = weakDht.lock())
            dht->peerIdentified(peer);
        if (auto node = weakNode.lock())
            if (auto puncher = node->m_puncher)
                puncher->peerIdentified(peer);
        if (auto node = weakNode.lock())
            if (auto autonat = node->autonat())
                autonat->peerIdentified(peer);
    });
    if (m_options.bootstrapSetting.empty())
        log("node: no DHT bootstrap peers are set; the DHT finds only peers met otherwise");
    // Failures are ignored: lookups start again from the bootstrap peers while the table is empty.
    asio::co_spawn(
        m_executor,
        [](std::shared_ptr<p2p::KadDht> dht, Context background) -> asio::awaitable<void> {
            co_await dht->bootstrap(background);
        }(m_dht, m_background),
        p2p::logTaskFailure);
}

void Node::startAdvertisingCode()
{
    if (!m_dht)
        return;
    std::string code;
    Context advertising;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        if (m_advertising)
            m_advertising->cancel();
        advertising = m_background.withCancel();
        m_advertising = advertising;
        code = m_code;
    }
    if (code.empty())
        return;
    asio::co_spawn(
        m_executor,
        [](std::shared_ptr<p2p::KadDht> dht, Context c, p2p::Bytes key) -> asio::awaitable<void> {
            co_await dht->keepProviding(c, std::move(key));
        }(m_dht, advertising, p2p::KadDht::keyOfName(codeRendezvous(code))),
        p2p::logTaskFailure);
}

void Node::stopAdvertisingCode()
{
    std::lock_guard lock(m_mutex);
    if (m_advertising)
        m_advertising->cancel();
    m_advertising.reset();
}

asio::awaitable<bool> Node::findByCode(
    Context context, std::string code, std::function<void(const p2p::AddrInfo &)> found)
{
    auto dht = m_dht;
    if (!dht || code.empty())
        co_return false;
    auto self = shared_from_this();
    std::function<bool(const p2p::AddrInfo &)> each = [self, found](const p2p::AddrInfo &info) {
        if (info.id == self->m_host->id() || info.addrs.empty())
            return true;
        self->m_host->peerstore().addAddrs(info.id, info.addrs, kFoundByCodeTtl);
        found(info);
        return true;
    };
    co_await dht->findProviders(context, p2p::KadDht::keyOfName(codeRendezvous(code)), std::move(each));
    co_return true;
}

asio::awaitable<P2pResult<p2p::AddrInfo>> Node::findPeerOnDht(Context context, PeerId peer)
{
    auto dht = m_dht;
    if (!dht)
        co_return p2p::fail<p2p::AddrInfo>("no dht");
    co_return co_await dht->findPeer(context.withTimeout(kFindPeerLimit), std::move(peer));
}

} // namespace ruzoda
