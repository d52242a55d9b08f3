/*
 * Learns whether outside peers can dial this host by asking connected peers to try. A loop on the
 * host's executor picks servers, sends each a DIAL with the host's addresses and turns the answers
 * into votes; the first decisive answer ends the round and the loop sleeps until the next. Votes,
 * asked peers and requests in flight are shared with callers outside the loop, so they sit behind
 * one mutex, which is released before a co_await or a callback. The loop holds a reference to its
 * client, so close() is what lets it end.
 */
#include "p2p/Autonat/AutonatClient.h"

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "p2p/Core/AsyncSignal.h"
#include "p2p/Core/ByteStream.h"
#include "p2p/Core/TaskLog.h"
#include "p2p/Host/Host.h"
#include "p2p/Muxer/MuxedConnection.h"
#include "p2p/Muxer/MuxedStream.h"

namespace ruzoda::p2p
{

using namespace asio::experimental::awaitable_operators;

namespace
{

// Errors come back as a value instead of an exception, so a timer cancelled because the other side
// of a || finished ends quietly.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

asio::awaitable<void> pause(std::chrono::steady_clock::duration d)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(kTuple);
}

// The request, then the one answer.
asio::awaitable<P2pResult<AutonatMessage>> talk(std::shared_ptr<MuxedStream> stream, Bytes request)
{
    // The time limit and the choice between close and reset stay with exchange(); here a failure
    // only gets the name of the step it happened in.
    if (auto sent = co_await writeLengthPrefixed(*stream, request); !sent)
        co_return failWith<AutonatMessage>(sent.error().wrap("autonat request"));
    auto body = co_await readLengthPrefixed(*stream, AutonatMessage::kMaxMessage);
    if (!body)
        co_return failWith<AutonatMessage>(body.error().wrap("autonat response"));
    co_return AutonatMessage::decode(body.value());
}

} // namespace

std::string_view reachabilityName(Reachability r)
{
    switch (r) {
    case Reachability::Public:
        return "public";
    case Reachability::Private:
        return "private";
    case Reachability::Unknown:
        break;
    }
    return "unknown";
}

// Trace: a first Public sets the status at confidence 0 and three more raise it to 3. Three
// Private answers then bring it back to 0 without a change, and the fourth flips it, again at
// confidence 0.
bool ReachabilityVotes::record(Reachability seen)
{
    if (seen == Reachability::Unknown)
        return false;
    if (seen == m_status) {
        m_confidence = std::min(m_confidence + 1, kMaxConfidence);
        return false;
    }
    if (m_status != Reachability::Unknown && m_confidence > 0) {
        --m_confidence;
        return false;
    }
    m_status = seen;
    m_confidence = 0;
    return true;
}

// std::make_shared cannot reach the private constructor. A shared_ptr must own the object, since
// run() and ask() call shared_from_this().
std::shared_ptr<AutonatClient> AutonatClient::create(std::shared_ptr<Host> host, Options options)
{
    return std::shared_ptr<AutonatClient>(new AutonatClient(std::move(host), std::move(options)));
}

// The signal takes its executor from m_host because the parameter has been moved from by then;
// m_host must stay declared before m_wake.
AutonatClient::AutonatClient(std::shared_ptr<Host> host, Options options)
    : m_host(std::move(host))
    , m_options(std::move(options))
    , m_life(Context::background().withCancel())
    , m_wake(std::make_unique<AsyncSignal>(m_host->executor()))
{
}

// Defined here because the header only forward-declares AsyncSignal, and the unique_ptr needs the
// complete type to delete it.
AutonatClient::~AutonatClient() = default;

void AutonatClient::start()
{
    asio::co_spawn(m_host->executor(), run(), logTaskFailure);
}

// Wakes run() from its sleeps; between two servers the loop checks the same context.
void AutonatClient::close()
{
    m_life.cancel();
}

Reachability AutonatClient::reachability() const
{
    std::lock_guard lock(m_mutex);
    return m_votes.status();
}

bool AutonatClient::awaitingDialBack(const PeerId &peer) const
{
    std::lock_guard lock(m_mutex);
    return m_inFlight.count(peer) > 0;
}

// The wake is posted because the signal belongs to coroutines on the host's executor. The weak
// pointer keeps a queued wake from prolonging the client's life.
void AutonatClient::peerIdentified(const PeerId &peer)
{
    if (m_life.cancelled() || reachability() != Reachability::Unknown)
        return;
    if (!m_host->peerstore().supports(peer, std::string(AutonatMessage::kProtocol)))
        return;
    std::weak_ptr<AutonatClient> weak = weak_from_this();
    asio::post(m_host->executor(), [weak]() {
        if (auto self = weak.lock())
            self->m_wake->notify();
    });
}

bool AutonatClient::usable(const Multiaddr &addr) const
{
    if (!m_host->isConcreteDirectAddr(addr))
        return false;
    return !m_options.usable || m_options.usable(addr);
}

// The peer part is stripped before comparing, so one address listed with and without it counts
// once. The host's own addresses go first: with 14 of them and 5 new observed ones, only the first
// 2 observed fit under the limit of 16.
std::vector<Multiaddr> AutonatClient::dialBackAddrs() const
{
    std::vector<Multiaddr> out;
    auto add = [&](const std::vector<Multiaddr> &addrs) {
        for (const auto &a : addrs) {
            const Multiaddr bare = a.splitPeer().first;
            if (out.size() < AutonatMessage::kMaxAddrs && usable(bare) && std::find(out.begin(), out.end(), bare) == out.end())
                out.push_back(bare);
        }
    };
    add(m_host->addrs());
    add(m_host->observedAddrs());
    return out;
}

