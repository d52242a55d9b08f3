// The AutoNAT v1 client (p2p-peer --autonat) against our js AutoNAT server (support/autonat_server.mjs,
// run by the js peer, over TCP or over QUIC): public where the server's dial-back gets through, private
// behind a home router that lets nothing in unasked, unknown while servers refuse or answer badly. Every peer is a process the
// test starts inside namespaces it makes.
#include <gtest/gtest.h>

#include "PeerProcess.h"
#include "Support/RealPeer.h"
#include "TestNetwork.h"

using Json = nlohmann::json;
using namespace std::chrono_literals;
using namespace ruzoda::p2p::test;

namespace
{

std::vector<std::string> autonatServer(NetNamespace &ns, const std::string &listen, const std::string &mode)
{
    return ns.exec({ "node", std::string(P2P_INTEROP_DIR) + "/peer.mjs", "--listen", listen, "--autonat-server", mode });
}

// Ours with the client's rounds starting at once and retried every second while nothing is known.
std::vector<std::string> oursWithAutonat(NetNamespace &ns, const std::string &listen, bool rounds = true)
{
    return ns.exec({ P2P_PEER, "--listen", listen, "--autonat", "--autonat-boot-ms", rounds ? "200" : "3600000",
        "--autonat-retry-ms", "1000", "--autonat-refresh-ms", "3600000" });
}

Json reachabilityEvent(PeerProcess &ours, std::chrono::seconds limit = 90s)
{
    return ours.waitEvent([](const Json &e) { return e.value("event", "") == "reachability"; }, limit);
}

// The server's records of the requests this peer made.
std::vector<Json> askedBy(PeerProcess &server, const std::string &peer)
{
    std::vector<Json> out;
    for (const auto &r : server.request({ { "cmd", "autonat-asked" } }).value("asked", Json::array()))
        if (r.value("peer", "") == peer)
            out.push_back(r);
    return out;
}

bool anyStartsWith(const Json &list, const std::string &prefix)
{
    for (const auto &a : list)
        if (a.is_string() && a.get<std::string>().rfind(prefix, 0) == 0)
            return true;
    return false;
}

TEST(AutonatWithJs, ADialBackThatGetsThroughMakesThePeerPublic)
{
    REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR, "@libp2p/identify"));
    RoutedNamespaces net("anpub");
    if (!net.skip().empty())
        GTEST_SKIP() << "run only inside network namespaces they make: " << net.skip();
    ASSERT_TRUE(net.error().empty()) << net.error();
    PeerProcess server;
    PeerProcess ours;
    ASSERT_TRUE(server.start(autonatServer(net.router(), "/ip4/192.0.2.1/tcp/0", "dial"))) << server.error();
    ASSERT_TRUE(ours.start(oursWithAutonat(net.a(), "/ip4/192.0.2.2/tcp/0"))) << ours.error();
    auto connected = ours.request({ { "cmd", "connect" }, { "addr", server.dialAddr() } });
    ASSERT_TRUE(connected.value("ok", false)) << connected.dump();

    const Json changed = reachabilityEvent(ours);
    ASSERT_TRUE(changed.is_object()) << "no reachability was reported";
    EXPECT_EQ(changed.value("status", ""), "public") << changed.dump();
    const auto asked = askedBy(server, ours.peer());
    ASSERT_FALSE(asked.empty());
    const Json &first = asked.front();
    EXPECT_TRUE(anyStartsWith(first["addrs"], "/ip4/192.0.2.2/tcp/")) << first.dump();
    EXPECT_TRUE(anyStartsWith(first["dialled"], "/ip4/192.0.2.2/tcp/")) << first.dump();
    EXPECT_EQ(first.value("status", -1), 0) << first.dump();

    // A second dial-back confirms it; one lying answer after that does not make it private.
    const Json again = ours.request({ { "cmd", "autonat-ask" }, { "peer", server.peer() }, { "timeoutMs", 60000 } });
    ASSERT_TRUE(again.value("ok", false)) << again.dump();
    EXPECT_EQ(again.value("status", ""), "OK") << again.dump();
    ASSERT_TRUE(server.request({ { "cmd", "autonat-mode" }, { "mode", "fail" } }).value("ok", false));
    const Json answer = ours.request({ { "cmd", "autonat-ask" }, { "peer", server.peer() }, { "timeoutMs", 60000 } });
    ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
    EXPECT_EQ(answer.value("status", ""), "E_DIAL_ERROR") << answer.dump();
    EXPECT_EQ(answer.value("reachability", ""), "public") << answer.dump();
}

