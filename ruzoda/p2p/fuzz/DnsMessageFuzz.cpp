// libFuzzer target: mDNS packets, decoded and read for peers as the service reads them
#include <cstddef>
#include <cstdint>

#include "p2p/Discovery/DnsMessage.h"
#include "p2p/Discovery/MdnsRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace ruzoda::p2p;
    static const MdnsRecords records("_velmora-bridge._udp.local",
        "k3mzq8r0vwy2c5h7n1p4t6b9d0f2g4j6l8",
        PeerId::parse("12D3KooWAVp3SzmhbLS6ZH7qb5o1AGhn5UMxawSRGciwz4stZqHb").value());
    auto message = DnsMessage::decode(BytesView(data, size));
    if (!message)
        return 0;
    records.asksForUs(message.value());
    for (const auto &peer : records.peersIn(message.value()))
        if (peer.id == PeerId::parse("12D3KooWAVp3SzmhbLS6ZH7qb5o1AGhn5UMxawSRGciwz4stZqHb").value()
            || peer.addrs.empty())
            __builtin_trap(); // this device and id-only entries never come out
    // What decodes re-encodes (uncompressed, so it may outgrow the size limit) to the same message.
    auto wire = message.value().encode();
    if (wire) {
        auto again = DnsMessage::decode(wire.value());
        if (!again || !(again.value() == message.value()))
            __builtin_trap();
    }
    return 0;
}
