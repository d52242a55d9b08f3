/*
 * Picks the dnsaddr texts out of a raw DNS answer, without their prefix. It does no lookup and
 * does not check that a text is a valid multiaddress.
 */
#include "p2p/Transport/DnsaddrRecords.h"

#include <arpa/nameser.h>
#include <string_view>

namespace ruzoda::p2p
{

namespace
{
constexpr std::string_view kDnsaddrPrefix = "dnsaddr=";
} // namespace

std::vector<std::string> dnsaddrTexts(BytesView answer)
{
    std::vector<std::string> out;
    ns_msg message {};
    if (answer.size() > kMaxDnsAnswer || ns_initparse(answer.data(), static_cast<int>(answer.size()), &message) != 0)
        return out;
    const int count = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr rr {};
        // A record that cannot be parsed ends the walk, but texts found so far are kept.
        if (ns_parserr(&message, ns_s_an, i, &rr) != 0)
            break;
        if (ns_rr_type(rr) != ns_t_txt)
            continue;
        // One or more character strings, each a length byte and its text; a record's strings join.
        const std::uint8_t *p = ns_rr_rdata(rr);
        const std::uint8_t *end = p + ns_rr_rdlen(rr);
        std::string text;
        bool ok = true;
        while (p < end) {
            const std::size_t len = *p++;
            // A string claiming more bytes than the record has left discards this record only.
            if (len > static_cast<std::size_t>(end - p)) {
                ok = false;
                break;
            }
            text.append(reinterpret_cast<const char *>(p), len);
            p += len;
        }
        // Tested on the joined text, so a prefix split over two strings, "dnsa" and "ddr=/ip4",
        // still matches and gives "/ip4".
        if (ok && text.starts_with(kDnsaddrPrefix))
            out.push_back(text.substr(kDnsaddrPrefix.size()));
    }
    return out;
}

} // namespace ruzoda::p2p
