/*
 * Makes values through one factory per kind and gives dictionaries their lookup and insertion. A
 * dictionary is two lists in step, m_keys and m_items, kept in order of insertion. Strings, dates
 * and data share m_text, so the kind alone tells them apart.
 */
#include "plist/PlistValue.h"

#include <algorithm>

PlistValue PlistValue::string(std::string text)
{
    PlistValue value(Kind::String);
    value.m_text = std::move(text);
    return value;
}

PlistValue PlistValue::integer(std::int64_t number)
{
    PlistValue value(Kind::Integer);
    value.m_integer = number;
    return value;
}

PlistValue PlistValue::real(double number)
{
    PlistValue value(Kind::Real);
    value.m_real = number;
    return value;
}

PlistValue PlistValue::boolean(bool flag)
{
    PlistValue value(Kind::Boolean);
    value.m_boolean = flag;
    return value;
}

// The text is taken unchecked; PlistReader tests its shape beforehand.
PlistValue PlistValue::date(std::string isoText)
{
    PlistValue value(Kind::Date);
    value.m_text = std::move(isoText);
    return value;
}

PlistValue PlistValue::data(std::string bytes)
{
    PlistValue value(Kind::Data);
    value.m_text = std::move(bytes);
    return value;
}

PlistValue PlistValue::array()
{
    return PlistValue(Kind::Array);
}

PlistValue PlistValue::dict()
{
    return PlistValue(Kind::Dict);
}

// Null for a missing key or another kind. The pointer leads into m_items, so do not keep it across
// an insert.
const PlistValue *PlistValue::find(std::string_view key) const
{
    if (m_kind != Kind::Dict)
        return nullptr;
    const auto it = std::find(m_keys.begin(), m_keys.end(), key);
    return it == m_keys.end() ? nullptr : &m_items[static_cast<std::size_t>(it - m_keys.begin())];
}

// Adds no key, so using it on a dictionary would put the two lists out of step.
void PlistValue::append(PlistValue value)
{
    m_items.push_back(std::move(value));
}

bool PlistValue::insert(std::string key, PlistValue value)
{
    if (find(key))
        return false;
    m_keys.push_back(std::move(key));
    m_items.push_back(std::move(value));
    return true;
}
