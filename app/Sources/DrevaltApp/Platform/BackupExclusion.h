#pragma once

#include <QString>

// Keeps a private folder out of backups. On macOS each file carries the excluded-from-backup
// resource value; Linux backup tools (borg, restic, tar --exclude-caches, Déjà Dup through
// duplicity) honour a CACHEDIR.TAG in the folder instead, so the whole folder is marked.
// Callers pass only folders that hold nothing but their own private files.
namespace BackupExclusion
{

// True when the folder is marked (or already was).
bool excludeFolder(const QString &folder);
// True when the folder carries a valid mark.
bool isExcluded(const QString &folder);

} // namespace BackupExclusion
