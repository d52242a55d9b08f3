#include "Foundation/PerMacFolder.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Foundation/StateFiles.h"
#include "Platform/HostNames.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kPrefix = "VELM-"_L1;
constexpr auto kFallbackName = "Mac"_L1;
constexpr auto kLocalSuffix = ".local"_L1;
constexpr auto kNeverIndexMarker = ".metadata_never_index"_L1;

} // namespace

QString perMacFolderName()
{
    QString name = HostNames::computerName();
    if (name.endsWith(kLocalSuffix))
        name.chop(kLocalSuffix.size());
    name.replace(u' ', u'-');
    name.remove(u'\'');
    name.remove(QChar(0x2019));
    name.remove(u'"');
    while (name.contains(u"--"_s))
        name.replace(u"--"_s, u"-"_s);
    qsizetype start = 0;
    qsizetype end = name.size();
    while (start < end && name[start] == u'-')
        ++start;
    while (end > start && name[end - 1] == u'-')
        --end;
    name = name.sliced(start, end - start);
    return name.isEmpty() ? kFallbackName.toString() : name;
}

QString perMacFolder(const QString &base)
{
    return base + u"/"_s + kPrefix + perMacFolderName();
}

namespace
{

// Absolute with no empty, "." or ".." component and no trailing slash: its own standard form.
// Walks over many links meet mostly such paths, and this spares them the split and join.
bool alreadyStandardized(QStringView path)
{
    if (path == u"/")
        return true;
    if (path.isEmpty() || path.front() != u'/' || path.back() == u'/')
        return false;
    for (qsizetype at = 0; at < path.size();) {
        qsizetype next = path.indexOf(u'/', at + 1);
        if (next < 0)
            next = path.size();
        const QStringView component = path.sliced(at + 1, next - at - 1);
        if (component.isEmpty() || component == u"." || component == u"..")
            return false;
        at = next;
    }
    return true;
}

} // namespace

QString standardizedPath(const QString &path)
{
    if (alreadyStandardized(path))
        return path;
    QString expanded = path;
    if (expanded == u"~"_s || expanded.startsWith(u"~/"_s))
        expanded = QDir::homePath() + expanded.mid(1);
    if (!expanded.startsWith(u'/'))
        return expanded;
    QStringList parts;
    for (const QString &component : expanded.split(u'/', Qt::SkipEmptyParts)) {
        if (component == u"."_s)
            continue;
        if (component == u".."_s) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(component);
    }
    return u'/' + parts.join(u'/');
}

bool isInPerMacFolder(const QString &path)
{
    const QString standardized = standardizedPath(path);
    if (!standardized.startsWith(u'/'))
        return false;
    const QString folder = u"/"_s + kPrefix + perMacFolderName();
    if (standardized.contains(folder + u'/') || standardized.endsWith(folder))
        return true;
    const QString stateRoot = standardizedPath(QDir::homePath() + u"/.velmora"_s);
    return standardized == stateRoot || standardized.startsWith(stateRoot + u'/');
}

bool isAppCopyPlace(const QString &path)
{
    const QString standardized = standardizedPath(path);
    if (!standardized.startsWith(u'/') || standardized == u"/"_s)
        return false;
    const QString folder = u"/"_s + kPrefix + perMacFolderName();
    if (standardized.endsWith(folder))
        return false;
    const qsizetype inside = standardized.indexOf(folder + u'/');
    // Another computer's folder on a shared drive holds that computer's copies, never this one's.
    const QStringList parts = standardized.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].startsWith(kPrefix) && (inside < 0 || parts[i] != folder.mid(1)))
            return false;
    }
    const QString drive = standardizedPath(drivePath());
    if (drive.startsWith(u'/') && isStrictlyBelow(standardized, drive)) {
        // A link on the way (an Apps folder made a link to ".") leads to another place than
        // the path spells; so does the item itself being a link.
        struct stat facts {
        };
        if (!isRealFolderChainBelow(drive, standardized)
            || (::lstat(QFile::encodeName(standardized).constData(), &facts) == 0 && S_ISLNK(facts.st_mode)))
            return false;
    }
    if (inside >= 0) {
        const QString rest = standardized.mid(inside + folder.size() + 1);
        const QString name = rest.startsWith(u"Apps/"_s) ? rest.mid(5) : QString();
        return !name.isEmpty() && !name.contains(u'/') && name != u"."_s && name != u".."_s;
    }
    // A folder above this computer's folder on any volume it is known on, or the state root.
    const QString stateRoot = standardizedPath(QDir::homePath() + u"/.velmora"_s);
    for (const QString &held : { standardizedPath(perMacFolder(drivePath())), stateRoot }) {
        if (held == standardized || held.startsWith(standardized + u'/'))
            return false;
    }
    return true;
}

void clearNeverIndexMarker(const QString &folder)
{
    const QString marker = folder + u'/' + kNeverIndexMarker;
    if (QFileInfo(marker).isSymLink() || QFileInfo::exists(marker))
        QFile::remove(marker);
}

QString ensurePerMacFolder(const QString &base)
{
    const QString folder = perMacFolder(base);
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    clearNeverIndexMarker(folder);
    return folder;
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
