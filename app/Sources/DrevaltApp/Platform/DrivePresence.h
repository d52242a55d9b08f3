#pragma once

#include <QByteArrayView>
#include <QString>

namespace Platform
{

// True only when `path` is a mount point right now. On Linux an unmounted drive
// leaves its empty mount-point folder behind, so existence proves nothing: the
// path must be a mount point in the mount table, compared exactly.
bool isDrivePresent(const QString &path);

// True when `path` lies inside one of the folders external volumes are mounted in: /Volumes
// on macOS; on Linux also /media, /run/media and /mnt. A root itself is not inside one.
bool isUnderVolumeRoot(const QString &path);

// A path field of the mount table or fstab with its octal escapes (\040 for a
// blank, \011, \012, \134) decoded.
QString decodeMountField(QByteArrayView field);

} // namespace Platform
