// The pairing exchange, its limits and the small codecs of pairing, heartbeats and direct links, with no
// network: the two sides of an exchange talk over an in-memory stream pair.
#include <filesystem>
#include <fstream>
#include <regex>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "AsyncTest.h"
#include "TempDir.h"
#include "p2p/Crypto/PrivateKey.h"
#include "p2p/Encoding/Base64.h"
#include "ruzoda-core/Connection.h"
#include "ruzoda-core/DeviceName.h"
#include "ruzoda-core/DirectConnect.h"
#include "ruzoda-core/Heartbeat.h"
#include "ruzoda-core/JsonFrame.h"
#include "ruzoda-core/Pair.h"
#include "ruzoda-core/Rendezvous.h"
#include "ruzoda-core/StateFile.h"

using namespace ruzoda;
using namespace std::chrono_literals;
using nlohmann::json;
using p2p::Bytes;
using p2p::PeerId;
using p2p::test::MemoryPipe;

namespace
{

// The seed is one byte repeated over the whole key seed, so a number gives the same id on every
// run. The cast keeps only the low eight bits: 256 would give the id of 0, so ids that must differ
// need numbers within 0 to 255.
PeerId peerFromSeed(int seed)
{
    Bytes bytes(p2p::PrivateKey::kSeedSize, static_cast<std::uint8_t>(seed));
    return PeerId::fromPublicKey(p2p::PrivateKey::fromSeed(bytes).value().publicKey());
}

// Seeds 1 and 2 are taken by these two ids. A test that needs a third device must pick another
// number, or it would be comparing one of these with itself.
const PeerId kInitiator = peerFromSeed(1);
const PeerId kResponder = peerFromSeed(2);
constexpr const char *kCode = "7K3M-Q9TX-4HVW";

// The app id is built from the name, so facts("responder") carries "responder-appid-0123456789",
// the text the exchange tests expect on the far side.
PairFacts facts(const std::string &name, const std::string &product = "velmora")
{
    return { name, "2.4.0", product, name + "-appid-0123456789", { "collab_sync" } };
}

// What the responder's hooks saw.
struct Counts {
    // Raised when an attempt is charged and not lowered again here. What stays charged after an
    // exchange is counted minus proved.
    int counted = 0;
    int proved = 0;
    int penalties = 0;
};

// The hooks keep a reference to `counts`, so it has to outlive them. The penalty ends at once,
// which lets a test see that it was asked for without waiting. Its coroutine reaches `counts`
// through the closure stored in the hooks, so the hooks must also live until it is done.
PairResponderHooks hooksInto(
    Counts &counts, std::function<bool()> allowed = [] { return true; })
{
    PairResponderHooks hooks;
    hooks.allowed = std::move(allowed);
    hooks.countAttempt = [&counts] {
        ++counts.counted;
    };
    hooks.proved = [&counts] {
        ++counts.proved;
    };
    hooks.penalty = [&counts]() -> asio::awaitable<void> {
        ++counts.penalties;
        co_return;
    };
    return hooks;
}

// Both sides of one exchange over a pipe; the responder runs as its own task.
// Where the initiator's attempts come from, for the per-address limit.
const std::string kAddress = "/ip4/192.168.1.20";

// One io_context drives both sides, so nothing moves unless a member function runs it. `io` is
// declared first because the pipe ends are made on its executor, and members are destroyed in
// reverse order. The responder task keeps a raw pointer to this object, which therefore must stay
// in place while the task runs.
struct Exchange {
    asio::io_context io;
    std::unique_ptr<MemoryPipe::End> initiatorEnd;
    std::unique_ptr<MemoryPipe::End> responderEnd;
    // Empty until the responder task has returned. Tests call finish() before they look inside.
    std::optional<PairResponse> response;
    Counts counts;

    Exchange()
    {
        auto [a, b] = MemoryPipe::make(io.get_executor());
        initiatorEnd = std::move(a);
        responderEnd = std::move(b);
    }
    // Only queues the responder. Its first step happens when initiate(), send(), receive() or
    // finish() next runs `io`, so a test can still set up its script after this call.
    void startResponder(PairWindow window, PairFacts own, PairResponderHooks hooks)
    {
        // The lambda captures nothing and takes everything as parameters. Parameters are copied
        // into the coroutine's frame, while captures would sit in the temporary closure, which is
        // gone at the end of this statement, before the coroutine has done its work.
        asio::co_spawn(
            io,
            [](Exchange *self, PairWindow w, PairFacts f, PairResponderHooks h) -> asio::awaitable<void> {
                self->response = co_await runPairResponder(*self->responderEnd, kResponder, kInitiator, w, f, h);
                // The responder ends its stream in order on every way out.
                (void)co_await self->responderEnd->closeWrite();
            }(this, std::move(window), std::move(own), std::move(hooks)),
            asio::detached);
    }
    void startResponder(PairWindow window, PairFacts own = facts("responder"))
    {
        startResponder(std::move(window), std::move(own), hooksInto(counts));
    }
    // Runs the initiator to its result while the responder advances on the same `io`. The
    // responder may still have steps left when this returns, so finish() has to follow before
    // `response` or `counts` are read.
    p2p::P2pResult<PairFacts> initiate(const std::string &code, PairFacts own = facts("initiator"))
    {
        auto result = p2p::test::run(io, runPairInitiator(*initiatorEnd, kInitiator, kResponder, code, own));
        // The initiator closes its stream on every way out.
        initiatorEnd->reset();
        return result;
    }
    void finish()
    {
        // An io_context that has run out of work stays stopped, and run_for() would return at once
        // without restart(). The five seconds are a ceiling: it returns as soon as no work is
        // left.
        io.restart();
        io.run_for(5s);
    }
    // Raw frames for a scripted initiator.
    void send(const json &value)
    {
        // A failed ASSERT in a helper leaves only the helper. The test carries on and then usually
        // fails at the next receive().
        ASSERT_TRUE(p2p::test::run(io, writeJSON(*initiatorEnd, value)));
    }
    void sendRaw(const Bytes &bytes)
    {
        ASSERT_TRUE(p2p::test::run(io, initiatorEnd->write(bytes)));
    }
    p2p::P2pResult<json> receive()
    {
        return p2p::test::run(io, readJSON(*initiatorEnd));
    }
};

// The two flags are "open" and "paused", in that order, as the cases in Outcomes use them: { code,
// true, true } is a paused device and { code, false, false } a closed window.
PairWindow openWindow(const std::string &code = kCode)
{
    return { code, true, false };
}

// `n` counts raw bytes, not characters: b64(24) is 32 characters long. The content is fixed, so
// b64(32) has the length of a proof but is not one.
std::string b64(std::size_t n)
{
    return p2p::Base64::encode(Bytes(n, 0x5a));
}

// A hello that is valid apart from what the caller passes or changes afterwards. A null "Caps" is
// an accepted form: the 16-byte nonce case sends exactly this and is answered.
json hello(const std::string &nonce, const std::string &product = "velmora")
{
    return { { "Nonce", nonce },
        { "Name", "scripted" },
        { "Version", "1" },
        { "Product", product },
        { "AppID", "scripted-app-id-000" },
        { "Caps", nullptr } };
}

} // namespace

