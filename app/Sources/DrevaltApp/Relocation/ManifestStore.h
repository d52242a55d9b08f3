#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QUuid>

#include "Platform/AtomicFile.h"
#include "Relocation/MoveManifest.h"

// The move manifests under ~/.velmora/state/folder-moves/, one file per move, written
// whole and atomically as 0600 files in a 0700 folder. The files are its only state, so
// any thread may call it. Failures are logged to the system log; a failed save is also
// returned, so a caller about to change files can stop while the journal cannot follow.
class ManifestStore
{
public:
    // Makes sure the folder exists (in the home folder of the moment) and returns the store.
    static ManifestStore &shared();

    static QString folder();
    static QString url(const QUuid &id);

    // Writes a copy stamped with the current updatedAt; the caller's value is unchanged.
    // On failure the previous file, if any, stays as it was.
    Result<void, FileError> save(const MoveManifest &manifest);
    // The manifest as its file holds it now; none when it is missing or unreadable.
    static std::optional<MoveManifest> load(const QUuid &id);
    // Removes the manifest's file; a missing file is no failure.
    void remove(const QUuid &id);

    // Every readable *.json manifest in the folder, newest startedAt first. Unreadable
    // files are skipped and left where they are.
    static std::vector<MoveManifest> loadAll(const QString &folder);
    static std::vector<MoveManifest> loadAll();
    // Removes the terminal manifests beyond the `keep` most recently updated; the count removed.
    static int prune(const QString &folder, int keep);

private:
    ManifestStore() = default;
};

// The managed drive's volume UUID: nvme_uuid, else volume_uuid of the status file, else
// the volume_uuid= line of the marker in this computer's folder on nvme_path. Read afresh.
std::optional<QString> currentDriveUUID();

// The status file's drive has its marker, but reading it fails with an I/O error: a drive pulled
// without an eject whose mount the system still lists. Such a drive is not back, whatever its UUID.
bool driveMarkerFailsToRead();
