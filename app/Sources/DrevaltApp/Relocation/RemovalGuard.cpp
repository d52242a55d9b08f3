#include "Relocation/RemovalGuard.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "Foundation/PerMacFolder.h"
#include "Foundation/StateFiles.h"
#include "Platform/DrivePresence.h"
#include "Platform/ProtectedLocations.h"

using namespace Qt::StringLiterals;

QString currentPerMacFolder()
{
    return standardizedPath(perMacFolder(standardizedPath(drivePath())));
}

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
    // Managed means strictly below this computer's folder on the current drive: that folder
    // itself, the drive root and the state root each hold far more than one move's copy, and
    // a folder of the same name elsewhere is not this drive's.
    if (!requireManagedFolder)
        return true;
    // Strictly below, and reached through real folders of the drive only: a link on the way
    // (a planted one, or a relocated folder's) would lead the removal somewhere else.
    const QString perMac = currentPerMacFolder();
    return isStrictlyBelow(standardized, perMac) && isRealFolderChainBelow(QFileInfo(perMac).path(), standardized);
}
