// The bounds on what discovery and the peer store keep of peers nobody authenticated.
#include <gtest/gtest.h>

#include "p2p/Crypto/PrivateKey.h"
#include "p2p/Discovery/DiscoveredPeers.h"
#include "p2p/Discovery/MdnsRecords.h"
#include "p2p/Host/Peerstore.h"

using namespace ruzoda::p2p;
using namespace std::chrono_literals;

namespace
{

using Clock = DiscoveredPeers::Clock;

PeerId newPeer()
{
    return PeerId::fromPublicKey(PrivateKey::generate().value().publicKey());
}

Multiaddr tcp(int i)
{
    return Multiaddr::parse("/ip4/10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250) + "/tcp/4001")
        .value();
}

AddrInfo finding(const PeerId &peer, int addrs = 1)
{
    AddrInfo info { peer, {} };
    for (int i = 0; i < addrs; ++i)
        info.addrs.push_back(tcp(i));
    return info;
}

// In order: 6 peers in the table, 2 per sender, 3 addresses per peer and a longest TTL of 60s.
// Three full senders fill the table exactly.
const DiscoveredPeers::Limits kSmall { 6, 2, 3, 60s };

TEST(DiscoveredPeers, OneSenderNamesOnlyItsShareOfPeers)
{
    DiscoveredPeers table(kSmall);
    const auto now = Clock::now();
    int held = 0;
    for (int i = 0; i < 50; ++i)
        held += table.record(finding(newPeer()), 30s, now, "10.0.0.9", false);
    EXPECT_EQ(held, 2);
    EXPECT_EQ(table.fromSender("10.0.0.9"), 2u);
    // Others still get in.
    EXPECT_TRUE(table.record(finding(newPeer()), 30s, now, "10.0.0.10", false));
}

TEST(DiscoveredPeers, ManySendersFillTheTableAndNoMore)
{
    DiscoveredPeers table(kSmall);
    const auto now = Clock::now();
    // Offers 200 peers. The first three senders get 2 in each and reach 6; from then on the full
    // table turns the rest away, whatever share their senders have left.
    for (int s = 0; s < 40; ++s)
        for (int i = 0; i < 5; ++i)
            table.record(finding(newPeer()), 30s, now, "10.0.0." + std::to_string(s), false);
    EXPECT_EQ(table.size(), kSmall.peers);
    EXPECT_EQ(table.all(now).size(), kSmall.peers);
}

TEST(DiscoveredPeers, HeldPeersRefreshWhenFullAndPairedOnesAlwaysFit)
{
    DiscoveredPeers table(kSmall);
    const auto now = Clock::now();
    std::vector<PeerId> first;
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 2; ++i) {
            first.push_back(newPeer());
            ASSERT_TRUE(table.record(finding(first.back()), 30s, now, "10.0.0." + std::to_string(s), false));
        }
    // This sender holds nothing yet, so the refusal comes from the full table and not from its
    // share.
    EXPECT_FALSE(table.record(finding(newPeer()), 30s, now, "10.0.0.7", false));
    // A held peer's next answer is taken, with its new addresses.
    EXPECT_TRUE(table.record(finding(first[0], 2), 30s, now + 20s, "10.0.0.0", false));
    // The first record would have ended at 30s, and the refresh made at 20s runs to 50s. Finding
    // the peer at 40s proves that its expiry moved too.
    EXPECT_EQ(table.find(first[0], now + 40s)->addrs.size(), 2u);
    const PeerId paired = newPeer();
    // The last argument marks the peer as paired, which lets it in past the limit that refused the
    // same sender above.
    EXPECT_TRUE(table.record(finding(paired), 30s, now, "10.0.0.7", true));
    EXPECT_TRUE(table.find(paired, now).has_value());
}

TEST(DiscoveredPeers, EntriesExpireWithTheirTtlAndGoodbyesRemove)
{
    DiscoveredPeers table(kSmall);
    const auto now = Clock::now();
    const PeerId a = newPeer();
    const PeerId b = newPeer();
    ASSERT_TRUE(table.record(finding(a, 10), 10s, now, "10.0.0.1", false));
    ASSERT_TRUE(table.record(finding(b), 24h, now, "10.0.0.2", false));
    EXPECT_EQ(table.find(a, now)->addrs.size(), kSmall.addrs);
    // The end is exclusive: with a TTL of 10s the entry is there at 9s and gone at exactly 10s,
    // before any prune().
    EXPECT_TRUE(table.find(a, now + 9s));
    EXPECT_FALSE(table.find(a, now + 10s));
    // A long TTL is cut to the table's longest.
    EXPECT_FALSE(table.find(b, now + kSmall.maxTtl));
    table.prune(now + 11s);
    EXPECT_EQ(table.size(), 1u);
    // A TTL of 0 is a goodbye: record() removes the held peer and returns false, and the sender
    // gets its place back.
    EXPECT_FALSE(table.record(finding(b), 0s, now, "10.0.0.2", false));
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.fromSender("10.0.0.2"), 0u);
}

TEST(DiscoveredPeers, ExpiredEntriesMakeRoomForNewOnes)
{
    DiscoveredPeers table(kSmall);
    const auto now = Clock::now();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(table.record(finding(newPeer()), 5s, now, "10.0.0.1", false));
    // At 1s both of the sender's places are live, so a third peer is refused. At 6s both have
    // passed their 5s, and record() takes the newcomer without a prune() call before it.
    EXPECT_FALSE(table.record(finding(newPeer()), 5s, now + 1s, "10.0.0.1", false));
    EXPECT_TRUE(table.record(finding(newPeer()), 5s, now + 6s, "10.0.0.1", false));
}

