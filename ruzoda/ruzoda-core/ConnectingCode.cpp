#include "ruzoda-core/ConnectingCode.h"

#include "ruzoda-core/Identity.h"

namespace ruzoda
{

namespace
{

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t kRandomBytes = 15;
constexpr std::size_t kGroup = 4;
constexpr std::size_t kGroups = 3;

} // namespace

std::string connectingCodeFromBytes(std::string_view random15)
{
    // Base-32 over the whole input, five bits per character, most significant first; only the first
    // twelve characters are used, so the bits they carry come from the first 60 bits of input.
    std::string symbols;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : random15) {
        buffer = (buffer << 8) | static_cast<std::uint8_t>(c);
        bits += 8;
        while (bits >= 5) {
            symbols.push_back(kAlphabet[(buffer >> (bits - 5)) & 0x1f]);
            bits -= 5;
        }
    }
    if (bits > 0)
        symbols.push_back(kAlphabet[(buffer << (5 - bits)) & 0x1f]);
    std::string code;
    for (std::size_t g = 0; g < kGroups && (g + 1) * kGroup <= symbols.size(); ++g) {
        if (g > 0)
            code.push_back('-');
        code.append(symbols, g * kGroup, kGroup);
    }
    return code;
}

p2p::P2pResult<std::string> newConnectingCode()
{
    auto random = secureRandomBytes(kRandomBytes);
    if (!random)
        return p2p::fail<std::string>("no secure random bytes for a connecting code");
    return connectingCodeFromBytes(*random);
}

} // namespace ruzoda
