/*
 * Turns JSON text into values under limits, looks up one top-level string without building a
 * document, and writes values back as text. Parsing and lookup share one event-driven scanner,
 * which stops the parser by returning false from a callback. parseJsonWithin builds the document
 * only after that scan has passed; peekTopLevelString needs the scan alone.
 */
#include "ruzoda-core/JsonLine.h"

#include <cmath>

namespace ruzoda
{

namespace
{

// A pass over the text that builds nothing: it counts nesting and values, stopping at the first level
// too deep or the first value too many, and may note one top-level string value.
class ScanSax final : public nlohmann::json::json_sax_t
{
public:
    // An empty `wanted` turns the key search off, and the default limit leaves the number of
    // values practically unbounded. The wanted key is held as a view, so its text must outlive the
    // scan.
    ScanSax(std::size_t maxDepth, std::string_view wanted, std::size_t maxValues = std::size_t(-1))
        : m_maxDepth(maxDepth)
        , m_maxValues(maxValues)
        , m_wanted(wanted)
    {
    }
    bool tooDeep() const
    {
        return m_tooDeep;
    }
    bool tooMany() const
    {
        return m_tooMany;
    }
    const std::optional<std::string> &found() const
    {
        return m_found;
    }

    bool null() override
    {
        return value();
    }
    bool boolean(bool) override
    {
        return value();
    }
    bool number_integer(number_integer_t) override
    {
        return value();
    }
    bool number_unsigned(number_unsigned_t) override
    {
        return value();
    }
    bool number_float(number_float_t, const string_t &) override
    {
        return value();
    }
    bool string(string_t &text) override
    {
        // Set by the key() call just before this value. When the key occurs twice with string
        // values, the later one replaces the earlier.
        if (m_atWanted)
            m_found = text;
        return value();
    }
    bool binary(binary_t &) override
    {
        return value();
    }
    bool start_object(std::size_t) override
    {
        return open(true);
    }
    bool key(string_t &name) override
    {
        // Depth 1 is the inside of the outermost container, so in {"a":{"id":"x"}} the inner "id",
        // at depth 2, does not match.
        m_atWanted = m_depth == 1 && m_topIsObject && !m_wanted.empty() && name == m_wanted;
        return true;
    }
    bool end_object() override
    {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        return open(false);
    }
    bool end_array() override
    {
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        return false;
    }

private:
    bool value()
    {
        m_atWanted = false;
        return counted();
    }
    bool counted()
    {
        // Containers count as well: [1,2] holds three values, and with a limit of 2 the scan stops
        // at the 2.
        if (++m_values > m_maxValues) {
            m_tooMany = true;
            return false;
        }
        return true;
    }
    bool open(bool object)
    {
        if (m_depth == 0)
            m_topIsObject = object;
        // A container under the wanted key is no string; without this reset, the "x" in
        // {"id":["x"]} would be taken as the value of "id".
        m_atWanted = false;
        if (!counted())
            return false;
        // With a limit of 1, [] passes and [[]] stops at its second bracket.
        if (++m_depth > m_maxDepth) {
            m_tooDeep = true;
            return false;
        }
        return true;
    }

    std::size_t m_maxDepth;
    std::size_t m_maxValues;
    std::string_view m_wanted;
    std::size_t m_depth = 0;
    std::size_t m_values = 0;
    bool m_tooMany = false;
    bool m_topIsObject = false;
    bool m_atWanted = false;
    bool m_tooDeep = false;
    std::optional<std::string> m_found;
};

} // namespace

std::optional<nlohmann::json> parseJsonWithin(std::string_view text, std::size_t maxDepth, std::size_t maxValues)
{
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    ScanSax scan(maxDepth, {}, maxValues);
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &scan) || scan.tooDeep() || scan.tooMany())
        return std::nullopt;
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<std::string> peekTopLevelString(std::string_view text, std::string_view key, std::size_t maxDepth)
{
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    ScanSax scan(maxDepth, key);
    // The scan's result is not looked at: a string found before the scan stops is still returned,
    // as "7" is for the unfinished text {"id":"7","x":
    nlohmann::json::sax_parse(text.begin(), text.end(), &scan);
    return scan.found();
}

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
    // The bound keeps the cast well inside the 64-bit range, since converting a larger double
    // would be undefined. 100.0 becomes 100, while 2.5 and 1e18 stay doubles.
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e18)
        return static_cast<std::int64_t>(value);
    // JSON has no form for infinity or NaN, so they are shown as 0.
    if (!std::isfinite(value))
        return 0;
    return value;
}

} // namespace ruzoda
