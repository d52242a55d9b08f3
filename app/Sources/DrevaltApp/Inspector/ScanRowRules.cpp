/*
 * Decides which control and size colour a scanned folder gets. trailing() tests a running move
 * first, then isMovable(), then the denylist, and the first match wins.
 */
#include "Inspector/ScanRowRules.h"

#include "AppCatalogue/AppDataDenylist.h"

using namespace Qt::StringLiterals;

namespace ScanRowRules
{

bool isInsideRelocated(const QString &path, const QSet<QString> &relocatedSources)
{
    if (relocatedSources.contains(path))
        return true;
    // Every ancestor of the path, shortest last.
    for (qsizetype slash = path.lastIndexOf(u'/'); slash > 0; slash = path.lastIndexOf(u'/', slash - 1)) {
        if (relocatedSources.contains(path.left(slash)))
            return true;
    }
    return false;
}

bool isMovable(const StorageScan::Row &row, const QSet<QString> &relocatedSources)
{
    return row.actionable && row.sizeBytes >= kSmallestMovableSize && !isInsideRelocated(row.path, relocatedSources)
        && !AppDataDenylist::shared().verdict(row.path).isDenied();
}

Trailing trailing(const StorageScan::Row &row, const QSet<QString> &relocatedSources, bool moveInFlight)
{
    if (moveInFlight)
        return { Control::Moving, u"Move in progress — click to re-open the progress dialog."_s };
    if (isMovable(row, relocatedSources))
        return { Control::MoveToDrive, u"Relocate this folder to NVMe (will create a symlink)"_s };
    const DenylistVerdict verdict = AppDataDenylist::shared().verdict(row.path);
    // The entry is read only after isDenied() has confirmed a match.
    if (verdict.isDenied())
        return { Control::Protected, verdict.entry->reason };
    return {};
}

SizeTone sizeTone(qint64 bytes)
{
    // Limits are exclusive and run from the largest down: exactly 1,000,000,000 bytes is still
    // Accent.
    if (bytes > 5'000'000'000)
        return SizeTone::Red;
    if (bytes > 1'000'000'000)
        return SizeTone::Orange;
    if (bytes > 100'000'000)
        return SizeTone::Accent;
    return SizeTone::Secondary;
}

} // namespace ScanRowRules
