#include "ruzoda-core/JsonLine.h"

#include <cmath>

namespace ruzoda
{

std::string encodeJson(const nlohmann::ordered_json &value)
{
    const std::string text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // The three characters never occur in JSON outside strings, so escaping them across the text is exact.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "\\u003c";
            break;
        case '>':
            out += "\\u003e";
            break;
        case '&':
            out += "\\u0026";
            break;
        default:
            out += c;
        }
    }
    return out;
}

nlohmann::ordered_json jsonRate(double value)
{
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e18)
        return static_cast<std::int64_t>(value);
    if (!std::isfinite(value))
        return 0;
    return value;
}

} // namespace ruzoda
