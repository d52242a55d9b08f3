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

bool isStrictlyBelow(const QString &standardized, const QString &folder)
{
    if (!folder.startsWith(u'/'))
        return false;
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return standardized.size() > prefix.size() && standardized.startsWith(prefix);
}

bool isRealFolderChainBelow(const QString &root, const QString &path)
{
    const QString standardRoot = standardizedPath(root);
    const QString standardPath = standardizedPath(path);
    if (!isStrictlyBelow(standardPath, standardRoot))
        return false;
    struct stat rootFacts {
    };
    if (::stat(QFile::encodeName(standardRoot).constData(), &rootFacts) != 0)
        return true; // nothing exists below a root that is not there
    if (!S_ISDIR(rootFacts.st_mode))
        return false;
    QString current = standardRoot == u"/"_s ? QString() : standardRoot;
    const QStringList parts = standardPath.mid(current.size()).split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        current += u'/' + parts[i];
        struct stat facts {
        };
        if (::lstat(QFile::encodeName(current).constData(), &facts) != 0)
            return true; // nothing exists from here down
        // The last component may be a file or a link, which a removal takes itself; above it
        // only real folders lead on.
        const bool last = i + 1 == parts.size();
        if ((!last && (S_ISLNK(facts.st_mode) || !S_ISDIR(facts.st_mode))) || facts.st_dev != rootFacts.st_dev)
            return false;
    }
    return true;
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
