#pragma once

#include <optional>

#include <QFuture>
#include <QString>

// The file count and size of a bundle, to compare a copy with its source.
struct BundleMetrics {
    qint64 fileCount = 0;
    qint64 totalBytes = 0;

    friend bool operator==(const BundleMetrics &, const BundleMetrics &) = default;
};

// The engine's small operations on bundles. None keeps state between calls; none fails.
namespace BundleFileOperations
{

// The regular files below `folder` at every depth (hidden items and package contents
// included, links listed and not followed, the folder itself not counted) and the sum of their
// sizes. Unreadable items count as absent; a folder that cannot be walked gives 0 and 0.
// Blocks: never the main thread.
BundleMetrics bundleMetrics(const QString &folder);
// The same on an engine worker.
QFuture<BundleMetrics> bundleMetricsAsync(const QString &folder);

// Compares a bundle with its copy entry by entry, from metadata alone: the first relative path
// that is on one side only, or whose type, file size or link target differs, with what
// differs; none when they match. Modes and times are not compared (a drive without owners or
// modes keeps neither). A tree that cannot be walked differs. Blocks: never the main thread.
std::optional<QString> copyDifference(const QString &source, const QString &copy);

// Removes the extended attribute `name` from `folder` and every item below it; for a link,
// from the item it points to. Each failure is ignored; a folder that cannot be walked is left alone.
void removeXattrRecursive(const QString &name, const QString &folder);

// Whether `a` was modified strictly before `b`; a path whose date cannot be read (links not
// followed) counts as the distant past.
bool isModifiedBefore(const QString &a, const QString &b);

} // namespace BundleFileOperations
