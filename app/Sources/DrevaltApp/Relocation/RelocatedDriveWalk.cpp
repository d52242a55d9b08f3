/*
 * Walks the layout folders of the drive depth first, under a deadline, and turns folders whose
 * original place links into them or is gone into inventory items. walkPerMacFolder starts at each
 * layout root, examine acts on what classify says, and walkInto goes down one level and calls
 * examine again. classify inspects the source side alone, at the place sourceLocation works out
 * from the folder's spelling. A folder that became an item is not entered, so nothing inside a
 * found copy is reported separately. One Walk object carries deadline, known copies, counters and
 * items through the recursion.
 */
#include "Relocation/RelocatedDriveWalk.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "Foundation/PerMacFolder.h"
#include "Platform/DrivePresence.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Platform/ProtectedLocations.h"
#include "Relocation/RelocatedItemsStore.h"

#include <dirent.h>

using namespace Qt::StringLiterals;

namespace RelocatedDriveWalk
{

namespace
{

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool statOf(const QString &path, struct stat *info)
{
    return ::stat(encoded(path).constData(), info) == 0;
}

// Follows links, so a dangling link counts as not there, as does a path stat fails on for another
// reason.
bool exists(const QString &path)
{
    struct stat info {
    };
    return statOf(path, &info);
}

// The link's target as stored; none when it is no link or cannot be read.
std::optional<QString> storedTarget(const QString &path)
{
    char buffer[PATH_MAX + 1];
    // readlink writes no terminating zero, so the returned length alone marks the end of the
    // value.
    const ssize_t length = ::readlink(encoded(path).constData(), buffer, PATH_MAX);
    if (length <= 0)
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, length));
}

QString home()
{
    return standardizedPath(QDir::homePath());
}

// "/a/b" gives "/a"; "/a" and a bare "a" both give "/".
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? u"/"_s : path.left(slash);
}

// The names in a folder in the file system's order, hidden ones included. A name that does
// not survive the trip through text (not valid UTF-8) is left out: a path made from it would
// name another file or none.
std::optional<QStringList> namesIn(const QString &folder)
{
    DIR *dir = ::opendir(encoded(folder).constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw)
            continue;
        names.append(name);
    }
    ::closedir(dir);
    return names;
}

// Refers to the caller's set and diagnostic, so it must not outlive the walkPerMacFolder call that
// builds it.
struct Walk {
    QDeadlineTimer deadline;
    const std::set<QString> &known;
    ScanDiagnostic &diagnostic;
    std::vector<RelocatedItem> items;
};

// Makes up the record of a finished move from what the folder shows: its modification time stands
// in for the start, du gives the size. The id is new at each call, so the same folder found by two
// scans yields items that do not compare equal. Runs du and waits for it.
RelocatedItem walkItem(const QString &driveFolder, const QString &source, RelocatedItem::Integrity integrity)
{
    RelocatedItem item;
    MoveManifest &m = item.manifest;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m.id = QUuid::createUuid();
    m.version = 1;
    m.src = source;
    m.dstParent = parentOf(driveFolder);
    m.finalDst = driveFolder;
    m.srcSizeKB = duSizeKB(driveFolder);
    struct stat info {
    };
    m.startedAt = statOf(driveFolder, &info) ? QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, Qt::UTC) : now;
    m.updatedAt = now;
    m.phase = MovePhase::Done;
    m.fractionAtLastWrite = 1;
    m.conflictPolicy = MoveConflictPolicy::Override;
    m.replaceSourceWithSymlink = true;
    m.triggerSource = MoveTriggerSource::UserMove;
    item.integrity = integrity;
    // Intact from the caller means just "linked"; the copy itself is judged here. A non-empty
    // Relocated/Foo linked from the home folder becomes LayoutMismatch, because the layout expects
    // it under Home.
    if (integrity != RelocatedItem::Integrity::Orphaned)
        item.integrity = RelocatedItemsStore::integrity(m);
    return item;
}

