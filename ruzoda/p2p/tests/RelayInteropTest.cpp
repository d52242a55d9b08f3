// The circuit relay client of p2p-peer against a js relay (no default limits) and js peers, all inside
// one network namespace the test makes: reservations, circuits both ways, and relays that lie.
#include <gtest/gtest.h>

#include "PeerProcess.h"
#include "Support/RealPeer.h"
#include "TestNetwork.h"

using Json = nlohmann::json;

using namespace ruzoda::p2p::test;

namespace
{

// Port 0 makes the system pick a free port, so a peer's real address is known only once it runs;
// tests take it from dialAddr().
constexpr const char *kLoopback = "/ip4/127.0.0.1/tcp/0";

class RelayInterop : public testing::Test
{
protected:
    // A skip or a failed ASSERT here keeps the test body from running, but gtest still calls
    // TearDown. stop() is therefore also called on processes that were not started.
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR, "@libp2p/circuit-relay-v2"));
        std::string why;
        m_ns = NetNamespace::create("relay", why);
        if (!m_ns)
            GTEST_SKIP() << "relay tests run only inside a network namespace they make: " << why;
        // The relay and our peer run in the same namespace, so they share one loopback and can
        // dial each other on 127.0.0.1. Both must be up before a test body asks for circuit() or
        // sends a request.
        ASSERT_TRUE(m_relay.start(js({ "--relay-server" }))) << m_relay.error();
        ASSERT_TRUE(m_ours.start(m_ns->exec({ P2P_PEER, "--listen", kLoopback, "--relay-client" }))) << m_ours.error();
    }
    void TearDown() override
    {
        m_ours.stop();
        m_other.stop();
        m_relay.stop();
    }
    // Builds the command line of a js peer and wraps it to run inside the namespace. The extra
    // arguments go after the default --listen, so a caller can add a second --listen, as the test
    // with the circuit address does.
    std::vector<std::string> js(std::vector<std::string> extra) const
    {
        std::vector<std::string> argv { "node", std::string(P2P_INTEROP_DIR) + "/peer.mjs", "--listen", kLoopback };
        argv.insert(argv.end(), extra.begin(), extra.end());
        return m_ns->exec(argv);
    }
    // The relay's circuit prefix: "<relay addr>/p2p/<relay>/p2p-circuit".
    std::string circuit() const
    {
        return m_relay.dialAddr() + "/p2p-circuit";
    }
    // True when at least one remote address of the connection goes through a circuit. A reply
    // without remoteAddrs, such as a failed request, counts as not relayed, so EXPECT_TRUE on it
    // fails instead of throwing.
    static bool relayed(const Json &peerinfo)
    {
        for (const auto &a : peerinfo.value("remoteAddrs", Json::array()))
            if (a.get<std::string>().find("/p2p-circuit") != std::string::npos)
                return true;
        return false;
    }

    // Declared before the processes: members are destroyed in reverse order, so the namespace goes
    // last, after the peers that run in it.
    std::unique_ptr<NetNamespace> m_ns;
    PeerProcess m_relay;
    PeerProcess m_ours;
    PeerProcess m_other;
};

