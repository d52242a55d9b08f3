#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "Relocation/MoveManifest.h"
#include "Relocation/TreeDigest.h"

// POSIX ACLs of a move's trees: whether a volume keeps them, whether a tree has any beyond its
// modes, and whether a copy's match its original's. Every call reads the file system and blocks.
namespace PosixAcl
{

// The ACL of the item (the access one, or a folder's default one for new entries) as the
// kernel stores it; empty when the item has none beyond its mode. Never follows a link.
QByteArray accessAcl(const QByteArray &encodedPath);
QByteArray defaultAcl(const QByteArray &encodedPath);

// False when the file system holding `folder` keeps no ACLs (mounted without them, FAT).
bool volumeKeepsAcls(const QString &folder);

// The first entry at or below `root` (links not followed) with an ACL beyond its mode.
std::optional<QString> firstWithAcl(const QString &root);

// The relative paths (in the engine's text order) whose ACLs differ between the source and its
// copy, entries missing from the copy and links aside; under keep-newer a copy newer than its
// source is skipped, as rsync left it. None when a tree cannot be listed or the run is cancelled.
std::optional<QList<QByteArray>> mismatches(const QString &sourceRoot,
    const QString &destinationRoot,
    MoveConflictPolicy policy,
    const CancelTest &cancel = {});

} // namespace PosixAcl