void walkInto(Walk &walk, const QString &folder, Layout layout, int depth);

// Acts on the verdict for one examined folder: an item, or a walk into it.
void examine(Walk &walk, const QString &folder, Layout layout, int depth)
{
    const FolderVerdict verdict = classify(folder, layout);
    switch (verdict.kind) {
    case FolderVerdict::Kind::Linked:
        walk.items.push_back(walkItem(folder, verdict.source, RelocatedItem::Integrity::Intact));
        ++walk.diagnostic.walkActive;
        return;
    case FolderVerdict::Kind::Orphan:
        walk.items.push_back(walkItem(folder, verdict.source, RelocatedItem::Integrity::Orphaned));
        ++walk.diagnostic.walkOrphaned;
        return;
    case FolderVerdict::Kind::OrdinaryFolder:
        ++walk.diagnostic.walkUnlinked;
        break;
    case FolderVerdict::Kind::ForeignLink:
    case FolderVerdict::Kind::NoSource:
        break;
    }
    // No item itself, but a deeper folder may have been moved alone: Home/Games can be ordinary
    // while Home/Games/Foo is linked.
    walkInto(walk, folder, layout, depth);
}

void walkInto(Walk &walk, const QString &folder, Layout layout, int depth)
{
    const std::optional<QStringList> names = namesIn(folder);
    if (!names)
        return;
    for (const QString &name : *names) {
        if (name.startsWith(u'.'))
            continue;
        const QString path = folder + u'/' + name;
        struct stat followed {
        };
        struct stat own {
        };
        // stat follows links, so a link to a folder passes this test and is turned away by the
        // lstat below. Entering it could lead out of the layout or round in a circle.
        if (!statOf(path, &followed) || !S_ISDIR(followed.st_mode))
            continue;
        // An unreadable link value counts as no link.
        if (::lstat(encoded(path).constData(), &own) == 0 && S_ISLNK(own.st_mode))
            continue;
        // Once time is up the loop still runs through the remaining names but examines none of
        // them.
        if (walk.deadline.hasExpired())
            continue;
        // Layout roots have depth 0 and their children 1, so a folder at depth 12 is examined and
        // its subfolders are not.
        if (depth + 1 > kMaxDepth)
            continue;
        ++walk.diagnostic.dirsWalked;
        // A known copy is passed over with everything below it, though it has been counted as
        // walked. The set must hold standardised paths for this to match.
        if (walk.known.count(standardizedPath(path)))
            continue;
        examine(walk, path, layout, depth + 1);
    }
}

} // namespace

QString layoutName(Layout layout)
{
    switch (layout) {
    case Layout::Home:
        return u"Home"_s;
    case Layout::System:
        return u"System"_s;
    case Layout::Other:
        return u"Other"_s;
    case Layout::Relocated:
        return u"Relocated"_s;
    }
    return {};
}

std::vector<RelocatedItem> walkPerMacFolder(const QString &nvmePath,
    const std::set<QString> &knownDestinations,
    ScanDiagnostic &diagnostic,
    double limitSeconds)
{
    const QString folder = perMacFolder(nvmePath);
    if (!Platform::isDrivePresent(nvmePath) || !exists(folder))
        return {};
    Walk walk { QDeadlineTimer(qint64(limitSeconds * 1000)), knownDestinations, diagnostic, {} };
    for (Layout layout : { Layout::Home, Layout::System, Layout::Other, Layout::Relocated }) {
        const QString root = folder + u'/' + layoutName(layout);
        if (!exists(root) || walk.deadline.hasExpired())
            continue;
        ++diagnostic.dirsWalked;
        if (knownDestinations.count(standardizedPath(root)))
            continue;
        // A root has no source of its own: its path lacks the slash sourceLocation looks for after
        // the layout name, so the verdict is NoSource and the walk goes in.
        examine(walk, root, layout, 0);
    }
    if (walk.deadline.hasExpired())
        diagnostic.timedOut = true;
    // A member of a local object is not moved by a plain return, hence the explicit move.
    return std::move(walk.items);
}