TEST(PairCode, TypedFormsProveLikeTheShownCode)
{
    // Upper case without blanks or hyphens is the form the proof is made over. "7-K-3-M
    // q9tx\t4hvw" loses its three hyphens, the space and the tab, and ends as 7K3MQ9TX4HVW like
    // the others.
    const Bytes shown = normalizeCode("7K3M-Q9TX-4HVW");
    EXPECT_EQ(p2p::toString(shown), "7K3MQ9TX4HVW");
    for (const char *typed : { "7k3m-q9tx-4hvw", "  7K3M Q9TX 4HVW\t", "7-K-3-M q9tx\t4hvw", "\n7K3MQ9TX4HVW \n" }) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(normalizeCode(typed), shown);
        const Bytes nonce(24, 7);
        EXPECT_EQ(
            proof(normalizeCode(typed), nonce, kInitiator, kResponder), proof(shown, nonce, kInitiator, kResponder));
    }
    // Look-alikes are not mapped: an O typed for a zero is another code.
    EXPECT_NE(normalizeCode("7K3M-Q9TX-4HVW"), normalizeCode("7K3M-Q9TX-4HVVV"));
    // Zero and the letter O stay apart after normalizing, so the typed text has to match the shown
    // code character for character.
    EXPECT_NE(normalizeCode("0ABC"), normalizeCode("OABC"));
    // The ids' order matters: each side proves over its own order.
    const Bytes nonce(24, 1);
    EXPECT_NE(proof(shown, nonce, kInitiator, kResponder), proof(shown, nonce, kResponder, kInitiator));
}

TEST(PairCode, ProofsCompareByLengthThenEveryByte)
{
    const Bytes a(32, 1);
    Bytes b = a;
    EXPECT_TRUE(proofsEqual(a, b));
    // The difference sits in the last of the 32 bytes, so a comparison that stopped early would
    // call the two equal. The 31-byte and empty values below hold no differing byte and must fail
    // on length alone.
    b[31] ^= 1;
    EXPECT_FALSE(proofsEqual(a, b));
    EXPECT_FALSE(proofsEqual(a, Bytes(31, 1)));
    EXPECT_FALSE(proofsEqual(a, Bytes()));
}

TEST(PairCode, ConfirmationCodeIsTheSameOnBothSidesAndSixDigits)
{
    // Starts at 3 so that `other` is never kResponder itself. Testing the size as well as the
    // digits catches a small number printed without its leading zeros.
    for (int seed = 3; seed < 40; ++seed) {
        const PeerId other = peerFromSeed(seed);
        const std::string code = confirmCode(kResponder, other);
        EXPECT_EQ(code, confirmCode(other, kResponder));
        ASSERT_EQ(code.size(), 6u);
        EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) << code;
    }
    // Six digits leave room for only a million codes, so two pairs of devices can share one. This
    // inequality holds for these fixed ids and is not a general promise.
    EXPECT_NE(confirmCode(kInitiator, kResponder), confirmCode(kInitiator, peerFromSeed(3)));
}

// `initiatorError` has three meanings: empty for a pairing, "?" for a failure whose text does not
// matter, and otherwise the exact text.
struct ExchangeCase {
    const char *name;
    PairWindow window;
    std::string typed;
    std::string initiatorProduct;
    std::string responderProduct;
    std::string initiatorError; // empty: paired
    PairEnd responderEnd;
    int counted; // attempts left counted after the exchange
};

