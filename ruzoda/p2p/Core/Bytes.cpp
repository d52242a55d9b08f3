/*
 * Writes bytes as lowercase hex, two digits each with the high half first, so 0x0f becomes "0f"
 * and empty input gives an empty string.
 */
#include "p2p/Core/Bytes.h"

namespace ruzoda::p2p
{

std::string toHex(BytesView bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

} // namespace ruzoda::p2p
