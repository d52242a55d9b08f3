/*
 * Replaces a relayed connection with a direct one by having both ends send to each other at about
 * the same moment. On the side that accepted the circuit, peerIdentified() spawns punch(), which
 * repeats attempt(); the other side answers in handleStream(). They swap addresses in CONNECT
 * messages over the relay, take SYNC as the starting signal and race the addresses in dialAll(). A
 * successful claim() must be followed by release(), after which finished() reports the outcome
 * and, on success, has retireCircuits() close the relayed connections.
 */
#include "p2p/Dcutr/HolePuncher.h"

#include <algorithm>
#include <random>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "p2p/Core/AsyncSignal.h"
#include "p2p/Core/ByteStream.h"
#include "p2p/Core/TaskLog.h"
#include "p2p/Dcutr/HolePunchMessage.h"
#include "p2p/Host/Host.h"
#include "p2p/Muxer/MuxedConnection.h"
#include "p2p/Muxer/MuxedStream.h"
#include "p2p/Select/Multistream.h"

namespace ruzoda::p2p
{

using namespace asio::experimental::awaitable_operators;

namespace
{

// Makes an await return its error code in a tuple where it would otherwise throw, so a cancelled
// timer ends quietly.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
// How often a dial round looks for a direct connection the other side made.
constexpr auto kPollEvery = std::chrono::milliseconds(50);

// Often raced with a context's wait() through ||, which cancels whichever side is still running
// when the other finishes.
asio::awaitable<void> pause(std::chrono::steady_clock::duration d)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(kTuple);
}

bool anyQuic(const std::vector<Multiaddr> &addrs)
{
    return std::any_of(addrs.begin(), addrs.end(), [](const Multiaddr &a) { return a.hasQuic(); });
}

// The pause before B's next punching datagram.
std::chrono::steady_clock::duration punchPause()
{
    // One generator per thread, seeded on first use, needs no lock. Both ends of the range below
    // can be drawn.
    thread_local std::minstd_rand random(std::random_device {}());
    std::uniform_int_distribution<long> ms(
        HolePuncher::kPunchPauseMin.count(), HolePuncher::kPunchPauseMax.count());
    return std::chrono::milliseconds(ms(random));
}

asio::awaitable<P2pResult<HolePunchMessage>> readMessage(MuxedStream &stream)
{
    auto body = co_await readLengthPrefixed(stream, HolePunchMessage::kMaxMessage);
    if (!body)
        co_return failWith<HolePunchMessage>(body.error());
    co_return HolePunchMessage::decode(body.value());
}

asio::awaitable<P2pResult<void>> writeMessage(MuxedStream &stream, HolePunchMessage::Type type, std::vector<Multiaddr> addrs)
{
    HolePunchMessage m;
    m.type = type;
    m.addrs = std::move(addrs);
    co_return co_await writeLengthPrefixed(stream, m.encode());
}

} // namespace

// The object must be owned by a shared_ptr from the start, because start() and the coroutines call
// weak_from_this() and shared_from_this().
std::shared_ptr<HolePuncher> HolePuncher::create(std::shared_ptr<Host> host, Options options)
{
    return std::shared_ptr<HolePuncher>(new HolePuncher(std::move(host), std::move(options)));
}

HolePuncher::HolePuncher(std::shared_ptr<Host> host, Options options)
    : m_host(std::move(host))
    , m_options(std::move(options))
    , m_life(Context::background().withCancel())
{
}

// The handler holds a weak pointer, since this object already shares ownership of the host and a
// strong one would tie the two in a cycle. The lock taken per stream keeps the puncher alive while
// it is handled.
void HolePuncher::start()
{
    std::weak_ptr<HolePuncher> weak = weak_from_this();
    m_host->setStreamHandler(
        std::string(HolePunchMessage::kProtocol), [weak](std::shared_ptr<MuxedStream> stream) -> asio::awaitable<void> {
            if (auto self = weak.lock())
                co_await self->handleStream(std::move(stream));
            else
                stream->reset();
        });
}

void HolePuncher::close()
{
    // Cancelled before the handler goes, so that claim() refuses new punches at once and those
    // running on m_life come to their end.
    m_life.cancel();
    m_host->removeStreamHandler(std::string(HolePunchMessage::kProtocol));
}

