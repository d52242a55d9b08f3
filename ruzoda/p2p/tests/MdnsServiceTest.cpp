// The mDNS service on real sockets, always inside network namespaces the test makes and joins by a
// veth pair: the service on a thread that entered one, a raw UDP probe on a thread in the other.
#include "p2p/Discovery/MdnsService.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/ip/address.hpp>
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "TestNetwork.h"
#include "p2p/Crypto/PrivateKey.h"

#include <net/if.h>
#include <netinet/in.h>

using namespace ruzoda::p2p;
using namespace std::chrono_literals;
using Type = DnsMessage::Type;

using namespace ruzoda::p2p::test;

namespace
{

constexpr const char *kTag = "velmora-bridge";
// The domain that kTag turns into. The service is given the tag while the probes build their
// records from this name, so the two have to be changed together.
constexpr const char *kService = "_velmora-bridge._udp.local";
// An upper limit only: the waits that use it return as soon as their condition holds, so its
// length costs time just when something fails.
constexpr auto kWait = std::chrono::seconds(30);

PeerId newPeer()
{
    return PeerId::fromPublicKey(PrivateKey::generate().value().publicKey());
}

Multiaddr addr(const std::string &text)
{
    return Multiaddr::parse(text).value();
}

// A plain UDP socket on the probe's side, joined to the mDNS group on one interface.
class Probe
{
public:
    // `local4`: the IPv4 address to send from (any when empty).
    Probe(bool v6, const std::string &interface, bool onMdnsPort, const std::string &local4 = "")
        : m_v6(v6)
        , m_index(if_nametoindex(interface.c_str()))
    {
        m_fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        // Both options have to be set before bind. They let several sockets in one namespace share
        // port 5353, as long as each of them sets them.
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        const int off = 0;
        // Port 0 lets the kernel pick a free port, which makes the probe a sender from some port
        // other than 5353.
        const std::uint16_t port = htons(onMdnsPort ? MdnsService::kPort : 0);
        if (v6) {
            // Without this the IPv6 socket would claim the IPv4 side of the port too and get in
            // the way of an IPv4 probe that is open beside it.
            setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            sockaddr_in6 local {};
            local.sin6_family = AF_INET6;
            local.sin6_port = port;
            m_ok = bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
            // A link-local group exists once on each link, so the interface has to be named for
            // joining as well as for sending.
            ipv6_mreq join {};
            inet_pton(AF_INET6, "ff02::fb", &join.ipv6mr_multiaddr);
            join.ipv6mr_interface = m_index;
            m_ok = m_ok && setsockopt(m_fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &join, sizeof join) == 0
                && setsockopt(m_fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &m_index, sizeof m_index) == 0;
            // Keeps the probe's own multicasts from being delivered back inside its namespace,
            // where they would mix with what the service sends.
            setsockopt(m_fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &off, sizeof off);
        } else {
            sockaddr_in local {};
            local.sin_family = AF_INET;
            local.sin_port = port;
            // A socket bound to one unicast address no longer receives packets sent to the group,
            // so a probe made with local4 is good for sending and for direct replies only.
            local.sin_addr.s_addr = local4.empty() ? INADDR_ANY : inet_addr(local4.c_str());
            m_ok = bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
            // The same structure serves both calls below. It picks the interface by index, so this
            // works without knowing the interface's IPv4 address.
            ip_mreqn join {};
            join.imr_multiaddr.s_addr = inet_addr("224.0.0.251");
            join.imr_ifindex = static_cast<int>(m_index);
            m_ok = m_ok && setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) == 0
                && setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_IF, &join, sizeof join) == 0;
            setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off);
        }
    }
    ~Probe()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // The constructor doesn't throw, so a failed bind, join or choice of interface shows only here
    // and has to be checked before the probe is used.
    bool ok() const
    {
        return m_ok;
    }

    // True means that the kernel took the datagram, not that anyone received it; callers that need
    // an answer have to wait for one and may have to send again.
    bool send(const Bytes &packet)
    {
        if (m_v6) {
            sockaddr_in6 to {};
            to.sin6_family = AF_INET6;
            to.sin6_port = htons(MdnsService::kPort);
            // Ties the destination to the probe's link, because an ff02:: address alone doesn't
            // say which link is meant.
            to.sin6_scope_id = m_index;
            inet_pton(AF_INET6, "ff02::fb", &to.sin6_addr);
            return sendto(m_fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) >= 0;
        }
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(MdnsService::kPort);
        to.sin_addr.s_addr = inet_addr("224.0.0.251");
        return sendto(m_fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) >= 0;
    }

    // Straight to one IPv4 address's port 5353.
    bool sendTo(const std::string &address, const Bytes &packet)
    {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(MdnsService::kPort);
        to.sin_addr.s_addr = inet_addr(address.c_str());
        return sendto(m_fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) >= 0;
    }

    // The next datagram within `limit`, and whether it came to the group (not straight to this socket).
    std::optional<Bytes> receive(std::chrono::milliseconds limit)
    {
        pollfd p { m_fd, POLLIN, 0 };
        if (poll(&p, 1, static_cast<int>(limit.count())) <= 0)
            return std::nullopt;
        // One byte more than the largest message: recv cuts a longer datagram without an error,
        // and with an exact buffer it would look like one of legal size.
        Bytes buffer(DnsMessage::kMaxSize + 1);
        const ssize_t n = recv(m_fd, buffer.data(), buffer.size(), 0);
        if (n < 0)
            return std::nullopt;
        // An empty datagram gives an empty value, so it differs from a timeout or an error, which
        // give nothing.
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }

