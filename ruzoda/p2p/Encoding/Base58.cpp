#include "p2p/Encoding/Base58.h"

#include <array>

namespace ruzoda::p2p
{

namespace
{
constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::size_t kMaxText = 4096;
}

std::string Base58::encode(BytesView bytes)
{
    std::size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == 0)
        ++zeros;
    // log(256)/log(58) < 1.37
    std::vector<std::uint8_t> digits((bytes.size() - zeros) * 138 / 100 + 1, 0);
    std::size_t used = 0;
    for (std::size_t i = zeros; i < bytes.size(); ++i) {
        unsigned carry = bytes[i];
        std::size_t j = 0;
        for (auto it = digits.rbegin(); (carry != 0 || j < used) && it != digits.rend(); ++it, ++j) {
            carry += 256u * *it;
            *it = static_cast<std::uint8_t>(carry % 58);
            carry /= 58;
        }
        used = j;
    }
    auto it = digits.begin() + static_cast<std::ptrdiff_t>(digits.size() - used);
    std::string out(zeros, '1');
    for (; it != digits.end(); ++it)
        out.push_back(kAlphabet[*it]);
    return out;
}

P2pResult<Bytes> Base58::decode(std::string_view text)
{
    if (text.size() > kMaxText)
        return fail<Bytes>("base58 text is too long");
    std::array<int, 256> map {};
    map.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        map[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    std::size_t zeros = 0;
    while (zeros < text.size() && text[zeros] == '1')
        ++zeros;
    // log(58)/log(256) < 0.733
    std::vector<std::uint8_t> bytes((text.size() - zeros) * 733 / 1000 + 1, 0);
    std::size_t used = 0;
    for (std::size_t i = zeros; i < text.size(); ++i) {
        const int digit = map[static_cast<unsigned char>(text[i])];
        if (digit < 0)
            return fail<Bytes>("invalid base58 character");
        unsigned carry = static_cast<unsigned>(digit);
        std::size_t j = 0;
        for (auto it = bytes.rbegin(); (carry != 0 || j < used) && it != bytes.rend(); ++it, ++j) {
            carry += 58u * *it;
            *it = static_cast<std::uint8_t>(carry & 0xff);
            carry >>= 8;
        }
        used = j;
    }
    Bytes out(zeros, 0);
    out.insert(out.end(), bytes.end() - static_cast<std::ptrdiff_t>(used), bytes.end());
    return out;
}

} // namespace ruzoda::p2p