bool HolePuncher::usable(const Multiaddr &addr) const
{
    if (!m_host->isConcreteDirectAddr(addr))
        return false;
    // The filter from the options can narrow the host's verdict but not widen it; with no filter
    // set the host alone decides.
    return !m_options.usable || m_options.usable(addr);
}

std::vector<Multiaddr> HolePuncher::usableOf(const std::vector<Multiaddr> &addrs) const
{
    std::vector<Multiaddr> out;
    for (const auto &a : addrs) {
        // The trailing peer part is cut off before the comparison, so an address listed with and
        // without it counts once. First-seen order is kept.
        const Multiaddr bare = a.splitPeer().first;
        if (usable(bare) && std::find(out.begin(), out.end(), bare) == out.end())
            out.push_back(bare);
    }
    return out;
}

std::vector<Multiaddr> HolePuncher::ownAddrs() const
{
    auto out = usableOf(m_host->addrs());
    // A receiver using HolePunchMessage::decode() drops addresses past this count anyway.
    if (out.size() > HolePunchMessage::kMaxAddrs)
        out.resize(HolePunchMessage::kMaxAddrs);
    return out;
}

// Closed sessions are passed over, because the network may still list them for a while and a dead
// one would make a punch look unnecessary.
std::optional<Connection> HolePuncher::directConnection(const PeerId &peer) const
{
    for (const auto &c : m_host->network().connsToPeer(peer))
        if (!c.addrs.remote.hasCircuit() && !c.session->closed())
            return c;
    return std::nullopt;
}

std::optional<Connection> HolePuncher::relayedConnection(const PeerId &peer) const
{
    for (const auto &c : m_host->network().connsToPeer(peer))
        if (c.addrs.remote.hasCircuit() && !c.session->closed())
            return c;
    return std::nullopt;
}

// The check and the insert share one lock, so two callers cannot both claim a peer. False leaves
// nothing to release; true obliges the caller to call release().
bool HolePuncher::claim(const PeerId &peer)
{
    std::lock_guard lock(m_mutex);
    if (m_life.cancelled() || m_running.size() >= kMaxRunning || m_running.count(peer))
        return false;
    m_running.insert(peer);
    return true;
}

void HolePuncher::release(const PeerId &peer)
{
    std::lock_guard lock(m_mutex);
    m_running.erase(peer);
}

void HolePuncher::peerIdentified(const PeerId &peer)
{
    if (m_life.cancelled() || directConnection(peer))
        return;
    auto relayed = relayedConnection(peer);
    // Only the side that accepted the circuit begins here. The side that dialled it returns and
    // waits for the stream, so the two do not start rival punches.
    if (!relayed || relayed->direction != Direction::Inbound)
        return;
    if (!m_host->peerstore().supports(peer, std::string(HolePunchMessage::kProtocol)))
        return;
    // Without an address of ours worth dialling the other side has nothing to punch towards.
    if (ownAddrs().empty())
        return;
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine frame, while captures would die with the temporary lambda at the first suspension.
    asio::co_spawn(
        m_host->executor(),
        [](std::shared_ptr<HolePuncher> self, PeerId p) -> asio::awaitable<void> {
            co_await self->punch(self->m_life, p);
        }(shared_from_this(), peer),
        logTaskFailure);
}

// Tries up to kAttempts times and gives the remote address of the direct connection. It ends early
// when one exists already, when no relayed connection is left to talk over, or when an attempt
// proves hopeless.
asio::awaitable<P2pResult<Multiaddr>> HolePuncher::punch(Context context, PeerId peer)
{
    auto self = shared_from_this();
    if (!claim(peer))
        co_return fail<Multiaddr>("a hole punch with " + peer.toString() + " is under way already");
    // This text stands as the result when the very first pass finds no relayed connection.
    P2pResult<Multiaddr> outcome = fail<Multiaddr>("no relayed connection with " + peer.toString());
    std::string errors;
    for (int i = 0; i < kAttempts && !context.cancelled() && !context.expired(); ++i) {
        if (auto direct = directConnection(peer)) {
            outcome = direct->addrs.remote;
            break;
        }
        auto relayed = relayedConnection(peer);
        if (!relayed)
            break;
        if (i > 0)
            co_await (pause(kRetryPause) || context.wait());
        bool hopeless = false;
        // Each attempt has its own limit, yet none runs past the caller's deadline, because a
        // child context cannot outlive its parent's.
        auto limit = context.withTimeout(kAttemptLimit);
        outcome = co_await attempt(limit, peer, *relayed, hopeless);
        if (outcome || hopeless)
            break;
        // Two failures read "attempt 1: ...; attempt 2: ...", so the final error tells what went
        // wrong each time.
        errors += (errors.empty() ? "" : "; ") + std::string("attempt ") + std::to_string(i + 1) + ": " + outcome.error().text;
    }
    if (!outcome && !errors.empty())
        outcome = fail<Multiaddr>(errors);
    // Released before reporting, so that a report callback may start another punch with the same
    // peer without being told one is under way.
    release(peer);
    finished(peer, outcome);
    co_return outcome;
}

