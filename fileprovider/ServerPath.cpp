/*
 * Converts paths between the plain text used inside the program and the percent-encoded form used
 * in URLs, and takes them apart at slashes. encode and decode are inverses for valid UTF-8, while
 * decode rejects anything else through hexValue and isValidUtf8. The functions keep no state and
 * work on bytes, independent of the locale.
 */
#include "ServerPath.h"

#include <cstdint>

namespace
{

bool isAllowedInPath(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~!$&'()*+,;=:@/").find(char(c)) != std::string_view::npos;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        // Checked before the loop reads the continuation bytes, so a character cut off at the end
        // is refused.
        if (at + length > text.size())
            return false;
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = point << 6 | (next & 0x3F);
        }
        // The bytes E2 82 AC give 0x20AC, which passes; E0 80 80 gives 0, below 0x800, and is
        // refused as overlong.
        const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        at += length;
    }
    return true;
}

} // namespace

namespace ServerPath
{

std::string normalize(std::string_view path)
{
    // Stopping at one character keeps the root: "//" becomes "/".
    while (path.size() >= 2 && path.back() == '/')
        path.remove_suffix(1);
    return path.empty() ? std::string("/") : std::string(path);
}

std::string encode(std::string_view path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // The value must be unsigned: a negative char shifted right would index outside kHex. The
        // bytes C3 A9 become "%C3%A9", and "%" itself becomes "%25", so decode can restore it.
        const auto byte = static_cast<unsigned char>(c);
        if (isAllowedInPath(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

std::optional<std::string> decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            out.push_back(text[at]);
            continue;
        }
        // Both digits must exist before they are read: "%4" ends here, while "%41" gives "A".
        if (at + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[at + 1]);
        const int low = hexValue(text[at + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(char(high << 4 | low));
        at += 2;
    }
    // Validity is tested on the finished text because one character may be spread over several
    // escapes.
    if (!isValidUtf8(out))
        return std::nullopt;
    return out;
}

std::string lastComponent(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parent(std::string_view path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // A slash at 0 is the root itself and has to stay, or "/a" would give an empty parent.
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

} // namespace ServerPath
