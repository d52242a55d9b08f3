#pragma once

#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QString>

// Stands in for the shared volume measurement until it exists: one statvfs of the
// volume holding a path. Linux has no purgeable space, so the figure for important
// use is the plain available one.
struct VolumeMeasurement {
    QString path;
    std::int64_t totalCapacity = 0;
    std::int64_t availableForImportantUse = 0;
    std::int64_t available = 0;
    QDateTime measuredAt;

    static std::optional<VolumeMeasurement> measure(const QString &path);
};
