// The engine's handling of what the daemon reports from the partner: issues, deletions and
// conflicts.
#include "CollabSync/CollabSyncEngine.h"

#include <QFileInfo>

#include "CollabSync/ConflictLogStore.h"
#include "CollabSync/PeerPaths.h"
#include "CollabSync/SyncNames.h"
#include "CollabSync/SyncPairStore.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/Trash.h"
#include "Relocation/RemovalGuard.h"

using namespace Qt::StringLiterals;

namespace
{

// Deletions less than this far apart belong to one burst.
constexpr qint64 kBurstGapSeconds = 60;

// Trailing slashes go first, so “/a/Docs/” gives “Docs” instead of an empty name. A path without a
// slash comes back whole, because lastIndexOf gives -1 and the cut starts at 0.
QString lastComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString joined(const QString &root, const QString &rel)
{
    return (root.endsWith(u'/') ? root : root + u'/') + rel;
}

} // namespace

// An issue without a path is only recorded; one with a path also counts as a failure of that path
// in the pair.
void CollabSyncEngine::noteIssue(const QString &pairID, const QString &message, const std::optional<QString> &pathHint)
{
    m_options.jobs->recordIssue(JobKind::CollabSync, message, pathHint, std::nullopt);
    if (pathHint)
        noteFailure(pairID, *pathHint);
}

// Moves one item to the Trash on the partner's behalf. It acts only if a receiving pair that
// propagates deletions has exactly this root string, the burst limit is not passed and the path
// holds up on this Mac; otherwise it leaves the disk alone.
void CollabSyncEngine::applyRemoteDelete(const QString &root, const QString &rel)
{
    std::optional<SyncPair> pair;
    for (const SyncPair &candidate : m_options.store->pairs()) {
        if (candidate.localRoot == root && candidate.propagateDeletes
            && candidate.localFlow() == SyncPair::Flow::Receives) {
            pair = candidate;
            break;
        }
    }
    if (!pair)
        return;
    const QDateTime at = now();
    Counted &burst = m_deleteBurst[pair->id];
    // The gap runs from the previous deletion, not from the burst's start: 21 deletions 50 seconds
    // apart are still one burst. They are counted before the item is looked up, so deletions of
    // absent files count too.
    if (!burst.at.isValid() || burst.at.secsTo(at) > kBurstGapSeconds)
        burst.count = 0;
    burst.count += 1;
    burst.at = at;
    // The first 20 deletions go through; the 21st and later ones are skipped and each records an
    // issue. Skipped ones renew the burst's time as well, so deletions resume only after more than
    // 60 seconds without one.
    if (burst.count > deleteThreshold) {
        m_options.jobs->recordIssue(JobKind::CollabSync,
            u"The other Mac removed a lot of files from “"_s + lastComponent(root)
                + u"”. Those deletes are being skipped to be safe — open Collab Sync to review."_s,
            root, std::nullopt);
        return;
    }
    // Checked component by component from the folder's real path: a partner's path through a
    // link or a mount inside the folder would otherwise reach files outside it.
    const std::optional<QString> item = PeerPaths::existingItemBelow(root, rel);
    if (!item)
        return;
    if (!isSafeRemovalTarget(*item, false) || isInPerMacFolder(*item))
        return;
    Trash::moveToTrash(*item);
}

void CollabSyncEngine::recordConflict(
    const QString &pairID, const QString &rel, const QString &keptSide, const QString &conflictCopyPath)
{
    const qint64 atUnix = now().toSecsSinceEpoch();
    m_conflicts.prepend(Conflict { QUuid::createUuid(), pairID, rel, keptSide, conflictCopyPath, atUnix });
    // New entries go in at the front, so cutting the end drops the oldest.
    if (m_conflicts.size() > kConflictCap)
        m_conflicts.resize(kConflictCap);
    emit conflictsChanged();

    const std::optional<SyncPair> pair = m_options.store->pair(pairID);
    const QString partner = pair ? pair->partnerName : QString::fromUtf16(SyncNames::kOtherMac);
    // Only a path that stays inside the folder names a place to restore to.
    QString currentPath;
    // The path stays empty when a known pair has no such item now. For a pair no longer in the
    // store there is no root to join, so the relative path itself is logged.
    if (pair) {
        if (PeerPaths::existingItemBelow(pair->localRoot, rel))
            currentPath = joined(pair->localRoot, rel);
    } else if (PeerPaths::isPlainRelative(rel)) {
        currentPath = rel;
    }
    m_options.conflictLog->add(ConflictRecord { ConflictRecord::makeID(pairID, rel, atUnix), pairID, partner, rel,
        keptSide, conflictCopyPath, currentPath, atUnix, false });
    // Calling an empty std::function would throw, so without a deliver function the conflict is
    // only logged.
    if (m_options.deliver) {
        m_options.deliver(u"Both Macs changed a file"_s,
            partner + u": “"_s + lastComponent(rel)
                + u"” was edited on both Macs. Kept the newer version — the other is saved next to it, and you can restore it."_s,
            u"collab.conflict."_s + pairID, u"warn"_s);
    }
}
