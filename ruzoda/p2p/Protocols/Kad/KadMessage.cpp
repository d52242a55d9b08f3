#include "p2p/Protocols/Kad/KadMessage.h"

#include "p2p/Encoding/Protobuf.h"

namespace ruzoda::p2p
{

namespace
{

Bytes encodePeer(const KadMessage::Peer &peer)
{
    ProtoWriter writer;
    writer.bytes(1, peer.id.bytes());
    for (const auto &addr : peer.addrs)
        writer.bytes(2, addr.bytes());
    if (peer.connection != KadMessage::Connection::NotConnected)
        writer.varint(3, static_cast<std::uint32_t>(peer.connection));
    return writer.take();
}

P2pResult<std::optional<KadMessage::Peer>> decodePeer(BytesView data)
{
    using R = P2pResult<std::optional<KadMessage::Peer>>;
    ProtoReader reader(data);
    KadMessage::Peer peer;
    bool idOk = false;
    while (true) {
        auto field = reader.next();
        if (!field)
            return R::failure(field.error().wrap("peer entry"));
        if (!field.value())
            break;
        const auto &f = *field.value();
        if (f.number == 1 && f.wireType == ProtoReader::kLengthDelimited) {
            auto id = PeerId::fromBytes(f.bytes);
            idOk = static_cast<bool>(id);
            if (id)
                peer.id = id.value();
        } else if (f.number == 2 && f.wireType == ProtoReader::kLengthDelimited) {
            if (peer.addrs.size() >= KadMessage::kMaxAddrsPerPeer)
                continue;
            if (auto addr = Multiaddr::fromBytes(f.bytes))
                peer.addrs.push_back(std::move(addr).value());
        } else if (f.number == 3 && f.wireType == ProtoReader::kVarint) {
            if (f.value <= 3)
                peer.connection = static_cast<KadMessage::Connection>(f.value);
        }
    }
    if (!idOk)
        return std::optional<KadMessage::Peer>();
    return std::optional<KadMessage::Peer>(std::move(peer));
}

} // namespace

Bytes KadMessage::encode() const
{
    ProtoWriter writer;
    writer.varint(1, static_cast<std::uint32_t>(type));
    if (!key.empty())
        writer.bytes(2, key);
    for (const auto &peer : closerPeers)
        writer.bytes(8, encodePeer(peer));
    for (const auto &peer : providerPeers)
        writer.bytes(9, encodePeer(peer));
    return writer.take();
}

P2pResult<KadMessage> KadMessage::decode(BytesView data)
{
    if (data.size() > kMaxMessage)
        return fail<KadMessage>("dht message is over 64 KiB");
    ProtoReader reader(data);
    KadMessage message;
    bool typeSeen = false;
    while (true) {
        auto field = reader.next();
        if (!field)
            return failWith<KadMessage>(field.error().wrap("dht message"));
        if (!field.value())
            break;
        const auto &f = *field.value();
        switch (f.number) {
        case 1:
            if (f.wireType != ProtoReader::kVarint || f.value > 5)
                return fail<KadMessage>("dht message: unknown message type");
            message.type = static_cast<Type>(f.value);
            typeSeen = true;
            break;
        case 2:
            if (f.wireType == ProtoReader::kLengthDelimited)
                message.key.assign(f.bytes.begin(), f.bytes.end());
            break;
        case 8:
        case 9: {
            if (f.wireType != ProtoReader::kLengthDelimited)
                break;
            auto &list = f.number == 8 ? message.closerPeers : message.providerPeers;
            if (list.size() >= kMaxPeersPerAnswer)
                break;
            auto peer = decodePeer(f.bytes);
            if (!peer)
                return failWith<KadMessage>(peer.error().wrap("dht message"));
            if (peer.value())
                list.push_back(std::move(*peer.value()));
            break;
        }
        default:
            break; // records, cluster level and future fields
        }
    }
    // proto3 leaves out a zero type (PUT_VALUE): a message without one is that type.
    if (!typeSeen)
        message.type = Type::PutValue;
    return message;
}

} // namespace ruzoda::p2p
