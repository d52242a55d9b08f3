/*
 * Converts the service's status record between JSON bytes and the typed struct. Both directions
 * walk the same field list with a different visitor: decoding passes a Decoder that looks each key
 * up and stops at the first failure, encoding passes a lambda that writes each field out. Decoding
 * never throws for bad input but returns an error code, with the key where one is involved.
 */
#include "Service/ServiceStatus.h"

#include <limits>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace
{

// Every field once, in the record's order, with its key: one list for decoding and encoding.
template <typename Status, typename Visitor> void visitFields(Status &s, Visitor &&v)
{
    // The status is const when encoding and mutable when decoding, which is why its type is a
    // template parameter. The order here decides which bad key is reported first; it doesn't order
    // the output, since nlohmann::json sorts its keys.
    v("timestamp", s.timestamp);
    v("version", s.version);
    v("nvme_path", s.nvmePath);
    v("mounted", s.mounted);
    v("marker_ok", s.markerOk);
    v("nvme_free_gb", s.nvmeFreeGb);
    v("nvme_total_gb", s.nvmeTotalGb);
    v("internal_free_gb", s.internalFreeGb);
    v("internal_total_gb", s.internalTotalGb);
    v("internal_free_bytes", s.internalFreeBytes);
    v("internal_total_bytes", s.internalTotalBytes);
    v("internal_purgeable_bytes", s.internalPurgeableBytes);
    v("nvme_free_bytes", s.nvmeFreeBytes);
    v("nvme_total_bytes", s.nvmeTotalBytes);
    v("idle_secs", s.idleSecs);
    v("quiet_hours", s.quietHours);
    v("paused", s.paused);
    v("auto_enabled", s.autoEnabled);
    v("last_run", s.lastRun);
    v("last_event", s.lastEvent);
    v("low_space_warn_gb", s.lowSpaceWarnGb);
    v("low_space_critical_gb", s.lowSpaceCriticalGb);
    v("auto_relocate_hour", s.autoRelocateHour);
    v("quiet_hours_blocked", s.quietHoursBlocked);
    v("rule_count", s.ruleCount);
    v("app_cache_path_count", s.appCachePathCount);
    v("quiet_mode", s.quietMode);
    v("quiet_reason", s.quietReason);
    v("smart_idle_minutes", s.smartIdleMinutes);
    v("smart_min_battery", s.smartMinBattery);
    v("smart_respect_meetings", s.smartRespectMeetings);
    v("on_battery", s.onBattery);
    v("battery_pct", s.batteryPct);
    v("meeting_active", s.meetingActive);
}

using Failure = std::optional<StatusDecodeError>;

Failure read(const nlohmann::json &value, const char *key, QString &out)
{
    if (!value.is_string())
        return StatusDecodeError { ServiceError::StatusWrongType, QString::fromLatin1(key) };
    out = QString::fromStdString(value.get<std::string>());
    return std::nullopt;
}

Failure read(const nlohmann::json &value, const char *key, bool &out)
{
    if (!value.is_boolean())
        return StatusDecodeError { ServiceError::StatusWrongType, QString::fromLatin1(key) };
    out = value.get<bool>();
    return std::nullopt;
}

Failure read(const nlohmann::json &value, const char *key, std::int64_t &out)
{
    // A number written with a fraction or exponent is refused even if its value is whole, so 5.0
    // fails where 5 passes.
    if (value.is_number_float())
        return StatusDecodeError { ServiceError::StatusNotWholeNumber, QString::fromLatin1(key) };
    if (value.is_number_unsigned()) {
        // The parser stores non-negative integers as unsigned. Anything above 9223372036854775807
        // would turn negative in the cast, so it is rejected first.
        if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return StatusDecodeError { ServiceError::StatusWrongType, QString::fromLatin1(key) };
        out = std::int64_t(value.get<std::uint64_t>());
        return std::nullopt;
    }
    if (!value.is_number_integer())
        return StatusDecodeError { ServiceError::StatusWrongType, QString::fromLatin1(key) };
    out = value.get<std::int64_t>();
    return std::nullopt;
}

// Keeps a reference to the parsed object, which must outlive it. After the first failure the
// remaining fields are skipped, so the earliest error is the one that survives.
struct Decoder {
    const nlohmann::json &object;
    Failure failure;

    template <typename T> void operator()(const char *key, T &field)
    {
        if (failure)
            return;
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) {
            failure = StatusDecodeError { ServiceError::StatusKeyMissing, QString::fromLatin1(key) };
            return;
        }
        failure = read(*it, key, field);
    }

    // Chosen over the general overload for optional fields. A missing key or a null leaves the
    // field empty, but a value of the wrong type is still a failure.
    template <typename T> void operator()(const char *key, std::optional<T> &field)
    {
        if (failure)
            return;
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) {
            field.reset();
            return;
        }
        T value {};
        failure = read(*it, key, value);
        if (!failure)
            field = value;
    }
};

nlohmann::json toValue(const QString &value)
{
    return value.toStdString();
}

template <typename T> nlohmann::json toValue(const T &value)
{
    return value;
}

} // namespace

Result<ServiceStatus, StatusDecodeError> ServiceStatus::decode(const QByteArray &bytes)
{
    // The last argument turns exceptions off; malformed input then yields a discarded value, which
    // is tested next.
    const nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded())
        return Result<ServiceStatus, StatusDecodeError>::failure({ ServiceError::StatusNotJson, {} });
    if (!json.is_object())
        return Result<ServiceStatus, StatusDecodeError>::failure({ ServiceError::StatusNotAnObject, {} });
    ServiceStatus status;
    Decoder decoder { json, std::nullopt };
    // The decoder is passed as an lvalue, so the visitor works on this very object and its failure
    // can be read afterwards.
    visitFields(status, decoder);
    if (decoder.failure)
        return Result<ServiceStatus, StatusDecodeError>::failure(*decoder.failure);
    return status;
}

nlohmann::json ServiceStatus::toJson() const
{
    nlohmann::json json = nlohmann::json::object();
    visitFields(*this, [&json](const char *key, const auto &field) {
        using Field = std::decay_t<decltype(field)>;
        // Tells optional fields from plain ones at compile time. An empty optional writes no key,
        // which decode() reads back as empty.
        if constexpr (requires {
                          field.has_value();
                          typename Field::value_type;
                      }) {
            if (field)
                json[key] = toValue(*field);
        } else {
            json[key] = toValue(field);
        }
    });
    return json;
}
