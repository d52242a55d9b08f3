/*
 * Builds the device's libp2p host with the services around it, keeps paired devices connected, and
 * holds the state the daemon's commands change. Node::create prepares the folder and identity,
 * constructs the node and calls start, which sets up the gater, host, stored state, stream
 * handlers, mDNS, internet services and loops in that order. The host and the loops come back to
 * the node through weak references. Commands change fields under m_mutex and act on the network
 * after releasing it, so that a peer or stream arriving meanwhile already meets the new state.
 * close() stops the services before the host they work on.
 */
#include "ruzoda-core/Node.h"

#include <algorithm>
#include <cstdlib>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "p2p/Core/AsyncSignal.h"
#include "p2p/Core/TaskLog.h"
#include "p2p/Autonat/AutonatClient.h"
#include "p2p/Dcutr/HolePuncher.h"
#include "p2p/Nat/PortMapper.h"
#include "p2p/Discovery/MdnsService.h"
#include "p2p/Protocols/Kad/KadDht.h"
#include "p2p/Relay/RelayClient.h"
#include "ruzoda-core/ConnectingCode.h"
#include "ruzoda-core/Debug.h"
#include "ruzoda-core/DeviceName.h"
#include "ruzoda-core/Identity.h"
#include "ruzoda-core/PeerText.h"
#include "ruzoda-core/RelayConfig.h"
#include "ruzoda-core/ShareList.h"
#include "ruzoda-core/StateFile.h"
#include "ruzoda-core/TestWaits.h"

namespace ruzoda
{

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace
{

constexpr std::size_t kConnLow = 32;
constexpr std::size_t kConnHigh = 128;
// Bounds of the connections of peers that are not paired (see makeHost).
constexpr std::size_t kStrangerMaxStreams = 16;
constexpr std::size_t kStrangerMaxBuffered = 2 * 1024 * 1024;
constexpr std::size_t kStrangerQueueHigh = 256 * 1024;
// Equal to eight times kStrangerMaxBuffered: 8 × 2 MiB = 16 MiB.
constexpr std::size_t kStrangersWindowBudget = 16 * 1024 * 1024;
// What all their QUIC connections hold unread: four of them at their own bound, so that the cap on
// such connections (8) times that bound is not what decides it.
constexpr std::size_t kStrangersQuicUnreadBudget = 8 * 1024 * 1024;
constexpr auto kConnGrace = 60s;
// Used for both the discovery record and the peer store, so one finding expires from both after
// the same time.
constexpr auto kFoundAddrTtl = 10min;
constexpr auto kFoundDialLimit = 8s;
// Per dial, and reconnectPinned makes these dials one after another: three paired devices that
// were found but do not answer can hold a round for up to 3 × 6 = 18 seconds.
constexpr auto kLanDialLimit = 6s;
constexpr auto kHeartbeatPeriod = 20s;

// The default for LoopClock::sleep. The timer lives in the coroutine frame, so when the loop's
// other wait ends first, this wait is cancelled and the timer goes with the frame.
asio::awaitable<void> timerSleep(std::chrono::steady_clock::duration period)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, period);
    co_await timer.async_wait(asio::use_awaitable);
}

} // namespace

// Keeps paired devices' connections out of the connection manager's trimming.
class Node::ProtectNotifiee final : public p2p::Notifiee
{
public:
    ProtectNotifiee(std::weak_ptr<Node> node, std::shared_ptr<p2p::ConnManager> manager)
        : m_node(std::move(node))
        , m_manager(std::move(manager))
    {
    }
    void connected(p2p::Network &, const p2p::Connection &connection) override
    {
        // The node owns this notifiee, so a strong reference back would keep both alive for good.
        auto node = m_node.lock();
        if (node && node->isPinned(connection.peer))
            m_manager->protect(connection.peer, kProtectTag);
    }
    void disconnected(p2p::Network &network, const p2p::Connection &connection) override
    {
        // A peer can have several connections at once, say one over TCP and one over QUIC. The tag
        // is lifted only when none is left, so losing one of two leaves the other protected.
        if (network.connsToPeer(connection.peer).empty())
            m_manager->unprotect(connection.peer, kProtectTag);
    }

private:
    std::weak_ptr<Node> m_node;
    std::shared_ptr<p2p::ConnManager> m_manager;
};

