#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QUuid>

#include "Relocation/MoveManifest.h"

// The removal guard's test for relocated copies: a copy on the drive whose original is now
// links into it, or gone, is the only copy of those files, so no overwrite or clean-up may take
// it, nor a tree around it. Blocks (it walks trees): background tasks only.
namespace RelocatedCopyGuard
{

// The kernel's name of the mark an application move leaves on its copy.
inline constexpr const char *kRelocatedAttribute = "user.com.velmora.relocated";

// Whether the folder at `source`, or anything below it, is a link to `target` or into it.
bool linksInto(const QString &source, const QString &target);

// The listed jobs' records and, after them, those of the manifest folder not listed.
std::vector<MoveManifest> withStoredRecords(std::vector<MoveManifest> listed);

// What counts as a copy in use: the only copy of its files (its original links into it or is
// gone), or only one its original still links into, whose links would dangle without it.
enum class Use { OnlyCopy, LinkedTo };

// The first relocated copy at `tree`, inside it or around it, or none. A copy counts when one of the
// `records` (move manifests; `exceptJob`'s own is passed over) names it (a copy around the
// tree counts wherever it lies, in the drive's layout or not), as the copy of a move
// to the drive whose source is now a link into it, holds links into it or is gone, or as the
// source of a move back still under way; when the inventory's drive walk would find it (a
// folder of this computer's drive layout whose source location links into it or is gone); or
// when it carries the relocated mark. With `LinkedTo`, a copy whose original is gone counts not.
std::optional<QString> relocatedCopyWithin(const QString &tree,
    const std::vector<MoveManifest> &records,
    const QUuid &exceptJob,
    Use use = Use::OnlyCopy);

} // namespace RelocatedCopyGuard
