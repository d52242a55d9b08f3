#include "p2p/Relay/RelayMessages.h"

#include "p2p/Crypto/PublicKey.h"
#include "p2p/Encoding/Protobuf.h"
#include "p2p/Encoding/Varint.h"

namespace ruzoda::p2p
{

namespace
{

Bytes encodePeer(const RelayMessage::Peer &peer)
{
    ProtoWriter w;
    w.bytes(1, peer.id.bytes());
    for (const auto &a : peer.addrs)
        w.bytes(2, a.bytes());
    return w.take();
}

P2pResult<RelayMessage::Peer> decodePeer(BytesView data)
{
    ProtoReader reader(data);
    RelayMessage::Peer peer;
    bool hasId = false;
    while (true) {
        auto field = reader.next();
        if (!field)
            return failWith<RelayMessage::Peer>(field.error());
        if (!field.value())
            break;
        const auto &f = *field.value();
        if (f.wireType != ProtoReader::kLengthDelimited)
            continue;
        if (f.number == 1) {
            auto id = PeerId::fromBytes(f.bytes);
            if (!id)
                return failWith<RelayMessage::Peer>(id.error());
            peer.id = id.value();
            hasId = true;
        } else if (f.number == 2 && peer.addrs.size() < RelayMessage::kMaxAddrs) {
            if (auto a = Multiaddr::fromBytes(f.bytes))
                peer.addrs.push_back(a.value());
        }
    }
    if (!hasId)
        return fail<RelayMessage::Peer>("relay peer without an id");
    return peer;
}

P2pResult<RelayMessage::Reservation> decodeReservation(BytesView data)
{
    ProtoReader reader(data);
    RelayMessage::Reservation r;
    while (true) {
        auto field = reader.next();
        if (!field)
            return failWith<RelayMessage::Reservation>(field.error());
        if (!field.value())
            break;
        const auto &f = *field.value();
        if (f.number == 1 && f.wireType == ProtoReader::kVarint)
            r.expire = f.value;
        else if (f.number == 2 && f.wireType == ProtoReader::kLengthDelimited && r.addrs.size() < RelayMessage::kMaxAddrs) {
            if (auto a = Multiaddr::fromBytes(f.bytes))
                r.addrs.push_back(a.value());
        } else if (f.number == 3 && f.wireType == ProtoReader::kLengthDelimited)
            r.voucher.assign(f.bytes.begin(), f.bytes.end());
    }
    return r;
}

RelayMessage::Limit decodeLimit(BytesView data)
{
    ProtoReader reader(data);
    RelayMessage::Limit l;
    while (true) {
        auto field = reader.next();
        if (!field || !field.value())
            break;
        const auto &f = *field.value();
        if (f.wireType != ProtoReader::kVarint)
            continue;
        if (f.number == 1)
            l.duration = static_cast<std::uint32_t>(std::min<std::uint64_t>(f.value, UINT32_MAX));
        else if (f.number == 2)
            l.data = f.value;
    }
    return l;
}

std::optional<RelayMessage::Status> statusOf(std::uint64_t v)
{
    using S = RelayMessage::Status;
    for (S s : { S::Ok, S::ReservationRefused, S::ResourceLimitExceeded, S::PermissionDenied, S::ConnectionFailed,
             S::NoReservation, S::MalformedMessage, S::UnexpectedMessage })
        if (static_cast<std::uint64_t>(s) == v)
            return s;
    return std::nullopt;
}

} // namespace

Bytes RelayMessage::encode() const
{
    ProtoWriter w;
    const bool stop = kind == Kind::StopConnect || kind == Kind::StopStatus;
    std::uint32_t type = 0;
    switch (kind) {
    case Kind::HopReserve:
        type = 0;
        break;
    case Kind::HopConnect:
        type = 1;
        break;
    case Kind::HopStatus:
        type = 2;
        break;
    case Kind::StopConnect:
        type = 0;
        break;
    case Kind::StopStatus:
        type = 1;
        break;
    }
    w.varint(1, type);
    if (peer)
        w.bytes(2, encodePeer(*peer));
    if (!stop && reservation) {
        ProtoWriter r;
        r.varint(1, reservation->expire);
        for (const auto &a : reservation->addrs)
            r.bytes(2, a.bytes());
        if (!reservation->voucher.empty())
            r.bytes(3, reservation->voucher);
        w.bytes(3, r.data());
    }
    if (limit) {
        ProtoWriter l;
        if (limit->duration)
            l.varint(1, limit->duration);
        if (limit->data)
            l.varint(2, limit->data);
        w.bytes(stop ? 3 : 4, l.data());
    }
    if (status)
        w.varint(stop ? 4 : 5, static_cast<std::uint32_t>(*status));
    return w.take();
}

P2pResult<RelayMessage> RelayMessage::decode(BytesView data, bool stop)
{
    if (data.size() > kMaxMessage)
        return fail<RelayMessage>("relay message is too long");
    ProtoReader reader(data);
    RelayMessage m;
    bool typed = false;
    while (true) {
        auto field = reader.next();
        if (!field)
            return failWith<RelayMessage>(field.error().wrap("relay message"));
        if (!field.value())
            break;
        const auto &f = *field.value();
        if (f.number == 1 && f.wireType == ProtoReader::kVarint) {
            if (stop ? f.value > 1 : f.value > 2)
                return fail<RelayMessage>("relay message of an unknown type");
            m.kind = stop ? (f.value == 0 ? Kind::StopConnect : Kind::StopStatus)
                          : (f.value == 0 ? Kind::HopReserve : f.value == 1 ? Kind::HopConnect : Kind::HopStatus);
            typed = true;
        } else if (f.number == 2 && f.wireType == ProtoReader::kLengthDelimited) {
            auto p = decodePeer(f.bytes);
            if (!p)
                return failWith<RelayMessage>(p.error().wrap("relay message"));
            m.peer = p.value();
        } else if (!stop && f.number == 3 && f.wireType == ProtoReader::kLengthDelimited) {
            auto r = decodeReservation(f.bytes);
            if (!r)
                return failWith<RelayMessage>(r.error().wrap("relay message"));
            m.reservation = r.value();
        } else if (f.number == (stop ? 3u : 4u) && f.wireType == ProtoReader::kLengthDelimited) {
            m.limit = decodeLimit(f.bytes);
        } else if (f.number == (stop ? 4u : 5u) && f.wireType == ProtoReader::kVarint) {
            m.status = statusOf(f.value);
        }
    }
    if (!typed)
        return fail<RelayMessage>("relay message without a type");
    return m;
}

bool verifyVoucher(BytesView envelope, const PeerId &relay, const PeerId &self, std::uint64_t expire)
{
    static constexpr std::string_view kDomain = "libp2p-relay-rsvp";
    static const Bytes kPayloadType { 0x03, 0x02 };
    ProtoReader reader(envelope);
    BytesView key, type, payload, signature;
    while (true) {
        auto field = reader.next();
        if (!field)
            return false;
        if (!field.value())
            break;
        const auto &f = *field.value();
        if (f.wireType != ProtoReader::kLengthDelimited)
            continue;
        if (f.number == 1)
            key = f.bytes;
        else if (f.number == 2)
            type = f.bytes;
        else if (f.number == 3)
            payload = f.bytes;
        else if (f.number == 5)
            signature = f.bytes;
    }
    if (!std::equal(type.begin(), type.end(), kPayloadType.begin(), kPayloadType.end()))
        return false;
    auto publicKey = PublicKey::unmarshal(key);
    if (!publicKey || PeerId::fromPublicKey(publicKey.value()) != relay)
        return false;
    Bytes signedData;
    Varint::encode(kDomain.size(), signedData);
    append(signedData, toBytes(kDomain));
    Varint::encode(type.size(), signedData);
    append(signedData, type);
    Varint::encode(payload.size(), signedData);
    append(signedData, payload);
    if (!publicKey.value().verify(signedData, signature))
        return false;
    // Voucher payload: relay id (1), peer id (2), expiration (3).
    ProtoReader inner(payload);
    bool relayOk = false;
    bool peerOk = false;
    std::uint64_t until = 0;
    while (true) {
        auto field = inner.next();
        if (!field)
            return false;
        if (!field.value())
            break;
        const auto &f = *field.value();
        if (f.number == 1 && f.wireType == ProtoReader::kLengthDelimited)
            relayOk = std::equal(f.bytes.begin(), f.bytes.end(), relay.bytes().begin(), relay.bytes().end());
        else if (f.number == 2 && f.wireType == ProtoReader::kLengthDelimited)
            peerOk = std::equal(f.bytes.begin(), f.bytes.end(), self.bytes().begin(), self.bytes().end());
        else if (f.number == 3 && f.wireType == ProtoReader::kVarint)
            until = f.value;
    }
    return relayOk && peerOk && until >= expire;
}

} // namespace ruzoda::p2p