// Tells the daemon of every single connection that opens or closes.
class Node::ConnNotifiee final : public p2p::Notifiee
{
public:
    explicit ConnNotifiee(std::function<void()> callback)
        : m_callback(std::move(callback))
    {
    }
    void connected(p2p::Network &, const p2p::Connection &connection) override
    {
        // Tested first so that the text is not built for each connection while debug logging is
        // off.
        if (debugLogOn())
            debugLog("conn: CONNECTED    peer=" + shortPeer(connection.peer)
                + " dir=" + directionText(connection.direction) + " addr=" + connection.addrs.remote.toString());
        if (m_callback)
            m_callback();
    }
    void disconnected(p2p::Network &, const p2p::Connection &connection) override
    {
        if (debugLogOn())
            debugLog("conn: DISCONNECTED peer=" + shortPeer(connection.peer)
                + " addr=" + connection.addrs.remote.toString());
        if (m_callback)
            m_callback();
    }

private:
    std::function<void()> m_callback;
};

// The way to get a node: the constructor is private, and start() needs weak_from_this(), which
// works only once a shared_ptr owns the object. If start() fails, the last reference goes on
// return and the destructor closes whatever had been set up.
P2pResult<std::shared_ptr<Node>> Node::create(const asio::any_io_executor &executor, NodeOptions options)
{
    using Made = P2pResult<std::shared_ptr<Node>>;
    if (auto made = createStateFolder(options.stateDir); !made)
        return p2p::failWith<std::shared_ptr<Node>>(made.error().wrap("state dir"));
    auto identity = loadOrCreateIdentity(options.stateDir);
    if (!identity)
        return p2p::failWith<std::shared_ptr<Node>>(identity.error());
    // A plain new, because std::make_shared cannot reach the private constructor. The options are
    // moved from here on, so the folder and identity steps that read stateDir come first.
    std::shared_ptr<Node> node(new Node(executor, std::move(options)));
    if (auto started = node->start(std::move(identity).value()); !started)
        return p2p::failWith<std::shared_ptr<Node>>(started.error());
    return Made(std::move(node));
}

// The later initialisers read m_options, not the moved-from parameter. That relies on m_options
// being declared before m_stateDir and m_localOnly in the class, since members are initialised in
// declaration order.
Node::Node(const asio::any_io_executor &executor, NodeOptions options)
    : m_executor(executor)
    , m_options(std::move(options))
    , m_stateDir(m_options.stateDir)
    , m_localOnly(m_options.localOnly)
    , m_discovered(p2p::DiscoveredPeers::Limits {})
{
    // Callers may leave either clock function empty. Both are filled in here, before any loop
    // exists, because the loops call them without checking.
    if (!m_options.clock.now)
        m_options.clock.now = LoopClock::Clock::now;
    if (!m_options.clock.sleep)
        m_options.clock.sleep = timerSleep;
    m_name = deviceName(m_options.hostName ? m_options.hostName() : systemHostName());
    m_appId = loadOrCreateAppId(m_stateDir);
    m_bandwidth = std::make_shared<p2p::BandwidthCounter>();
    m_workers = std::make_unique<WorkerPool>();
    m_holdReceivesForOwnSweep = testFlag("RUZODA_TEST_RECEIVE_AFTER_OWN_SWEEP");
    m_sweptPair = std::make_unique<p2p::AsyncSignal>(executor);
}

Node::~Node()
{
    // Does nothing more when close() was already called. By this time the weak references no
    // longer lock, so callbacks that arrive during the shutdown find no node.
    close();
}

