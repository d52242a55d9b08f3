// The Home tab's model: the provisional plan, the throttle and overlap guard, the large-app
// figures and the facts it hands the providers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "AppCatalogue/AppDiscovery.h"
#include "Cloud/CloudRoots.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/PlatformTools.h"
#include "Foundation/SnapshotManager.h"
#include "Service/ServiceStatus.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "Space/FreeSpaceResult.h"
#include "Support/ManualCareClock.h"
#include "Support/AppSystemRoot.h"
#include "Support/QtPrinters.h"
#include "Support/CloudRootsRefresh.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

constexpr int kSimpleHomeModelWaitMs = 30000;

// Runs the model against real bundles in a private system root. install() puts the apps in place,
// refresh() runs the model once, and the test then reads the figures, the order of the signals in
// m_changes, or the number of scans from discoveries().
class HomeModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The call log, the discovery cache, the snapshot manager and the cloud roots are shared
        // by the whole process, so what an earlier test left in them would otherwise show up in
        // this one's figures.
        NeighbourCallLog::clear();
        AppDiscovery::resetCacheForTesting();
        SnapshotManager::shared().resetForTesting();
        // No ~/.velmora/velmora.sh: a real refresh empties the shared list.
        ASSERT_TRUE(refreshSharedCloudRoots());
        SimpleHomeModel::Services services;
        services.clock = &m_clock;
        services.freeResult = &m_freeResult;
        m_model = std::make_unique<SimpleHomeModel>(services);
        // The four recorders write to one list, so the order between different signals can be
        // checked as well as their number.
        QObject::connect(m_model.get(), &SimpleHomeModel::planChanged, [this] { m_changes << u"plan"_s; });
        QObject::connect(m_model.get(), &SimpleHomeModel::recChanged, [this] { m_changes << u"rec"_s; });
        QObject::connect(m_model.get(), &SimpleHomeModel::loadedChanged, [this] { m_changes << u"loaded"_s; });
        QObject::connect(m_model.get(), &SimpleHomeModel::bigAppsChanged, [this] { m_changes << u"bigApps"_s; });
    }

    void TearDown() override
    {
        // Set by just one test but undone after each, so an assertion that ends that test early
        // cannot leave its script in use for the next.
        PlatformTools::setToolPathForTesting(Tool::Tmutil, std::nullopt);
        stopRunning();
    }

    struct Installed {
        QString name;
        qint64 bytes;
        bool running = false;
        bool inUsersFolder = false;
        bool inUtilities = false;
    };

    // Real bundles in the test's system root and home, with du reporting their sizes; the
    // running ones started and waited for.
    void install(const std::vector<Installed> &apps)
    {
        // Processes started from the old bundles are stopped before their files are removed. Each
        // call replaces the earlier set of apps and does not add to it.
        stopRunning();
        QDir(m_system.systemPath(u"/Applications"_s)).removeRecursively();
        QDir(m_home.file(u"Applications"_s)).removeRecursively();
        QDir().mkpath(m_system.systemPath(u"/Applications"_s));
        for (const Installed &app : apps) {
            // inUsersFolder is tested first, so it wins if both folder flags are set.
            const QString folder = app.inUsersFolder ? m_home.file(u"Applications"_s)
                : app.inUtilities                    ? m_system.systemPath(u"/Applications/Utilities"_s)
                                                     : m_system.systemPath(u"/Applications"_s);
            // The name is copied first because remove() changes the string it is called on, and
            // app.name is const. "My App" would give com.example.MyApp.
            const FixtureApp fixture = m_system.add(folder, app.name, u"com.example."_s + QString(app.name).remove(u' '));
            // A fatal assertion here ends install(), not the test that called it.
            ASSERT_TRUE(fixture.isValid());
            // The size is what the test's du will report, so gigabytes can be claimed without
            // being written to disk.
            m_system.reportSize(fixture.path(), app.bytes);
            if (app.running) {
                auto *process = new QProcess;
                process->start(fixture.executablePath(), {});
                // Recorded before the wait below, so that stopRunning() still ends and frees the
                // process if the wait fails.
                m_running.push_back(process);
                ASSERT_TRUE(fixture.waitUntilStarted().has_value());
            }
        }
    }
    void stopRunning()
    {
        // Waiting after kill() ensures that the process has ended before its QProcess is deleted
        // and, in install(), before its bundle is removed.
        for (QProcess *process : m_running) {
            process->kill();
            process->waitForFinished();
            delete process;
        }
        m_running.clear();
    }

    // One refresh, waited for; false when it never finished.
    bool refresh(const std::optional<ServiceStatus> &status, bool force)
    {
        bool finished = false;
        m_model->refresh(status, force, [&] { finished = true; });
        return QTest::qWaitFor([&] { return finished; }, kSimpleHomeModelWaitMs);
    }

    // Every discovery measures the one app the fixture always has.
    int discoveries() const
    {
        // Counts the du calls made for Counted.app, so a test using it must install an app of that
        // name; without one the count stays 0.
        return m_system.duCalls(m_system.systemPath(u"/Applications/Counted.app"_s));
    }

    // The order matters: m_clock and m_freeResult are handed to the model by address, so they are
    // declared before it and destroyed after it.
    TempHome m_home;
    AppSystemRoot m_system;
    std::vector<QProcess *> m_running;
    ManualCareClock m_clock;
    FreeSpaceResult m_freeResult;
    std::unique_ptr<SimpleHomeModel> m_model;
    QStringList m_changes;
};

