// The All Apps tiles' actions over the window's real state and stores: which actions each
// kind of app gets and what they do or say, every source that makes a tile busy, the caches
// summation (held back, cancelled by a reload, never written by a cancelled run), and the
// keyboard's focus table walked through in order.
#include "AppsWindow/AppsWindowState.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include "AppCatalogue/AppOffloader.h"
#include "AppCatalogue/AppUninstaller.h"
#include "AppRelocation/AppRelocator.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "AppRelocation/RelocatorLock.h"
#include "AppsWindow/AppRowRules.h"
#include "AppsWindow/Views/AppsGridView.h"
#include "Service/StatusModel.h"
#include "Support/FixtureApp.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

#include "DriveStatus.h"
#include "HeldJobs.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kActionsWaitMs = 60000;

AppEntry gridEntry(const QString &name, bool moved = false, bool offloaded = false)
{
    AppEntry entry;
    entry.id = (offloaded ? u"offloaded:com.example."_s : u"com.example."_s) + name;
    entry.bundleID = u"com.example."_s + name;
    entry.path = u"/Applications/"_s + name + u".app"_s;
    entry.name = name;
    entry.isSymlink = moved;
    entry.isOffloaded = offloaded;
    entry.sizeBytes = 1'000'000;
    return entry;
}

// A leftover walk each call of which waits until the test lets it through.
class HeldLeftovers
{
public:
    std::function<qint64(const AppEntry &)> hook()
    {
        return [this](const AppEntry &app) {
            m_reached.release();
            m_gate.acquire();
            return qint64(app.name.size()) * 1000;
        };
    }
    // Lets `count` more walks through.
    void release(int count) { m_gate.release(count); }
    bool waitReached(int count) { return QTest::qWaitFor([&] { return m_reached.available() >= count; }, kActionsWaitMs); }
    ~HeldLeftovers() { m_gate.release(1 << 20); }

private:
    QSemaphore m_gate;
    QSemaphore m_reached;
};

class AppsGridActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RelocatorLock::shared();
        AppDiscovery::resetCacheForTesting();
        AppOffloader::shared().resetForTesting();
    }
    void TearDown() override
    {
        AppOffloader::shared().resetForTesting();
        AppDiscovery::resetCacheForTesting();
    }
    AppsWindowState::Services services(std::vector<AppEntry> apps, int tier = 1)
    {
        AppsWindowState::Services s;
        s.discover = [this, apps](QObject *, AppDiscovery::ListHandler done) {
            m_discoveries.push_back(std::move(done));
            if (!m_holdDiscovery)
                m_discoveries.back()(apps);
        };
        s.classify = [this, tier](const ClassifierInput &input) {
            ++m_classified;
            AppClassificationResult result;
            result.tier = tier;
            result.displayName = input.entry.name;
            return result;
        };
        s.dockBundleIdentifiers = [] { return QSet<QString>(); };
        s.engine = &m_engine;
        s.leftoverBytes = [](const AppEntry &app) { return qint64(app.name.size()) * 1000; };
        return s;
    }

    TempHome m_home;
    HeldJobs m_jobs;
    AppRelocatorEngine m_engine { m_jobs.runner() };
    std::vector<AppDiscovery::ListHandler> m_discoveries;
    bool m_holdDiscovery = false;
    std::atomic_int m_classified = 0;
};

