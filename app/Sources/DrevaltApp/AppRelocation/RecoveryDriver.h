#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>
#include <QUuid>

#include "AppCatalogue/AppMoveManifest.h"

// Puts back one app whose move was interrupted: the link at its old place goes, the bundle
// comes back from quarantine, a partial drive copy inside a managed root is deleted, and the
// manifest is closed as failed with the list of what was done. It never finishes a move.
namespace RecoveryDriver
{

// The file work and its action labels, in order. Blocking: on a worker.
QStringList recoverFiles(const AppMoveManifest &manifest);
// recoverFiles on a worker, then the manifest closed and the summary logged on the main thread.
void recoverAtLaunch(const AppMoveManifest &manifest, std::function<void()> done);

// The orphan note of a failed restore: `candidatePath` is where the bundle stays.
void writeBreadcrumb(const QUuid &manifestID,
    const QString &displayName,
    const std::optional<QString> &bundleID,
    const QString &originalPath,
    const QString &candidatePath,
    const QString &nvmePath,
    const QString &reason,
    const QString &error);

// The quarantined bundle of the interrupted move: the newest entry named after the bundle
// identifier followed by the machine's date; none when there is none.
std::optional<QString> quarantineCandidate(const std::optional<QString> &bundleID);

} // namespace RecoveryDriver