// The starting side of one round: open a stream over the relay, exchange addresses, send SYNC,
// wait half a round trip, then race. It sets hopeless when another try would be pointless, and
// leaves it alone on other failures.
asio::awaitable<P2pResult<Multiaddr>> HolePuncher::attempt(Context limit, PeerId peer, Connection relayed, bool &hopeless)
{
    using R = P2pResult<Multiaddr>;
    auto opened = co_await relayed.session->openStream();
    if (!opened)
        co_return R::failure(opened.error());
    auto stream = opened.value();
    struct Exchanged {
        std::vector<Multiaddr> addrs;
        std::chrono::steady_clock::duration rtt {};
    };
    const auto own = ownAddrs();
    // Capturing by reference works because the lambda is a named local and attempt() waits for its
    // coroutine, so both outlive every use.
    auto exchange = [&]() -> asio::awaitable<P2pResult<Exchanged>> {
        auto protocol = co_await Multistream::select(*stream, std::vector<std::string>(1, std::string(HolePunchMessage::kProtocol)));
        if (!protocol)
            co_return failWith<Exchanged>(protocol.error());
        // Taken after protocol negotiation, so that only the CONNECT exchange is timed.
        const auto sent = std::chrono::steady_clock::now();
        if (auto w = co_await writeMessage(*stream, HolePunchMessage::Type::Connect, own); !w)
            co_return failWith<Exchanged>(w.error());
        auto answer = co_await readMessage(*stream);
        if (!answer)
            co_return failWith<Exchanged>(answer.error());
        Exchanged e;
        // If the answer takes 80 ms, the wait after SYNC is 40 ms, about the time SYNC needs to
        // reach the peer over the same path.
        e.rtt = std::chrono::steady_clock::now() - sent;
        if (answer.value().type != HolePunchMessage::Type::Connect)
            co_return fail<Exchanged>("the peer answered CONNECT with another message");
        e.addrs = usableOf(answer.value().addrs);
        // An empty list is returned as a success without sending SYNC, so the peer is not told to
        // dial; the caller recognises it below.
        if (e.addrs.empty())
            co_return e;
        if (auto w = co_await writeMessage(*stream, HolePunchMessage::Type::Sync, {}); !w)
            co_return failWith<Exchanged>(w.error());
        co_return e;
    };
    auto exchanged = co_await within(limit, exchange(), "hole punch exchange");
    if (!exchanged) {
        stream->reset();
        co_return R::failure(exchanged.error());
    }
    if (exchanged.value().addrs.empty()) {
        stream->reset();
        // The peer's addresses are unlikely to change within a few retries, so punch() stops here.
        hopeless = true;
        co_return fail<Multiaddr>("the peer told no address worth dialling");
    }
    (void)co_await stream->closeWrite();
    // The peer dials on SYNC, half a round trip from now: then the punching datagrams open this side's
    // NAT for its QUIC handshake. Our TCP dials come a little later still, so that its dial has left its
    // NAT before ours reaches it (one that comes first may meet stale NAT state there).
    co_await (pause(exchanged.value().rtt / 2) || limit.wait());
    auto addrs = std::move(exchanged.value().addrs);
    // The margin applies to every TCP dial on this side. The further delay is added when both
    // sides offer QUIC, giving QUIC the chance to connect first and spare the TCP dials.
    const auto tcpDelay = kDialMargin
        + (anyQuic(own) && anyQuic(addrs) ? std::chrono::steady_clock::duration(kTcpAfterQuic) : std::chrono::steady_clock::duration::zero());
    // Both ends may dial the same TCP connection at once, so the roles are fixed beforehand: this
    // side upgrades as the listener, and handleStream() passes Outbound for the other.
    auto result = co_await dialAll(limit, peer, std::move(addrs), Direction::Inbound, tcpDelay);
    stream->reset();
    co_return result;
}

