// libFuzzer target: multiaddresses, binary and text
#include <cstddef>
#include <cstdint>

#include "p2p/Multiaddr/Multiaddr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ruzoda::p2p::BytesView input(data, size);
    auto addr = ruzoda::p2p::Multiaddr::fromBytes(input);
    if (addr) {
        auto again = ruzoda::p2p::Multiaddr::parse(addr.value().toString());
        if (!again || again.value().bytes() != addr.value().bytes())
            __builtin_trap(); // text and binary must round-trip
        // Both results are dropped; the calls only have to survive any address that decodes.
        addr.value().isPublic();
        addr.value().splitPeer();
    }
    // The raw input is read as text too, with no terminating NUL, so parse must keep to the view's
    // length.
    ruzoda::p2p::Multiaddr::parse(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
