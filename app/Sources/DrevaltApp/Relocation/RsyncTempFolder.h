#pragma once

#include <optional>

#include <QString>

#include "Relocation/MoveManifest.h"

// rsync writes each file it copies to a temporary and renames it into place once whole; a copy
// killed in between leaves the temporary among the files it was copying into, where nothing
// tells it from the user's own. A move's rsync runs write theirs into a folder of the job's own
// instead, beside the copy on the same volume (the rename stays one step), known by the identity
// its manifest records.
namespace RsyncTempFolder
{

// <dstParent>/.vl-rsync-<job id>
QString pathOf(const MoveManifest &manifest);
// Makes the job's folder (0700, never over anything at its name), or takes again the one the
// manifest records, emptied of what an earlier run left in it, and records its identity in
// `manifest` (journal it before any copy); where no folder can be made at all, records none.
// The reason when something else stands at its name.
std::optional<QString> claim(MoveManifest &manifest);
// The rsync option that puts temporaries into the job's folder; none when the folder at its
// name is not the one recorded.
std::optional<QString> option(const MoveManifest &manifest);
// Removes the job's folder when it is the one recorded: its files and links, then the folder,
// never following a link. Blocks: background tasks only.
void remove(const MoveManifest &manifest);
// Removes from `copy` what an rsync copying `source` into it left there before its temporaries
// had a folder of their own, as far as it is provably rsync's: a file `.<name>.XXXXXX` of one
// link, owner-only mode, beside which the source holds a file `name` and nothing of its own name.
// Anything else stays. Blocks: background tasks only.
void removeStrayTemporaries(const QString &copy, const QString &source);

} // namespace RsyncTempFolder
