#pragma once

#include <QString>

#include "Platform/Result.h"

// The engine's file-manager operations on bundles and the places around them. Each failure
// carries one sentence naming the item and the system's reason, the text the engine records
// and logs as the error's description. Paths are taken as given; links are never followed
// into what they point to, except where a name says so.
namespace EngineFiles
{

using Outcome = Result<void, QString>;

// Something is at the path, judged through a final link (a dangling link is nothing).
bool exists(const QString &path);
// The item at the path is itself a symbolic link.
bool isSymlink(const QString &path);
// A folder is at the path, judged through a final link.
bool isDirectory(const QString &path);
// The current user may write the item (through a final link).
bool isWritable(const QString &path);

// The folder and every missing parent (0755, as the file manager makes them).
Outcome createFolders(const QString &path);
// Removes the item: a link or file itself, a folder with everything below it (no link is
// followed). Nothing at the path, not even a dangling link, is a failure.
Outcome removeItem(const QString &path);
// The same, with a folder's files unlinked on several threads: on a busy disk each unlink
// waits for the disk by itself, and a bundle holds thousands of files.
Outcome removeItemOnThreads(const QString &path);
// Moves the item; fails when something is already at `to`. Across volumes it is copied
// (modes, times, links, attributes) and the original removed once the copy is whole.
Outcome moveItem(const QString &from, const QString &to);
// A symbolic link at `path` whose target is `target`.
Outcome createSymlink(const QString &path, const QString &target);
// The target text of the link at the path; empty when it is not a link or cannot be read.
QString readLink(const QString &path);

// An absolute path that, with "." and ".." resolved, lies inside one of the application
// folders (/Applications, ~/Applications, Setapp, Utilities). Text only.
bool isCanonicalAppPath(const QString &path);

} // namespace EngineFiles
