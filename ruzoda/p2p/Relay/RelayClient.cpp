#include "p2p/Relay/RelayClient.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "p2p/Core/ByteStream.h"
#include "p2p/Core/TaskLog.h"
#include "p2p/Host/ConnManager.h"
#include "p2p/Host/Host.h"
#include "p2p/Muxer/MuxedConnection.h"
#include "p2p/Muxer/MuxedStream.h"

namespace ruzoda::p2p
{

using namespace asio::experimental::awaitable_operators;

namespace
{

std::vector<std::string> hopProtocols()
{
    return std::vector<std::string>(1, std::string(RelayMessage::kHopProtocol));
}

// A relay's stream as the raw connection of a circuit: Noise and yamux run on it.
class CircuitStream final : public ByteStream
{
public:
    explicit CircuitStream(std::shared_ptr<MuxedStream> stream)
        : m_stream(std::move(stream))
    {
    }
    asio::awaitable<P2pResult<std::size_t>> readSome(std::span<std::uint8_t> buffer) override
    {
        return m_stream->readSome(buffer);
    }
    asio::awaitable<P2pResult<void>> write(BytesView data) override
    {
        return m_stream->write(data);
    }
    asio::awaitable<P2pResult<void>> closeWrite() override
    {
        return m_stream->closeWrite();
    }
    void reset() override
    {
        m_stream->reset();
    }

private:
    std::shared_ptr<MuxedStream> m_stream;
};

std::string statusText(const std::optional<RelayMessage::Status> &status)
{
    if (!status)
        return "an unknown status";
    return "status " + std::to_string(static_cast<std::uint32_t>(*status));
}

std::int64_t unixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Multiaddr circuitOf(const Multiaddr &relayAddr, const PeerId &relay)
{
    auto [bare, id] = relayAddr.splitPeer();
    return bare.withPeer(relay).encapsulate(Multiaddr::parse("/p2p-circuit").value());
}

// Ends the connection when the relay's time limit for it passes.
asio::awaitable<void> closeAfter(std::shared_ptr<MuxedConnection> session, std::chrono::seconds limit, Context life)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    co_await (timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)) || life.wait());
    if (!life.cancelled())
        session->close();
}

// One hop request and the relay's answer on the stream, within the limit.
asio::awaitable<P2pResult<RelayMessage>> hopExchange(Context limit, std::shared_ptr<MuxedStream> s, RelayMessage request)
{
    auto exchange = [&]() -> asio::awaitable<P2pResult<RelayMessage>> {
        if (auto w = co_await writeLengthPrefixed(*s, request.encode()); !w)
            co_return failWith<RelayMessage>(w.error());
        auto body = co_await readLengthPrefixed(*s, RelayMessage::kMaxMessage);
        if (!body)
            co_return failWith<RelayMessage>(body.error());
        co_return RelayMessage::decode(body.value(), false);
    };
    co_return co_await within(limit, exchange(), "relay request");
}

} // namespace

std::shared_ptr<RelayClient> RelayClient::create(
    std::shared_ptr<Host> host, std::shared_ptr<ConnManager> connManager, Sleep sleep)
{
    return std::shared_ptr<RelayClient>(new RelayClient(std::move(host), std::move(connManager), std::move(sleep)));
}

RelayClient::RelayClient(std::shared_ptr<Host> host, std::shared_ptr<ConnManager> connManager, Sleep sleep)
    : m_host(std::move(host))
    , m_connManager(std::move(connManager))
    , m_sleep(std::move(sleep))
    , m_life(Context::background().withCancel())
{
}

void RelayClient::start()
{
    std::weak_ptr<RelayClient> weak = weak_from_this();
    m_host->setStreamHandler(std::string(RelayMessage::kStopProtocol),
        [weak](std::shared_ptr<MuxedStream> stream) -> asio::awaitable<void> {
            if (auto self = weak.lock())
                co_await self->handleStop(std::move(stream));
            else
                stream->reset();
        });
    m_host->setCircuitDialer([weak](Context c, PeerId target, Multiaddr addr) -> asio::awaitable<P2pResult<void>> {
        auto self = weak.lock();
        if (!self)
            co_return fail<void>("relay client closed");
        co_return co_await self->dialCircuit(c, std::move(target), std::move(addr));
    });
}

void RelayClient::close()
{
    m_life.cancel();
    m_host->setCircuitDialer(nullptr);
    m_host->setExtraAddrs("relay", {});
}

