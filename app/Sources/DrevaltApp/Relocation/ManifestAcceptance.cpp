/*
 * Decides whether a move record read back from disk may be acted on, and answers with the reason
 * when it may not. The checks run from form to place: the raw paths first, then their standardized
 * forms against each other, then one of two directions picked by which side lies in this
 * computer's folder on the drive. The first failed check decides, and a record that fits neither
 * direction is refused at the end.
 */
#include "Relocation/ManifestAcceptance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "Foundation/PerMacFolder.h"
#include "Relocation/ChosenSourceRoots.h"
#include "Relocation/RemovalGuard.h"

using namespace Qt::StringLiterals;

namespace
{

// Compares whole path components, so "/a/../b" climbs while "/a/..b" does not. It is given the raw
// paths, before they are standardized.
bool climbs(const QString &path)
{
    return path.split(u'/').contains(u".."_s);
}

bool isAtOrBelow(const QString &standardized, const QString &folder)
{
    // Equality is a plain string comparison, so both sides must already be standardized.
    return standardized == folder || isStrictlyBelow(standardized, folder);
}

// The application's state folder and the folder of its program: never a move's source or copy.
std::optional<QString> ownFolderOverlap(const QString &standardized)
{
    QStringList own { standardizedPath(QDir::homePath() + u"/.velmora"_s) };
    // Qt needs an application object to know the program's folder; without one only the state
    // folder is compared.
    if (QCoreApplication::instance())
        own.append(standardizedPath(QCoreApplication::applicationDirPath()));
    for (const QString &folder : own) {
        // Overlap counts both ways: ~/.velmora/state lies inside an own folder, and ~ itself holds
        // one.
        if (isAtOrBelow(standardized, folder) || isStrictlyBelow(folder, standardized))
            return folder;
    }
    return std::nullopt;
}

QString refusal(const QString &why)
{
    return u"This move's record was not trusted, so nothing was done with it: "_s + why
        + u". Your files were left as they are."_s;
}

} // namespace

std::optional<QString> manifestRefusal(const MoveManifest &manifest)
{
    if (!manifest.src.startsWith(u'/') || !manifest.dstParent.startsWith(u'/') || !manifest.finalDst.startsWith(u'/'))
        return refusal(u"its paths are not absolute"_s);
    if (climbs(manifest.src) || climbs(manifest.dstParent) || climbs(manifest.finalDst))
        return refusal(u"a path in it climbs out with \"..\""_s);
    const QString src = standardizedPath(manifest.src);
    const QString dstParent = standardizedPath(manifest.dstParent);
    const QString finalDst = standardizedPath(manifest.finalDst);
    const QString name = QFileInfo(src).fileName();
    // With source /home/a/Docs and destination folder /drive/m, only /drive/m/Docs passes. A
    // source such as "/" has no last component and is refused.
    if (name.isEmpty() || finalDst != standardizedPath(dstParent + u'/' + name))
        return refusal(u"its copy "_s + manifest.finalDst + u" is not "_s + (name.isEmpty() ? u"the source"_s : name)
            + u" inside "_s + manifest.dstParent);

    const QString perMac = currentPerMacFolder();
    const QString home = standardizedPath(QDir::homePath());
    if (isAtOrBelow(dstParent, perMac)) {
        // The flag is true for the side on the drive and false for the other one; the move back
        // below passes them the other way round.
        if (!isSafeRemovalTarget(finalDst, true) || !isSafeRemovalTarget(src, false))
            return refusal(u"its source or copy is a folder that is never removed"_s);
        // Only a folder the user could have moved: one in the home folder, or one outside it
        // that a move through the application named.
        if (!isStrictlyBelow(src, home) && !ChosenSourceRoots::covers(src))
            return refusal(u"its source "_s + manifest.src
                + u" is outside the home folder and was never chosen for a move in the application"_s);
        if (const std::optional<QString> own = ownFolderOverlap(src))
            return refusal(u"its source "_s + manifest.src + u" is or holds the application's own folder "_s + *own);
        return std::nullopt;
    }
    // A move back: from this computer's folder on the drive into the home folder.
    if (isStrictlyBelow(src, perMac) && isStrictlyBelow(finalDst, home)) {
        if (const std::optional<QString> own = ownFolderOverlap(finalDst))
            return refusal(u"its copy "_s + manifest.finalDst + u" is or holds the application's own folder "_s + *own);
        // A move back merges and leaves no links: an overwrite would wipe a home folder.
        if (manifest.conflictPolicy == MoveConflictPolicy::Override || manifest.replaceSourceWithSymlink)
            return refusal(u"a move back never overwrites or links"_s);
        if (!isSafeRemovalTarget(src, true) || !isSafeRemovalTarget(finalDst, false))
            return refusal(u"its source or copy is a folder that is never removed"_s);
        return std::nullopt;
    }
    return refusal(u"its destination "_s + manifest.dstParent + u" is outside this computer's folder on the drive ("_s
        + perMac + u')');
}
