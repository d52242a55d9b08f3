// libFuzzer target: AutoNAT v1 messages
#include <cstddef>
#include <cstdint>

#include "p2p/Autonat/AutonatMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace ruzoda::p2p;
    if (auto message = AutonatMessage::decode(BytesView(data, size))) {
        const auto &m = message.value();
        if (m.addrs.size() > AutonatMessage::kMaxAddrs || (m.type == AutonatMessage::Type::DialResponse && !m.status))
            __builtin_trap();
        // What decodes encodes again and decodes to the same type.
        auto again = AutonatMessage::decode(m.encode());
        if (!again || again.value().type != m.type)
            __builtin_trap();
    }
    return 0;
}
