#pragma once

#include <optional>

#include <QString>

// May the tree at `path` be removed? Never a relative path, a path with "..", a system
// root, the home folder or a mount point; with `requireManagedFolder`, only a path inside
// this computer's folder on a drive or inside ~/.velmora.
bool isSafeRemovalTarget(const QString &path, bool requireManagedFolder);
