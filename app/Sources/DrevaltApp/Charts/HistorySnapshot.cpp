/*
 * Converts one history sample between its JSON line and a struct. Reading goes from fromLine to
 * fromJson, which insists on an object with a valid time and lets other unusable fields fall back
 * to zero or an empty map. Writing goes from toLine through toJson to the canonical serializer.
 * Sizes must be exactly whole to be accepted, whereas the saved-bytes total is truncated.
 */
#include "Charts/HistorySnapshot.h"

#include <cmath>
#include <limits>

#include "Foundation/CanonicalJson.h"
#include "Platform/InternetDate.h"

namespace
{

// 2^63 as a double: the first value past the signed 64-bit range.
constexpr double kInt64Limit = 9223372036854775808.0;

// The upper bound is exclusive because 2^63 is one past the largest value, while -2^63 itself
// fits. A double cannot hold 2^63 - 1, so that could not serve as the limit.
bool fitsInt64(double value)
{
    return std::isfinite(value) && value >= -kInt64Limit && value < kInt64Limit;
}

// Any JSON number, truncated towards zero; none when it is not a number or not in range.
std::optional<qint64> truncated(const nlohmann::json &value)
{
    // is_number_integer() is true for unsigned numbers as well; they are left to the next branch,
    // which checks them against the signed maximum.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<qint64>();
    if (value.is_number_unsigned()) {
        const auto whole = value.get<std::uint64_t>();
        if (whole > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(whole);
    }
    if (value.is_number_float()) {
        // Cut before the range check: -9.7 becomes -9, and 1e30 gives none.
        const double number = std::trunc(value.get<double>());
        if (!fitsInt64(number))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    return std::nullopt;
}

// Absent, non-numeric, fractional and out-of-range values all read as 0, so 12.5 gives 0, not 12.
qint64 wholeField(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    return found == object.end() ? 0 : HistorySnapshot::exactWhole(*found).value_or(0);
}

QMap<QString, qint64> folderSizes(const nlohmann::json &object)
{
    const auto found = object.find("dirs_mb");
    if (found == object.end() || !found->is_object())
        return {};
    QMap<QString, qint64> sizes;
    for (auto it = found->begin(); it != found->end(); ++it) {
        const std::optional<qint64> megabytes = HistorySnapshot::exactWhole(it.value());
        // One unusable entry discards the whole map: sizes of 5 and "x" give an empty map, not a
        // partial one.
        if (!megabytes)
            return {};
        sizes.insert(QString::fromStdString(it.key()), *megabytes);
    }
    return sizes;
}

} // namespace

std::optional<qint64> HistorySnapshot::exactWhole(const nlohmann::json &value)
{
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Rejects fractions, and NaN because it never equals itself. Infinity passes this test and
        // is refused by the range check in truncated().
        if (std::trunc(number) != number)
            return std::nullopt;
    }
    return truncated(value);
}

std::optional<HistorySnapshot> HistorySnapshot::fromLine(std::string_view line)
{
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    const auto json = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return fromJson(json);
}

std::optional<HistorySnapshot> HistorySnapshot::fromJson(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto ts = json.find("ts");
    // The type is checked first because get<std::string>() throws on anything but a string.
    if (ts == json.end() || !ts->is_string())
        return std::nullopt;
    const std::optional<QDateTime> time = InternetDate::parse(QString::fromStdString(ts->get<std::string>()));
    if (!time)
        return std::nullopt;
    HistorySnapshot snapshot;
    snapshot.ts = *time;
    snapshot.internalFreeGB = wholeField(json, "internal_free_gb");
    snapshot.internalTotalGB = wholeField(json, "internal_total_gb");
    snapshot.nvmeFreeGB = wholeField(json, "nvme_free_gb");
    snapshot.nvmeTotalGB = wholeField(json, "nvme_total_gb");
    const auto saved = json.find("cumulative_saved_bytes");
    // Unlike the sizes, a fraction is tolerated here: 1536.7 is read as 1536.
    if (saved != json.end())
        snapshot.cumulativeSavedBytes = truncated(*saved).value_or(0);
    snapshot.dirsMB = folderSizes(json);
    return snapshot;
}

nlohmann::json HistorySnapshot::toJson() const
{
    // Made an object explicitly so that an empty map is written as {} and not as null.
    nlohmann::json dirs = nlohmann::json::object();
    for (auto it = dirsMB.constBegin(); it != dirsMB.constEnd(); ++it)
        dirs[it.key().toStdString()] = it.value();
    return nlohmann::json { { "ts", InternetDate::format(ts).toStdString() },
        { "internal_free_gb", internalFreeGB },
        { "internal_total_gb", internalTotalGB },
        { "nvme_free_gb", nvmeFreeGB },
        { "nvme_total_gb", nvmeTotalGB },
        { "cumulative_saved_bytes", cumulativeSavedBytes },
        { "dirs_mb", dirs } };
}

std::optional<std::string> HistorySnapshot::toLine() const
{
    return CanonicalJson::serialize(toJson());
}