// Runs once, from create(). An error leaves the node partly built, which is why close() tests its
// service pointers before using them.
P2pResult<void> Node::start(p2p::PrivateKey identity)
{
    m_connManager = std::make_shared<p2p::ConnManager>(kConnLow, kConnHigh, kConnGrace);
    std::weak_ptr<Node> weak = weak_from_this();
    // The gater is handed to the host, which the node owns, so the callback holds the node weakly.
    // It passes on "no facts" both when the node is gone and when gaterFacts finds it closed.
    m_gater = std::make_shared<Gater>([weak](const PeerId &peer) -> std::optional<Gater::Facts> {
        auto node = weak.lock();
        if (!node)
            return std::nullopt;
        return node->gaterFacts(peer);
    });

    p2p::HostOptions host;
    host.identity = std::move(identity);
    // An address that does not parse fails the whole start, unlike one that parses but cannot be
    // listened on, which may be dropped further down.
    for (const auto &text : m_options.listenAddrs) {
        auto addr = p2p::Multiaddr::parse(text);
        if (!addr)
            return p2p::failWith(addr.error().wrap("libp2p host"));
#ifdef VELMORA_TEST_BUILD
        // Benchmarks measure one transport at a time: "TCP" or "QUIC" keeps only that one's addresses.
        if (const char *only = std::getenv("RUZODA_TEST_TRANSPORT"); only && *only && transportName(addr.value()) != only)
            continue;
#endif
        host.listenAddrs.push_back(addr.value());
    }
    host.gater = m_gater;
    host.connManager = m_connManager;
    host.bandwidth = m_bandwidth;
    host.keepPeer = [weak](const PeerId &peer) {
        auto node = weak.lock();
        return node && node->isPinned(peer);
    };
    // A peer that is not paired only ever pairs (identify, ping, one pair stream), so its connections
    // get a few streams and little room, and all of them together one budget: fifty connections of
    // streams fed and never read once held 1.5 GB. Paired devices keep the defaults.
    host.strangerLimits = p2p::MuxerLimits { kStrangerMaxStreams, kStrangerMaxBuffered, kStrangerQueueHigh, nullptr };
    // A device that pairs while the window is open always gets a QUIC slot, taking an idle stranger's.
    host.welcomeStrangers = [weak] {
        auto node = weak.lock();
        return node && node->pairingOpen();
    };
    host.strangersWindowBudget = kStrangersWindowBudget;
    host.strangersQuicUnreadBudget = kStrangersQuicUnreadBudget;
    auto made = p2p::Host::create(m_executor, host);
    // With a single address there is nothing to fall back to: a probe would only repeat the
    // attempt that just failed.
    if (!made && host.listenAddrs.size() > 1) {
        // A system without one address family (IPv6 switched off) still serves the other, as libp2p hosts
        // do: the node fails only when it can listen nowhere.
        std::vector<p2p::Multiaddr> usable;
        // Each address is tried alone, on a full host that is closed again before the next try, so
        // the probes do not hold ports the final host needs. With the four default addresses and
        // IPv6 off, both /ip6 probes fail and are logged, and the final host is made with the two
        // /ip4 ones.
        for (const auto &addr : host.listenAddrs) {
            auto probe = host;
            probe.listenAddrs = { addr };
            if (auto alone = p2p::Host::create(m_executor, probe)) {
                alone.value()->close();
                usable.push_back(addr);
            } else {
                log("node: not listening on " + addr.toString() + ": " + alone.error().text);
            }
        }
        // With no usable address, `made` still holds the first attempt's error, which is the one
        // reported below.
        if (!usable.empty()) {
            host.listenAddrs = usable;
            made = p2p::Host::create(m_executor, host);
        }
    }
    if (!made)
        return p2p::failWith(made.error().wrap("libp2p host"));
    m_host = made.value();

    m_protectNotifiee = std::make_shared<ProtectNotifiee>(weak, m_connManager);
    m_host->network().notify(m_protectNotifiee);

    m_staticRelays = staticRelayInfos(m_options.relaySetting);
    if (m_localOnly)
        log("node: local network only; listening on TCP and QUIC");
    else
        log("node: internet mode; listening on TCP and QUIC");
    m_broker = std::make_shared<BrokerClient>(m_localOnly ? std::string() : m_options.rendezvousUrl);
    if (!m_localOnly && !m_broker->enabled())
        log("node: no rendezvous broker address is set; the broker is never asked");

    // The stored state is read before the stream handlers and mDNS are set up, so the first stream
    // or finding is judged against the devices and offers known from the last run.
    loadPinned();
    loadOffers();
    loadBaselines();
    // This handler and the four below share one pattern. The locked pointer stays in the coroutine
    // until the stream is served, so the node cannot be freed in the middle of it; when the node
    // is already gone, the stream is reset so that the other side does not wait for an answer.
    // Pairing, SFTP and WebDAV are registered later, by startSharingWithCode.
    m_host->setStreamHandler(kProtocolSync, [weak](std::shared_ptr<p2p::MuxedStream> stream) -> asio::awaitable<void> {
        if (auto node = weak.lock())
            co_await node->handleCollabSync(std::move(stream));
        else
            stream->reset();
    });
    m_host->setStreamHandler(
        kProtocolClipboard, [weak](std::shared_ptr<p2p::MuxedStream> stream) -> asio::awaitable<void> {
            if (auto node = weak.lock())
                co_await node->handleClipboard(std::move(stream));
            else
                stream->reset();
        });
    m_host->setStreamHandler(
        kProtocolFileFetch, [weak](std::shared_ptr<p2p::MuxedStream> stream) -> asio::awaitable<void> {
            if (auto node = weak.lock())
                co_await node->handleFileFetch(std::move(stream));
            else
                stream->reset();
        });
    m_host->setStreamHandler(
        kProtocolHeartbeat, [weak](std::shared_ptr<p2p::MuxedStream> stream) -> asio::awaitable<void> {
            if (auto node = weak.lock())
                co_await node->handleHeartbeat(std::move(stream));
            else
                stream->reset();
        });
    m_host->setStreamHandler(
        kProtocolUpdate, [weak](std::shared_ptr<p2p::MuxedStream> stream) -> asio::awaitable<void> {
            if (auto node = weak.lock())
                co_await node->handleUpdate(std::move(stream));
            else
                stream->reset();
        });

    auto mdns = p2p::MdnsService::create(
        m_executor,
        m_host->id(),
        [weakHost = std::weak_ptr<p2p::Host>(m_host)]() {
            // Asked for on each call rather than copied once, so addresses the host gains or loses
            // later are reflected. A host that is gone gives an empty list.
            auto h = weakHost.lock();
            return h ? h->addrs() : std::vector<p2p::Multiaddr>();
        },
        p2p::MdnsService::Options { kMdnsService });
    if (!mdns) {
        m_host->close();
        return p2p::failWith(mdns.error().wrap("mdns"));
    }
    m_mdns = mdns.value();
    // Both callbacks are set before start(), so that no early finding goes unreported.
    m_mdns->setPeerFound([weak](const p2p::AddrInfo &info) {
        if (auto node = weak.lock())
            node->handlePeerFound(info);
    });
    m_mdns->setKeep([weak](const PeerId &peer) {
        auto node = weak.lock();
        return node && node->isPinned(peer);
    });
    m_mdns->start();

    // Must exist before startLoops(), which gives each loop a copy of it; cancelling it in close()
    // is what ends their waits.
    m_background = Context::background().withCancel();
    if (!m_localOnly) {
        startDht();
        startRelay();
        startPortMapping();
    }
    startLoops();
    return p2p::ok();
}

