#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"

namespace ruzoda::p2p
{

// DNS messages as multicast DNS uses them (RFC 1035 wire form with the RFC 6762 class bits). A pure
// codec: names are dotted text ("_x._udp.local"), a label's own '.' or '\' escaped with '\'. Decoding
// keeps the record types discovery reads and skips every other one; it follows compression pointers,
// which must point backwards, and refuses whatever does not fit the packet or the limits of a name.
struct DnsMessage {
    enum class Type : std::uint16_t { A = 1, Ptr = 12, Txt = 16, Aaaa = 28, Srv = 33, Any = 255 };
    static constexpr std::uint16_t kClassIn = 1;
    static constexpr std::uint16_t kFlagResponse = 0x8000;
    static constexpr std::uint16_t kFlagAuthoritative = 0x0400;
    // The most an mDNS packet may hold (RFC 6762 section 17); larger ones are refused.
    static constexpr std::size_t kMaxSize = 9000;
    static constexpr std::size_t kHeaderSize = 12;

    struct Question {
        std::string name;
        Type type = Type::Ptr;
        std::uint16_t qclass = kClassIn;
        bool unicastResponse = false; // the QU bit

        bool operator==(const Question &) const = default;
    };

    struct Record {
        std::string name;
        Type type = Type::Ptr;
        std::uint16_t rclass = kClassIn;
        bool cacheFlush = false;
        std::uint32_t ttl = 0;
        std::string target; // PTR: the pointed-to name; SRV: the host
        std::vector<std::string> texts; // TXT: each character-string
        Bytes address; // A: 4 bytes, AAAA: 16 bytes
        std::uint16_t priority = 0; // SRV
        std::uint16_t weight = 0; // SRV
        std::uint16_t port = 0; // SRV

        bool operator==(const Record &) const = default;
    };

    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::vector<Question> questions;
    std::vector<Record> answers;
    std::vector<Record> authorities;
    std::vector<Record> additionals;

    bool isResponse() const
    {
        return (flags & kFlagResponse) != 0;
    }
    bool operator==(const DnsMessage &) const = default;

    // Uncompressed wire form. Fails on a label over 63 bytes, a name over 255, a TXT string over 255,
    // an address of the wrong length, a record type this codec does not write or a message over kMaxSize.
    P2pResult<Bytes> encode() const;
    static P2pResult<DnsMessage> decode(BytesView packet);
};

// DNS names compare without regard to ASCII case (RFC 1035 section 2.3.3).
bool sameDnsName(std::string_view a, std::string_view b);

} // namespace ruzoda::p2p
