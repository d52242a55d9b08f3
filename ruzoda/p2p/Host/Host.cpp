#include "p2p/Host/Host.h"

#include <algorithm>
#include <cerrno>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <tuple>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "p2p/Core/TaskLog.h"
#include "p2p/Muxer/YamuxSession.h"
#include "p2p/Protocols/Identify/Identify.h"
#include "p2p/Protocols/Ping/Ping.h"
#include "p2p/Security/Noise.h"
#include "p2p/Select/Multistream.h"
#include "p2p/Transport/Quic/QuicEndpoint.h"
#include "p2p/Transport/Quic/QuicMuxed.h"
#include "p2p/Transport/TcpStream.h"
#include "p2p/Transport/TcpTransport.h"

namespace ruzoda::p2p
{

using namespace asio::experimental::awaitable_operators;

namespace
{
// How long the responding side of a simultaneous open waits for the other side to speak first.
constexpr auto kSimultaneousOpenGrace = std::chrono::seconds(3);
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
// Out of file descriptors, accept fails at once for as long as the backlog holds a connection: the
// loop pauses, doubling from the first to the last value, instead of spinning.
constexpr auto kAcceptPauseFirst = std::chrono::milliseconds(20);
constexpr auto kAcceptPauseLast = std::chrono::seconds(1);

bool outOfResources(const std::error_code &ec)
{
    const int e = ec.value();
    return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
}

auto onlyProtocol(std::string_view id)
{
    return [id](const std::string &p) {
        return p == id;
    };
}

auto listOf(std::string_view id)
{
    return [id]() {
        return std::vector<std::string> { std::string(id) };
    };
}

bool isDraftQuic(const Multiaddr &addr)
{
    const auto &parts = addr.components();
    return std::any_of(parts.begin(), parts.end(), [](const auto &c) { return c.code == Multiaddr::Code::Quic; });
}

} // namespace

P2pResult<std::shared_ptr<Host>> Host::create(const asio::any_io_executor &executor, HostOptions options)
{
    std::shared_ptr<Host> host(new Host(executor, std::move(options)));
    for (const auto &addr : host->m_options.listenAddrs) {
        // The draft QUIC version is not spoken: such an address is left out rather than refused.
        if (isDraftQuic(addr))
            continue;
        if (QuicEndpoint::endpointOf(addr)) {
            QuicOptions quic;
            quic.identity = host->m_options.identity;
            quic.maxPendingHandshakes = host->m_options.maxPendingInbound;
            quic.maxPendingPerAddress = std::min(host->m_options.maxPendingPerAddress, host->m_options.maxPendingQuicPerAddress);
            quic.maxInboundStreams = kMuxerMaxInboundStreams;
            quic.handshakeTimeout = host->m_options.upgradeTimeout;
            auto endpoint = QuicEndpoint::listen(executor, addr, std::move(quic));
            if (!endpoint) {
                host->close();
                return failWith<std::shared_ptr<Host>>(endpoint.error());
            }
            host->m_quicEndpoints.push_back(endpoint.value());
            asio::co_spawn(executor, host->acceptQuicLoop(endpoint.value()), logTaskFailure);
            continue;
        }
        auto acceptor = TcpTransport::listen(executor, addr);
        if (!acceptor) {
            host->close();
            return failWith<std::shared_ptr<Host>>(acceptor.error());
        }
        auto bound = acceptor.value().local_endpoint();
        auto listener = std::make_shared<Listener>(Listener { std::move(acceptor).value(), bound });
        host->m_listeners.push_back(listener);
        asio::co_spawn(executor, host->acceptLoop(listener), logTaskFailure);
    }
    for (const auto &addr : host->listenAddrs())
        host->m_network.announceListen(addr);
    return host;
}

std::vector<Multiaddr> Host::listenAddrs() const
{
    std::vector<Multiaddr> out;
    for (const auto &listener : m_listeners)
        for (auto &addr : TcpTransport::expand(listener->bound))
            out.push_back(std::move(addr));
    // The interface addresses are the same for UDP: expanded as TCP ones, then written as QUIC.
    for (const auto &endpoint : m_quicEndpoints) {
        const auto local = endpoint->localEndpoint();
        for (const auto &addr : TcpTransport::expand(asio::ip::tcp::endpoint(local.address(), local.port())))
            if (auto e = TcpTransport::endpointOf(addr))
                out.push_back(QuicEndpoint::multiaddrOf(asio::ip::udp::endpoint(e->address(), e->port())));
    }
    return out;
}

Host::Host(const asio::any_io_executor &executor, HostOptions options)
    : m_executor(executor)
    , m_options(std::move(options))
    , m_id(PeerId::fromPublicKey(m_options.identity.publicKey()))
    , m_strangerBudget(std::make_shared<MuxerBudget>(
          MuxerBudget { m_options.strangersWindowBudget, 0, m_options.strangersQuicUnreadBudget, 0 }))
{
    // Connected peers and those the owner names keep their entries; the rest are pruned in time.
    m_peerstore.setKeep([this](const PeerId &peer) {
        return m_network.connectedness(peer) == Connectedness::Connected
            || (m_options.keepPeer && m_options.keepPeer(peer));
    });
    m_handlers[std::string(Identify::kProtocolId)] = [this](std::shared_ptr<MuxedStream> s) {
        return serveIdentify(std::move(s));
    };
    m_handlers[std::string(Ping::kProtocolId)] = [](std::shared_ptr<MuxedStream> s) -> asio::awaitable<void> {
        if (auto r = co_await Ping::serve(*s); !r)
            s->reset();
        else
            co_await s->close();
    };
}

Host::~Host() = default;

std::vector<Multiaddr> Host::addrs() const
{
    std::vector<Multiaddr> out = listenAddrs();
    for (auto &addr : extraAddrs())
        if (std::find(out.begin(), out.end(), addr) == out.end())
            out.push_back(std::move(addr));
    return out;
}

void Host::setExtraAddrs(const std::string &source, std::vector<Multiaddr> addrs)
{
    std::lock_guard lock(m_mutex);
    if (addrs.empty())
        m_extraAddrs.erase(source);
    else
        m_extraAddrs[source] = std::move(addrs);
}

std::vector<Multiaddr> Host::extraAddrs() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Multiaddr> out;
    for (const auto &[source, addrs] : m_extraAddrs)
        out.insert(out.end(), addrs.begin(), addrs.end());
    return out;
}

