// The inventory scan: candidates from the manifests, the drive walk, the verdicts.
#include <algorithm>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "Foundation/PerMacFolder.h"
#include "Foundation/StateFiles.h"
#include "Platform/DrivePresence.h"
#include "Relocation/RelocateWalk.h"
#include "Relocation/RelocatedDriveWalk.h"
#include "Relocation/RelocatedItemsStore.h"

using namespace Qt::StringLiterals;
using Integrity = RelocatedItem::Integrity;

namespace
{

// Existence as the file manager tests it: following links.
bool resolves(const QString &path)
{
    struct stat info {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

// Follows links, so a link to a folder passes.
bool isFolder(const QString &path)
{
    struct stat info {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The added slash keeps "/a/Foobar" from counting as inside "/a/Foo".
bool isAtOrBelow(const QString &path, const std::vector<QString> &accepted)
{
    return std::any_of(
        accepted.begin(), accepted.end(), [&](const QString &a) { return path == a || path.startsWith(a + u'/'); });
}

// Without a slash the whole text comes back (-1 + 1 = 0); after a trailing slash nothing does.
QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Of a folder and folders inside it, or two records of one folder, only the first in
// the order of source length (then list order) stays.
std::vector<MoveManifest> dropNestedManifests(std::vector<MoveManifest> manifests)
{
    // An outer folder's path is shorter than those inside it, so it is accepted before they are
    // tested. The stable sort lets the first listed of two records with equal sources win.
    std::stable_sort(manifests.begin(), manifests.end(), [](const MoveManifest &a, const MoveManifest &b) {
        return a.src.size() < b.src.size();
    });
    std::vector<QString> accepted;
    std::vector<MoveManifest> kept;
    for (MoveManifest &m : manifests) {
        const QString s = standardizedPath(m.src);
        if (s.isEmpty() || isAtOrBelow(s, accepted))
            continue;
        accepted.push_back(s);
        kept.push_back(std::move(m));
    }
    return kept;
}

// A second pass, needed because manifest and walk items are now mixed and may overlap on one side
// only. With /h/A copied to /d/X, a walked item for /h/A/B goes because of its source, though its
// copy lies elsewhere. An item nested in another on both sides has the larger sum of lengths and
// so comes later.
std::vector<RelocatedItem> dropNestedItems(std::vector<RelocatedItem> items)
{
    std::stable_sort(items.begin(), items.end(), [](const RelocatedItem &a, const RelocatedItem &b) {
        return a.manifest.src.size() + a.manifest.finalDst.size() < b.manifest.src.size() + b.manifest.finalDst.size();
    });
    std::vector<QString> sources;
    std::vector<QString> destinations;
    std::vector<RelocatedItem> kept;
    for (RelocatedItem &item : items) {
        const QString s = standardizedPath(item.manifest.src);
        const QString d = standardizedPath(item.manifest.finalDst);
        if (s.isEmpty() || d.isEmpty() || isAtOrBelow(s, sources) || isAtOrBelow(d, destinations))
            continue;
        sources.push_back(s);
        destinations.push_back(d);
        kept.push_back(std::move(item));
    }
    return kept;
}

// Items under their standardised copy path, in the order first stored.
class Inventory
{
public:
    bool contains(const QString &key) const
    {
        return m_index.count(key) > 0;
    }
    // A second item under the same key replaces the first but keeps its place in the order.
    void store(const QString &key, RelocatedItem item)
    {
        const auto found = m_index.find(key);
        if (found != m_index.end()) {
            m_items[found->second] = std::move(item);
            return;
        }
        m_index.emplace(key, m_items.size());
        m_items.push_back(std::move(item));
    }
    std::set<QString> keys() const
    {
        std::set<QString> keys;
        for (const auto &[key, index] : m_index)
            keys.insert(key);
        return keys;
    }
    // Empties the list but not the index, so the inventory must not be used afterwards.
    std::vector<RelocatedItem> take()
    {
        return std::move(m_items);
    }

private:
    // Key to position in m_items; the positions hold because items are appended or replaced, never
    // removed singly.
    std::map<QString, std::size_t> m_index;
    std::vector<RelocatedItem> m_items;
};

} // namespace

// LayoutMismatch is left out on purpose of the rule: such a copy holds files, merely in an
// unexpected place.
bool RelocatedItem::isBroken() const
{
    return integrity == Integrity::Orphaned || integrity == Integrity::Missing || integrity == Integrity::Empty;
}

QString rawValue(RelocatedItem::Integrity integrity)
{
    switch (integrity) {
    case Integrity::Intact:
        return u"intact"_s;
    case Integrity::Orphaned:
        return u"orphaned"_s;
    case Integrity::Missing:
        return u"missing"_s;
    case Integrity::Empty:
        return u"empty"_s;
    case Integrity::LayoutMismatch:
        return u"layoutMismatch"_s;
    }
    return {};
}

// The first obstacle is the whole answer; counts appear only when the walk could run. For example:
// "Scanned in 1.3s · 42 NVMe dirs walked (found: Home, System) · 3 active, 1 orphaned".
QString ScanDiagnostic::summary() const
{
    if (!nvmeMounted)
        return u"NVMe drive not mounted at "_s + (nvmePath.isEmpty() ? QString::fromUtf16(kDefaultDrivePath) : nvmePath)
            + u'.';
    if (!perMacFolderExists)
        return u"NVMe mounted at "_s + nvmePath + u", but "_s + perMacFolderPath
            + u" doesn't exist on it. The discovery walk needs that folder — re-pair the drive via the wizard."_s;
    QStringList parts;
    parts.append(u"Scanned in "_s + QString::number(elapsedSeconds, 'f', 1) + u's');
    parts.append(QString::number(dirsWalked) + u" NVMe dirs walked ("_s
        + (layoutsFound.isEmpty() ? u"none of Home/System/Other/Relocated present"_s
                                  : u"found: "_s + layoutsFound.join(u", "_s))
        + u')');
    // These are counted as folders are found, before dropNestedItems, so they can exceed the
    // number of items listed.
    parts.append(
        QString::number(manifestActive + walkActive) + u" active, "_s + QString::number(walkOrphaned) + u" orphaned"_s);
    if (timedOut)
        parts.append(u"timed out — re-scan to continue"_s);
    return parts.join(u" · "_s);
}

// scan, expectedDriveParent and the walk's sourceLocation take the drive from here, so the path
// prefixes they compare agree.
QString RelocatedItemsStore::nvmePathFromStatus()
{
    return drivePath();
}

// The counterpart of sourceLocation, giving the parent of the copy. Games/Foo in the home folder
// gives Home/Games, /opt/tool gives System/opt, /srv/data gives Other/srv, and /data, whose parent
// is empty text here, gives Other. None when the drive is not present.
std::optional<QString> RelocatedItemsStore::expectedDriveParent(const QString &source)
{
    const QString drive = nvmePathFromStatus();
    if (!Platform::isDrivePresent(drive))
        return std::nullopt;
    const QString folder = perMacFolder(drive);
    const qsizetype slash = source.lastIndexOf(u'/');
    const QString parent = slash < 0 ? QString() : source.left(slash);
    const QString home = standardizedPath(QDir::homePath());
    // Home is tested before the system prefixes, so a home folder lying under one of them still
    // maps to Home.
    if (parent == home)
        return folder + u"/Home"_s;
    if (parent.startsWith(home + u'/'))
        return folder + u"/Home/"_s + parent.mid(home.size() + 1);
    for (const QString &prefix :
        { u"/Library"_s, u"/Applications"_s, u"/opt"_s, u"/usr"_s, u"/private"_s, u"/System"_s }) {
        if (parent == prefix || parent.startsWith(prefix + u'/'))
            return folder + u"/System/"_s + parent.mid(1);
    }
    const QString rest = parent.startsWith(u'/') ? parent.mid(1) : parent;
    return rest.isEmpty() ? folder + u"/Other"_s : folder + u"/Other/"_s + rest;
}

// The order matters: a missing or empty copy is reported as such before its place is looked at, so
// LayoutMismatch implies a copy with contents.
RelocatedItem::Integrity RelocatedItemsStore::integrity(const MoveManifest &manifest)
{
    if (!isFolder(manifest.finalDst))
        return Integrity::Missing;
    // An unlistable copy counts as empty.
    const QStringList names =
        QDir(manifest.finalDst).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // all_of is true for an empty list, so a folder with no entries is Empty too. Hidden and
    // special files were listed, so a copy holding only those is not taken for empty.
    if (std::all_of(names.begin(), names.end(), [](const QString &name) { return name == u".DS_Store"_s; }))
        return Integrity::Empty;
    const std::optional<QString> parent = expectedDriveParent(manifest.src);
    if (!parent)
        return Integrity::Intact;
    const QString expected = *parent + u'/' + lastComponent(manifest.src);
    return standardizedPath(manifest.finalDst) == standardizedPath(expected) ? Integrity::Intact
                                                                             : Integrity::LayoutMismatch;
}

// Manifests go first and the walk fills in what they do not cover. Blocks on file-system calls and
// du.
RelocatedItemsStore::ScanResult RelocatedItemsStore::scan(const std::vector<MoveManifest> &candidates)
{
    QElapsedTimer clock;
    clock.start();
    ScanDiagnostic diagnostic;
    diagnostic.nvmePath = nvmePathFromStatus();
    diagnostic.nvmeMounted = Platform::isDrivePresent(diagnostic.nvmePath);
    diagnostic.perMacFolderPath = perMacFolder(diagnostic.nvmePath);
    diagnostic.perMacFolderExists = resolves(diagnostic.perMacFolderPath);
    if (diagnostic.nvmeMounted && diagnostic.perMacFolderExists) {
        for (const QString &layout : { u"Home"_s, u"System"_s, u"Other"_s, u"Relocated"_s }) {
            if (resolves(diagnostic.perMacFolderPath + u'/' + layout))
                diagnostic.layoutsFound.append(layout);
        }
    }
    diagnostic.manifestCount = static_cast<int>(candidates.size());

    Inventory inventory;
    for (const MoveManifest &m : dropNestedManifests(candidates)) {
        // Both ends must resolve through links, so a source whose link dangles gives no item here.
        // A copy that is a plain file does pass, and integrity then calls it Missing.
        if (!resolves(m.finalDst) || !resolves(m.src))
            continue;
        RelocatedItem item { m, integrity(m) };
        // Every candidate was relinked; a copy that is gone or empty has no links to count.
        if (item.integrity == Integrity::Intact || item.integrity == Integrity::LayoutMismatch)
            item.linksMissing = missingLinks(m.src, m.finalDst, false);
        inventory.store(standardizedPath(m.finalDst), std::move(item));
        ++diagnostic.manifestActive;
    }
    if (diagnostic.nvmeMounted && diagnostic.perMacFolderExists) {
        // The keys keep the walk out of copies the manifests already account for.
        const std::vector<RelocatedItem> found =
            RelocatedDriveWalk::walkPerMacFolder(diagnostic.nvmePath, inventory.keys(), diagnostic);
        for (const RelocatedItem &item : found) {
            const QString key = standardizedPath(item.manifest.finalDst);
            // A stored record has the move's real id and times, so a made-up one must not replace
            // it.
            if (!inventory.contains(key))
                inventory.store(key, item);
        }
    }
    diagnostic.elapsedSeconds = clock.nsecsElapsed() / 1e9;

    std::vector<RelocatedItem> items = dropNestedItems(inventory.take());
    std::stable_sort(items.begin(), items.end(), [](const RelocatedItem &a, const RelocatedItem &b) {
        // No completion time is the earliest time of all.
        if (!a.manifest.completedAt)
            return false;
        // Newest first. The test on a has to come before this: with both times missing this line
        // would be true in either order, which a sort comparison must not be. Such items keep the
        // order dropNestedItems gave them, at the end.
        return !b.manifest.completedAt || *a.manifest.completedAt > *b.manifest.completedAt;
    });
    return { std::move(items), diagnostic };
}
