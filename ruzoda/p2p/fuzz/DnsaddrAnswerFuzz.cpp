// libFuzzer target: the TXT records of a DNS answer read for dnsaddr addresses
#include <cstddef>
#include <cstdint>

#include "p2p/Multiaddr/Multiaddr.h"
#include "p2p/Transport/DnsaddrRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace ruzoda::p2p;
    for (const auto &text : dnsaddrTexts(BytesView(data, size)))
        (void)Multiaddr::parse(text);
    return 0;
}
