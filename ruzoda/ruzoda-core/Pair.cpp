/*
 * Lets two devices prove to each other, over a stream, that they know the same code. The initiator
 * sends a nonce and its facts; the responder answers with an HMAC over that nonce plus a nonce of
 * its own; the initiator checks this, sends its proof over the second nonce, and is told whether
 * it was accepted. The responder holds back its name and version until then. It reaches its limits
 * through hooks, while PairLimiter keeps failure counts and lock-outs per peer and per address,
 * with a shared count across all of them.
 */
#include "ruzoda-core/Pair.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "p2p/Encoding/Base64.h"
#include "ruzoda-core/DeviceName.h"
#include "ruzoda-core/Identity.h"
#include "ruzoda-core/JsonFrame.h"

namespace ruzoda
{

namespace
{

using nlohmann::json;
using p2p::Bytes;
using p2p::P2pResult;

// This side sends 24 bytes, while the responder accepts a hello nonce of 16 or more.
constexpr std::size_t kNonceBytes = 24;
constexpr std::size_t kMinNonceBytes = 16;
// Never changed: every device that pairs with this one computes the same digits with it.
constexpr std::string_view kConfirmLabel = "velmora-ruzoda/confirm/v1\n";

P2pResult<Bytes> freshNonce()
{
    auto random = secureRandomBytes(kNonceBytes);
    if (!random)
        return p2p::fail<Bytes>("no secure random bytes for a nonce");
    return P2pResult<Bytes>(p2p::toBytes(*random));
}

json bytesJson(p2p::BytesView bytes)
{
    return p2p::Base64::encode(bytes);
}

// An empty list goes out as null, which Reader takes for an absent member and reads back as an
// empty list.
json capsJson(const std::vector<std::string> &caps)
{
    return caps.empty() ? json(nullptr) : json(caps);
}

// A message member read strictly: a present member of the wrong type makes the whole message bad.
class Reader
{
public:
    // Keeps a reference, so the message must outlive the reader. Getters return an empty value
    // both for a missing member and for a bad one; callers therefore read what they need and then
    // check ok() before trusting any of it. A message that isn't an object starts out not ok.
    explicit Reader(const json &message)
        : m_message(message)
        , m_ok(message.is_object())
    {
    }
    bool ok() const
    {
        return m_ok;
    }
    std::string text(const char *key)
    {
        const json *v = find(key);
        if (!v)
            return {};
        if (!v->is_string())
            return bad<std::string>();
        return v->get<std::string>();
    }
    Bytes bytes(const char *key)
    {
        const json *v = find(key);
        if (!v)
            return {};
        if (!v->is_string())
            return bad<Bytes>();
        // Text that isn't valid Base64 spoils the message just as a wrong type does.
        auto decoded = p2p::Base64::decode(v->get<std::string>());
        if (!decoded)
            return bad<Bytes>();
        return decoded.value();
    }
    bool flag(const char *key)
    {
        const json *v = find(key);
        if (!v)
            return false;
        if (!v->is_boolean())
            return bad<bool>();
        return v->get<bool>();
    }
    std::vector<std::string> texts(const char *key)
    {
        const json *v = find(key);
        if (!v)
            return {};
        if (!v->is_array())
            return bad<std::vector<std::string>>();
        std::vector<std::string> out;
        for (const auto &item : *v) {
            // One wrong item rejects the list and the message: ["a", 1] gives an empty list and
            // ok() false.
            if (!item.is_string())
                return bad<std::vector<std::string>>();
            out.push_back(item.get<std::string>());
        }
        return out;
    }

private:
    // Absent and null members read as empty.
    const json *find(const char *key) const
    {
        if (!m_ok)
            return nullptr;
        auto it = m_message.find(key);
        return it == m_message.end() || it->is_null() ? nullptr : &*it;
    }
    template <typename T> T bad()
    {
        // Never set back to true, and find returns null from here on, so later getters yield empty
        // values.
        m_ok = false;
        return T {};
    }
    const json &m_message;
    bool m_ok;
};

PairFacts readFacts(Reader &r)
{
    PairFacts facts;
    facts.name = peerNameFromWire(r.text("Name"));
    facts.version = r.text("Version");
    facts.product = r.text("Product");
    facts.appId = r.text("AppID");
    facts.caps = r.texts("Caps");
    return facts;
}

// One message of the exchange, read and checked; bad JSON or types are "bad pairing message".
asio::awaitable<P2pResult<json>> readMessage(p2p::ByteStream &stream)
{
    auto message = co_await readJSON(stream);
    if (!message)
        co_return message;
    if (!message.value().is_object())
        co_return p2p::fail<json>("bad pairing message");
    co_return message;
}

// The four messages, built outside the coroutines (braced JSON with string literals inside a coroutine
// trips GCC 12).
json helloMessage(p2p::BytesView nonce, const PairFacts &own)
{
    return { { "Nonce", bytesJson(nonce) },
        { "Name", own.name },
        { "Version", own.version },
        { "Product", own.product },
        { "AppID", own.appId },
        { "Caps", capsJson(own.caps) } };
}

// Sent before the initiator has proved anything, so name, version and caps stay blank until
// resultMessage. The product is given away in one case, "ruzoda", so that the other side can
// notice that both are the same product.
json respMessage(p2p::BytesView proofBytes, p2p::BytesView nonce, const PairFacts &own)
{
    return { { "Proof", bytesJson(proofBytes) },
        { "Nonce", bytesJson(nonce) },
        { "Name", "" },
        { "Version", "" },
        { "Product", own.product == "ruzoda" ? "ruzoda" : "" },
        { "AppID", own.appId },
        { "Caps", nullptr } };
}

json finishMessage(p2p::BytesView proofBytes)
{
    return { { "Proof", bytesJson(proofBytes) } };
}

// A refusal carries nothing but OK false; the facts follow a correct proof.
json resultMessage(bool accepted, const PairFacts &own)
{
    json result = { { "OK", accepted } };
    if (!accepted)
        return result;
    putNonEmpty(result, "Name", own.name);
    putNonEmpty(result, "Version", own.version);
    putNonEmpty(result, "Product", own.product);
    putNonEmpty(result, "AppID", own.appId);
    if (!own.caps.empty())
        result["Caps"] = own.caps;
    return result;
}

std::string firstNonEmpty(const std::string &a, const std::string &b)
{
    return a.empty() ? b : a;
}

} // namespace

// Makes codes typed in different ways give the same key: " ab-12 cd\n" loses its outer blanks,
// then the dash and the inner space, and ends as "AB12CD". Just a to z are raised, by arithmetic,
// so the locale has no say. Both sides must normalize alike or their proofs differ.
Bytes normalizeCode(std::string_view code)
{
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!code.empty() && blank(code.front()))
        code.remove_prefix(1);
    while (!code.empty() && blank(code.back()))
        code.remove_suffix(1);
    Bytes out;
    for (char c : code) {
        if (c == '-' || c == ' ' || c == '\t')
            continue;
        out.push_back(static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
    return out;
}

// The code is the HMAC key, and the data is the nonce followed by the two ids. Their order gives
// the direction: the prover comes first, so a proof received from one side can't be sent back as
// the other side's. Swapping the arguments on one side makes pairing fail.
p2p::Digest proof(p2p::BytesView code, p2p::BytesView nonce, const p2p::PeerId &first, const p2p::PeerId &second)
{
    Bytes data(nonce.begin(), nonce.end());
    p2p::append(data, first.bytes());
    p2p::append(data, second.bytes());
    return p2p::hmacSha256(code, data);
}

// Goes through all bytes without stopping at the first difference, so the time taken doesn't tell
// how much of a guess was right. A missing proof reads as empty and fails on its size.
bool proofsEqual(p2p::BytesView a, p2p::BytesView b)
{
    if (a.size() != b.size())
        return false;
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= a[i] ^ b[i];
    return diff == 0;
}

std::string confirmCode(const p2p::PeerId &a, const p2p::PeerId &b)
{
    std::string first = a.toString();
    std::string second = b.toString();
    // Sorting the ids lets both devices get the same digits whichever of them is `a`.
    if (second < first)
        std::swap(first, second);
    const std::string text = std::string(kConfirmLabel) + first + "\n" + second;
    const p2p::Digest digest = p2p::sha256(p2p::toBytes(text));
    // The first four digest bytes are read as a big-endian number, so the result doesn't depend on
    // the machine's byte order. Bytes 00 0f 42 41 give 1000001, which modulo 1000000 is 1 and
    // prints as "000001".
    const std::uint32_t n = (std::uint32_t(digest[0]) << 24) | (std::uint32_t(digest[1]) << 16)
        | (std::uint32_t(digest[2]) << 8) | std::uint32_t(digest[3]);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06u", unsigned(n % 1000000u));
    return digits;
}

// Recognizes the failure by its text, also inside a longer message, so the constants must stay the
// texts that runPairInitiator fails with.
bool isProofRejection(const p2p::Error &error)
{
    return error.text.find(kWrongCode) != std::string::npos || error.text.find(kCodeRejected) != std::string::npos;
}

bool isPairLimitRefusal(const p2p::Error &error)
{
    return error.text.find(kPairLimited) != std::string::npos;
}

// The window starts with the first call after the last one ran out; at exactly kWindow the old one
// still holds. Only the shared count is reset here, not those of peers or addresses.
void PairLimiter::restartWindowIfDue(Clock::time_point now)
{
    if (!m_windowStart || now - *m_windowStart > kWindow) {
        m_windowStart = now;
        m_global = 0;
    }
}

template <typename Key> bool PairLimiter::lockedOut(Source<Key> &source, const Key &key, Clock::time_point now)
{
    auto lock = source.lockUntil.find(key);
    if (lock == source.lockUntil.end())
        return false;
    if (now < lock->second)
        return true;
    // An expired lock takes its failures with it. Were they kept, the count would still be at the
    // limit and the next single failure would lock the key again.
    source.lockUntil.erase(lock);
    source.failures.erase(key);
    return false;
}

template <typename Key>
void PairLimiter::charge(Source<Key> &source, const Key &key, int limit, bool pastCeiling, Clock::time_point now)
{
    // A new key starts at 0, so with a limit of 3 the third failure locks it. Past the shared
    // ceiling the first failure is enough. A failure while locked starts the lock-out time again.
    if (++source.failures[key] >= limit || pastCeiling)
        source.lockUntil[key] = now + kLockOut;
}

bool PairLimiter::allowed(const p2p::PeerId &peer, const std::string &address, Clock::time_point now)
{
    restartWindowIfDue(now);
    // Both lookups run before they are combined, so an expired lock is cleared on the address even
    // when the peer is still locked.
    const bool peerLocked = lockedOut(m_peers, peer, now);
    const bool addressLocked = !address.empty() && lockedOut(m_addresses, address, now);
    return !peerLocked && !addressLocked;
}

// The shared count covers failures spread over many ids and addresses, none of which would reach
// its own limit. The window is restarted first so that this failure counts in the new one. An
// empty address is unknown and is charged to the peer alone.
void PairLimiter::noteFailure(const p2p::PeerId &peer, const std::string &address, Clock::time_point now)
{
    restartWindowIfDue(now);
    const bool pastCeiling = ++m_global > kGlobalFailures;
    charge(m_peers, peer, kPeerFailures, pastCeiling, now);
    if (!address.empty())
        charge(m_addresses, address, kAddressFailures, pastCeiling, now);
}

void PairLimiter::noteSuccess(const p2p::PeerId &peer, const std::string &address)
{
    // The window may have restarted since the attempt was counted, so the count can already be 0
    // and must not go below it.
    if (m_global > 0)
        --m_global;
    m_peers.failures.erase(peer);
    m_peers.lockUntil.erase(peer);
    if (address.empty())
        return;
    // The proved attempt's own count comes off its address, and the address is served again; others'
    // failures from there still count.
    m_addresses.lockUntil.erase(address);
    // An address with 3 failures keeps 2; one with a single failure loses its entry.
    if (auto it = m_addresses.failures.find(address); it != m_addresses.failures.end() && --it->second <= 0)
        m_addresses.failures.erase(it);
}

// The responder has to prove itself first. Until its proof is checked, nothing derived from the
// code is sent, so a peer that doesn't know the code gets nothing to test guesses against.
asio::awaitable<P2pResult<PairFacts>> runPairInitiator(p2p::ByteStream &stream,
    const p2p::PeerId &self,
    const p2p::PeerId &responder,
    std::string_view code,
    const PairFacts &own)
{
    using Out = P2pResult<PairFacts>;
    const Bytes key = normalizeCode(code);
    auto n1 = freshNonce();
    if (!n1)
        co_return Out::failure(n1.error());
    if (auto sent = co_await writeJSON(stream, helloMessage(n1.value(), own)); !sent)
        co_return Out::failure(sent.error());

    auto respMessage = co_await readMessage(stream);
    if (!respMessage)
        co_return Out::failure(respMessage.error());
    Reader resp(respMessage.value());
    // A responder holding back for its limits answers OK false where the proof would be.
    if (const auto ok = respMessage.value().find("OK");
        ok != respMessage.value().end() && ok->is_boolean() && !ok->get<bool>() && !respMessage.value().contains("Proof"))
        co_return p2p::fail<PairFacts>(kPairLimited);
    const Bytes theirProof = resp.bytes("Proof");
    const Bytes n2 = resp.bytes("Nonce");
    PairFacts fromResp = readFacts(resp);
    if (!resp.ok())
        co_return p2p::fail<PairFacts>("bad pairing message");
    // Checked before the proof, so that two such devices get this reason whether or not the code
    // was right.
    if (own.product == "ruzoda" && fromResp.product == "ruzoda")
        co_return p2p::fail<PairFacts>(kTwoRuzodas);
    const p2p::Digest expected = proof(key, n1.value(), responder, self);
    if (!proofsEqual(theirProof, expected))
        co_return p2p::fail<PairFacts>(kWrongCode);

    // Uses the responder's nonce with the ids the other way round from the proof just checked.
    const p2p::Digest mine = proof(key, n2, self, responder);
    if (auto sent = co_await writeJSON(stream, finishMessage(mine)); !sent)
        co_return Out::failure(sent.error());

    auto resultMessage = co_await readMessage(stream);
    if (!resultMessage)
        co_return Out::failure(resultMessage.error());
    Reader result(resultMessage.value());
    const bool accepted = result.flag("OK");
    PairFacts fromResult = readFacts(result);
    if (!result.ok())
        co_return p2p::fail<PairFacts>("bad pairing message");
    if (!accepted)
        co_return p2p::fail<PairFacts>(kCodeRejected);

    // The result's facts win, since the response may have left name and version blank; for what
    // the result lacks, the response fills in. With both names empty the peer is called "Device".
    PairFacts facts;
    facts.name = firstNonEmpty(fromResult.name, fromResp.name);
    if (facts.name.empty())
        facts.name = "Device";
    facts.version = firstNonEmpty(fromResult.version, fromResp.version);
    facts.product = firstNonEmpty(fromResult.product, fromResp.product);
    facts.appId = firstNonEmpty(fromResult.appId, fromResp.appId);
    facts.caps = fromResult.caps.empty() ? fromResp.caps : fromResult.caps;
    co_return Out(std::move(facts));
}

asio::awaitable<PairResponse> runPairResponder(p2p::ByteStream &stream,
    const p2p::PeerId &self,
    const p2p::PeerId &initiator,
    const PairWindow &window,
    const PairFacts &own,
    const PairResponderHooks &hooks)
{
    PairResponse out;
    const Bytes key = normalizeCode(window.code);
    // A code of just dashes and blanks normalizes to an empty key, with which anyone could compute
    // a valid proof. In all three cases it returns without sending or reading.
    if (window.paused || !window.open || key.empty())
        co_return out;
    // Answers before the hello is read. OK false without a Proof member is what runPairInitiator
    // takes as the limit refusal.
    if (!hooks.allowed()) {
        (void)co_await writeJSON(stream, resultMessage(false, own));
        out.end = PairEnd::Limited;
        co_return out;
    }
    auto helloMessage = co_await readMessage(stream);
    if (!helloMessage) {
        // Garbage counts as an attempt; a peer that only went away does not.
        if (helloMessage.error().kind == p2p::Error::Kind::Other)
            hooks.countAttempt();
        co_return out;
    }
    Reader hello(helloMessage.value());
    const Bytes n1 = hello.bytes("Nonce");
    out.hello = readFacts(hello);
    // With a nonce of 15 bytes the exchange ends here, before a proof is computed, and counts as
    // an attempt.
    if (!hello.ok() || n1.size() < kMinNonceBytes) {
        hooks.countAttempt();
        co_return out;
    }

    auto n2 = freshNonce();
    if (!n2)
        co_return out;
    const json resp = respMessage(proof(key, n1, self, initiator), n2.value(), own);
    // Counted before the proof leaves: whoever has seen it can test codes offline, answered or not.
    hooks.countAttempt();
    if (auto sent = co_await writeJSON(stream, resp); !sent)
        co_return out;
    // Stops after the response has gone out rather than before it, as the response is where the
    // initiator learns of the same product and can name the reason.
    if (own.product == "ruzoda" && out.hello.product == "ruzoda")
        co_return out;

    auto finishMessage = co_await readMessage(stream);
    if (!finishMessage)
        co_return out;
    Reader finish(finishMessage.value());
    const Bytes theirProof = finish.bytes("Proof");
    if (!finish.ok())
        co_return out;

    // n2 is fresh for this run, so a finish message recorded from an earlier exchange doesn't
    // match.
    if (proofsEqual(theirProof, proof(key, n2.value(), initiator, self))) {
        // Runs before the answer is sent, so a correct proof is noted even if the connection drops
        // now; `end` becomes Proved only once the answer is out.
        hooks.proved();
        if (auto sent = co_await writeJSON(stream, resultMessage(true, own)); !sent)
            co_return out;
        out.end = PairEnd::Proved;
        co_return out;
    }
    // The refusal leaves after the penalty has completed, so a wrong code isn't answered sooner.
    // Whether it arrives makes no difference to the outcome, as the attempt was counted earlier.
    co_await hooks.penalty();
    (void)co_await writeJSON(stream, resultMessage(false, own));
    out.end = PairEnd::Refused;
    co_return out;
}

} // namespace ruzoda