// The answering side: wait for CONNECT, reply with our own addresses, then dial as soon as SYNC
// arrives. It makes one attempt per stream; retries come from the peer as new streams.
asio::awaitable<void> HolePuncher::handleStream(std::shared_ptr<MuxedStream> stream)
{
    auto self = shared_from_this();
    auto session = stream->connection();
    if (!session) {
        stream->reset();
        co_return;
    }
    const PeerId peer = session->remotePeer();
    bool overCircuit = false;
    // Matched by session, since the peer may have several connections and what counts is the one
    // that carried this stream.
    for (const auto &c : m_host->network().connsToPeer(peer))
        overCircuit = overCircuit || (c.session == session && c.addrs.remote.hasCircuit());
    // Only a relayed connection is worth replacing; one punch per peer at a time.
    if (!overCircuit || directConnection(peer) || !claim(peer)) {
        // In the condition above claim() comes last, so a refusal for any reason leaves no claim
        // behind.
        stream->reset();
        co_return;
    }
    auto limit = m_life.withTimeout(kAttemptLimit);
    const auto own = ownAddrs();
    auto exchange = [&]() -> asio::awaitable<P2pResult<std::vector<Multiaddr>>> {
        using V = std::vector<Multiaddr>;
        auto connect = co_await readMessage(*stream);
        if (!connect)
            co_return failWith<V>(connect.error());
        if (connect.value().type != HolePunchMessage::Type::Connect)
            co_return fail<V>("the peer began with another message than CONNECT");
        auto addrs = usableOf(connect.value().addrs);
        if (addrs.empty())
            co_return fail<V>("the peer told no address worth dialling");
        // Sent even when our own list is empty; the peer then sees there is nothing to dial and
        // gives up.
        if (auto w = co_await writeMessage(*stream, HolePunchMessage::Type::Connect, own); !w)
            co_return failWith<V>(w.error());
        // The arrival of SYNC is the starting signal, so nothing slow belongs between this read
        // and the dials.
        auto sync = co_await readMessage(*stream);
        if (!sync)
            co_return failWith<V>(sync.error());
        if (sync.value().type != HolePunchMessage::Type::Sync)
            co_return fail<V>("the peer sent another message than SYNC");
        co_return addrs;
    };
    auto exchanged = co_await within(limit, exchange(), "hole punch exchange");
    P2pResult<Multiaddr> outcome = fail<Multiaddr>("");
    if (!exchanged) {
        stream->reset();
        outcome = P2pResult<Multiaddr>::failure(exchanged.error());
    } else {
        auto addrs = std::move(exchanged).value();
        // No margin here, unlike in attempt(): this side's dial is meant to leave first.
        const auto tcpDelay = anyQuic(own) && anyQuic(addrs) ? std::chrono::steady_clock::duration(kTcpAfterQuic)
                                                             : std::chrono::steady_clock::duration::zero();
        outcome = co_await dialAll(limit, peer, std::move(addrs), Direction::Outbound, tcpDelay);
        co_await stream->close();
    }
    release(peer);
    finished(peer, outcome);
}