void Node::log(const std::string &line) const
{
    // Read without the mutex, as m_options does not change after construction; this also lets code
    // that holds the mutex log.
    if (m_options.log)
        m_options.log(line);
}

// Takes all the facts under one lock, so they describe the same moment.
std::optional<Gater::Facts> Node::gaterFacts(const PeerId &peer) const
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return std::nullopt;
    // The values are matched by position and are all booleans, so a swapped pair would still
    // compile. The order is paired, reconnect suppressed, pairing window open, and dial-back
    // awaited. The AutoNAT client is asked while m_mutex is held, so that call must not come back
    // into a method that locks it: std::mutex is not recursive.
    return Gater::Facts { m_pinned.count(peer) > 0,
        m_noReconnect.count(peer) > 0,
        m_pairingOpen,
        m_autonat && m_autonat->awaitingDialBack(peer) };
}

// Called from startSharingWithCode, the first time only, once the code and the share list are
// stored. A stream that arrives right after registration therefore finds both in place.
void Node::registerServeHandlers()
{
    std::weak_ptr<Node> weak = weak_from_this();
    m_host->setStreamHandler(kProtocolPair, [weak](std::shared_ptr<p2p::MuxedStream> stream) -> asio::awaitable<void> {
        if (auto node = weak.lock())
            co_await node->handlePair(std::move(stream));
        else
            stream->reset();
    });
    m_host->setStreamHandler(kProtocolSftp, [weak](std::shared_ptr<p2p::MuxedStream> stream) -> asio::awaitable<void> {
        if (auto node = weak.lock())
            co_await node->handleSFTP(std::move(stream));
        else
            stream->reset();
    });
    m_host->setStreamHandler(
        kProtocolWebDav, [weak](std::shared_ptr<p2p::MuxedStream> stream) -> asio::awaitable<void> {
            if (auto node = weak.lock())
                co_await node->handleWebDAV(std::move(stream));
            else
                stream->reset();
        });
}

void Node::startLoops()
{
    asio::co_spawn(m_executor, reconnectLoop(m_background), p2p::logTaskFailure);
    asio::co_spawn(m_executor, heartbeatLoop(m_background), p2p::logTaskFailure);
    asio::co_spawn(m_executor, rendezvousLoop(m_background), p2p::logTaskFailure);
}

