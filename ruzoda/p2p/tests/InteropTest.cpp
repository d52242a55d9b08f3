// Our harness against the js libp2p peer over loopback, both ways, on IPv4 and IPv6.
#include <filesystem>

#include <gtest/gtest.h>

#include "PeerProcess.h"
#include "Support/RealPeer.h"
#include "p2p/Crypto/PrivateKey.h"
#include "p2p/Peer/PeerId.h"

using namespace ruzoda::p2p;
using Json = nlohmann::json;

namespace
{

// Starts one process of our peer and one of the js peer, drives both with JSON requests and checks
// their replies and the events they emit. The Interop fixture picks dialer and listener from a
// Case, connects them and waits until both have identified each other, so its tests begin on a
// live connection. Most of those tests run one body twice, with the two processes swapping the
// roles of self and other. InteropOnce launches nothing itself; its tests start their own pair
// with special arguments. An event matched by waitEvent is taken from the stored ones, so the
// order of waits and counts matters.
constexpr std::uint64_t kEchoTotal = 100ull * 1024 * 1024;
constexpr int kEchoStreams = 8;
// The flow-control window the stall test expects from both implementations, in bytes: 262144.
constexpr std::uint64_t kWindow = 256 * 1024;

// Port 0 lets the system choose a free port, so the address to dial has to be asked of the started
// process. Options in extra follow the listen address.
std::vector<std::string> ourArgs(const std::string &listen, std::vector<std::string> extra = {})
{
    std::vector<std::string> args { P2P_PEER, "--listen", listen + "/tcp/0" };
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::vector<std::string> jsArgs(const std::string &listen, std::vector<std::string> extra = {})
{
    std::vector<std::string> args { "node", std::string(P2P_INTEROP_DIR) + "/peer.mjs", "--listen", listen + "/tcp/0" };
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The name and peer are captured by value, so the predicate stays valid after the caller's
// temporaries are gone. An empty peer matches the event from anyone; a field the event lacks reads
// as an empty string.
auto eventIs(const std::string &name, const std::string &peer = "")
{
    return [name, peer](const Json &e) {
        return e.value("event", "") == name && (peer.empty() || e.value("peer", "") == peer);
    };
}

// A reply without a protocols list counts as an empty list, so the answer is false and nothing is
// thrown.
bool protocolsInclude(const Json &info, const std::string &protocol)
{
    for (const auto &p : info.value("protocols", Json::array()))
        if (p == protocol)
            return true;
    return false;
}

struct Case {
    const char *name;
    bool weDial;
    const char *loopback;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
    // output instead of its raw bytes.
    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const Case kCases[] = {
    { "we_dial_js_ip4", true, "/ip4/127.0.0.1" },
    { "js_dials_us_ip4", false, "/ip4/127.0.0.1" },
    { "we_dial_js_ip6", true, "/ip6/::1" },
    { "js_dials_us_ip6", false, "/ip6/::1" },
};

class Interop : public testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR));
        const Case &c = GetParam();
        // Our peer failing to listen is a failure, while the js peer failing below is a skip: a
        // host without IPv6 should not turn the ip6 cases red.
        ASSERT_TRUE(m_ours.start(ourArgs(c.loopback))) << m_ours.error();
        if (!m_js.start(jsArgs(c.loopback)))
            GTEST_SKIP() << "js peer cannot listen on " << c.loopback << ": " << m_js.error();
        // The roles can be set once both processes run. From here on tests speak of dialer and
        // listener, and compare with m_ours just to label traces or to use our side on purpose.
        m_dialer = c.weDial ? &m_ours : &m_js;
        m_listener = c.weDial ? &m_js : &m_ours;
        auto reply = m_dialer->request({ { "cmd", "connect" }, { "addr", m_listener->dialAddr(c.loopback) } });
        ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
        ASSERT_EQ(reply.value("peer", ""), m_listener->peer());
        // Identify runs both ways on every new connection.
        ASSERT_FALSE(m_dialer->waitEvent(eventIs("identified", m_listener->peer())).is_null());
        // Waiting on both sides matters because the tests read peerinfo at once, and its protocols
        // and addresses come from identify.
        ASSERT_FALSE(m_listener->waitEvent(eventIs("identified", m_dialer->peer())).is_null());
    }

    PeerProcess m_ours;
    PeerProcess m_js;
    // Both point at the two members above and own nothing.
    PeerProcess *m_dialer = nullptr;
    PeerProcess *m_listener = nullptr;
};

