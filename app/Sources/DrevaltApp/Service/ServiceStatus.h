#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QString>

#include "Platform/Result.h"
#include "Service/ServiceError.h"

// The service's status file, ~/.velmora/state/status.json, decoded strictly: a required
// key that is missing, null or of another type, or a fractional number in an integer
// field, makes the whole file undecodable. Optional fields are empty when their key is
// missing or null. Unknown keys are ignored; the timestamp stays text.
struct ServiceStatus {
    QString timestamp;
    std::int64_t version = 0;
    QString nvmePath;
    bool mounted = false;
    bool markerOk = false;
    std::optional<std::int64_t> nvmeFreeGb;
    std::optional<std::int64_t> nvmeTotalGb;
    std::int64_t internalFreeGb = 0;
    std::int64_t internalTotalGb = 0;
    std::optional<std::int64_t> internalFreeBytes;
    std::optional<std::int64_t> internalTotalBytes;
    // Never written by the service: the application's own measurement fills it in.
    std::optional<std::int64_t> internalPurgeableBytes;
    std::optional<std::int64_t> nvmeFreeBytes;
    std::optional<std::int64_t> nvmeTotalBytes;
    std::int64_t idleSecs = 0;
    bool quietHours = false;
    bool paused = false;
    bool autoEnabled = false;
    std::optional<QString> lastRun;
    std::optional<QString> lastEvent;
    std::int64_t lowSpaceWarnGb = 0;
    std::int64_t lowSpaceCriticalGb = 0;
    std::int64_t autoRelocateHour = 0;
    QString quietHoursBlocked;
    std::int64_t ruleCount = 0;
    std::int64_t appCachePathCount = 0;
    std::optional<QString> quietMode;
    std::optional<QString> quietReason;
    std::optional<std::int64_t> smartIdleMinutes;
    std::optional<std::int64_t> smartMinBattery;
    std::optional<bool> smartRespectMeetings;
    std::optional<bool> onBattery;
    std::optional<std::int64_t> batteryPct;
    std::optional<bool> meetingActive;

    static Result<ServiceStatus, StatusDecodeError> decode(const QByteArray &bytes);
    // The same keys; optional fields without a value are left out.
    nlohmann::json toJson() const;

    bool operator==(const ServiceStatus &) const = default;
};