std::vector<Multiaddr> Host::extraAddrs(const std::string &source) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_extraAddrs.find(source);
    return it == m_extraAddrs.end() ? std::vector<Multiaddr>() : it->second;
}

std::vector<Multiaddr> Host::observedAddrs() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Multiaddr> out;
    for (const auto &[addr, reporters] : m_observed)
        out.push_back(addr);
    return out;
}

void Host::noteObserved(const PeerId &reporter, const Multiaddr &addr)
{
    static constexpr std::size_t kMaxAddrs = 16;
    static constexpr std::size_t kMaxReporters = 8;
    static constexpr std::size_t kMaxAnnounced = 4;
    if (addr.isLoopback())
        return;
    bool listenPort = false;
    if (auto endpoint = TcpTransport::endpointOf(addr)) {
        for (const auto &listener : m_listeners)
            listenPort = listenPort
                || (listener->bound.port() == endpoint->port()
                    && listener->bound.address().is_v6() == endpoint->address().is_v6());
    } else if (auto udp = QuicEndpoint::endpointOf(addr)) {
        for (const auto &quic : m_quicEndpoints)
            listenPort = listenPort
                || (quic->localEndpoint().port() == udp->port()
                    && quic->localEndpoint().address().is_v6() == udp->address().is_v6());
    }
    if (!listenPort)
        return;
    const Multiaddr bare = addr.splitPeer().first;
    std::vector<Multiaddr> confirmed;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_observed.find(bare);
        if (it == m_observed.end()) {
            if (m_observed.size() >= kMaxAddrs)
                return;
            it = m_observed.emplace(bare, std::set<PeerId>()).first;
        }
        if (it->second.size() < kMaxReporters)
            it->second.insert(reporter);
        for (const auto &[a, reporters] : m_observed)
            if (reporters.size() >= 2 && confirmed.size() < kMaxAnnounced)
                confirmed.push_back(a);
    }
    // Listen addresses are announced already.
    for (const auto &own : listenAddrs())
        std::erase(confirmed, own);
    setExtraAddrs(kObservedSource, std::move(confirmed));
}

void Host::setCircuitDialer(CircuitDialer dialer)
{
    std::lock_guard lock(m_mutex);
    m_circuitDialer = std::move(dialer);
}

asio::awaitable<P2pResult<Connection>> Host::upgradeRelayed(
    std::unique_ptr<ByteStream> raw, Direction direction, ConnMultiaddrs addrs, std::optional<PeerId> expected)
{
    auto self = shared_from_this();
    if (m_options.gater && direction == Direction::Inbound && !m_options.gater->interceptAccept(addrs)) {
        raw->reset();
        co_return fail<Connection>("gater refused the relayed connection");
    }
    auto limit = Context::background().withTimeout(m_options.upgradeTimeout);
    co_return co_await within(limit, upgrade(std::move(raw), direction, addrs, expected), "relayed upgrade");
}