std::vector<PeerId> AutonatClient::servers() const
{
    const std::string protocol(AutonatMessage::kProtocol);
    std::vector<PeerId> fresh;
    std::vector<PeerId> asked;
    for (const auto &peer : m_host->network().peers()) {
        if (!m_host->peerstore().supports(peer, protocol))
            continue;
        const auto conns = m_host->network().connsToPeer(peer);
        // A server reached only through a relay would dial back through it or not at all.
        if (std::none_of(conns.begin(), conns.end(), [](const Connection &c) { return !c.addrs.remote.hasCircuit() && !c.session->closed(); }))
            continue;
        std::lock_guard lock(m_mutex);
        (m_askedLately.count(peer) ? asked : fresh).push_back(peer);
    }
    // Peers asked before stay in the list as a fallback, so a host with a single server can ask it
    // again each round.
    fresh.insert(fresh.end(), asked.begin(), asked.end());
    return fresh;
}

asio::awaitable<P2pResult<AutonatMessage>> AutonatClient::exchange(Context context, PeerId peer)
{
    const auto addrs = dialBackAddrs();
    if (addrs.empty())
        co_return fail<AutonatMessage>("no address worth a dial-back");
    // Named before the co_await: g++ 12 mishandles braced lists and literals made inside one.
    std::vector<std::string> protocols(1, std::string(AutonatMessage::kProtocol));
    std::string what("autonat request");
    auto opened = co_await m_host->newStream(context, peer, std::move(protocols));
    if (!opened)
        co_return failWith<AutonatMessage>(opened.error().wrap("autonat stream"));
    auto stream = opened.value();
    AutonatMessage dial;
    dial.type = AutonatMessage::Type::Dial;
    dial.peer = m_host->id().bytes();
    dial.addrs = addrs;
    // The limit covers the request and its answer; opening the stream above runs under the
    // caller's context alone.
    auto answer = co_await within(context.withTimeout(kRequestLimit), talk(stream, dial.encode()), std::move(what));
    if (answer && answer.value().type != AutonatMessage::Type::DialResponse)
        answer = fail<AutonatMessage>("autonat answer is not a dial response");
    // An answer of the wrong type has become a failure by now, so it resets the stream too.
    if (answer)
        co_await stream->close();
    else
        stream->reset();
    co_return answer;
}

asio::awaitable<P2pResult<AutonatMessage>> AutonatClient::ask(Context context, PeerId peer)
{
    auto self = shared_from_this();
    {
        // Registered before the request goes out, because the server's dial-back can arrive ahead
        // of its answer and awaitingDialBack() must already say yes.
        std::lock_guard lock(m_mutex);
        m_askedLately.insert(peer);
        m_inFlight.insert(peer);
    }
    auto answer = co_await exchange(context, peer);
    {
        std::lock_guard lock(m_mutex);
        // Erasing by iterator removes one entry; erasing by key would also drop a second request
        // to the same peer that is still waiting.
        m_inFlight.erase(m_inFlight.find(peer));
    }
    // Called without the lock, so the callback may call reachability(), which takes the same
    // non-recursive mutex.
    if (m_options.answered)
        m_options.answered(peer, answer);
    // Failed requests, refusals and server errors say nothing about reachability; they stay
    // Unknown, which record() ignores.
    Reachability seen = Reachability::Unknown;
    if (answer && answer.value().status == AutonatMessage::Status::Ok)
        seen = Reachability::Public;
    else if (answer && answer.value().status == AutonatMessage::Status::DialError)
        seen = Reachability::Private;
    bool changed = false;
    Reachability now;
    {
        std::lock_guard lock(m_mutex);
        changed = m_votes.record(seen);
        now = m_votes.status();
    }
    if (changed && m_options.changed)
        m_options.changed(now);
    co_return answer;
}

asio::awaitable<void> AutonatClient::run()
{
    auto self = shared_from_this();
    co_await (pause(m_options.bootDelay) || m_life.wait());
    while (!m_life.cancelled()) {
        bool voted = false;
        std::size_t asked = 0;
        for (const auto &peer : servers()) {
            if (m_life.cancelled() || asked >= kServersPerRound)
                break;
            // Counted before the answer is known, so failed requests use up the round's limit as
            // well.
            ++asked;
            auto answer = co_await ask(m_life, peer);
            if (answer
                && (answer.value().status == AutonatMessage::Status::Ok || answer.value().status == AutonatMessage::Status::DialError)) {
                voted = true;
                break;
            }
        }
        if (asked > 0) {
            std::lock_guard lock(m_mutex);
            // Bounds the set: at 65 entries it is emptied and every server counts as fresh again.
            if (m_askedLately.size() > 64)
                m_askedLately.clear();
        }
        const bool known = reachability() != Reachability::Unknown;
        // A known status alone does not earn the long pause. If it is Public but this round's
        // servers all refused, the next round comes after retryPeriod.
        const auto wait = voted && known ? m_options.refreshPeriod : m_options.retryPeriod;
        // While nothing is known a newly identified server ends the wait early.
        if (known)
            co_await (pause(wait) || m_life.wait());
        else
            co_await (pause(wait) || m_wake->wait() || m_life.wait());
    }
}

} // namespace ruzoda::p2p