TEST(PairExchange, Outcomes)
{
    // With a wrong code the responder ends Closed, not Refused: the initiator sees from the
    // responder's proof that the codes differ and leaves without sending its own. The attempt
    // stays charged, because a proof was given out. A code made only of separators normalizes to
    // nothing and must not pair, even with a typed code that is empty too.
    const std::vector<ExchangeCase> cases = {
        { "right_code", openWindow(), kCode, "velmora", "velmora", "", PairEnd::Proved, 0 },
        { "typed_lower_with_blanks", openWindow(), " 7k3m q9tx 4hvw ", "velmora", "velmora", "", PairEnd::Proved, 0 },
        { "wrong_code", openWindow(), "7K3M-Q9TX-4HVX", "velmora", "velmora", kWrongCode, PairEnd::Closed, 1 },
        { "responder_paused", { kCode, true, true }, kCode, "velmora", "velmora", "?", PairEnd::Closed, 0 },
        { "window_closed", { kCode, false, false }, kCode, "velmora", "velmora", "?", PairEnd::Closed, 0 },
        { "no_code", openWindow(""), kCode, "velmora", "velmora", "?", PairEnd::Closed, 0 },
        { "separators_only_code", openWindow(" - -\t"), "", "velmora", "velmora", "?", PairEnd::Closed, 0 },
        { "two_ruzodas", openWindow(), kCode, "ruzoda", "ruzoda", kTwoRuzodas, PairEnd::Closed, 1 },
        { "ruzoda_to_velmora", openWindow(), kCode, "ruzoda", "velmora", "", PairEnd::Proved, 0 },
    };
    // Each case gets its own Exchange, since a stream pair serves one exchange and the counters
    // start from zero with it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Exchange x;
        x.startResponder(c.window, facts("responder", c.responderProduct));
        const auto result = x.initiate(c.typed, facts("initiator", c.initiatorProduct));
        x.finish();
        if (c.initiatorError.empty()) {
            ASSERT_TRUE(result) << result.error().text;
            EXPECT_EQ(result.value().name, "responder");
            EXPECT_EQ(result.value().version, "2.4.0");
            EXPECT_EQ(result.value().product, c.responderProduct);
            EXPECT_EQ(result.value().appId, "responder-appid-0123456789");
            EXPECT_EQ(result.value().caps, std::vector<std::string> { "collab_sync" });
        } else {
            ASSERT_FALSE(result);
            if (c.initiatorError != "?") {
                EXPECT_EQ(result.error().text, c.initiatorError);
            }
            // A paused device, a closed window and an empty code must not look like a rejected
            // proof, or the user would be told to retype a code that was right.
            EXPECT_FALSE(isProofRejection(result.error()) && c.initiatorError == "?") << result.error().text;
        }
        // An empty value here means the responder was still waiting when finish() gave up, so it
        // guards the reads below.
        ASSERT_TRUE(x.response);
        EXPECT_EQ(x.response->end, c.responderEnd);
        if (c.responderEnd == PairEnd::Proved) {
            EXPECT_EQ(x.response->hello.name, "initiator");
            EXPECT_EQ(x.response->hello.appId, "initiator-appid-0123456789");
        }
        // A pairing that was charged once and then proved gives 1 - 1 = 0; a wrong code gives 1 -
        // 0 = 1; a closed window is not charged at all.
        EXPECT_EQ(x.counts.counted - x.counts.proved, c.counted);
        EXPECT_EQ(x.counts.penalties, 0);
    }
}