// Starts one coroutine per address and returns the remote address of the first direct connection,
// whichever side made it. On failure the error joins the texts of the dials that failed.
asio::awaitable<P2pResult<Multiaddr>> HolePuncher::dialAll(Context limit, PeerId peer, std::vector<Multiaddr> addrs,
    Direction upgradeAs, std::chrono::steady_clock::duration tcpDelay)
{
    // Shared by pointer, because coroutines may still be winding down and writing their results
    // after dialAll() has returned.
    struct Race {
        explicit Race(const asio::any_io_executor &e)
            : signal(e)
        {
        }
        AsyncSignal signal;
        std::size_t pending = 0;
        std::optional<Multiaddr> won;
        std::vector<std::string> errors;
    };
    auto race = std::make_shared<Race>(m_host->executor());
    // A child context lets the end of the race stop the remaining dials without cancelling the
    // caller's limit.
    auto dials = limit.withCancel();
    // Set in full before the first coroutine starts, so an early finish cannot bring it to zero
    // while others are still to be launched.
    race->pending = addrs.size();
    for (auto &addr : addrs)
        asio::co_spawn(
            m_host->executor(),
            [](std::shared_ptr<HolePuncher> self, std::shared_ptr<Race> r, Context c, PeerId p, Multiaddr a,
                Direction as, std::chrono::steady_clock::duration delay) -> asio::awaitable<void> {
                const bool quic = a.hasQuic();
                if (quic && as == Direction::Inbound) {
                    // B takes A's QUIC dial as a listener does: its part is to open its NAT.
                    co_await self->punchQuic(c, p, a);
                } else {
                    if (!quic && delay > std::chrono::steady_clock::duration::zero())
                        co_await (pause(delay) || c.wait());
                    // A direct connection came up meanwhile (over QUIC): this dial is not needed.
                    if (!c.cancelled() && !c.expired() && !self->directConnection(p)) {
                        auto connection = co_await self->m_host->dialDirect(c, p, a, as);
                        // The first success is kept. A later one changes nothing and is not
                        // recorded as an error.
                        if (connection && !r->won)
                            r->won = connection.value().addrs.remote;
                        else if (!connection)
                            r->errors.push_back(connection.error().text);
                    }
                }
                // The count drops and the signal fires after the result is stored, so the loop
                // below never sees zero pending with a result still to come.
                --r->pending;
                r->signal.notify();
            }(shared_from_this(), race, dials, peer, std::move(addr), upgradeAs, tcpDelay),
            logTaskFailure);
    std::optional<Multiaddr> direct;
    for (;;) {
        // Success is looked for before the pending count and the limit, so a connection made by
        // the last dial or right at the deadline still counts.
        if (race->won) {
            direct = race->won;
            break;
        }
        // The other side's dial may have landed on a listener first.
        if (auto c = directConnection(peer)) {
            direct = c->addrs.remote;
            break;
        }
        if (race->pending == 0 || limit.cancelled() || limit.expired())
            break;
        // The signal reports our own dials; the timer is there for a connection accepted by a
        // listener, which does not touch this signal.
        co_await (race->signal.wait() || pause(kPollEvery));
    }
    // Reached on success and failure alike. It also ends the punchQuic() loops, which could
    // otherwise run until the deadline.
    dials.cancel();
    if (direct)
        co_return *direct;
    std::string why;
    for (const auto &e : race->errors)
        why += (why.empty() ? "" : "; ") + e;
    co_return fail<Multiaddr>("hole punch with " + peer.toString() + " failed"
        + (why.empty() ? std::string(": no direct connection in time") : ": " + why));
}

// Sends datagrams at random intervals until a direct connection appears or the dials are
// cancelled. A false from the host ends the loop, and dialAll() then counts this address as done.
asio::awaitable<void> HolePuncher::punchQuic(Context dials, PeerId peer, Multiaddr addr)
{
    auto self = shared_from_this();
    while (!dials.cancelled() && !dials.expired() && !directConnection(peer)) {
        if (!m_host->punchQuic(peer, addr))
            co_return;
        co_await (pause(punchPause()) || dials.wait());
    }
}

void HolePuncher::finished(const PeerId &peer, const P2pResult<Multiaddr> &outcome)
{
    // Closing the circuits runs as a task of its own, so the report below does not wait for it.
    if (outcome)
        asio::co_spawn(m_host->executor(), retireCircuits(peer), logTaskFailure);
    if (m_options.report)
        m_options.report(peer, outcome);
}

asio::awaitable<void> HolePuncher::retireCircuits(PeerId peer)
{
    auto self = shared_from_this();
    const auto giveUp = std::chrono::steady_clock::now() + kCircuitGrace;
    while (!m_life.cancelled()) {
        // Checked on every pass: should the direct connection drop meanwhile, the circuits are
        // left in place as the remaining way to reach the peer.
        if (!directConnection(peer))
            co_return;
        bool left = false;
        // Once the grace period is over, circuits are closed whatever streams they still carry, so
        // nothing is marked as left and this pass is the last.
        const bool late = std::chrono::steady_clock::now() >= giveUp;
        for (const auto &c : m_host->network().connsToPeer(peer)) {
            if (!c.addrs.remote.hasCircuit())
                continue;
            // Streams still open on the circuit finish there first.
            if (late || c.session->streamCount() == 0)
                m_host->network().closeConnection(c.id);
            else
                left = true;
        }
        if (!left)
            co_return;
        co_await (pause(std::chrono::milliseconds(500)) || m_life.wait());
    }
}

} // namespace ruzoda::p2p
