#include "AppRelocation/BundleFileOperations.h"

#include <fts.h>
#include <sys/stat.h>

#include <QFile>
#include <QtConcurrent>

#include "AppRelocation/EngineWorkers.h"
#include "Platform/Xattr.h"

namespace
{

// Walks `folder` without following links (nor the folder itself, if it is one), calling
// `visit` for every entry below it in pre-order; false when the folder cannot be walked.
template <typename Visit> bool walk(const QString &folder, Visit visit)
{
    const QByteArray root = QFile::encodeName(folder);
    struct stat facts {
    };
    if (::lstat(root.constData(), &facts) != 0 || !S_ISDIR(facts.st_mode))
        return false;
    char *roots[] = { const_cast<char *>(root.constData()), nullptr };
    FTS *fts = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!fts)
        return false;
    while (FTSENT *entry = ::fts_read(fts)) {
        // Folders come twice (before and after their contents): only the first visit counts.
        if (entry->fts_level == 0 || entry->fts_info == FTS_DP)
            continue;
        visit(*entry);
    }
    ::fts_close(fts);
    return true;
}

} // namespace

namespace BundleFileOperations
{

BundleMetrics bundleMetrics(const QString &folder)
{
    BundleMetrics metrics;
    walk(folder, [&metrics](const FTSENT &entry) {
        if (entry.fts_info == FTS_F) {
            ++metrics.fileCount;
            metrics.totalBytes += entry.fts_statp->st_size;
        }
    });
    return metrics;
}

QFuture<BundleMetrics> bundleMetricsAsync(const QString &folder)
{
    return QtConcurrent::run(&engineWorkers(), [folder] { return bundleMetrics(folder); });
}

void removeXattrRecursive(const QString &name, const QString &folder)
{
    QStringList items;
    if (!walk(folder, [&items](const FTSENT &entry) { items << QFile::decodeName(entry.fts_path); }))
        return;
    Xattr::remove(folder, name, Xattr::Links::Follow);
    for (const QString &item : std::as_const(items))
        Xattr::remove(item, name, Xattr::Links::Follow);
}

bool isModifiedBefore(const QString &a, const QString &b)
{
    const auto modified = [](const QString &path) -> struct timespec {
        struct stat facts {
        };
        if (::lstat(QFile::encodeName(path).constData(), &facts) != 0)
            return { std::numeric_limits<time_t>::min(), 0 };
        return facts.st_mtim;
    };
    const struct timespec ma = modified(a);
    const struct timespec mb = modified(b);
    return ma.tv_sec < mb.tv_sec || (ma.tv_sec == mb.tv_sec && ma.tv_nsec < mb.tv_nsec);
}

} // namespace BundleFileOperations