// Names another device sends in its hello are what both sides store and show: nothing in them may
// break a line, steer a terminal, turn text around or make every status reply huge.
TEST(PairExchange, HostileDeviceNamesArriveCleanAndBounded)
{
    const std::string huge(100'000, 'x');
    struct NameCase {
        const char *label;
        std::string sent;
        std::string kept;
    };
    // Only the control characters go: the escape byte is removed and "[2J" stays as harmless text.
    // The NUL case passes the length 8, because a string built from the bare literal would end at
    // "Stu". Some literals are split because a hex escape swallows following hex digits: "\x9B"
    // directly before "ck" would take the c as well.
    const std::vector<NameCase> cases = {
        { "line_feed_and_escape", "Ben's\nMac\x1b[2J", "Ben'sMac[2J" },
        { "nul_and_carriage_return", std::string("Stu\0dio\r", 8), "Studio" },
        { "bidi_override", "Mac \xE2\x80\xAEgpj.exe", "Mac gpj.exe" },
        { "isolates_and_marks", "\xE2\x81\xA6" "A\xE2\x80\x8F" "B\xE2\x81\xA9", "AB" },
        { "c1_control", "Ha\xC2\x9B" "ck", "Hack" },
        { "a_hundred_thousand_bytes", huge, std::string(kPeerNameLimit, 'x') },
        { "sixty_five_letters_of_two_bytes", [] {
              // 65 letters of two bytes are 130 bytes, and the expected text below keeps
              // kPeerNameLimit whole letters. The limit thus counts characters, and a cut never
              // falls inside one.
              std::string n;
              for (int i = 0; i < 65; ++i)
                  n += "\xC3\xA9";
              return n;
          }(),
            [] {
                std::string n;
                for (std::size_t i = 0; i < kPeerNameLimit; ++i)
                    n += "\xC3\xA9";
                return n;
            }() },
        { "blank_around", "  Office iMac \t", "Office iMac" },
        { "plain_unicode", "Zoë's MacBook 💻", "Zoë's MacBook 💻" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Exchange x;
        // Both sides use the same raw name, so one run covers both directions: the initiator
        // cleans what the responder sends, and the other way round.
        x.startResponder(openWindow(), facts(c.sent));
        const auto result = x.initiate(kCode, facts(c.sent));
        x.finish();
        ASSERT_TRUE(result) << result.error().text;
        EXPECT_EQ(result.value().name, c.kept);
        ASSERT_TRUE(x.response);
        ASSERT_EQ(x.response->end, PairEnd::Proved);
        EXPECT_EQ(x.response->hello.name, c.kept);
        // The plain function must agree with what came through the exchange, so other callers can
        // use it and get the same name.
        EXPECT_EQ(peerNameFromWire(c.sent), c.kept);
    }
    // Bytes that are not UTF-8 (a name from a file rather than a frame) are dropped.
    EXPECT_EQ(peerNameFromWire("Mac\xff\xfe mini"), "Mac mini");
}

// The initiator is scripted by hand because the real one leaves as soon as the responder's proof
// does not match, and so would not reach the finish step with a wrong proof.
TEST(PairExchange, AWrongFinishIsRefusedAfterThePenalty)
{
    Exchange x;
    x.startResponder(openWindow());
    x.send(hello(b64(24)));
    auto resp = x.receive();
    ASSERT_TRUE(resp) << resp.error().text;
    EXPECT_EQ(resp.value()["Proof"].get<std::string>().size(), 44u); // 32 bytes, padded base64
    // The responder was given the name "responder" and one capability, yet its first answer shows
    // neither. It holds them back until the initiator has proved the code too.
    EXPECT_EQ(resp.value()["Name"], "");
    EXPECT_TRUE(resp.value()["Caps"].is_null());
    // Well-formed base64 of the right length, so the refusal comes from comparing the proof and
    // not from parsing it.
    x.send({ { "Proof", b64(32) } });
    auto result = x.receive();
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result.value(), json({ { "OK", false } }));
    x.finish();
    EXPECT_EQ(x.response->end, PairEnd::Refused);
    EXPECT_EQ(x.counts.penalties, 1);
    // Charged once, when the responder's proof went out. The wrong finish adds a penalty but not a
    // second count.
    EXPECT_EQ(x.counts.counted, 1);
    EXPECT_EQ(x.counts.proved, 0);
}

TEST(PairExchange, NonceLengthAndBadInput)
{
    // `answered` tells whether the responder sends its proof back. That happens only for input
    // that passes every check.
    struct Case {
        const char *name;
        std::function<void(Exchange &)> script;
        bool answered;
    };
    // The shortest accepted nonce is 16 bytes. The URL-alphabet nonce is 24 characters, or 18
    // bytes decoded, so it fails for its alphabet and not its length. The oversized frame is a
    // bare header: 00 10 00 01 is 1,048,577, one more than the limit, and it must be refused
    // without waiting for a body.
    const std::vector<Case> cases = {
        { "nonce_15_bytes", [](Exchange &x) { x.send(hello(b64(15))); }, false },
        { "nonce_16_bytes", [](Exchange &x) { x.send(hello(b64(16))); }, true },
        { "nonce_bad_base64", [](Exchange &x) { x.send(hello("%%%not base64%%%")); }, false },
        { "nonce_url_alphabet", [](Exchange &x) { x.send(hello("____----____----____----")); }, false },
        { "nonce_a_number",
            [](Exchange &x) {
                x.send(json { { "Nonce", 42 } });
            },
            false },
        { "name_an_array",
            [](Exchange &x) {
                auto h = hello(b64(24));
                h["Name"] = json::array({ 1 });
                x.send(h);
            },
            false },
        { "caps_not_texts",
            [](Exchange &x) {
                auto h = hello(b64(24));
                h["Caps"] = json::array({ 1, 2 });
                x.send(h);
            },
            false },
        { "not_an_object",
            [](Exchange &x) {
                x.send(json::array({ 1, 2 }));
            },
            false },
        { "not_json",
            [](Exchange &x) {
                x.sendRaw({ 0, 0, 0, 3, '{', '{', '{' });
            },
            false },
        { "frame_too_large",
            [](Exchange &x) {
                x.sendRaw({ 0, 0x10, 0, 1 });
            },
            false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Exchange x;
        x.startResponder(openWindow());
        c.script(x);
        // In the cases without an answer the responder closes its stream, which makes this an
        // error instead of an endless wait.
        auto reply = x.receive();
        // In the answered case the responder is now waiting for the initiator's proof. The reset
        // ends that wait, so it too finishes as Closed.
        x.initiatorEnd->reset();
        x.finish();
        EXPECT_EQ(bool(reply), c.answered);
        // Bad input and a sent proof each count once; nothing was proved.
        EXPECT_EQ(x.counts.counted, 1);
        EXPECT_EQ(x.counts.proved, 0);
        EXPECT_EQ(x.response->end, PairEnd::Closed);
    }
}

TEST(PairExchange, PeerThatOnlyGoesAwayIsNotCounted)
{
    // A stream that ends before any byte is no attempt. This is the line between a dropped
    // connection, which costs nothing, and malformed input, which is charged.
    Exchange x;
    x.startResponder(openWindow());
    ASSERT_TRUE(p2p::test::run(x.io, x.initiatorEnd->closeWrite()));
    x.finish();
    EXPECT_EQ(x.response->end, PairEnd::Closed);
    EXPECT_EQ(x.counts.counted, 0);
}

TEST(PairExchange, RepeatedQuitsAfterTheProofLockThePeerOut)
{
    PairLimiter limiter;
    // The limiter takes the time as an argument, so the test moves `now` by hand and never sleeps.
    // The hooks hold it by reference and see each change.
    PairLimiter::Clock::time_point now {};
    now += 1h;
    // Builds new hooks for each exchange, all tied to the one limiter, so failures add up although
    // every round has a fresh Exchange. An attempt is noted as a failure when it starts to count,
    // and a proof takes it back.
    const auto limited = [&] {
        PairResponderHooks hooks;
        hooks.allowed = [&] {
            return limiter.allowed(kInitiator, kAddress, now);
        };
        hooks.countAttempt = [&] {
            limiter.noteFailure(kInitiator, kAddress, now);
        };
        hooks.proved = [&] {
            limiter.noteSuccess(kInitiator, kAddress);
        };
        hooks.penalty = []() -> asio::awaitable<void> {
            co_return;
        };
        return hooks;
    };
    // Each round takes the responder's proof and quits. Were such a quit free, a peer could
    // collect proofs without limit.
    for (int i = 0; i < PairLimiter::kPeerFailures; ++i) {
        SCOPED_TRACE(i);
        Exchange x;
        x.startResponder(openWindow(), facts("responder"), limited());
        x.send(hello(b64(24)));
        ASSERT_TRUE(x.receive());
        x.initiatorEnd->reset(); // seen the proof, never answers
        x.finish();
        now += 1s;
    }
    {
        Exchange x;
        x.startResponder(openWindow(), facts("responder"), limited());
        // The right code makes no difference here: the limiter is asked before any proof is made.
        const auto refused = x.initiate(kCode);
        x.finish();
        ASSERT_FALSE(refused) << "locked out even with the right code";
        // Told so, rather than left to read a closed stream as an unreachable device.
        EXPECT_EQ(refused.error().text, kPairLimited);
        EXPECT_TRUE(isPairLimitRefusal(refused.error()));
        EXPECT_EQ(x.response->end, PairEnd::Limited);
    }
    // The lock began with the last failure and `now` has moved one second since, so this lands one
    // second past its end. The refused try in between did not extend it.
    now += PairLimiter::kLockOut;
    Exchange x;
    x.startResponder(openWindow(), facts("responder"), limited());
    EXPECT_TRUE(x.initiate(kCode));
    x.finish();
    EXPECT_EQ(x.response->end, PairEnd::Proved);
}

TEST(PairLimits, FifthFailureLocksOnePeerFor300Seconds)
{
    PairLimiter limiter;
    PairLimiter::Clock::time_point t {};
    t += 1h;
    const PeerId other = peerFromSeed(5);
    // Four failures leave the peer allowed; the fifth, noted after this loop, locks it. The check
    // for `other` passes because the address then has five failures of its ten.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(limiter.allowed(kInitiator, kAddress, t));
        limiter.noteFailure(kInitiator, kAddress, t);
    }
    EXPECT_TRUE(limiter.allowed(kInitiator, kAddress, t));
    limiter.noteFailure(kInitiator, kAddress, t);
    EXPECT_FALSE(limiter.allowed(kInitiator, kAddress, t));
    EXPECT_FALSE(limiter.allowed(kInitiator, "/ip4/10.0.0.9", t + 299s)) << "the identity, from anywhere";
    EXPECT_TRUE(limiter.allowed(other, kAddress, t + 1s)) << "others are not locked, even from that address";
    // The lock covers 299 s and is over at exactly 300 s.
    EXPECT_TRUE(limiter.allowed(kInitiator, kAddress, t + 300s));
    // The lock-out's end also cleared the count: one more failure does not lock again.
    limiter.noteFailure(kInitiator, kAddress, t + 300s);
    // Without the reset this would be the sixth failure and lock the peer again. It is the first
    // of a new five.
    EXPECT_TRUE(limiter.allowed(kInitiator, kAddress, t + 301s));
}

TEST(PairLimits, TenFailuresFromOneAddressLockItWhateverTheIdentities)
{
    PairLimiter limiter;
    PairLimiter::Clock::time_point t {};
    t += 1h;
    // Ten identities with one failure each: none comes near its own limit of five, so only the
    // address's count can cause the lock. The tenth is still allowed, as nine have failed by then.
    for (int i = 0; i < PairLimiter::kAddressFailures; ++i) {
        ASSERT_TRUE(limiter.allowed(peerFromSeed(200 + i), kAddress, t)) << i;
        limiter.noteFailure(peerFromSeed(200 + i), kAddress, t);
    }
    EXPECT_FALSE(limiter.allowed(peerFromSeed(250), kAddress, t + 299s)) << "a fresh identity, same address";
    EXPECT_TRUE(limiter.allowed(peerFromSeed(250), "/ip4/10.0.0.9", t + 1s)) << "another address";
    EXPECT_TRUE(limiter.allowed(peerFromSeed(250), kAddress, t + 300s));
}

TEST(PairLimits, ProvedAttemptTakesItsCountBack)
{
    PairLimiter limiter;
    PairLimiter::Clock::time_point t {};
    t += 1h;
    // Twenty rounds go well past both limits. If a success did not take its failure back, the
    // check would already fail in the sixth round, after five failures.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(limiter.allowed(kInitiator, kAddress, t));
        limiter.noteFailure(kInitiator, kAddress, t);
        limiter.noteSuccess(kInitiator, kAddress);
    }
    EXPECT_TRUE(limiter.allowed(kInitiator, kAddress, t));
    // Another identity from the same address is allowed, so the address's count was taken back as
    // well as the peer's.
    EXPECT_TRUE(limiter.allowed(peerFromSeed(6), kAddress, t));
}