// The loops hold the node only while they work, never while they wait, so a node the daemon lets go of
// is freed; they end when the background context is cancelled.
asio::awaitable<void> Node::reconnectLoop(Context background)
{
    // What the loop needs is copied into locals first. After a wait the node may have been freed,
    // so members are reached only through the locked pointer, not through `this`.
    std::weak_ptr<Node> weak = weak_from_this();
    const LoopClock clock = m_options.clock;
    ReconnectSchedule schedule(clock.now());
    for (;;) {
        {
            // The braces matter: they drop the strong reference before the sleep below. Without
            // them a sleeping loop would keep the node alive for the whole period.
            auto node = weak.lock();
            if (!node || background.cancelled())
                co_return;
            bool anyPinned = false;
            {
                std::lock_guard lock(node->m_mutex);
                anyPinned = !node->m_pinned.empty();
            }
            if (anyPinned)
                co_await node->reconnectPinned(background);
        }
        // The period runs from the end of the round, and remote dials are not part of it because
        // reconnectPinned does not wait for them. With rounds that take no time, they start at 0,
        // 8, 16 … 64 and 72 seconds; at 72 the early 70 seconds are over, so the next ones come at
        // 112 and 152.
        const auto period = schedule.next(clock.now());
        if (background.cancelled())
            co_return;
        // Whichever finishes first ends the wait, so closing the node does not have to sit out a
        // 40 second period. The top of the loop then sees the cancellation.
        co_await (clock.sleep(period) || background.wait());
    }
}

asio::awaitable<void> Node::heartbeatLoop(Context background)
{
    const LoopClock clock = m_options.clock;
    std::weak_ptr<Node> weak = weak_from_this();
    for (;;) {
        // Waits before the first beat, unlike reconnectLoop, which starts with a round. The node
        // is locked only after the wait and let go at the end of each pass.
        co_await (clock.sleep(kHeartbeatPeriod) || background.wait());
        auto node = weak.lock();
        if (!node || background.cancelled())
            co_return;
        (void)co_await node->sendHeartbeats();
    }
}

// Splits the devices to redial into those with a current local-network finding and the rest. Local
// ones are dialled here in turn; the rest each get their own task, so one slow remote lookup
// delays neither the others nor the next round.
asio::awaitable<void> Node::reconnectPinned(Context context)
{
    std::vector<p2p::AddrInfo> local;
    std::vector<PeerId> remote;
    {
        // Only the lists are made under the lock. A mutex must not be held across co_await, since
        // other tasks would block on it while this coroutine is suspended.
        std::lock_guard lock(m_mutex);
        for (const auto &peer : m_pinned) {
            if (m_noReconnect.count(peer) || isConnected(peer))
                continue;
            if (auto found = m_discovered.find(peer, m_options.clock.now()))
                local.push_back(*found);
            else
                remote.push_back(peer);
        }
    }
    auto host = m_host;
    for (const auto &info : local) {
        // The limit is derived from the caller's context, so cancelling the background context
        // ends a dial before its six seconds are up.
        auto result = co_await host->connect(context.withTimeout(kLanDialLimit), info);
        if (debugLogOn())
            debugLog("reconnect: LAN dial " + shortPeer(info.id) + " → "
                + (result ? std::string("CONNECTED") : "failed: " + result.error().text));
    }
    // One task per remote device, all at once.
    for (const auto &peer : remote)
        asio::co_spawn(
            m_executor,
            [](std::shared_ptr<Node> node, Context c, PeerId p) -> asio::awaitable<void> {
                // The node, context and peer come in as parameters, not captures. Parameters are
                // copied into the coroutine frame, while captures would die with the temporary
                // lambda at the first suspension. The shared pointer keeps the node alive until
                // this device's attempt is over.
                co_await node->reconnectRemote(c, p);
            }(shared_from_this(), context, peer),
            p2p::logTaskFailure);
}

void Node::handlePeerFound(const p2p::AddrInfo &info)
{
    // Multicast announcements can come back to their sender, and the node must not record or dial
    // itself.
    if (info.id == m_host->id())
        return;
    // Decided under the lock and acted on after it, because the peer store and the dial belong to
    // the host.
    bool dial = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        // Passed to record() because the bound on findings does not apply to paired devices: a
        // flood of strangers cannot push them out.
        const bool pinned = m_pinned.count(info.id) > 0;
        // Past the bound a finding is dropped here, so it reaches neither the peer store nor a dial.
        if (!m_discovered.record(info, kFoundAddrTtl, m_options.clock.now(), {}, pinned))
            return;
        // A device the user disconnected is still recorded, so it shows in discovered(), but it is
        // not dialled.
        dial = pinned && m_noReconnect.count(info.id) == 0;
    }
    m_host->peerstore().addAddrs(info.id, info.addrs, kFoundAddrTtl);
    if (debugLogOn())
        debugLog("mdns: found " + shortPeer(info.id) + (dial ? " (paired, dialling)" : " (recorded)"));
    // Announcements repeat, so without the connection check each one would start another dial to a
    // device that is already connected.
    if (dial && !isConnected(info.id))
        asio::co_spawn(m_executor, dialFound(info), p2p::logTaskFailure);
}