private:
    bool m_v6;
    unsigned m_index;
    // Stays -1 until the socket exists, and the destructor closes only real descriptors.
    int m_fd = -1;
    bool m_ok = false;
};

// What a service reported, for a test thread to wait on.
class Findings
{
public:
    // Called from the service's callback while the test thread may be waiting or reading, hence
    // the lock around the list.
    void add(const AddrInfo &info)
    {
        std::lock_guard lock(m_mutex);
        m_found.push_back(info);
        m_changed.notify_all();
    }
    // Looks through everything reported so far before it sleeps, so a peer found before the call
    // counts too. After the limit it returns false.
    bool waitFor(const PeerId &peer, std::chrono::seconds limit = kWait)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&]() {
            return std::any_of(m_found.begin(), m_found.end(), [&](const AddrInfo &i) { return i.id == peer; });
        });
    }
    // Hands out a copy, so the caller can go through it without the lock while the service adds
    // more.
    std::vector<AddrInfo> all()
    {
        std::lock_guard lock(m_mutex);
        return m_found;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<AddrInfo> m_found;
};

class MdnsServiceTest : public testing::Test
{
protected:
    // Skips where namespaces can't be made, but fails if making them went wrong. In both cases it
    // returns before the threads exist, and TearDown still runs.
    void SetUp() override
    {
        m_net = std::make_unique<LinkedNamespaces>("mdns");
        if (!m_net->skip().empty())
            GTEST_SKIP() << "mDNS tests run only inside network namespaces they make: " << m_net->skip();
        ASSERT_TRUE(m_net->error().empty()) << m_net->error();
        m_a = std::make_unique<NamespaceThread>(m_net->a());
        m_b = std::make_unique<NamespaceThread>(m_net->b());
        ASSERT_TRUE(m_a->ok()) << m_a->error();
        ASSERT_TRUE(m_b->ok()) << m_b->error();
    }

    void TearDown() override
    {
        // Null when SetUp ended early or a test released the service itself. A test may also have
        // closed it already, so close() has to bear a second call. It runs on the thread that runs
        // the service's io context, so it can't collide with a handler.
        if (m_service)
            m_a->call([this]() { m_service->close(); });
        // The service goes before the thread of A, since it was created on the executor of that
        // thread's io context.
        m_service.reset();
        m_a.reset();
        m_b.reset();
    }

    // Our service in namespace A, reporting into m_found.
    void startService(std::vector<Multiaddr> listen, std::chrono::milliseconds interval = 300ms)
    {
        // Creation and start both run on A's thread, because a socket belongs to the network
        // namespace of the thread that opens it; from the test thread it would end up outside the
        // test's network.
        auto created = m_a->call([&]() {
            return MdnsService::create(
                m_a->io().get_executor(), m_self, [listen]() { return listen; }, { kTag, interval });
        });
        ASSERT_TRUE(created) << created.error().text;
        m_service = created.value();
        // Set before start, so that no finding can come while there is no callback.
        m_service->setPeerFound([this](const AddrInfo &info) { m_found.add(info); });
        m_a->call([this]() { m_service->start(); });
    }

