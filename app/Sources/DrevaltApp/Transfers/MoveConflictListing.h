#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// Before an rclone move runs with --update, both sides are listed: rclone skips a file the
// destination holds newer, and one whose size and time match, and then deletes it from the
// source all the same although it was never sent.
namespace MoveConflictListing
{

struct Conflicts {
    QStringList paths; // source files to leave out of the run, relative to the source
    std::optional<QString> problem; // why the sides could not be compared
};

// The source files whose destination counterpart is newer, or has the same size and time but
// other bytes. Where both sides give a hash in common it decides: a newer copy with equal bytes
// lets the source's file go. Runs rclone: background threads only.
Conflicts unsentFiles(const QString &rclone, const QString &source, const QString &destination, bool file);

// A filter file that leaves each path out of the run, anchored at the source's root, its
// pattern characters escaped; none when a name holds a line break (no filter line can) or
// the file cannot be written.
std::optional<QString> writeFilter(const QStringList &paths);

} // namespace MoveConflictListing
