// Hole punching (p2p-peer --dcutr) over circuits of a js relay: against the js DCUtR service in both
// roles on routed namespaces, and between two of ours in two homes behind nftables masquerades, where
// the two dials cross in the NATs and TCP opens one connection from both ends, or where one side's
// datagrams open its NAT for the other's QUIC handshake. Every peer is a process the test starts inside
// namespaces it makes.
#include <gtest/gtest.h>

#include "PeerProcess.h"
#include "Support/RealPeer.h"
#include "TestNetwork.h"

using Json = nlohmann::json;
using namespace std::chrono_literals;
using namespace ruzoda::p2p::test;

namespace
{

std::vector<std::string> jsPeer(NetNamespace &ns, const std::string &listen, std::vector<std::string> extra)
{
    std::vector<std::string> argv { "node", std::string(P2P_INTEROP_DIR) + "/peer.mjs", "--listen", listen };
    argv.insert(argv.end(), extra.begin(), extra.end());
    return ns.exec(argv);
}

std::vector<std::string> jsQuicPeer(NetNamespace &ns, const std::string &listen)
{
    return ns.exec({ "node", std::string(P2P_INTEROP_QUIC_DIR) + "/peer.mjs", "--listen", listen });
}

std::vector<std::string> remoteAddrs(PeerProcess &from, const std::string &peer)
{
    std::vector<std::string> out;
    for (const auto &a : from.request({ { "cmd", "peerinfo" }, { "peer", peer } }).value("remoteAddrs", Json::array()))
        out.push_back(a.get<std::string>());
    return out;
}

// Until `from` holds only direct connections with the peer (the circuit retired), at most `limit`.
bool waitOnlyDirect(PeerProcess &from, const std::string &peer, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const auto addrs = remoteAddrs(from, peer);
        if (!addrs.empty()
            && std::none_of(addrs.begin(), addrs.end(), [](const std::string &a) { return a.find("/p2p-circuit") != std::string::npos; }))
            return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

Json punchOutcome(PeerProcess &ours, const std::string &peer, std::chrono::seconds limit = 60s)
{
    return ours.waitEvent([&](const Json &e) { return e.value("event", "") == "hole-punch" && e.value("peer", "") == peer; },
        limit);
}

// Connects `peer` to each peer outside and waits until it identified each.
void connectOutside(PeerProcess &peer, std::initializer_list<PeerProcess *> outside)
{
    for (PeerProcess *other : outside) {
        auto c = peer.request({ { "cmd", "connect" }, { "addr", other->dialAddr() } });
        ASSERT_TRUE(c.value("ok", false)) << c.dump();
        ASSERT_TRUE(peer.waitEvent([&](const Json &e) { return e.value("event", "") == "identified" && e.value("peer", "") == other->peer(); }).is_object());
    }
}

// Ours in home B dials the circuit address of ours in home A, which holds a reservation at
// `relay`; A's report of the hole punch that follows.
Json dialThroughRelay(std::array<PeerProcess, 2> &ours, PeerProcess &relay)
{
    const std::string circuit = relay.dialAddr() + "/p2p-circuit/p2p/" + ours[0].peer();
    auto dialled = ours[1].request({ { "cmd", "connect" }, { "addr", circuit } });
    EXPECT_TRUE(dialled.value("ok", false)) << dialled.dump();
    return dialled.value("ok", false) ? punchOutcome(ours[0], ours[1].peer()) : Json();
}

// Where the NAT randomises ports the punch fails, and B still reaches A through the relay alone.
void expectStillRelayed(std::array<PeerProcess, 2> &ours, const Json &outcome)
{
    EXPECT_FALSE(outcome.value("ok", true)) << outcome.dump();
    const auto addrs = remoteAddrs(ours[1], ours[0].peer());
    ASSERT_EQ(addrs.size(), 1u) << testing::PrintToString(addrs);
    EXPECT_NE(addrs[0].find("/p2p-circuit"), std::string::npos) << addrs[0];
}

// Either way the peers still talk: directly, or through the relay.
void expectEcho(std::array<PeerProcess, 2> &ours)
{
    auto echo = ours[1].request({ { "cmd", "echo" }, { "peer", ours[0].peer() }, { "bytes", 100000 } });
    ASSERT_TRUE(echo.value("ok", false)) << echo.dump();
    EXPECT_EQ(echo["streams"][0]["sent"], echo["streams"][0]["received"]);
}

struct RoleCase {
    const char *name;
    bool oursDials; // ours opens the circuit (ours is A), else the js peer does (ours is B)
    friend void PrintTo(const RoleCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class DcutrWithJs : public testing::TestWithParam<RoleCase>
{
};

TEST_P(DcutrWithJs, TheRelayedConnectionIsReplacedByADirectOne)
{
    REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR, "@libp2p/dcutr"));
    RoutedNamespaces net("dcutr");
    if (!net.skip().empty())
        GTEST_SKIP() << "run only inside network namespaces they make: " << net.skip();
    ASSERT_TRUE(net.error().empty()) << net.error();
    PeerProcess relay;
    PeerProcess ours;
    PeerProcess js;
    ASSERT_TRUE(relay.start(jsPeer(net.router(), "/ip4/192.0.2.1/tcp/0", { "--relay-server" }))) << relay.error();
    const std::string circuit = relay.dialAddr() + "/p2p-circuit";
    ASSERT_TRUE(ours.start(net.a().exec({ P2P_PEER, "--listen", "/ip4/192.0.2.2/tcp/0", "--relay-client", "--dcutr" })))
        << ours.error();
    if (GetParam().oursDials) {
        ASSERT_TRUE(js.start(jsPeer(net.b(), "/ip4/198.51.100.2/tcp/0", { "--relay-client", "--dcutr", "--listen", circuit })))
            << js.error();
        auto dialled = ours.request({ { "cmd", "connect" }, { "addr", circuit + "/p2p/" + js.peer() } });
        ASSERT_TRUE(dialled.value("ok", false)) << dialled.dump();
    } else {
        auto held = ours.request({ { "cmd", "relay-reserve" }, { "addr", relay.dialAddr() } });
        ASSERT_TRUE(held.value("ok", false)) << held.dump();
        ASSERT_TRUE(js.start(jsPeer(net.b(), "/ip4/198.51.100.2/tcp/0", { "--relay-client", "--dcutr" }))) << js.error();
        auto dialled = js.request({ { "cmd", "connect" }, { "addr", circuit + "/p2p/" + ours.peer() } });
        ASSERT_TRUE(dialled.value("ok", false)) << dialled.dump();
    }
    const Json outcome = punchOutcome(ours, js.peer());
    ASSERT_TRUE(outcome.is_object()) << "no hole punch was reported";
    ASSERT_TRUE(outcome.value("ok", false)) << outcome.dump();
    EXPECT_NE(outcome.value("addr", "").find("/ip4/198.51.100.2/tcp/"), std::string::npos) << outcome.dump();
    EXPECT_TRUE(waitOnlyDirect(ours, js.peer(), 60s)) << "the circuit stayed beside the direct connection";
    // New streams take the direct connection.
    auto echo = ours.request({ { "cmd", "echo" }, { "peer", js.peer() }, { "bytes", 200000 } });
    ASSERT_TRUE(echo.value("ok", false)) << echo.dump();
    EXPECT_EQ(echo["streams"][0]["sent"], echo["streams"][0]["received"]);
    const auto jsSide = remoteAddrs(js, ours.peer());
    EXPECT_TRUE(std::any_of(jsSide.begin(), jsSide.end(), [](const std::string &a) { return a.find("/ip4/192.0.2.2/tcp/") != std::string::npos; }))
        << testing::PrintToString(jsSide);
    ours.stop();
    js.stop();
    relay.stop();
}

INSTANTIATE_TEST_SUITE_P(Dcutr,
    DcutrWithJs,
    testing::Values(RoleCase { "JsDialsTheCircuit", false }, RoleCase { "OursDialsTheCircuit", true }),
    [](const auto &info) { return std::string(info.param.name); });

struct NatCase {
    const char *name;
    bool randomPorts; // router B maps every connection to a random port
    friend void PrintTo(const NatCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class DcutrThroughNats : public testing::TestWithParam<NatCase>
{
};

// Ours in home A holds a reservation at the relay; ours in home B dials A's circuit address. Both learn
// their router's address from two peers outside (the relay and a js peer).
TEST_P(DcutrThroughNats, PunchingSucceedsOnlyWhereTheNatsKeepPorts)
{
    REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR, "@libp2p/circuit-relay-v2"));
    NatHomes net("punch", GetParam().randomPorts);
    if (!net.skip().empty())
        GTEST_SKIP() << "run only inside network namespaces they make: " << net.skip();
    ASSERT_TRUE(net.error().empty()) << net.error();
    PeerProcess relay;
    PeerProcess observer;
    std::array<PeerProcess, 2> ours;
    ASSERT_TRUE(relay.start(jsPeer(net.internet(), "/ip4/192.0.2.1/tcp/0", { "--relay-server" }))) << relay.error();
    ASSERT_TRUE(observer.start(jsPeer(net.internet(), "/ip4/198.51.100.1/tcp/0", {}))) << observer.error();
    for (int home = 0; home < 2; ++home) {
        ASSERT_TRUE(ours[home].start(net.device(home).exec({ P2P_PEER, "--listen",
            std::string("/ip4/") + NatHomes::deviceAddr(home) + "/tcp/0", "--relay-client", "--dcutr" })))
            << ours[home].error();
        ASSERT_NO_FATAL_FAILURE(connectOutside(ours[home], { &relay, &observer }));
    }
    auto held = ours[0].request({ { "cmd", "relay-reserve" }, { "addr", relay.dialAddr() } });
    ASSERT_TRUE(held.value("ok", false)) << held.dump();
    // Where the router keeps ports, both peers reported the same address: the router's, at the
    // listen port.
    for (int home = 0; home < 2; ++home) {
        const std::string wan = std::string("/ip4/") + NatHomes::wanAddr(home) + "/tcp/";
        const bool announced = ours[home].request({ { "cmd", "info" } })["addrs"].dump().find(wan) != std::string::npos;
        EXPECT_EQ(announced, !(GetParam().randomPorts && home == 1)) << "home " << home;
    }

    const Json outcome = dialThroughRelay(ours, relay);
    ASSERT_TRUE(outcome.is_object()) << "A reported no hole punch";
    if (GetParam().randomPorts) {
        ASSERT_NO_FATAL_FAILURE(expectStillRelayed(ours, outcome));
    } else {
        ASSERT_TRUE(outcome.value("ok", false)) << outcome.dump();
        EXPECT_NE(outcome.value("addr", "").find("/ip4/198.51.100.2/tcp/"), std::string::npos) << outcome.dump();
        EXPECT_TRUE(waitOnlyDirect(ours[1], ours[0].peer(), 60s)) << testing::PrintToString(remoteAddrs(ours[1], ours[0].peer()));
        const auto addrs = remoteAddrs(ours[1], ours[0].peer());
        ASSERT_FALSE(addrs.empty());
        EXPECT_NE(addrs[0].find("/ip4/192.0.2.2/tcp/"), std::string::npos) << addrs[0];
    }
    expectEcho(ours);
    for (auto &p : ours)
        p.stop();
    observer.stop();
    relay.stop();
}

INSTANTIATE_TEST_SUITE_P(Dcutr,
    DcutrThroughNats,
    testing::Values(NatCase { "PortKeepingNats", false }, NatCase { "PortRandomisingNat", true }),
    [](const auto &info) { return std::string(info.param.name); });

// As above over QUIC as well: each of ours listens on TCP and QUIC and learns its router's QUIC address
// from two js QUIC peers outside (the relay speaks TCP only). Where the NATs keep ports, the punch ends
// in a direct QUIC connection: A's handshake reaches B through the hole B's datagrams opened, and no TCP
// connection is made beside it.
TEST_P(DcutrThroughNats, OverQuicTheRelayedConnectionBecomesADirectQuicOne)
{
    REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR, "@libp2p/circuit-relay-v2"));
    REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_QUIC_DIR, "@chainsafe/libp2p-quic"));
    NatHomes net("qpunch", GetParam().randomPorts);
    if (!net.skip().empty())
        GTEST_SKIP() << "run only inside network namespaces they make: " << net.skip();
    ASSERT_TRUE(net.error().empty()) << net.error();
    PeerProcess relay;
    PeerProcess observer;
    std::array<PeerProcess, 2> quicObservers;
    std::array<PeerProcess, 2> ours;
    ASSERT_TRUE(relay.start(jsPeer(net.internet(), "/ip4/192.0.2.1/tcp/0", { "--relay-server" }))) << relay.error();
    ASSERT_TRUE(observer.start(jsPeer(net.internet(), "/ip4/198.51.100.1/tcp/0", {}))) << observer.error();
    ASSERT_TRUE(quicObservers[0].start(jsQuicPeer(net.internet(), "/ip4/192.0.2.1/udp/0/quic-v1"))) << quicObservers[0].error();
    ASSERT_TRUE(quicObservers[1].start(jsQuicPeer(net.internet(), "/ip4/198.51.100.1/udp/0/quic-v1"))) << quicObservers[1].error();
    for (int home = 0; home < 2; ++home) {
        const std::string device = std::string("/ip4/") + NatHomes::deviceAddr(home);
        ASSERT_TRUE(ours[home].start(net.device(home).exec({ P2P_PEER, "--listen", device + "/tcp/0", "--listen",
            device + "/udp/0/quic-v1", "--relay-client", "--dcutr" })))
            << ours[home].error();
        ASSERT_NO_FATAL_FAILURE(connectOutside(ours[home], { &relay, &observer, &quicObservers[0], &quicObservers[1] }));
    }
    auto held = ours[0].request({ { "cmd", "relay-reserve" }, { "addr", relay.dialAddr() } });
    ASSERT_TRUE(held.value("ok", false)) << held.dump();
    // The two QUIC peers saw each of ours at its router's address on its QUIC listen port.
    for (int home = 0; home < 2; ++home) {
        const std::string wan = std::string("/ip4/") + NatHomes::wanAddr(home) + "/udp/";
        const std::string addrs = ours[home].request({ { "cmd", "info" } })["addrs"].dump();
        EXPECT_EQ(addrs.find(wan) != std::string::npos, !(GetParam().randomPorts && home == 1)) << "home " << home << ": " << addrs;
    }

    const Json outcome = dialThroughRelay(ours, relay);
    ASSERT_TRUE(outcome.is_object()) << "A reported no hole punch";
    if (GetParam().randomPorts) {
        ASSERT_NO_FATAL_FAILURE(expectStillRelayed(ours, outcome));
    } else {
        ASSERT_TRUE(outcome.value("ok", false)) << outcome.dump();
        // A took B's handshake as a listener does: its remote is B's router at B's QUIC port.
        EXPECT_NE(outcome.value("addr", "").find("/ip4/198.51.100.2/udp/"), std::string::npos) << outcome.dump();
        EXPECT_NE(outcome.value("addr", "").find("/quic-v1"), std::string::npos) << outcome.dump();
        EXPECT_TRUE(waitOnlyDirect(ours[1], ours[0].peer(), 60s)) << testing::PrintToString(remoteAddrs(ours[1], ours[0].peer()));
        const auto addrs = remoteAddrs(ours[1], ours[0].peer());
        ASSERT_EQ(addrs.size(), 1u) << "a TCP connection was made beside the QUIC one: " << testing::PrintToString(addrs);
        EXPECT_NE(addrs[0].find("/ip4/192.0.2.2/udp/"), std::string::npos) << addrs[0];
        EXPECT_NE(addrs[0].find("/quic-v1"), std::string::npos) << addrs[0];
    }
    expectEcho(ours);
    for (auto &p : ours)
        p.stop();
    for (auto &p : quicObservers)
        p.stop();
    observer.stop();
    relay.stop();
}

} // namespace
