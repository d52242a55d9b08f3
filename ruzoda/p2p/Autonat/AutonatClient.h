#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <asio/awaitable.hpp>

#include "p2p/Autonat/AutonatMessage.h"
#include "p2p/Core/Context.h"
#include "p2p/Multiaddr/Multiaddr.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda::p2p
{

class AsyncSignal;
class Host;

// Whether peers outside can dial this host: public (a dial-back arrived), private (dial-backs failed)
// or unknown (nobody has answered usefully yet).
enum class Reachability { Unknown, Public, Private };
std::string_view reachabilityName(Reachability r);

// The answers so far, weighed so that one odd answer does not flip a settled status: an answer that
// agrees raises the confidence (up to kMaxConfidence), one that disagrees lowers it, and only an answer
// that disagrees at confidence zero changes the status. The first answer sets it.
class ReachabilityVotes
{
public:
    static constexpr int kMaxConfidence = 3;
    // `seen` is Public or Private (Unknown is ignored); true when the status changed.
    bool record(Reachability seen);
    Reachability status() const
    {
        return m_status;
    }
    int confidence() const
    {
        return m_confidence;
    }

private:
    Reachability m_status = Reachability::Unknown;
    int m_confidence = 0;
};

// The client of AutoNAT v1 (/libp2p/autonat/1.0.0): asks connected peers that offer the protocol to
// dial this host back at its addresses, and keeps the reachability their answers give. The service
// side is not offered.
class AutonatClient final : public std::enable_shared_from_this<AutonatClient>
{
public:
    // A server dials each address with a time limit of its own: its answer may take a while.
    static constexpr auto kRequestLimit = std::chrono::seconds(60);
    // Servers asked in one round until one of them answers OK or E_DIAL_ERROR.
    static constexpr std::size_t kServersPerRound = 3;

    struct Options {
        // Which of the host's addresses are worth a dial-back (the default: TCP, or QUIC where the host
        // listens on QUIC, neither relayed nor loopback nor unspecified).
        std::function<bool(const Multiaddr &)> usable;
        // Each change of the status.
        std::function<void(Reachability)> changed;
        // Each answer a server gave (or why asking it failed).
        std::function<void(const PeerId &, const P2pResult<AutonatMessage> &)> answered;
        // The first round waits this long (identify and observed addresses first).
        std::chrono::steady_clock::duration bootDelay = std::chrono::seconds(15);
        // The pause after a round while the status is unknown, and once it is known.
        std::chrono::steady_clock::duration retryPeriod = std::chrono::seconds(90);
        std::chrono::steady_clock::duration refreshPeriod = std::chrono::minutes(15);
    };

    static std::shared_ptr<AutonatClient> create(std::shared_ptr<Host> host, Options options);
    ~AutonatClient();
    // Starts the rounds on the host's executor.
    void start();
    void close();

    Reachability reachability() const;
    // Whether a DIAL to the peer awaits its answer (its dial-back connection is expected).
    bool awaitingDialBack(const PeerId &peer) const;
    // Identify with the peer completed: while the status is unknown a peer offering the protocol
    // starts a round at once (after the boot delay).
    void peerIdentified(const PeerId &peer);

    // The addresses a DIAL carries: the host's usable ones, and those peers observed it at on one of
    // its listen ports (whether a NAT lets dials in there is what the server finds out).
    std::vector<Multiaddr> dialBackAddrs() const;
    // One DIAL to the peer and its answer; the answer is also weighed into the status.
    asio::awaitable<P2pResult<AutonatMessage>> ask(Context context, PeerId peer);

private:
    AutonatClient(std::shared_ptr<Host> host, Options options);
    bool usable(const Multiaddr &addr) const;
    // Connected peers offering the protocol over a direct connection, those not asked lately first.
    std::vector<PeerId> servers() const;
    asio::awaitable<P2pResult<AutonatMessage>> exchange(Context context, PeerId peer);
    asio::awaitable<void> run();

    std::shared_ptr<Host> m_host;
    Options m_options;
    Context m_life;
    std::unique_ptr<AsyncSignal> m_wake;
    mutable std::mutex m_mutex;
    ReachabilityVotes m_votes;
    std::set<PeerId> m_askedLately;
    std::multiset<PeerId> m_inFlight;
};

} // namespace ruzoda::p2p
