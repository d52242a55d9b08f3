/*
 * Walks the value recursively and appends its text to one shared string. append() picks the form
 * by stored type and sends string values and object keys alike through appendString(), which
 * checks unescaped bytes with utf8SequenceLength(). A false from any level goes straight up, and
 * serialize() then drops the partly filled string, so no caller sees a truncated text.
 */
#include "Foundation/CanonicalJson.h"

#include <algorithm>
#include <vector>

namespace
{

// Validates one UTF-8 sequence starting at text[i]; returns its length, or 0 when invalid.
std::size_t utf8SequenceLength(const std::string &text, std::size_t i)
{
    const auto byte = [&](std::size_t k) {
        return static_cast<unsigned char>(text[k]);
    };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned int codePoint = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the string is refused before the loop could read past it.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: C3 A9 starts as 0x03 and becomes (0x03 << 6) | 0x29 =
        // 0xE9.
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr unsigned int kMinimum[] = { 0, 0, 0x80, 0x800, 0x10000 };
    // The minimum is looked up by length. C0 AF decodes to 0x2F, below the 0x80 that two bytes
    // must reach, so it fails; otherwise one character could have two byte forms.
    if (codePoint < kMinimum[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool appendString(std::string &out, const std::string &text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
                break;
            }
            const std::size_t length = utf8SequenceLength(text, i);
            if (length == 0)
                return false;
            out.append(text, i, length);
            i += length;
            // Skips the ++i below, since i has already moved past the whole sequence; the escaped
            // cases leave the switch and advance by their one byte there.
            continue;
        }
        ++i;
    }
    out += '"';
    return true;
}

bool append(std::string &out, const nlohmann::json &value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        out += "null";
        return true;
    case nlohmann::json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return true;
    case nlohmann::json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        return true;
    // Numbers above the signed 64-bit maximum fit only the unsigned type, so the two integer cases
    // must stay apart.
    case nlohmann::json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        return true;
    case nlohmann::json::value_t::string:
        return appendString(out, value.get_ref<const std::string &>());
    case nlohmann::json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto &element : value) {
            if (!first)
                out += ',';
            first = false;
            if (!append(out, element))
                return false;
        }
        out += ']';
        return true;
    }
    case nlohmann::json::value_t::object: {
        // nlohmann's default object is a std::map and already sorted, but ordered_json is not:
        // sort explicitly by the keys' bytes.
        std::vector<const std::string *> keys;
        keys.reserve(value.size());
        // Pointers into the value's own keys avoid copies and stay valid because the value is not
        // changed here.
        for (const auto &item : value.items())
            keys.push_back(&item.key());
        // std::string compares bytes as unsigned, so "Z" comes before "a" and both before any key
        // that starts with a non-ASCII character.
        std::sort(keys.begin(), keys.end(), [](const std::string *a, const std::string *b) { return *a < *b; });
        out += '{';
        bool first = true;
        for (const std::string *key : keys) {
            if (!first)
                out += ',';
            first = false;
            if (!appendString(out, *key))
                return false;
            out += ':';
            if (!append(out, value.at(*key)))
                return false;
        }
        out += '}';
        return true;
    }
    // The stored type decides, not the amount: a whole number held as a float, such as 2.0, is
    // refused too.
    case nlohmann::json::value_t::number_float:
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
        return false;
    }
    return false;
}

} // namespace

namespace CanonicalJson
{

std::optional<std::string> serialize(const nlohmann::json &value)
{
    std::string out;
    if (!append(out, value))
        return std::nullopt;
    return out;
}

} // namespace CanonicalJson
