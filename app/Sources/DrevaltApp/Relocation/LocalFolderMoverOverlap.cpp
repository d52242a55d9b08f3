// Which unended move a new one would collide with: two moves of one folder, or of folders one
// inside the other, would each take the other's copy for its own.
#include "Relocation/LocalFolderMover.h"

#include "Foundation/PerMacFolder.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverShared.h"
#include "Relocation/MoverTexts.h"

using namespace MoverShared;

namespace
{

bool pathsOverlap(const QString &a, const QString &b)
{
    return isUnder(a, b) || isUnder(b, a);
}

} // namespace

std::vector<MoveManifest> LocalFolderMover::unendedMoves() const
{
    std::vector<MoveManifest> unended;
    for (const MoveJob &job : m_jobs) {
        if (!isTerminal(job.manifest.phase))
            unended.push_back(job.manifest);
    }
    for (const QUuid &id : m_claims.heldByOthers()) {
        if (std::optional<MoveManifest> manifest = ManifestStore::load(id); manifest && !isTerminal(manifest->phase))
            unended.push_back(std::move(*manifest));
    }
    return unended;
}

std::optional<QString> LocalFolderMover::busyWith(const QString &source, const QString &finalDst) const
{
    const QString src = standardizedPath(source);
    const QString dst = standardizedPath(finalDst);
    for (const MoveManifest &other : unendedMoves()) {
        const QString otherSrc = standardizedPath(other.src);
        const QString otherDst = standardizedPath(other.finalDst);
        if (pathsOverlap(src, otherSrc) || pathsOverlap(src, otherDst) || pathsOverlap(dst, otherSrc)
            || pathsOverlap(dst, otherDst))
            return MoverTexts::busyPathMessage(source, other.src, other.finalDst);
    }
    return std::nullopt;
}

std::optional<MoveManifest> LocalFolderMover::unendedMoveTouching(const QString &path) const
{
    const QString standardized = standardizedPath(path);
    for (MoveManifest &other : unendedMoves()) {
        if (pathsOverlap(standardized, standardizedPath(other.src))
            || pathsOverlap(standardized, standardizedPath(other.finalDst)))
            return std::move(other);
    }
    return std::nullopt;
}
