#pragma once

#include <QString>
#include <QStringList>

// The per-path tests that decide what a pair syncs and when a changed file is pushed.

// Whether a path relative to a pair's folder is left out of sync: one of its components is
// hidden (begins with "."), is a conflict copy ("*.conflict-*"), equals a pattern of
// `excludes` or matches one that holds "*". Patterns are matched against single components,
// so one that holds "/" matches nothing.
bool isExcludedFromSync(const QString &relPath, const QStringList &excludes);
// The same test for one component.
bool isExcludedComponent(const QString &name, const QStringList &excludes);

// A wildcard match of the whole name, case-sensitive: "*" stands for any run of characters and
// every other character for itself. Linear in the name's length, whatever the pattern.
bool globMatches(const QString &name, const QString &pattern);

// Whether some process holds the file open (`lsof -t -- <path>`, at most 2 seconds). Every
// case the probe cannot decide counts as in use (no lsof, it cannot start, it overruns), except
// output that is not UTF-8. Blocks the calling thread.
bool isFileInUse(const QString &path);

// Whether a changed file of the pair at `root` is pushed now: inside the root and not excluded,
// a regular file itself (not a link), at least `minSize` bytes, last modified 10 seconds ago or
// earlier, and not open in any process. The open-file probe runs only when all else holds.
bool isReadyToPush(const QString &path, const QString &root, const QStringList &excludes, qint64 minSize);
// How long from now until the file at `path` has gone unmodified long enough to be pushed, in
// milliseconds; 0 once it has, when it cannot be read, and when it is dated in the future (no
// wait tells when that date is reached).
qint64 msUntilSettled(const QString &path);