// An expired entry named again by another sender is a new finding: that sender's share holds.
TEST(DiscoveredPeers, AnExpiredPeerNamedByAFullSenderStaysOut)
{
    DiscoveredPeers table(kSmall);
    const auto now = Clock::now();
    const PeerId stale = newPeer();
    ASSERT_TRUE(table.record(finding(stale), 5s, now, "10.0.0.1", false));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(table.record(finding(newPeer()), 30s, now, "10.0.0.2", false));
    EXPECT_FALSE(table.record(finding(stale), 30s, now + 6s, "10.0.0.2", false));
    EXPECT_EQ(table.fromSender("10.0.0.2"), kSmall.perSender);
    EXPECT_FALSE(table.find(stale, now + 6s));
    // Its own sender, with room, still refreshes it.
    EXPECT_TRUE(table.record(finding(stale), 30s, now + 6s, "10.0.0.1", false));
    EXPECT_TRUE(table.find(stale, now + 6s));
}

// A response as a flooding sender makes it: many instances, each with many addresses of one peer.
DnsMessage floodResponse(int peers, int addrsEach, std::uint32_t ttl)
{
    const std::string service = "_velmora-bridge._udp.local";
    DnsMessage m;
    m.flags = DnsMessage::kFlagResponse | DnsMessage::kFlagAuthoritative;
    for (int p = 0; p < peers; ++p) {
        const std::string instance = "i" + std::to_string(p) + "." + service;
        DnsMessage::Record ptr;
        ptr.name = service;
        ptr.type = DnsMessage::Type::Ptr;
        ptr.ttl = ttl;
        ptr.target = instance;
        m.answers.push_back(ptr);
        DnsMessage::Record txt;
        txt.name = instance;
        txt.type = DnsMessage::Type::Txt;
        txt.ttl = ttl;
        const PeerId peer = newPeer();
        for (int i = 0; i < addrsEach; ++i)
            txt.texts.push_back("dnsaddr=" + tcp(i).toString() + "/p2p/" + peer.toString());
        m.additionals.push_back(txt);
    }
    // Handed to foundIn() as a struct and never encoded: 30 peers with 40 texts each would be far
    // over DnsMessage::kMaxSize.
    return m;
}

TEST(MdnsRecordsBounds, OneResponseNamesAFewPeersWithAFewAddressesEach)
{
    MdnsRecords records("_velmora-bridge._udp.local", MdnsRecords::randomPeerName(), newPeer());
    const auto found = records.foundIn(floodResponse(30, 40, 4500));
    ASSERT_EQ(found.size(), MdnsRecords::kMaxPeersPerPacket);
    for (const auto &f : found) {
        EXPECT_EQ(f.info.addrs.size(), MdnsRecords::kMaxAddrsPerPeer);
        EXPECT_EQ(f.ttl, 4500u);
    }
    // A TTL of 0 has to be reported and not dropped, since it is the value
    // DiscoveredPeers::record() takes as a goodbye.
    EXPECT_EQ(records.foundIn(floodResponse(1, 1, 0)).at(0).ttl, 0u);
}

TEST(PeerstoreBounds, AFloodOfLoosePeersStaysBoundedAndKeptPeersStay)
{
    Peerstore store;
    const PeerId paired = newPeer();
    store.setKeep([&](const PeerId &p) { return p == paired; });
    // The paired peer goes in before the flood, so a store that dropped its oldest peers without
    // asking the predicate would lose it.
    store.addAddrs(paired, { tcp(1) }, 10min);
    for (int i = 0; i < 3000; ++i)
        store.addAddrs(newPeer(), { tcp(i) }, 10min);
    // The one extra place allows for the kept peer being held on top of the limit.
    EXPECT_LE(store.size(), Peerstore::kMaxPeers + 1);
    EXPECT_EQ(store.addrs(paired).size(), 1u);
}

TEST(PeerstoreBounds, ExpiredAddressesAndTheirLoosePeersArePruned)
{
    Peerstore store;
    const PeerId loose = newPeer();
    const PeerId kept = newPeer();
    store.setKeep([&](const PeerId &p) { return p == kept; });
    store.addAddrs(loose, { tcp(1) }, 1ms);
    store.addAddrs(kept, { tcp(2) }, 1ms);
    // These Peerstore calls take no time argument, so the test waits in real time: both 1ms TTLs
    // began before this line and are over 2ms after it.
    const auto until = Clock::now() + 2ms;
    while (Clock::now() < until) {}
    store.prune();
    // The predicate saves the kept peer but not its address, so it stays with an empty list while
    // the loose one goes altogether.
    EXPECT_EQ(store.size(), 1u);
    EXPECT_TRUE(store.addrs(kept).empty());
    EXPECT_TRUE(store.peers() == std::vector<PeerId> { kept });
}

TEST(PeerstoreBounds, APeerKeepsAtMostItsShareOfAddresses)
{
    Peerstore store;
    const PeerId peer = newPeer();
    std::vector<Multiaddr> many;
    for (int i = 0; i < 500; ++i)
        many.push_back(tcp(i));
    store.addAddrs(peer, many, 1h);
    const auto held = store.addrs(peer);
    ASSERT_EQ(held.size(), Peerstore::kMaxAddrsPerPeer);
    // The address given first is still in front, so the cut does not fall on it.
    EXPECT_EQ(held.front(), tcp(0));
}

} // namespace
