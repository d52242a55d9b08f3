#pragma once

#include <optional>

#include <QByteArray>
#include <QSet>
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

// Hidden as the file manager shows it: the name begins with "." or is listed, one name a
// line, in the .hidden file of its folder.
bool isHidden(const QString &path);
// The names the folder's .hidden file lists, as bytes; empty when it has none.
QSet<QByteArray> hiddenNames(const QString &folder);
// The same for the folder open as `folder`.
QSet<QByteArray> hiddenNamesAt(int folder);

// A package: a folder (not a link to one) whose name ends in one of the bundle suffixes
// (.app .appex .bundle .framework .plugin .kext .xpc .rtfd .pkg, any letter case).
bool isPackage(const QString &path);
// Whether a folder of that name would be a package.
bool hasPackageSuffix(const QString &name);

} // namespace FileFacts
