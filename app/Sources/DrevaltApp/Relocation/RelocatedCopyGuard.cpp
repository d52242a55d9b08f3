#include "Relocation/RelocatedCopyGuard.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <set>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "Foundation/PerMacFolder.h"
#include "Foundation/StateFiles.h"
#include "Relocation/FolderIdentity.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/RelocatedDriveWalk.h"
#include "Relocation/RemovalGuard.h"

using namespace Qt::StringLiterals;
using Layout = RelocatedDriveWalk::Layout;

namespace
{

bool atOrBelow(const QString &standardized, const QString &folder)
{
    return standardized == folder || isStrictlyBelow(standardized, folder);
}

// By spelling first (a record's and its links' own), then by the folders themselves: a tree
// named through a link or a bind mount of the drive is still the copy's.
bool sameOrInside(const QString &path, const QString &folder)
{
    return atOrBelow(standardizedPath(path), standardizedPath(folder)) || FolderIdentity::within(path, folder);
}

bool strictlyInside(const QString &path, const QString &folder)
{
    if (isStrictlyBelow(standardizedPath(path), standardizedPath(folder)))
        return true;
    const std::optional<QStringList> names = FolderIdentity::below(path, folder);
    return names && !names->isEmpty();
}

bool carriesRelocatedMark(const QString &path)
{
    return ::lgetxattr(QFile::encodeName(path).constData(), RelocatedCopyGuard::kRelocatedAttribute, nullptr, 0) > 0;
}

// Whether the record's copy is still what its original stands on.
bool copyInUse(const MoveManifest &record, const QString &copy, RelocatedCopyGuard::Use use)
{
    struct stat facts {
    };
    if (::lstat(QFile::encodeName(record.src).constData(), &facts) != 0)
        return use == RelocatedCopyGuard::Use::OnlyCopy && (errno == ENOENT || errno == ENOTDIR);
    if (S_ISLNK(facts.st_mode)) {
        const std::optional<QString> target = LocalFolderMover::symlinkDestination(record.src);
        return target && sameOrInside(*target, copy);
    }
    return S_ISDIR(facts.st_mode) && RelocatedCopyGuard::linksInto(record.src, copy);
}

std::optional<QString> recordedCopyWithin(const QString &tree,
    const std::vector<MoveManifest> &records,
    const QUuid &exceptJob,
    const QString &drive,
    RelocatedCopyGuard::Use use)
{
    for (const MoveManifest &record : records) {
        if (record.id == exceptJob)
            continue;
        const QString src = standardizedPath(record.src);
        const QString copy = standardizedPath(record.finalDst);
        const bool moveBack = isStrictlyBelow(src, drive) && !isStrictlyBelow(copy, drive);
        if (moveBack) {
            if (!isTerminal(record.phase) && sameOrInside(src, tree))
                return src;
            continue;
        }
        struct stat facts {
        };
        // A tree inside a copy is as much the only copy of its files as the copy itself,
        // wherever on the drive the copy lies.
        if ((sameOrInside(copy, tree) || strictlyInside(tree, copy)) && ::lstat(QFile::encodeName(copy).constData(), &facts) == 0
            && copyInUse(record, copy, use))
            return copy;
    }
    return std::nullopt;
}

// The drive layout a folder of this computer's folder belongs to, if any.
std::optional<Layout> layoutOf(const QString &standardized, const QString &perMac)
{
    for (const Layout layout : { Layout::Home, Layout::System, Layout::Other, Layout::Relocated }) {
        if (atOrBelow(standardized, perMac + u'/' + RelocatedDriveWalk::layoutName(layout)))
            return layout;
    }
    return std::nullopt;
}

// Every folder at or below the tree, not through links: the relocated mark on any of them,
// or, inside the drive layout, the walk's verdict of a relocated item (not into hidden
// folders, as the walk itself goes).
std::optional<QString> walkedCopyWithin(const QString &tree, const QString &perMac, RelocatedCopyGuard::Use use)
{
    struct Entry {
        QString path;
        bool hidden;
        int depth;
    };
    // The layouts are told by where a folder lies in this computer's folder: a tree named
    // through a link or a bind mount of the drive is walked as that folder spells it.
    QString start = tree;
    if (const std::optional<QStringList> names = FolderIdentity::below(tree, perMac))
        start = names->isEmpty() ? perMac : perMac + u'/' + names->join(u'/');
    struct stat perMacFacts {
    };
    const bool perMacThere = ::stat(QFile::encodeName(perMac).constData(), &perMacFacts) == 0;
    std::vector<Entry> pending { { start, false, 0 } };
    while (!pending.empty()) {
        Entry entry = pending.back();
        pending.pop_back();
        struct stat facts {
        };
        if (::lstat(QFile::encodeName(entry.path).constData(), &facts) != 0 || !S_ISDIR(facts.st_mode))
            continue;
        if (perMacThere && facts.st_dev == perMacFacts.st_dev && facts.st_ino == perMacFacts.st_ino)
            entry.path = perMac;
        if (carriesRelocatedMark(entry.path))
            return entry.path;
        if (!entry.hidden && entry.depth <= RelocatedDriveWalk::kMaxDepth) {
            if (const std::optional<Layout> layout = layoutOf(entry.path, perMac)) {
                const auto verdict = RelocatedDriveWalk::classify(entry.path, *layout).kind;
                using Kind = RelocatedDriveWalk::FolderVerdict::Kind;
                if (verdict == Kind::Linked || (verdict == Kind::Orphan && use == RelocatedCopyGuard::Use::OnlyCopy))
                    return entry.path;
            }
        }
        QDirIterator it(entry.path, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString child = it.next();
            if (!it.fileInfo().isSymLink())
                pending.push_back({ child, entry.hidden || it.fileName().startsWith(u'.'), entry.depth + 1 });
        }
    }
    return std::nullopt;
}

} // namespace

namespace RelocatedCopyGuard
{

bool linksInto(const QString &source, const QString &target)
{
    const QString destination = standardizedPath(target);
    const auto pointsInside = [&](const QString &link) {
        const std::optional<QString> to = LocalFolderMover::symlinkDestination(link);
        return to && sameOrInside(*to, destination);
    };
    if (pointsInside(source))
        return true;
    QDirIterator it(
        source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isSymLink() && pointsInside(path))
            return true;
    }
    return false;
}

std::vector<MoveManifest> withStoredRecords(std::vector<MoveManifest> listed)
{
    std::set<QUuid> ids;
    for (const MoveManifest &record : listed)
        ids.insert(record.id);
    for (MoveManifest &stored : ManifestStore::loadAll()) {
        if (!ids.contains(stored.id))
            listed.push_back(std::move(stored));
    }
    return listed;
}

std::optional<QString> relocatedCopyWithin(
    const QString &tree, const std::vector<MoveManifest> &records, const QUuid &exceptJob, RelocatedCopyGuard::Use use)
{
    const QString standardTree = standardizedPath(tree);
    const QString drive = standardizedPath(drivePath());
    if (const std::optional<QString> copy = recordedCopyWithin(standardTree, records, exceptJob, drive, use))
        return copy;
    return walkedCopyWithin(standardTree, currentPerMacFolder(), use);
}

} // namespace RelocatedCopyGuard