TEST_F(AppsGridActionsTest, EachKindOfAppGetsItsActions)
{
    AppsWindowState state(nullptr, false, nullptr, services({}));
    struct Case {
        AppEntry app;
        QStringList present;
    };
    const std::vector<Case> cases = {
        { gridEntry(u"Here"_s), { u"select"_s, u"open"_s, u"reveal"_s, u"move"_s, u"offload"_s, u"uninstall"_s } },
        { gridEntry(u"Far"_s, true), { u"select"_s, u"open"_s, u"reveal"_s, u"uninstall"_s, u"moveBack"_s } },
        { gridEntry(u"Away"_s, false, true), { u"select"_s, u"open"_s, u"restore"_s, u"remove"_s } },
    };
    for (const Case &c : cases) {
        const AppTile tile = state.tile(c.app, c.app.id);
        QStringList present;
        const std::vector<std::pair<QString, bool>> actions = { { u"select"_s, bool(tile.onSelect) },
            { u"open"_s, bool(tile.onOpen) }, { u"reveal"_s, bool(tile.onReveal) },
            { u"move"_s, bool(tile.onMoveToDrive) }, { u"offload"_s, bool(tile.onOffload) },
            { u"uninstall"_s, bool(tile.onUninstall) }, { u"moveBack"_s, bool(tile.onMoveBack) },
            { u"restore"_s, bool(tile.onRestore) }, { u"remove"_s, bool(tile.onRemove) } };
        for (const auto &[name, set] : actions) {
            if (set)
                present << name;
        }
        EXPECT_EQ(present, c.present) << c.app.name.toStdString();
        EXPECT_TRUE(tile.isSelected);
        EXPECT_FALSE(state.tile(c.app, u"other"_s).isSelected);
        EXPECT_FALSE(state.tile(c.app, std::nullopt).isSelected);
    }
}

TEST_F(AppsGridActionsTest, TileActionsAndTheirErrorTexts)
{
    StatusModel status(nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); });
    const AppEntry here = gridEntry(u"Here"_s);
    const AppEntry far = gridEntry(u"Far"_s, true);
    const AppEntry risky = gridEntry(u"Risky"_s);
    m_holdDiscovery = true;
    AppsWindowState state(&status, false, nullptr, services({ here, far, risky }));
    state.reload();
    m_discoveries.back()({ here, far, risky });

    // No verdict yet: the text, and a classification pass starts.
    const int before = m_classified;
    state.moveToDriveFromGrid(here);
    EXPECT_EQ(state.errorMessage(), u"Still checking Here — try again in a moment."_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.classifications().size() == 3 && m_classified > before + 2; }, kActionsWaitMs));

    struct Case {
        const char *what;
        std::function<void()> act;
        std::optional<QString> error;
    };
    const std::vector<Case> cases = {
        { "offload without a status", [&] { state.offloadFromGrid(here); }, u"Connect your fast drive first."_s },
        { "uninstall of a moved app without its record",
            [&] { state.uninstallFromGrid(far); }, u"Couldn't find the move record for Far."_s },
        { "move back without its record", [&] { state.moveBackFromGrid(far); },
            u"Couldn't find the move record for Far."_s },
    };
    for (const Case &c : cases) {
        state.setErrorMessage(std::nullopt);
        c.act();
        EXPECT_EQ(state.errorMessage(), c.error) << c.what;
    }
    EXPECT_EQ(state.uninstallTargetAppID(), far.id); // set by Uninstall all the same
    ASSERT_TRUE(reportDrive(status, ""));
    state.setErrorMessage(std::nullopt);
    state.offloadFromGrid(here);
    EXPECT_EQ(state.errorMessage(), u"Connect your fast drive first."_s);

    // Tier 3: the text, and nothing queued; tier 1 with a drive path: queued at once.
    AppsWindowState tierThree(&status, false, nullptr, services({ risky }, 3));
    tierThree.reload();
    m_discoveries.back()({ risky });
    ASSERT_TRUE(QTest::qWaitFor([&] { return tierThree.classifications().size() == 1; }, kActionsWaitMs));
    ASSERT_TRUE(reportDrive(status, "/media/fast"));
    tierThree.moveToDriveFromGrid(risky);
    EXPECT_EQ(tierThree.errorMessage(), u"Risky can't be safely moved to your fast drive."_s);
    EXPECT_FALSE(m_engine.queuePosition(risky.id));
    EXPECT_TRUE(m_jobs.started().empty());
    state.setErrorMessage(std::nullopt);
    state.moveToDriveFromGrid(here);
    EXPECT_EQ(state.errorMessage(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_jobs.isRunning(); }, kActionsWaitMs));
    EXPECT_EQ(m_jobs.started().front().entry.id, here.id);
    EXPECT_TRUE(state.isBusy(here));
    m_jobs.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_engine.isBusy(); }, kActionsWaitMs));
    EXPECT_FALSE(state.isBusy(here));
}

