#include "p2p/Discovery/MdnsService.h"

#include <set>
#include <sys/socket.h>

#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/use_awaitable.hpp>

#include "p2p/Core/TaskLog.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace ruzoda::p2p
{

namespace
{

using asio::experimental::as_tuple;
using asio::ip::udp;
using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

const asio::ip::address_v4 kGroup4 = asio::ip::make_address_v4("224.0.0.251");
const asio::ip::address_v6 kGroup6 = asio::ip::make_address_v6("ff02::fb");
// RFC 6762 section 11: mDNS packets go out with an IP TTL of 255.
constexpr int kHops = 255;
// RFC 6762 section 6: a record is multicast on an interface at most once a second.
constexpr auto kAnswerGap = std::chrono::seconds(1);
// Legacy unicast answers (RFC 6762 section 6.7) carry a short TTL.
constexpr std::uint32_t kLegacyTtl = 10;
constexpr auto kReceiveErrorPause = std::chrono::milliseconds(200);

struct LinkScan {
    std::map<unsigned, std::string> multicast; // up, multicast-capable, with an address of the family
    std::vector<MdnsService::Subnet> subnets; // of every interface that is up
};

Bytes addressBytes(const sockaddr *sa)
{
    if (sa->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(sa);
        const auto *b = reinterpret_cast<const std::uint8_t *>(&in->sin_addr);
        return Bytes(b, b + 4);
    }
    const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(sa);
    const auto *b = reinterpret_cast<const std::uint8_t *>(&in6->sin6_addr);
    return Bytes(b, b + 16);
}

Bytes addressBytes(const asio::ip::address &address)
{
    if (address.is_v4()) {
        const auto b = address.to_v4().to_bytes();
        return Bytes(b.begin(), b.end());
    }
    const auto b = address.to_v6().to_bytes();
    return Bytes(b.begin(), b.end());
}

int prefixBits(const Bytes &mask)
{
    int bits = 0;
    for (auto byte : mask)
        for (int i = 7; i >= 0 && (byte >> i & 1); --i)
            ++bits;
    return bits;
}

LinkScan scanLinks(bool v6)
{
    LinkScan out;
    // Link-local ranges are on every link.
    out.subnets.push_back(v6 ? MdnsService::Subnet { { 0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 10 }
                             : MdnsService::Subnet { { 169, 254, 0, 0 }, 16 });
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != (v6 ? AF_INET6 : AF_INET) || !(i->ifa_flags & IFF_UP))
            continue;
        if (i->ifa_netmask)
            out.subnets.push_back({ addressBytes(i->ifa_addr), prefixBits(addressBytes(i->ifa_netmask)) });
        if (!(i->ifa_flags & IFF_MULTICAST))
            continue;
        if (const unsigned index = if_nametoindex(i->ifa_name); index != 0)
            out.multicast.emplace(index, i->ifa_name);
    }
    freeifaddrs(list);
    return out;
}

bool inSubnet(const Bytes &address, const MdnsService::Subnet &subnet)
{
    if (address.size() != subnet.network.size())
        return false;
    for (int bit = 0; bit < subnet.bits; ++bit) {
        const int mask = 0x80 >> (bit % 8);
        if ((address[bit / 8] & mask) != (subnet.network[bit / 8] & mask))
            return false;
    }
    return true;
}

int setMembership4(int fd, int option, unsigned index)
{
    ip_mreqn request {};
    request.imr_multiaddr.s_addr = htonl(kGroup4.to_uint());
    request.imr_ifindex = static_cast<int>(index);
    return setsockopt(fd, IPPROTO_IP, option, &request, sizeof request);
}

} // namespace

MdnsService::MdnsService(const asio::any_io_executor &executor,
    MdnsRecords records,
    std::function<std::vector<Multiaddr>()> listenAddrs,
    const Options &options)
    : m_executor(executor)
    , m_records(std::move(records))
    , m_listenAddrs(std::move(listenAddrs))
    , m_interval(options.queryInterval)
    , m_timer(executor)
    , m_v4(executor)
    , m_v6(executor)
    , m_found(options.limits)
{
    m_v6.v6 = true;
}

MdnsService::~MdnsService() = default;

P2pResult<std::shared_ptr<MdnsService>> MdnsService::create(const asio::any_io_executor &executor,
    const PeerId &self,
    std::function<std::vector<Multiaddr>()> listenAddrs,
    Options options)
{
    auto service = MdnsRecords::serviceDomain(options.serviceName);
    if (!service)
        return failWith<std::shared_ptr<MdnsService>>(service.error());
    if (options.queryInterval <= std::chrono::steady_clock::duration::zero())
        return fail<std::shared_ptr<MdnsService>>("mdns query interval must be positive");
    std::shared_ptr<MdnsService> out(new MdnsService(executor,
        MdnsRecords(service.value(), MdnsRecords::randomPeerName(), self),
        std::move(listenAddrs),
        options));
    auto v4 = out->open(out->m_v4);
    auto v6 = out->open(out->m_v6);
    if (!v4 && !v6)
        return failWith<std::shared_ptr<MdnsService>>(v4.error());
    return out;
}

