#pragma once

#include <optional>
#include <utility>

#include <QString>

// Lookups in a table of (enumeration value, raw text) pairs, both ways.
namespace RawValues
{

template <typename Table, typename Value> QString rawOf(const Table &table, Value value)
{
    for (const auto &[candidate, raw] : table) {
        if (candidate == value)
            return QString::fromUtf16(raw);
    }
    return {};
}

template <typename Value, typename Table> std::optional<Value> valueOf(const Table &table, const QString &raw)
{
    for (const auto &[candidate, name] : table) {
        if (raw == QStringView(name))
            return candidate;
    }
    return std::nullopt;
}

} // namespace RawValues
