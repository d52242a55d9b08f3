// The folder sizes of the local panes: a folder's own inode says nothing of what it holds, so
// each listed folder's tree is walked on a pool of its own, one walk per listing at a time.

#include <sys/stat.h>

#include <filesystem>

#include <QDir>
#include <QFile>
#include <QtConcurrent>

#include "Foundation/ThenWhileAlive.h"
#include "Foundation/WalkPool.h"
#include "TwoPane/TwoPaneWindowModel.h"

namespace
{

QThreadPool &twoPaneSizePool()
{
    static QThreadPool *pool = newWalkPool(2);
    return *pool;
}

} // namespace

std::optional<qint64> TwoPaneWindowModel::treeBytes(const QString &path, const std::atomic_bool &cancelled)
{
    namespace fs = std::filesystem;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat top {
    };
    if (::stat(encoded.constData(), &top) != 0)
        return std::nullopt;
    qint64 total = 0;
    std::error_code error;
    // Links are not followed: a relocated folder's link counts as the link alone.
    fs::recursive_directory_iterator walk(
        fs::path(encoded.toStdString()), fs::directory_options::skip_permission_denied, error);
    if (error)
        return std::nullopt;
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error || cancelled.load(std::memory_order_relaxed))
            return std::nullopt;
        struct stat own {
        };
        if (::lstat(walk->path().c_str(), &own) != 0)
            continue;
        // What the folder holds on its own disk: a disk mounted inside (a drive, a cloud
        // account's mount, /proc under "/") is not entered.
        if (S_ISDIR(own.st_mode) && own.st_dev != top.st_dev) {
            walk.disable_recursion_pending();
            continue;
        }
        if (S_ISREG(own.st_mode))
            total = qint64(std::min<std::uintmax_t>(
                std::uintmax_t(total) + std::uintmax_t(own.st_size), std::uintmax_t(INT64_MAX)));
    }
    return total;
}

std::optional<qint64> TwoPaneWindowModel::folderSize(Side side, const QString &name) const
{
    const FolderSizes &sizes = m_folderSizes[side == Side::Left ? 0 : 1];
    const auto found = sizes.bytes.constFind(name);
    if (found == sizes.bytes.constEnd())
        return std::nullopt;
    return *found;
}

bool TwoPaneWindowModel::measuresFolder(const FolderEntry &entry, Side side) const
{
    return entry.isDir && !entry.isSymlink && !isCloudPath(paneFolder(side));
}

void TwoPaneWindowModel::measureFolders(Side side)
{
    FolderSizes &sizes = m_folderSizes[side == Side::Left ? 0 : 1];
    if (sizes.cancelled)
        sizes.cancelled->store(true);
    sizes.cancelled.reset();
    const QString folder = paneFolder(side);
    // Sizes of the same folder stay shown while they are measured again.
    if (sizes.folder != folder) {
        sizes.folder = folder;
        sizes.bytes.clear();
    }
    QStringList names;
    for (const FolderEntry &entry : entries(side)) {
        if (measuresFolder(entry, side))
            names.append(entry.name);
    }
    QSet<QString> listed(names.begin(), names.end());
    for (auto it = sizes.bytes.begin(); it != sizes.bytes.end();)
        it = listed.contains(it.key()) ? std::next(it) : sizes.bytes.erase(it);
    if (names.isEmpty())
        return;
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    sizes.cancelled = cancelled;
    const quint64 generation = ++sizes.generation;
    // One result per folder as it ends, so the first sizes show before the largest is walked.
    for (const QString &name : names) {
        QFuture<std::optional<qint64>> walk = QtConcurrent::run(&twoPaneSizePool(),
            [path = QDir(folder).filePath(name), cancelled] { return treeBytes(path, *cancelled); });
        thenWhileAlive(std::move(walk), this, [this, side, name, generation](std::optional<qint64> bytes) {
            FolderSizes &now = m_folderSizes[side == Side::Left ? 0 : 1];
            if (now.generation != generation || !bytes)
                return;
            now.bytes.insert(name, *bytes);
            Q_EMIT folderSizesChanged(side, name);
        });
    }
}
