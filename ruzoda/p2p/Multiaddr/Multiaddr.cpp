/*
 * Turns peer addresses between their text form, their binary form and a list of components, and
 * answers questions about them, such as whether the host is public. parse() and fromBytes() check
 * the input and then both end in fromComponents(), which writes the binary form anew, so bytes and
 * components agree. Later methods lean on those checks: they look codes up in the protocol table
 * and decode peer ids without testing for failure. Joining, splitting and adding a peer build a
 * new address and leave the old one as it was.
 */
#include "p2p/Multiaddr/Multiaddr.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "p2p/Encoding/Varint.h"

#include <arpa/inet.h>

namespace ruzoda::p2p
{

namespace
{
// Fixed value sizes in bytes; -1 is a length-prefixed value, 0 a flag.
struct ProtocolInfo {
    Multiaddr::Code code;
    std::string_view name;
    int size;
};
// Drives both directions: byName() serves text, byCode() serves bytes. fromComponents() and
// toString() use the entry without a null test, so a code that can get into a component must be
// listed here. A value that is not plain text also needs its own case in valueFromText() and
// valueToText().
constexpr ProtocolInfo kProtocols[] = {
    { Multiaddr::Code::Ip4, "ip4", 4 },
    { Multiaddr::Code::Tcp, "tcp", 2 },
    { Multiaddr::Code::Ip6, "ip6", 16 },
    { Multiaddr::Code::Ip6Zone, "ip6zone", -1 },
    { Multiaddr::Code::Dns, "dns", -1 },
    { Multiaddr::Code::Dns4, "dns4", -1 },
    { Multiaddr::Code::Dns6, "dns6", -1 },
    { Multiaddr::Code::DnsAddr, "dnsaddr", -1 },
    { Multiaddr::Code::Udp, "udp", 2 },
    { Multiaddr::Code::P2pCircuit, "p2p-circuit", 0 },
    { Multiaddr::Code::P2p, "p2p", -1 },
    { Multiaddr::Code::Quic, "quic", 0 },
    { Multiaddr::Code::QuicV1, "quic-v1", 0 },
    { Multiaddr::Code::Ws, "ws", 0 },
    { Multiaddr::Code::Wss, "wss", 0 },
};
// Bounds plain text values in parse() and all length-prefixed values in fromBytes().
constexpr std::size_t kMaxValue = 1024;

const ProtocolInfo *byCode(std::uint64_t code)
{
    for (const auto &p : kProtocols)
        if (static_cast<std::uint64_t>(p.code) == code)
            return &p;
    return nullptr;
}

const ProtocolInfo *byName(std::string_view name)
{
    for (const auto &p : kProtocols)
        if (p.name == name)
            return &p;
    // "ipfs" is the old name of p2p and still appears in published addresses.
    if (name == "ipfs")
        return byCode(static_cast<std::uint64_t>(Multiaddr::Code::P2p));
    return nullptr;
}

P2pResult<Bytes> valueFromText(const ProtocolInfo &p, std::string_view text)
{
    Bytes out;
    switch (p.code) {
    case Multiaddr::Code::Ip4:
    case Multiaddr::Code::Ip6: {
        // inet_pton() needs a terminating zero, which a slice of the whole address does not have.
        const std::string s(text);
        out.resize(static_cast<std::size_t>(p.size));
        if (inet_pton(p.code == Multiaddr::Code::Ip4 ? AF_INET : AF_INET6, s.c_str(), out.data()) != 1)
            return fail<Bytes>("invalid " + std::string(p.name) + " address \"" + s + "\"");
        return out;
    }
    case Multiaddr::Code::Tcp:
    case Multiaddr::Code::Udp: {
        unsigned port = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
        // from_chars() stops at the first character that is no digit, so "80x" parses as 80 and is
        // caught by the end check.
        if (ec != std::errc() || end != text.data() + text.size() || port > 65535 || text.empty())
            return fail<Bytes>("invalid port \"" + std::string(text) + "\"");
        // Network byte order: 4001 becomes 0x0f 0xa1.
        return Bytes { static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port) };
    }
    case Multiaddr::Code::P2p: {
        auto id = PeerId::parse(text);
        if (!id)
            return P2pResult<Bytes>::failure(id.error());
        return id.value().bytes();
    }
    default:
        if (text.empty() || text.size() > kMaxValue)
            return fail<Bytes>("invalid " + std::string(p.name) + " value");
        return toBytes(text);
    }
}

// Expects a value that has passed the checks: it reads the fixed sizes without looking at the
// length and takes the peer id without testing it.
std::string valueToText(Multiaddr::Code code, BytesView value)
{
    switch (code) {
    case Multiaddr::Code::Ip4:
    case Multiaddr::Code::Ip6: {
        char buf[INET6_ADDRSTRLEN] = {};
        inet_ntop(code == Multiaddr::Code::Ip4 ? AF_INET : AF_INET6, value.data(), buf, sizeof buf);
        return buf;
    }
    case Multiaddr::Code::Tcp:
    case Multiaddr::Code::Udp:
        return std::to_string((value[0] << 8) | value[1]);
    case Multiaddr::Code::P2p:
        return PeerId::fromBytes(value).value().toString();
    default:
        return toString(value);
    }
}

bool inV4(BytesView a, std::uint32_t net, int bits)
{
    const std::uint32_t v = (std::uint32_t(a[0]) << 24) | (a[1] << 16) | (a[2] << 8) | a[3];
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t(0) << (32 - bits);
    return (v & mask) == (net & mask);
}

// The prefix may be shorter than 16 bytes, the rest being zero, and bits are compared from the
// highest down. { 0xfc } with 7 bits leaves the last bit of the first byte free and so covers both
// fc and fd.
bool inV6(BytesView a, std::initializer_list<std::uint8_t> prefix, int bits)
{
    std::uint8_t p[16] = {};
    std::copy(prefix.begin(), prefix.end(), p);
    for (int i = 0; i < bits; ++i) {
        const int byte = i / 8, bit = 7 - i % 8;
        if (((a[byte] >> bit) & 1) != ((p[byte] >> bit) & 1))
            return false;
    }
    return true;
}

constexpr std::uint32_t v4(int a, int b, int c, int d)
{
    return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

bool isLocalName(std::string_view name)
{
    return name == "localhost" || name.ends_with(".localhost");
}
} // namespace

P2pResult<Multiaddr> Multiaddr::parse(std::string_view text)
{
    if (text.empty() || text.front() != '/')
        return fail<Multiaddr>("multiaddr must begin with \"/\"");
    std::vector<std::string_view> parts;
    std::size_t pos = 1;
    while (pos <= text.size()) {
        const std::size_t slash = text.find('/', pos);
        const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
        parts.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    // Only one empty part is dropped; one that remains, as in "//" or "/dns//", fails below as an
    // unknown protocol or an invalid value.
    if (!parts.empty() && parts.back().empty())
        parts.pop_back(); // a trailing "/"
    std::vector<Component> components;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const ProtocolInfo *p = byName(parts[i]);
        if (!p)
            return fail<Multiaddr>("unknown multiaddr protocol \"" + std::string(parts[i]) + "\"");
        Component c { p->code, {} };
        if (p->size != 0) {
            // The value is the next part and is used up here, so a value that reads like a
            // protocol name, as in "/dns/tcp", is not taken for one.
            if (++i >= parts.size())
                return fail<Multiaddr>("multiaddr protocol \"" + std::string(p->name) + "\" lacks its value");
            auto value = valueFromText(*p, parts[i]);
            if (!value)
                return P2pResult<Multiaddr>::failure(value.error());
            c.value = std::move(value).value();
        }
        components.push_back(std::move(c));
    }
    if (components.empty())
        return fail<Multiaddr>("multiaddr is empty");
    return fromComponents(components);
}

P2pResult<Multiaddr> Multiaddr::fromBytes(BytesView bytes)
{
    std::vector<Component> components;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        auto code = Varint::decode(bytes.subspan(pos));
        if (!code)
            return fail<Multiaddr>("multiaddr code: " + code.error().text);
        pos += code.value().length;
        const ProtocolInfo *p = byCode(code.value().value);
        if (!p)
            return fail<Multiaddr>("unknown multiaddr protocol code " + std::to_string(code.value().value));
        // Flags keep 0 and read no value; -1 becomes 0 for now and is replaced by the decoded
        // length below.
        std::size_t size = static_cast<std::size_t>(std::max(p->size, 0));
        if (p->size < 0) {
            auto len = Varint::decode(bytes.subspan(pos));
            if (!len)
                return fail<Multiaddr>("multiaddr length: " + len.error().text);
            pos += len.value().length;
            if (len.value().value > kMaxValue || len.value().value == 0)
                return fail<Multiaddr>("multiaddr value has a wrong length");
            size = len.value().value;
        }
        if (size > bytes.size() - pos)
            return fail<Multiaddr>("multiaddr is truncated");
        Component c { p->code, Bytes(bytes.begin() + pos, bytes.begin() + pos + size) };
        // splitPeer() and valueToText() take the id without a test, so a bad one must stop here.
        if (p->code == Code::P2p && !PeerId::fromBytes(c.value))
            return fail<Multiaddr>("multiaddr holds an invalid peer id");
        // A name with a "/" has no text form; refuse it rather than print an address that reads otherwise.
        if (p->size < 0 && p->code != Code::P2p && std::find(c.value.begin(), c.value.end(), '/') != c.value.end())
            return fail<Multiaddr>("multiaddr value holds a \"/\"");
        pos += size;
        components.push_back(std::move(c));
    }
    if (components.empty())
        return fail<Multiaddr>("multiaddr is empty");
    return fromComponents(components);
}

