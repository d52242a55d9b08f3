#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QUuid>

// Zip backups of relocated bundles on the drive, <per-Mac folder>/AppBackups/<ID>.zip, kept
// for apps that update themselves in place, and their restore over a damaged copy. Each call
// blocks its caller until the copy tool ends (never the main thread), never throws or logs.
namespace AppBackup
{

// Where the backup of the drive copy `nvmePath` lives; none unless the copy's grandparent is
// inside a managed root or names a per-Mac folder.
std::optional<QString> backupURL(const QString &nvmePath, const QUuid &manifestID);
// Makes the archive (the bundle folder at its top level) and returns its path; none, with
// nothing left behind, when it could not be made.
std::optional<QString> backup(const QString &nvmePath, const QUuid &manifestID);
// Unpacks the archive over the drive copy; true when a non-empty bundle folder is there
// afterwards. A copy outside every managed root is left alone and the answer is false.
bool restore(const QString &zipPath, const QString &nvmePath);
// Deletes the archive; nothing for no path or an empty one, a folder, or a path outside every
// managed root.
void removeItem(const std::optional<QString> &path);
// Runs the program (no shell, output discarded) and waits; true when it started and exited 0.
bool runTool(const QString &program, const QStringList &arguments);

} // namespace AppBackup
