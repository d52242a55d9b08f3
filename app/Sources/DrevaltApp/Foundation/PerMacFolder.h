#pragma once

#include <QString>

// Everything the application puts on a shared drive lives in a folder of this
// computer's own, <drive>/VELM-<computer name>. The name is read at every call,
// so a renamed computer gets its new folder at once.

// The per-computer folder name without the prefix: the computer name made
// safe for a folder ("Mac" when nothing is left).
QString perMacFolderName();

// <base>/VELM-<name>, joined as text.
QString perMacFolder(const QString &base);

// True for a path inside this computer's folder on any volume, or inside the
// application's state root ~/.velmora. Lexical: links are not resolved.
bool isInPerMacFolder(const QString &path);

// Whether `path` may be what a moved app's record names as its copy. Inside this computer's
// folder that is one item directly in its Apps folder, never the folder itself or another of
// its folders (Relocated, Offloaded, the drive-side state), which hold other moves' copies; a
// path that holds this computer's folder, or runs through another computer's folder, is never
// one. Below the drive's path it is also looked at on disk: a link on the way, or the item
// itself a link, is no copy place. Other places are left to the caller's own checks.
bool isAppCopyPlace(const QString &path);

// The folder, created when missing and cleared of a never-index marker.
// Failures are left for the caller's next file operation in it to report.
QString ensurePerMacFolder(const QString &base);

// Removes <folder>/.metadata_never_index when it is there.
void clearNeverIndexMarker(const QString &folder);

// A path standardised as text: leading ~ expanded, empty and "." components
// dropped, ".." resolved, trailing slash dropped.
QString standardizedPath(const QString &path);

// Whether the standardised path lies below the standardised folder, not at it.
bool isStrictlyBelow(const QString &standardized, const QString &folder);

// Whether every component of `path` below `root` that exists, the last one aside, is a real
// folder (no link) on root's device, and the last one is on that device too; false when the
// path is not strictly below root, true when root does not exist.
bool isRealFolderChainBelow(const QString &root, const QString &path);
