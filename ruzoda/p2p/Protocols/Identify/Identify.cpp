#include "p2p/Protocols/Identify/Identify.h"

#include "p2p/Encoding/Protobuf.h"

namespace ruzoda::p2p
{

Bytes Identify::encode(const Message &message)
{
    ProtoWriter writer;
    writer.string(5, message.protocolVersion);
    writer.string(6, message.agentVersion);
    writer.bytes(1, message.publicKey);
    for (const auto &addr : message.listenAddrs)
        writer.bytes(2, addr.bytes());
    if (message.observedAddr)
        writer.bytes(4, message.observedAddr->bytes());
    for (const auto &protocol : message.protocols)
        writer.string(3, protocol);
    return writer.take();
}

P2pResult<Identify::Message> Identify::decode(BytesView data)
{
    if (data.size() > kMaxMessage)
        return fail<Message>("identify message is over 64 KiB");
    ProtoReader reader(data);
    Message message;
    while (true) {
        auto field = reader.next();
        if (!field)
            return failWith<Message>(field.error().wrap("identify message"));
        if (!field.value())
            break;
        const auto &f = *field.value();
        if (f.wireType != ProtoReader::kLengthDelimited)
            continue;
        switch (f.number) {
        case 1:
            message.publicKey.assign(f.bytes.begin(), f.bytes.end());
            break;
        case 2:
            if (auto addr = Multiaddr::fromBytes(f.bytes))
                message.listenAddrs.push_back(std::move(addr).value());
            break;
        case 3:
            message.protocols.push_back(toString(f.bytes));
            break;
        case 4:
            if (auto addr = Multiaddr::fromBytes(f.bytes))
                message.observedAddr = std::move(addr).value();
            break;
        case 5:
            message.protocolVersion = toString(f.bytes);
            break;
        case 6:
            message.agentVersion = toString(f.bytes);
            break;
        default:
            break; // signed peer record and future fields
        }
    }
    return message;
}

} // namespace ruzoda::p2p
