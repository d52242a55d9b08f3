/*
 * Compares, measures and cleans app bundles through one shared folder walk that never follows
 * links. The comparison turns each tree into a map keyed by relative path and reports the first
 * mismatch, while the measuring and the attribute removal use the walk directly. Nothing here
 * keeps state between calls, and only the asynchronous measuring moves work to the engine's
 * workers; the other functions block their caller.
 */
#include "AppRelocation/BundleFileOperations.h"

#include <fts.h>
#include <map>
#include <unistd.h>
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
    // lstat looks at the item itself, so a link to a folder is refused just like a file or a
    // missing path.
    if (::lstat(root.constData(), &facts) != 0 || !S_ISDIR(facts.st_mode))
        return false;
    char *roots[] = { const_cast<char *>(root.constData()), nullptr };
    // FTS_NOCHDIR keeps the walk from changing the working directory, which the whole process
    // shares and which walks on other threads would upset.
    FTS *fts = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!fts)
        return false;
    while (FTSENT *entry = ::fts_read(fts)) {
        // Folders come twice (before and after their contents): only the first visit counts.
        if (entry->fts_level == 0 || entry->fts_info == FTS_DP)
            continue;
        // `entry` belongs to fts and is valid only during the visit, so visitors must copy what
        // they want to keep.
        visit(*entry);
    }
    ::fts_close(fts);
    return true;
}

// What the copy check compares of one entry.
struct EntryFacts {
    mode_t type = 0;
    qint64 size = 0;
    QByteArray target;
};

std::optional<std::map<QByteArray, EntryFacts>> entries(const QString &folder)
{
    std::map<QByteArray, EntryFacts> found;
    // Cutting the root off makes both trees' keys comparable:
    // /Applications/Foo.app/Contents/Info.plist becomes /Contents/Info.plist.
    const qsizetype rootLength = QFile::encodeName(folder).size();
    const bool walked = walk(folder, [&](const FTSENT &entry) {
        EntryFacts facts;
        // For these two kinds fts has no valid stat data to read, so the type stays 0.
        if (entry.fts_info != FTS_NS && entry.fts_info != FTS_ERR) {
            facts.type = entry.fts_statp->st_mode & S_IFMT;
            if (S_ISREG(entry.fts_statp->st_mode))
                facts.size = entry.fts_statp->st_size;
        }
        if (entry.fts_info == FTS_SL || entry.fts_info == FTS_SLNONE) {
            char buffer[4096];
            const ssize_t length = ::readlink(entry.fts_accpath, buffer, sizeof buffer);
            if (length > 0)
                facts.target = QByteArray(buffer, length);
        }
        found[QByteArray(entry.fts_path).mid(rootLength)] = std::move(facts);
    });
    if (!walked)
        return std::nullopt;
    return found;
}

} // namespace

namespace BundleFileOperations
{

// An empty result means no difference was found. Kinds, file sizes and link targets are compared,
// not file contents, permissions or dates.
std::optional<QString> copyDifference(const QString &source, const QString &copy)
{
    const auto ours = entries(source);
    const auto theirs = entries(copy);
    if (!ours || !theirs)
        return QStringLiteral("a tree could not be read");
    const auto name = [](const QByteArray &path) { return QFile::decodeName(path); };
    // The map is sorted by path, so the first difference reported is the same on every run. A file
    // of 1200 bytes copied as 800 reads "800 bytes in the copy instead of 1200".
    for (const auto &[path, facts] : *ours) {
        const auto other = theirs->find(path);
        if (other == theirs->end())
            return name(path) + QStringLiteral(": missing from the copy");
        if (facts.type != other->second.type)
            return name(path) + QStringLiteral(": another kind of item in the copy");
        if (facts.size != other->second.size)
            return name(path) + QStringLiteral(": %1 bytes in the copy instead of %2").arg(other->second.size).arg(facts.size);
        if (facts.target != other->second.target)
            return name(path) + QStringLiteral(": the link points elsewhere in the copy");
    }
    // The first loop can't notice extra items in the copy, so the names are checked the other way
    // round too.
    for (const auto &[path, facts] : *theirs) {
        if (!ours->contains(path))
            return name(path) + QStringLiteral(": only in the copy");
    }
    return std::nullopt;
}

BundleMetrics bundleMetrics(const QString &folder)
{
    BundleMetrics metrics;
    walk(folder, [&metrics](const FTSENT &entry) {
        // Only regular files count; folders and links add nothing. A folder that can't be walked
        // yields the untouched starting metrics.
        if (entry.fts_info == FTS_F) {
            ++metrics.fileCount;
            metrics.totalBytes += entry.fts_statp->st_size;
        }
    });
    return metrics;
}

QFuture<BundleMetrics> bundleMetricsAsync(const QString &folder)
{
    // The path is captured by value because the work can outlast the caller's string.
    return QtConcurrent::run(&engineWorkers(), [folder] { return bundleMetrics(folder); });
}

void removeXattrRecursive(const QString &name, const QString &folder)
{
    // Paths are gathered first, so no attribute changes while the walk is still reading the tree.
    // The walk leaves out the folder itself, which is why it gets its own call.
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
        // An unreadable or missing item counts as older than anything with a real date; two
        // missing items are equal, so the answer is false.
        if (::lstat(QFile::encodeName(path).constData(), &facts) != 0)
            return { std::numeric_limits<time_t>::min(), 0 };
        return facts.st_mtim;
    };
    const struct timespec ma = modified(a);
    const struct timespec mb = modified(b);
    // Nanoseconds decide only within the same second: 100 s + 5 ns is before 100 s + 9 ns, and
    // equal times give false.
    return ma.tv_sec < mb.tv_sec || (ma.tv_sec == mb.tv_sec && ma.tv_nsec < mb.tv_nsec);
}

} // namespace BundleFileOperations
