/*
 * Translates hole punch messages to and from protobuf, with the type in field 1 and one field 2
 * for each address.
 */
#include "p2p/Dcutr/HolePunchMessage.h"

#include "p2p/Encoding/Protobuf.h"

namespace ruzoda::p2p
{

Bytes HolePunchMessage::encode() const
{
    ProtoWriter w;
    // CONNECT is 100 and goes out as 08 64; SYNC is 300 and needs a two-byte varint, 08 AC 02.
    w.varint(1, static_cast<std::uint32_t>(type));
    for (const auto &a : addrs)
        w.bytes(2, a.bytes());
    return w.take();
}

P2pResult<HolePunchMessage> HolePunchMessage::decode(BytesView data)
{
    ProtoReader reader(data);
    HolePunchMessage m;
    bool typed = false;
    while (true) {
        auto field = reader.next();
        if (!field)
            return failWith<HolePunchMessage>(field.error().wrap("hole punch message"));
        if (!field.value())
            break;
        const auto &f = *field.value();
        if (f.number == 1 && f.wireType == ProtoReader::kVarint) {
            // Checked on the full 64-bit value before the cast, which would cut a larger number
            // down to 32 bits and could make it look known.
            if (f.value != static_cast<std::uint64_t>(Type::Connect) && f.value != static_cast<std::uint64_t>(Type::Sync))
                return fail<HolePunchMessage>("hole punch message of unknown type " + std::to_string(f.value));
            m.type = static_cast<Type>(f.value);
            typed = true;
        } else if (f.number == 2 && f.wireType == ProtoReader::kLengthDelimited && m.addrs.size() < kMaxAddrs) {
            if (auto a = Multiaddr::fromBytes(f.bytes))
                m.addrs.push_back(a.value());
        }
    }
    // The type member starts as Connect, so without this flag an empty message would pass for a
    // CONNECT.
    if (!typed)
        return fail<HolePunchMessage>("hole punch message without a type");
    return m;
}

} // namespace ruzoda::p2p
