// The All Apps grid: its tiles' actions, the keyboard, the footer's totals and the background
// summation of the apps' leftover data.
#include "AppsWindow/AppsWindowState.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include "AppCatalogue/AppOffloader.h"
#include "AppCatalogue/AppUninstaller.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "AppsWindow/AppRowRules.h"
#include "Foundation/ThenWhileAlive.h"
#include "Foundation/WalkPool.h"
#include "Platform/Workspace.h"
#include "Service/StatusModel.h"

using namespace Qt::StringLiterals;

namespace
{

// One pool serves every window: the caches summation and the tile measurements queue here
// together, so a long summation shares its threads with a tile's size request. It is created on
// first use and this code never deletes it.
QThreadPool &sizesPool()
{
    static QThreadPool *instance = newWalkPool(2);
    return *instance;
}

QString recordMissing(const QString &name)
{
    return u"Couldn't find the move record for "_s + name + u"."_s;
}

} // namespace

std::vector<AppEntry> AppsWindowState::gridApps() const
{
    return AppListRules::gridApps(snapshot());
}

// Three independent sources are asked, each with its own key: the move queue and the uninstall set
// go by the app's ID, the offloader by a key built from bundle ID and path. One match is enough,
// and both tile() and openHighlightedApp() rely on the answer.
bool AppsWindowState::isBusy(const AppEntry &app) const
{
    return AppRowRules::isMoveInProgress(*m_engine, *m_relocator, app.id)
        || AppRowRules::isBusyWith(m_offloader->busyKey(), AppRowRules::offloadKey(app.bundleID, app.path))
        || m_uninstallingAppIDs.contains(app.id);
}

// Builds a tile whose unset actions are as meaningful as the set ones: which callbacks get bound
// depends on the app's state. Each action holds a copy of `app`, so it acts on the entry as it was
// when the tile was made, even after a reload has replaced the list.
AppTile AppsWindowState::tile(const AppEntry &app, const std::optional<QString> &highlightedID)
{
    // A tile can outlive this object. Every callback tests the guard first and does nothing once
    // the state is gone.
    const QPointer<AppsWindowState> guard(this);
    const auto bind = [guard, app](void (AppsWindowState::*action)(const AppEntry &)) -> AppTile::Action {
        return [guard, app, action] {
            if (guard)
                (guard.data()->*action)(app);
        };
    };
    AppTile tile;
    tile.app = app;
    // The highlighted ID comes in as a parameter because highlightedAppID() builds the whole grid
    // list; asking for it here would rebuild that list for each tile.
    tile.isSelected = highlightedID && *highlightedID == app.id;
    tile.isBusy = isBusy(app);
    tile.onSelect = [guard, id = app.id] {
        if (guard)
            guard->selectTile(id);
    };
    tile.onOpen = bind(&AppsWindowState::openFromGrid);
    // The offloaded test comes before the symlink test, so an offloaded entry gets only restore
    // and remove besides the common actions, whatever its link flag says.
    if (app.isOffloaded) {
        tile.onRestore = bind(&AppsWindowState::restoreOffloaded);
        // The cast names the overload that takes an AppEntry and looks its record up; the other
        // one wants an OffloadRecord.
        tile.onRemove = bind(static_cast<void (AppsWindowState::*)(const AppEntry &)>(
            &AppsWindowState::requestRemoveOffloaded));
    } else if (app.isSymlink) {
        tile.onReveal = bind(&AppsWindowState::revealInFinder);
        tile.onUninstall = bind(&AppsWindowState::uninstallFromGrid);
        tile.onMoveBack = bind(&AppsWindowState::moveBackFromGrid);
    } else {
        tile.onReveal = bind(&AppsWindowState::revealInFinder);
        tile.onMoveToDrive = bind(&AppsWindowState::moveToDriveFromGrid);
        tile.onOffload = bind(&AppsWindowState::offloadFromGrid);
        tile.onUninstall = bind(&AppsWindowState::uninstallFromGrid);
    }
    return tile;
}

std::optional<QString> AppsWindowState::highlightedAppID() const
{
    return AppsGridRules::highlightedAppID(
        gridApps(), m_highlightedIndex, m_focusedTarget == AppsFocusTarget::Grid, m_searchText);
}

