#include "Relocation/RemovalGuard.h"

#include <QDir>
#include <QStringList>

#include "Foundation/PerMacFolder.h"
#include "Foundation/StateFiles.h"
#include "Platform/DrivePresence.h"
#include "Platform/ProtectedLocations.h"

using namespace Qt::StringLiterals;

bool isSafeRemovalTarget(const QString &path, bool requireManagedFolder)
{
    QString expanded = path;
    if (expanded == u"~"_s || expanded.startsWith(u"~/"_s))
        expanded = QDir::homePath() + expanded.mid(1);
    // ".." is refused before the text is standardised: resolving it by text alone could
    // step back out of a link and name another tree than the one the caller means.
    if (expanded.split(u'/').contains(u".."_s))
        return false;
    const QString standardized = standardizedPath(expanded);
    if (!standardized.startsWith(u'/'))
        return false;
    const QStringList roots = ProtectedLocations::neverRemovedRoots();
    if (roots.contains(standardized) || standardized == standardizedPath(QDir::homePath()))
        return false;
    // Removing a mount point would empty a whole volume.
    if (Platform::isDrivePresent(standardized))
        return false;
    return !requireManagedFolder || isInPerMacFolder(standardized);
}
