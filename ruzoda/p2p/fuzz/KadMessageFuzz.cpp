// libFuzzer target: DHT messages
#include <cstddef>
#include <cstdint>

#include "p2p/Protocols/Kad/KadMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ruzoda::p2p::BytesView input(data, size);
    // Encoding runs only on what decoded, and its bytes are not compared with the input.
    if (auto message = ruzoda::p2p::KadMessage::decode(input))
        message.value().encode();
    return 0;
}
