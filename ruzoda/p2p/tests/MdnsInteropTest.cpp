// p2p-peer with its mDNS service in one network namespace, the js peer with the js mDNS module (or a
// second p2p-peer) in another, the two joined by a veth pair the test makes: each finds the other by
// multicast and reaches it at the addresses it found.
#include <filesystem>

#include <gtest/gtest.h>

#include "PeerProcess.h"
#include "Support/RealPeer.h"
#include "TestNetwork.h"

using Json = nlohmann::json;

using namespace ruzoda::p2p::test;

namespace
{

constexpr const char *kTag = "velmora-bridge";

struct Case {
    const char *name;
    bool otherIsJs;
    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const Case kCases[] = {
    { "ours_and_js", true },
    { "ours_and_ours", false },
};

class MdnsInterop : public testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        if (GetParam().otherIsJs)
            REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR, "@libp2p/mdns"));
        m_net = std::make_unique<LinkedNamespaces>("mdnsi");
        if (!m_net->skip().empty())
            GTEST_SKIP() << "mDNS tests run only inside network namespaces they make: " << m_net->skip();
        ASSERT_TRUE(m_net->error().empty()) << m_net->error();
    }

    void TearDown() override
    {
        m_ours.stop();
        m_other.stop();
    }

    std::unique_ptr<LinkedNamespaces> m_net;
    PeerProcess m_ours;
    PeerProcess m_other;
};

std::vector<std::string> listenAddrs(const Json &ready)
{
    std::vector<std::string> out;
    for (const auto &a : ready.value("addrs", Json::array()))
        out.push_back(a.get<std::string>());
    return out;
}

TEST_P(MdnsInterop, EachFindsTheOtherAndDialsWhatItFound)
{
    const std::vector<std::string> mdns { "--mdns", kTag, "--mdns-interval-ms", "1000" };
    std::vector<std::string> ours { P2P_PEER, "--listen", "/ip4/10.77.0.1/tcp/0", "--listen", "/ip6/fd77::1/tcp/0" };
    ours.insert(ours.end(), mdns.begin(), mdns.end());
    std::vector<std::string> other = GetParam().otherIsJs
        ? std::vector<std::string> { "node",
              std::string(P2P_INTEROP_DIR) + "/peer.mjs",
              "--listen",
              "/ip4/10.77.0.2/tcp/0" }
        : std::vector<std::string> { P2P_PEER, "--listen", "/ip4/10.77.0.2/tcp/0", "--listen", "/ip6/fd77::2/tcp/0" };
    other.insert(other.end(), mdns.begin(), mdns.end());
    ASSERT_TRUE(m_ours.start(m_net->a().exec(ours))) << m_ours.error();
    ASSERT_TRUE(m_other.start(m_net->b().exec(other))) << m_other.error();

    // Both findings first: a connection would also tell the js peer of ours, without mDNS.
    std::vector<std::string> dial;
    for (auto [self, peer] : { std::pair(&m_ours, &m_other), std::pair(&m_other, &m_ours) }) {
        SCOPED_TRACE(self == &m_ours ? "ours finds the other" : "the other finds ours");
        const std::string id = peer->peer();
        auto found = self->waitEvent(
            [&](const Json &e) { return e.value("event", "") == "peer-found" && e.value("peer", "") == id; },
            std::chrono::seconds(60));
        ASSERT_FALSE(found.is_null()) << "no mDNS finding of " << id;
        const auto addrs = listenAddrs(found);
        // Every listen address the peer reported, as the finder reads it (announced addresses are all
        // on the veth link: the loopback ones stay at home).
        for (const auto &listen : listenAddrs(peer->ready()))
            EXPECT_NE(std::find(addrs.begin(), addrs.end(), listen), addrs.end())
                << listen << " not in " << found.dump();
        for (const auto &a : addrs)
            EXPECT_EQ(a.find("/ip4/127."), std::string::npos) << found.dump();
        ASSERT_FALSE(addrs.empty());
        // A finding of this process itself would name its own id; none may come.
        EXPECT_TRUE(self->events([self = self](const Json &e) {
                            return e.value("event", "") == "peer-found" && e.value("peer", "") == self->peer();
                        })
                        .empty());
        dial.push_back(addrs.front() + "/p2p/" + id);
    }
    for (auto [self, addr] : { std::pair(&m_ours, dial[0]), std::pair(&m_other, dial[1]) }) {
        auto reply = self->request({ { "cmd", "connect" }, { "addr", addr } });
        EXPECT_TRUE(reply.value("ok", false)) << addr << ": " << reply.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mdns, MdnsInterop, testing::ValuesIn(kCases), [](const auto &info) { return std::string(info.param.name); });

} // namespace
