#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// Which folder a path names, told by what is there (the device and inode of the folder and of
// each folder holding it) rather than by its spelling: through a link, a bind mount or, on a
// drive that ignores case and normalisation, a variant of the name, two paths still name one
// folder. Parts of a path not there yet are compared by name, case and normalisation folded.
// Blocks on the file system: background tasks, or a decision about one move.
namespace FolderIdentity
{

// The names leading from `root` down to `path` when `path` is the folder `root` names (empty)
// or lies inside it; none otherwise.
std::optional<QStringList> below(const QString &path, const QString &root);
// `path` is `root` or inside it.
bool within(const QString &path, const QString &root);
// One of the two is the other or inside it.
bool overlap(const QString &a, const QString &b);
// The two name one folder.
bool same(const QString &a, const QString &b);

} // namespace FolderIdentity
