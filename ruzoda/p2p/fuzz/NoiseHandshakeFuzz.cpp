// libFuzzer target: Noise handshake messages from a peer, both roles
#include <cstddef>
#include <cstdint>

#include "p2p/Security/NoiseHandshake.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ruzoda::p2p::BytesView input(data, size);
    using ruzoda::p2p::NoiseHandshake;
    using ruzoda::p2p::X25519Key;
    NoiseHandshake responder(NoiseHandshake::Role::Responder, X25519Key::generate().value());
    // The responder reads first, so here the input stands as the opening handshake message.
    responder.readMessage(input);
    NoiseHandshake initiator(NoiseHandshake::Role::Initiator, X25519Key::generate().value());
    // The initiator speaks first: its own message must be written before it can read, so here the
    // input stands as the reply.
    if (initiator.writeMessage({}))
        initiator.readMessage(input);
    return 0;
}
