/*
 * Converts between PlistValue trees and libplist's node trees, to read binary lists and to write
 * binary or XML. parse checks the header, lets libplist build its tree and copies that with
 * fromNode; toBinary and toXml build a tree with toNode and give it to libplist's encoder. Both
 * walks recurse one level per container, stop past kMaxDepth and give up the whole conversion when
 * one child fails. Dates are ISO text on one side and seconds from 2001 on the other.
 */
#include "plist/PlistBinary.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include <plist/plist.h>

namespace
{

// Deeper nesting is no property list anyone writes, and bounds the recursion below.
constexpr int kMaxDepth = 128;
// Seconds from the Unix epoch to the property lists' own (2001-01-01 00:00:00 UTC).
constexpr std::int64_t kPlistEpoch = 978307200;

// plist_free takes the children along with the node, so this may own a root or a node not yet
// attached, but not a node inside a tree.
struct PlistFree {
    void operator()(plist_t node) const
    {
        plist_free(node);
    }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

struct MallocFree {
    void operator()(char *text) const
    {
        std::free(text);
    }
};
using MallocText = std::unique_ptr<char, MallocFree>;

std::string isoDate(std::int64_t unixSeconds)
{
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm parts {};
    if (!::gmtime_r(&t, &parts))
        return {};
    char text[32];
    // A four-digit year makes exactly 20 characters; the year 10000 would make 21 and is refused.
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) != 20)
        return {};
    return text;
}

// Reads the text as UTC, hence timegm: mktime would apply the local time zone.
// "2001-01-01T00:00:00Z" gives 978307200, which toNode then turns into 0.
std::optional<std::int64_t> unixSeconds(const std::string &iso)
{
    std::tm parts {};
    const char *end = ::strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    // Text left over after the "Z" is refused as well as a failed match.
    if (!end || *end != '\0')
        return std::nullopt;
    return static_cast<std::int64_t>(::timegm(&parts));
}

// Copies a node and all below it; none, with the reason in `error`, at the first value that cannot
// be carried over. The node stays owned by its tree.
std::optional<PlistValue> fromNode(plist_t node, int depth, std::string &error)
{
    // The root has depth 0, so 129 levels pass and the next one fails.
    if (depth > kMaxDepth) {
        error = "nested too deeply";
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return PlistValue::boolean(flag != 0);
    }
    case PLIST_UINT: {
        std::uint64_t number = 0;
        plist_get_uint_val(node, &number);
        // The format keeps negative integers as their 64-bit two's complement.
        return PlistValue::integer(static_cast<std::int64_t>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return PlistValue::real(number);
    }
    case PLIST_STRING: {
        char *raw = nullptr;
        plist_get_string_val(node, &raw);
        // Owned at once, so the buffer is freed even if the copy below throws.
        MallocText text(raw);
        return PlistValue::string(text ? std::string(text.get()) : std::string());
    }
    case PLIST_DATA: {
        char *raw = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        MallocText bytes(raw);
        // Built with the length, so zero bytes inside the data survive.
        return PlistValue::data(bytes ? std::string(bytes.get(), length) : std::string());
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t micro = 0;
        plist_get_date_val(node, &seconds, &micro);
        // The sum is made in 64 bits and cannot overflow. The microseconds are dropped, as the
        // text form has whole seconds.
        std::string text = isoDate(kPlistEpoch + seconds);
        if (text.empty()) {
            error = "a date out of range";
            return std::nullopt;
        }
        return PlistValue::date(std::move(text));
    }
    case PLIST_ARRAY: {
        PlistValue array = PlistValue::array();
        const std::uint32_t count = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::optional<PlistValue> item = fromNode(plist_array_get_item(node, i), depth + 1, error);
            if (!item)
                return std::nullopt;
            array.append(std::move(*item));
        }
        return array;
    }
    case PLIST_DICT: {
        PlistValue dict = PlistValue::dict();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char *rawKey = nullptr;
            plist_t child = nullptr;
            // The key is a copy for the caller to free, while the child stays with the dictionary.
            // A null child marks the end.
            plist_dict_next_item(node, iter, &rawKey, &child);
            MallocText key(rawKey);
            if (!child)
                break;
            std::optional<PlistValue> item = fromNode(child, depth + 1, error);
            // A refused insert leaves `item` set, although moved from. That tells a repeated key
            // from a failed child, whose own reason must stay in `error`.
            if (!item || !dict.insert(key ? std::string(key.get()) : std::string(), std::move(*item))) {
                if (item)
                    error = "a dictionary holds a key twice";
                // The iterator is malloc'd by libplist and has no owner here, so both ways out of
                // the loop free it.
                std::free(iter);
                return std::nullopt;
            }
        }
        std::free(iter);
        return dict;
    }
    default:
        error = "a value of a kind property lists do not hold";
        return std::nullopt;
    }
}