// Past the ceiling a flood from many sources no longer gets five or ten tries each, but a source that
// has not failed (the device with the right code) is still served and its proof still pairs.
TEST(PairLimits, PastThirtyFailuresEachSourceGetsOneAttemptAndTheRightCodeStillPasses)
{
    PairLimiter limiter;
    PairLimiter::Clock::time_point start {};
    start += 1h;
    const auto from = [](int i) { return "/ip4/10.1.0." + std::to_string(i); };
    ASSERT_TRUE(limiter.allowed(peerFromSeed(100), from(100), start)); // the window starts here
    for (int i = 0; i < PairLimiter::kGlobalFailures; ++i) {
        const PeerId peer = peerFromSeed(10 + i);
        ASSERT_TRUE(limiter.allowed(peer, from(i / 3), start + std::chrono::seconds(i))) << i;
        limiter.noteFailure(peer, from(i / 3), start + std::chrono::seconds(i));
    }
    // Those sources may still try within their own limits until the ceiling is passed ...
    EXPECT_TRUE(limiter.allowed(peerFromSeed(10), from(0), start + 40s));
    // ... and past it one counted attempt locks its source.
    limiter.noteFailure(peerFromSeed(60), from(60), start + 41s);
    // The 31st failure passed the ceiling, so one attempt locks both its address and its identity.
    // This line tries a new identity from that address, the next one that identity from a new
    // address.
    EXPECT_FALSE(limiter.allowed(peerFromSeed(61), from(60), start + 42s));
    EXPECT_FALSE(limiter.allowed(peerFromSeed(60), from(61), start + 42s));
    // A fresh source is served; its attempt counts (the proof leaves) and its proof takes it back.
    const PeerId device = peerFromSeed(99);
    ASSERT_TRUE(limiter.allowed(device, from(99), start + 100s));
    // Past the ceiling this single failure locks the device's source at once, and the success that
    // follows has to lift the lock along with the count.
    limiter.noteFailure(device, from(99), start + 100s);
    limiter.noteSuccess(device, from(99));
    EXPECT_TRUE(limiter.allowed(device, from(99), start + 101s));
    // The window's end forgets the ceiling: five tries per identity again.
    limiter.noteFailure(peerFromSeed(70), from(70), start + 601s);
    // By 601 s the window opened by the first allowed() call is over. The failure just noted is
    // one of five again and does not lock.
    EXPECT_TRUE(limiter.allowed(peerFromSeed(70), from(70), start + 602s));
}

