#pragma once

#include <optional>

#include <QString>

// The drive's mount path from the service status file (nvme_path); nothing when the file,
// the key or its text is missing, malformed or empty. Existence is not tested.
std::optional<QString> currentDrivePath();

// May the tree at `path` be removed? Never a relative path, a path with "..", a system
// root, the home folder or a mount point; with `requireManagedFolder`, only a path inside
// this computer's folder on a drive or inside ~/.velmora.
bool isSafeRemovalTarget(const QString &path, bool requireManagedFolder);
