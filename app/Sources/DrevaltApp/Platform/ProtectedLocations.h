#pragma once

#include <QStringList>

// Files the system guards behind its full-disk permission: opening any of them
// proves the permission was granted.
namespace ProtectedLocations
{

// False where the system has no such permission (Linux): everything the user
// may read is readable, so the application counts as granted.
//
// Test builds only: VELMORA_TEST_FDA_PROBES, a list of paths separated by ':', turns the
// gate on with those paths as the locations to try (an empty list: none opens).
bool hasFullDiskAccessGate();

// The locations to try, in order, with `home` for the user's home folder.
QStringList fullDiskAccessProbes(const QString &home);

// Folders that no removal may ever target: the macOS system roots, and here the Linux
// ones beside them (/home standing for /Users).
QStringList neverRemovedRoots();

} // namespace ProtectedLocations
