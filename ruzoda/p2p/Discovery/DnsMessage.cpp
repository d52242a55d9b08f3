#include "p2p/Discovery/DnsMessage.h"

#include <algorithm>

namespace ruzoda::p2p
{

namespace
{

constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxName = 255; // wire bytes, the final zero included
constexpr std::size_t kMaxText = 255;
// Backward-only pointers already end every chain; this bounds the work one name can cost.
constexpr int kMaxPointerHops = 64;
constexpr std::uint16_t kTopBit = 0x8000;

void put16(Bytes &out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32(Bytes &out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v >> 16));
    put16(out, static_cast<std::uint16_t>(v));
}

P2pResult<void> putName(Bytes &out, std::string_view name)
{
    if (!name.empty() && name.back() == '.' && (name.size() < 2 || name[name.size() - 2] != '\\'))
        name.remove_suffix(1);
    std::size_t wire = 1;
    std::string label;
    auto flush = [&]() -> P2pResult<void> {
        if (label.empty())
            return fail<void>("dns name has an empty label: " + std::string(name));
        if (label.size() > kMaxLabel)
            return fail<void>("dns label longer than 63 bytes: " + label);
        wire += label.size() + 1;
        if (wire > kMaxName)
            return fail<void>("dns name longer than 255 bytes: " + std::string(name));
        out.push_back(static_cast<std::uint8_t>(label.size()));
        append(out, toBytes(label));
        label.clear();
        return ok();
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 1 < name.size()) {
            label.push_back(name[++i]);
        } else if (name[i] == '.') {
            if (auto r = flush(); !r)
                return r;
        } else {
            label.push_back(name[i]);
        }
    }
    if (!name.empty())
        if (auto r = flush(); !r)
            return r;
    out.push_back(0);
    return ok();
}

P2pResult<void> putRecord(Bytes &out, const DnsMessage::Record &r)
{
    using Type = DnsMessage::Type;
    if (auto n = putName(out, r.name); !n)
        return n;
    put16(out, static_cast<std::uint16_t>(r.type));
    put16(out, static_cast<std::uint16_t>((r.rclass & ~kTopBit) | (r.cacheFlush ? kTopBit : 0)));
    put32(out, r.ttl);
    Bytes data;
    switch (r.type) {
    case Type::A:
    case Type::Aaaa:
        if (r.address.size() != (r.type == Type::A ? 4u : 16u))
            return fail<void>("dns address record of the wrong length for " + r.name);
        data = r.address;
        break;
    case Type::Ptr:
        if (auto n = putName(data, r.target); !n)
            return n;
        break;
    case Type::Txt:
        for (const auto &text : r.texts) {
            if (text.size() > kMaxText)
                return fail<void>("dns text longer than 255 bytes in " + r.name);
            data.push_back(static_cast<std::uint8_t>(text.size()));
            append(data, toBytes(text));
        }
        if (r.texts.empty())
            data.push_back(0); // RFC 6763 section 6.1: an empty TXT record holds one empty string
        break;
    case Type::Srv:
        put16(data, r.priority);
        put16(data, r.weight);
        put16(data, r.port);
        if (auto n = putName(data, r.target); !n)
            return n;
        break;
    default:
        return fail<void>("dns record type not written: " + std::to_string(static_cast<int>(r.type)));
    }
    put16(out, static_cast<std::uint16_t>(data.size()));
    append(out, data);
    return ok();
}

class Reader
{
public:
    explicit Reader(BytesView packet)
        : m_packet(packet)
    {
    }

    std::size_t pos() const
    {
        return m_pos;
    }
    bool has(std::size_t n, std::size_t limit) const
    {
        return m_pos <= limit && limit - m_pos >= n;
    }
    std::uint16_t get16()
    {
        const std::uint16_t v = static_cast<std::uint16_t>((m_packet[m_pos] << 8) | m_packet[m_pos + 1]);
        m_pos += 2;
        return v;
    }
    std::uint32_t get32()
    {
        const std::uint32_t high = get16();
        return (high << 16) | get16();
    }

    // A name that starts at the cursor and whose own bytes end by `limit`; pointers may reach back
    // anywhere before the label sequence that holds them.
    P2pResult<std::string> name(std::size_t limit)
    {
        std::string text;
        std::size_t cur = m_pos;
        std::size_t end = limit;
        std::size_t segmentStart = m_pos;
        std::size_t wire = 1;
        bool jumped = false;
        int hops = 0;
        while (true) {
            if (cur >= end)
                return fail<std::string>("dns name truncated");
            const std::uint8_t b = m_packet[cur];
            if ((b & 0xc0) == 0xc0) {
                if (cur + 1 >= end)
                    return fail<std::string>("dns name truncated");
                const std::size_t target = ((b & 0x3fu) << 8) | m_packet[cur + 1];
                if (!jumped)
                    m_pos = cur + 2;
                jumped = true;
                if (target >= segmentStart)
                    return fail<std::string>("dns compression pointer does not point backwards");
                if (++hops > kMaxPointerHops)
                    return fail<std::string>("dns name has too many compression pointers");
                segmentStart = target;
                cur = target;
                end = m_packet.size();
                continue;
            }
            if ((b & 0xc0) != 0)
                return fail<std::string>("dns label of an unknown kind");
            if (b == 0) {
                if (!jumped)
                    m_pos = cur + 1;
                return text;
            }
            if (end - cur - 1 < b)
                return fail<std::string>("dns name truncated");
            wire += b + 1u;
            if (wire > kMaxName)
                return fail<std::string>("dns name longer than 255 bytes");
            if (!text.empty())
                text.push_back('.');
            for (std::size_t i = cur + 1; i <= cur + b; ++i) {
                const char c = static_cast<char>(m_packet[i]);
                if (c == '.' || c == '\\')
                    text.push_back('\\');
                text.push_back(c);
            }
            cur += 1u + b;
        }
    }

