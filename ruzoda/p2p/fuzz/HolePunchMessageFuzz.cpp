// libFuzzer target: hole punching (DCUtR) messages
#include <cstddef>
#include <cstdint>

#include "p2p/Dcutr/HolePunchMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace ruzoda::p2p;
    // Whatever decodes must keep the address bound and must encode again without crashing; input
    // that fails to decode simply ends the run.
    if (auto message = HolePunchMessage::decode(BytesView(data, size))) {
        if (message.value().addrs.size() > HolePunchMessage::kMaxAddrs)
            __builtin_trap();
        message.value().encode();
    }
    return 0;
}