TEST_P(Interop, EachSideNamesTheOtherAndHoldsItsIdentify)
{
    for (auto [self, other] : { std::pair(m_dialer, m_listener), std::pair(m_listener, m_dialer) }) {
        SCOPED_TRACE(self == &m_ours ? "ours" : "js");
        // This event came before the identified one SetUp waited for; it can still be found
        // because a wait leaves the events it passes over in place.
        auto connected = self->waitEvent(eventIs("connected", other->peer()));
        ASSERT_FALSE(connected.is_null());
        EXPECT_EQ(connected.value("direction", ""), self == m_dialer ? "outbound" : "inbound");
        auto info = self->request({ { "cmd", "peerinfo" }, { "peer", other->peer() } });
        ASSERT_TRUE(info.value("identified", false)) << info.dump();
        EXPECT_TRUE(protocolsInclude(info, "/test/echo/1.0.0")) << info.dump();
        EXPECT_TRUE(protocolsInclude(info, "/ipfs/ping/1.0.0")) << info.dump();
        const std::string listenAddr = other->ready()["addrs"][0];
        bool hasListen = false;
        // The listen address needs to be just a prefix of a known one, as rfind from position 0
        // tests, so an entry with a further suffix also counts.
        for (const auto &a : info["addrs"])
            hasListen = hasListen || a.get<std::string>().rfind(listenAddr, 0) == 0;
        EXPECT_TRUE(hasListen) << listenAddr << " not in " << info.dump();
        // Compared by the IP part alone, since the port the other side saw is not known here.
        EXPECT_EQ(info.value("observedAddr", "").rfind(GetParam().loopback, 0), 0u) << info.dump();
    }
}

TEST_P(Interop, PingsBothWays)
{
    for (auto [self, other] : { std::pair(m_dialer, m_listener), std::pair(m_listener, m_dialer) }) {
        auto reply = self->request({ { "cmd", "ping" }, { "peer", other->peer() } });
        EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
        // A missing rttUs reads as -1 and fails, while a round trip rounded down to 0 microseconds
        // passes.
        EXPECT_GE(reply.value("rttUs", -1), 0);
    }
}

TEST_P(Interop, EchoesOnEightStreamsEachWay)
{
    for (auto [self, other] : { std::pair(m_dialer, m_listener), std::pair(m_listener, m_dialer) }) {
        SCOPED_TRACE(self == &m_ours ? "ours opens" : "js opens");
        // The total is split evenly: 104857600 bytes over 8 streams is 13107200 bytes on each,
        // many times the 256 KiB window, so the transfer finishes only if windows keep being
        // refilled.
        auto reply = self->request({ { "cmd", "echo" },
            { "peer", other->peer() },
            { "streams", kEchoStreams },
            { "bytes", kEchoTotal / kEchoStreams } });
        ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
        ASSERT_EQ(reply["streams"].size(), std::size_t(kEchoStreams));
        for (const auto &s : reply["streams"]) {
            // The differing defaults keep a reply that lacks both fields from passing as equal.
            // The length check below also rejects two equal but empty values.
            EXPECT_EQ(s.value("sent", ""), s.value("received", "x"));
            EXPECT_EQ(s.value("sent", "").size(), 64u);
        }
    }
}

TEST_P(Interop, ReaderThatStopsStallsTheWriterAtTheWindow)
{
    for (auto [self, other] : { std::pair(m_dialer, m_listener), std::pair(m_listener, m_dialer) }) {
        SCOPED_TRACE(self == &m_ours ? "ours writes" : "js writes");
        auto reply = self->request({ { "cmd", "stall" }, { "peer", other->peer() }, { "waitMs", 400 } });
        ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
        // The writer's 16 KiB steps land within one step of the 256 KiB window.
        const std::uint64_t accepted = reply.value("accepted", std::uint64_t(0));
        // Accepted bytes must lie between 245760 and 278528. A missing field reads as 0 and fails
        // here; a writer that ignores the window fails the upper bound.
        EXPECT_GE(accepted, kWindow - 16 * 1024);
        EXPECT_LE(accepted, kWindow + 16 * 1024);
    }
}

TEST_P(Interop, TellsFinFromResetBothWays)
{
    for (auto [self, other] : { std::pair(m_dialer, m_listener), std::pair(m_listener, m_dialer) }) {
        SCOPED_TRACE(self == &m_ours ? "ours closes" : "js closes");
        ASSERT_TRUE(self->request({ { "cmd", "fin" }, { "peer", other->peer() } }).value("ok", false));
        // No peer is given, so any close-seen event matches. The fin event must be taken before
        // rst is sent, or the second wait could return the first event.
        auto fin = other->waitEvent(eventIs("close-seen"));
        ASSERT_FALSE(fin.is_null());
        EXPECT_EQ(fin.value("kind", ""), "eof") << fin.dump();
        EXPECT_EQ(fin.value("bytes", 0), 5);
        ASSERT_TRUE(self->request({ { "cmd", "rst" }, { "peer", other->peer() } }).value("ok", false));
        auto rst = other->waitEvent(eventIs("close-seen"));
        ASSERT_FALSE(rst.is_null());
        EXPECT_EQ(rst.value("kind", ""), "reset") << rst.dump();
    }
}

