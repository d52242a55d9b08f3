// DNS multiaddresses through the system's resolver, against a small DNS server of the test's own on
// 127.0.0.1 inside a network namespace the test makes (`ip netns exec` gives the namespace's processes
// /etc/netns/<name>/resolv.conf, which names only that server). p2p-peer resolves and dials; a js peer
// in the same namespace is what the names point at.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "PeerProcess.h"
#include "Support/RealPeer.h"
#include "TestNetwork.h"
#include "p2p/Transport/DnsaddrRecords.h"

using Json = nlohmann::json;
using namespace ruzoda::p2p::test;
namespace fs = std::filesystem;

namespace
{

class DnsAddrs : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR));
        std::string why;
        m_ns = NetNamespace::create("dns", why);
        if (!m_ns)
            GTEST_SKIP() << "DNS tests run only inside a network namespace they make: " << why;
        m_etc = fs::path("/etc/netns") / m_ns->name();
        std::error_code ec;
        fs::create_directories(m_etc, ec);
        ASSERT_FALSE(ec) << ec.message();
        std::ofstream(m_etc / "resolv.conf") << "nameserver 127.0.0.1\noptions timeout:2 attempts:1\n";
        ASSERT_TRUE(m_js.start(m_ns->exec(
            { "node", std::string(P2P_INTEROP_DIR) + "/peer.mjs", "--listen", "/ip4/127.0.0.1/tcp/0" })))
            << m_js.error();
        const std::string addr = m_js.ready()["addrs"][0].get<std::string>();
        const std::string port = addr.substr(addr.rfind('/') + 1);
        m_port = port;
        const std::string id = m_js.peer();
        // A nested dnsaddr, one naming another peer, and one answer that does not parse.
        const Json zone = {
            { "peer.test", { { "A", { "127.0.0.1" } }, { "AAAA", { "::1" } } } },
            { "_dnsaddr.boot.test",
                { { "TXT",
                    { { "dnsaddr=/dnsaddr/sv1.boot.test/p2p/" + id },
                        { "dnsaddr=/ip4/127.0.0.9/tcp/1/p2p/12D3KooWKVzspyHnACamk346UqT2WQgeE77eXWykBZsCQXZ8D6yd" },
                        { "not-a-dnsaddr" }, { "dnsaddr=/garbage/1" } } } } },
            { "_dnsaddr.sv1.boot.test", { { "TXT", { { "dnsaddr=/dns4/peer.test/tcp/" + port + "/p2p/" + id } } } } },
            { "_dnsaddr.split.test",
                { { "TXT", Json::array({ Json::array({ "dnsaddr=/ip4/127.0.0.1", "/tcp/" + port + "/p2p/" + id }) }) } } },
            { "_dnsaddr.loop.test", { { "TXT", { { "dnsaddr=/dnsaddr/loop.test" } } } } },
            { "_dnsaddr.bad.test", { { "GARBAGE", true } } },
        };
        // Beside, not inside, the namespace's /etc folder: `ip netns exec` mounts every file there.
        m_zone = fs::temp_directory_path() / (m_ns->name() + "-zone.json");
        std::ofstream(m_zone) << zone.dump();
        ASSERT_TRUE(m_dns.start(m_ns->exec({ "python3", std::string(P2P_TEST_SUPPORT_DIR) + "/dns_server.py", m_zone.string() })))
            << m_dns.error();
        ASSERT_TRUE(m_ours.start(m_ns->exec({ P2P_PEER, "--listen", "/ip4/127.0.0.1/tcp/0" }))) << m_ours.error();
    }
    void TearDown() override
    {
        m_ours.stop();
        m_dns.stop();
        m_js.stop();
        std::error_code ec;
        if (!m_etc.empty())
            fs::remove_all(m_etc, ec);
        if (!m_zone.empty())
            fs::remove(m_zone, ec);
    }
    std::vector<std::string> resolve(const std::string &addr)
    {
        std::vector<std::string> out;
        const Json reply = m_ours.request({ { "cmd", "resolve" }, { "addr", addr } });
        for (const auto &a : reply.value("addrs", Json::array()))
            out.push_back(a.get<std::string>());
        return out;
    }

    std::unique_ptr<NetNamespace> m_ns;
    fs::path m_etc;
    fs::path m_zone;
    PeerProcess m_js;
    PeerProcess m_dns;
    PeerProcess m_ours;
    std::string m_port;
};

