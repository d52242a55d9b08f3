#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include "Platform/NativeNames.h"

// One item of a pane listing, local or in a cloud account.
struct FolderEntry {
    QString name;
    // A folder (a final link followed) that is not itself a link.
    bool isDir = false;
    // The name ends with ".app", case-sensitive, whatever the item is.
    bool isAppBundle = false;
    // The item's own size in bytes (a link is not followed), 0 when unknown or negative.
    qint64 size = 0;
    bool isSymlink = false;
    // A cloud item's ID, else its path, else its name; none for a local item.
    std::optional<QString> remoteID;

    // remoteID when present, else name.
    QString id() const;

    friend bool operator==(const FolderEntry &, const FolderEntry &) = default;
};

// Hashes name, isDir, isAppBundle, size, isSymlink, then a presence marker and remoteID.
size_t qHash(const FolderEntry &entry, size_t seed = 0) noexcept;

// Folders first, then by name in the user's locale without regard to case; stable.
void sortEntries(QList<FolderEntry> &entries);

