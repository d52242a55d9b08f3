// libFuzzer target: identify messages
#include <cstddef>
#include <cstdint>

#include "p2p/Protocols/Identify/Identify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ruzoda::p2p::BytesView input(data, size);
    // Only a message that decodes is encoded again; the result is dropped, so the call just has to
    // survive.
    if (auto message = ruzoda::p2p::Identify::decode(input))
        ruzoda::p2p::Identify::encode(message.value());
    return 0;
}