TEST(AutonatWithJs, BehindAHomeRouterTheDialBackFailsAndThePeerIsPrivate)
{
    REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR, "@libp2p/identify"));
    NatHomes net("anpriv");
    if (!net.skip().empty())
        GTEST_SKIP() << "run only inside network namespaces they make: " << net.skip();
    ASSERT_TRUE(net.error().empty()) << net.error();
    PeerProcess server;
    PeerProcess ours;
    ASSERT_TRUE(server.start(autonatServer(net.internet(), "/ip4/192.0.2.1/tcp/0", "dial"))) << server.error();
    ASSERT_TRUE(ours.start(oursWithAutonat(net.device(0), "/ip4/10.0.1.2/tcp/0"))) << ours.error();
    auto connected = ours.request({ { "cmd", "connect" }, { "addr", server.dialAddr() } });
    ASSERT_TRUE(connected.value("ok", false)) << connected.dump();

    const Json changed = reachabilityEvent(ours);
    ASSERT_TRUE(changed.is_object()) << "no reachability was reported";
    EXPECT_EQ(changed.value("status", ""), "private") << changed.dump();
    const auto asked = askedBy(server, ours.peer());
    ASSERT_FALSE(asked.empty());
    // Asked at the address the server saw (the router's, with the device's listen port kept by the
    // masquerade), dialled there, and the router let nothing in.
    const std::string wan = std::string("/ip4/") + NatHomes::wanAddr(0) + "/tcp/";
    EXPECT_TRUE(anyStartsWith(asked.front()["addrs"], wan)) << asked.front().dump();
    EXPECT_TRUE(anyStartsWith(asked.front()["dialled"], wan)) << asked.front().dump();
    EXPECT_EQ(asked.front().value("status", -1), 100) << asked.front().dump();
}

// Over QUIC: the server is a js QUIC peer that can dial nothing else, so only the QUIC addresses of the
// DIAL can make ours public. Reachable at its own address it is public; behind a home router the
// dial-back (from the server's dialling socket, a flow the router never saw) is dropped and it is private.
struct QuicCase {
    const char *name;
    bool behindRouter;
    friend void PrintTo(const QuicCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class AutonatOverQuic : public testing::TestWithParam<QuicCase>
{
};

TEST_P(AutonatOverQuic, TheQuicDialBackDecides)
{
    REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_QUIC_DIR, "@chainsafe/libp2p-quic"));
    std::unique_ptr<RoutedNamespaces> routed;
    std::unique_ptr<NatHomes> homes;
    NetNamespace *outside = nullptr;
    NetNamespace *device = nullptr;
    std::string deviceIp;
    std::string skip;
    std::string error;
    if (GetParam().behindRouter) {
        homes = std::make_unique<NatHomes>("anquic");
        skip = homes->skip();
        error = homes->error();
        if (skip.empty() && error.empty()) {
            outside = &homes->internet();
            device = &homes->device(0);
            deviceIp = NatHomes::deviceAddr(0);
        }
    } else {
        routed = std::make_unique<RoutedNamespaces>("anquic");
        skip = routed->skip();
        error = routed->error();
        if (skip.empty() && error.empty()) {
            outside = &routed->router();
            device = &routed->a();
            deviceIp = "192.0.2.2";
        }
    }
    if (!skip.empty())
        GTEST_SKIP() << "run only inside network namespaces they make: " << skip;
    ASSERT_TRUE(error.empty()) << error;
    PeerProcess server;
    PeerProcess ours;
    ASSERT_TRUE(server.start(outside->exec({ "node", std::string(P2P_INTEROP_QUIC_DIR) + "/peer.mjs", "--listen",
        "/ip4/192.0.2.1/udp/0/quic-v1", "--autonat-server", "dial" })))
        << server.error();
    ASSERT_TRUE(ours.start(device->exec({ P2P_PEER, "--listen", "/ip4/" + deviceIp + "/tcp/0", "--listen",
        "/ip4/" + deviceIp + "/udp/0/quic-v1", "--autonat", "--autonat-boot-ms", "200", "--autonat-retry-ms", "1000",
        "--autonat-refresh-ms", "3600000" })))
        << ours.error();
    auto connected = ours.request({ { "cmd", "connect" }, { "addr", server.dialAddr() } });
    ASSERT_TRUE(connected.value("ok", false)) << connected.dump();

