#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One value of a property list. Dictionaries keep their keys in file order.
class PlistValue
{
public:
    enum class Kind { String, Integer, Real, Boolean, Date, Data, Array, Dict };

    static PlistValue string(std::string text);
    static PlistValue integer(std::int64_t number);
    static PlistValue real(double number);
    static PlistValue boolean(bool value);
    // An ISO 8601 time in UTC as written in the file ("2024-05-01T12:00:00Z").
    static PlistValue date(std::string isoText);
    static PlistValue data(std::string bytes);
    static PlistValue array();
    static PlistValue dict();

    Kind kind() const
    {
        return m_kind;
    }
    bool is(Kind kind) const
    {
        return m_kind == kind;
    }

    // Text of a string or date, bytes of data; empty for other kinds.
    const std::string &text() const
    {
        return m_text;
    }
    std::int64_t integerValue() const
    {
        return m_integer;
    }
    double realValue() const
    {
        return m_real;
    }
    bool booleanValue() const
    {
        return m_boolean;
    }

    // Array elements, or dictionary values in the order of keys().
    const std::vector<PlistValue> &items() const
    {
        return m_items;
    }
    const std::vector<std::string> &keys() const
    {
        return m_keys;
    }
    // The value of a key of a dictionary, or nullptr.
    const PlistValue *find(std::string_view key) const;

    void append(PlistValue value);
    // False when the dictionary already holds the key.
    bool insert(std::string key, PlistValue value);

private:
    explicit PlistValue(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind;
    std::string m_text;
    std::int64_t m_integer = 0;
    double m_real = 0;
    bool m_boolean = false;
    std::vector<PlistValue> m_items;
    std::vector<std::string> m_keys;
};