TEST_F(AppsGridActionsTest, EveryBusySourceMarksTheTile)
{
    AppsWindowState state(nullptr, false, nullptr, services({}));
    const AppEntry queued = gridEntry(u"Queued"_s);
    const AppEntry waiting = gridEntry(u"Waiting"_s);
    const AppEntry followed = gridEntry(u"Followed"_s);
    const AppEntry removing = gridEntry(u"Removing"_s);
    const AppEntry idle = gridEntry(u"Idle"_s);
    for (const AppEntry &app : { queued, waiting, followed, removing, idle })
        EXPECT_FALSE(state.isBusy(app)) << app.name.toStdString();
    m_engine.enqueue(queued, u"/media/fast/VELM-Mac/Apps"_s, {}, false);
    m_engine.enqueue(waiting, u"/media/fast/VELM-Mac/Apps"_s, {}, false);
    AppOp op;
    op.status = u"Hashing source…"_s;
    AppRelocator::shared().setActiveOp(followed.id + u".grid-test"_s, op);
    AppEntry followedHere = followed;
    followedHere.id += u".grid-test"_s;
    state.setUninstallingAppIDs({ removing.id });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_jobs.isRunning(); }, kActionsWaitMs));
    for (const AppEntry &app : { queued, waiting, followedHere, removing }) {
        EXPECT_TRUE(state.isBusy(app)) << app.name.toStdString();
        EXPECT_TRUE(state.tile(app, std::nullopt).isBusy) << app.name.toStdString();
    }
    EXPECT_FALSE(state.isBusy(idle));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            m_jobs.finish();
            return !m_engine.isBusy();
        },
        kActionsWaitMs));
}

TEST_F(AppsGridActionsTest, ASummationCancelledByAReloadWritesNothing)
{
    HeldLeftovers held;
    // The first discovery's apps sum to 2,000 + 5,000; the second's to 3,000 + 1,000.
    const std::vector<AppEntry> first = { gridEntry(u"Ab"_s), gridEntry(u"Moved"_s, true),
        gridEntry(u"Gone"_s, false, true) };
    const std::vector<AppEntry> second = { gridEntry(u"Abc"_s), gridEntry(u"X"_s, true) };
    m_holdDiscovery = true;
    AppsWindowState::Services s = services({});
    s.leftoverBytes = held.hook();
    AppsWindowState state(nullptr, false, nullptr, s);
    QSignalSpy written(&state, &AppsWindowState::cachesTotalBytesChanged);
    AppsGridView grid(state);
    const auto footer = [&] { return grid.footerTexts(); };
    state.reload();
    m_discoveries.back()(first);
    ASSERT_TRUE(held.waitReached(1));
    EXPECT_EQ(state.cachesTotalBytes(), std::nullopt);
    // The apps alone, moved and offloaded ones not; no total yet.
    EXPECT_EQ(footer().value(0), u"On this Mac · 1 MB"_s);
    EXPECT_EQ(footer().value(2), u"(summing caches…)"_s);

    // A reload while the first run is held: that run ends at its next check, writing nothing.
    state.reload();
    m_discoveries.back()(second);
    ASSERT_TRUE(held.waitReached(2));
    EXPECT_EQ(footer().value(2), u"(summing caches…)"_s);
    held.release(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.cachesTotalBytes().has_value(); }, kActionsWaitMs));
    QTest::qWait(100);
    EXPECT_EQ(written.size(), 1);
    EXPECT_EQ(state.cachesTotalBytes(), 4000);
    EXPECT_EQ(footer().value(0), u"On this Mac · "_s + AppRowRules::sizeText(1'000'000 + 4000));
    EXPECT_EQ(footer().value(2), u"· "_s + AppRowRules::sizeText(1'000'000 + 4000) + u" total (apps + caches)"_s);
    const QStringList shown = footer();

    // The next run keeps the previous total on screen until it ends.
    state.reload();
    m_discoveries.back()(first);
    ASSERT_TRUE(held.waitReached(4));
    EXPECT_EQ(footer(), shown);
    EXPECT_EQ(state.cachesTotalBytes(), 4000);
    held.release(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.cachesTotalBytes() == 7000; }, kActionsWaitMs));
}