void Host::setStreamHandler(const std::string &protocol, StreamHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_handlers[protocol] = std::move(handler);
}

void Host::removeStreamHandler(const std::string &protocol)
{
    std::lock_guard lock(m_mutex);
    m_handlers.erase(protocol);
}

std::vector<std::string> Host::protocols() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto &[protocol, handler] : m_handlers)
        out.push_back(protocol);
    return out;
}

void Host::setIdentifiedHandler(IdentifiedHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_onIdentified = std::move(handler);
}

void Host::setUpgradeErrorHandler(UpgradeErrorHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_onUpgradeError = std::move(handler);
}

std::optional<Host::StreamHandler> Host::handlerFor(const std::string &protocol) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_handlers.find(protocol);
    if (it == m_handlers.end())
        return std::nullopt;
    return it->second;
}

void Host::close()
{
    if (m_closed)
        return;
    m_closed = true;
    for (const auto &addr : listenAddrs())
        m_network.announceListenClose(addr);
    for (const auto &listener : m_listeners) {
        std::error_code ec;
        listener->acceptor.close(ec);
    }
    for (const auto &c : m_network.conns())
        c.session->close();
    for (const auto &endpoint : m_quicEndpoints)
        endpoint->close();
}

asio::awaitable<void> Host::acceptQuicLoop(std::shared_ptr<QuicEndpoint> endpoint)
{
    auto self = shared_from_this();
    while (!m_closed) {
        // The endpoint bounds the handshakes under way (in all and per address) itself.
        auto quic = co_await endpoint->accept();
        if (!quic)
            break;
        asio::co_spawn(m_executor, handleQuicInbound(std::move(quic).value()), logTaskFailure);
    }
}

asio::awaitable<void> Host::handleQuicInbound(std::shared_ptr<QuicConnection> quic)
{
    auto self = shared_from_this();
    ConnMultiaddrs addrs { QuicEndpoint::multiaddrOf(quic->localEndpoint()),
        QuicEndpoint::multiaddrOf(quic->remoteEndpoint()) };
    if (m_options.gater && !m_options.gater->interceptAccept(addrs)) {
        quic->close();
        co_return;
    }
    auto c = addQuic(std::move(quic), Direction::Inbound);
    if (c)
        co_return;
    UpgradeErrorHandler onError;
    {
        std::lock_guard lock(m_mutex);
        onError = m_onUpgradeError;
    }
    if (onError)
        onError(addrs, c.error());
}

P2pResult<Connection> Host::addQuic(std::shared_ptr<QuicConnection> quic, Direction direction)
{
    const PeerId peer = quic->remotePeer();
    ConnMultiaddrs addrs { QuicEndpoint::multiaddrOf(quic->localEndpoint()),
        QuicEndpoint::multiaddrOf(quic->remoteEndpoint()) };
    if (peer == m_id) {
        quic->close();
        return fail<Connection>("connection to self");
    }
    // The TLS handshake is done and checked the peer's id: this is the secured stage.
    if (m_options.gater && !m_options.gater->interceptSecured(direction, peer, addrs)) {
        quic->close();
        return fail<Connection>("gater refused the connection with " + peer.toString());
    }
    Connection c;
    c.id = m_nextConnection++;
    c.peer = peer;
    c.direction = direction;
    c.addrs = addrs;
    c.opened = std::chrono::steady_clock::now();
    c.session = std::make_shared<QuicMuxedConnection>(std::move(quic), m_executor, m_options.bandwidth.get());
    c.session->setLimits(limitsFor(peer));
    if (m_options.gater && !m_options.gater->interceptUpgraded(c)) {
        c.session->abort("gater refused the connection");
        return fail<Connection>("gater refused the connection with " + peer.toString());
    }
    // Each QUIC connection of a peer not trusted yet may hold up to its class's bounds: their number is
    // bounded too, as the TCP path's class budget bounds the sum.
    if (m_options.strangerLimits && !(m_options.keepPeer && m_options.keepPeer(peer))) {
        const auto from = QuicEndpoint::endpointOf(addrs.remote);
        std::size_t untrusted = 0;
        std::size_t fromAddress = 0;
        std::optional<Connection> oldestIdle; // of all strangers
        std::optional<Connection> oldestIdleThere; // of those that came in from this one's address
        for (const auto &other : m_network.conns()) {
            if (!other.addrs.remote.hasQuic() || (m_options.keepPeer && m_options.keepPeer(other.peer)))
                continue;
            ++untrusted;
            const bool idle = other.session->streamCount() == 0;
            if (idle && (!oldestIdle || other.opened < oldestIdle->opened))
                oldestIdle = other;
            const auto at = QuicEndpoint::endpointOf(other.addrs.remote);
            if (from && at && at->address() == from->address() && other.direction == Direction::Inbound) {
                ++fromAddress;
                if (idle && (!oldestIdleThere || other.opened < oldestIdleThere->opened))
                    oldestIdleThere = other;
            }
        }
        // Past a bound, a welcome connection takes the slot of the oldest idle stranger (of its own address
        // when that address is at its bound); any other is closed.
        const bool welcome = direction == Direction::Outbound || (m_options.welcomeStrangers && m_options.welcomeStrangers());
        const auto refuse = [&c](const std::string &why) {
            c.session->abort(why);
            return fail<Connection>(why);
        };
        const auto giveWay = [](const Connection &other) {
            other.session->abort("its slot went to a newer connection of a peer not trusted");
        };
        if (direction == Direction::Inbound && fromAddress >= m_options.maxUntrustedQuicPerAddress) {
            if (!welcome || !oldestIdleThere)
                return refuse("too many QUIC connections of peers not trusted from one address");
            giveWay(*oldestIdleThere);
            if (oldestIdle && oldestIdle->id == oldestIdleThere->id)
                oldestIdle.reset();
            --untrusted;
        }
        if (untrusted >= m_options.maxUntrustedQuic) {
            if (!welcome || !oldestIdle)
                return refuse("too many QUIC connections of peers not trusted");
            giveWay(*oldestIdle);
        }
    }
    if (m_closed) {
        c.session->abort("host closed");
        return fail<Connection>("host closed");
    }
    addConnection(c);
    return c;
}

