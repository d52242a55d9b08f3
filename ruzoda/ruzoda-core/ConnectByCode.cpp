#include <set>

#include <asio/experimental/awaitable_operators.hpp>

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

} // namespace

// Tries every device that could hold the code, pass after pass, until one pairs or the context ends.
// Only the local network's finds are candidates in this build: without a DHT nothing is found by the
// code's key, and the broker route comes with internet mode.
asio::awaitable<Result<PairedPeer, PairFailure>> Node::connectByCode(Context context, std::string code, LogFn logFn)
{
    using Out = Result<PairedPeer, PairFailure>;
    const auto say = [&](const std::string &line) {
        if (logFn)
            logFn(line);
    };
    // Peers known to advertise the code's key; filled by the DHT and broker searches where they exist.
    std::map<PeerId, std::vector<p2p::Multiaddr>> codeFound;
    std::set<PeerId> refused;
    bool sawCandidate = false;
    bool pairFailed = false;
    bool codeFoundRefused = false;
    bool codeFoundFailed = false;
    auto host = m_host;
    while (!context.cancelled() && !context.expired()) {
        std::vector<p2p::AddrInfo> candidates = discovered();
        for (const auto &[id, addrs] : codeFound)
            candidates.push_back({ id, addrs });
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
            const bool viaCode = codeFound.count(candidate.id) > 0;
            if (isProofRejection(name.error())) {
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
