/*
 * Checks a relative path as text, then walks it on disk from the root's real path. Each component
 * is examined with lstat before the next is added, so a link is noticed and not passed through.
 * The result describes the disk at the time of the walk, so callers still check what they open.
 */
#include "CollabSync/PeerPaths.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "Platform/NativeNames.h"

namespace PeerPaths
{

bool isPlainRelative(const QString &rel)
{
    if (rel.isEmpty() || rel.startsWith(u'/') || rel.contains(QChar(u'\0')))
        return false;
    // Splitting keeps empty parts, so "a//b" and "a/" are refused along with "a/../b".
    for (const QStringView component : QStringView(rel).split(u'/')) {
        if (component.isEmpty() || component == u"." || component == u"..")
            return false;
    }
    return true;
}

std::optional<QString> existingItemBelow(const QString &root, const QString &rel)
{
    if (!isPlainRelative(rel))
        return std::nullopt;
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    struct stat rootStat {};
    // Supplies the device number that each component is compared with.
    if (realRoot.isEmpty() || ::stat(QFile::encodeName(realRoot).constData(), &rootStat) != 0
        || !S_ISDIR(rootStat.st_mode))
        return std::nullopt;
    const QStringList components = rel.split(u'/');
    QString path = realRoot;
    for (qsizetype i = 0; i < components.size(); ++i) {
        path += u'/' + components[i];
        struct stat item {};
        // A name that is not UTF-8 is held as its bytes' escapes: reached by exactly those bytes.
        if (::lstat(encodeNativePath(path).constData(), &item) != 0)
            return std::nullopt;
        const bool last = i == components.size() - 1;
        if (S_ISLNK(item.st_mode)) {
            if (!last)
                return std::nullopt;
            // A link in last place is accepted without looking at its destination, which may be
            // missing or on another volume.
            continue;
        }
        // Another volume mounted inside the folder is not the pair's to change.
        if (item.st_dev != rootStat.st_dev)
            return std::nullopt;
        if (!last && !S_ISDIR(item.st_mode))
            return std::nullopt;
    }
    return path;
}

} // namespace PeerPaths