asio::awaitable<void> Node::dialFound(p2p::AddrInfo info)
{
    // The coroutine holds the host itself, which keeps it alive through the dial even if the node
    // is released meanwhile.
    auto host = m_host;
    // Failures are left to the next finding or reconnect round.
    (void)co_await host->connect(Context::background().withTimeout(kFoundDialLimit), std::move(info));
}

std::vector<p2p::AddrInfo> Node::discovered() const
{
    std::lock_guard lock(m_mutex);
    return m_discovered.all(m_options.clock.now());
}

PeerId Node::peerId() const
{
    return m_host->id();
}

std::vector<p2p::Multiaddr> Node::listenAddrs() const
{
    return m_host->addrs();
}

std::string Node::name() const
{
    // Set in the constructor and not changed later, so no lock is taken, unlike for the fields
    // below that commands change.
    return m_name;
}

void Node::setVersion(const std::string &version)
{
    std::lock_guard lock(m_mutex);
    m_version = version;
}

void Node::setProduct(const std::string &product)
{
    std::lock_guard lock(m_mutex);
    m_product = product;
}

void Node::setCaps(const std::vector<std::string> &caps)
{
    std::lock_guard lock(m_mutex);
    m_localCaps = caps;
}

void Node::setAutoDetect(bool on)
{
    bool advertise = false;
    {
        std::lock_guard lock(m_mutex);
        m_autoDetect = on;
        // Advertising starts only with a code and an open window. Turning detection on earlier is
        // not lost: openForPairing() calls startAdvertisingCode() itself.
        advertise = on && !m_code.empty() && m_pairingOpen;
    }
    // Turning it off stops no advertising that runs.
    if (advertise)
        startAdvertisingCode();
}

bool Node::autoDetectOn() const
{
    std::lock_guard lock(m_mutex);
    // In local-only mode the answer is false whatever setAutoDetect was given.
    return m_autoDetect && !m_localOnly;
}

bool Node::isConnected(const PeerId &peer) const
{
    return m_host->network().connectedness(peer) == p2p::Connectedness::Connected;
}

bool Node::isProtected(const PeerId &peer) const
{
    return m_connManager->isProtected(peer);
}

BandwidthRates Node::bandwidthRates() const
{
    const auto totals = m_bandwidth->totals();
    return { totals.rateIn, totals.rateOut };
}

// Only sets the flag. Connections and streams that are already open are not closed here.
void Node::pause()
{
    std::lock_guard lock(m_mutex);
    m_paused = true;
}

void Node::resume()
{
    std::lock_guard lock(m_mutex);
    m_paused = false;
}

bool Node::paused() const
{
    std::lock_guard lock(m_mutex);
    return m_paused;
}

void Node::openForPairing()
{
    {
        std::lock_guard lock(m_mutex);
        // Set before the code is advertised. A peer that finds the code at once would otherwise
        // meet a gater that still reports the window as closed.
        m_pairingOpen = true;
    }
    startAdvertisingCode();
}

// The flag goes down first, so a peer closed in the loop below cannot be let back in on the open
// window while the loop runs. The loop itself runs without the lock, and paired devices keep their
// connections.
void Node::closePairing()
{
    {
        std::lock_guard lock(m_mutex);
        m_pairingOpen = false;
    }
    stopAdvertisingCode();
    // Peers admitted only because the window was open leave with it; the gater keeps them out after.
    for (const PeerId &peer : m_host->network().peers())
        if (!isPinned(peer))
            m_host->network().closePeer(peer);
}

bool Node::pairingOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_pairingOpen;
}

// Keeps the device paired but stops redialling it until allowReconnect() or a new pin lifts the
// mark. The mark is set before the connections close; the other way round, a reconnect round or an
// mDNS finding in between could dial the device again. Succeeds also when the peer was not
// connected.
P2pResult<void> Node::disconnect(PeerId peer)
{
    {
        std::lock_guard lock(m_mutex);
        m_noReconnect.insert(peer);
    }
    m_host->network().closePeer(peer);
    return p2p::ok();
}

// Checking and taking the slot happen under one lock, so two streams cannot both get the last one.
// Each successful claim here or in claimSession needs one matching release, or the slot stays
// taken.
bool Node::claimStream(const PeerId &peer)
{
    std::lock_guard lock(m_mutex);
    return m_slots.claimStream(peer);
}

void Node::releaseStream(const PeerId &peer)
{
    std::lock_guard lock(m_mutex);
    m_slots.releaseStream(peer);
}

bool Node::claimSession(const PeerId &peer)
{
    std::lock_guard lock(m_mutex);
    return m_slots.claimSession(peer);
}