// On the real disk: a moved app's tile measures its copy on the drive through the link and its
// leftovers; once the drive copy is gone (drive pulled, app deleted) the bundle reads 0 and the
// leftovers still count, in the tile and in the caches total alike.
TEST_F(AppsGridActionsTest, AMovedAppWhoseCopyIsGoneKeepsItsLeftovers)
{
    const QString apps = m_home.file(u"Applications"_s);
    const QString drive = m_home.file(u"drive/Apps"_s);
    ASSERT_TRUE(QDir().mkpath(apps) && QDir().mkpath(drive));
    const FixtureApp copy(drive,
        FixtureApp::Options { .name = u"Far"_s, .identifier = u"com.example.far"_s, .fillerFiles = 3, .fillerBytes = 200'000 });
    ASSERT_TRUE(copy.isValid());
    ASSERT_TRUE(TreeFiles::makeLink(copy.path(), apps + u"/Far.app"_s));
    const QString cache = m_home.file(u".cache/com.example.far"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(cache));
    ASSERT_TRUE(TreeFiles::writeFile(cache + u"/blob"_s, QByteArray(90'000, 'c')));
    AppEntry far = gridEntry(u"Far"_s, true);
    far.id = u"com.example.far"_s;
    far.bundleID = far.id;
    far.path = apps + u"/Far.app"_s;
    const qint64 leftovers = AppUninstaller::allocatedSize(cache);
    ASSERT_GE(leftovers, 90'000);

    const AppsWindowState::AppTileSizes before = AppsWindowState::tileSizesOf(far);
    EXPECT_EQ(before.appBytes, AppUninstaller::allocatedSize(copy.path()));
    EXPECT_GE(before.appBytes, 600'000);
    EXPECT_EQ(before.dataBytes, leftovers);
    ASSERT_TRUE(QDir(QFileInfo(copy.path()).path()).removeRecursively());
    const AppsWindowState::AppTileSizes after = AppsWindowState::tileSizesOf(far);
    EXPECT_EQ(after.appBytes, 0);
    EXPECT_EQ(after.dataBytes, leftovers);
    EXPECT_EQ(AppsWindowState::leftoverBytesOf(far), leftovers);
}

TEST_F(AppsGridActionsTest, TheFocusTableInOrder)
{
    std::vector<AppEntry> apps;
    for (const QString &name : { u"Alpha"_s, u"Beta"_s, u"Gamma"_s, u"Delta"_s, u"Epsilon"_s, u"Zeta"_s, u"Eta"_s })
        apps.push_back(gridEntry(name));
    AppsWindowState state(nullptr, false, nullptr, services(apps));
    QSignalSpy opened(&state, &AppsWindowState::openingDisplayRequested);
    QSignalSpy minimised(&state, &AppsWindowState::minimiseRequested);
    QSignalSpy closed(&state, &AppsWindowState::closeRequested);

    // The window comes on screen: the search field takes the focus a little later.
    state.setFocusedTarget(std::nullopt);
    state.handleAppear();
    EXPECT_EQ(state.focusedTarget(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.focusedTarget() == AppsFocusTarget::Search; }, kActionsWaitMs));
    ASSERT_EQ(state.gridApps().size(), apps.size());
    // The notification: All Apps, then the focus a little later.
    state.setFocusedTarget(std::nullopt);
    state.showAllAppsGrid();
    EXPECT_EQ(state.selectedTab(), AppsWindowState::Tab::AllApps);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.focusedTarget() == AppsFocusTarget::Search; }, kActionsWaitMs));
    // A tab change to All Apps: at once.
    state.setSelectedTab(AppsWindowState::Tab::Moved);
    state.setFocusedTarget(std::nullopt);
    state.setSelectedTab(AppsWindowState::Tab::AllApps);
    EXPECT_EQ(state.focusedTarget(), AppsFocusTarget::Search);
    // The search text changes: the index goes back to 0.
    state.setHighlightedIndex(4);
    state.setSearchText(u"a"_s);
    EXPECT_EQ(state.highlightedIndex(), 0);
    EXPECT_EQ(state.highlightedAppID(), state.gridApps().front().id); // typing shows the first
    state.setSearchText(QString());
    // Tab: the grid, the index clamped into the list.
    state.setHighlightedIndex(14);
    EXPECT_TRUE(state.handleTabKey());
    EXPECT_EQ(state.focusedTarget(), AppsFocusTarget::Grid);
    EXPECT_EQ(state.highlightedIndex(), 6);
    // Return in the search field: the first match opens, the search clears, the window goes.
    state.setFocusedTarget(AppsFocusTarget::Search);
    state.setSearchText(u"ta"_s); // Beta, Delta, Zeta, Eta (by name: Beta, Delta, Eta, Zeta)
    state.openFirstSearchMatch();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), u"Beta"_s);
    EXPECT_EQ(opened.at(0).at(1).toString(), u"/Applications/Beta.app"_s);
    EXPECT_EQ(state.searchText(), QString());
    EXPECT_EQ(minimised.size(), 1);
    state.setSearchText(u"nothing matches"_s);
    state.openFirstSearchMatch();
    EXPECT_EQ(opened.size(), 1);
    state.setSearchText(QString());
    // A click on a tile: its index, the grid's focus; an app not in the list changes nothing.
    state.setFocusedTarget(AppsFocusTarget::Search);
    state.selectTile(u"com.example.Gamma"_s);
    EXPECT_EQ(state.focusedTarget(), AppsFocusTarget::Grid);
    const int gamma = state.highlightedIndex();
    EXPECT_EQ(state.gridApps().at(std::size_t(gamma)).name, u"Gamma"_s);
    state.selectTile(u"com.example.Nowhere"_s);
    EXPECT_EQ(state.highlightedIndex(), gamma);
    // Arrows by the column count.
    state.updateGridColumns(410); // 3 columns
    ASSERT_EQ(state.gridColumns(), 3);
    state.setHighlightedIndex(1);
    state.moveHighlight(AppsGridRules::Direction::Down);
    EXPECT_EQ(state.highlightedIndex(), 4);
    state.moveHighlight(AppsGridRules::Direction::Down);
    EXPECT_EQ(state.highlightedIndex(), 6);
    state.moveHighlight(AppsGridRules::Direction::Left);
    EXPECT_EQ(state.highlightedIndex(), 5);
    // Return in the grid: the highlighted app, unless busy; nothing outside the list.
    const AppEntry highlighted = state.gridApps().at(5);
    state.setUninstallingAppIDs({ highlighted.id });
    state.openHighlightedApp();
    EXPECT_EQ(opened.size(), 1);
    state.setUninstallingAppIDs({});
    state.openHighlightedApp();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(1).at(0).toString(), highlighted.name);
    state.setFocusedTarget(AppsFocusTarget::Grid);
    state.setSearchText(u"zeta"_s); // the list shrinks under the highlight
    state.setHighlightedIndex(5);
    state.openHighlightedApp();
    EXPECT_EQ(opened.size(), 2);
    state.moveHighlight(AppsGridRules::Direction::Right); // the arrows clamp it back
    EXPECT_EQ(state.highlightedIndex(), 0);
    state.openHighlightedApp();
    EXPECT_EQ(opened.size(), 3);
    // Escape.
    state.closeWindow();
    EXPECT_EQ(closed.size(), 1);
}

} // namespace
