/*
 * Converts between record lines and JSON without letting bad input throw. field is the one lookup
 * the typed readers share; string and int64 test the type before they take the value, and date
 * builds on string.
 */
#include "Foundation/RecordJson.h"

#include <cmath>
#include <limits>

#include "Platform/InternetDate.h"

namespace RecordJson
{

nlohmann::json parse(const QByteArray &line)
{
    // The last argument turns exceptions off. A discarded value is not an object, so field gives
    // null for it.
    return nlohmann::json::parse(line.constBegin(), line.constEnd(), nullptr, false);
}

// The pointer leads into `object` and holds only while that value lives unchanged.
const nlohmann::json *field(const nlohmann::json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<QString> string(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = field(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string &>());
}

std::optional<qint64> int64(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = field(object, key);
    if (!value)
        return std::nullopt;
    // The unsigned test comes first because is_number_integer is also true for unsigned values;
    // 9223372036854775808 would otherwise turn negative.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        // A whole number written with a fraction part (2.0) still counts; 2^63 itself does not fit.
        const double number = value->get<double>();
        // A double cannot hold the qint64 maximum, so the test uses 2^63: the upper bound is
        // excluded, while -2^63 fits and is accepted.
        constexpr double kLimit = 9223372036854775808.0;
        if (!std::isfinite(number) || number != std::trunc(number) || number < -kLimit || number >= kLimit)
            return std::nullopt;
        return qint64(number);
    }
    return std::nullopt;
}

std::optional<QDateTime> date(const nlohmann::json &object, const char *key)
{
    const std::optional<QString> text = string(object, key);
    if (!text)
        return std::nullopt;
    return InternetDate::parse(*text);
}

QByteArray line(const nlohmann::ordered_json &object)
{
    // Invalid UTF-8 in a text becomes U+FFFD rather than an exception.
    const std::string text = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // Line feeds inside texts were escaped by dump, so the one appended below is the only one.
    QByteArray bytes(text.data(), qsizetype(text.size()));
    bytes.append('\n');
    return bytes;
}

} // namespace RecordJson