void Node::releaseSession(const PeerId &peer)
{
    std::lock_guard lock(m_mutex);
    m_slots.releaseSession(peer);
}

// Does not dial by itself; the next reconnect round or finding does.
void Node::allowReconnect(const PeerId &peer)
{
    std::lock_guard lock(m_mutex);
    m_noReconnect.erase(peer);
}

bool Node::reconnectSuppressed(const PeerId &peer) const
{
    std::lock_guard lock(m_mutex);
    return m_noReconnect.count(peer) > 0;
}

// Sets the code and the default share list, and may be called again to replace both. An empty
// `code` asks for a new one; if making it fails, nothing has been changed yet.
P2pResult<void> Node::startSharingWithCode(std::vector<SharedFolder> defaults, std::string code)
{
    if (code.empty()) {
        auto made = newConnectingCode();
        if (!made)
            return p2p::failWith(made.error());
        code = made.value();
    }
    bool registered = false;
    bool narrowed = false;
    {
        std::lock_guard lock(m_mutex);
        m_code = std::move(code);
        auto shares = normalizeShares(std::move(defaults));
        // Compared before the old list is overwritten.
        narrowed = sharesNarrowed(m_shares, shares);
        m_shares = std::move(shares);
        // Returns the old value while setting the flag, so of several calls, even at the same
        // time, exactly one sees false and registers the handlers.
        registered = std::exchange(m_serveHandlers, true);
    }
    // Runs after the new list is in place, so a client that reconnects after the reset is served
    // the new list. A null peer means every device, including those with a list of their own.
    if (narrowed)
        endShareStreams(nullptr);
    if (!registered)
        registerServeHandlers();
    return p2p::ok();
}

std::string Node::code() const
{
    std::lock_guard lock(m_mutex);
    return m_code;
}

P2pResult<std::string> Node::rotateCode()
{
    // Made before anything is touched: on failure the old code stays valid.
    auto made = newConnectingCode();
    if (!made)
        return made;
    // The old code stops working at once; while the window is open the DHT carries the new one's key.
    bool open = false;
    {
        // The code is replaced and the window read in one step, so a window closing at the same
        // moment is seen either as open or as closed with the new code already set.
        std::lock_guard lock(m_mutex);
        m_code = made.value();
        open = m_pairingOpen;
    }
    if (open)
        startAdvertisingCode();
    return made;
}

// Gives one device its own list in place of the default. An empty `folders` does not mean "share
// nothing": it removes the device's own list, so the default applies again. Open streams are reset
// only if the effective list shrank. With defaults A and B, giving a device only A resets its
// streams; passing an empty list afterwards returns it to A and B and leaves them open.
void Node::setSharesForPeer(PeerId peer, std::vector<SharedFolder> folders)
{
    bool narrowed = false;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_peerShares.find(peer);
        // A copy, not a reference, because the entry it comes from is erased or overwritten just
        // below.
        const std::vector<SharedFolder> before = it == m_peerShares.end() ? m_shares : it->second;
        if (folders.empty())
            m_peerShares.erase(peer);
        else
            m_peerShares[peer] = normalizeShares(std::move(folders));
        // Looked up again, since the erase or insert above made the earlier iterator useless for
        // this.
        auto now = m_peerShares.find(peer);
        narrowed = sharesNarrowed(before, now == m_peerShares.end() ? m_shares : now->second);
    }
    if (narrowed)
        endShareStreams(&peer);
}

std::vector<SharedFolder> Node::sharesForPeer(const PeerId &peer) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_peerShares.find(peer);
    return it == m_peerShares.end() ? m_shares : it->second;
}

std::vector<std::pair<PeerId, std::vector<SharedFolder>>> Node::allPeerShares() const
{
    std::lock_guard lock(m_mutex);
    return { m_peerShares.begin(), m_peerShares.end() };
}

// Every device falls back to the default list, which may be narrower than its own, so all share
// streams are reset without comparing lists.
void Node::clearAllPeerShares()
{
    {
        std::lock_guard lock(m_mutex);
        m_peerShares.clear();
    }
    endShareStreams(nullptr);
}

// Replaces the callback under the lock. Callers copy it under the same lock and call it
// afterwards, so a call already under way can still reach the old one. The other plain setters
// below work the same way.
void Node::setOnClipboard(std::function<void(const ClipboardItem &)> callback)
{
    std::lock_guard lock(m_mutex);
    m_onClipboard = std::move(callback);
}