P2pResult<void> MdnsService::open(Family &family)
{
    asio::error_code ec;
    const udp protocol = family.v6 ? udp::v6() : udp::v4();
    const std::string where = family.v6 ? "[::]:5353" : "0.0.0.0:5353";
    auto failed = [&](const char *step) {
        asio::error_code ignored;
        family.socket.close(ignored);
        return fail<void>(std::string(step) + " udp " + where + ": " + ec.message());
    };
    family.socket.open(protocol, ec);
    if (ec)
        return failed("open");
    if (family.v6 && (family.socket.set_option(asio::ip::v6_only(true), ec), ec))
        return failed("set v6-only on");
    if ((family.socket.set_option(udp::socket::reuse_address(true), ec), ec)
        || (family.socket.set_option(ReusePort(true), ec), ec))
        return failed("set address reuse on");
    family.socket.bind(udp::endpoint(protocol, kPort), ec);
    if (ec)
        return failed("bind");
    if ((family.socket.set_option(asio::ip::multicast::enable_loopback(true), ec), ec)
        || (family.socket.set_option(asio::ip::multicast::hops(kHops), ec), ec))
        return failed("set multicast options on");
    return ok();
}

void MdnsService::setPeerFound(std::function<void(const AddrInfo &)> handler)
{
    std::lock_guard lock(m_mutex);
    m_peerFound = std::move(handler);
}

void MdnsService::setKeep(std::function<bool(const PeerId &)> keep)
{
    std::lock_guard lock(m_mutex);
    m_keep = std::move(keep);
}

void MdnsService::start()
{
    if (m_closed || m_started.exchange(true))
        return;
    auto self = shared_from_this();
    asio::dispatch(m_executor, [self]() {
        if (self->m_closed)
            return;
        self->refreshInterfaces();
        for (Family *family : { &self->m_v4, &self->m_v6 })
            if (family->socket.is_open())
                asio::co_spawn(self->m_executor, self->receiveLoop(*family), logTaskFailure);
        asio::co_spawn(self->m_executor, self->queryLoop(), logTaskFailure);
    });
}

void MdnsService::close()
{
    if (m_closed.exchange(true))
        return;
    auto self = shared_from_this();
    asio::dispatch(m_executor, [self]() {
        self->m_timer.cancel();
        for (Family *family : { &self->m_v4, &self->m_v6 }) {
            family->answerTimer.cancel();
            asio::error_code ignored;
            family->socket.close(ignored);
        }
    });
}

std::vector<std::string> MdnsService::joinedInterfaces() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const Family *family : { &m_v4, &m_v6 })
        for (const auto &[index, name] : family->joined)
            out.push_back((family->v6 ? "ip6 " : "ip4 ") + name);
    return out;
}

void MdnsService::refreshInterfaces()
{
    for (Family *family : { &m_v4, &m_v6 }) {
        if (!family->socket.is_open())
            continue;
        auto scan = scanLinks(family->v6);
        const auto &now = scan.multicast;
        const int fd = family->socket.native_handle();
        family->onLink = std::move(scan.subnets);
        std::lock_guard lock(m_mutex);
        for (auto it = family->joined.begin(); it != family->joined.end();) {
            if (now.count(it->first) && now.at(it->first) == it->second) {
                ++it;
                continue;
            }
            // Gone or renamed: leave (the kernel may have already), so a link that returns is joined anew.
            if (family->v6) {
                asio::error_code ignored;
                family->socket.set_option(asio::ip::multicast::leave_group(kGroup6, it->first), ignored);
            } else {
                setMembership4(fd, IP_DROP_MEMBERSHIP, it->first);
            }
            it = family->joined.erase(it);
        }
        for (const auto &[index, name] : now) {
            if (family->joined.count(index))
                continue;
            bool joined = false;
            if (family->v6) {
                asio::error_code ec;
                family->socket.set_option(asio::ip::multicast::join_group(kGroup6, index), ec);
                joined = !ec || ec == asio::error::address_in_use;
            } else {
                joined = setMembership4(fd, IP_ADD_MEMBERSHIP, index) == 0 || errno == EADDRINUSE;
            }
            if (joined)
                family->joined.emplace(index, name);
        }
    }
}

void MdnsService::sendMulticast(Family &family, const Bytes &packet)
{
    std::vector<unsigned> indexes;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &[index, name] : family.joined)
            indexes.push_back(index);
    }
    const udp::endpoint group = family.v6 ? udp::endpoint(kGroup6, kPort) : udp::endpoint(kGroup4, kPort);
    for (unsigned index : indexes) {
        asio::error_code ec;
        if (family.v6) {
            family.socket.set_option(asio::ip::multicast::outbound_interface(index), ec);
        } else {
            ip_mreqn request {};
            request.imr_ifindex = static_cast<int>(index);
            if (setsockopt(family.socket.native_handle(), IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request) != 0)
                continue;
        }
        // A link that just went down refuses the send; the next round tries again.
        if (!ec)
            family.socket.send_to(asio::buffer(packet), group, 0, ec);
    }
}

