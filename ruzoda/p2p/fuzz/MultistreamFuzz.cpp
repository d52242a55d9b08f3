// libFuzzer target: multistream-select message bodies
#include <cstddef>
#include <cstdint>

#include "p2p/Select/MultistreamCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ruzoda::p2p::BytesView input(data, size);
    // The result is dropped: a rejected body is fine, a crash on one is not.
    ruzoda::p2p::MultistreamCodec::decodeBody(input);
    return 0;
}
