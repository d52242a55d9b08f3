#pragma once

#include <optional>

#include <QByteArrayView>
#include <QList>
#include <QString>

namespace Platform
{

// One mounted file system as the kernel lists it in /proc/self/mountinfo.
struct MountRecord {
    QString source; // "/dev/loop3", "VelmoraCloud:", "tmpfs"
    QString mountPoint; // absolute, escapes decoded
    QString type; // "ext4", "fuse.rclone"
    QString superOptions; // the file system's own options, "rw,user_id=0,group_id=0"

    bool operator==(const MountRecord &) const = default;
};

// The records of mountinfo text in the kernel's order. A line that lacks the fields up to the
// super options, or whose separator "-" is missing, is skipped. The path fields have their
// octal escapes decoded (a blank is written \040, a line feed \012).
QList<MountRecord> parseMountInfo(QByteArrayView text);

// The mount table of this process's mount namespace, read afresh; empty when it cannot be
// read (and on systems without mountinfo).
QList<MountRecord> mountTable();

// The value of `key` in a comma-separated option list ("user_id" in "rw,user_id=0" gives
// "0"); an empty text for a key without a value; none when the key is absent.
std::optional<QString> mountOption(const QString &options, const QString &key);

// The record mounted last on `path` (the one that is visible there), compared exactly after
// trailing slashes are dropped; none when nothing is mounted on it.
std::optional<MountRecord> mountedOn(const QList<MountRecord> &table, const QString &path);

} // namespace Platform