TEST_P(Interop, UnknownProtocolGetsNaAndOurErrorNamesIt)
{
    // The default for ok is true wherever a refusal is expected, so a reply without that field
    // fails the test. The error's wording is checked on our side alone.
    auto ours = m_ours.request({ { "cmd", "open" }, { "peer", m_js.peer() }, { "protocols", { "/nope/1.0.0" } } });
    EXPECT_FALSE(ours.value("ok", true));
    EXPECT_NE(ours.value("error", "").find("protocols not supported: /nope/1.0.0"), std::string::npos) << ours.dump();
    auto js = m_js.request({ { "cmd", "open" }, { "peer", m_ours.peer() }, { "protocols", { "/nope/1.0.0" } } });
    EXPECT_FALSE(js.value("ok", true)) << js.dump();
    // The connection survives a refused protocol.
    EXPECT_TRUE(m_ours.request({ { "cmd", "ping" }, { "peer", m_js.peer() } }).value("ok", false));
}

TEST_P(Interop, ConnectedAndDisconnectedFireOnceEach)
{
    // One side closes, yet both must report the disconnect.
    ASSERT_TRUE(m_dialer->request({ { "cmd", "close-peer" }, { "peer", m_listener->peer() } }).value("ok", false));
    for (auto [self, other] : { std::pair(m_dialer, m_listener), std::pair(m_listener, m_dialer) }) {
        SCOPED_TRACE(self == &m_ours ? "ours" : "js");
        ASSERT_FALSE(self->waitEvent(eventIs("disconnected", other->peer())).is_null());
        auto info = self->request({ { "cmd", "peerinfo" }, { "peer", other->peer() } });
        EXPECT_FALSE(info.value("connected", true));
        // Nothing in this test or in SetUp waited for connected, so its event is still stored and
        // can be counted; a second one would mean a duplicate notification.
        EXPECT_EQ(self->events(eventIs("connected", other->peer())).size(), 1u);
        EXPECT_TRUE(self->events(eventIs("disconnected", other->peer())).empty()); // the one was taken above
    }
}

// The case name becomes the test's suffix, as in we_dial_js_ip4, so names must be unique and use
// just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Loopback, Interop, testing::ValuesIn(kCases), [](const auto &info) { return std::string(info.param.name); });

class InteropOnce : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR));
    }
};

// One private key is handed to both processes, so their ids must agree. The two are never
// connected to each other here.
TEST_F(InteropOnce, SameKeyGivesTheSamePeerIdTextAndCid)
{
    auto key = PrivateKey::generate();
    ASSERT_TRUE(key);
    const std::string hex = toHex(key.value().marshal());
    PeerProcess ours, js;
    ASSERT_TRUE(ours.start(ourArgs("/ip4/127.0.0.1", { "--key", hex }))) << ours.error();
    ASSERT_TRUE(js.start(jsArgs("/ip4/127.0.0.1", { "--key", hex }))) << js.error();
    auto ourInfo = ours.request({ { "cmd", "info" } });
    auto jsInfo = js.request({ { "cmd", "info" } });
    // Different defaults again, so two replies without the field cannot match.
    EXPECT_EQ(ourInfo.value("peer", "a"), jsInfo.value("peer", "b"));
    EXPECT_EQ(ourInfo.value("cid", "a"), jsInfo.value("cid", "b"));
    // Closes the loop: the CID text printed by js, parsed by our code, must give the id computed
    // here from the public key.
    auto fromCid = PeerId::parse(jsInfo.value("cid", ""));
    ASSERT_TRUE(fromCid) << fromCid.error().text;
    EXPECT_EQ(fromCid.value(), PeerId::fromPublicKey(key.value().publicKey()));
}

// The refusal comes after the handshake has proved who is dialing, which is why the event can name
// the js peer.
TEST_F(InteropOnce, GaterRefusingAtSecuredFailsTheJsDial)
{
    PeerProcess ours, js;
    ASSERT_TRUE(ours.start(ourArgs("/ip4/127.0.0.1", { "--refuse-secured" }))) << ours.error();
    ASSERT_TRUE(js.start(jsArgs("/ip4/127.0.0.1"))) << js.error();
    auto reply = js.request({ { "cmd", "connect" }, { "addr", ours.dialAddr() }, { "timeoutMs", 10000 } });
    EXPECT_FALSE(reply.value("ok", true)) << reply.dump();
    EXPECT_FALSE(ours.waitEvent(eventIs("gater-refused", js.peer())).is_null());
    auto info = ours.request({ { "cmd", "peerinfo" }, { "peer", js.peer() } });
    EXPECT_FALSE(info.value("connected", true));
    // Must be checked before the outbound dial below, as that one is meant to connect.
    EXPECT_TRUE(ours.events(eventIs("connected")).empty());
    // Our outbound dials are not gated by the inbound rule.
    auto out = ours.request({ { "cmd", "connect" }, { "addr", js.dialAddr() } });
    EXPECT_TRUE(out.value("ok", false)) << out.dump();
}

} // namespace