Multiaddr Multiaddr::fromComponents(const std::vector<Component> &components)
{
    Multiaddr out;
    out.m_components = components;
    for (const auto &c : components) {
        Varint::encode(static_cast<std::uint64_t>(c.code), out.m_bytes);
        // Only values of varying size carry a length; fromBytes() takes the other sizes from the
        // table.
        if (byCode(static_cast<std::uint64_t>(c.code))->size < 0)
            Varint::encode(c.value.size(), out.m_bytes);
        append(out.m_bytes, c.value);
    }
    return out;
}

std::string Multiaddr::toString() const
{
    std::string out;
    for (const auto &c : m_components) {
        out += '/';
        out += byCode(static_cast<std::uint64_t>(c.code))->name;
        if (byCode(static_cast<std::uint64_t>(c.code))->size != 0) {
            out += '/';
            out += valueToText(c.code, c.value);
        }
    }
    return out;
}

Multiaddr Multiaddr::encapsulate(const Multiaddr &inner) const
{
    auto all = m_components;
    all.insert(all.end(), inner.m_components.begin(), inner.m_components.end());
    return fromComponents(all);
}

std::optional<std::string> Multiaddr::valueText(Code code) const
{
    // First match only: a relayed address can name two peers, and this gives the relay's. A flag
    // that is present gives an empty string, an absent code gives nullopt.
    for (const auto &c : m_components)
        if (c.code == code)
            return valueToText(code, c.value);
    return std::nullopt;
}

