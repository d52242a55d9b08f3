#pragma once

#include <optional>

#include <QString>

// Facts about files and the volumes that hold them, answered by the kernel.
namespace FileFacts
{

// The mount point of the volume that holds the path: the last folder on the way
// up whose device is still the path's own. None when the path cannot be examined.
std::optional<QString> volumeRoot(const QString &path);

// Whether names on the path's volume are case-sensitive, as the file system
// itself declares it (its type, and for ext4 and tmpfs the folder's casefold
// flag). None for file systems that declare nothing we know of.
std::optional<bool> reportsCaseSensitiveNames(const QString &path);

// Whether this process may create entries in the folder (access(2) with W_OK,
// so a read-only mount answers no even to root).
bool isWritable(const QString &path);

} // namespace FileFacts
