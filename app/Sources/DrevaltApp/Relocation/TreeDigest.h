#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

// One SHA-256 over a whole tree: the sorted relative paths of its entries, each
// entry's st_mode, link targets and file contents, in a fixed byte layout, so a
// tree and its copy elsewhere give the same 64 hexadecimal characters.
using DigestProgress = std::function<void(qint64 bytesDone, qint64 bytesExpected)>;
using CancelTest = std::function<bool()>;

// Blocking; run it off the main thread. None when the root is missing or cannot be
// listed, when it disappears or a file read fails midway, or when cancelled.
std::optional<QString> treeDigest(
    const QString &root, const DigestProgress &progress = {}, const CancelTest &cancel = {});

// The relative paths below the root in the engine's one text order, as the file
// system spells them; a root that is not a folder gives one empty path.
std::optional<QList<QByteArray>> sortedRelativePaths(const QString &root);

// The tree's allocated size from `du -sk`, which only feeds the progress total.
std::optional<qint64> treeSizeBytes(const QString &path);
