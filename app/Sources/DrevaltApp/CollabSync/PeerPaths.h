#pragma once

#include <optional>

#include <QString>

// Paths a partner names relative to a pair's folder. The partner is another machine: its
// relative path is checked before anything here acts on it.
namespace PeerPaths
{

// Whether `rel` is a plain relative path: not empty, not absolute, no NUL, and no empty, "."
// or ".." component.
bool isPlainRelative(const QString &rel);

// The item `rel` names below `root`, as a path under the root's real path, when `rel` is plain
// and every component on the way is a real folder of the root's volume (no link, no mount
// point). The last component may be a link, which is then the item itself, never followed.
// None when the root is gone or the item does not exist. Names that are not UTF-8 are held as
// decodeNativeName gives them, and reached by their bytes.
std::optional<QString> existingItemBelow(const QString &root, const QString &rel);

} // namespace PeerPaths