std::pair<Multiaddr, std::optional<PeerId>> Multiaddr::splitPeer() const
{
    if (m_components.empty() || m_components.back().code != Code::P2p)
        return { *this, std::nullopt };
    auto rest = m_components;
    auto id = PeerId::fromBytes(rest.back().value).value();
    rest.pop_back();
    return { rest.empty() ? Multiaddr() : fromComponents(rest), id };
}

Multiaddr Multiaddr::withPeer(const PeerId &id) const
{
    auto all = m_components;
    // Appended even where the address already ends in a peer id.
    all.push_back({ Code::P2p, id.bytes() });
    return fromComponents(all);
}

bool Multiaddr::has(Code code) const
{
    return std::any_of(m_components.begin(), m_components.end(), [code](const auto &c) { return c.code == code; });
}

// A zone comes before the ip6 it belongs to, so it is skipped. Whatever follows is returned, be it
// a host or not, and callers tell by its code. For a relayed address this is normally the relay's
// host. The pointer leads into this address and is good only while that lives unchanged.
const Multiaddr::Component *Multiaddr::firstHost() const
{
    for (const auto &c : m_components) {
        if (c.code == Code::Ip6Zone)
            continue;
        return &c;
    }
    return nullptr;
}

bool Multiaddr::isLoopback() const
{
    const Component *c = firstHost();
    if (!c)
        return false;
    if (c->code == Code::Ip4)
        return c->value[0] == 127;
    if (c->code == Code::Ip6)
        return inV6(c->value, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }, 128);
    return false;
}

bool Multiaddr::isPrivate() const
{
    const Component *c = firstHost();
    if (!c)
        return false;
    switch (c->code) {
    case Code::Ip4:
        return inV4(c->value, v4(127, 0, 0, 0), 8) || inV4(c->value, v4(10, 0, 0, 0), 8)
            || inV4(c->value, v4(100, 64, 0, 0), 10) || inV4(c->value, v4(172, 16, 0, 0), 12)
            || inV4(c->value, v4(192, 168, 0, 0), 16) || inV4(c->value, v4(169, 254, 0, 0), 16);
    case Code::Ip6:
        return isLoopback() || inV6(c->value, { 0xfc }, 7) || inV6(c->value, { 0xfe, 0x80 }, 10);
    case Code::Dns:
    case Code::Dns4:
    case Code::Dns6:
    case Code::DnsAddr:
        return isLocalName(p2p::toString(c->value));
    default:
        return false;
    }
}