// Tells the verdict from the source location: a link must name exactly this folder, a folder must
// directly hold a link to it or into it, and anything else there, such as a plain file, is treated
// like an empty place.
FolderVerdict classify(const QString &driveFolder, Layout layout)
{
    const std::optional<QString> source = sourceLocation(driveFolder, layout);
    if (!source)
        return {};
    struct stat info {
    };
    if (::lstat(encoded(*source).constData(), &info) != 0) {
        // Only a place that is plainly not there can be an orphan's: one that cannot be
        // inspected may hold the very links that still use the copy.
        if (errno != ENOENT && errno != ENOTDIR)
            return {};
        // Mode 0 is neither link nor folder, so an absent source falls through to the orphan test
        // at the end.
        info.st_mode = 0;
    }
    if (S_ISLNK(info.st_mode)) {
        const std::optional<QString> target = storedTarget(*source);
        if (!target)
            return { FolderVerdict::Kind::ForeignLink, {} };
        if (standardizedPath(*target) == standardizedPath(driveFolder))
            return { FolderVerdict::Kind::Linked, *source };
        return { FolderVerdict::Kind::ForeignLink, {} };
    }
    if (S_ISDIR(info.st_mode)) {
        if (hasLinkInto(*source, driveFolder))
            return { FolderVerdict::Kind::Linked, *source };
        return { FolderVerdict::Kind::OrdinaryFolder, {} };
    }
    // With the parent gone too, absence proves little about this folder. If Movies is missing from
    // the home folder, Home/Movies is NoSource as a protected place, and Home/Movies/Trip is
    // NoSource because its parent is missing.
    if (exists(parentOf(*source)) && !isProtectedPlace(*source))
        return { FolderVerdict::Kind::Orphan, *source };
    return {};
}

// Maps a drive folder back by text alone, so it must be spelled with the same prefix perMacFolder
// gives; the same folder named through another path yields none. None also when the drive is not
// present.
std::optional<QString> sourceLocation(const QString &driveFolder, Layout layout)
{
    const QString drive = RelocatedItemsStore::nvmePathFromStatus();
    if (!Platform::isDrivePresent(drive))
        return std::nullopt;
    const QString folder = perMacFolder(drive);
    const QString h = home();
    const auto rest = [&](const QString &name) -> std::optional<QString> {
        const QString prefix = folder + u'/' + name + u'/';
        if (!driveFolder.startsWith(prefix))
            return std::nullopt;
        return driveFolder.mid(prefix.size());
    };
    switch (layout) {
    case Layout::Home: {
        const std::optional<QString> r = rest(u"Home"_s);
        if (!r)
            return std::nullopt;
        return r->isEmpty() ? h : h + u'/' + *r;
    }
    case Layout::System:
    case Layout::Other: {
        const std::optional<QString> r = rest(layoutName(layout));
        if (!r)
            return std::nullopt;
        // System/opt/tool and Other/srv/data become /opt/tool and /srv/data: both layouts keep the
        // full path below the root.
        return u'/' + *r;
    }
    case Layout::Relocated: {
        const std::optional<QString> r = rest(u"Relocated"_s);
        // Relocated holds bare names without their origin, so only its direct children can be
        // mapped.
        if (!r || r->isEmpty() || r->contains(u'/'))
            return std::nullopt;
        const QStringList candidates { h + u"/Library/Application Support/"_s + *r,
            h + u"/Library/Caches/"_s + *r,
            h + u"/Library/"_s + *r,
            h + u'/' + *r,
            PlatformPaths::applicationsFolder() + u'/' + *r,
            PlatformPaths::systemPath(u"/Library/"_s) + *r,
            PlatformPaths::systemPath(u"/opt/"_s) + *r,
            PlatformPaths::systemPath(u"/usr/local/"_s) + *r };
        for (const QString &candidate : candidates) {
            // The name could have come from several places, so a candidate counts only if it is
            // already a link to this folder; the first match wins. Relocated folders therefore
            // never become orphans by mere absence.
            if (isLink(candidate, driveFolder))
                return candidate;
        }
        return std::nullopt;
    }
    }
    return std::nullopt;
}

