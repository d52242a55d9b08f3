// The DHT client of p2p-peer against js DHT servers, all inside one network namespace the test makes
// (only its loopback up): three js servers know each other; ours bootstraps from them, advertises and
// finds names and peers (one reachable only over QUIC among them), answers no DHT queries itself and
// survives peers that answer with garbage.
#include <gtest/gtest.h>

#include "PeerProcess.h"
#include "Support/RealPeer.h"
#include "TestNetwork.h"

using Json = nlohmann::json;

using namespace ruzoda::p2p::test;

namespace
{

constexpr const char *kLoopback = "/ip4/127.0.0.1/tcp/0";

class KadInterop : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR, "@libp2p/kad-dht"));
        std::string why;
        m_ns = NetNamespace::create("kad", why);
        if (!m_ns)
            GTEST_SKIP() << "DHT tests run only inside a network namespace they make: " << why;
        for (auto &server : m_servers)
            ASSERT_TRUE(server.start(js({ "--dht", "server" }))) << server.error();
        // A small DHT: each server knows the ones started before it.
        for (std::size_t i = 1; i < m_servers.size(); ++i)
            for (std::size_t j = 0; j < i; ++j) {
                auto r = m_servers[i].request({ { "cmd", "connect" }, { "addr", m_servers[j].dialAddr() } });
                ASSERT_TRUE(r.value("ok", false)) << r.dump();
            }
        for (auto &server : m_servers)
            ASSERT_TRUE(waitTable(server, 1)) << "a js server's routing table stayed empty";
    }

    void TearDown() override
    {
        m_ours.stop();
        m_other.stop();
        for (auto &server : m_servers)
            server.stop();
    }

    std::vector<std::string> js(std::vector<std::string> extra) const
    {
        std::vector<std::string> argv { "node", std::string(P2P_INTEROP_DIR) + "/peer.mjs", "--listen", kLoopback };
        argv.insert(argv.end(), extra.begin(), extra.end());
        return m_ns->exec(argv);
    }

    bool startOurs(const std::vector<std::string> &bootstrap)
    {
        std::vector<std::string> argv { P2P_PEER, "--listen", kLoopback, "--dht" };
        for (const auto &b : bootstrap) {
            argv.push_back("--bootstrap");
            argv.push_back(b);
        }
        return m_ours.start(m_ns->exec(argv));
    }

    // Waits until the js peer's DHT routing table holds at least n peers.
    static bool waitTable(PeerProcess &peer, int n)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (peer.request({ { "cmd", "dht-table" } }).value("size", 0) >= n)
                return true;
            // The js table fills on identify; nothing to wait on but its answer.
            peer.waitEvent([](const Json &) { return false; }, std::chrono::seconds(1));
        }
        return false;
    }

    static bool listsPeer(const Json &reply, const std::string &peer)
    {
        for (const auto &p : reply.value("providers", Json::array()))
            if (p.value("peer", "") == peer && !p.value("addrs", Json::array()).empty())
                return true;
        return false;
    }

    std::unique_ptr<NetNamespace> m_ns;
    std::array<PeerProcess, 3> m_servers;
    PeerProcess m_ours;
    PeerProcess m_other;
};

TEST_F(KadInterop, BootstrapFillsTheTableWithTheServers)
{
    ASSERT_TRUE(startOurs({ m_servers[0].dialAddr() })) << m_ours.error();
    auto boot = m_ours.request({ { "cmd", "dht-bootstrap" }, { "timeoutMs", 30000 } });
    ASSERT_TRUE(boot.value("ok", false)) << boot.dump();
    auto table = m_ours.request({ { "cmd", "dht-table" } });
    // Bootstrapping from one server, the self lookup finds the other two through it.
    for (auto &server : m_servers)
        EXPECT_NE(table["peers"].dump().find(server.peer()), std::string::npos) << table.dump();
}

