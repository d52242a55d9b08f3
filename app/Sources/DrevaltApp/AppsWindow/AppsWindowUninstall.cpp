// Uninstalling from the Apps window: the plan of an app on this computer or of one relocated
// to the drive, built on a pool; the sheet's selection; the run after confirmation (quit, the
// uninstaller's removal, the result line, the job records, the refreshes) and its bookkeeping.
#include "AppsWindow/AppsWindowState.h"

#include <sys/stat.h>

#include <QFile>
#include <QThreadPool>
#include <QtConcurrent>

#include "AppRelocation/AppManifestStore.h"
#include "AppCatalogue/RelocatedAppEntry.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/ThenWhileAlive.h"
#include "Space/FreeSpaceResult.h"

using namespace Qt::StringLiterals;

namespace
{

QThreadPool &planPool()
{
    // Never destroyed: a leftover scan still running must not hold up the process's exit.
    static QThreadPool *instance = new QThreadPool;
    return *instance;
}

bool isSymbolicLink(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A plan of a moved app without the app's own item: its copy on the drive was not found.
bool bundleOutOfReach(const AppUninstaller::Plan &plan)
{
    return plan.recordID
        && std::none_of(plan.items.begin(), plan.items.end(), [](const AppUninstaller::Item &i) { return i.isAppBundle; });
}

void recordUninstallIssue(const AppUninstaller::Plan &plan, const QString &message)
{
    BackgroundJobsStore::shared().recordIssue(JobKind::AppsRelocator, message, plan.appName);
}

} // namespace

AppUninstaller::Plan AppsWindowState::makeUninstallPlan(
    const QString &appPath, const QString &appName, const std::optional<QString> &bundleID)
{
    AppUninstaller::Plan plan { QUuid::createUuid(), appName, bundleID, std::nullopt, {} };
    if (std::optional<AppUninstaller::Item> bundle = AppUninstaller::appBundleItem(appPath, false))
        plan.items.push_back(std::move(*bundle));
    for (AppUninstaller::Item &leftover : AppUninstaller::findLeftovers(appName, bundleID))
        plan.items.push_back(std::move(leftover));
    return plan;
}

AppUninstaller::Plan AppsWindowState::makeRelocatedUninstallPlan(const QString &nvmePath,
    const QString &originalPath,
    const QString &displayName,
    const std::optional<QString> &bundleID,
    const QUuid &manifestID)
{
    AppUninstaller::Plan plan { QUuid::createUuid(), displayName, bundleID, manifestID, {} };
    // A record naming a folder of this Mac's on the drive (its Relocated folder, say) names
    // other moves' copies: no bundle of this app, and the record stays.
    // Nor is a copy that another record's move or another user's made there this app's bundle.
    std::optional<AppUninstaller::Item> bundle = isAppCopyPlace(nvmePath)
            && !AppManifestStore::shared().copyOwnedElsewhere(manifestID, nvmePath)
        ? AppUninstaller::appBundleItem(nvmePath, false)
        : std::nullopt;
    if (bundle)
        plan.items.push_back(std::move(*bundle));
    // The link itself, never what it points to: the drive copy above is the bundle.
    const QString original = standardizedPath(originalPath);
    if (isSymbolicLink(original)) {
        plan.items.push_back({ QUuid::createUuid(), original, u"Leftover shortcut in /Applications"_s, 0, false,
            true, AppUninstaller::linkTarget(original) });
    }
    for (AppUninstaller::Item &leftover : AppUninstaller::findLeftovers(displayName, bundleID))
        plan.items.push_back(std::move(leftover));
    return plan;
}

void AppsWindowState::presentUninstallPlan(std::function<AppUninstaller::Plan()> build)
{
    thenWhileAlive(QtConcurrent::run(&planPool(), std::move(build)), this,
        [this](AppUninstaller::Plan plan) { showUninstallSheet(plan); });
}

void AppsWindowState::requestUninstall(const AppEntry &app)
{
    setIsPreparingUninstall(true);
    presentUninstallPlan(
        [path = app.path, name = app.name, bundleID = app.bundleID] { return makeUninstallPlan(path, name, bundleID); });
}

void AppsWindowState::uninstallRelocated(const RelocatedAppEntry &entry)
{
    setIsPreparingUninstall(true);
    presentUninstallPlan([entry] {
        return makeRelocatedUninstallPlan(entry.nvmePath, entry.originalPath, entry.displayName, entry.bundleID, entry.id);
    });
}

void AppsWindowState::showUninstallSheet(const AppUninstaller::Plan &plan)
{
    setIsPreparingUninstall(false);
    QSet<QUuid> every;
    for (const AppUninstaller::Item &item : plan.items)
        every.insert(item.id);
    setUninstallSelection(every);
    setUninstallPlan(plan);
}

void AppsWindowState::dismissUninstallSheet()
{
    // A run still going goes on; its end clears the app's busy mark.
    setUninstallPlan(std::nullopt);
    setUninstallResult(std::nullopt);
    setUninstallProgress(std::nullopt);
}

void AppsWindowState::confirmUninstall(const AppUninstaller::Plan &plan)
{
    // A moved app whose copy on the drive is out of reach keeps its link: once the drive is
    // back the app opens again, and can then be uninstalled whole.
    const bool bundleUnreachable = bundleOutOfReach(plan);
    std::vector<AppUninstaller::Item> items;
    for (const AppUninstaller::Item &item : plan.items) {
        if (bundleUnreachable && item.removeDirectly)
            continue;
        if (item.isAppBundle || m_uninstallSelection.contains(item.id))
            items.push_back(item);
    }
    setIsUninstalling(true);
    setUninstallResult(std::nullopt);
    setUninstallProgress(u"Quitting "_s + plan.appName + u"…"_s);
    const std::optional<QString> target = m_uninstallTargetAppID;
    if (target) {
        QSet<QString> busy = m_uninstallingAppIDs;
        busy.insert(*target);
        setUninstallingAppIDs(busy);
    }
    QMetaObject::invokeMethod(
        this, [this, plan, items, target] { runUninstall(plan, items, target); }, Qt::QueuedConnection);
}

void AppsWindowState::runUninstall(const AppUninstaller::Plan &plan,
    const std::vector<AppUninstaller::Item> &items,
    const std::optional<QString> &targetAppID)
{
    // An app that does not quit is uninstalled all the same; what stays is reported as failed.
    AppUninstaller::quitApp(plan.bundleID, this, [this, plan, items, targetAppID](bool) {
        setUninstallProgress(u"Moving “"_s + plan.appName + u"” and its data to the Trash…"_s);
        AppUninstaller::perform(plan, items, this, [this, plan, targetAppID](AppUninstaller::RemovalResult outcome) {
            endUninstall(plan, outcome, targetAppID);
        });
    });
}

void AppsWindowState::endUninstall(const AppUninstaller::Plan &plan,
    const AppUninstaller::RemovalResult &outcome,
    const std::optional<QString> &targetAppID)
{
    setIsUninstalling(false);
    setUninstallProgress(std::nullopt);
    if (outcome.notice) {
        setUninstallResult(outcome.notice);
        recordUninstallIssue(plan, *outcome.notice);
        finishUninstall(targetAppID);
        return;
    }
    const auto refreshThenFinish = [this, targetAppID] {
        reloadThen([this, targetAppID] {
            FreeSpaceResult::shared().refreshAppsFootprint();
            finishUninstall(targetAppID);
        });
    };
    if (!outcome.failed.isEmpty()) {
        const QString text = u"Couldn’t remove: "_s + outcome.failed.join(u", "_s)
            + u". This app needs administrator access — if you cancelled the password/Touch ID prompt, try again and approve it."_s;
        setUninstallResult(text);
        recordUninstallIssue(plan, text);
        refreshThenFinish();
        return;
    }
    if (bundleOutOfReach(plan)) {
        // The record is the only way back to the copy on the drive: it stays.
        const QString text = u"“"_s + plan.appName
            + u"” itself wasn’t removed: its copy on your fast drive can’t be reached. Connect the drive and uninstall it again."_s;
        setUninstallResult(text);
        recordUninstallIssue(plan, text);
        refreshThenFinish();
        return;
    }
    if (plan.recordID) {
        AppManifestStore::shared().deleteManifest(*plan.recordID);
        RelocatedAppRegistry::shared().reload();
    }
    BackgroundJobsStore::shared().recordRun(JobKind::AppsRelocator, JobOutcome::Ok,
        u"Uninstalled “"_s + plan.appName + u"” and cleaned up its leftover files (moved to Trash)."_s, 1, 0);
    setUninstallPlan(std::nullopt);
    refreshThenFinish();
}

void AppsWindowState::finishUninstall(const std::optional<QString> &targetAppID)
{
    if (targetAppID) {
        QSet<QString> busy = m_uninstallingAppIDs;
        busy.remove(*targetAppID);
        setUninstallingAppIDs(busy);
    }
    setUninstallTargetAppID(std::nullopt);
}
