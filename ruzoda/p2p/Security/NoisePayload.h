#pragma once

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"

namespace ruzoda::p2p
{

// The NoiseHandshakePayload protobuf: the identity key and its signature over the Noise static key.
struct NoisePayload {
    Bytes identityKey; // protobuf PublicKey
    Bytes identitySignature;

    static Bytes encode(const NoisePayload &payload);
    // Unknown fields (extensions, muxer lists, certificate hashes) are skipped.
    static P2pResult<NoisePayload> decode(BytesView data);
};

} // namespace ruzoda::p2p