TEST(JsonFrames, LengthLimitIsOneMebibyte)
{
    asio::io_context io;
    for (const auto &[size, ok] :
        std::vector<std::pair<std::size_t, bool>> { { kMaxJsonFrame, true }, { kMaxJsonFrame + 1, false } }) {
        SCOPED_TRACE(size);
        auto [w, r] = MemoryPipe::make(io.get_executor());
        // A JSON string padded to exactly `size` bytes.
        std::string body = "\"" + std::string(size - 2, 'a') + "\"";
        // The length goes first, highest byte first: one mebibyte, 0x100000, becomes 00 10 00 00.
        Bytes frame { std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size) };
        p2p::append(frame, p2p::toBytes(body));
        ASSERT_TRUE(p2p::test::run(io, w->write(frame)));
        auto read = p2p::test::run(io, readJSON(*r));
        ASSERT_EQ(bool(read), ok);
        if (ok)
            EXPECT_EQ(read.value().get<std::string>().size(), size - 2);
        else
            EXPECT_EQ(read.error().text, "frame too large");
    }
}

TEST(DirectLinks, ParseTexts)
{
    const PeerId a = peerFromSeed(7);
    const PeerId b = peerFromSeed(8);
    const std::string addrA = "/ip4/203.0.113.5/tcp/4001/p2p/" + a.toString();
    const std::string addrB = "/ip4/198.51.100.9/tcp/4001/p2p/" + b.toString();
    // Builds links with payloads that encodeDirectLink() would not write, such as an id that
    // disagrees with the address.
    const auto link = [](const json &payload) {
        return "vlb1:" + p2p::Base64::encodeUrl(p2p::toBytes(payload.dump()));
    };
    struct Case {
        const char *name;
        std::string text;
        std::string error; // empty: parses
        std::string id;
        std::string nameOut;
    };
    // The id inside the address wins over the payload's "id", so payload_id_differs yields b. One
    // address without an id spoils the whole link, even beside a good one. The prefix is
    // case-sensitive: substr(5) cuts off "vlb1:", and the same payload behind "VLB1:" is treated
    // as unknown text.
    const std::vector<Case> cases = {
        { "empty", "  \t", "paste the other device's direct link first", "", "" },
        { "good_link", encodeDirectLink(a.toString(), "Studio", { addrA }), "", a.toString(), "Studio" },
        { "link_with_blanks", "  " + encodeDirectLink(a.toString(), "", { addrA }) + "\n", "", a.toString(), "" },
        { "payload_id_differs", link({ { "id", a.toString() }, { "addrs", { addrB } } }), "", b.toString(), "" },
        { "not_base64url", "vlb1:***", "that direct link is malformed", "", "" },
        { "not_json",
            "vlb1:" + p2p::Base64::encodeUrl(p2p::toBytes("{nope")),
            "that direct link is malformed",
            "",
            "" },
        { "addrs_not_array", link({ { "id", "x" }, { "addrs", "nope" } }), "that direct link is malformed", "", "" },
        { "no_addrs",
            link({ { "id", a.toString() }, { "addrs", json::array() } }),
            "that direct link has no usable address",
            "",
            "" },
        { "garbage_addrs",
            link({ { "id", a.toString() }, { "addrs", { "/nope/1", 5 } } }),
            "that direct link has no usable address",
            "",
            "" },
        { "addr_without_id",
            link({ { "id", a.toString() }, { "addrs", { addrA, "/ip4/203.0.113.5/tcp/1" } } }),
            "that direct link has no usable address",
            "",
            "" },
        { "capital_prefix",
            "VLB1:" + encodeDirectLink(a.toString(), "", { addrA }).substr(5),
            "that's not a valid direct link or address",
            "",
            "" },
        { "plain_address", addrA, "", a.toString(), "" },
        { "plain_without_id", "/ip4/203.0.113.5/tcp/4001", "that address is missing the device id", "", "" },
        { "random_text", "hello there", "that's not a valid direct link or address", "", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parseDirectLink(c.text);
        if (!c.error.empty()) {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().text, c.error);
            continue;
        }
        ASSERT_TRUE(parsed) << parsed.error().text;
        EXPECT_EQ(parsed.value().peer.id.toString(), c.id);
        EXPECT_EQ(parsed.value().name, c.nameOut);
        ASSERT_EQ(parsed.value().peer.addrs.size(), 1u);
        EXPECT_EQ(parsed.value().peer.addrs[0].toString().rfind("/ip4/", 0), 0u);
    }
}