TEST_F(HomeModelTest, TheFirstRefreshPublishesTheRuleBasedPlanBeforeAnyScan)
{
    const HomeSignals provisional = m_model->storageSnapshot(std::nullopt);
    // With neither status nor scan the facts are zeros and false, apart from the last two: 40 and
    // 15 GB are the low and critical levels used when no status supplies them.
    EXPECT_EQ(provisional, (HomeSignals { 0, 0, false, 0, 0, 0, 0, false, 0, 40, 15 }));
    EXPECT_FALSE(m_model->loaded());
    EXPECT_FALSE(m_model->plan().has_value());

    install({ { u"Big"_s, 5'000'000'000 } });
    ASSERT_TRUE(refresh(std::nullopt, false));
    EXPECT_TRUE(m_model->loaded());
    ASSERT_TRUE(m_model->plan().has_value());
    ASSERT_TRUE(m_model->rec().has_value());
    EXPECT_FALSE(m_model->plan()->steps.empty());
    // The first plan, rec and loaded come before any bigApps, which shows that the plan was
    // published without waiting for the scan. Once the figures arrive, plan and rec are announced
    // again.
    EXPECT_EQ(m_changes,
        (QStringList { u"plan"_s, u"rec"_s, u"loaded"_s, u"bigApps"_s, u"bigApps"_s, u"plan"_s, u"rec"_s, u"plan"_s }));
    EXPECT_EQ(m_model->bigAppCount(), 1);
    EXPECT_EQ(m_model->bigAppGB(), 5);
    // The test's clock stands still unless advanced, so the time can be compared exactly.
    EXPECT_EQ(m_model->lastAt(), m_clock.now());
    EXPECT_FALSE(m_model->isRefreshing());
}

TEST_F(HomeModelTest, ThrottleAndOverlapGuard)
{
    install({ { u"Counted"_s, 1024 } });
    ASSERT_TRUE(refresh(std::nullopt, false));
    EXPECT_EQ(discoveries(), 1);
    // Times from the first refresh: at 19 s a plain call is ignored, while a forced one at that
    // same moment scans and restarts the count.
    m_clock.advance(19s);
    ASSERT_TRUE(refresh(std::nullopt, false));
    EXPECT_EQ(discoveries(), 1);
    ASSERT_TRUE(refresh(std::nullopt, true));
    EXPECT_EQ(discoveries(), 2);
    // The throttle counts from the forced refresh's completion.
    m_clock.advance(19s);
    // Now 38 s after the first refresh but 19 s after the forced one, so the call is still
    // ignored. Two seconds later 21 s have passed and the third scan runs.
    ASSERT_TRUE(refresh(std::nullopt, false));
    EXPECT_EQ(discoveries(), 2);
    m_clock.advance(2s);
    ASSERT_TRUE(refresh(std::nullopt, false));
    EXPECT_EQ(discoveries(), 3);

    // A call during a refresh, forced or not, is dropped and never runs later.
    bool first = false;
    bool second = false;
    m_model->refresh(std::nullopt, true, [&] { first = true; });
    EXPECT_TRUE(m_model->isRefreshing());
    // The dropped call's callback still runs, before refresh() returns, so a caller waiting for it
    // does not hang. That is why second is already true on the next line while first still needs a
    // wait.
    m_model->refresh(std::nullopt, true, [&] { second = true; });
    EXPECT_TRUE(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first; }, kSimpleHomeModelWaitMs));
    // Gives a wrongly queued refresh time to start and be counted. The expected 4 is the three
    // scans above plus the first call's.
    QTest::qWait(50);
    EXPECT_EQ(discoveries(), 4);
}

TEST_F(HomeModelTest, LargeIdleAppsUnderApplications)
{
    struct Case {
        const char *name;
        std::vector<Installed> apps;
        int count;
        int gigabytes;
    };
    // Sizes are in units of 1,000,000,000 bytes and the sum is cut, not rounded: 3 * 2.5 = 7.5
    // gives 7. An app of exactly 2 GB is left out while one 1,024 bytes larger counts. In the
    // third case just C in Utilities remains, as A is running and B is in the user's own folder.
    // The empty last case checks that earlier figures go back to zero.
    const Case cases[] = {
        { "ThreeOfTwoAndAHalf",
            { { u"A"_s, 2'500'000'000 }, { u"B"_s, 2'500'000'000 }, { u"C"_s, 2'500'000'000 } },
            3, 7 },
        { "StrictlyMoreThanTwoGigabytes",
            { { u"A"_s, 2'000'000'000 }, { u"B"_s, 2'000'001'024 } },
            1, 2 },
        { "RunningOrInTheUsersFolderNotCounted",
            { { u"A"_s, 5'000'000'000, true },
                { u"B"_s, 5'000'000'000, false, true },
                { u"C"_s, 5'000'000'000, false, false, true } },
            1, 5 },
        { "None", {}, 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        install(c.apps);
        // Forced because the clock does not move between cases, so a plain refresh would be
        // throttled after the first.
        ASSERT_TRUE(refresh(std::nullopt, true));
        EXPECT_EQ(m_model->bigAppCount(), c.count);
        EXPECT_EQ(m_model->bigAppGB(), c.gigabytes);
        const HomeSignals home = m_model->storageSnapshot(std::nullopt);
        EXPECT_EQ(home.bigAppCount, c.count);
        EXPECT_EQ(home.bigAppGB, c.gigabytes);
    }
}

TEST_F(HomeModelTest, TheCatalogueListIsUsedForFiveMinutes)
{
    // The disk says 9 GB and the cached list 3 GB, so the figure tells which of the two the model
    // used.
    install({ { u"Counted"_s, 9'000'000'000 } });
    AppEntry cached;
    cached.path = m_system.systemPath(u"/Applications/Cached.app"_s);
    cached.id = cached.path;
    cached.sizeBytes = 3'000'000'000;
    // 299 seconds old is still used and 300 is not: the list is good for less than five full
    // minutes.
    AppDiscovery::storeCache({ cached }, m_clock.now().addSecs(-299));
    ASSERT_TRUE(refresh(std::nullopt, true));
    EXPECT_EQ(discoveries(), 0);
    EXPECT_EQ(m_model->bigAppGB(), 3);

    AppDiscovery::storeCache({ cached }, m_clock.now().addSecs(-300));
    ASSERT_TRUE(refresh(std::nullopt, true));
    EXPECT_EQ(discoveries(), 1);
    EXPECT_EQ(m_model->bigAppGB(), 9);
    // The model never writes the catalogue's cache.
    ASSERT_TRUE(AppDiscovery::cachedApps().has_value());
    // The scan above found Counted.app, yet the cache still holds the entry stored by the test.
    EXPECT_EQ(AppDiscovery::cachedApps()->front().path, cached.path);

    // A fresh cache without an app: no large apps.
    AppDiscovery::storeCache({}, m_clock.now());
    // An empty list that is fresh is an answer, not a missing cache. If it were taken as missing,
    // a scan would find the 9 GB app and the count would be 1.
    ASSERT_TRUE(refresh(std::nullopt, true));
    EXPECT_EQ(m_model->bigAppCount(), 0);
}

TEST_F(HomeModelTest, TheFactsFromTheStatusAndTheStores)
{
    // tmutil lists two backups and an update snapshot.
    const QString tmutil = m_home.file(u"tools/tmutil"_s);
    QDir().mkpath(QFileInfo(tmutil).absolutePath());
    QFile tool(tmutil);
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    // The heading line and the update snapshot have to be passed over for the count to be 2. Any
    // other subcommand exits with an error.
    tool.write("#!/bin/bash\n[ \"$1\" = listlocalsnapshots ] || exit 1\n"
               "echo 'Snapshots for disk /:'\n"
               "echo com.apple.TimeMachine.2026-03-01-101500.local\n"
               "echo com.apple.os.update-ABC\n"
               "echo com.apple.TimeMachine.2026-03-02-101500.local\n");
    tool.close();
    // A script needs read permission as well as execute, because its interpreter has to open the
    // file.
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    PlatformTools::setToolPathForTesting(Tool::Tmutil, tmutil);
    QDir().mkpath(m_home.file(u".velmora"_s));
    QFile script(m_home.file(u".velmora/velmora.sh"_s));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Each line holds a name and a path with a tab between them. The three roots become the 3 in
    // the facts compared below.
    script.write("[ \"$1\" = list-cloud-roots ] && printf 'Drive\\t/d\\nBox\\t/b\\nOne\\t/o\\n'\n");
    script.close();
    ASSERT_TRUE(refreshSharedCloudRoots());
    ASSERT_EQ(CloudRoots::shared().roots().size(), 3u);
    QDir().mkpath(QFileInfo(FreeSpaceResult::summaryPath()).absolutePath());
    QFile summary(FreeSpaceResult::summaryPath());
    ASSERT_TRUE(summary.open(QIODevice::WriteOnly));
    // 1.2 GB moved and 0.3 GB cleaned; the facts carry whole gigabytes, and the freed figure
    // expected below is 1.
    summary.write("bytes_moved=1200000000\nbytes_cleaned=300000000\n");
    summary.close();
    // The object was built with the fixture, before the summary existed, so it has to be told to
    // read it.
    m_freeResult.reload();

    const QByteArray statusFile
        = R"({"timestamp":"2026-03-02T10:00:00Z","version":2,"nvme_path":"/Volumes/NVMe","mounted":true,
        "marker_ok":false,"nvme_free_gb":null,"nvme_total_gb":null,"internal_free_gb":33,"internal_total_gb":494,
        "idle_secs":0,"quiet_hours":false,"paused":true,"auto_enabled":true,"last_run":null,"last_event":null,
        "low_space_warn_gb":50,"low_space_critical_gb":20,"auto_relocate_hour":3,"quiet_hours_blocked":"",
        "rule_count":0,"app_cache_path_count":0})";
    const auto status = ServiceStatus::decode(statusFile);
    ASSERT_TRUE(status) << message(status.error()).toStdString();
    ASSERT_TRUE(refresh(status.value(), true));
    // The levels as the storage watch judges the disk: 50 GB stands, 20 GB is raised to a
    // twentieth of the 494 GB disk.
    EXPECT_EQ(m_model->storageSnapshot(status.value()), (HomeSignals { 33, 494, false, 0, 0, 2, 3, true, 1, 50, 24 }));
    // A twentieth of 494 GB is 24.7, cut to 24. A configured 20 lies below that and is raised,
    // while the 30 tried here lies above it and is kept.
    ServiceStatus higher = status.value();
    higher.lowSpaceCriticalGb = 30;
    EXPECT_EQ(m_model->storageSnapshot(higher).criticalFreeGB, 30);

    // The drive is mounted in the record already and was not reported as connected; changing the
    // marker alone makes the difference, so both are required.
    ServiceStatus ready = status.value();
    ready.markerOk = true;
    EXPECT_TRUE(m_model->storageSnapshot(ready).driveConnected);

    // A status with a field missing does not decode: the home gets the provisional facts.
    QByteArray missing = statusFile;
    missing.replace(R"("low_space_warn_gb":50,)", "");
    // If the replacement had matched nothing, the record would still decode and this check would
    // fail, so it also guards the edit above.
    EXPECT_FALSE(ServiceStatus::decode(missing));
    const HomeSignals none = m_model->storageSnapshot(std::nullopt);
    EXPECT_EQ(none.lowFreeGB, 40);
    EXPECT_EQ(none.criticalFreeGB, 15);
    EXPECT_FALSE(none.driveConnected);
}

} // namespace