    const Json changed = reachabilityEvent(ours);
    ASSERT_TRUE(changed.is_object()) << "no reachability was reported";
    EXPECT_EQ(changed.value("status", ""), GetParam().behindRouter ? "private" : "public") << changed.dump();
    const auto asked = askedBy(server, ours.peer());
    ASSERT_FALSE(asked.empty());
    const Json &first = asked.front();
    // Asked and dialled at the QUIC address the server saw: the router's, with the listen port kept.
    const std::string seen = "/ip4/" + std::string(GetParam().behindRouter ? NatHomes::wanAddr(0) : "192.0.2.2") + "/udp/";
    EXPECT_TRUE(anyStartsWith(first["addrs"], seen)) << first.dump();
    EXPECT_TRUE(anyStartsWith(first["dialled"], seen)) << first.dump();
    EXPECT_NE(first["dialled"].dump().find("/quic-v1"), std::string::npos) << first.dump();
    EXPECT_EQ(first.value("status", -1), GetParam().behindRouter ? 100 : 0) << first.dump();
}

INSTANTIATE_TEST_SUITE_P(Autonat,
    AutonatOverQuic,
    testing::Values(QuicCase { "ReachableAtItsAddress", false }, QuicCase { "BehindAHomeRouter", true }),
    [](const auto &info) { return std::string(info.param.name); });

// Answers that say nothing about reachability, or are no answers at all: each ends that request, the
// status stays unknown and the peer carries on.
TEST(AutonatWithJs, RefusalsAndBadAnswersLeaveItUnknown)
{
    REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR, "@libp2p/identify"));
    RoutedNamespaces net("anbad");
    if (!net.skip().empty())
        GTEST_SKIP() << "run only inside network namespaces they make: " << net.skip();
    ASSERT_TRUE(net.error().empty()) << net.error();
    PeerProcess server;
    PeerProcess ours;
    ASSERT_TRUE(server.start(autonatServer(net.router(), "/ip4/192.0.2.1/tcp/0", "refuse"))) << server.error();
    ASSERT_TRUE(ours.start(oursWithAutonat(net.a(), "/ip4/192.0.2.2/tcp/0", false))) << ours.error();
    auto connected = ours.request({ { "cmd", "connect" }, { "addr", server.dialAddr() } });
    ASSERT_TRUE(connected.value("ok", false)) << connected.dump();

    struct Case {
        const char *mode;
        bool answered; // a response that decodes
        const char *detail; // in the status or the error
    };
    const std::vector<Case> cases = {
        { "refuse", true, "E_DIAL_REFUSED" },
        { "bad-request", true, "E_BAD_REQUEST" },
        { "unknown-status", false, "unknown status 999" },
        { "garbage", false, "autonat" },
        { "oversized", false, "autonat response" },
        { "silent", false, "autonat" },
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(server.request({ { "cmd", "autonat-mode" }, { "mode", c.mode } }).value("ok", false)) << c.mode;
        const Json answer
            = ours.request({ { "cmd", "autonat-ask" }, { "peer", server.peer() }, { "timeoutMs", 3000 } }, 60s);
        EXPECT_EQ(answer.value("ok", !c.answered), c.answered) << c.mode << ": " << answer.dump();
        const std::string said = answer.value("status", "") + answer.value("error", "");
        EXPECT_NE(said.find(c.detail), std::string::npos) << c.mode << ": " << answer.dump();
        EXPECT_EQ(ours.request({ { "cmd", "autonat-addrs" } }).value("reachability", ""), "unknown") << c.mode;
    }
    const Json ping = ours.request({ { "cmd", "ping" }, { "peer", server.peer() } });
    EXPECT_TRUE(ping.value("ok", false)) << ping.dump();
    EXPECT_TRUE(ours.events([](const Json &e) { return e.value("event", "") == "reachability"; }).empty());
}

} // namespace