TEST(DirectLinks, LinkFormAndBestAddresses)
{
    const std::string id = peerFromSeed(7).toString();
    const std::vector<std::string> five = { "/ip4/203.0.113.1/tcp/1/p2p/" + id,
        "/ip4/203.0.113.2/udp/2/quic-v1/p2p/" + id,
        "/ip4/203.0.113.3/tcp/3/p2p/" + id,
        "/ip6/2001:db8::1/udp/4/quic/p2p/" + id,
        "/ip4/203.0.113.5/tcp/5/p2p/" + id };
    const auto best = bestDirectAddrs(five);
    // QUIC addresses come first, then TCP, each group in its given order, and the list stops at
    // four. The fifth entry, also TCP, is the one left out.
    EXPECT_EQ(best, (std::vector<std::string> { five[1], five[3], five[0], five[2] }));
    EXPECT_TRUE(bestDirectAddrs({}).empty());

    const std::string link = encodeDirectLink(id, "Studio", { five[0] });
    // rfind with position 0 looks only at the start, so this is a prefix test.
    ASSERT_EQ(link.rfind("vlb1:", 0), 0u);
    EXPECT_EQ(link.find('='), std::string::npos);
    auto payload = p2p::Base64::decodeUrl(link.substr(5));
    ASSERT_TRUE(payload);
    // Compares the exact text, which fixes the key order id, name, addrs. A plain nlohmann json
    // object would sort its keys and put "addrs" first.
    EXPECT_EQ(
        p2p::toString(payload.value()), R"({"id":")" + id + R"(","name":"Studio","addrs":[")" + five[0] + R"("]})");
    EXPECT_EQ(encodeDirectLink(id, "", {}).find("name"), std::string::npos);
}

TEST(Connections, TransportAndDetail)
{
    const auto detail = [](const std::string &text) {
        return connDetailOf(p2p::Multiaddr::parse(text).value());
    };
    EXPECT_EQ(transportName(p2p::Multiaddr::parse("/ip4/1.2.3.4/tcp/80/ws").value()), "WebSocket");
    EXPECT_EQ(transportName(p2p::Multiaddr::parse("/ip4/1.2.3.4/udp/80/quic-v1").value()), "QUIC");
    EXPECT_EQ(transportName(p2p::Multiaddr::parse("/ip4/1.2.3.4/tcp/80").value()), "TCP");
    EXPECT_EQ(transportName(p2p::Multiaddr::parse("/ip4/1.2.3.4").value()), "");

    auto lan = detail("/ip4/192.168.1.7/tcp/4001");
    EXPECT_EQ(lan.ip, "192.168.1.7");
    EXPECT_TRUE(lan.overLan);
    EXPECT_FALSE(lan.relayed);
    EXPECT_TRUE(detail("/ip4/127.0.0.1/tcp/1").overLan);
    EXPECT_TRUE(detail("/ip6/fe80::1/tcp/1").overLan);
    EXPECT_TRUE(detail("/ip4/100.64.3.1/tcp/1").overLan);
    auto wan = detail("/ip6/2606:4700::1/tcp/4001");
    EXPECT_EQ(wan.ip, "2606:4700::1");
    EXPECT_FALSE(wan.overLan);
    // In a circuit address the IP and the id before /p2p-circuit are the relay's, not the other
    // device's.
    const std::string relay = "/ip4/8.8.8.8/tcp/4001/p2p/" + peerFromSeed(9).toString() + "/p2p-circuit";
    auto relayed = detail(relay);
    EXPECT_TRUE(relayed.relayed);
    EXPECT_FALSE(relayed.overLan);
}

TEST(Connections, StreamSlotsAndSessions)
{
    StreamSlots slots;
    const PeerId a = peerFromSeed(20);
    const PeerId b = peerFromSeed(21);
    for (int i = 0; i < StreamSlots::kMaxStreamsPerPeer; ++i)
        ASSERT_TRUE(slots.claimStream(a)) << i;
    EXPECT_FALSE(slots.claimStream(a)) << "the seventeenth stream";
    EXPECT_TRUE(slots.claimStream(b)) << "another device has its own slots";
    slots.releaseStream(a);
    EXPECT_TRUE(slots.claimStream(a));
    // Sixteen are held and twenty are released. The extra releases must not push the count below
    // zero, or the device could later claim more than its share.
    for (int i = 0; i < 20; ++i)
        slots.releaseStream(a);
    EXPECT_EQ(slots.streams(a), 0);
    slots.releaseStream(a); // nothing held: nothing changes
    EXPECT_EQ(slots.streams(a), 0);

    // One device at a time may hold sessions, but it may hold several. They are counted, so
    // another device gets in only after the last one is released.
    ASSERT_TRUE(slots.claimSession(a));
    ASSERT_TRUE(slots.claimSession(a));
    EXPECT_FALSE(slots.claimSession(b));
    slots.releaseSession(b); // not the active device: ignored
    EXPECT_FALSE(slots.claimSession(b));
    slots.releaseSession(a);
    EXPECT_FALSE(slots.claimSession(b)) << "a still holds one";
    slots.releaseSession(a);
    EXPECT_TRUE(slots.claimSession(b));
}

