#include "p2p/Protocols/Kad/KadDht.h"

#include <algorithm>
#include <set>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "p2p/Core/AsyncSignal.h"
#include "p2p/Core/ByteStream.h"
#include "p2p/Core/TaskLog.h"
#include "p2p/Host/Host.h"

namespace ruzoda::p2p
{

using namespace asio::experimental::awaitable_operators;

namespace
{
constexpr std::uint8_t kCidV1 = 0x01;
constexpr std::uint8_t kRawCodec = 0x55;
constexpr std::uint8_t kSha256Code = 0x12;
constexpr std::uint8_t kSha256Length = 0x20;

// Built outside the coroutines: a braced list inside one trips GCC 12.
std::vector<std::string> kadProtocols()
{
    return std::vector<std::string>(1, std::string(KadMessage::kProtocolId));
}

// Over TCP, or over QUIC where this host has a QUIC socket of the address's family.
bool dialable(const Host &host, const std::vector<Multiaddr> &addrs)
{
    return std::any_of(addrs.begin(), addrs.end(), [&](const Multiaddr &a) { return host.canDialDirect(a); });
}
} // namespace

// The state of one iterative walk, shared by its askers on the host's executor.
struct KadDht::Lookup {
    enum class State { Fresh, Asking, Answered, Failed };
    struct Candidate {
        PeerId id;
        KadKey key;
        State state = State::Fresh;
    };
    KadMessage::Type type;
    Bytes key;
    KadKey target;
    std::function<bool(const PeerId &, const KadMessage &)> onAnswer;
    std::vector<Candidate> candidates; // closest first
    std::set<PeerId> seen;
    std::size_t asking = 0;
    // Counts finished askers: one that ends before the walk waits (a dial refused at once) is seen.
    std::size_t finished = 0;
    bool done = false;
    AsyncSignal wake;