std::shared_ptr<QuicEndpoint> Host::quicEndpointFor(bool v6) const
{
    for (const auto &endpoint : m_quicEndpoints)
        if (!endpoint->closed() && endpoint->localEndpoint().address().is_v6() == v6)
            return endpoint;
    return nullptr;
}

bool Host::canDialDirect(const Multiaddr &addr) const
{
    if (TcpTransport::canDial(addr))
        return true;
    auto endpoint = QuicEndpoint::endpointOf(addr);
    return endpoint && quicEndpointFor(endpoint->address().is_v6());
}

bool Host::isConcreteDirectAddr(const Multiaddr &addr) const
{
    const Multiaddr bare = addr.splitPeer().first;
    if (bare.hasCircuit() || bare.isLoopback() || !canDialDirect(bare))
        return false;
    if (auto tcp = TcpTransport::endpointOf(bare))
        return !tcp->address().is_unspecified() && tcp->port() != 0;
    auto udp = QuicEndpoint::endpointOf(bare);
    return udp && !udp->address().is_unspecified() && udp->port() != 0;
}

bool Host::punchQuic(const PeerId &peer, const Multiaddr &addr)
{
    auto remote = QuicEndpoint::endpointOf(addr);
    auto endpoint = remote ? quicEndpointFor(remote->address().is_v6()) : nullptr;
    if (!endpoint || m_closed)
        return false;
    if (m_options.gater && !m_options.gater->interceptAddrDial(peer, addr))
        return false;
    endpoint->sendPunch(*remote);
    return true;
}

asio::awaitable<P2pResult<Connection>> Host::dialQuic(PeerId peer, Multiaddr addr)
{
    auto self = shared_from_this();
    auto remote = QuicEndpoint::endpointOf(addr);
    auto endpoint = remote ? quicEndpointFor(remote->address().is_v6()) : nullptr;
    if (!endpoint)
        co_return fail<Connection>("dial " + addr.toString() + ": no QUIC listener of its address family");
    auto quic = co_await endpoint->dial(*remote, peer);
    if (!quic)
        co_return failWith<Connection>(quic.error().wrap("dial " + addr.toString()));
    co_return addQuic(std::move(quic).value(), Direction::Outbound);
}

asio::awaitable<void> Host::acceptLoop(std::shared_ptr<Listener> listener)
{
    auto self = shared_from_this();
    asio::steady_timer pause(m_executor);
    auto wait = std::chrono::steady_clock::duration(kAcceptPauseFirst);
    while (!m_closed) {
        auto [ec, socket] = co_await listener->acceptor.async_accept(kTuple);
        if (ec) {
            if (m_closed || ec == asio::error::operation_aborted || !listener->acceptor.is_open())
                break;
            if (outOfResources(ec)) {
                pause.expires_after(wait);
                co_await pause.async_wait(kTuple);
                wait = std::min<std::chrono::steady_clock::duration>(wait * 2, kAcceptPauseLast);
            }
            continue;
        }
        wait = kAcceptPauseFirst;
        std::error_code ignored;
        const auto remote = socket.remote_endpoint(ignored);
        std::string from = ignored ? std::string() : remote.address().to_string();
        if (!admitPending(from)) {
            // Too many half-open connections: this one costs nothing beyond its accept.
            socket.close(ignored);
            continue;
        }
        asio::co_spawn(m_executor, handleInbound(std::move(socket), std::move(from)), logTaskFailure);
    }
}

