#pragma once

#include <optional>

#include <QString>
#include <QUuid>

// A note left where the engine could not put a bundle back by itself:
// ~/.velmora/state/orphan-manifests/<ID>.json, one object of ten texts saying where the bundle
// is and how to move it back by hand, pretty-printed with sorted keys, 0600. A later note of
// the same move replaces the earlier one. Nothing in the engine reads them back.
struct OrphanBreadcrumb {
    QUuid manifestID;
    QString displayName;
    std::optional<QString> bundleID;
    QString originalPath;
    QString quarantinePath;
    QString nvmePath;
    QString reason;
    QString error;

    static QString folder();
    static QString path(const QUuid &manifestID);

    // "Your app bundle is at `quarantinePath`. To restore manually: `sudo mv <Q> <S>`.", each
    // path one shell word however it is spelt, then the drive-copy hint when asked for.
    QString instructions(bool withDriveCopyHint) const;
    // Writes the file (every failure ignored) and returns its path for the log line.
    QString write(bool withDriveCopyHint) const;
};
