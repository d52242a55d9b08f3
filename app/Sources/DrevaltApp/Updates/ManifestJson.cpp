/*
 * Parses a manifest body in one pass while a callback watches its structure for duplicate names
 * and excess depth. Broken or too deeply nested text is a failure, whereas duplicates are only
 * flagged in Parsed, so the caller has to decide about them. parseObject() builds on parse() and
 * uses typeName() to say what it found instead of an object.
 */
#include "Updates/ManifestJson.h"

#include <set>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace ManifestJson
{

Result<Parsed, QString> parse(const QByteArray &body)
{
    using Json = nlohmann::json;
    if (body.trimmed().isEmpty())
        return Result<Parsed, QString>::failure(u"the body is empty"_s);

    // The callback sees every object open and close and every member name, so duplicates
    // and depth are found while parsing; it keeps every value, which keeps its events paired.
    std::vector<std::set<std::string>> openObjects;
    bool duplicate = false;
    bool tooDeep = false;
    const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json &parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            // One set of names per open object, the innermost last. Thus {"a":{"a":1}} has no
            // duplicate, while {"a":1,"a":2} has one.
            openObjects.emplace_back();
            [[fallthrough]];
        case Json::parse_event_t::array_start:
            // The outermost container has depth 0, so depths 0 to 31 are the 32 allowed levels and
            // a container at depth 32 is refused. Objects fall through to here so that they count
            // like arrays.
            if (depth >= kMaxDepth)
                tooDeep = true;
            break;
        case Json::parse_event_t::object_end:
            if (!openObjects.empty())
                openObjects.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!openObjects.empty() && parsed.is_string()
                && !openObjects.back().insert(parsed.get_ref<const std::string &>()).second)
                duplicate = true;
            break;
        case Json::parse_event_t::array_end:
        case Json::parse_event_t::value:
            break;
        }
        return true;
    };
    // The final false turns exceptions off: a syntax error, bad UTF-8 or trailing text gives a
    // discarded value instead of a throw.
    Json value = Json::parse(body.cbegin(), body.cend(), watch, false);
    if (value.is_discarded())
        return Result<Parsed, QString>::failure(u"the body is not valid JSON in UTF-8"_s);
    if (tooDeep)
        return Result<Parsed, QString>::failure(u"the body nests deeper than %1 levels"_s.arg(kMaxDepth));
    return Parsed { std::move(value), duplicate };
}

Result<Parsed, QString> parseObject(const QByteArray &body)
{
    Result<Parsed, QString> parsed = parse(body);
    if (parsed && !parsed.value().value.is_object())
        return Result<Parsed, QString>::failure(
            u"the top level is "_s + typeName(parsed.value().value) + u", not an object"_s);
    return parsed;
}

QString typeName(const nlohmann::json &value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return u"null"_s;
    case nlohmann::json::value_t::boolean:
        return u"a boolean"_s;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return u"an integer"_s;
    // The spelling decides, not the value: 3.0 and 1e2 land here although both are whole numbers.
    case nlohmann::json::value_t::number_float:
        return u"a number with a fraction or an exponent"_s;
    case nlohmann::json::value_t::string:
        return u"a string"_s;
    case nlohmann::json::value_t::array:
        return u"an array"_s;
    case nlohmann::json::value_t::object:
        return u"an object"_s;
    case nlohmann::json::value_t::binary:
    // Neither arises from JSON text; they are listed so that the switch names each value type.
    case nlohmann::json::value_t::discarded:
        break;
    }
    return u"an unknown value"_s;
}

} // namespace ManifestJson