TEST_F(KadInterop, WhatOursProvidesAJsClientFinds)
{
    ASSERT_TRUE(startOurs({ m_servers[0].dialAddr() })) << m_ours.error();
    ASSERT_TRUE(m_ours.request({ { "cmd", "dht-bootstrap" }, { "timeoutMs", 30000 } }).value("ok", false));
    auto provided = m_ours.request({ { "cmd", "dht-provide" }, { "name", "vlbridge1-TESTNAMEONE" }, { "timeoutMs", 30000 } });
    ASSERT_TRUE(provided.value("ok", false)) << provided.dump();
    EXPECT_GE(provided.value("took", 0), 1) << provided.dump();

    ASSERT_TRUE(m_other.start(js({ "--dht", "client" }))) << m_other.error();
    ASSERT_TRUE(m_other.request({ { "cmd", "connect" }, { "addr", m_servers[2].dialAddr() } }).value("ok", false));
    ASSERT_TRUE(waitTable(m_other, 1));
    auto found = m_other.request({ { "cmd", "find-providers" },
        { "name", "vlbridge1-TESTNAMEONE" },
        { "peer", m_ours.peer() },
        { "timeoutMs", 30000 } });
    EXPECT_TRUE(listsPeer(found, m_ours.peer())) << found.dump();
    // Another name has no providers.
    auto none = m_other.request({ { "cmd", "find-providers" }, { "name", "vlbridge1-OTHER" }, { "timeoutMs", 10000 } });
    EXPECT_FALSE(listsPeer(none, m_ours.peer())) << none.dump();
}

TEST_F(KadInterop, WhatAJsPeerProvidesOursFinds)
{
    ASSERT_TRUE(m_other.start(js({ "--dht", "client" }))) << m_other.error();
    ASSERT_TRUE(m_other.request({ { "cmd", "connect" }, { "addr", m_servers[2].dialAddr() } }).value("ok", false));
    ASSERT_TRUE(waitTable(m_other, 1));
    auto provided =
        m_other.request({ { "cmd", "provide" }, { "name", "vlbridge1-FROMJS" }, { "timeoutMs", 30000 } });
    ASSERT_TRUE(provided.value("ok", false)) << provided.dump();

    ASSERT_TRUE(startOurs({ m_servers[0].dialAddr() })) << m_ours.error();
    auto found = m_ours.request({ { "cmd", "dht-find-providers" },
        { "name", "vlbridge1-FROMJS" },
        { "peer", m_other.peer() },
        { "timeoutMs", 30000 } });
    ASSERT_TRUE(found.value("ok", false)) << found.dump();
    EXPECT_TRUE(listsPeer(found, m_other.peer())) << found.dump();
    // The provider is dialable at what the DHT gave.
    auto ping = m_ours.request({ { "cmd", "ping" }, { "peer", m_other.peer() } });
    EXPECT_TRUE(ping.value("ok", false)) << ping.dump();
}

TEST_F(KadInterop, FindsAPeerOnlyAFarServerKnows)
{
    ASSERT_TRUE(m_other.start(js({}))) << m_other.error();
    // Only the last server is told of the other peer (it dials in, so the server records its address).
    ASSERT_TRUE(m_other.request({ { "cmd", "connect" }, { "addr", m_servers[2].dialAddr() } }).value("ok", false));
    ASSERT_TRUE(startOurs({ m_servers[0].dialAddr() })) << m_ours.error();
    auto found = m_ours.request({ { "cmd", "dht-find-peer" }, { "peer", m_other.peer() }, { "timeoutMs", 30000 } });
    ASSERT_TRUE(found.value("ok", false)) << found.dump();
    const std::string listen = m_other.ready()["addrs"][0].get<std::string>();
    EXPECT_NE(found["addrs"].dump().find(listen), std::string::npos) << found.dump() << " lacks " << listen;

    // A peer nobody knows is not found, and the lookup ends by itself.
    auto unknown = m_ours.request({ { "cmd", "dht-find-peer" },
        { "peer", "12D3KooWGzBQg9Ef2bWgHn8xp9uLQvvHzQBv2z6cMh7v3jGGWZHr" },
        { "timeoutMs", 30000 } });
    EXPECT_FALSE(unknown.value("ok", true)) << unknown.dump();
    EXPECT_NE(unknown.value("error", "").find("not found in the dht"), std::string::npos) << unknown.dump();
}

