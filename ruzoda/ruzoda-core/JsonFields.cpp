/*
 * Reads typed members out of a JSON object and collects trouble in one error string instead of
 * throwing. The typed readers all go through raw(), which turns missing and null into a null
 * pointer, and check the type before converting. A decoder can therefore read its members in a row
 * and look at error() once at the end. The object is held by reference and must outlive the
 * reader.
 */
#include "ruzoda-core/JsonFields.h"

namespace ruzoda
{

JsonFields::JsonFields(const nlohmann::json &object)
    : m_object(object)
{
    if (!object.is_object())
        m_error = "not an object";
}

const nlohmann::json *JsonFields::raw(const char *key) const
{
    if (!m_object.is_object())
        return nullptr;
    auto it = m_object.find(key);
    return it == m_object.end() || it->is_null() ? nullptr : &*it;
}

void JsonFields::fail(const char *key)
{
    if (m_error.empty())
        m_error = std::string("bad ") + key;
}

std::string JsonFields::text(const char *key)
{
    const nlohmann::json *v = raw(key);
    if (!v)
        return {};
    if (!v->is_string()) {
        fail(key);
        return {};
    }
    return v->get<std::string>();
}

std::int64_t JsonFields::integer(const char *key)
{
    const nlohmann::json *v = raw(key);
    if (!v)
        return 0;
    // Unsigned values count as integers too, so 9223372036854775808 needs this range check or it
    // would turn negative in the conversion.
    if (!v->is_number_integer() || (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(INT64_MAX))) {
        fail(key);
        return 0;
    }
    return v->get<std::int64_t>();
}

bool JsonFields::flag(const char *key)
{
    const nlohmann::json *v = raw(key);
    if (!v)
        return false;
    if (!v->is_boolean()) {
        fail(key);
        return false;
    }
    return v->get<bool>();
}

std::vector<std::string> JsonFields::texts(const char *key)
{
    const nlohmann::json *v = raw(key);
    std::vector<std::string> out;
    if (!v)
        return out;
    if (!v->is_array()) {
        fail(key);
        return out;
    }
    for (const auto &t : *v) {
        if (!t.is_string()) {
            fail(key);
            // One wrong item drops those already read: ["a", 1] gives an empty list.
            return {};
        }
        out.push_back(t.get<std::string>());
    }
    return out;
}

} // namespace ruzoda