asio::awaitable<void> RelayClient::sleep(std::chrono::steady_clock::duration d)
{
    if (m_sleep) {
        co_await m_sleep(d);
        co_return;
    }
    asio::steady_timer timer(m_host->executor(), d);
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

std::vector<Multiaddr> RelayClient::circuitAddrs() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Multiaddr> out;
    for (const auto &[relay, addrs] : m_held)
        out.insert(out.end(), addrs.begin(), addrs.end());
    return out;
}

std::vector<PeerId> RelayClient::relays() const
{
    std::lock_guard lock(m_mutex);
    std::vector<PeerId> out;
    for (const auto &[relay, addrs] : m_held)
        out.push_back(relay);
    return out;
}

void RelayClient::setHeld(const PeerId &relay, std::vector<Multiaddr> addrs)
{
    {
        std::lock_guard lock(m_mutex);
        if (addrs.empty())
            m_held.erase(relay);
        else
            m_held[relay] = std::move(addrs);
    }
    announce();
}

void RelayClient::announce()
{
    m_host->setExtraAddrs("relay", circuitAddrs());
}

asio::awaitable<P2pResult<RelayMessage::Reservation>> RelayClient::reserve(Context context, AddrInfo relay)
{
    using R = P2pResult<RelayMessage::Reservation>;
    auto self = shared_from_this();
    auto limit = context.withTimeout(kRequestLimit);
    if (!relay.addrs.empty())
        m_host->peerstore().addAddrs(relay.id, relay.addrs, Host::kTempAddrTtl);
    auto stream = co_await m_host->newStream(limit, relay.id, hopProtocols());
    if (!stream)
        co_return R::failure(stream.error().wrap("reserve"));
    auto s = stream.value();
    RelayMessage request;
    request.kind = RelayMessage::Kind::HopReserve;
    auto answer = co_await hopExchange(limit, s, std::move(request));
    if (!answer) {
        s->reset();
        co_return R::failure(answer.error().wrap("reserve"));
    }
    co_await s->close();
    const auto &m = answer.value();
    if (m.kind != RelayMessage::Kind::HopStatus)
        co_return fail<RelayMessage::Reservation>("reserve: the relay answered with another message");
    if (m.status != RelayMessage::Status::Ok)
        co_return fail<RelayMessage::Reservation>("reserve: the relay refused with " + statusText(m.status));
    if (!m.reservation)
        co_return fail<RelayMessage::Reservation>("reserve: the relay's answer holds no reservation");
    auto reservation = *m.reservation;
    if (static_cast<std::int64_t>(reservation.expire) <= unixNow())
        co_return fail<RelayMessage::Reservation>("reserve: the reservation has expired already");
    // A voucher that does not verify makes the answer a forgery: the reservation is not taken.
    if (!reservation.voucher.empty() && !verifyVoucher(reservation.voucher, relay.id, m_host->id(), reservation.expire))
        co_return fail<RelayMessage::Reservation>("reserve: the reservation voucher does not verify");
    co_return reservation;
}

asio::awaitable<void> RelayClient::keepReservation(Context context, AddrInfo relay, std::function<void(bool)> changed)
{
    auto self = shared_from_this();
    bool held = false;
    while (!context.cancelled() && !m_life.cancelled()) {
        auto r = co_await reserve(context, relay);
        if (!r)
            break;
        std::vector<Multiaddr> addrs;
        for (const auto &a : r.value().addrs)
            if (!a.hasCircuit())
                addrs.push_back(circuitOf(a, relay.id));
        if (addrs.empty())
            for (const auto &c : m_host->network().connsToPeer(relay.id))
                addrs.push_back(circuitOf(c.addrs.remote, relay.id));
        if (addrs.empty())
            break;
        m_connManager->protect(relay.id, kProtectTag);
        setHeld(relay.id, std::move(addrs));
        if (!held && changed)
            changed(true);
        held = true;
        const auto left = std::chrono::seconds(static_cast<std::int64_t>(r.value().expire) - unixNow());
        auto wait = std::max<std::chrono::seconds>(std::chrono::seconds(1), std::min(left / 2, left - kRenewMargin));
        co_await (sleep(wait) || context.wait() || m_life.wait());
    }
    setHeld(relay.id, {});
    m_connManager->unprotect(relay.id, kProtectTag);
    if (held && changed)
        changed(false);
}

