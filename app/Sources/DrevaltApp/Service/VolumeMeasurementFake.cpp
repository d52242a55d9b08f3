#include "Service/VolumeMeasurementFake.h"

#include <sys/statvfs.h>

#include <QFile>

std::optional<VolumeMeasurement> VolumeMeasurement::measure(const QString &path)
{
    struct statvfs vfs {
    };
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &vfs) != 0)
        return std::nullopt;
    VolumeMeasurement measurement;
    measurement.path = path;
    measurement.totalCapacity = std::int64_t(vfs.f_blocks) * std::int64_t(vfs.f_frsize);
    measurement.available = std::int64_t(vfs.f_bavail) * std::int64_t(vfs.f_frsize);
    measurement.availableForImportantUse = measurement.available;
    measurement.measuredAt = QDateTime::currentDateTimeUtc();
    return measurement;
}
