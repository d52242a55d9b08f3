#pragma once

#include <optional>
#include <vector>

#include <QFuture>
#include <QString>
#include <QUuid>

#include "AppCatalogue/AppCopyIdentity.h"
#include "AppCatalogue/AppMoveManifest.h"

// The app-move manifests under ~/.velmora/state/app-moves/, one <ID>.json per move, written
// whole and atomically as 0600 files in a 0700 folder. It keeps nothing in memory: the files
// are the only copy, so any thread may call it, and it serialises no one. A save never
// reports failure (callers that must know load again); failures go to the system log.
class AppManifestStore
{
public:
    // Makes the folder when it is missing (in the home folder of the moment) and returns the store.
    static AppManifestStore &shared();

    static QString folder();
    // The file of the manifest `id`; it need not exist.
    static QString url(const QUuid &id);

    // Writes a copy stamped with the current updatedAt; the caller's value keeps its own.
    // On failure the previous file, if any, stays as it was.
    void save(const AppMoveManifest &manifest);
    // Removes the manifest's file; every failure is ignored.
    void deleteManifest(const QUuid &id);
    // Moves every file of the folder that holds manifest `id` (whatever its name) into
    // setAsideFolder(), kept for a look but read by no one, and returns where each went.
    QStringList setAside(const QUuid &id);
    static QString setAsideFolder();

    // Every readable *.json manifest, newest startedAt first (stable: the listing order among
    // equals), records of version 1 or less migrated in memory. Unreadable files are skipped
    // and left in place. On the caller's thread.
    std::vector<AppMoveManifest> loadAll();
    // The same list, read on a background thread and delivered to continuations on the main thread.
    QFuture<std::vector<AppMoveManifest>> loadAllInBackground();

    static std::vector<AppMoveManifest> readManifests(const QString &folder);

    // Why the drive copy at `nvmePath` is not manifest `id`'s to take, judged against every
    // record as the folder holds them now (copyOwnedElsewhere); a missing record owns nothing.
    std::optional<QString> copyOwnedElsewhere(const QUuid &id, const QString &nvmePath);

private:
    AppManifestStore() = default;
};