TEST_F(RelayInterop, AJsPeerReachesOursThroughItsReservation)
{
    // The reservation comes first: the relay opens a circuit only to a peer that holds one, and
    // the js peer dials ours further down. A reply without "ok" reads as false here and so fails
    // the test.
    auto held = m_ours.request({ { "cmd", "relay-reserve" }, { "addr", m_relay.dialAddr() } });
    ASSERT_TRUE(held.value("ok", false)) << held.dump();
    EXPECT_GT(held.value("expire", 0), 0);
    auto addrs = m_ours.request({ { "cmd", "relay-addrs" } });
    ASSERT_FALSE(addrs["addrs"].empty()) << addrs.dump();
    EXPECT_NE(addrs["addrs"].dump().find("/p2p/" + m_relay.peer() + "/p2p-circuit"), std::string::npos) << addrs.dump();
    // The host announces it: identify tells the relay and every other peer.
    auto info = m_ours.request({ { "cmd", "info" } });
    EXPECT_NE(info["addrs"].dump().find("/p2p-circuit"), std::string::npos) << info.dump();

    ASSERT_TRUE(m_other.start(js({ "--relay-client" }))) << m_other.error();
    // The address names two peers: the relay before /p2p-circuit and the target after it.
    auto dialled = m_other.request({ { "cmd", "connect" }, { "addr", circuit() + "/p2p/" + m_ours.peer() } });
    ASSERT_TRUE(dialled.value("ok", false)) << dialled.dump();
    auto echo = m_other.request({ { "cmd", "echo" }, { "peer", m_ours.peer() }, { "bytes", 300000 } });
    ASSERT_TRUE(echo.value("ok", false)) << echo.dump();
    EXPECT_EQ(echo["streams"][0]["sent"], echo["streams"][0]["received"]);
    // Both peers sit on the same loopback and could also reach each other directly. This check
    // shows that the echo did go over a circuit, as seen from our side.
    EXPECT_TRUE(relayed(m_ours.request({ { "cmd", "peerinfo" }, { "peer", m_other.peer() } })));
}

TEST_F(RelayInterop, OursDialsAJsPeerThroughTheRelay)
{
    // Here the js peer is the one that needs the reservation. It gets it by listening on the
    // circuit address, so the relay must already be running when it starts.
    ASSERT_TRUE(m_other.start(js({ "--relay-client", "--listen", circuit() }))) << m_other.error();
    auto dialled = m_ours.request({ { "cmd", "connect" }, { "addr", circuit() + "/p2p/" + m_other.peer() } });
    ASSERT_TRUE(dialled.value("ok", false)) << dialled.dump();
    auto peerinfo = m_ours.request({ { "cmd", "peerinfo" }, { "peer", m_other.peer() } });
    EXPECT_TRUE(relayed(peerinfo)) << peerinfo.dump();
    auto echo = m_ours.request({ { "cmd", "echo" }, { "peer", m_other.peer() }, { "bytes", 300000 } });
    ASSERT_TRUE(echo.value("ok", false)) << echo.dump();
}

TEST_F(RelayInterop, ACircuitToAPeerWithoutReservationIsRefused)
{
    // Started without relay arguments, this peer is alive but unknown to the relay. The refusal
    // thus comes from the missing reservation and not from a dead target.
    ASSERT_TRUE(m_other.start(js({}))) << m_other.error();
    auto dialled = m_ours.request({ { "cmd", "connect" }, { "addr", circuit() + "/p2p/" + m_other.peer() } });
    // The default is true here, the opposite of the tests that expect success: a reply that lacks
    // "ok" must not pass for a refusal.
    EXPECT_FALSE(dialled.value("ok", true)) << dialled.dump();
    EXPECT_NE(dialled.value("error", "").find("refused the circuit with status 204"), std::string::npos)
        << dialled.dump();
}

// One way for the relay to misbehave: mode is handed to the js peer after --relay-liar, and error
// is a part of the text our client must report for it.
struct LiarCase {
    const char *mode;
    const char *error;
    friend void PrintTo(const LiarCase &c, std::ostream *os)
    {
        *os << c.mode;
    }
};

class RelayLiar : public RelayInterop, public testing::WithParamInterface<LiarCase>
{
};

TEST_P(RelayLiar, ALyingRelayGivesNoReservation)
{
    // m_other plays the relay in this test; the honest m_relay from SetUp runs but is not asked.
    ASSERT_TRUE(m_other.start(js({ "--relay-liar", GetParam().mode }))) << m_other.error();
    auto held = m_ours.request({ { "cmd", "relay-reserve" }, { "addr", m_other.dialAddr() } });
    EXPECT_FALSE(held.value("ok", true)) << held.dump();
    EXPECT_NE(held.value("error", "").find(GetParam().error), std::string::npos) << held.dump();
    // A failed reservation must leave nothing behind: no relay address is kept, and the process
    // still answers the next request.
    EXPECT_TRUE(m_ours.request({ { "cmd", "relay-addrs" } })["addrs"].empty());
    EXPECT_TRUE(m_ours.request({ { "cmd", "info" } }).value("ok", false));
}

