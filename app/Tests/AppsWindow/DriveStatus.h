#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "Service/StatusModel.h"

// Writes the service's status file in the current home naming `drive` as the drive's mount
// path (empty: a status without one) and has the model read it.
inline bool reportDrive(StatusModel &model, const QByteArray &drive)
{
    const QString path = QDir::homePath() + QStringLiteral("/.velmora/state/status.json");
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    const QByteArray json = R"({"timestamp": "2026-01-02T03:04:05Z", "version": 1, "nvme_path": ")" + drive
        + R"(", "mounted": true, "marker_ok": true, "internal_free_gb": 100, "internal_total_gb": 500,
  "idle_secs": 0, "quiet_hours": false, "paused": false, "auto_enabled": false, "low_space_warn_gb": 0,
  "low_space_critical_gb": 0, "auto_relocate_hour": 3, "quiet_hours_blocked": "", "rule_count": 0,
  "app_cache_path_count": 0})";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size())
        return false;
    file.close();
    bool done = false;
    model.refresh([&done] { done = true; });
    return QTest::qWaitFor([&done] { return done; }, 60000) && model.status().has_value();
}