    std::vector<std::string> joined()
    {
        // Asked on the service's thread, since the list can change there at any moment. Entries
        // read like "ip4 veth-a", family first.
        return m_a->call([this]() { return m_service->joinedInterfaces(); });
    }

    // Polls every 50 ms until the interface shows up. Tests call it before they send, as a packet
    // to a group that the service has not joined yet is lost.
    bool waitJoined(const std::string &interface)
    {
        for (auto end = std::chrono::steady_clock::now() + kWait; std::chrono::steady_clock::now() < end;) {
            auto now = joined();
            if (std::find(now.begin(), now.end(), interface) != now.end())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::unique_ptr<LinkedNamespaces> m_net;
    std::unique_ptr<NamespaceThread> m_a;
    std::unique_ptr<NamespaceThread> m_b;
    PeerId m_self = newPeer();
    std::shared_ptr<MdnsService> m_service;
    Findings m_found;
};

TEST_F(MdnsServiceTest, JoinsEveryInterfaceThatIsUpAndMulticastCapable)
{
    // More links in A (veth pairs inside it): one pair up, one pair down, one pair up without multicast.
    auto &a = m_net->a();
    // mc-two is brought up without an IPv4 address, so only IPv6, which gives itself a link-local
    // address, can be joined there.
    ASSERT_TRUE(a.ip("link add mc-one type veth peer name mc-two") && a.ip("addr add 10.88.0.1/24 dev mc-one")
        && a.ip("link set mc-one up") && a.ip("link set mc-two up"))
        << a.error();
    ASSERT_TRUE(a.ip("link add mc-down type veth peer name mc-down-p") && a.ip("addr add 10.88.1.1/24 dev mc-down"))
        << a.error();
    ASSERT_TRUE(a.ip("link add nomc type veth peer name nomc-p") && a.ip("addr add 10.88.2.1/24 dev nomc")
        && a.ip("link set nomc multicast off up") && a.ip("link set nomc-p multicast off up"))
        << a.error();
    startService({ addr("/ip4/10.77.0.1/tcp/4001") });
    // Interfaces can be joined at different moments, so the exact list is compared only after
    // these have shown up.
    for (const char *name : { "ip4 mc-one", "ip6 mc-two", "ip6 veth-a" })
        ASSERT_TRUE(waitJoined(name)) << name;
    auto now = joined();
    // The order of joining is not fixed, so the names are sorted to match the sorted list below.
    std::sort(now.begin(), now.end());
    // No "ip4 mc-two" for want of an address, and nothing for mc-down, which is down, or for nomc,
    // whose multicast flag is off. An extra name fails as much as a missing one.
    EXPECT_EQ(now, (std::vector<std::string> { "ip4 mc-one", "ip4 veth-a", "ip6 mc-one", "ip6 mc-two", "ip6 veth-a" }));
}

TEST_F(MdnsServiceTest, CreateRefusesWhatCannotWork)
{
    struct Case {
        const char *name;
        MdnsService::Options options;
        const char *error;
    };
    const Case cases[] = {
        { "empty_tag", { "", 1s }, "empty mdns service name" },
        { "tag_over_a_label", { std::string(70, 'x'), 1s }, "longer than 63" },
        { "zero_interval", { kTag, std::chrono::seconds(0) }, "interval must be positive" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto created = m_a->call([&]() {
            return MdnsService::create(
                m_a->io().get_executor(), m_self, []() { return std::vector<Multiaddr>(); }, c.options);
        });
        ASSERT_FALSE(created);
        // Compared as a part of the text, so the service may put more detail around it.
        EXPECT_NE(created.error().text.find(c.error), std::string::npos) << created.error().text;
    }
}

TEST_F(MdnsServiceTest, QueriesAtStartAndThenEveryInterval)
{
    struct Case {
        const char *name;
        std::chrono::milliseconds interval;
        int queries; // seen on each family's group
    };
    // With a long interval only the start query can come within the wait.
    const Case cases[] = { { "start", std::chrono::minutes(10), 1 }, { "every_interval", 200ms, 4 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The probes listen before the service starts, so its first query is heard.
        auto probes = m_b->call([]() {
            // Held by pointer because each probe closes its descriptor when destroyed; a copied
            // probe would close the same one twice.
            std::vector<std::unique_ptr<Probe>> out;
            out.push_back(std::make_unique<Probe>(false, "veth-b", true));
            out.push_back(std::make_unique<Probe>(true, "veth-b", true));
            return out;
        });
        ASSERT_TRUE(probes[0]->ok() && probes[1]->ok());
        startService({ addr("/ip4/10.77.0.1/tcp/4001") }, c.interval);
        const DnsMessage expected = m_service->records().query();
        // The probes are read one after the other. What reaches the second group meanwhile waits
        // in that probe's socket buffer, so its early queries still count.
        for (auto &probe : probes) {
            int seen = 0;
            for (auto end = std::chrono::steady_clock::now() + kWait;
                 seen < c.queries && std::chrono::steady_clock::now() < end;) {
                auto packet = probe->receive(1000ms);
                // A quiet second is no failure; it only leads back to the check of the deadline.
                if (!packet)
                    continue;
                auto m = DnsMessage::decode(*packet);
                ASSERT_TRUE(m) << toHex(*packet);
                // Only queries are counted, and each has to equal the expected one; responses on
                // the group are passed over.
                if (!m.value().isResponse()) {
                    EXPECT_EQ(m.value(), expected);
                    ++seen;
                }
            }
            EXPECT_EQ(seen, c.queries);
        }
        // Closed before the next case opens its probes, so no query of this service is counted for
        // the next one.
        m_a->call([this]() { m_service->close(); });
        m_service.reset();
    }
}

TEST_F(MdnsServiceTest, IdlesWithoutAMulticastInterfaceAndUsesOneThatComesLater)
{
    // Declared before the thread, and the thread before the service, so at the end of the test
    // they go in reverse: service, thread, namespace.
    NetNamespace lonely("mdns-lo");
    ASSERT_TRUE(lonely.ok()) << lonely.error();
    NamespaceThread thread(lonely);
    ASSERT_TRUE(thread.ok()) << thread.error();
    auto created = thread.call([&]() {
        return MdnsService::create(
            thread.io().get_executor(), m_self, []() { return std::vector<Multiaddr>(); }, { kTag, 200ms });
    });
    ASSERT_TRUE(created) << created.error().text;
    auto service = created.value();
    thread.call([&]() { service->start(); });
    // Several query rounds pass with nothing to join (loopback is not multicast-capable).
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(thread.call([&]() { return service->joinedInterfaces(); }).empty());

    // The service is not restarted, so it has to notice the new interface by itself in one of its
    // later rounds.
    ASSERT_TRUE(lonely.ip("link add late type veth peer name late-p") && lonely.ip("addr add 10.99.0.1/24 dev late")
        && lonely.ip("link set late up") && lonely.ip("link set late-p up"))
        << lonely.error();
    bool joinedLate = false;
    for (auto end = std::chrono::steady_clock::now() + kWait; !joinedLate && std::chrono::steady_clock::now() < end;) {
        auto now = thread.call([&]() { return service->joinedInterfaces(); });
        joinedLate = std::find(now.begin(), now.end(), "ip4 late") != now.end();
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(joinedLate);
    thread.call([&]() { service->close(); });
}

struct AnswerCase {
    const char *name;
    bool v6;
    bool fromMdnsPort; // false: a one-shot resolver on an ephemeral port, answered by unicast
    friend void PrintTo(const AnswerCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Both IP families, each with a sender on port 5353 and one on an ephemeral port, as the port
// decides the form of the answer.
const AnswerCase kAnswerCases[] = {
    { "ip4_multicast", false, true },
    { "ip6_multicast", true, true },
    { "ip4_one_shot_unicast", false, false },
    { "ip6_one_shot_unicast", true, false },
};

// Takes the parameter from WithParamInterface, because TestWithParam would bring in testing::Test
// a second time next to the fixture's own.
class MdnsAnswers : public MdnsServiceTest, public testing::WithParamInterface<AnswerCase>
{
};

TEST_P(MdnsAnswers, QueryForTheServiceGetsOurRecords)
{
    const auto &c = GetParam();
    // The loopback address is given on purpose: of these three, only two may appear in the answer
    // checked below.
    startService({ addr("/ip4/10.77.0.1/tcp/4001"), addr("/ip4/127.0.0.1/tcp/4001"), addr("/ip6/fd77::1/tcp/4001") },
        std::chrono::minutes(5));
    ASSERT_TRUE(waitJoined(c.v6 ? "ip6 veth-a" : "ip4 veth-a"));
    const PeerId prober = newPeer();
    // Has an id of its own; with m_self the reader would skip the very records that it is looking
    // for.
    const MdnsRecords probeRecords(kService, "probe", prober);
    auto found = m_b->call([&]() -> std::optional<DnsMessage> {
        Probe probe(c.v6, "veth-b", c.fromMdnsPort);
        if (!probe.ok())
            return std::nullopt;
        DnsMessage query = probeRecords.query();
        // An id other than zero makes the two forms of answer tell themselves apart: the unicast
        // one has to repeat it, the multicast one has to carry 0.
        query.id = 0x5151;
        const auto end = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < end) {
            // Sent again in each round, since a datagram may get lost. The inner loop then reads
            // until 1.5 seconds pass without a packet, and skips queries and responses that name
            // no peer.
            probe.send(query.encode().value());
            for (auto packet = probe.receive(1500ms); packet; packet = probe.receive(1500ms)) {
                auto m = DnsMessage::decode(*packet);
                if (m && m.value().isResponse() && !probeRecords.peersIn(m.value()).empty())
                    return m.value();
            }
        }
        return std::nullopt;
    });
    ASSERT_TRUE(found) << "no response from the service";
    const auto peers = probeRecords.peersIn(*found);
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0].id, m_self);
    EXPECT_EQ(
        peers[0].addrs, (std::vector<Multiaddr> { addr("/ip4/10.77.0.1/tcp/4001"), addr("/ip6/fd77::1/tcp/4001") }));
    ASSERT_FALSE(found->answers.empty());
    EXPECT_EQ(found->answers[0].target, m_service->records().instance());
    if (c.fromMdnsPort) {
        EXPECT_EQ(found->id, 0);
        EXPECT_TRUE(found->questions.empty());
    } else {
        // RFC 6762 section 6.7: the query's id and question come back, with short TTLs and no cache-flush bits.
        EXPECT_EQ(found->id, 0x5151);
        EXPECT_EQ(found->questions, probeRecords.query().questions);
        for (const auto *section : { &found->answers, &found->additionals })
            for (const auto &r : *section) {
                EXPECT_LE(r.ttl, 10u) << r.name;
                EXPECT_FALSE(r.cacheFlush) << r.name;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mdns, MdnsAnswers, testing::ValuesIn(kAnswerCases), [](const auto &info) { return std::string(info.param.name); });

// RFC 6762 section 6 allows one multicast answer a second: a query that comes sooner is answered once the
// second has passed, so a device that asks right after another one (two devices starting together) is
// not left waiting for its next query round.
TEST_F(MdnsServiceTest, AQueryWithinASecondOfTheLastAnswerIsAnsweredWhenTheSecondHasPassed)
{
    // Five minutes between query rounds is far beyond kWait, so a second answer can't be owed to a
    // new round of the service.
    startService({ addr("/ip4/10.77.0.1/tcp/4001") }, std::chrono::minutes(5));
    ASSERT_TRUE(waitJoined("ip4 veth-a"));
    const MdnsRecords probeRecords(kService, "probe", newPeer());
    using Clock = std::chrono::steady_clock;
    const auto answers = m_b->call([&]() -> std::vector<Clock::time_point> {
        Probe probe(false, "veth-b", true);
        if (!probe.ok())
            return {};
        const Bytes query = probeRecords.query().encode().value();
        // The limit starts anew with every packet, so it bounds the silence between packets and
        // not the whole wait.
        const auto answered = [&](std::chrono::milliseconds limit) {
            for (auto packet = probe.receive(limit); packet; packet = probe.receive(limit)) {
                auto m = DnsMessage::decode(*packet);
                if (m && m.value().isResponse() && !probeRecords.peersIn(m.value()).empty())
                    return true;
            }
            return false;
        };
        // Filled step by step: empty means that no answer came at all, one entry that the second
        // query got none, and two that both did. The checks after the call tell these apart.
        std::vector<Clock::time_point> times;
        // The first answer, to the service's own start query or to one of these.
        for (auto end = Clock::now() + kWait; times.empty() && Clock::now() < end;) {
            probe.send(query);
            if (answered(1500ms))
                times.push_back(Clock::now());
        }
        if (times.empty())
            return times;
        // At once again, one query only: within the second it must be held back, not dropped.
        probe.send(query);
        // Waits up to the full kWait without sending again, since another query would hide that
        // the first one was dropped.
        if (answered(std::chrono::duration_cast<std::chrono::milliseconds>(kWait)))
            times.push_back(Clock::now());
        return times;
    });
    ASSERT_FALSE(answers.empty()) << "no response from the service";
    ASSERT_EQ(answers.size(), 2u) << "the query asked within the second was never answered";
    // Half a second of slack for when each answer was read on a loaded machine.
    EXPECT_GE(answers[1] - answers[0], 500ms) << "two multicast answers within the second";
}

// Builds the smallest response that names a peer: one PTR for the service and one TXT for a random
// instance. Each text gets the peer id appended, so "dnsaddr=" alone becomes an entry with an id
// and no address.
DnsMessage responseNaming(const PeerId &peer, const std::vector<std::string> &texts, const char *service = kService)
{
    DnsMessage m;
    m.flags = DnsMessage::kFlagResponse | DnsMessage::kFlagAuthoritative;
    const std::string instance = MdnsRecords::randomPeerName() + "." + service;
    DnsMessage::Record ptr;
    ptr.name = service;
    ptr.type = Type::Ptr;
    ptr.ttl = 120;
    // Has to equal the name of the TXT record below, because only TXT records that a PTR of the
    // service points to are read.
    ptr.target = instance;
    m.answers.push_back(ptr);
    DnsMessage::Record txt;
    txt.name = instance;
    txt.type = Type::Txt;
    txt.ttl = 120;
    for (const auto &t : texts)
        txt.texts.push_back(t + "/p2p/" + peer.toString());
    m.additionals.push_back(txt);
    return m;
}

TEST_F(MdnsServiceTest, ReportsPeersFromResponsesAndOutlastsBadPackets)
{
    startService({ addr("/ip4/10.77.0.1/tcp/4001") });
    ASSERT_TRUE(waitJoined("ip4 veth-a"));
    const PeerId first = newPeer();
    const PeerId second = newPeer();
    const PeerId foreign = newPeer();
    const PeerId afterClose = newPeer();
    const Bytes good = responseNaming(first, { "dnsaddr=/ip4/10.77.0.2/tcp/4101" }).encode().value();
    // A good message followed by zeros up to one byte over the limit.
    Bytes oversized = good;
    oversized.resize(DnsMessage::kMaxSize + 1, 0);
    const std::vector<Bytes> bad = {
        ruzoda::p2p::test::hex("00008400000000010000000003616263c00c"), // answer name pointing at itself
        Bytes(good.begin(), good.begin() + good.size() / 2), // cut in the middle
        oversized,
        ruzoda::p2p::test::hex("0000840000000001000000000361626300001000010000007800ff05616263"), // TXT past the packet
        Bytes(40, 0xff),
        // Parses, but says nothing usable: unparsable, no peer id, this device.
        responseNaming(second, { "dnsaddr=/ip4/300.1.1.1/tcp/1", "dnsaddr=" }).encode().value(),
        responseNaming(m_self, { "dnsaddr=/ip4/10.77.0.9/tcp/4001" }).encode().value(),
        responseNaming(foreign, { "dnsaddr=/ip4/10.77.0.3/tcp/4103" }, "_p2p._udp.local").encode().value(),
    };
    auto sendAll = [&](const std::vector<Bytes> &packets) {
        return m_b->call([&]() {
            Probe probe(false, "veth-b", true);
            bool sent = probe.ok();
            // The send stands left of &&, so the remaining packets still go out after one has
            // failed and the result covers them all.
            for (const auto &p : packets)
                sent = probe.send(p) && sent;
            return sent;
        });
    };
    std::vector<Bytes> round = bad;
    // The good packet goes last, so finding its peer shows that the service got past the bad ones
    // before it.
    round.push_back(good);
    ASSERT_TRUE(sendAll(round));
    ASSERT_TRUE(m_found.waitFor(first));
    // The service still reads after all of that.
    round = bad;
    round.push_back(responseNaming(second, { "dnsaddr=/ip4/10.77.0.2/tcp/4102", "dnsaddr=/ip6/fd77::2/tcp/4102" })
                        .encode()
                        .value());
    ASSERT_TRUE(sendAll(round));
    ASSERT_TRUE(m_found.waitFor(second));
    // A peer may be listed more than once, so each entry is checked by itself. The addresses
    // matter too: a finding made from the unusable texts about second would carry others than
    // these.
    for (const auto &info : m_found.all()) {
        ASSERT_TRUE(info.id == first || info.id == second) << info.id.toString();
        if (info.id == first)
            EXPECT_EQ(info.addrs, std::vector<Multiaddr> { addr("/ip4/10.77.0.2/tcp/4101") });
        else
            EXPECT_EQ(info.addrs,
                (std::vector<Multiaddr> { addr("/ip4/10.77.0.2/tcp/4102"), addr("/ip6/fd77::2/tcp/4102") }));
    }

    // Closed, it reports nothing more.
    m_a->call([this]() { m_service->close(); });
    ASSERT_TRUE(sendAll({ responseNaming(afterClose, { "dnsaddr=/ip4/10.77.0.2/tcp/4104" }).encode().value() }));
    // Here the wait is meant to run out, so it gets one second in place of the long default.
    EXPECT_FALSE(m_found.waitFor(afterClose, std::chrono::seconds(1)));
}

TEST_F(MdnsServiceTest, TakesResponsesOnlyFromTheLocalLinkAndPort5353)
{
    startService({ addr("/ip4/10.77.0.1/tcp/4001") });
    ASSERT_TRUE(waitJoined("ip4 veth-a"));
    // B also sends from an address outside A's subnets (A routes it back, so nothing drops it on the way).
    ASSERT_TRUE(m_net->b().ip("addr add 192.0.2.5/32 dev veth-b")) << m_net->b().error();
    // Gives A a way back to the sender's address, so the packet reaches the service and it is the
    // service that has to refuse it.
    ASSERT_TRUE(m_net->a().ip("route add 192.0.2.0/24 dev veth-a")) << m_net->a().error();
    const PeerId farAway = newPeer();
    const PeerId wrongPort = newPeer();
    const PeerId near = newPeer();
    // The contents differ only in the peer id, so whatever is refused is refused for where it came
    // from.
    auto response = [](const PeerId &peer) {
        return responseNaming(peer, { "dnsaddr=/ip4/10.77.0.2/tcp/4101" }).encode().value();
    };
    ASSERT_TRUE(m_b->call([&]() {
        // Each of the first two probes breaks one rule: offLink has the right port but a foreign
        // address, otherPort a local address but an ephemeral port. onLink keeps both rules and
        // sends last.
        Probe offLink(false, "veth-b", true, "192.0.2.5");
        Probe otherPort(false, "veth-b", false, "10.77.0.2");
        Probe onLink(false, "veth-b", true, "10.77.0.2");
        return offLink.ok() && otherPort.ok() && onLink.ok() && offLink.sendTo("10.77.0.1", response(farAway))
            && otherPort.sendTo("10.77.0.1", response(wrongPort)) && onLink.sendTo("10.77.0.1", response(near));
    }));
    // The last one sent is taken; the two before it, read first on the same socket, were not.
    ASSERT_TRUE(m_found.waitFor(near));
    for (const auto &info : m_found.all())
        EXPECT_EQ(info.id.toString(), near.toString());
}

} // namespace
