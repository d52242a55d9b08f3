#pragma once

#include <optional>

#include <QString>

#include "Relocation/MoveManifest.h"

// A move back fills a staging folder beside the original and puts it in the original's place
// only once it is verified: until then the original stays whole, whatever happens to the
// drive it copies from.
namespace MoveBackStaging
{

// The staging path of a move from the drive at `drive` to a place off it; none for other moves.
std::optional<QString> stagingOf(const MoveManifest &manifest, const QString &drive);
// Where the job's rsync writes and its checks look: the staging of a move back, else `finalDst`.
QString copyTarget(const MoveManifest &manifest);
// Starts the staging as a copy of what is at the original (its files hard-linked, so the
// original is never written), or empty when nothing is there; a staging already begun is kept.
// `temporaries`: the job's rsync option for its temporaries (RsyncTempFolder), when it has one.
// The reason when it cannot be made. Blocks: background tasks only.
std::optional<QString> prepare(const QString &staging,
    const QString &original,
    bool folder,
    const QString &rsync,
    const std::optional<QString> &temporaries);
// Exchanges the verified staging with the original in one step, carries over what was added to
// the original meanwhile and removes the rest of it. Before the exchange, the temporaries an
// rsync killed before they had a folder of their own left in the staging go (`copied` is what
// it copied). Repeatable after a crash at any point. The reason when the copy could not be put
// in place. Blocks: background tasks only.
std::optional<QString> swapIn(const QString &staging,
    const QString &original,
    const QString &copied,
    const QString &rsync,
    const QString &rm,
    const std::optional<QString> &temporaries);

// Removes the staging of a move back that ended before its copy took the original's place.
// Blocks: background tasks only.
void discard(const QString &staging, const QString &original, const QString &rm);

// Where a rollback sets the mover's tree of links at `original` aside while the folder's copy
// comes back into its place: .<name>.vl-rollback-<new identifier> beside it.
QString rollbackSetAsidePath(const QString &original);
// Removes the links of a tree and then its folders; a file or anything else stays, and so do
// the folders that hold it. Blocks: background tasks only.
void removeLinkTree(const QString &folder);
// Once a move back has brought `original` home, the trees of links that rollbacks set aside
// beside it are what a rollback stopped before its end (a killed process) left: they go, by
// removeLinkTree, so that nothing but links ever goes. Blocks: background tasks only.
void removeRollbackSetAsides(const QString &original);

} // namespace MoveBackStaging
