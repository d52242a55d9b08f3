#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ruzoda
{

// Reads the members of one JSON object in the types a record declares: a missing member or a null
// reads as empty, false or zero; the first member of another type (or a non-object) is kept as the
// error ("bad <key>") and reads as empty too. Used by the sync frames' decoders.
class JsonFields
{
public:
    explicit JsonFields(const nlohmann::json &object);
    std::string text(const char *key);
    std::int64_t integer(const char *key); // 64-bit signed; fractions and larger numbers are errors
    bool flag(const char *key);
    std::vector<std::string> texts(const char *key);
    // The member itself when present and not null.
    const nlohmann::json *raw(const char *key) const;
    // Records an error of the caller's own (a list item of the wrong form).
    void fail(const char *key);
    const std::string &error() const
    {
        return m_error;
    }

private:
    const nlohmann::json &m_object;
    std::string m_error;
};

} // namespace ruzoda
