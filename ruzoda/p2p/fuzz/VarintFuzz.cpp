// libFuzzer target: unsigned varints
#include <cstddef>
#include <cstdint>

#include "p2p/Encoding/Varint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ruzoda::p2p::BytesView input(data, size);
    auto decoded = ruzoda::p2p::Varint::decode(input);
    if (decoded && ruzoda::p2p::Varint::encode(decoded.value().value).size() != decoded.value().length)
        __builtin_trap(); // a decoded varint must be minimal
    return 0;
}