// The DHT hands out a peer whose only address is QUIC: ours, listening on QUIC too, takes it as dialable
// and reaches it there; a client that has no QUIC socket to dial from finds nothing it could dial.
TEST_F(KadInterop, APeerReachableOnlyOverQuicIsFoundByAClientThatSpeaksQuic)
{
    // The other peer listens on QUIC only; its dial to the server is TCP from a port of the system's.
    ASSERT_TRUE(m_other.start(m_ns->exec({ P2P_PEER, "--listen", "/ip4/127.0.0.1/udp/0/quic-v1" }))) << m_other.error();
    auto told = m_other.request({ { "cmd", "connect" }, { "addr", m_servers[2].dialAddr() } });
    ASSERT_TRUE(told.value("ok", false)) << told.dump();
    ASSERT_TRUE(m_other.waitEvent([&](const Json &e) { return e.value("event", "") == "identified" && e.value("peer", "") == m_servers[2].peer(); })
                    .is_object());
    const std::string quicAddr = m_other.ready()["addrs"][0].get<std::string>();
    ASSERT_NE(quicAddr.find("/quic-v1"), std::string::npos) << quicAddr;

    ASSERT_TRUE(m_ours.start(m_ns->exec({ P2P_PEER, "--listen", kLoopback, "--listen", "/ip4/127.0.0.1/udp/0/quic-v1",
        "--dht", "--bootstrap", m_servers[0].dialAddr() })))
        << m_ours.error();
    auto found = m_ours.request({ { "cmd", "dht-find-peer" }, { "peer", m_other.peer() }, { "timeoutMs", 30000 } });
    ASSERT_TRUE(found.value("ok", false)) << found.dump();
    EXPECT_NE(found["addrs"].dump().find(quicAddr), std::string::npos) << found.dump() << " lacks " << quicAddr;
    auto ping = m_ours.request({ { "cmd", "ping" }, { "peer", m_other.peer() } });
    EXPECT_TRUE(ping.value("ok", false)) << ping.dump();
    const auto remote = m_ours.request({ { "cmd", "peerinfo" }, { "peer", m_other.peer() } }).value("remoteAddrs", Json::array());
    EXPECT_NE(remote.dump().find("/quic-v1"), std::string::npos) << remote.dump();
    m_ours.stop();

    PeerProcess tcpOnly;
    ASSERT_TRUE(tcpOnly.start(m_ns->exec({ P2P_PEER, "--listen", kLoopback, "--dht", "--bootstrap", m_servers[0].dialAddr() })))
        << tcpOnly.error();
    auto missed = tcpOnly.request({ { "cmd", "dht-find-peer" }, { "peer", m_other.peer() }, { "timeoutMs", 30000 } });
    EXPECT_FALSE(missed.value("ok", true)) << missed.dump();
    EXPECT_NE(missed.value("error", "").find("not found in the dht"), std::string::npos) << missed.dump();
    tcpOnly.stop();
}

TEST_F(KadInterop, OursAnswersNoDhtQueries)
{
    ASSERT_TRUE(startOurs({ m_servers[0].dialAddr() })) << m_ours.error();
    ASSERT_TRUE(m_ours.request({ { "cmd", "dht-bootstrap" }, { "timeoutMs", 30000 } }).value("ok", false));
    auto open = m_servers[0].request({ { "cmd", "open" }, { "peer", m_ours.peer() }, { "protocols", { "/ipfs/kad/1.0.0" } } });
    EXPECT_FALSE(open.value("ok", true)) << open.dump();
    // The servers never take a client into their tables, so lookups never lead to it.
    auto table = m_servers[1].request({ { "cmd", "dht-table" } });
    EXPECT_EQ(table.value("size", -1), 2) << table.dump();
}

struct LiarCase {
    const char *mode;
    // A well-formed answer that names only the asker is still an answer: that peer may stay.
    bool leavesTable;
    friend void PrintTo(const LiarCase &c, std::ostream *os)
    {
        *os << c.mode;
    }
};

class KadLiar : public KadInterop, public testing::WithParamInterface<LiarCase>
{
};

