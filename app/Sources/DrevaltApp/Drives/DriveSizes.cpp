#include "Drives/DriveSizes.h"

#include <optional>

#include "Platform/Formatters.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kDriveMebibytesPerGibibyte = 1024;

// Both figures in bytes, or neither: a drive never reads half in one unit, half in another.
bool sizesInBytes(const Drive &drive)
{
    return drive.free_bytes && drive.total_bytes && *drive.total_bytes > 0 && *drive.free_bytes >= 0;
}

QString driveSizeText(const Drive &drive, const std::optional<qint64> &bytes, qint64 mebibytes)
{
    if (sizesInBytes(drive))
        return Formatters::sharedByteCountFormatter().string(*bytes);
    return QString::number(mebibytes / kDriveMebibytesPerGibibyte) + u" GB"_s;
}

} // namespace

namespace DriveSizes
{

QString freeText(const Drive &drive)
{
    return driveSizeText(drive, drive.free_bytes, drive.free_mb);
}

QString totalText(const Drive &drive)
{
    return driveSizeText(drive, drive.total_bytes, drive.total_mb);
}

} // namespace DriveSizes