INSTANTIATE_TEST_SUITE_P(Relay,
    RelayLiar,
    testing::Values(LiarCase { "unknown-status", "refused with an unknown status" },
        LiarCase { "forged-voucher", "voucher does not verify" },
        LiarCase { "garbage", "relay message" }),
    [](const auto &info) {
        // gtest allows only letters, digits and underscores in the name of a parameterized test,
        // so "unknown-status" becomes "unknown_status".
        std::string name = info.param.mode;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

} // namespace

namespace
{

using ruzoda::p2p::test::RoutedNamespaces;

// Ours behind a router whose nftables masquerade keeps source ports, two js peers outside: once both
// report the same observed address, ours announces it (its dials leave from its listen port).
TEST(ObservedAddress, TwoPeersReportingTheSameAddressMakeItAnnounced)
{
    REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR));
    RoutedNamespaces net("obs");
    if (!net.skip().empty())
        GTEST_SKIP() << "run only inside network namespaces they make: " << net.skip();
    ASSERT_TRUE(net.error().empty()) << net.error();
    if (std::system("command -v nft >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "nft is not installed (dev/packages.txt)";
    const std::string rules = "add table ip nat; add chain ip nat post { type nat hook postrouting priority 100; }; "
                              "add rule ip nat post oifname \"veth-rb\" masquerade";
    // The single quotes keep the shell from acting on the semicolons and double quotes in the
    // rules, so nft gets them as one argument.
    const std::string nft = "ip netns exec " + net.router().name() + " nft '" + rules + "'";
    ASSERT_EQ(std::system(nft.c_str()), 0) << nft;

    PeerProcess ours;
    std::array<PeerProcess, 2> outside;
    ASSERT_TRUE(ours.start(net.a().exec({ P2P_PEER, "--listen", "/ip4/192.0.2.2/tcp/0" }))) << ours.error();
    for (auto &peer : outside)
        ASSERT_TRUE(peer.start(net.b().exec(
            { "node", std::string(P2P_INTEROP_DIR) + "/peer.mjs", "--listen", "/ip4/198.51.100.2/tcp/0" })))
            << peer.error();
    const std::string port = ours.ready()["addrs"][0].get<std::string>().substr(std::string("/ip4/192.0.2.2/tcp/").size());
    const std::string mapped = "/ip4/198.51.100.1/tcp/" + port;

    auto first = ours.request({ { "cmd", "connect" }, { "addr", outside[0].dialAddr() } });
    ASSERT_TRUE(first.value("ok", false)) << first.dump();
    // The observed address travels in the identify exchange, which may end after connect has
    // replied. Without this wait the check below could pass merely because no report had arrived
    // yet.
    ASSERT_TRUE(ours.waitEvent([&](const Json &e) { return e.value("peer", "") == outside[0].peer() && e.value("event", "") == "identified"; }).is_object());
    // One report is not enough.
    EXPECT_EQ(ours.request({ { "cmd", "info" } })["addrs"].dump().find(mapped), std::string::npos);
    auto second = ours.request({ { "cmd", "connect" }, { "addr", outside[1].dialAddr() } });
    ASSERT_TRUE(second.value("ok", false)) << second.dump();
    ASSERT_TRUE(ours.waitEvent([&](const Json &e) { return e.value("peer", "") == outside[1].peer() && e.value("event", "") == "identified"; }).is_object());
    const Json info = ours.request({ { "cmd", "info" } });
    EXPECT_NE(info["addrs"].dump().find(mapped), std::string::npos) << info.dump() << " lacks " << mapped;
    ours.stop();
    for (auto &peer : outside)
        peer.stop();
}

} // namespace
