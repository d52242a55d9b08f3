#pragma once

#include <optional>

#include <QString>

// This computer's folder on the current drive (the status file's, else the default drive
// path), standardised. Reads the status file.
QString currentPerMacFolder();

// Whether the standardised path lies below the standardised folder, not at it.
bool isStrictlyBelow(const QString &standardized, const QString &folder);

// May the tree at `path` be removed? Never a relative path, a path with "..", a system
// root, the home folder or a mount point; with `requireManagedFolder`, only a path strictly
// below this computer's folder on the current drive (the status file's drive, else
// /Volumes/NVMe). Reads the status file for that, nothing else.
bool isSafeRemovalTarget(const QString &path, bool requireManagedFolder);
