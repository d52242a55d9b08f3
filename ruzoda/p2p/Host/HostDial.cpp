// Dialling a peer at its known addresses: QUIC and TCP raced, relayed addresses last.
#include "p2p/Host/Host.h"

#include <algorithm>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "p2p/Transport/DnsResolver.h"

namespace ruzoda::p2p
{

using namespace asio::experimental::awaitable_operators;

namespace
{
constexpr auto kDialResolveLimit = std::chrono::seconds(10);
// The transport tried first gets this long before the other starts too (or until it fails): long
// enough that a working QUIC path wins on a loaded machine, short against the dial limits (6 s on
// the local network), so a network that drops UDP still connects over TCP at once.
constexpr auto kTransportHeadStart = std::chrono::seconds(1);
// Peers whose last dial's winning transport is remembered; past it the memory starts again.
constexpr std::size_t kRememberedTransports = 4096;

std::string joinedErrors(const std::vector<std::string> &items)
{
    std::string out;
    for (const auto &item : items)
        out += (out.empty() ? "" : "; ") + item;
    return out;
}
} // namespace

// The two transports' dials of one connect: the first to succeed wins, a failure waits for the other.
struct Host::DialRace {
    explicit DialRace(const asio::any_io_executor &executor)
        : changed(executor)
    {
    }
    AsyncSignal changed;
    std::size_t failed = 0;
    bool won = false;
    std::vector<std::string> errors;
};

asio::awaitable<P2pResult<Connection>> Host::dialInTurn(
    Context direct, PeerId peer, std::vector<Multiaddr> addrs, std::shared_ptr<DialRace> race)
{
    for (const auto &addr : addrs) {
        if (m_options.gater && !m_options.gater->interceptAddrDial(peer, addr)) {
            race->errors.push_back(addr.toString() + ": gater refused the address");
            continue;
        }
        if (direct.expired() || direct.cancelled()) {
            race->errors.push_back("dial " + addr.toString() + ": skipped for the relayed addresses");
            continue;
        }
        auto limit = direct.withTimeout(m_options.dialTimeout);
        auto c = co_await within(limit, dialAddr(peer, addr, Direction::Outbound, true), "dial " + addr.toString());
        if (c)
            co_return c;
        race->errors.push_back(c.error().text);
    }
    co_return fail<Connection>("no address answered");
}

asio::awaitable<P2pResult<Connection>> Host::dialBranch(Context direct,
    PeerId peer,
    std::vector<Multiaddr> addrs,
    std::shared_ptr<DialRace> race,
    std::chrono::steady_clock::duration headStart)
{
    if (headStart.count() > 0 && race->failed == 0) {
        asio::steady_timer wait(m_executor, headStart);
        (void)co_await (wait.async_wait(asio::experimental::as_tuple(asio::use_awaitable)) || race->changed.wait());
        if (co_await cancelled())
            co_return fail<Connection>("dial: cancelled");
    }
    auto c = co_await dialInTurn(direct, peer, std::move(addrs), race);
    if (c) {
        // Both made it in the same moment: the later one is not needed.
        if (race->won) {
            c.value().session->abort("another dial won");
            co_return fail<Connection>("another dial won");
        }
        race->won = true;
        race->changed.notify();
        co_return c;
    }
    ++race->failed;
    race->changed.notify();
    // The other transport may still connect: this branch ends when it does (cancelled) or fails too.
    while (race->failed < 2 && !race->won) {
        co_await race->changed.wait();
        if (co_await cancelled())
            break;
    }
    co_return c;
}

asio::awaitable<P2pResult<void>> Host::connect(Context context, AddrInfo info)
{
    auto self = shared_from_this();
    const std::string who = info.id.toString();
    if (info.id == m_id)
        co_return fail<void>("cannot dial self");
    if (m_network.connectedness(info.id) == Connectedness::Connected)
        co_return ok();
    if (m_options.gater && !m_options.gater->interceptPeerDial(info.id))
        co_return fail<void>("gater refused dialling " + who);
    if (!info.addrs.empty())
        m_peerstore.addAddrs(info.id, info.addrs, kTempAddrTtl);
    auto race = std::make_shared<DialRace>(m_executor);
    std::vector<std::string> &errors = race->errors;
    CircuitDialer circuit;
    bool tcpFirst = false;
    {
        std::lock_guard lock(m_mutex);
        circuit = m_circuitDialer;
        const auto remembered = m_tcpWorked.find(info.id);
        tcpFirst = remembered != m_tcpWorked.end() && remembered->second;
    }
    // DNS names become the addresses they stand for; direct addresses first: a relayed connection is
    // the fallback (a relay named by DNS is resolved when the relay itself is dialled).
    std::vector<Multiaddr> addrs;
    for (const auto &addr : m_peerstore.addrs(info.id)) {
        if (addr.hasCircuit() || !DnsResolver::isDns(addr)) {
            addrs.push_back(addr);
            continue;
        }
        auto resolved = co_await DnsResolver::resolve(context.withTimeout(kDialResolveLimit), addr);
        if (resolved.empty())
            errors.push_back(addr.toString() + ": the name does not resolve");
        for (auto &r : resolved) {
            const auto named = r.splitPeer().second;
            if ((!named || *named == info.id) && std::find(addrs.begin(), addrs.end(), r) == addrs.end())
                addrs.push_back(std::move(r));
        }
    }
    std::vector<Multiaddr> quic, tcp, relayed;
    for (auto &addr : addrs) {
        if (addr.hasCircuit()) {
            if (circuit)
                relayed.push_back(std::move(addr));
        } else if (canDialDirect(addr)) {
            (addr.hasQuic() ? quic : tcp).push_back(std::move(addr));
        }
    }
    if (quic.empty() && tcp.empty() && relayed.empty())
        co_return fail<void>("no dialable addresses for " + who + (errors.empty() ? "" : ": " + joinedErrors(errors)));
    // With a relayed address to fall back on and a deadline, the direct addresses get half the time
    // left in all: stale or unreachable ones (a NAT drops the SYN) would otherwise use it all up.
    Context direct = context;
    if (!relayed.empty() && context.deadline() != Context::Clock::time_point::max()) {
        const auto now = Context::Clock::now();
        direct = context.withDeadline(now + (std::max(context.deadline(), now) - now) / 2);
    }
    // QUIC first (one round trip to a secured connection) unless TCP is what last reached this peer; the
    // other after a head start, so that a network dropping one of them costs no more than that.
    if (!quic.empty() || !tcp.empty()) {
        auto &first = tcpFirst ? tcp : quic;
        auto &second = tcpFirst ? quic : tcp;
        P2pResult<Connection> c = fail<Connection>("no direct address");
        if (first.empty() || second.empty()) {
            c = co_await dialInTurn(direct, info.id, first.empty() ? second : first, race);
        } else {
            auto either = co_await (dialBranch(direct, info.id, first, race, std::chrono::steady_clock::duration::zero())
                || dialBranch(direct, info.id, second, race, kTransportHeadStart));
            c = either.index() == 0 ? std::move(std::get<0>(either)) : std::move(std::get<1>(either));
        }
        if (c) {
            std::lock_guard lock(m_mutex);
            if (m_tcpWorked.size() >= kRememberedTransports)
                m_tcpWorked.clear();
            m_tcpWorked[info.id] = !c.value().addrs.remote.hasQuic();
            co_return ok();
        }
        if (context.cancelled() || context.expired())
            co_return fail<void>("failed to dial " + who + ": " + joinedErrors(errors));
    }
    for (const auto &addr : relayed) {
        if (m_options.gater && !m_options.gater->interceptAddrDial(info.id, addr)) {
            errors.push_back(addr.toString() + ": gater refused the address");
            continue;
        }
        auto limit = context.withTimeout(m_options.dialTimeout);
        auto r = co_await within(limit, circuit(limit, info.id, addr), "dial " + addr.toString());
        if (r)
            co_return ok();
        errors.push_back(r.error().text);
        if (context.cancelled() || context.expired())
            break;
    }
    co_return fail<void>("failed to dial " + who + ": " + joinedErrors(errors));
}

} // namespace ruzoda::p2p
