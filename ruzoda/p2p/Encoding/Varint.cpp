#include "p2p/Encoding/Varint.h"

namespace ruzoda::p2p
{

namespace
{
constexpr const char *kTruncated = "varint is truncated";
}

void Varint::encode(std::uint64_t value, Bytes &out)
{
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

Bytes Varint::encode(std::uint64_t value)
{
    Bytes out;
    encode(value, out);
    return out;
}

P2pResult<Varint::Decoded> Varint::decode(BytesView input)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (i >= kMaxBytes)
            return fail<Decoded>("varint is longer than 9 bytes");
        const std::uint8_t byte = input[i];
        value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
        if ((byte & 0x80) == 0) {
            if (byte == 0 && i > 0)
                return fail<Decoded>("varint is not minimally encoded");
            return Decoded { value, i + 1 };
        }
    }
    if (input.size() >= kMaxBytes)
        return fail<Decoded>("varint is longer than 9 bytes");
    return fail<Decoded>(kTruncated);
}

bool Varint::isTruncated(const Error &error)
{
    return error.text == kTruncated;
}

} // namespace ruzoda::p2p
