// libFuzzer target: Noise handshake payloads
#include <cstddef>
#include <cstdint>

#include "p2p/Security/NoisePayload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ruzoda::p2p::BytesView input(data, size);
    // Decoding only has to return, with a payload or an error; neither is looked at.
    ruzoda::p2p::NoisePayload::decode(input);
    return 0;
}
