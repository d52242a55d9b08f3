#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace Platform
{

// True only when `path` is a mount point right now. On Linux an unmounted drive
// leaves its empty mount-point folder behind, so existence proves nothing: the
// path must be a mount point in the mount table, compared exactly.
bool isDrivePresent(const QString &path);

// The folders external volumes are mounted in, in this order: /Volumes on macOS; on Linux
// also /media/$USER, /run/media/$USER, /media and /mnt. The service script keeps the same
// list. A user name that is empty or could step out of its folder adds no user roots. Test
// builds take VELMORA_TEST_VOLUME_ROOTS instead when it is set.
QStringList volumeRoots();

// True when `path` lies inside one of the volume roots. A root itself is not inside one.
bool isUnderVolumeRoot(const QString &path);

// A path field of the mount table or fstab with its octal escapes (\040 for a
// blank, \011, \012, \134) decoded.
QString decodeMountField(QByteArrayView field);

} // namespace Platform