bool Host::admitPending(const std::string &from)
{
    auto &mine = m_pendingFrom[from];
    if (m_pending >= m_options.maxPendingInbound || mine >= m_options.maxPendingPerAddress) {
        if (mine == 0)
            m_pendingFrom.erase(from);
        return false;
    }
    ++m_pending;
    ++mine;
    return true;
}

void Host::releasePending(const std::string &from)
{
    if (m_pending > 0)
        --m_pending;
    auto it = m_pendingFrom.find(from);
    if (it != m_pendingFrom.end() && --it->second == 0)
        m_pendingFrom.erase(it);
}

asio::awaitable<void> Host::handleInbound(asio::ip::tcp::socket socket, std::string from)
{
    auto self = shared_from_this();
    struct Pending {
        Host &host;
        std::string from;
        ~Pending()
        {
            host.releasePending(from);
        }
    } pending { *this, from };
    auto raw = std::make_unique<TcpStream>(std::move(socket));
    ConnMultiaddrs addrs { raw->localAddr(), raw->remoteAddr() };
    if (m_options.gater && !m_options.gater->interceptAccept(addrs)) {
        raw->reset();
        co_return;
    }
    auto limit = Context::background().withTimeout(m_options.upgradeTimeout);
    auto c = co_await within(limit, upgrade(std::move(raw), Direction::Inbound, addrs, std::nullopt), "upgrade");
    if (c)
        co_return;
    UpgradeErrorHandler onError;
    {
        std::lock_guard lock(m_mutex);
        onError = m_onUpgradeError;
    }
    if (onError)
        onError(addrs, c.error().kind == Error::Kind::Timeout ? c.error() : c.error().wrap("upgrade"));
}

asio::awaitable<P2pResult<Connection>> Host::upgrade(
    std::unique_ptr<ByteStream> raw, Direction direction, ConnMultiaddrs addrs, std::optional<PeerId> expected)
{
    const bool inbound = direction == Direction::Inbound;
    // A relayed connection runs over a stream of the relay's connection, already counted there.
    auto *tcp = dynamic_cast<TcpStream *>(raw.get());
    if (tcp)
        tcp->setCounter(m_options.bandwidth.get());

    P2pResult<std::string> security = std::string();
    if (inbound)
        security = co_await Multistream::handle(*raw, onlyProtocol(Noise::kProtocolId), listOf(Noise::kProtocolId));
    else
        security = co_await Multistream::select(*raw, std::vector<std::string>(1, std::string(Noise::kProtocolId)));
    if (!security)
        co_return failWith<Connection>(security.error().wrap("security negotiation"));
    P2pResult<std::unique_ptr<NoiseConnection>> secured = std::unique_ptr<NoiseConnection>();
    if (inbound)
        secured = co_await Noise::secureInbound(std::move(raw), m_options.identity);
    else
        secured = co_await Noise::secureOutbound(std::move(raw), m_options.identity, expected);
    if (!secured)
        co_return failWith<Connection>(secured.error());
    std::unique_ptr<NoiseConnection> connection = std::move(secured).value();
    const PeerId peer = connection->remotePeer();
    // The responding side of Noise learns the peer only now; a dial must reach the peer it named.
    if (expected && peer != *expected) {
        connection->reset();
        co_return fail<Connection>("dialled " + expected->toString() + " but reached " + peer.toString());
    }
    if (tcp)
        tcp->setPeer(peer);
    if (peer == m_id) {
        connection->reset();
        co_return fail<Connection>("connection to self");
    }
    if (m_options.gater && !m_options.gater->interceptSecured(direction, peer, addrs)) {
        connection->reset();
        co_return fail<Connection>("gater refused the connection with " + peer.toString());
    }
    P2pResult<std::string> muxer = std::string();
    if (inbound)
        muxer = co_await Multistream::handle(
            *connection, onlyProtocol(YamuxSession::kProtocolId), listOf(YamuxSession::kProtocolId));
    else
        muxer = co_await Multistream::select(
            *connection, std::vector<std::string>(1, std::string(YamuxSession::kProtocolId)));
    if (!muxer) {
        connection->reset();
        co_return failWith<Connection>(muxer.error().wrap("muxer negotiation"));
    }
    Connection c;
    c.id = m_nextConnection++;
    c.peer = peer;
    c.direction = direction;
    c.addrs = addrs;
    c.opened = std::chrono::steady_clock::now();
    c.session = std::make_shared<YamuxSession>(std::move(connection), !inbound, m_executor, m_options.muxerTiming);
    c.session->setLimits(limitsFor(peer));
    if (m_options.gater && !m_options.gater->interceptUpgraded(c)) {
        c.session->abort("gater refused the connection");
        co_return fail<Connection>("gater refused the connection with " + peer.toString());
    }
    if (m_closed) {
        c.session->abort("host closed");
        co_return fail<Connection>("host closed");
    }
    addConnection(c);
    co_return c;
}