asio::awaitable<P2pResult<void>> RelayClient::dialCircuit(Context context, PeerId target, Multiaddr addr)
{
    auto self = shared_from_this();
    // Split "<relay addr>/p2p/<relay>/p2p-circuit[/p2p/<target>]" at the circuit part.
    std::vector<Multiaddr::Component> relayPart;
    bool circuit = false;
    for (const auto &c : addr.components()) {
        if (c.code == Multiaddr::Code::P2pCircuit) {
            circuit = true;
            break;
        }
        relayPart.push_back(c);
    }
    auto [relayAddr, relayId] = Multiaddr::fromComponents(relayPart).splitPeer();
    if (!circuit || !relayId)
        co_return fail<void>("not a relayed address: " + addr.toString());
    if (*relayId == target || *relayId == m_host->id())
        co_return fail<void>("a circuit through its own end: " + addr.toString());
    if (!relayAddr.empty())
        m_host->peerstore().addAddrs(*relayId, { relayAddr }, Host::kTempAddrTtl);
    auto limit = context.withTimeout(kRequestLimit);
    auto stream = co_await m_host->newStream(limit, *relayId, hopProtocols());
    if (!stream)
        co_return failWith(stream.error().wrap("relay"));
    auto s = stream.value();
    RelayMessage request;
    request.kind = RelayMessage::Kind::HopConnect;
    request.peer = RelayMessage::Peer { target, {} };
    auto answer = co_await hopExchange(limit, s, std::move(request));
    if (!answer || answer.value().kind != RelayMessage::Kind::HopStatus
        || answer.value().status != RelayMessage::Status::Ok) {
        s->reset();
        if (!answer)
            co_return failWith(answer.error());
        co_return fail<void>("the relay refused the circuit with " + statusText(answer.value().status));
    }
    ConnMultiaddrs addrs;
    addrs.local = circuitOf(relayAddr, *relayId);
    addrs.remote = circuitOf(relayAddr, *relayId).withPeer(target);
    // Arguments named before the co_await: g++ 12 destroys temporaries made in one twice.
    std::unique_ptr<ByteStream> raw = std::make_unique<CircuitStream>(s);
    std::optional<PeerId> expected = target;
    auto connection = co_await m_host->upgradeRelayed(std::move(raw), Direction::Outbound, addrs, expected);
    if (!connection)
        co_return failWith(connection.error());
    if (answer.value().limit && answer.value().limit->duration > 0)
        asio::co_spawn(m_host->executor(),
            closeAfter(connection.value().session, std::chrono::seconds(answer.value().limit->duration), m_life),
            logTaskFailure);
    co_return ok();
}

asio::awaitable<void> RelayClient::handleStop(std::shared_ptr<MuxedStream> stream)
{
    auto self = shared_from_this();
    auto session = stream->connection();
    const PeerId relay = session ? session->remotePeer() : PeerId();
    bool fromRelay = false;
    {
        std::lock_guard lock(m_mutex);
        fromRelay = m_held.count(relay) > 0;
    }
    // Only a relay that holds this peer's reservation may open circuits towards it.
    if (!fromRelay) {
        stream->reset();
        co_return;
    }
    auto limit = Context::background().withTimeout(kRequestLimit);
    auto body = co_await within(limit, readLengthPrefixed(*stream, RelayMessage::kMaxMessage), "stop");
    auto m = body ? RelayMessage::decode(body.value(), true) : P2pResult<RelayMessage>::failure(body.error());
    RelayMessage reply;
    reply.kind = RelayMessage::Kind::StopStatus;
    if (!m || m.value().kind != RelayMessage::Kind::StopConnect || !m.value().peer) {
        reply.status = m ? RelayMessage::Status::UnexpectedMessage : RelayMessage::Status::MalformedMessage;
        (void)co_await writeLengthPrefixed(*stream, reply.encode());
        stream->reset();
        co_return;
    }
    const PeerId from = m.value().peer->id;
    reply.status = RelayMessage::Status::Ok;
    if (auto w = co_await writeLengthPrefixed(*stream, reply.encode()); !w) {
        stream->reset();
        co_return;
    }
    Multiaddr relayAddr;
    if (session)
        for (const auto &c : m_host->network().connsToPeer(relay))
            if (c.session == session)
                relayAddr = c.addrs.remote;
    ConnMultiaddrs addrs;
    addrs.local = circuitOf(relayAddr, relay);
    addrs.remote = circuitOf(relayAddr, relay).withPeer(from);
    std::unique_ptr<ByteStream> raw = std::make_unique<CircuitStream>(stream);
    std::optional<PeerId> anyone;
    auto connection = co_await m_host->upgradeRelayed(std::move(raw), Direction::Inbound, addrs, anyone);
    if (!connection)
        co_return;
    // Noise proved who is on the other end: it must be the peer the relay named.
    if (connection.value().peer != from) {
        connection.value().session->close();
        co_return;
    }
    if (m.value().limit && m.value().limit->duration > 0)
        asio::co_spawn(m_host->executor(),
            closeAfter(connection.value().session, std::chrono::seconds(m.value().limit->duration), m_life),
            logTaskFailure);
}

} // namespace ruzoda::p2p