// Finds the tile by ID in the grid as it is now, because its position may have shifted since the
// tile was drawn. An ID that has left the grid changes neither highlight nor focus.
void AppsWindowState::selectTile(const QString &appID)
{
    const std::vector<AppEntry> grid = gridApps();
    const auto found = std::find_if(grid.begin(), grid.end(), [&](const AppEntry &app) { return app.id == appID; });
    if (found == grid.end())
        return;
    setHighlightedIndex(int(found - grid.begin()));
    setFocusedTarget(AppsFocusTarget::Grid);
}

// An empty answer from the rule means there is no move to make, and the highlight stays where it
// is.
void AppsWindowState::moveHighlight(AppsGridRules::Direction direction)
{
    if (const std::optional<int> next =
            AppsGridRules::movedHighlight(m_highlightedIndex, direction, m_gridColumns, int(gridApps().size())))
        setHighlightedIndex(*next);
}

// The index is clamped here because a changed filter or a reload can shrink the grid without
// touching it, for example an index of 9 left over in a grid of 4.
bool AppsWindowState::handleTabKey()
{
    setFocusedTarget(AppsFocusTarget::Grid);
    setHighlightedIndex(AppsGridRules::clampedHighlight(m_highlightedIndex, int(gridApps().size())));
    return true;
}

// The launch is asynchronous, so the window is asked to minimise before its outcome is known; a
// failure is reported later by openApp(). `app` refers into the caller's own vector, so clearing
// the search, which changes the lists, does not invalidate it.
void AppsWindowState::openFromKeyboard(const AppEntry &app)
{
    openApp(app.path);
    Q_EMIT openingDisplayRequested(app.name, app.path);
    setSearchText(QString());
    Q_EMIT minimiseRequested();
}

void AppsWindowState::openHighlightedApp()
{
    if (m_focusedTarget != AppsFocusTarget::Grid)
        return;
    const std::vector<AppEntry> grid = gridApps();
    // The highlight may point past the end of a list that has shrunk: index 7 with 5 tiles opens
    // nothing.
    if (m_highlightedIndex < 0 || m_highlightedIndex >= int(grid.size()))
        return;
    const AppEntry &app = grid[std::size_t(m_highlightedIndex)];
    if (app.isOffloaded || isBusy(app))
        return;
    openFromKeyboard(app);
}

void AppsWindowState::openFirstSearchMatch()
{
    const std::vector<AppEntry> matches = AppListRules::filteredApps(snapshot());
    if (!matches.empty())
        openFromKeyboard(matches.front());
}

void AppsWindowState::closeWindow()
{
    Q_EMIT closeRequested();
}

void AppsWindowState::updateGridColumns(int width)
{
    setGridColumns(AppsGridRules::gridColumns(width));
}

void AppsWindowState::openFromGrid(const AppEntry &app)
{
    openApp(app.path);
}

void AppsWindowState::revealInFinder(const AppEntry &app)
{
    (m_services.workspace ? *m_services.workspace : Workspace::shared()).reveal(app.path);
}

// Needs a verdict for the app. Every reload clears the verdicts, so a click soon after one can
// find none.
void AppsWindowState::moveToDriveFromGrid(const AppEntry &app)
{
    const auto verdict = m_classifications.find(app.id);
    if (verdict == m_classifications.end()) {
        setErrorMessage(u"Still checking "_s + app.name + u" — try again in a moment."_s);
        // Queued, so the pass starts after this handler has returned. classifyAll() rather than
        // reload(), since a reload would clear the message just set.
        QMetaObject::invokeMethod(this, &AppsWindowState::classifyAll, Qt::QueuedConnection);
        return;
    }
    // Tiers 1 and 2 go on to the queue; with tier 3, for instance, the message is set and nothing
    // is queued.
    if (verdict->second.tier != 1 && verdict->second.tier != 2) {
        setErrorMessage(app.name + u" can't be safely moved to your fast drive."_s);
        return;
    }
    enqueueMove(app, verdict->second);
}

void AppsWindowState::offloadFromGrid(const AppEntry &app)
{
    const QString drive = drivePath();
    if (drive.isEmpty()) {
        setErrorMessage(u"Connect your fast drive first."_s);
        return;
    }
    // Runs later from the event loop of the offloader's thread. App and drive path are copied in,
    // so the job uses the path read at the click even if the status changes before it starts.
    QMetaObject::invokeMethod(
        m_offloader, [offloader = m_offloader, app, drive] { offloader->offload(app, drive); }, Qt::QueuedConnection);
}

