#include "p2p/Discovery/MdnsRecords.h"

#include <algorithm>
#include <random>

namespace ruzoda::p2p
{

namespace
{

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && sameDnsName(text.substr(text.size() - suffix.size()), suffix);
}

const Multiaddr::Component *ipPart(const Multiaddr &addr)
{
    for (const auto &c : addr.components()) {
        if (c.code == Multiaddr::Code::Ip6Zone)
            continue;
        return c.code == Multiaddr::Code::Ip4 || c.code == Multiaddr::Code::Ip6 ? &c : nullptr;
    }
    return nullptr;
}

std::optional<std::uint16_t> tcpPort(const Multiaddr &addr)
{
    for (const auto &c : addr.components())
        if (c.code == Multiaddr::Code::Tcp && c.value.size() == 2)
            return static_cast<std::uint16_t>((c.value[0] << 8) | c.value[1]);
    return std::nullopt;
}

DnsMessage::Record record(std::string name, DnsMessage::Type type, bool unique)
{
    DnsMessage::Record r;
    r.name = std::move(name);
    r.type = type;
    r.cacheFlush = unique;
    r.ttl = MdnsRecords::kTtlSeconds;
    return r;
}

} // namespace

MdnsRecords::MdnsRecords(std::string serviceDomain, std::string peerName, PeerId self)
    : m_service(std::move(serviceDomain))
    , m_instance(peerName + "." + m_service)
    , m_host(peerName + ".local")
    , m_self(std::move(self))
{
}

P2pResult<std::string> MdnsRecords::serviceDomain(std::string_view serviceName)
{
    std::string name(serviceName);
    if (name.empty())
        return fail<std::string>("empty mdns service name");
    if (!endsWith(name, ".local"))
        name = endsWith(name, "._udp") || endsWith(name, "._tcp") ? name + ".local" : "_" + name + "._udp.local";
    DnsMessage check;
    check.questions.push_back({ name });
    if (auto encoded = check.encode(); !encoded)
        return failWith<std::string>(encoded.error().wrap("mdns service name"));
    return name;
}

std::string MdnsRecords::randomPeerName()
{
    static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::mt19937 random(device());
    const std::size_t length = std::uniform_int_distribution<std::size_t>(32, 63)(random);
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string name;
    for (std::size_t i = 0; i < length; ++i)
        name.push_back(kAlphabet[pick(random)]);
    return name;
}

bool MdnsRecords::announceable(const Multiaddr &addr)
{
    const auto *ip = ipPart(addr);
    if (!ip || addr.isLoopback() || addr.hasCircuit())
        return false;
    return std::any_of(ip->value.begin(), ip->value.end(), [](std::uint8_t b) { return b != 0; });
}

DnsMessage MdnsRecords::query() const
{
    DnsMessage m;
    m.questions.push_back({ m_service, DnsMessage::Type::Ptr });
    return m;
}

bool MdnsRecords::asksForUs(const DnsMessage &message) const
{
    if (message.isResponse())
        return false;
    return std::any_of(message.questions.begin(), message.questions.end(), [&](const DnsMessage::Question &q) {
        return q.qclass == DnsMessage::kClassIn || q.qclass == 255
            ? sameDnsName(q.name, m_service) || sameDnsName(q.name, m_instance) || sameDnsName(q.name, m_host)
            : false;
    });
}

std::optional<DnsMessage> MdnsRecords::response(const std::vector<Multiaddr> &listenAddrs) const
{
    std::vector<Multiaddr> addrs;
    for (const auto &a : listenAddrs) {
        if (!announceable(a))
            continue;
        const Multiaddr full = a.splitPeer().first.withPeer(m_self);
        if (kTxtKey.size() + full.toString().size() <= 255
            && std::find(addrs.begin(), addrs.end(), full) == addrs.end())
            addrs.push_back(full);
    }
    // The first listen addresses are the ones kept when not all fit: the most that do, by halving.
    std::optional<DnsMessage> best;
    for (std::size_t low = 1, high = addrs.size(); low <= high;) {
        const std::size_t count = (low + high) / 2;
        auto m = build(std::span(addrs).first(count));
        if (m.encode()) {
            best = std::move(m);
            low = count + 1;
        } else {
            high = count - 1;
        }
    }
    return best;
}

