// libFuzzer target: mDNS packets from many senders as the responder takes them in, with its bounds:
// the per-packet limits of the reader and the bounded, expiring table of found peers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "p2p/Discovery/DiscoveredPeers.h"
#include "p2p/Discovery/DnsMessage.h"
#include "p2p/Discovery/MdnsRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace ruzoda::p2p;
    using Clock = DiscoveredPeers::Clock;
    static const PeerId self = PeerId::parse("12D3KooWAVp3SzmhbLS6ZH7qb5o1AGhn5UMxawSRGciwz4stZqHb").value();
    static const MdnsRecords records("_velmora-bridge._udp.local", "k3mzq8r0vwy2c5h7n1p4t6b9d0f2g4j6l8", self);
    // Small bounds, so one input can reach them; the table lives across inputs, as the service's does.
    static DiscoveredPeers table(DiscoveredPeers::Limits { 12, 3, 4, std::chrono::seconds(30) });
    static Clock::time_point now = Clock::now();
    if (size < 2)
        return 0;
    // The first byte picks the sender, the second how far time moves on.
    const std::string sender = "10.0.0." + std::to_string(data[0] % 8);
    now += std::chrono::seconds(data[1] % 16);
    auto message = DnsMessage::decode(BytesView(data + 2, size - 2));
    if (!message)
        return 0;
    const auto found = records.foundIn(message.value());
    if (found.size() > MdnsRecords::kMaxPeersPerPacket)
        __builtin_trap();
    for (const auto &f : found) {
        if (f.info.id == self || f.info.addrs.empty() || f.info.addrs.size() > MdnsRecords::kMaxAddrsPerPeer)
            __builtin_trap();
        const bool recorded = table.record(f.info, std::chrono::seconds(f.ttl), now, sender, false);
        const auto held = table.find(f.info.id, now);
        if ((recorded && !held) || (held && held->addrs.size() > table.limits().addrs))
            __builtin_trap();
        if (f.ttl == 0 && held)
            __builtin_trap(); // a goodbye leaves nothing behind
    }
    table.prune(now);
    if (table.size() > table.limits().peers || table.fromSender(sender) > table.limits().perSender)
        __builtin_trap();
    return 0;
}
