// Which unended move a new one would collide with: two moves of one folder, or of folders one
// inside the other, would each take the other's copy for its own. Folders are told apart by
// what they are, never by how a path spells them, and the records are read from disk at the
// moment of asking, whichever process wrote them.
#include "Relocation/LocalFolderMover.h"

#include <set>

#include "Relocation/FolderIdentity.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverShared.h"
#include "Relocation/MoverTexts.h"

using namespace Qt::StringLiterals;
using namespace MoverShared;

namespace
{

// Enough for every unended move that might overlap a new one; bounds the take-up of dead jobs.
constexpr int kMostDeadJobsTakenUp = 64;

bool touches(const MoveManifest &other, const QString &path)
{
    return FolderIdentity::overlap(path, other.src) || FolderIdentity::overlap(path, other.finalDst);
}

} // namespace

std::vector<MoveManifest> LocalFolderMover::unendedMoves() const
{
    // A listed job is as this process holds it; any other is as its file says now: a job of a
    // process that died is nobody's yet still unended, and one another process began a moment
    // ago is listed nowhere here. An ended job whose rsync or cleanup still runs (a cancel
    // during the cleanup) counts until they end, by its claim where another process runs them.
    const auto runsOn = [this](const QUuid &id) {
        return m_processes.contains(id) || m_cleanupTasks.contains(id) || m_claims.heldElsewhere(id);
    };
    std::vector<MoveManifest> unended;
    std::set<QUuid> listed;
    for (const MoveJob &job : m_jobs) {
        listed.insert(job.id());
        if (!isTerminal(job.manifest.phase) || runsOn(job.id()))
            unended.push_back(job.manifest);
    }
    for (MoveManifest &stored : ManifestStore::loadAll()) {
        if (!listed.contains(stored.id) && (!isTerminal(stored.phase) || runsOn(stored.id)))
            unended.push_back(std::move(stored));
    }
    return unended;
}

std::optional<MoveManifest> LocalFolderMover::overlappingMove(const QString &source, const QString &finalDst) const
{
    for (MoveManifest &other : unendedMoves()) {
        if (touches(other, source) || touches(other, finalDst))
            return std::move(other);
    }
    return std::nullopt;
}

std::optional<QString> LocalFolderMover::busyWith(const QString &source, const QString &finalDst) const
{
    if (const std::optional<MoveManifest> other = overlappingMove(source, finalDst))
        return MoverTexts::busyPathMessage(source, other->src, other->finalDst);
    return std::nullopt;
}

std::optional<MoveManifest> LocalFolderMover::unendedMoveTouching(const QString &path) const
{
    for (MoveManifest &other : unendedMoves()) {
        if (touches(other, path))
            return std::move(other);
    }
    return std::nullopt;
}

std::variant<std::monostate, QUuid, QString> LocalFolderMover::unendedCollision(const QString &source,
    const QString &finalDst,
    MoveConflictPolicy policy,
    bool links)
{
    for (int taken = 0; taken <= kMostDeadJobsTakenUp; ++taken) {
        const std::optional<MoveManifest> other = overlappingMove(source, finalDst);
        if (!other)
            return std::monostate {};
        const QString busy = MoverTexts::busyPathMessage(source, other->src, other->finalDst);
        // Listed here, or claimed by a process still running: that job goes on alone.
        if (indexOf(other->id) || !m_claims.claim(other->id))
            return busy;
        // The job of a process that died, now claimed: taken up as a start would take it up,
        // from what its file holds now.
        log(MoverLogLine::Source::Info, u"taking up the unended move of "_s + other->src + u" left by a process that ended"_s, other->id);
        restoreJobs({ *other }, false);
        const std::optional<MoveJob> resumed = job(other->id);
        // Refused as its record reads now, or ended meanwhile: it is no reason to wait.
        if (!resumed || isTerminal(resumed->manifest.phase))
            continue;
        const MoveManifest &manifest = resumed->manifest;
        if (manifest.conflictPolicy == policy && manifest.replaceSourceWithSymlink == links
            && FolderIdentity::same(source, manifest.src) && FolderIdentity::same(finalDst, manifest.finalDst))
            return manifest.id;
        return busy;
    }
    return MoverTexts::busyPathMessage(source, source, finalDst);
}
