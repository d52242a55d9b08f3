#pragma once

#include <optional>
#include <span>
#include <utility>

#include <QString>
#include <QStringView>

// The raw string values of an enumeration kept in JSON, as one table of (case, raw value)
// rows: the raw value of a case, and the case of a raw value (exact, case-sensitive).
template <typename Enum> using RawValueRow = std::pair<Enum, const char16_t *>;

template <typename Enum> QString rawValueOf(std::span<const RawValueRow<Enum>> table, Enum value)
{
    for (const auto &[row, raw] : table) {
        if (row == value)
            return QString::fromUtf16(raw);
    }
    return QString();
}

template <typename Enum> std::optional<Enum> caseOfRawValue(std::span<const RawValueRow<Enum>> table, QStringView raw)
{
    for (const auto &[row, name] : table) {
        if (raw == QStringView(name))
            return row;
    }
    return std::nullopt;
}
