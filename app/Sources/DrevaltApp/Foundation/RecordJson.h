#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// Strict readers for the fields of the line-delimited records (jobs, issues, transfer
// events): each gives nothing when the key is missing or its value has another type, so a
// damaged line is skipped instead of read with made-up values.
namespace RecordJson
{

// The line parsed as JSON; a discarded value when it is not JSON.
nlohmann::json parse(const QByteArray &line);

// The value of `key`, or null when the object lacks it.
const nlohmann::json *field(const nlohmann::json &object, const char *key);

std::optional<QString> string(const nlohmann::json &object, const char *key);

// A whole number within the signed 64-bit range: 1.5 and numbers beyond the range give nothing.
std::optional<qint64> int64(const nlohmann::json &object, const char *key);

// An RFC 3339 date and time to the whole second (InternetDate::parse).
std::optional<QDateTime> date(const nlohmann::json &object, const char *key);

// The elements of a JSON array that `decode` (json -> std::optional<T>) accepts, in order, the
// others skipped; none when `array` is not an array at all.
template<typename T, typename Decode>
std::optional<QList<T>> decodeLossy(const nlohmann::json &array, Decode decode)
{
    if (!array.is_array())
        return std::nullopt;
    QList<T> kept;
    for (const nlohmann::json &element : array) {
        if (std::optional<T> value = decode(element))
            kept.append(std::move(*value));
    }
    return kept;
}

// The record as one compact line of JSON, keys in their insertion order, ended by a line feed.
QByteArray line(const nlohmann::ordered_json &object);

} // namespace RecordJson
