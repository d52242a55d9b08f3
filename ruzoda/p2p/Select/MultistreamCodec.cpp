/*
 * Frames single lines and lists as length-prefixed messages, and checks a received body before
 * handing back its text.
 */
#include "p2p/Select/MultistreamCodec.h"

#include "p2p/Encoding/Varint.h"

namespace ruzoda::p2p
{

Bytes MultistreamCodec::encode(std::string_view line)
{
    // The length counts the newline: "na" gives 3.
    Bytes out = Varint::encode(line.size() + 1);
    out.insert(out.end(), line.begin(), line.end());
    out.push_back('\n');
    return out;
}

P2pResult<std::string> MultistreamCodec::decodeBody(BytesView body)
{
    if (body.empty() || body.back() != '\n')
        return fail<std::string>("multistream message does not end with a newline");
    std::string line(body.begin(), body.end() - 1);
    // This also refuses a list reply that holds protocols.
    if (line.find('\n') != std::string::npos)
        return fail<std::string>("multistream message holds more than one line");
    return line;
}

Bytes MultistreamCodec::encodeList(const std::vector<std::string> &protocols)
{
    Bytes inner;
    for (const auto &p : protocols)
        append(inner, encode(p));
    // A bare newline closes the list: "/a" alone gives lengths 5 and 3, then "/a" and two
    // newlines.
    inner.push_back('\n');
    Bytes out = Varint::encode(inner.size());
    append(out, inner);
    return out;
}

} // namespace ruzoda::p2p
