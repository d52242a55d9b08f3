#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

#include "Relocation/MoveManifest.h"
#include "Relocation/TreeDigest.h"
#include "Relocation/TreeQuickCompare.h"

// The outcome of the post-copy size check, all in kilobytes as `du -sk` counts them.
struct SizeSanityResult {
    bool passed = false;
    qint64 manifestKB = 0;
    qint64 liveSourceKB = 0; // 0 when the measurement failed
    qint64 referenceKB = 0; // the larger of the two above
    qint64 destinationKB = 0; // 0 when the measurement failed
    qint64 toleranceKB = 0;

    bool operator==(const SizeSanityResult &other) const = default;
};

// The file-by-file comparison that a merge gets at the thorough level, where the two tree
// digests cannot be compared because the destination may hold files of its own.
struct ContentCheck {
    bool sourceListed = true;
    QList<QByteArray> mismatches; // relative paths, in the engine's text order
};

// Deciding whether a copy can be trusted before anything touches its source, in the steps
// that need no mover, so each can be checked on its own.
namespace MoveVerification
{

constexpr qint64 kChunkBytes = 16 * 1024 * 1024;
constexpr int kListedMismatches = 5;

// Whether a metadata difference needs a content check under the policy: a merge keeps what
// else the destination holds, and a keep-newer merge also leaves newer or older copies be.
bool counts(TreeQuickCompare::DiffReason::Kind kind, MoveConflictPolicy policy);
// The paths of the differences that count, in the comparison's order.
QList<QByteArray> countedPaths(const std::vector<TreeQuickCompare::Difference> &differences, MoveConflictPolicy policy);

// Whole percent of a digest's progress, capped at 99 so the text never claims completion.
int progressPercent(qint64 done, qint64 total);
QString sourceProgressText(int percent);
QString destinationProgressText(int percent);

QString statDiffStatus(qsizetype counted);
QString verifiedStatus(qsizetype compared);
// The first five paths joined by ", ", then " (+ K more)" for the rest.
QString mismatchList(const QList<QByteArray> &paths);
QString mismatchError(const QList<QByteArray> &paths);

// Byte-for-byte equality, decided from SHA-256 digests of 16 MiB chunks. Entries are read
// without following links; a source that is not a regular file matches whatever is there.
// Empty files of equal size match unopened. Blocking.
bool contentsMatch(const QString &source, const QString &destination);
bool contentsMatch(const QByteArray &source, const QByteArray &destination);

// The given relative paths (empty: the roots themselves) whose files do not match, every path
// compared, in the given order. None when cancelled.
std::optional<QList<QByteArray>> mismatchingPaths(const QString &sourceRoot,
    const QString &destinationRoot,
    const QList<QByteArray> &paths,
    const CancelTest &cancel = {});

// Every regular source file against its counterpart; under keep-newer a destination copy
// that is newer than its source is skipped, as rsync left it. None when cancelled.
std::optional<ContentCheck> compareContents(const QString &sourceRoot,
    const QString &destinationRoot,
    MoveConflictPolicy policy,
    const CancelTest &cancel = {});

// A failed measurement counts as 0 KB. Within 5 % of the larger source figure passes (16 KB
// below 340 KB), widened by `roundingKB`; a source of 0 KB passes only with a destination of 0 KB.
SizeSanityResult sizeCheck(qint64 manifestKB,
    const std::optional<qint64> &liveSourceKB,
    const std::optional<qint64> &destinationKB,
    qint64 roundingKB = 0);
// What allocation alone can take off a copy's disk usage: each source entry may hold up to
// one source block more than the same bytes take in the destination's smaller blocks (five
// 60-byte files use 24 KB in 4 KiB blocks and 6 KB in 1 KiB blocks). 0 when the destination's
// blocks are not smaller or either file system cannot be asked. Walks the source: blocking.
qint64 blockRoundingKB(const QString &source, const QString &destination);
QString sizeSanityError(const SizeSanityResult &result);
QString hashMismatchError(const QString &sourceHash, const QString &destinationHash);

// "1023 KB", "1.0 MB", "1.00 GB".
QString formatKilobytes(qint64 kb);

} // namespace MoveVerification