TEST_F(DnsAddrs, NamesResolveAsTheirFamilyAndDnsaddrRecordsAreFollowed)
{
    const std::string id = m_js.peer();
    const std::string direct = "/ip4/127.0.0.1/tcp/" + m_port + "/p2p/" + id;
    struct Case {
        std::string addr;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        { "/dns4/peer.test/tcp/" + m_port, { "/ip4/127.0.0.1/tcp/" + m_port } },
        { "/dns6/peer.test/tcp/" + m_port, { "/ip6/::1/tcp/" + m_port } },
        { "/dns4/missing.test/tcp/1", {} },
        // The peer's own record, two levels down; the other peer's is dropped, as are the text that
        // is no dnsaddr and the one that does not parse.
        { "/dnsaddr/boot.test/p2p/" + id, { direct } },
        // One record in two strings joins them.
        { "/dnsaddr/split.test", { direct } },
        { "/dnsaddr/loop.test", {} },
        { "/dnsaddr/bad.test", {} },
        { "/ip4/127.0.0.1/tcp/5", { "/ip4/127.0.0.1/tcp/5" } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolve(c.addr), c.expected) << c.addr;
    // The bad answers left the peer as it was.
    EXPECT_TRUE(m_ours.request({ { "cmd", "info" } }).value("ok", false));
}

TEST_F(DnsAddrs, APeerNamedByDnsIsDialled)
{
    const std::string id = m_js.peer();
    for (const std::string &addr : std::vector<std::string> { "/dns4/peer.test/tcp/" + m_port + "/p2p/" + id, "/dnsaddr/boot.test/p2p/" + id }) {
        auto dialled = m_ours.request({ { "cmd", "connect" }, { "addr", addr } });
        ASSERT_TRUE(dialled.value("ok", false)) << addr << ": " << dialled.dump();
        auto ping = m_ours.request({ { "cmd", "ping" }, { "peer", id } });
        EXPECT_TRUE(ping.value("ok", false)) << ping.dump();
        m_ours.request({ { "cmd", "close-peer" }, { "peer", id } });
        ASSERT_TRUE(m_ours.waitEvent([&](const Json &e) { return e.value("event", "") == "disconnected" && e.value("peer", "") == id; }).is_object());
    }
    const std::string stranger = "12D3KooWKVzspyHnACamk346UqT2WQgeE77eXWykBZsCQXZ8D6yd";
    auto missing = m_ours.request({ { "cmd", "connect" }, { "addr", "/dns4/missing.test/tcp/1/p2p/" + stranger } });
    EXPECT_FALSE(missing.value("ok", true)) << missing.dump();
    EXPECT_NE(missing.value("error", "").find("does not resolve"), std::string::npos) << missing.dump();
}

TEST(DnsAnswers, TxtRecordsThatDoNotParseAreSkipped)
{
    using ruzoda::p2p::dnsaddrTexts;
    // Header, one question, one TXT answer "dnsaddr=/ip4/1.2.3.4" (compressed name).
    ruzoda::p2p::Bytes answer { 0, 1, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0, 1, 'x', 0, 0, 16, 0, 1, 0xc0, 12, 0, 16, 0, 1, 0, 0, 0, 60, 0, 21, 20 };
    const std::string text = "dnsaddr=/ip4/1.2.3.4";
    answer.insert(answer.end(), text.begin(), text.end());
    EXPECT_EQ(dnsaddrTexts(answer), std::vector<std::string> { "/ip4/1.2.3.4" });
    auto overlong = answer;
    overlong[31] = 40; // a string running past its record
    EXPECT_TRUE(dnsaddrTexts(overlong).empty());
    EXPECT_TRUE(dnsaddrTexts(ruzoda::p2p::Bytes { 1, 2, 3 }).empty());
    auto truncated = answer;
    truncated.resize(answer.size() - 5);
    EXPECT_TRUE(dnsaddrTexts(truncated).empty());
}

} // namespace