DnsMessage MdnsRecords::build(std::span<const Multiaddr> addrs) const
{
    DnsMessage m;
    m.flags = DnsMessage::kFlagResponse | DnsMessage::kFlagAuthoritative;
    auto ptr = record(m_service, DnsMessage::Type::Ptr, false);
    ptr.target = m_instance;
    m.answers.push_back(ptr);
    auto txt = record(m_instance, DnsMessage::Type::Txt, true);
    std::vector<std::uint16_t> ports;
    std::vector<Bytes> ips4, ips6;
    for (const auto &a : addrs) {
        txt.texts.push_back(std::string(kTxtKey) + a.toString());
        if (auto port = tcpPort(a); port && std::find(ports.begin(), ports.end(), *port) == ports.end())
            ports.push_back(*port);
        const auto *ip = ipPart(a);
        auto &ips = ip->code == Multiaddr::Code::Ip4 ? ips4 : ips6;
        if (std::find(ips.begin(), ips.end(), ip->value) == ips.end())
            ips.push_back(ip->value);
    }
    m.additionals.push_back(txt);
    for (auto port : ports) {
        auto srv = record(m_instance, DnsMessage::Type::Srv, true);
        srv.port = port;
        srv.target = m_host;
        m.additionals.push_back(srv);
    }
    for (const auto *ips : { &ips4, &ips6 }) {
        for (const auto &ip : *ips) {
            auto a = record(m_host, ips == &ips4 ? DnsMessage::Type::A : DnsMessage::Type::Aaaa, true);
            a.address = ip;
            m.additionals.push_back(a);
        }
    }
    return m;
}

std::vector<MdnsRecords::Found> MdnsRecords::foundIn(const DnsMessage &response) const
{
    if (!response.isResponse())
        return {};
    std::vector<const DnsMessage::Record *> records;
    for (const auto *section : { &response.answers, &response.additionals })
        for (const auto &r : *section)
            records.push_back(&r);
    std::vector<Found> out;
    for (const auto *ptr : records) {
        if (ptr->type != DnsMessage::Type::Ptr || !sameDnsName(ptr->name, m_service))
            continue;
        for (const auto *txt : records) {
            if (txt->type != DnsMessage::Type::Txt || !sameDnsName(txt->name, ptr->target))
                continue;
            for (const auto &text : txt->texts) {
                if (text.size() <= kTxtKey.size() || !sameDnsName(text.substr(0, kTxtKey.size()), kTxtKey))
                    continue;
                auto addr = Multiaddr::parse(std::string_view(text).substr(kTxtKey.size()));
                if (!addr)
                    continue;
                auto split = addr.value().splitPeer();
                Multiaddr transport = std::move(split.first);
                const std::optional<PeerId> peer = split.second;
                if (!peer || *peer == m_self || transport.empty())
                    continue;
                auto it = std::find_if(out.begin(), out.end(), [&](const Found &f) { return f.info.id == *peer; });
                if (it == out.end()) {
                    if (out.size() >= kMaxPeersPerPacket)
                        continue;
                    out.push_back({ { *peer, {} }, std::min(ptr->ttl, txt->ttl) });
                    it = out.end() - 1;
                }
                it->ttl = std::min({ it->ttl, ptr->ttl, txt->ttl });
                auto &addrs = it->info.addrs;
                if (addrs.size() < kMaxAddrsPerPeer && std::find(addrs.begin(), addrs.end(), transport) == addrs.end())
                    addrs.push_back(std::move(transport));
            }
        }
    }
    return out;
}

std::vector<AddrInfo> MdnsRecords::peersIn(const DnsMessage &response) const
{
    std::vector<AddrInfo> out;
    for (auto &found : foundIn(response))
        out.push_back(std::move(found.info));
    return out;
}

} // namespace ruzoda::p2p