    explicit Lookup(const asio::any_io_executor &executor)
        : wake(executor)
    {
    }
    void offer(const PeerId &peer)
    {
        if (!seen.insert(peer).second)
            return;
        Candidate c { peer, kadKeyOf(peer) };
        auto at = std::upper_bound(candidates.begin(), candidates.end(), c,
            [&](const Candidate &a, const Candidate &b) { return kadCloser(a.key, b.key, target); });
        if (static_cast<std::size_t>(at - candidates.begin()) >= kMaxCandidates)
            return;
        candidates.insert(at, std::move(c));
        if (candidates.size() > kMaxCandidates)
            candidates.pop_back();
    }
    // The closest candidates that have not failed, at most kClosest.
    std::vector<Candidate *> front()
    {
        std::vector<Candidate *> out;
        for (auto &c : candidates) {
            if (c.state == State::Failed)
                continue;
            out.push_back(&c);
            if (out.size() == kClosest)
                break;
        }
        return out;
    }
};

std::shared_ptr<KadDht> KadDht::create(std::shared_ptr<Host> host, Options options)
{
    return std::shared_ptr<KadDht>(new KadDht(std::move(host), std::move(options)));
}

KadDht::KadDht(std::shared_ptr<Host> host, Options options)
    : m_host(std::move(host))
    , m_options(std::move(options))
    , m_table(m_host->id())
    , m_life(Context::background().withCancel())
{
}

Bytes KadDht::keyOfName(std::string_view name)
{
    const Digest digest = sha256(toBytes(name));
    Bytes out { kSha256Code, kSha256Length };
    out.insert(out.end(), digest.begin(), digest.end());
    return out;
}

Bytes KadDht::cidOfName(std::string_view name)
{
    Bytes out { kCidV1, kRawCodec };
    append(out, keyOfName(name));
    return out;
}

void KadDht::close()
{
    m_life.cancel();
}

asio::awaitable<void> KadDht::sleep(std::chrono::steady_clock::duration d)
{
    if (m_options.sleep) {
        co_await m_options.sleep(d);
        co_return;
    }
    asio::steady_timer timer(m_host->executor(), d);
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

void KadDht::peerIdentified(const PeerId &peer)
{
    if (m_host->peerstore().supports(peer, std::string(KadMessage::kProtocolId)))
        m_table.add(peer);
}

void KadDht::learn(const KadMessage::Peer &peer)
{
    if (peer.id == m_host->id() || peer.addrs.empty())
        return;
    m_host->peerstore().addAddrs(peer.id, peer.addrs, kAddrTtl);
}

asio::awaitable<P2pResult<KadMessage>> KadDht::request(Context context, PeerId peer, KadMessage message)
{
    auto self = shared_from_this();
    auto limit = context.withTimeout(kRequestLimit);
    auto stream = co_await m_host->newStream(limit, peer, kadProtocols());
    if (!stream)
        co_return failWith<KadMessage>(stream.error());
    auto s = stream.value();
    auto exchange = [&]() -> asio::awaitable<P2pResult<KadMessage>> {
        if (auto w = co_await writeLengthPrefixed(*s, message.encode()); !w)
            co_return failWith<KadMessage>(w.error());
        if (message.type == KadMessage::Type::AddProvider)
            co_return KadMessage {};
        auto body = co_await readLengthPrefixed(*s, KadMessage::kMaxMessage);
        if (!body)
            co_return failWith<KadMessage>(body.error());
        co_return KadMessage::decode(body.value());
    };
    auto answer = co_await within(limit, exchange(), "dht request");
    if (!answer) {
        s->reset();
        co_return answer;
    }
    co_await s->close();
    co_return answer;
}

asio::awaitable<void> KadDht::ask(std::shared_ptr<Lookup> walk, Context context, PeerId peer)
{
    auto self = shared_from_this();
    KadMessage message;
    message.type = walk->type;
    message.key = walk->key;
    auto answer = co_await request(context, peer, std::move(message));
    --walk->asking;
    ++walk->finished;
    auto it = std::find_if(walk->candidates.begin(), walk->candidates.end(),
        [&](const Lookup::Candidate &c) { return c.id == peer; });
    if (!answer || answer.value().type != walk->type) {
        if (it != walk->candidates.end())
            it->state = Lookup::State::Failed;
        m_table.remove(peer);
        walk->wake.notify();
        co_return;
    }
    if (it != walk->candidates.end())
        it->state = Lookup::State::Answered;
    // It answered the protocol: a DHT server worth keeping.
    m_table.add(peer);
    const KadMessage &m = answer.value();
    for (const auto &p : m.closerPeers) {
        if (p.id == m_host->id() || !dialable(*m_host, p.addrs))
            continue;
        learn(p);
        if (!walk->done)
            walk->offer(p.id);
    }
    for (const auto &p : m.providerPeers)
        learn(p);
    if (!walk->done && walk->onAnswer && walk->onAnswer(peer, m))
        walk->done = true;
    walk->wake.notify();
}

asio::awaitable<std::vector<PeerId>> KadDht::lookup(Context context,
    KadMessage::Type type,
    Bytes key,
    std::function<bool(const PeerId &, const KadMessage &)> onAnswer)
{
    auto self = shared_from_this();
    auto walk = std::make_shared<Lookup>(m_host->executor());
    walk->type = type;
    walk->key = key;
    walk->target = kadKeyOf(key);
    walk->onAnswer = std::move(onAnswer);
    // The walk ends with the caller's context and with the DHT.
    auto life = context.withCancel();
    struct EndWalk {
        Context c;
        ~EndWalk()
        {
            c.cancel();
        }
    } end { life };
    for (const auto &peer : m_table.closest(walk->target, kClosest))
        walk->offer(peer);
    if (walk->candidates.empty())
        for (const auto &b : m_options.bootstrap) {
            m_host->peerstore().addAddrs(b.id, b.addrs, kAddrTtl);
            if (b.id != m_host->id())
                walk->offer(b.id);
        }
    while (!walk->done && !life.cancelled() && !life.expired() && !m_life.cancelled()) {
        auto front = walk->front();
        std::vector<PeerId> next;
        for (auto *c : front) {
            if (walk->asking >= kAlpha)
                break;
            if (c->state != Lookup::State::Fresh)
                continue;
            c->state = Lookup::State::Asking;
            ++walk->asking;
            next.push_back(c->id);
        }
        const bool settled = std::all_of(
            front.begin(), front.end(), [](const Lookup::Candidate *c) { return c->state == Lookup::State::Answered; });
        // Spawned only now: an asker may change the candidates, which `front` points into.
        const std::size_t finishedBefore = walk->finished;
        for (const auto &peer : next)
            asio::co_spawn(m_host->executor(), ask(walk, life, peer), logTaskFailure);
        if (walk->finished != finishedBefore)
            continue;
        if (walk->asking == 0 && (settled || front.empty()))
            break;
        if (walk->asking == 0)
            continue; // fresh candidates remain: ask them
        co_await (walk->wake.wait() || life.wait() || m_life.wait());
    }
    walk->done = true;
    std::vector<PeerId> out;
    for (const auto &c : walk->candidates)
        if (c.state == Lookup::State::Answered && out.size() < kClosest)
            out.push_back(c.id);
    co_return out;
}

asio::awaitable<void> KadDht::bootstrap(Context context)
{
    auto self = shared_from_this();
    auto host = m_host;
    auto pending = std::make_shared<std::size_t>(m_options.bootstrap.size());
    auto wake = std::make_shared<AsyncSignal>(host->executor());
    for (const auto &b : m_options.bootstrap) {
        asio::co_spawn(
            host->executor(),
            [](std::shared_ptr<KadDht> dht, Context c, AddrInfo info, std::shared_ptr<std::size_t> left,
                std::shared_ptr<AsyncSignal> signal) -> asio::awaitable<void> {
                if (info.id != dht->m_host->id()
                    && co_await dht->m_host->connect(c.withTimeout(kBootstrapDialLimit), info))
                    dht->m_table.add(info.id);
                --*left;
                signal->notify();
            }(self, context, b, pending, wake),
            logTaskFailure);
    }
    while (*pending > 0 && !context.cancelled() && !context.expired())
        co_await (wake->wait() || context.wait());
    std::function<bool(const PeerId &, const KadMessage &)> none;
    Bytes ownKey = m_host->id().bytes();
    co_await lookup(context, KadMessage::Type::FindNode, std::move(ownKey), std::move(none));
}

asio::awaitable<P2pResult<AddrInfo>> KadDht::findPeer(Context context, PeerId peer)
{
    auto self = shared_from_this();
    if (m_host->network().connectedness(peer) == Connectedness::Connected) {
        AddrInfo known;
        known.id = peer;
        known.addrs = m_host->peerstore().addrs(peer);
        if (!known.addrs.empty())
            co_return known;
    }
    // Callbacks are named before the co_await: g++ 12 destroys a temporary made in one twice.
    std::optional<AddrInfo> found;
    std::function<bool(const PeerId &, const KadMessage &)> onAnswer =
        [&found, peer, host = m_host](const PeerId &, const KadMessage &answer) {
            for (const auto &p : answer.closerPeers)
                if (p.id == peer && dialable(*host, p.addrs)) {
                    found = AddrInfo { p.id, p.addrs };
                    return true;
                }
            return false;
        };
    Bytes key = peer.bytes();
    co_await lookup(context, KadMessage::Type::FindNode, std::move(key), std::move(onAnswer));
    if (!found)
        co_return fail<AddrInfo>("peer not found in the dht: " + peer.toString());
    co_return *found;
}

asio::awaitable<void> KadDht::findProviders(
    Context context, Bytes key, std::function<bool(const AddrInfo &)> found)
{
    auto self = shared_from_this();
    std::set<PeerId> told;
    bool stop = false;
    std::function<bool(const PeerId &, const KadMessage &)> onAnswer =
        [&, self](const PeerId &, const KadMessage &answer) {
            for (const auto &p : answer.providerPeers) {
                if (stop || p.id == m_host->id() || p.addrs.empty() || told.size() >= kMaxProviders)
                    continue;
                if (!told.insert(p.id).second)
                    continue;
                if (!found(AddrInfo { p.id, p.addrs }))
                    stop = true;
            }
            return stop || told.size() >= kMaxProviders;
        };
    co_await lookup(context, KadMessage::Type::GetProviders, std::move(key), std::move(onAnswer));
}

asio::awaitable<std::size_t> KadDht::provide(Context context, Bytes key)
{
    auto self = shared_from_this();
    std::function<bool(const PeerId &, const KadMessage &)> none;
    const auto closest = co_await lookup(context, KadMessage::Type::FindNode, key, std::move(none));
    KadMessage message;
    message.type = KadMessage::Type::AddProvider;
    message.key = key;
    KadMessage::Peer me;
    me.id = m_host->id();
    me.addrs = m_options.ownAddrs ? m_options.ownAddrs() : m_host->addrs();
    if (me.addrs.size() > KadMessage::kMaxAddrsPerPeer)
        me.addrs.resize(KadMessage::kMaxAddrsPerPeer);
    message.providerPeers.push_back(me);
    auto left = std::make_shared<std::size_t>(closest.size());
    auto took = std::make_shared<std::size_t>(0);
    auto wake = std::make_shared<AsyncSignal>(m_host->executor());
    for (const auto &peer : closest)
        asio::co_spawn(
            m_host->executor(),
            [](std::shared_ptr<KadDht> dht, Context c, PeerId p, KadMessage m, std::shared_ptr<std::size_t> remaining,
                std::shared_ptr<std::size_t> accepted, std::shared_ptr<AsyncSignal> signal) -> asio::awaitable<void> {
                if (co_await dht->request(c, p, std::move(m)))
                    ++*accepted;
                --*remaining;
                signal->notify();
            }(self, context, peer, message, left, took, wake),
            logTaskFailure);
    while (*left > 0 && !context.cancelled() && !context.expired())
        co_await (wake->wait() || context.wait());
    co_return *took;
}

asio::awaitable<void> KadDht::keepProviding(Context context, Bytes key)
{
    auto self = shared_from_this();
    while (!context.cancelled() && !m_life.cancelled()) {
        const std::size_t took = co_await provide(context, key);
        if (context.cancelled() || m_life.cancelled())
            co_return;
        co_await (sleep(took > 0 ? kProvideRenew : kProvideRetry) || context.wait() || m_life.wait());
    }
}

} // namespace ruzoda::p2p