MuxerLimits Host::limitsFor(const PeerId &peer) const
{
    if (!m_options.strangerLimits || (m_options.keepPeer && m_options.keepPeer(peer)))
        return {};
    MuxerLimits limits = *m_options.strangerLimits;
    limits.budget = m_strangerBudget;
    return limits;
}

void Host::trustChanged(const PeerId &peer)
{
    std::weak_ptr<Host> weak = shared_from_this();
    asio::post(m_executor, [weak, peer] {
        if (auto host = weak.lock())
            for (const auto &connection : host->m_network.connsToPeer(peer))
                if (connection.session)
                    connection.session->setLimits(host->limitsFor(peer));
    });
}

void Host::scheduleTrim()
{
#ifdef __GLIBC__
    if (std::exchange(m_trimPending, true))
        return;
    std::weak_ptr<Host> weak = shared_from_this();
    asio::co_spawn(
        m_executor,
        [weak]() -> asio::awaitable<void> {
            asio::steady_timer wait(co_await asio::this_coro::executor, std::chrono::seconds(1));
            co_await wait.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
            if (auto host = weak.lock()) {
                host->m_trimPending = false;
                ::malloc_trim(0);
            }
        },
        logTaskFailure);
#endif
}

void Host::addConnection(const Connection &connection)
{
    std::weak_ptr<Host> weak = shared_from_this();
    const std::uint64_t id = connection.id;
    m_network.add(connection);
    connection.session->start(
        [weak](std::shared_ptr<MuxedStream> stream) {
            if (auto host = weak.lock())
                asio::co_spawn(host->m_executor, host->handleStream(std::move(stream)), logTaskFailure);
        },
        [weak, id](const std::string &) {
            if (auto host = weak.lock()) {
                host->m_network.remove(id);
                if (host->m_options.connManager)
                    host->m_options.connManager->disconnected(id);
                host->scheduleTrim();
            }
        });
    if (m_options.connManager) {
        m_options.connManager->connected(id, connection.peer);
        for (auto trimmed : m_options.connManager->trim())
            m_network.closeConnection(trimmed);
    }
    asio::co_spawn(m_executor, identifyPeer(connection), logTaskFailure);
}

asio::awaitable<void> Host::handleStream(std::shared_ptr<MuxedStream> stream)
{
    auto self = shared_from_this();
    auto limit = Context::background().withTimeout(m_options.negotiateTimeout);
    auto protocol = co_await within(limit,
        Multistream::handle(
            *stream,
            [this](const std::string &p) { return handlerFor(p).has_value(); },
            [this]() { return protocols(); }),
        "protocol negotiation");
    if (!protocol) {
        stream->reset();
        co_return;
    }
    auto handler = handlerFor(protocol.value());
    if (!handler) {
        stream->reset();
        co_return;
    }
    if (auto session = stream->connection())
        m_network.markHeard(session.get());
    stream->setProtocol(protocol.value());
    co_await (*handler)(stream);
}

asio::awaitable<void> Host::serveIdentify(std::shared_ptr<MuxedStream> stream)
{
    Identify::Message message;
    message.publicKey = m_options.identity.publicKey().marshal();
    message.listenAddrs = addrs();
    message.protocols = protocols();
    message.protocolVersion = m_options.protocolVersion;
    message.agentVersion = m_options.agentVersion;
    if (auto session = stream->connection())
        for (const auto &c : m_network.connsToPeer(session->remotePeer()))
            if (c.session == session)
                message.observedAddr = c.addrs.remote;
    if (auto w = co_await writeLengthPrefixed(*stream, Identify::encode(message)); !w) {
        stream->reset();
        co_return;
    }
    co_await stream->close();
}

