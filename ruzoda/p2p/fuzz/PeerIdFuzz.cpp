// libFuzzer target: peer ids, bytes and text
#include <cstddef>
#include <cstdint>

#include "p2p/Peer/PeerId.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ruzoda::p2p::BytesView input(data, size);
    if (auto id = ruzoda::p2p::PeerId::fromBytes(input)) {
        auto again = ruzoda::p2p::PeerId::parse(id.value().toString());
        // An id read from bytes must come back equal from its text form.
        if (!again || again.value() != id.value())
            __builtin_trap();
        id.value().publicKey();
    }
    // The same input is tried as text, whether or not its bytes formed an id.
    ruzoda::p2p::PeerId::parse(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
