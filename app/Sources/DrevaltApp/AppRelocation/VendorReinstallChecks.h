#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QVariantMap>

struct AppMoveManifest;

// The pure parts of the watch over relocated apps: the state of a drive copy, the wait after
// failed re-relocations and the four notices it posts on the app bus.
namespace VendorReinstallChecks
{

enum class NvmeBundleState {
    FolderMissing, // the folder holding the drive copy is not there (drive unplugged, folder gone)
    MissingOrEmpty, // the folder is there; the copy is not a folder or lists nothing but .DS_Store
    Intact,
};

inline const QString kReinstallDetected = QStringLiteral("Velmora.VendorReinstallDetected");
inline const QString kNeedsEntitlementReview = QStringLiteral("Velmora.VendorReinstallNeedsEntitlementReview");
inline const QString kAppDamaged = QStringLiteral("Velmora.RelocatedAppDamaged");
inline const QString kAppRestored = QStringLiteral("Velmora.RelocatedAppRestored");

// Reads the file system at the manifest's nvmePath.
NvmeBundleState nvmeBundleState(const AppMoveManifest &manifest);

// Seconds to wait after a failure that followed `failuresBefore` failures in a row: 600,
// 3,600, 21,600, then 86,400 for ever.
qint64 reRelocateDelaySeconds(qint64 failuresBefore);

// The notices' user information: title, body, manifestID (a QUuid), threadID, and for the
// review notice addedKeys.
QVariantMap reinstallDetected(const AppMoveManifest &manifest);
QVariantMap needsEntitlementReview(const AppMoveManifest &manifest, const QStringList &addedKeys);
QVariantMap appDamaged(const AppMoveManifest &manifest);
QVariantMap appRestored(const AppMoveManifest &manifest);

// "apps.relocator.<event>.<bundle identifier>", the manifest's id when it has none.
QString threadID(const QString &event, const AppMoveManifest &manifest);
// The first three keys, then " and <n> more".
QString keysText(const QStringList &addedKeys);

} // namespace VendorReinstallChecks
