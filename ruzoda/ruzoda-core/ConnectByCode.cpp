#include <mutex>
#include <set>

#include <asio/experimental/awaitable_operators.hpp>

#include "p2p/Core/TaskLog.h"
#include "ruzoda-core/Node.h"
#include "ruzoda-core/Pair.h"
#include "ruzoda-core/PeerText.h"

namespace ruzoda
{

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace
{

constexpr auto kPassPause = 1s;
constexpr auto kBrokerPollPeriod = 3s;

// Devices known to advertise the code's key, shared by the search task and the passes.
struct CodeFinds {
    std::mutex mutex;
    std::map<PeerId, std::vector<p2p::Multiaddr>> peers;
};

// Cancels the searches when the attempt ends, whichever way it ends.
struct CancelAtEnd {
    Context context;
    ~CancelAtEnd()
    {
        context.cancel();
    }
};

// Asks the broker for the code's key at once and every 3 seconds until the attempt ends.
asio::awaitable<void> searchBroker(std::weak_ptr<Node> weak,
    LoopClock clock,
    Context search,
    std::string code,
    std::shared_ptr<CodeFinds> finds,
    LogFn logFn)
{
    std::set<PeerId> announced;
    while (!search.cancelled() && !search.expired()) {
        std::vector<p2p::AddrInfo> peers;
        {
            auto node = weak.lock();
            if (!node)
                co_return;
            peers = co_await node->lookupRendezvous(code);
        }
        if (search.cancelled())
            co_return;
        for (const auto &peer : peers) {
            {
                std::lock_guard lock(finds->mutex);
                finds->peers[peer.id] = peer.addrs;
            }
            if (announced.insert(peer.id).second && logFn)
                logFn("connect-by-code: rendezvous broker found " + shortPeer(peer.id));
        }
        co_await (clock.sleep(kBrokerPollPeriod) || search.wait());
    }
}

// One DHT search for the code's key per attempt; it ends when the lookup completes or the attempt ends.
asio::awaitable<void> searchDht(std::weak_ptr<Node> weak, Context search, std::string code,
    std::shared_ptr<CodeFinds> finds, LogFn logFn)
{
    auto node = weak.lock();
    if (!node)
        co_return;
    std::function<void(const p2p::AddrInfo &)> found = [finds, logFn](const p2p::AddrInfo &peer) {
        {
            std::lock_guard lock(finds->mutex);
            finds->peers[peer.id] = peer.addrs;
        }
        if (logFn)
            logFn("connect-by-code: DHT found " + shortPeer(peer.id) + " advertising the code");
    };
    (void)co_await node->findByCode(search, std::move(code), std::move(found));
}

} // namespace

// Tries every device that could hold the code, pass after pass, until one pairs or the context ends:
// the local network's finds, then the devices that advertise the code's key on the DHT and those the
// broker lists under it (with auto-detect on).
asio::awaitable<Result<PairedPeer, PairFailure>> Node::connectByCode(Context context, std::string code, LogFn logFn)
{
    using Out = Result<PairedPeer, PairFailure>;
    const auto say = [&](const std::string &line) {
        if (logFn)
            logFn(line);
    };
    auto finds = std::make_shared<CodeFinds>();
    const CancelAtEnd searches { context.withCancel() };
    if (dht())
        asio::co_spawn(m_executor, searchDht(weak_from_this(), searches.context, code, finds, logFn), p2p::logTaskFailure);
    if (autoDetectOn())
        asio::co_spawn(m_executor,
            searchBroker(weak_from_this(), m_options.clock, searches.context, code, finds, logFn),
            p2p::logTaskFailure);
    std::set<PeerId> refused;
    bool sawCandidate = false;
    bool pairFailed = false;
    bool codeFoundRefused = false;
    bool codeFoundFailed = false;
    bool limited = false;
    auto host = m_host;
    while (!context.cancelled() && !context.expired()) {
        std::vector<p2p::AddrInfo> candidates = discovered();
        {
            std::lock_guard lock(finds->mutex);
            for (const auto &[id, addrs] : finds->peers)
                candidates.push_back({ id, addrs });
        }
        if (!candidates.empty())
            sawCandidate = true;
        for (const auto &candidate : candidates) {
            if (refused.count(candidate.id) > 0)
                continue;
            if (!co_await host->connect(context, candidate))
                continue;
            auto name = co_await pair(context, candidate.id, code);
            if (name) {
                say("connect-by-code: SUCCESS with " + shortPeer(candidate.id) + " (\"" + name.value() + "\")");
                co_return Out(PairedPeer { candidate.id, name.value() });
            }
            pairFailed = true;
            bool viaCode = false;
            {
                std::lock_guard lock(finds->mutex);
                viaCode = finds->peers.count(candidate.id) > 0;
            }
            if (isPairLimitRefusal(name.error())) {
                // Holding back for its attempt limits: trying it again within this attempt can't help.
                refused.insert(candidate.id);
                limited = true;
            } else if (isProofRejection(name.error())) {
                refused.insert(candidate.id);
                codeFoundRefused = codeFoundRefused || viaCode;
            } else {
                codeFoundFailed = codeFoundFailed || viaCode;
            }
            say("connect-by-code: " + shortPeer(candidate.id) + " pair error (viaDHT=" + (viaCode ? "true" : "false")
                + "): " + name.error().text);
            if (context.cancelled() || context.expired())
                break;
        }
        if (limited)
            co_return Out::failure({ kPairLimited, "" });
        co_await (m_options.clock.sleep(kPassPause) || context.wait());
    }
    if (codeFoundRefused)
        co_return Out::failure({ "wrong connecting code — re-check it's typed exactly as shown on the other device "
                                 "(the code changes if it's rotated or the app restarts)",
            "wrong-code" });
    if (codeFoundFailed)
        co_return Out::failure(
            { "found the device with that code, but couldn't connect to it — it's likely behind carrier NAT (a mobile "
              "hotspot can't accept incoming connections). On THAT device, enter THIS device's connecting code "
              "instead so it connects out",
                "unreachable" });
    if (pairFailed || sawCandidate)
        co_return Out::failure(
            { "couldn't reach the device with that code — make sure both are on the same Wi-Fi (no VPN, guest "
              "network, or AP/client isolation), the other device is still showing this exact code, then try again",
                "" });
    co_return Out::failure({ "no device found — make sure Ruzoda / Velmora is open on the other device, both are on "
                             "the same Wi-Fi (or 'Find each other automatically' is on for both), and Local Network "
                             "access is granted",
        "" });
}

} // namespace ruzoda