asio::awaitable<void> Host::identifyPeer(Connection connection)
{
    auto self = shared_from_this();
    auto limit = Context::background().withTimeout(m_options.identifyTimeout);
    auto opened = co_await connection.session->openStream();
    if (!opened)
        co_return;
    auto stream = opened.value();
    auto run = [&]() -> asio::awaitable<P2pResult<Identify::Message>> {
        auto protocol =
            co_await Multistream::select(*stream, std::vector<std::string>(1, std::string(Identify::kProtocolId)));
        if (!protocol)
            co_return failWith<Identify::Message>(protocol.error());
        m_network.markHeard(connection.id);
        auto body = co_await readLengthPrefixed(*stream, Identify::kMaxMessage);
        if (!body)
            co_return failWith<Identify::Message>(body.error());
        co_return Identify::decode(body.value());
    };
    auto message = co_await within(limit, run(), "identify");
    if (!message) {
        stream->reset();
        // A peer that never answers identify does not serve this connection (see newStream): every
        // stream on it would wait in vain while the connection looks alive.
        if (message.error().kind == Error::Kind::Timeout && !connection.session->closed())
            connection.session->abort("the peer does not answer on this connection");
        co_return;
    }
    co_await stream->close();
    auto &m = message.value();
    Peerstore::PeerInfo info;
    if (!m.publicKey.empty()) {
        auto key = PublicKey::unmarshal(m.publicKey);
        // A key that is not the connection's peer's is a lie; keep nothing of that message.
        if (!key || PeerId::fromPublicKey(key.value()) != connection.peer)
            co_return;
        info.publicKey = key.value();
    }
    info.protocols = m.protocols;
    info.agentVersion = m.agentVersion;
    info.protocolVersion = m.protocolVersion;
    info.observedAddr = m.observedAddr;
    if (m.observedAddr && !connection.addrs.remote.hasCircuit())
        noteObserved(connection.peer, *m.observedAddr);
    m_peerstore.addAddrs(connection.peer, m.listenAddrs, kIdentifiedAddrTtl);
    m_peerstore.setIdentified(connection.peer, std::move(info));
    IdentifiedHandler onIdentified;
    {
        std::lock_guard lock(m_mutex);
        onIdentified = m_onIdentified;
    }
    if (onIdentified)
        onIdentified(connection.peer);
}

asio::awaitable<P2pResult<Connection>> Host::dialDirect(
    Context context, PeerId peer, Multiaddr addr, Direction upgradeAs)
{
    auto self = shared_from_this();
    if (peer == m_id)
        co_return fail<Connection>("cannot dial self");
    if (!canDialDirect(addr))
        co_return fail<Connection>("not a direct address: " + addr.toString());
    if (m_options.gater && !m_options.gater->interceptAddrDial(peer, addr))
        co_return fail<Connection>(addr.toString() + ": gater refused the address");
    auto limit = context.withTimeout(m_options.dialTimeout);
    // A punch only works from the listen port: another port would open nothing in the NAT.
    co_return co_await within(limit, dialAddr(peer, addr, upgradeAs, false), "dial " + addr.toString());
}

asio::awaitable<P2pResult<Connection>> Host::dialAddr(
    PeerId peer, Multiaddr addr, Direction upgradeAs, bool portFallback)
{
    // QUIC needs no simultaneous-open rules: each dial is its own connection, from the shared socket.
    if (QuicEndpoint::endpointOf(addr))
        co_return co_await dialQuic(std::move(peer), std::move(addr));
    auto endpoint = TcpTransport::endpointOf(addr);
    // From the listen port of the same family when there is one; a port clash (the same two ends
    // dialled at once) falls back to a port of the system's choice.
    unsigned short localPort = 0;
    for (const auto &listener : m_listeners)
        if (listener->bound.address().is_v6() == endpoint->address().is_v6())
            localPort = listener->bound.port();
    asio::ip::tcp::socket socket = TcpTransport::dialSocket(m_executor, *endpoint, localPort);
    auto [ec] = co_await socket.async_connect(*endpoint, kTuple);
    if (ec && portFallback && socket.is_open() && localPort != 0 && ec != asio::error::connection_refused
        && ec != asio::error::operation_aborted) {
        std::error_code ignored;
        socket.close(ignored);
        socket = asio::ip::tcp::socket(m_executor);
        std::tie(ec) = co_await socket.async_connect(*endpoint, kTuple);
    }
    if (ec)
        co_return fail<Connection>("dial " + addr.toString() + ": " + ec.message());
    if (upgradeAs == Direction::Inbound) {
        // A dial meant to meet the peer's own dial may instead reach its listener (a NAT already let
        // the peer's packets through), which answers as a listener does: the peer then says nothing, and
        // this side speaks first after all.
        asio::steady_timer grace(m_executor, kSimultaneousOpenGrace);
        auto heard = co_await (socket.async_wait(asio::ip::tcp::socket::wait_read, kTuple)
            || grace.async_wait(kTuple));
        if (heard.index() == 1)
            upgradeAs = Direction::Outbound;
    }
    auto raw = std::make_unique<TcpStream>(std::move(socket));
    ConnMultiaddrs addrs { raw->localAddr(), raw->remoteAddr() };
    auto limit = Context::background().withTimeout(m_options.upgradeTimeout);
    co_return co_await within(limit, upgrade(std::move(raw), upgradeAs, addrs, peer), "upgrade");
}

