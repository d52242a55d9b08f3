#include "p2p/Encoding/Base32.h"

namespace ruzoda::p2p
{

namespace
{
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz234567";

int valueOf(char c)
{
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= '2' && c <= '7')
        return c - '2' + 26;
    return -1;
}
} // namespace

std::string Base32::encode(BytesView bytes)
{
    return encode(bytes, kAlphabet);
}

std::string Base32::encode(BytesView bytes, std::string_view alphabet)
{
    std::string out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    unsigned buffer = 0;
    int bits = 0;
    for (std::uint8_t byte : bytes) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            out.push_back(alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0)
        out.push_back(alphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

P2pResult<Bytes> Base32::decode(std::string_view text)
{
    Bytes out;
    out.reserve(text.size() * 5 / 8);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int v = valueOf(c);
        if (v < 0)
            return fail<Bytes>("invalid base32 character");
        buffer = (buffer << 5) | static_cast<unsigned>(v);
        bits += 5;
        if (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(buffer >> (bits - 8)));
            bits -= 8;
        }
    }
    // Leftover bits must be padding zeros of a whole final character, never a dangling value.
    if (bits >= 5 || (buffer & ((1u << bits) - 1)) != 0)
        return fail<Bytes>("base32 text has trailing bits");
    return out;
}

} // namespace ruzoda::p2p
