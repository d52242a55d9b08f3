#pragma once

#include <optional>

#include <QString>

// This computer's folder on the current drive (the status file's, else the default drive
// path), standardised. Reads the status file.
QString currentPerMacFolder();

// Whether the standardised path lies below the standardised folder, not at it.
bool isStrictlyBelow(const QString &standardized, const QString &folder);

// Whether every component of `path` below `root` that exists, the last one aside, is a real
// folder (no link) on root's device, and the last one is on that device too; false when the
// path is not strictly below root, true when root does not exist.
bool isRealFolderChainBelow(const QString &root, const QString &path);

// May the tree at `path` be removed? Never a relative path, a path with "..", a system
// root, the home folder or a mount point; with `requireManagedFolder`, only a path strictly
// below this computer's folder on the current drive (the status file's drive, else
// /Volumes/NVMe), every existing component below the drive a real folder of the drive.
// Reads the status file for that, nothing else.
bool isSafeRemovalTarget(const QString &path, bool requireManagedFolder);