asio::awaitable<P2pResult<std::shared_ptr<MuxedStream>>> Host::newStream(
    Context context, PeerId peer, std::vector<std::string> protocols)
{
    using R = P2pResult<std::shared_ptr<MuxedStream>>;
    auto self = shared_from_this();
    if (m_network.connectedness(peer) != Connectedness::Connected) {
        AddrInfo info;
        info.id = peer;
        auto c = co_await connect(context, std::move(info));
        if (!c)
            co_return R::failure(c.error());
    }
    // A connection may turn out dead only now: a QUIC peer that restarted answers with a stateless
    // reset, where TCP would have had a reset at once. Then once more, on another or a new connection.
    for (int attempt = 0;; ++attempt) {
        auto conns = m_network.connsToPeer(peer);
        std::erase_if(conns, [](const Connection &c) { return !c.session || c.session->closed(); });
        if (conns.empty() && attempt > 0) {
            AddrInfo info;
            info.id = peer;
            if (auto c = co_await connect(context, std::move(info)); !c)
                co_return R::failure(c.error());
            conns = m_network.connsToPeer(peer);
            std::erase_if(conns, [](const Connection &c) { return !c.session || c.session->closed(); });
        }
        if (conns.empty())
            co_return fail<std::shared_ptr<MuxedStream>>("not connected to " + peer.toString());
        // The newest direct connection the peer has answered on; then the newest direct one, a relayed one
        // only when there is no other. A newer connection the peer never answered on may be one it holds
        // no match for (its dial gave up as the handshake finished here): the one it answers on goes first.
        std::stable_sort(conns.begin(), conns.end(), [](const Connection &x, const Connection &y) {
            return std::pair(!x.addrs.remote.hasCircuit(), x.heard) < std::pair(!y.addrs.remote.hasCircuit(), y.heard);
        });
        auto session = conns.back().session;
        const std::uint64_t chosen = conns.back().id;
        const auto asked = std::chrono::steady_clock::now();
        auto opened = co_await session->openStream();
        if (!opened && session->closed() && attempt == 0)
            continue;
        if (!opened)
            co_return opened;
        auto stream = opened.value();
        auto protocol = co_await within(
            context.withTimeout(m_options.negotiateTimeout), Multistream::select(*stream, protocols), "protocol negotiation");
        if (!protocol) {
            stream->reset();
            // Silent past the bound while the caller still waits: the peer holds no connection to match
            // this one (its dial gave up as the handshake finished here) and never will answer on it.
            // Closed, so that this and later streams dial afresh. The same when the caller's own shorter
            // limit ran out on a connection the peer has never answered on, once that wait was long
            // enough to tell: callers bounded below the negotiation bound would otherwise keep meeting it.
            const bool ownBound = !context.cancelled() && !context.expired();
            // A sixth of the bound (5 s by default) is far past a round trip even on a loaded machine.
            bool silentLong = std::chrono::steady_clock::now() - asked >= m_options.negotiateTimeout / 6;
            for (const auto &c : m_network.connsToPeer(peer))
                silentLong = silentLong && !(c.id == chosen && c.heard);
            if (protocol.error().kind == Error::Kind::Timeout && !session->closed() && (ownBound || silentLong))
                session->abort("the peer does not answer on this connection");
            if (session->closed() && attempt == 0 && !context.cancelled() && !context.expired())
                continue;
            co_return R::failure(protocol.error().wrap("failed to negotiate protocol with " + peer.toString()));
        }
        m_network.markHeard(chosen);
        stream->setProtocol(protocol.value());
        co_return stream;
    }
}

asio::awaitable<P2pResult<std::chrono::steady_clock::duration>> Host::ping(Context context, PeerId peer)
{
    using D = std::chrono::steady_clock::duration;
    auto stream = co_await newStream(context, peer, std::vector<std::string>(1, std::string(Ping::kProtocolId)));
    if (!stream)
        co_return failWith<D>(stream.error());
    auto rtt = co_await within(context, Ping::ping(*stream.value()), "ping");
    if (!rtt) {
        stream.value()->reset();
        co_return rtt;
    }
    co_await stream.value()->close();
    co_return rtt;
}

} // namespace ruzoda::p2p