bool hasLinkInto(const QString &folder, const QString &target)
{
    const std::optional<QStringList> names = namesIn(folder);
    if (!names)
        return false;
    const QString t = standardizedPath(target);
    // The slash keeps a link to "/d/Foobar" from counting as one into "/d/Foo".
    const QString tSlash = t.endsWith(u'/') ? t : t + u'/';
    for (const QString &name : *names) {
        if (name.startsWith(u'.'))
            continue;
        const QString entry = folder + u'/' + name;
        struct stat info {
        };
        if (::lstat(encoded(entry).constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            continue;
        std::optional<QString> pointed = storedTarget(entry);
        if (!pointed)
            continue;
        // A relative link value is meant from the folder that holds the link, not from the working
        // directory.
        if (!pointed->startsWith(u'/'))
            pointed = folder + u'/' + *pointed;
        const QString resolved = standardizedPath(*pointed);
        if (resolved == t || resolved.startsWith(tSlash))
            return true;
    }
    return false;
}

bool isLink(const QString &candidate, const QString &driveFolder)
{
    struct stat info {
    };
    if (::lstat(encoded(candidate).constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return false;
    const std::optional<QString> target = storedTarget(candidate);
    // A relative target is refused outright, whatever it would resolve to.
    return target && target->startsWith(u'/') && standardizedPath(*target) == standardizedPath(driveFolder);
}

// Compares whole paths, not prefixes: /opt is protected, /opt/tool is not. Such a place is never
// reported as an orphan's source.
bool isProtectedPlace(const QString &path)
{
    const QString h = home();
    const QStringList places { u"/"_s,
        h,
        u"/Library"_s,
        u"/System"_s,
        u"/Applications"_s,
        u"/opt"_s,
        u"/usr"_s,
        u"/private"_s,
        u"/Users"_s,
        h + u"/Library"_s,
        h + u"/Library/Application Support"_s,
        h + u"/Library/Caches"_s,
        h + u"/Documents"_s,
        h + u"/Downloads"_s,
        h + u"/Desktop"_s,
        h + u"/Pictures"_s,
        h + u"/Movies"_s,
        h + u"/Music"_s };
    // Here also the system roots of this platform and the folder of all homes.
    return places.contains(path) || ProtectedLocations::neverRemovedRoots().contains(path) || path == parentOf(h);
}

// A result of 0 can mean an empty answer as well as a failure, so it is no proof that the folder
// is empty.
qint64 duSizeKB(const QString &path, double limitSeconds)
{
    ProcessEngine::Request request;
    request.launchPath = PlatformTools::path(Tool::Du);
    request.args = { u"-sk"_s, path };
    request.env = { { u"LC_ALL"_s, u"C"_s } };
    request.timeoutSeconds = limitSeconds;
    request.mergeStderr = false;
    request.discardStderr = true;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(request);
    // The exit status says nothing here: du fails for one unreadable sub-folder yet prints
    // the size of the rest.
    if (!finished.launched || finished.timedOut || !finished.output.isValidUtf8())
        return 0;
    static const QRegularExpression kSeparators(u"[\t \n]+"_s);
    // du prints the size, a tab and the path, as in "1234\t/d/Foo", so the first piece is the
    // number even when the path has spaces.
    const QStringList pieces = QString::fromUtf8(finished.output).split(kSeparators, Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return 0;
    bool ok = false;
    const qint64 value = pieces.first().toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace RelocatedDriveWalk