// Builds the node tree for a value; null when it or anything inside cannot be encoded, and the
// owners then free what was built so far.
PlistPtr toNode(const PlistValue &value, int depth)
{
    if (depth > kMaxDepth)
        return nullptr;
    switch (value.kind()) {
    case PlistValue::Kind::String:
        return PlistPtr(plist_new_string(value.text().c_str()));
    case PlistValue::Kind::Integer:
        // The counterpart of the cast in fromNode: -1 is stored as 18446744073709551615 and read
        // back as -1.
        return PlistPtr(plist_new_uint(static_cast<std::uint64_t>(value.integerValue())));
    case PlistValue::Kind::Real:
        return PlistPtr(plist_new_real(value.realValue()));
    case PlistValue::Kind::Boolean:
        return PlistPtr(plist_new_bool(value.booleanValue() ? 1 : 0));
    case PlistValue::Kind::Date: {
        const std::optional<std::int64_t> seconds = unixSeconds(value.text());
        if (!seconds)
            return nullptr;
        const std::int64_t since = *seconds - kPlistEpoch;
        // libplist takes the seconds as 32 bits, which reach from December 1932 to January 2069. A
        // date outside is refused, as the cast would turn it into another date.
        if (since < INT32_MIN || since > INT32_MAX)
            return nullptr;
        return PlistPtr(plist_new_date(static_cast<std::int32_t>(since), 0));
    }
    case PlistValue::Kind::Data:
        return PlistPtr(plist_new_data(value.text().data(), value.text().size()));
    case PlistValue::Kind::Array: {
        PlistPtr array(plist_new_array());
        for (const PlistValue &item : value.items()) {
            PlistPtr child = toNode(item, depth + 1);
            if (!child)
                return nullptr;
            // The array takes over the child, so the pointer must let go of it; otherwise it would
            // be freed twice.
            plist_array_append_item(array.get(), child.release());
        }
        return array;
    }
    case PlistValue::Kind::Dict: {
        PlistPtr dict(plist_new_dict());
        // keys() and items() run in step: the same index gives a key and its value.
        for (std::size_t i = 0; i < value.keys().size(); ++i) {
            PlistPtr child = toNode(value.items()[i], depth + 1);
            if (!child)
                return nullptr;
            plist_dict_set_item(dict.get(), value.keys()[i].c_str(), child.release());
        }
        return dict;
    }
    }
    return nullptr;
}

} // namespace

namespace PlistBinary
{

bool hasBinaryHeader(std::string_view bytes)
{
    // Six characters of magic and two of version; the version itself is not looked at here.
    return bytes.size() >= 8 && bytes.substr(0, 6) == "bplist";
}

std::optional<PlistValue> parse(std::string_view bytes, std::string &error)
{
    // plist_from_bin takes a 32-bit length, so a larger size would be cut short by the cast.
    if (!hasBinaryHeader(bytes) || bytes.size() > UINT32_MAX) {
        error = "not a binary property list";
        return std::nullopt;
    }
    plist_t raw = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    PlistPtr root(raw);
    if (!root) {
        error = "the binary property list is damaged";
        return std::nullopt;
    }
    return fromNode(root.get(), 0, error);
}

std::string toBinary(const PlistValue &value)
{
    PlistPtr root = toNode(value, 0);
    if (!root)
        return {};
    char *raw = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &raw, &length);
    std::string bytes = raw ? std::string(raw, length) : std::string();
    // The buffer came from libplist's encoder, so it goes back through the library's own function
    // and not through MallocText.
    plist_to_bin_free(raw);
    return bytes;
}

std::string toXml(const PlistValue &value)
{
    PlistPtr root = toNode(value, 0);
    if (!root)
        return {};
    char *raw = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &raw, &length);
    std::string text = raw ? std::string(raw, length) : std::string();
    plist_to_xml_free(raw);
    return text;
}

} // namespace PlistBinary