bool Multiaddr::isPublic() const
{
    const Component *c = firstHost();
    if (!c)
        return false;
    switch (c->code) {
    case Code::Ip4: {
        const BytesView a = c->value;
        struct Range {
            std::uint32_t net;
            int bits;
        };
        static constexpr Range kNotPublic[] = {
            { v4(0, 0, 0, 0), 8 },
            { v4(10, 0, 0, 0), 8 },
            { v4(100, 64, 0, 0), 10 },
            { v4(127, 0, 0, 0), 8 },
            { v4(169, 254, 0, 0), 16 },
            { v4(172, 16, 0, 0), 12 },
            { v4(192, 0, 0, 0), 24 },
            { v4(192, 0, 2, 0), 24 },
            { v4(192, 168, 0, 0), 16 },
            { v4(198, 18, 0, 0), 15 },
            { v4(198, 51, 100, 0), 24 },
            { v4(203, 0, 113, 0), 24 },
            { v4(224, 0, 0, 0), 4 },
            { v4(240, 0, 0, 0), 4 },
        };
        return std::none_of(
            std::begin(kNotPublic), std::end(kNotPublic), [&](const Range &r) { return inV4(a, r.net, r.bits); });
    }
    case Code::Ip6: {
        const BytesView a = c->value;
        // IPv4-mapped addresses follow the IPv4 rules.
        if (inV6(a, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff }, 96)) {
            Multiaddr mapped = fromComponents({ { Code::Ip4, Bytes(a.begin() + 12, a.end()) } });
            return mapped.isPublic();
        }
        const bool unspecified = std::all_of(a.begin(), a.end(), [](std::uint8_t b) { return b == 0; });
        // Unique local, link-local, multicast, documentation, benchmarking, discard-only and
        // protocol assignment ranges drop out. The last test fixes 23 bits, so after 2001 the
        // third byte must be 0 or 1 to match: 2001:4860:: stays public.
        return !unspecified && !isLoopback() && !inV6(a, { 0xfc }, 7) && !inV6(a, { 0xfe, 0x80 }, 10)
            && !inV6(a, { 0xff }, 8) && !inV6(a, { 0x20, 0x01, 0x0d, 0xb8 }, 32) && !inV6(a, { 0x20, 0x01, 0, 2 }, 48)
            && !inV6(a, { 0x01, 0, 0, 0, 0, 0, 0, 0 }, 64) && !inV6(a, { 0x20, 0x01 }, 23);
    }
    case Code::Dns:
    case Code::Dns4:
    case Code::Dns6:
    case Code::DnsAddr: {
        const std::string name = p2p::toString(c->value);
        static constexpr std::string_view kSpecial[] = {
            ".local", ".localhost", ".test", ".invalid", ".example", ".onion", ".internal", ".home.arpa"
        };
        if (isLocalName(name) || name == "local" || name.find('.') == std::string::npos)
            return false;
        // The leading dot in each suffix makes it match whole labels: "a.test" is refused,
        // "a.latest" passes.
        return std::none_of(
            std::begin(kSpecial), std::end(kSpecial), [&](std::string_view s) { return name.ends_with(s); });
    }
    default:
        return false;
    }
}

// Searches the whole address, so one that goes through a QUIC relay answers true as well. To learn
// how the peer itself is reached, ask hasCircuit() first, as Host::connect() does.
bool Multiaddr::hasQuic() const
{
    return has(Code::Quic) || has(Code::QuicV1);
}

bool Multiaddr::hasWebSocket() const
{
    return has(Code::Ws) || has(Code::Wss);
}

bool Multiaddr::hasTcp() const
{
    // Also true for a WebSocket address that runs over TCP.
    return has(Code::Tcp);
}

bool Multiaddr::hasCircuit() const
{
    return has(Code::P2pCircuit);
}

// Peers and their addresses keep the order in which they first appear. An address without a final
// peer id is dropped, a repeated one is kept once, and a bare /p2p/X gives X an entry with no
// addresses.
std::vector<AddrInfo> AddrInfo::group(const std::vector<Multiaddr> &addrs)
{
    std::vector<AddrInfo> out;
    for (const auto &addr : addrs) {
        const auto split = addr.splitPeer();
        const Multiaddr &transport = split.first;
        if (!split.second)
            continue;
        const PeerId id = *split.second;
        auto it = std::find_if(out.begin(), out.end(), [&](const AddrInfo &i) { return i.id == id; });
        if (it == out.end()) {
            out.push_back({ id, {} });
            // push_back() may move the elements, so the iterator is taken anew.
            it = out.end() - 1;
        }
        if (!transport.empty() && std::find(it->addrs.begin(), it->addrs.end(), transport) == it->addrs.end())
            it->addrs.push_back(transport);
    }
    return out;
}

// A bare peer id is enough and yields no addresses; Host::connect() then dials what the Peerstore
// already holds for that peer.
P2pResult<AddrInfo> AddrInfo::fromMultiaddr(const Multiaddr &addr)
{
    auto [transport, id] = addr.splitPeer();
    if (!id)
        return fail<AddrInfo>("address has no /p2p/ peer id");
    AddrInfo info { *id, {} };
    if (!transport.empty())
        info.addrs.push_back(transport);
    return info;
}

} // namespace ruzoda::p2p