void Node::setOnConnectionChange(std::function<void()> callback)
{
    // Registered with the host's network directly; a second registration replaces the first.
    auto notifiee = std::make_shared<ConnNotifiee>(std::move(callback));
    std::shared_ptr<ConnNotifiee> previous;
    {
        std::lock_guard lock(m_mutex);
        // Swapped under the lock, so that of two calls at once each removes the notifiee it
        // replaced and none stays registered unnoticed.
        previous = std::exchange(m_connNotifiee, notifiee);
    }
    // The old one is removed before the new one is added, so no event is reported to both.
    if (previous)
        m_host->network().stopNotify(previous);
    m_host->network().notify(notifiee);
}

void Node::setOnTransferProgress(std::function<void(const TransferProgress &)> callback)
{
    std::lock_guard lock(m_mutex);
    m_onTransferProgress = std::move(callback);
}

void Node::setOnSyncStatus(std::function<void(const SyncStatus &)> callback)
{
    std::lock_guard lock(m_mutex);
    m_onSyncStatus = std::move(callback);
}

void Node::setOnSyncIssue(std::function<void(const SyncIssue &)> callback)
{
    std::lock_guard lock(m_mutex);
    m_onSyncIssue = std::move(callback);
}

void Node::setOnSyncApplied(std::function<void(const SyncApplied &)> callback)
{
    std::lock_guard lock(m_mutex);
    m_onSyncApplied = std::move(callback);
}

void Node::setOnSyncConflict(std::function<void(const SyncConflict &)> callback)
{
    std::lock_guard lock(m_mutex);
    m_onSyncConflict = std::move(callback);
}

void Node::setOnLockChange(std::function<void(const LockChange &)> callback)
{
    std::lock_guard lock(m_mutex);
    m_onLockChange = std::move(callback);
}

void Node::setOnSyncDelete(std::function<void(const SyncDelete &)> callback)
{
    std::lock_guard lock(m_mutex);
    m_onSyncDelete = std::move(callback);
}

void Node::setOnShareRequest(std::function<void(const ShareRequestFrom &)> callback)
{
    std::lock_guard lock(m_mutex);
    m_onShareRequest = std::move(callback);
}

void Node::setOnShareResult(std::function<void(const ShareResultFrom &)> callback)
{
    std::lock_guard lock(m_mutex);
    m_onShareResult = std::move(callback);
}

// Closes the node once; later calls return early. m_closed is set before anything is torn down, so
// gaterFacts and handlePeerFound turn new work away while the services stop. In local-only mode
// the DHT, relay and port mapper do not exist, hence the null checks.
void Node::close()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
    }
    // Baselines not written yet would otherwise be lost with the process.
    saveBaselines();
    {
        std::lock_guard lock(m_mutex);
        // Tested a second time because the lock was released for the save: two calls may both pass
        // the first check, but only one gets past this exchange.
        if (std::exchange(m_closed, true))
            return;
    }
    // Comes first, so that the loops stop before the services they use are closed.
    m_background.cancel();
    if (m_mdns)
        m_mdns->close();
    if (m_dht)
        m_dht->close();
    if (m_puncher)
        m_puncher->close();
    if (auto client = autonat())
        client->close();
    if (m_relay)
        m_relay->close();
    // The mappings are deleted before the host stops listening (this waits for the mapper's thread).
    if (m_portMapper)
        m_portMapper->close();
    if (m_host)
        m_host->close();
    // Work not begun is dropped; a zip under way finishes on its thread, joined when the node goes.
    if (m_workers)
        m_workers->stop();
}

// Makes a node with settings from the process's environment and hands it out as the NodeControl
// interface. The host name, listen addresses and clock keep their defaults.
P2pResult<std::shared_ptr<NodeControl>> newNode(
    const asio::any_io_executor &executor, const std::string &stateDir, bool localOnly, LogFn log)
{
    NodeOptions options;
    options.stateDir = stateDir;
    options.localOnly = localOnly;
    options.log = std::move(log);
    // std::getenv returns null for an unset variable, which must not be assigned to a std::string.
    if (const char *relays = std::getenv("RUZODA_RELAY_ADDRS"))
        options.relaySetting = relays;
    options.rendezvousUrl = rendezvousBaseUrl();
    options.bootstrapSetting = dhtBootstrapSetting();
    auto node = Node::create(executor, std::move(options));
    if (!node)
        return p2p::failWith<std::shared_ptr<NodeControl>>(node.error());
    // A result holding a Node pointer is a different type from one holding a NodeControl pointer,
    // so the value is converted and wrapped anew, as is the error above.
    return P2pResult<std::shared_ptr<NodeControl>>(std::shared_ptr<NodeControl>(node.value()));
}

} // namespace ruzoda
