#include "ruzoda-core/ConnectingCode.h"

#include "p2p/Encoding/Base32.h"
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
    // Only the first twelve symbols are used, so the code carries the first 60 bits of the input.
    const std::string symbols = p2p::Base32::encode(
        p2p::BytesView(reinterpret_cast<const std::uint8_t *>(random15.data()), random15.size()), kAlphabet);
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
