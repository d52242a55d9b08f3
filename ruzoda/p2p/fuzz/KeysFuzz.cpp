// libFuzzer target: protobuf public and private keys
#include <cstddef>
#include <cstdint>

#include "p2p/Crypto/PrivateKey.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ruzoda::p2p::BytesView input(data, size);
    ruzoda::p2p::PublicKey::unmarshal(input);
    // A private key that unmarshals must marshal into bytes that unmarshal again; only success is
    // checked, not that the two keys are equal.
    if (auto key = ruzoda::p2p::PrivateKey::unmarshal(input)) {
        if (!ruzoda::p2p::PrivateKey::unmarshal(key.value().marshal()))
            __builtin_trap();
    }
    return 0;
}
