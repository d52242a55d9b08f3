#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

// One relative path of a listed tree: its bytes as the file system holds them, and
// its sort key (the NFC form as UTF-8, whose byte order is code point order; the
// raw bytes when the name is not valid UTF-8).
struct ListedPath {
    QByteArray path;
    QByteArray key;
};

// The one text order of relative paths inside the relocation engine, so that
// listings of a source and of its copy line up: by key, ties by raw bytes.
namespace TreeListing
{

ListedPath makeListedPath(QByteArray path);
QByteArray sortKey(const QByteArray &path);
bool less(const ListedPath &a, const ListedPath &b);
// -1, 0 or 1 in the same order.
int compare(const ListedPath &a, const ListedPath &b);

// Every entry below the root, at any depth, hidden ones and folders included,
// links listed and never followed (a link at the root itself is followed), sorted.
// A root that is not a folder lists as one empty path. None when nothing exists at
// the root or it cannot be walked.
std::optional<std::vector<ListedPath>> list(const QString &root);

// The entry path for a relative path: the root itself for the empty path.
QByteArray entryPath(const QByteArray &root, const QByteArray &relative);

} // namespace TreeListing