// A linked app has been moved, so its uninstall needs the move record; any other app goes by its
// entry alone.
void AppsWindowState::uninstallFromGrid(const AppEntry &app)
{
    setUninstallTargetAppID(app.id);
    if (!app.isSymlink) {
        requestUninstall(app);
        return;
    }
    if (const std::optional<RelocatedAppEntry> record = moveRecord(app))
        uninstallRelocated(*record);
    else
        setErrorMessage(recordMissing(app.name));
}

void AppsWindowState::moveBackFromGrid(const AppEntry &app)
{
    if (const std::optional<RelocatedAppEntry> record = moveRecord(app))
        moveBack(*record);
    else
        setErrorMessage(recordMissing(app.name));
}

// Matches on the original path, where the link now stands, not on the app's ID. The entry is
// returned as a copy, so it stays valid when the registry changes.
std::optional<RelocatedAppEntry> AppsWindowState::moveRecord(const AppEntry &app) const
{
    for (const RelocatedAppEntry &entry : m_registry->entries()) {
        if (entry.originalPath == app.path)
            return entry;
    }
    return std::nullopt;
}

qint64 AppsWindowState::driveAppsBytes() const
{
    return AppsGridRules::driveAppsBytes(m_registry->entries(), m_offloader->records());
}

qint64 AppsWindowState::leftoverBytesOf(const AppEntry &app)
{
    qint64 total = 0;
    for (const AppUninstaller::Item &item : AppUninstaller::findLeftovers(app.name, app.bundleID))
        total += item.sizeBytes;
    return total;
}

AppsWindowState::AppTileSizes AppsWindowState::tileSizesOf(const AppEntry &app)
{
    // A moved app's link leads to its copy on the drive; a bundle gone meanwhile counts 0.
    const QString resolved = QFileInfo(app.path).canonicalFilePath();
    AppTileSizes sizes;
    // canonicalFilePath() gives an empty string when the target does not exist, a link into an
    // absent drive included. The leftovers are still measured in that case.
    if (!resolved.isEmpty()) {
        if (const std::optional<AppUninstaller::Item> bundle = AppUninstaller::appBundleItem(resolved, false))
            sizes.appBytes = bundle->sizeBytes;
    }
    sizes.dataBytes = leftoverBytesOf(app);
    return sizes;
}

void AppsWindowState::measureTileSizes(
    const AppEntry &app, QObject *context, std::function<void(AppTileSizes)> done) const
{
    // The worker gets copies of the function and the app and never touches this object, which may
    // be destroyed while it runs.
    auto measure = m_services.tileSizes ? m_services.tileSizes : &AppsWindowState::tileSizesOf;
    thenWhileAlive(QtConcurrent::run(&sizesPool(), [measure, app] { return measure(app); }), context,
        std::move(done));
}

void AppsWindowState::startCachesSummation()
{
    if (m_cachesCancel)
        m_cachesCancel->store(true);
    // Each run has a flag of its own. Setting the old flag back to false instead would revive the
    // run that was just cancelled.
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    m_cachesCancel = cancelled;
    std::vector<AppEntry> apps;
    // Copied on the main thread, so that a reload can replace m_apps while the worker walks its
    // own list. Offloaded apps are left out of the total.
    std::copy_if(m_apps.begin(), m_apps.end(), std::back_inserter(apps), [](const AppEntry &app) { return !app.isOffloaded; });
    auto measure = m_services.leftoverBytes ? m_services.leftoverBytes : &AppsWindowState::leftoverBytesOf;
    QFuture<std::optional<qint64>> run =
        QtConcurrent::run(&sizesPool(), [apps = std::move(apps), measure, cancelled]() -> std::optional<qint64> {
            qint64 total = 0;
            for (const AppEntry &app : apps) {
                // Tested between apps, so a cancelled run still finishes the app it is on. With
                // leftovers of 10, 20 and 5 bytes the total is 35; cancelled before the third app,
                // the run yields nothing rather than a partial 30.
                if (cancelled->load())
                    return std::nullopt;
                total += measure(app);
            }
            return total;
        });
    thenWhileAlive(run, this, [this, cancelled](std::optional<qint64> total) {
        // Cancelled after its last app: a newer run is the one that writes.
        if (total && !cancelled->load())
            setCachesTotalBytes(*total);
    });
}
