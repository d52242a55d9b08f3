// libFuzzer target: circuit relay hop and stop messages, and reservation vouchers
#include <cstddef>
#include <cstdint>

#include "p2p/Relay/RelayMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace ruzoda::p2p;
    const BytesView input(data, size);
    // The same bytes are decoded under both settings of the flag, since each may accept different
    // input.
    for (const bool stop : { false, true })
        if (auto message = RelayMessage::decode(input, stop)) {
            message.value().encode();
            // The message's own peer id and expiry serve as the expected values, so the voucher
            // check needs both parts present.
            if (message.value().reservation && message.value().peer)
                verifyVoucher(message.value().reservation->voucher, message.value().peer->id, message.value().peer->id,
                    message.value().reservation->expire);
        }
    return 0;
}
