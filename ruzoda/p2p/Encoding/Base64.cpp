#include "p2p/Encoding/Base64.h"

namespace ruzoda::p2p
{

namespace
{
constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encodeWith(BytesView bytes, std::string_view alphabet, bool pad)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned v = bytes[i] << 16;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        if (pad)
            out += "==";
    } else if (rest == 2) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        if (pad)
            out.push_back('=');
    }
    return out;
}

P2pResult<Bytes> decodeWith(std::string_view text, std::string_view alphabet)
{
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    if (text.size() % 4 == 1)
        return fail<Bytes>("base64 text has a wrong length");
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const auto pos = alphabet.find(c);
        if (pos == std::string_view::npos)
            return fail<Bytes>("invalid base64 character");
        buffer = (buffer << 6) | static_cast<unsigned>(pos);
        bits += 6;
        if (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(buffer >> (bits - 8)));
            bits -= 8;
        }
    }
    if ((buffer & ((1u << bits) - 1)) != 0)
        return fail<Bytes>("base64 text has trailing bits");
    return out;
}
} // namespace

std::string Base64::encode(BytesView bytes)
{
    return encodeWith(bytes, kStandard, true);
}

std::string Base64::encodeUrl(BytesView bytes)
{
    return encodeWith(bytes, kUrl, false);
}

P2pResult<Bytes> Base64::decode(std::string_view text)
{
    return decodeWith(text, kStandard);
}

P2pResult<Bytes> Base64::decodeUrl(std::string_view text)
{
    return decodeWith(text, kUrl);
}

} // namespace ruzoda::p2p
