/*
 * Writes the identity key as field 1 and its signature as field 2, and reads them back in whatever
 * order they arrive, copying the bytes out of the input.
 */
#include "p2p/Security/NoisePayload.h"

#include "p2p/Encoding/Protobuf.h"

namespace ruzoda::p2p
{

Bytes NoisePayload::encode(const NoisePayload &payload)
{
    ProtoWriter writer;
    writer.bytes(1, payload.identityKey);
    writer.bytes(2, payload.identitySignature);
    return writer.take();
}

P2pResult<NoisePayload> NoisePayload::decode(BytesView data)
{
    ProtoReader reader(data);
    NoisePayload payload;
    while (true) {
        auto field = reader.next();
        if (!field)
            return failWith<NoisePayload>(field.error().wrap("noise payload"));
        if (!field.value())
            break;
        const auto &f = *field.value();
        // Field 1 or 2 with another wire type is passed over like an unknown field.
        if (f.wireType != ProtoReader::kLengthDelimited)
            continue;
        // A repeated field replaces the earlier value, so the last one wins.
        if (f.number == 1)
            payload.identityKey.assign(f.bytes.begin(), f.bytes.end());
        else if (f.number == 2)
            payload.identitySignature.assign(f.bytes.begin(), f.bytes.end());
    }
    // An absent field and one sent with zero length look the same here; both are refused.
    if (payload.identityKey.empty() || payload.identitySignature.empty())
        return fail<NoisePayload>("noise payload lacks the identity key or its signature");
    return payload;
}

} // namespace ruzoda::p2p
