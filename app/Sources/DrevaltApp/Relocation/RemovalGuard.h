#pragma once

#include <optional>

#include <QString>

// isStrictlyBelow and isRealFolderChainBelow, which the checks here build on.
#include "Foundation/PerMacFolder.h"

// This computer's folder on the current drive (the status file's, else the default drive
// path), standardised. Reads the status file.
QString currentPerMacFolder();

// May the tree at `path` be removed? Never a relative path, a path with "..", a system
// root, the home folder or a mount point; with `requireManagedFolder`, only a path strictly
// below this computer's folder on the current drive (the status file's drive, else
// /Volumes/NVMe), every existing component below the drive a real folder of the drive.
// Reads the status file for that, nothing else.
bool isSafeRemovalTarget(const QString &path, bool requireManagedFolder);
