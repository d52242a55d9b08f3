#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "p2p/Core/ByteStream.h"
#include "p2p/Core/Error.h"
#include "p2p/Crypto/Hash.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda
{

// What one device tells the other about itself while pairing.
struct PairFacts {
    std::string name;
    std::string version;
    std::string product; // "velmora", or "ruzoda" for the companion product
    std::string appId;
    std::vector<std::string> caps;
};

// The typed code as the proofs use it: trimmed, without hyphens, blanks and tabs, upper case. Look-alike
// characters are not mapped.
p2p::Bytes normalizeCode(std::string_view code);
// HMAC-SHA-256 keyed with the normalised code over the nonce, then the two ids' byte forms.
p2p::Digest proof(p2p::BytesView code, p2p::BytesView nonce, const p2p::PeerId &first, const p2p::PeerId &second);
// Equal lengths, then every byte, without stopping at the first difference.
bool proofsEqual(p2p::BytesView a, p2p::BytesView b);
// The six digits both devices show for this pair of devices, whichever side computes them.
std::string confirmCode(const p2p::PeerId &a, const p2p::PeerId &b);
// The initiator's two refusal texts: the device holds another code.
bool isProofRejection(const p2p::Error &error);
// The initiator's text for a responder that refused the attempt for its limits.
bool isPairLimitRefusal(const p2p::Error &error);

inline constexpr const char *kWrongCode = "wrong connecting code";
inline constexpr const char *kCodeRejected = "the other device rejected the connecting code";
// The responder refused the attempt for its limits; it answers so instead of closing unanswered.
inline constexpr const char *kPairLimited
    = "the other device is refusing pairing attempts for a few minutes after too many wrong tries — wait, then "
      "try again";
inline constexpr const char *kTwoRuzodas =
    "two Ruzodas can't connect to each other — connect a Ruzoda to Velmora (the Mac app) instead";

// The responder's attempt limits, per source: five counted attempts from one peer identity, or ten from
// one address (identities cost nothing to make), lock that source out for 300 seconds. Every proof the
// responder sends counts at once and a correct answer takes it back, so an initiator that stops after
// seeing the proof pays the same as one that guessed wrong. Past thirty counted attempts of all sources
// within a 600-second window, one counted attempt locks its source out at once; a source with no
// failure is still served, so a device with the right code pairs through any flood from elsewhere.
// Not locked: the node calls it under its own mutex.
class PairLimiter
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kPeerFailures = 5;
    static constexpr int kAddressFailures = 10;
    static constexpr int kGlobalFailures = 30;
    static constexpr auto kLockOut = std::chrono::seconds(300);
    static constexpr auto kWindow = std::chrono::seconds(600);

    // `address` is where the attempt comes from (its host part), empty when unknown.
    bool allowed(const p2p::PeerId &peer, const std::string &address, Clock::time_point now);
    void noteFailure(const p2p::PeerId &peer, const std::string &address, Clock::time_point now);
    // A proved attempt: its count is taken back and the source's failures and lock-out are cleared.
    void noteSuccess(const p2p::PeerId &peer, const std::string &address);

private:
    template <typename Key> struct Source {
        std::map<Key, int> failures;
        std::map<Key, Clock::time_point> lockUntil;
    };
    template <typename Key> static bool lockedOut(Source<Key> &source, const Key &key, Clock::time_point now);
    template <typename Key>
    static void charge(Source<Key> &source, const Key &key, int limit, bool pastCeiling, Clock::time_point now);
    void restartWindowIfDue(Clock::time_point now);

    std::optional<Clock::time_point> m_windowStart;
    int m_global = 0;
    Source<p2p::PeerId> m_peers;
    Source<std::string> m_addresses;
};

// The initiator's side of the exchange on an open pair stream: hello, proof check, finish, result. On
// success the responder's facts (from its result, else from its response); an empty name is "Device".
asio::awaitable<p2p::P2pResult<PairFacts>> runPairInitiator(p2p::ByteStream &stream,
    const p2p::PeerId &self,
    const p2p::PeerId &responder,
    std::string_view code,
    const PairFacts &own);

// How the responder's exchange ended.
enum class PairEnd {
    Closed, // bad input, a failed read or write, two Ruzodas: nothing more is said
    Limited, // the attempt limits: answered with OK false in place of a proof
    Refused, // a wrong proof, answered with OK false
    Proved, // the right code: OK true was sent
};

struct PairResponse {
    PairEnd end = PairEnd::Closed;
    PairFacts hello; // the initiator's facts, for pinning or the pending entry
};

// The responder's pairing window as read when the stream arrived.
struct PairWindow {
    std::string code;
    bool open = false;
    bool paused = false;
};

// Calls into the node during the responder's exchange.
struct PairResponderHooks {
    std::function<bool()> allowed; // the attempt limits, asked once the window admits the stream
    std::function<void()> countAttempt; // right before the proof is sent
    std::function<void()> proved; // the answer was right
    std::function<asio::awaitable<void>()> penalty; // before a refusal
};

// The responder's side on an incoming pair stream. A paused device, a closed window or no code close
// the stream before anything is read; the limits answer OK false (no proof) before anything is read.
asio::awaitable<PairResponse> runPairResponder(p2p::ByteStream &stream,
    const p2p::PeerId &self,
    const p2p::PeerId &initiator,
    const PairWindow &window,
    const PairFacts &own,
    const PairResponderHooks &hooks);

} // namespace ruzoda
