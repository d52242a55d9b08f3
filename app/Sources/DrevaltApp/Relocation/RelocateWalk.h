#pragma once

#include <optional>

#include <QString>

// The outcome of one relink walk over a moved source.
struct RelocateResult {
    int relinked = 0; // regular files replaced by a link (1 for a relinked single file)
    int skipped = 0; // folders, links and special files, left alone
    int errors = 0; // problems; 1 when the walk cannot start
    std::optional<QString> errorText; // the problems joined with "; ", or why the walk could not start
    bool singleFile = false;

    friend bool operator==(const RelocateResult &, const RelocateResult &) = default;
};

// Replaces every regular file below `source` by an absolute link to its copy at
// `destination` + "/" + its relative path; folders and links stay. A single-file source
// becomes one link to `destination`. Stops after five problems; a folder it cannot read is
// counted as skipped and its contents stay as they are. Blocks: background tasks only.
RelocateResult relocateWalk(const QString &source, const QString &destination);

// Files of the copy at `destination` whose path below `source` holds nothing at all, in a
// folder the source still has: what a relink stopped between removing a file and linking it
// left behind. With `make`, each gets its link to the copy. The count found (or made).
// Blocks: background tasks only.
int missingLinks(const QString &source, const QString &destination, bool make);

// Writes out everything still cached for the file system that holds `copy` (syncfs), so that
// no source is removed while its copy exists only in memory. The reason when it failed.
// Blocks: background tasks only.
std::optional<QString> flushCopyToDrive(const QString &copy);

// Whether the file system at `path` is still mounted but can no longer write (a drive that
// failed or was pulled while its mount lingers: every write and flush answers EIO). Blocks,
// as it writes out what is cached there: background tasks, or a step that is failing anyway.
bool driveRefusesWrites(const QString &path);
