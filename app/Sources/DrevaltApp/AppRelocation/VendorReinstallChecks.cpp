#include "AppRelocation/VendorReinstallChecks.h"

#include <QDir>
#include <QFileInfo>

#include "AppCatalogue/AppMoveManifest.h"
#include "AppCatalogue/UpdateFramework.h"
#include "Relocation/MoveManifest.h"

using namespace Qt::StringLiterals;

namespace VendorReinstallChecks
{

NvmeBundleState nvmeBundleState(const AppMoveManifest &manifest)
{
    const QFileInfo copy(manifest.nvmePath);
    const QFileInfo folder(copy.path());
    if (manifest.nvmePath.isEmpty() || !folder.isDir())
        return NvmeBundleState::FolderMissing;
    if (!copy.isDir())
        return NvmeBundleState::MissingOrEmpty;
    // An unreadable listing gives no names and so counts as empty.
    const QStringList names = QDir(manifest.nvmePath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name != u".DS_Store"_s)
            return NvmeBundleState::Intact;
    }
    return NvmeBundleState::MissingOrEmpty;
}

qint64 reRelocateDelaySeconds(qint64 failuresBefore)
{
    static constexpr qint64 kDelays[] = { 600, 3'600, 21'600, 86'400 };
    if (failuresBefore < 0)
        failuresBefore = 0;
    return failuresBefore >= 3 ? kDelays[3] : kDelays[failuresBefore];
}

QString threadID(const QString &event, const AppMoveManifest &manifest)
{
    return u"apps.relocator."_s + event + u'.' + manifest.bundleID.value_or(uuidText(manifest.id));
}

QString keysText(const QStringList &addedKeys)
{
    QString text = addedKeys.mid(0, 3).join(u", "_s);
    if (addedKeys.size() > 3)
        text += u" and "_s + QString::number(addedKeys.size() - 3) + u" more"_s;
    return text;
}

namespace
{

QVariantMap notice(const AppMoveManifest &manifest, const QString &title, const QString &body, const QString &event)
{
    return {
        { u"title"_s, title },
        { u"body"_s, body },
        { u"manifestID"_s, QVariant::fromValue(manifest.id) },
        { u"threadID"_s, threadID(event, manifest) },
    };
}

} // namespace

QVariantMap reinstallDetected(const AppMoveManifest &manifest)
{
    const QString &name = manifest.displayName;
    const QString installer = manifest.updateFramework && *manifest.updateFramework != UpdateFramework::None
        ? UpdateFrameworks::displayName(*manifest.updateFramework)
        : u"An installer"_s;
    return notice(manifest,
        name + u" was reinstalled"_s,
        installer + u" put "_s + name + u" back on your boot disk. Velmora will move it to NVMe again."_s,
        u"reinstall"_s);
}

QVariantMap needsEntitlementReview(const AppMoveManifest &manifest, const QStringList &addedKeys)
{
    QVariantMap info = notice(manifest,
        manifest.displayName + u" needs permission review"_s,
        u"The new install requests permissions it didn't ask for before ("_s + keysText(addedKeys)
            + u"). Open Velmora to review and approve."_s,
        u"entitlement"_s);
    info.insert(u"addedKeys"_s, addedKeys);
    return info;
}

QVariantMap appDamaged(const AppMoveManifest &manifest)
{
    const QString &name = manifest.displayName;
    return notice(manifest,
        name + u" may be damaged"_s,
        name
            + u" was moved to your fast drive, but its files there are missing or incomplete — usually because the app "
              "tried to update itself and couldn't finish. If your fast drive is unplugged, reconnect it. If the app "
              "won't open, reinstalling it will fix it. Open Velmora for details."_s,
        u"damaged"_s);
}

QVariantMap appRestored(const AppMoveManifest &manifest)
{
    const QString &name = manifest.displayName;
    return notice(manifest,
        name + u" was restored"_s,
        name
            + u"'s files on your fast drive were damaged — likely a failed self-update — so Velmora restored it from "
              "the backup it keeps on the drive. The app is working again."_s,
        u"restored"_s);
}

} // namespace VendorReinstallChecks
