/*
 * Builds compact JSON text, or works out its length without building the whole of it. write() and
 * measure() walk the value in the same way: plain strings are handled directly, and other strings
 * and scalars go to nlohmann's dump(). A change to the form in one must be made in the other, or
 * size() stops matching the length of text().
 */
#include "Foundation/CompactJson.h"

#include <algorithm>

namespace
{

// Plain printable ASCII other than the quote and the backslash stands in a JSON string as is.
bool needsEscaping(const std::string &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\';
    });
}

void write(const nlohmann::json &value, std::string &out)
{
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.cbegin(); it != value.cend(); ++it) {
            if (!first)
                out += ',';
            first = false;
            // Wrapping the key as a JSON string sends it through the string case below, so keys
            // are quoted and escaped like values.
            write(nlohmann::json(it.key()), out);
            out += ':';
            write(it.value(), out);
        }
        out += '}';
        return;
    }
    case nlohmann::json::value_t::array: {
        out += '[';
        bool first = true;
        for (const nlohmann::json &element : value) {
            if (!first)
                out += ',';
            first = false;
            write(element, out);
        }
        out += ']';
        return;
    }
    case nlohmann::json::value_t::string: {
        const std::string &text = value.get_ref<const std::string &>();
        // dump() also validates UTF-8 and throws on bad bytes, which is why non-ASCII text must
        // not take the direct path.
        if (needsEscaping(text)) {
            out += value.dump();
            return;
        }
        out += '"';
        out += text;
        out += '"';
        return;
    }
    default:
        out += value.dump();
    }
}

std::size_t measure(const nlohmann::json &value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        // Two braces plus one comma between members; the empty check keeps 0 - 1 from wrapping.
        // {"a":1,"b":2} gives 3 here, then 3 + 1 + 1 per member, 13 in all.
        std::size_t total = 2 + (value.empty() ? 0 : value.size() - 1);
        for (auto it = value.cbegin(); it != value.cend(); ++it)
            total += measure(nlohmann::json(it.key())) + 1 + measure(it.value());
        return total;
    }
    case nlohmann::json::value_t::array: {
        std::size_t total = 2 + (value.empty() ? 0 : value.size() - 1);
        for (const nlohmann::json &element : value)
            total += measure(element);
        return total;
    }
    case nlohmann::json::value_t::string: {
        const std::string &text = value.get_ref<const std::string &>();
        // The 2 stands for the quotes, which dump() already includes in its own result.
        return needsEscaping(text) ? value.dump().size() : text.size() + 2;
    }
    default:
        return value.dump().size();
    }
}

} // namespace

namespace CompactJson
{

std::string text(const nlohmann::json &value)
{
    std::string out;
    write(value, out);
    return out;
}

std::size_t size(const nlohmann::json &value)
{
    return measure(value);
}

} // namespace CompactJson