TEST(Heartbeats, FrameForms)
{
    // Empty fields are left out of the frame, while "paused" is written even when false.
    EXPECT_EQ(heartbeatJson({ false, "", "", {} }), json({ { "paused", false } }));
    EXPECT_EQ(heartbeatJson({ true, "2.0", "velmora", { "collab_sync" } }),
        json({ { "paused", true }, { "version", "2.0" }, { "product", "velmora" }, { "caps", { "collab_sync" } } }));
    auto beat = parseHeartbeat(json { { "paused", true }, { "version", "3" }, { "caps", { "a", "b" } } });
    ASSERT_TRUE(beat);
    EXPECT_TRUE(beat->paused);
    EXPECT_EQ(beat->version, "3");
    EXPECT_EQ(beat->caps, (std::vector<std::string> { "a", "b" }));
    // One field of the wrong type rejects the whole beat; the good fields are not kept.
    for (const json &garbage : { json(5),
             json::array(),
             json { { "paused", "yes" } },
             json { { "version", 3 } },
             json { { "caps", "x" } },
             json { { "caps", { 1 } } } })
        EXPECT_FALSE(parseHeartbeat(garbage)) << garbage.dump();

    EXPECT_EQ(updateNoticeJson({ "2.5", "", "", "" }), json({ { "latest", "2.5" } }));
    EXPECT_TRUE(parseUpdateNotice(json { { "latest", "2.5" }, { "url", "https://example.org" } }));
    EXPECT_FALSE(parseUpdateNotice(json { { "latest", 2 } }));
}

TEST(StateFiles, UndecodableFileIsKeptAsideBeforeTheNextWrite)
{
    TempDir dir("ravelind-statefile");
    const std::string path = dir.path() + "/pinned.json";
    const auto isArray = [](const std::string &text) {
        // With exceptions turned off, broken text parses to a discarded value, which is not an
        // array. The check therefore returns false for it and does not throw.
        return json::parse(text, nullptr, false).is_array();
    };
    keepAsideUndecodable(path, isArray); // missing: nothing to keep
    EXPECT_FALSE(std::filesystem::exists(path + ".unreadable"));
    ASSERT_TRUE(writeStateFile(path, "[\"x\"]"));
    keepAsideUndecodable(path, isArray);
    EXPECT_TRUE(std::filesystem::exists(path)) << "a file that decodes stays";
    // Text cut off halfway, as an interrupted write could leave it. The file is moved, not copied:
    // `path` is gone afterwards and its exact bytes are in the ".unreadable" file.
    ASSERT_TRUE(writeStateFile(path, "[\"half"));
    keepAsideUndecodable(path, isArray);
    EXPECT_FALSE(std::filesystem::exists(path));
    std::ifstream kept(path + ".unreadable");
    std::string text((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(text, "[\"half");
}

TEST(Rendezvous, KeyShapes)
{
    // Worked out apart from this code: SHA-256 of "velmora-ruzoda/v1/7K3MQ9TX4HVW", 16 bytes, base32.
    EXPECT_EQ(codeRendezvous("7K3M-Q9TX-4HVW"), "vlbridge1-YAT7EDUPDL5XM35PSNLS3O2CCY");
    EXPECT_EQ(codeRendezvous(" 7k3m q9tx\t4hvw "), codeRendezvous("7K3M-Q9TX-4HVW"));
    // 16 bytes are 128 bits, and base32 carries 5 bits per character, so 26 characters are needed.
    // The padding is dropped.
    const std::regex shape("vlbridge1-[A-Z2-7]{26}");
    EXPECT_TRUE(std::regex_match(peerRendezvous(kInitiator), shape)) << peerRendezvous(kInitiator);
    EXPECT_NE(peerRendezvous(kInitiator), peerRendezvous(kResponder));
    // A device's key differs from the key its id would give if typed as a code, so the two kinds
    // of lookup do not meet.
    EXPECT_NE(peerRendezvous(kInitiator), codeRendezvous(kInitiator.toString()));
}

TEST(Rendezvous, EntriesAndReplies)
{
    const std::string a = kInitiator.toString();
    const std::string b = kResponder.toString();
    // Compared as text, so the field order counts too. The four empty fields are missing from the
    // output.
    EXPECT_EQ(rvEntryJson({ a, { "/ip4/203.0.113.1/tcp/1/p2p/" + a }, "", "", "", "", "linux" }),
        R"({"peer":")" + a + R"(","addrs":["/ip4/203.0.113.1/tcp/1/p2p/)" + a + R"("],"os":"linux"})");

    const std::string reply =
        json({ { "peers",
                 { { { "peer", a }, { "addrs", { "/ip4/203.0.113.1/tcp/1/p2p/" + a } } },
                     { { "peer", "ignored" }, { "addrs", { "/ip4/203.0.113.2/tcp/2/p2p/" + b } } },
                     { { "peer", a }, { "addrs", { "/ip4/203.0.113.3/tcp/3" } } },
                     { { "peer", a }, { "addrs", { "/garbage", 7 } } },
                     "not an entry" } } })
            .dump();
    const auto entries = parseBrokerReply(reply);
    // The bare string is dropped here already. The entry whose addresses are unusable still counts
    // as an entry and falls away only in the next step.
    ASSERT_EQ(entries.size(), 4u);
    // The addresses' own ids count; an address without one spoils its entry; garbage is dropped.
    const auto infos = entriesToAddrInfos(entries, PeerId());
    // The first entry gives kInitiator. The second gives kResponder, since its address says so
    // whatever "peer" holds. The third has an address without an id and the fourth nothing usable.
    // The default PeerId matches neither device, so none is left out as this one.
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].id, kInitiator);
    EXPECT_EQ(infos[1].id, kResponder);
    EXPECT_EQ(entriesToAddrInfos(entries, kInitiator).size(), 1u) << "this device itself is left out";
    // A malformed reply reads as no peers and not as an error, so callers need only handle an
    // empty list.
    for (const char *bad : { "", "{", "[]", R"({"peers":5})", R"({"nope":[]})" })
        EXPECT_TRUE(parseBrokerReply(bad).empty()) << bad;
}
