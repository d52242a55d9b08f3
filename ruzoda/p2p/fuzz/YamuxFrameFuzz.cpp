// libFuzzer target: yamux headers
#include <cstddef>
#include <cstdint>

#include "p2p/Muxer/YamuxFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ruzoda::p2p::BytesView input(data, size);
    // Taking the first kHeaderLength bytes needs at least that many; bytes after them are ignored.
    if (size >= ruzoda::p2p::YamuxFrame::kHeaderLength) {
        auto frame = ruzoda::p2p::YamuxFrame::parseHeader(input.first(ruzoda::p2p::YamuxFrame::kHeaderLength));
        // A header that parses must encode to exactly the 12 bytes it came from.
        if (frame && frame.value().encode() != ruzoda::p2p::Bytes(data, data + 12))
            __builtin_trap();
    }
    return 0;
}