    // One record; false in `keep` for a type discovery does not read (its data is skipped).
    P2pResult<DnsMessage::Record> record(bool &keep)
    {
        using Type = DnsMessage::Type;
        DnsMessage::Record r;
        auto n = name(m_packet.size());
        if (!n)
            return failWith<DnsMessage::Record>(n.error());
        r.name = std::move(n).value();
        if (!has(10, m_packet.size()))
            return fail<DnsMessage::Record>("dns record truncated");
        const std::uint16_t type = get16();
        const std::uint16_t rclass = get16();
        r.type = static_cast<Type>(type);
        r.rclass = rclass & ~kTopBit;
        r.cacheFlush = (rclass & kTopBit) != 0;
        r.ttl = get32();
        const std::uint16_t length = get16();
        if (!has(length, m_packet.size()))
            return fail<DnsMessage::Record>("dns record data runs past the packet");
        const std::size_t dataEnd = m_pos + length;
        keep = true;
        switch (r.type) {
        case Type::A:
        case Type::Aaaa:
            if (length != (r.type == Type::A ? 4u : 16u))
                return fail<DnsMessage::Record>("dns address record of the wrong length");
            r.address.assign(m_packet.begin() + m_pos, m_packet.begin() + dataEnd);
            break;
        case Type::Ptr: {
            auto target = name(dataEnd);
            if (!target)
                return failWith<DnsMessage::Record>(target.error());
            r.target = std::move(target).value();
            break;
        }
        case Type::Txt:
            for (std::size_t at = m_pos; at < dataEnd;) {
                const std::size_t size = m_packet[at];
                if (dataEnd - at - 1 < size)
                    return fail<DnsMessage::Record>("dns text runs past its record");
                if (size > 0)
                    r.texts.emplace_back(m_packet.begin() + at + 1, m_packet.begin() + at + 1 + size);
                at += 1 + size;
            }
            break;
        case Type::Srv: {
            if (length < 7)
                return fail<DnsMessage::Record>("dns service record truncated");
            r.priority = get16();
            r.weight = get16();
            r.port = get16();
            auto target = name(dataEnd);
            if (!target)
                return failWith<DnsMessage::Record>(target.error());
            r.target = std::move(target).value();
            break;
        }
        default:
            keep = false;
            break;
        }
        if ((r.type == Type::Ptr || r.type == Type::Srv) && m_pos != dataEnd)
            return fail<DnsMessage::Record>("dns record data longer than its name");
        m_pos = dataEnd;
        return r;
    }

private:
    BytesView m_packet;
    std::size_t m_pos = 0;
};

} // namespace

P2pResult<Bytes> DnsMessage::encode() const
{
    Bytes out;
    put16(out, id);
    put16(out, flags);
    for (auto count : { questions.size(), answers.size(), authorities.size(), additionals.size() }) {
        if (count > 0xffff)
            return fail<Bytes>("dns message has too many entries");
        put16(out, static_cast<std::uint16_t>(count));
    }
    for (const auto &q : questions) {
        if (auto n = putName(out, q.name); !n)
            return failWith<Bytes>(n.error());
        put16(out, static_cast<std::uint16_t>(q.type));
        put16(out, static_cast<std::uint16_t>((q.qclass & ~kTopBit) | (q.unicastResponse ? kTopBit : 0)));
    }
    for (const auto *section : { &answers, &authorities, &additionals })
        for (const auto &r : *section)
            if (auto w = putRecord(out, r); !w)
                return failWith<Bytes>(w.error());
    if (out.size() > kMaxSize)
        return fail<Bytes>("dns message larger than " + std::to_string(kMaxSize) + " bytes");
    return out;
}

P2pResult<DnsMessage> DnsMessage::decode(BytesView packet)
{
    if (packet.size() > kMaxSize)
        return fail<DnsMessage>("dns message larger than " + std::to_string(kMaxSize) + " bytes");
    if (packet.size() < kHeaderSize)
        return fail<DnsMessage>("dns header truncated");
    Reader in(packet);
    DnsMessage m;
    m.id = in.get16();
    m.flags = in.get16();
    const std::uint16_t counts[4] = { in.get16(), in.get16(), in.get16(), in.get16() };
    for (std::uint16_t i = 0; i < counts[0]; ++i) {
        auto n = in.name(packet.size());
        if (!n)
            return failWith<DnsMessage>(n.error());
        if (!in.has(4, packet.size()))
            return fail<DnsMessage>("dns question truncated");
        Question q;
        q.name = std::move(n).value();
        q.type = static_cast<Type>(in.get16());
        const std::uint16_t qclass = in.get16();
        q.qclass = qclass & ~kTopBit;
        q.unicastResponse = (qclass & kTopBit) != 0;
        m.questions.push_back(std::move(q));
    }
    std::vector<Record> *sections[3] = { &m.answers, &m.authorities, &m.additionals };
    for (int s = 0; s < 3; ++s) {
        for (std::uint16_t i = 0; i < counts[s + 1]; ++i) {
            bool keep = false;
            auto r = in.record(keep);
            if (!r)
                return failWith<DnsMessage>(r.error());
            if (keep)
                sections[s]->push_back(std::move(r).value());
        }
    }
    return m;
}

bool sameDnsName(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
        return lower(x) == lower(y);
    });
}

} // namespace ruzoda::p2p