TEST_P(KadLiar, ABadAnswerEndsOnlyThatRequest)
{
    ASSERT_TRUE(m_other.start(js({ "--kad-liar", GetParam().mode }))) << m_other.error();
    // The liar comes first among the bootstrap peers, so it is asked in every lookup's first round.
    ASSERT_TRUE(startOurs({ m_other.dialAddr(), m_servers[0].dialAddr() })) << m_ours.error();
    auto boot = m_ours.request({ { "cmd", "dht-bootstrap" }, { "timeoutMs", 30000 } });
    ASSERT_TRUE(boot.value("ok", false)) << boot.dump();
    EXPECT_GE(m_other.request({ { "cmd", "kad-asked" } }).value("count", 0), 1);
    auto table = m_ours.request({ { "cmd", "dht-table" } });
    if (GetParam().leavesTable) {
        EXPECT_EQ(table["peers"].dump().find(m_other.peer()), std::string::npos) << "the liar joined the table";
    }
    EXPECT_EQ(table["peers"].dump().find(m_ours.peer()), std::string::npos) << "ours named itself";
    for (auto &server : m_servers)
        EXPECT_NE(table["peers"].dump().find(server.peer()), std::string::npos) << table.dump();
    auto provided = m_ours.request({ { "cmd", "dht-provide" }, { "name", "vlbridge1-LIAR" }, { "timeoutMs", 30000 } });
    EXPECT_GE(provided.value("took", 0), 1) << provided.dump();
    EXPECT_TRUE(m_ours.request({ { "cmd", "info" } }).value("ok", false));
}

INSTANTIATE_TEST_SUITE_P(Kad,
    KadLiar,
    testing::Values(LiarCase { "garbage", true }, LiarCase { "oversized", true }, LiarCase { "self", false }),
    [](const auto &info) { return std::string(info.param.mode); });

} // namespace

namespace
{

// js peers whose identity is RSA or secp256k1 (the pinned js crypto makes no ECDSA identities; the unit
// tests cover ECDSA keys): Noise and identify both ways, and the DHT server role.
class KeyTypeInterop : public testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR, "@libp2p/kad-dht"));
        std::string why;
        m_ns = NetNamespace::create("keys", why);
        if (!m_ns)
            GTEST_SKIP() << "run only inside a network namespace they make: " << why;
    }
    void TearDown() override
    {
        m_ours.stop();
        m_js.stop();
    }
    std::unique_ptr<NetNamespace> m_ns;
    PeerProcess m_ours;
    PeerProcess m_js;
};

TEST_P(KeyTypeInterop, ConnectsBothWaysAndAgreesOnThePeerId)
{
    ASSERT_TRUE(m_js.start(m_ns->exec({ "node", std::string(P2P_INTEROP_DIR) + "/peer.mjs", "--listen", kLoopback,
        "--key-type", GetParam(), "--dht", "server" })))
        << m_js.error();
    ASSERT_TRUE(m_ours.start(m_ns->exec({ P2P_PEER, "--listen", kLoopback, "--dht", "--bootstrap", m_js.dialAddr() })))
        << m_ours.error();
    auto connected = m_ours.request({ { "cmd", "connect" }, { "addr", m_js.dialAddr() } });
    ASSERT_TRUE(connected.value("ok", false)) << connected.dump();
    EXPECT_EQ(connected.value("peer", ""), m_js.peer());
    auto ping = m_ours.request({ { "cmd", "ping" }, { "peer", m_js.peer() } });
    EXPECT_TRUE(ping.value("ok", false)) << ping.dump();
    // Identify carried the key: the js peer's listen addresses and protocols are known.
    EXPECT_TRUE(m_ours.waitEvent([&](const Json &e) { return e.value("event", "") == "identified" && e.value("peer", "") == m_js.peer(); })
                    .is_object());
    auto table = m_ours.request({ { "cmd", "dht-bootstrap" }, { "timeoutMs", 20000 } });
    EXPECT_EQ(table.value("size", 0), 1) << table.dump();

    m_ours.request({ { "cmd", "close-peer" }, { "peer", m_js.peer() } });
    ASSERT_TRUE(m_js.waitEvent([&](const Json &e) { return e.value("event", "") == "disconnected" && e.value("peer", "") == m_ours.peer(); })
                    .is_object());
    auto back = m_js.request({ { "cmd", "connect" }, { "addr", m_ours.dialAddr() } });
    EXPECT_TRUE(back.value("ok", false)) << back.dump();
    auto pingBack = m_js.request({ { "cmd", "ping" }, { "peer", m_ours.peer() } });
    EXPECT_TRUE(pingBack.value("ok", false)) << pingBack.dump();
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTypeInterop, testing::Values("RSA", "secp256k1"));

} // namespace
