#pragma once

#include <sys/stat.h>

#include <QByteArray>

#include "Platform/UniqueFd.h"

// Reaches the entries of one listed tree by relative path: lstat, open and readlink
// relative to the entry's parent folder, which stays open while consecutive paths
// share it, so a walk over sorted paths does not resolve every full path again.
class TreeEntryAccess
{
public:
    explicit TreeEntryAccess(QByteArray root);

    // lstat(2) of the entry (the root itself for the empty path); false when it fails.
    bool lstat(const QByteArray &relative, struct stat *st);
    // open(2) of the entry with these flags; -1 when it fails.
    int open(const QByteArray &relative, int flags);
    // The link's target (at most 4,095 bytes); empty when it cannot be read.
    QByteArray readLink(const QByteArray &relative);

private:
    // The parent's descriptor and the entry's name in it; false when the parent cannot be opened.
    bool locate(const QByteArray &relative, int *folder, const char **name);

    QByteArray m_root;
    QByteArray m_parent;
    UniqueFd m_parentFd;
    bool m_parentOpen = false;
};
