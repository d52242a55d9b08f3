/*
 * Checks which connections ConnManager closes and how protection tags add up, and what
 * BandwidthCounter reports in total and per peer. The trimming and bandwidth tests pass in their
 * own clock function and move time by hand, so grace periods and rates come out exact without
 * sleeping.
 */
#include "p2p/Host/ConnManager.h"

#include <gtest/gtest.h>

#include "p2p/Crypto/PrivateKey.h"
#include "p2p/Host/BandwidthCounter.h"

using namespace ruzoda::p2p;

namespace
{

PeerId newPeer()
{
    return PeerId::fromPublicKey(PrivateKey::generate().value().publicKey());
}

class SteppedClock
{
public:
    ConnManager::Clock::time_point now = ConnManager::Clock::time_point() + std::chrono::hours(1);
    auto source()
    {
        // The function reads `now` through this object, so the clock must outlive the manager and
        // stay where it is.
        return [this]() {
            return now;
        };
    }
};

TEST(ConnManager, TrimsToTheLowMarkOncePastGraceAndKeepsProtectedPeers)
{
    SteppedClock clock;
    ConnManager manager(32, 128, std::chrono::seconds(60), clock.source());
    std::vector<PeerId> peers;
    for (int i = 0; i < 140; ++i) {
        peers.push_back(newPeer());
        // Connection ids start at 1, so id n belongs to peers[n - 1]; the 10 ms steps give each a
        // distinct age.
        manager.connected(i + 1, peers.back());
        clock.now += std::chrono::milliseconds(10);
    }
    const std::set<std::uint64_t> protectedConns = { 5, 70, 139 };
    for (auto id : protectedConns)
        manager.protect(peers[id - 1], "vl-pinned");

    EXPECT_TRUE(manager.trim().empty()) << "every connection is still in its grace period";
    // Now even the youngest is past its 60 s, and 140 connections exceed the high mark of 128.
    clock.now += std::chrono::seconds(61);
    auto closed = manager.trim();
    EXPECT_EQ(closed.size(), 140u - 32u);
    for (auto id : closed)
        EXPECT_FALSE(protectedConns.count(id)) << id;
    // Oldest go first.
    EXPECT_EQ(closed.front(), 1u);
    EXPECT_TRUE(manager.trim().empty()) << "below the high mark nothing more is closed";
}

TEST(ConnManager, ProtectionLastsWhileAnyTagHoldsIt)
{
    ConnManager manager(1, 2, std::chrono::seconds(0));
    const PeerId peer = newPeer();
    manager.protect(peer, "a");
    manager.protect(peer, "b");
    // The return value tells whether another tag still protects the peer.
    EXPECT_TRUE(manager.unprotect(peer, "a"));
    EXPECT_TRUE(manager.isProtected(peer));
    EXPECT_FALSE(manager.unprotect(peer, "b"));
    EXPECT_FALSE(manager.isProtected(peer));
}

TEST(BandwidthCounter, CountsTotalsAndTheLastSecondsRatePerPeer)
{
    auto now = BandwidthCounter::Clock::time_point() + std::chrono::hours(1);
    BandwidthCounter counter([&]() { return now; });
    const PeerId a = newPeer(), b = newPeer();
    counter.logSent(1000, a);
    counter.logRecv(300, b);
    now += std::chrono::seconds(1);
    counter.logSent(500, a);
    auto all = counter.totals();
    EXPECT_EQ(all.totalOut, 1500u);
    EXPECT_EQ(all.totalIn, 300u);
    EXPECT_EQ(all.rateOut, 1000.0); // the last whole second
    EXPECT_EQ(counter.forPeer(a).totalOut, 1500u);
    EXPECT_EQ(counter.forPeer(b).totalIn, 300u);
    EXPECT_EQ(counter.forPeer(b).totalOut, 0u);
    now += std::chrono::seconds(5);
    // The last whole second now saw no traffic.
    EXPECT_EQ(counter.totals().rateOut, 0.0);
}

} // namespace