void MdnsService::handlePacket(Family &family, BytesView packet, const udp::endpoint &from)
{
    // Only what comes from a local link counts: unicast to port 5353 can come from afar.
    const Bytes source = addressBytes(from.address());
    if (std::none_of(family.onLink.begin(), family.onLink.end(), [&](const Subnet &s) { return inSubnet(source, s); }))
        return;
    auto message = DnsMessage::decode(packet);
    if (!message)
        return;
    const DnsMessage &m = message.value();
    if (!m.isResponse()) {
        if (!m_records.asksForUs(m))
            return;
        if (from.port() != kPort) {
            auto response = m_records.response(m_listenAddrs());
            if (!response)
                return;
            // A one-shot resolver: answer it directly, with its id and question, no cache-flush bits.
            response->id = m.id;
            response->questions = m.questions;
            for (auto *section : { &response->answers, &response->additionals })
                for (auto &r : *section) {
                    r.cacheFlush = false;
                    r.ttl = std::min(r.ttl, kLegacyTtl);
                }
            if (auto bytes = response->encode()) {
                asio::error_code ignored;
                family.socket.send_to(asio::buffer(bytes.value()), from, 0, ignored);
            }
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (family.lastAnswer && now - *family.lastAnswer < kAnswerGap) {
            // Held back, not dropped: otherwise a device that asks within a second of another (two
            // devices starting together) hears nothing until its next query round.
            if (!family.answerDue) {
                family.answerDue = true;
                asio::co_spawn(m_executor, answerAfterTheGap(family), logTaskFailure);
            }
            return;
        }
        answerMulticast(family);
        return;
    }
    // RFC 6762 section 6: responses come from port 5353; others are ignored.
    if (from.port() != kPort)
        return;
    std::function<void(const AddrInfo &)> handler;
    std::function<bool(const PeerId &)> keep;
    {
        std::lock_guard lock(m_mutex);
        handler = m_peerFound;
        keep = m_keep;
    }
    const auto now = std::chrono::steady_clock::now();
    const std::string sender = from.address().to_string();
    for (auto &found : m_records.foundIn(m)) {
        const bool kept = keep && keep(found.info.id);
        if (!m_found.record(found.info, std::chrono::seconds(found.ttl), now, sender, kept))
            continue; // a goodbye, or past a bound
        if (m_closed || !handler)
            return;
        handler(found.info);
    }
}

void MdnsService::answerMulticast(Family &family)
{
    auto response = m_records.response(m_listenAddrs());
    if (!response)
        return;
    if (auto bytes = response->encode()) {
        family.lastAnswer = std::chrono::steady_clock::now();
        sendMulticast(family, bytes.value());
    }
}

asio::awaitable<void> MdnsService::answerAfterTheGap(Family &family)
{
    auto self = shared_from_this();
    family.answerTimer.expires_at(*family.lastAnswer + kAnswerGap);
    co_await family.answerTimer.async_wait(as_tuple(asio::use_awaitable));
    family.answerDue = false;
    if (m_closed || !family.socket.is_open())
        co_return;
    answerMulticast(family);
}

asio::awaitable<void> MdnsService::queryLoop()
{
    auto self = shared_from_this();
    const auto query = m_records.query().encode();
    while (!m_closed) {
        refreshInterfaces();
        if (query)
            for (Family *family : { &m_v4, &m_v6 })
                if (family->socket.is_open())
                    sendMulticast(*family, query.value());
        m_timer.expires_after(m_interval);
        co_await m_timer.async_wait(as_tuple(asio::use_awaitable));
    }
}

asio::awaitable<void> MdnsService::receiveLoop(Family &family)
{
    auto self = shared_from_this();
    // One byte over the limit, so an oversized datagram shows as such instead of being cut to fit.
    std::vector<std::uint8_t> buffer(DnsMessage::kMaxSize + 1);
    asio::steady_timer pause(m_executor);
    while (!m_closed && family.socket.is_open()) {
        udp::endpoint from;
        auto [ec, n] =
            co_await family.socket.async_receive_from(asio::buffer(buffer), from, as_tuple(asio::use_awaitable));
        if (m_closed || ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor)
            co_return;
        if (ec) {
            // ICMP errors and the like surface here; they say nothing about the next packet.
            pause.expires_after(kReceiveErrorPause);
            co_await pause.async_wait(as_tuple(asio::use_awaitable));
            continue;
        }
        try {
            handlePacket(family, BytesView(buffer).first(n), from);
        } catch (...) {
            logTaskFailure(std::current_exception());
        }
    }
}

} // namespace ruzoda::p2p
