#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QMap>
#include <QString>

#include "Drives/Drive.h"

class QObject;

// What the setup wizard's drive page lists: every mount point under the volume roots, plus
// the drive the configuration names, each described by `diskutil info` and `df -m`.
namespace DriveScan
{

using Info = QMap<QString, QString>;

// `diskutil info` output: one "key: value" per line, split at the first colon with text
// before it, both sides trimmed of blanks and tabs; a later key replaces an earlier one.
Info parseDiskutilInfo(const QString &output);
// `df -m` output: the second line's size and available columns become "Total Space MB" and
// "Free Space MB". Output of fewer lines or columns changes nothing.
void applyDfOutput(Info &info, const QString &output);
// An optional sign and decimal digits that fit 64 bits; 0 for anything else.
qint64 readInteger(const QString &text);

// The record for the volume `name` mounted at `path`; missing keys give "Unknown", empty
// identifiers and zero sizes. has_marker is read from the volume.
Drive driveFrom(const QString &name, const QString &path, const Info &info);
// The card's detail line: "<fs> · <protocol> · <total size> total", the size as the shared byte
// formatter writes it.
QString detailLine(const Drive &drive);
// False for internal volumes and Time Machine ones.
bool isVisible(const Drive &drive);
QList<Drive> visibleDrives(const QList<Drive> &drives);

// Runs diskutil and df for `path`, each as one argument list with no shell. Blocks: off the
// main thread only. Never fails: a tool that cannot start or says nothing useful adds nothing.
Info runDiskutil(const QString &path);
// The mount points to describe, in listing order: each volume root's names (a leftover
// folder is not a drive), then the configured drive when it is mounted elsewhere. None when
// no root could be listed and no configured drive is mounted.
std::optional<QStringList> volumePaths();
// Whether a mount or unmount at `mountPoint` can change volumePaths(): a name right under a
// volume root, or the configured drive.
bool concerns(const QString &mountPoint);
// volumePaths() described one after another. Blocks.
std::optional<QList<Drive>> scan();
// scan() on the thread pool; `done` runs on the calling thread unless `context` is gone.
void scanInBackground(QObject *context, std::function<void(const std::optional<QList<Drive>> &)> done);

} // namespace DriveScan
