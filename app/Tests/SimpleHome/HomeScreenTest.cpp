// The Home tab's action dispatchers over a real status model and care runner, a host and a
// workspace that record what they were asked, and a recording service script.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include "Assistant/AssistantMemory.h"
#include "Charts/HistoryStore.h"
#include "Charts/SnapshotWriter.h"
#include "Cloud/CloudRoots.h"
#include "Foundation/AppNotification.h"
#include "Platform/AppBus.h"
#include "Platform/NeighbourCallLog.h"
#include "Service/StatusModel.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/SmartCareRunner.h"
#include "Space/ICloudOptimiser.h"
#include "Support/ManualCareClock.h"
#include "Support/QtPrinters.h"
#include "Support/CloudRootsRefresh.h"
#include "Support/TempHome.h"
#include "TestCareRunner.h"
#include "TestHomeHost.h"
#include "Support/ReadyUpdates.h"
#include "Updates/AutoUpdater.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// An upper limit, not a delay: each wait returns as soon as its condition holds, so a passing test
// does not spend this time.
constexpr int kHomeScreenWaitMs = 30000;
using Stage = SmartCareRunner::Stage;
using Opening = HomeScreen::SheetOpening;

// Builds a screen whose outside effects all end up in lists: windows in m_host.calls, sheets in
// m_sheets, bus posts in m_posts, addresses in m_opened, and script commands in a log file in the
// temporary home. A test performs an action and compares those lists.
class HomeScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log is shared by the whole process, so entries from an earlier test would otherwise
        // still be there.
        NeighbourCallLog::clear();
        // No script yet: a real refresh empties the shared list.
        ASSERT_TRUE(refreshSharedCloudRoots());
        // Creates the parent directory too, which the script below needs.
        QDir().mkpath(m_home.file(u".velmora/state"_s));
        QFile script(m_home.file(u".velmora/velmora.sh"_s));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Stands in for the service. The cloud listing is answered from a file and exits before
        // the logging line, so it does not appear in scriptCalls(). Any other command adds its
        // arguments as one line, may then block on a pipe named after it, and ends with success.
        // The "resume" command also sleeps for as long as a file says, or not at all without that
        // file.
        script.write("#!/bin/bash\n[ \"$1\" = list-cloud-roots ] && { cat \"$HOME/cloud-roots\" 2>/dev/null; exit 0; }\n"
                     "printf '%s\\n' \"$*\" >> \"$HOME/script-calls.log\"\n"
                     // A command holds while the test keeps a pipe hold-<command> open for it.
                     "[ -p \"$HOME/hold-$1\" ] && read -r _ < \"$HOME/hold-$1\"\n"
                     "[ \"$1\" = resume ] && sleep \"$(cat \"$HOME/resume-seconds\" 2>/dev/null || echo 0)\"\n"
                     "exit 0\n");
        // Closing flushes the text, so the script is complete on disk before anything can run it.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        m_care.measurements({ 1, 1, 1, 1, 1, 1 });
        m_memory = std::make_unique<AssistantMemory>(m_home.file(u"memory.json"_s));

        HomeScreen::Services services;
        services.runner = m_runner;
        services.model = &m_model;
        services.memory = m_memory.get();
        services.clock = &m_clock;
        services.updater = &m_updater;
        // Records the address and reports success, so no test opens a browser.
        services.openAddress = [this](const QString &address) {
            m_opened << address;
            return true;
        };
        m_screen = std::make_unique<HomeScreen>(&m_status, m_host, services);
        // The signal says how the sheet opens: Confirm asks before running, and the other value
        // follows a run.
        QObject::connect(m_screen.get(), &HomeScreen::careSheetRequested, [this](Opening opening) {
            m_sheets << (opening == Opening::Confirm ? u"confirm"_s : u"follow"_s);
        });
        // The bus is shared and outlives the test. With the screen as context object the
        // connection ends together with the screen, so a later post cannot call into a destroyed
        // fixture.
        QObject::connect(&AppBus::shared(), &AppBus::posted, m_screen.get(), [this](const BusNotification &posted) {
            // A post with an object is recorded as its name, a space and the object's text, as in
            // "Velmora.openLearningCenter whats-new-3"; without one, just the name.
            m_posts << posted.name + (posted.object.isValid() ? u" "_s + posted.object.toString() : QString());
        });
    }

    // The home model's plan, as a first refresh publishes it.
    void loadPlan()
    {
        bool done = false;
        m_model.refresh(std::nullopt, true, [&] { done = true; });
        // Runs the event loop while waiting, which lets the refresh deliver its callback.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kHomeScreenWaitMs));
        ASSERT_TRUE(m_model.plan().has_value());
    }

    // Writes a complete status in which only the drive's marker varies, then has the model read
    // it. The file is truncated first, so one test can call this repeatedly to switch the marker.
    void seedStatus(bool markerOk)
    {
        QFile file(m_home.file(u".velmora/state/status.json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(R"({"timestamp":"2026-03-02T10:00:00Z","version":2,"nvme_path":"/Volumes/NVMe",
            "mounted":true,"marker_ok":)")
            + (markerOk ? "true" : "false")
            + R"(,"nvme_free_gb":null,"nvme_total_gb":null,"internal_free_gb":33,"internal_total_gb":494,
            "idle_secs":0,"quiet_hours":false,"paused":false,"auto_enabled":true,"last_run":null,"last_event":null,
            "low_space_warn_gb":50,"low_space_critical_gb":20,"auto_relocate_hour":3,"quiet_hours_blocked":"",
            "rule_count":0,"app_cache_path_count":0})");
        // Flushes the file before the refresh reads it.
        file.close();
        bool done = false;
        m_status.refresh([&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kHomeScreenWaitMs));
        ASSERT_TRUE(m_status.status().has_value());
    }

    QStringList scriptCalls() const
    {
        QFile file(m_home.file(u"script-calls.log"_s));
        // The script creates the log on its first recorded call, so a missing file means that
        // nothing was called.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // The log ends with a newline; skipping empty parts keeps that from adding an empty last
        // entry.
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    int taps(SimpleActionID action) const
    {
        // Taken once into a local, because find() and end() must refer to the same container.
        const auto tapped = m_memory->record().tapped;
        const auto found = tapped.find(rawKeyword(action));
        return found == tapped.end() ? 0 : static_cast<int>(found->second);
    }

    // Members are destroyed in reverse order. The home comes first so that it outlasts everything
    // that keeps files in it.
    TempHome m_home;
    ManualCareClock m_clock;
    StatusModel m_status;
    RecordingHost m_host;
    AutoUpdater m_updater;
    // Needs m_clock, which therefore has to be declared above it.
    TestCareRunner m_care { m_clock };
    // A shortcut to the runner inside m_care, not an owner.
    SmartCareRunner *m_runner = &m_care.runner();
    std::unique_ptr<AssistantMemory> m_memory;
    SimpleHomeModel m_model { SimpleHomeModel::Services {} };
    // Holds plain pointers to the runner, model, memory, clock and updater, so it is declared
    // after them and is destroyed first.
    std::unique_ptr<HomeScreen> m_screen;
    QStringList m_sheets;
    QStringList m_posts;
    QStringList m_opened;
};

TEST_F(HomeScreenTest, EveryActionOpensItsWindowAndCountsOneTap)
{
    // Lists the exact calls and posts expected, so an action that opens a second window fails too.
    struct Case {
        SimpleActionID action;
        QStringList host;
        QStringList posts;
    };
    const Case cases[] = {
        { SimpleActionID::ReviewApps, { u"openAppsWindow"_s }, {} },
        { SimpleActionID::ManageDrive, { u"chooseDrive"_s }, {} },
        { SimpleActionID::BackUp, { u"openDriveTransfer(backup)"_s }, {} },
        { SimpleActionID::ReclaimSnapshots, { u"openSnapshots"_s }, {} },
        // No cloud folder: "Connect an Account" opens the accounts.
        { SimpleActionID::OptimizeCloud, { u"openAccounts"_s }, {} },
        { SimpleActionID::BrowseTier, { u"openDriveBrowser"_s }, {} },
        { SimpleActionID::WhatsUsingSpace, { u"openStorageInspector"_s }, {} },
        { SimpleActionID::CloudTransfers, { u"openTransfers"_s }, {} },
        { SimpleActionID::UsageHistory, { u"openCharts"_s }, {} },
        { SimpleActionID::ViewActivity, { u"openJobInsights"_s }, {} },
        { SimpleActionID::EditRules, { u"openAutomaticMoves"_s }, {} },
        { SimpleActionID::ConnectDevice, { u"openAccounts"_s }, { u"Velmora.openRuzodaDevices"_s } },
        // Without a plan the run controls neither start nor open anything.
        { SimpleActionID::FreeUpSpace, {}, {} },
        { SimpleActionID::AllGood, {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawKeyword(c.action).toStdString());
        // The recorders keep adding to their lists, so they are emptied before each action.
        m_host.calls.clear();
        m_posts.clear();
        m_screen->perform(c.action);
        EXPECT_EQ(m_host.calls, c.host);
        EXPECT_EQ(m_posts, c.posts);
        // Taps are not reset between rows. The expected 1 holds because each action has a single
        // row; a repeated one would count 2.
        EXPECT_EQ(taps(c.action), 1);
    }
    // Checked after the loop, so it covers all rows, including the two run controls. Their taps
    // are counted although no run begins.
    EXPECT_TRUE(m_sheets.isEmpty());
    EXPECT_EQ(m_runner->stage(), Stage::Idle);
}

// With the marker not ok the user is sent to choose a drive, with it ok to the transfer window.
// The host's calls are not cleared in between, so the final comparison checks both results and
// their order.
TEST_F(HomeScreenTest, ManageDriveFollowsTheDrivesMarker)
{
    seedStatus(false);
    m_screen->perform(SimpleActionID::ManageDrive);
    seedStatus(true);
    m_screen->perform(SimpleActionID::ManageDrive);
    EXPECT_EQ(m_host.calls, (QStringList { u"chooseDrive"_s, u"openDriveTransfer(transfer)"_s }));
}

TEST_F(HomeScreenTest, NotificationButtonsAndNoUseCounted)
{
    struct Case {
        NotifAction action;
        QStringList host;
        QStringList posts;
        QStringList opened;
    };
    const Case cases[] = {
        { NotifAction::openLearning(u"whats-new-3"_s), {}, { u"Velmora.openLearningCenter whats-new-3"_s }, {} },
        { NotifAction::openLearning(), {}, { u"Velmora.openLearningCenter"_s }, {} },
        { NotifAction::openUrl(QUrl(u"https://example.org/notes?a=1"_s)), {}, {}, { u"https://example.org/notes?a=1"_s } },
        { NotifAction::openUrl(QUrl(u"file:///etc/passwd"_s)), {}, {}, {} },
        { NotifAction(NotifAction::Kind::OpenTransfers), { u"openTransfers"_s }, {}, {} },
        { NotifAction(NotifAction::Kind::ManageAccounts), { u"openAccounts"_s }, {}, {} },
        { NotifAction(NotifAction::Kind::OpenApps), { u"openAppsWindow"_s }, {}, {} },
        { NotifAction(NotifAction::Kind::FindBigFiles), { u"openStorageInspector"_s }, {}, {} },
        { NotifAction(NotifAction::Kind::OpenTier), { u"openDriveBrowser"_s }, {}, {} },
        { NotifAction(NotifAction::Kind::OpenCharts), { u"openCharts"_s }, {}, {} },
        { NotifAction(NotifAction::Kind::OpenRuzoda), { u"openAccounts"_s }, { u"Velmora.openRuzodaDevices"_s }, {} },
        { NotifAction(NotifAction::Kind::OpenCollabSync), {}, { u"velmora.openCollabSync"_s }, {} },
        { NotifAction(NotifAction::Kind::OpenAutoRules), {}, { u"velmora.openAutoRules"_s }, {} },
        { NotifAction(NotifAction::Kind::OpenJobInsights), {}, { u"velmora.openJobInsights"_s }, {} },
        // No such settings panes on this system: nothing opens.
        { NotifAction(NotifAction::Kind::OpenSettings), {}, {}, {} },
        { NotifAction(NotifAction::Kind::GrantFullDiskAccess), {}, {}, {} },
    };
    for (const Case &c : cases) {
        // The titles label the failures, as the actions themselves have no keyword here.
        SCOPED_TRACE(c.action.title().toStdString());
        m_host.calls.clear();
        m_posts.clear();
        m_opened.clear();
        m_screen->perform(c.action);
        EXPECT_EQ(m_host.calls, c.host);
        EXPECT_EQ(m_posts, c.posts);
        // The address list separates the two link rows: the https address is passed on, while the
        // file: address is dropped without opening anything.
        EXPECT_EQ(m_opened, c.opened);
    }
    // The install action reaches the updater: a build outside /Applications is told so.
    ASSERT_TRUE(ReadyUpdates::makeReady(m_updater, u"3.0"_s));
    m_screen->perform(NotifAction(NotifAction::Kind::InstallUpdate));
    EXPECT_EQ(m_updater.phase(),
        AutoUpdater::Phase::failed(u"Velmora must be installed in /Applications before it can update itself. Drag it "
                                   "to /Applications and relaunch."_s));
    // The failed attempt keeps the downloaded version ready.
    EXPECT_EQ(m_updater.readyToInstallVersion(), u"3.0"_s);
    // Covers the whole test: several of these buttons open the same windows as the home actions,
    // yet none of them counts as a tap.
    EXPECT_TRUE(m_memory->record().tapped.empty());
}

TEST_F(HomeScreenTest, TheUsersRunControlsStartARunOthersOnlyShowTheSheet)
{
    // Without a plan the run controls do nothing, and the checks below would have nothing to
    // observe.
    loadPlan();
    // A nudge's "Open Virir Ezov" and the window's notice only show the sheet, asking first.
    m_screen->perform(NotifAction(NotifAction::Kind::OpenSmartCare));
    AppBus::shared().post(QString::fromUtf16(HomeScreen::kRunSmartCare));
    EXPECT_EQ(m_sheets, (QStringList { u"confirm"_s, u"confirm"_s }));
    // There is no condition to wait for when nothing should happen, so a short real pause gives a
    // wrongly started run time to show up in the stage or the script log.
    QTest::qWait(200);
    EXPECT_EQ(m_runner->stage(), Stage::Idle);
    EXPECT_TRUE(scriptCalls().isEmpty());

    // Free Up Space starts a run, then shows it; rapid taps start one run.
    m_sheets.clear();
    m_screen->perform(SimpleActionID::FreeUpSpace);
    m_screen->perform(SimpleActionID::FreeUpSpace);
    // The stage changes within the call itself, which is how the second tap finds a run under way.
    EXPECT_EQ(m_runner->stage(), Stage::Reviewing);
    // Each tap shows the sheet, even though just one run was started.
    EXPECT_EQ(m_sheets, (QStringList { u"follow"_s, u"follow"_s }));
    // The run has to be waiting on the clock before time is moved; an advance made earlier would
    // pass it by.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_clock.pending() > 0; }, kHomeScreenWaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // A run mixes real script work with waits on the manual clock. Moving the clock on
            // each poll lets both progress until the run is done.
            m_clock.advance(500ms);
            return m_runner->stage() == Stage::Done;
        },
        kHomeScreenWaitMs));
    // Two taps, but a single scan and a single clean-up: the proof that one run took place.
    EXPECT_EQ(scriptCalls(), (QStringList { u"reclaim-scan"_s, u"free-space"_s }));

    // From done, the notification's "Run Quillo" and All good each start a new run.
    m_screen->perform(NotifAction(NotifAction::Kind::RunQuillo));
    EXPECT_EQ(m_runner->stage(), Stage::Reviewing);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            m_clock.advance(500ms);
            return m_runner->stage() == Stage::Done;
        },
        kHomeScreenWaitMs));
    m_screen->perform(SimpleActionID::AllGood);
    EXPECT_EQ(m_runner->stage(), Stage::Reviewing);
    // One scan for each of the three runs. Waiting for the count also shows that the last run
    // reached the script.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scriptCalls().count(u"reclaim-scan"_s) == 3; }, kHomeScreenWaitMs));
    // Taps count presses, not runs: two for Free Up Space despite its single run. The
    // notification's button adds none, so All good stays at 1.
    EXPECT_EQ(taps(SimpleActionID::FreeUpSpace), 2);
    EXPECT_EQ(taps(SimpleActionID::AllGood), 1);
}

// The optimiser handles one folder at a time. The test holds the first run open, shows that time
// alone does not start the second, then releases it and expects the second after a 400 ms step of
// the clock.
TEST_F(HomeScreenTest, CloudRootsOneAfterAnother)
{
    QFile listed(m_home.file(u"cloud-roots"_s));
    ASSERT_TRUE(listed.open(QIODevice::WriteOnly));
    // One root per line, with name and path separated by a tab.
    listed.write("Drive\t/d\nBox\t/b\n");
    listed.close();
    ASSERT_TRUE(refreshSharedCloudRoots());
    ASSERT_EQ(CloudRoots::shared().roots().size(), 2u);
    const QString hold = m_home.file(u"hold-optimize-icloud"_s);
    // The pipe must exist before the action, since the script looks for it once, right after
    // logging its call.
    ASSERT_EQ(::mkfifo(QFile::encodeName(hold).constData(), 0600), 0);
    const auto runs = [this] {
        QFile log(m_home.file(u"script-calls.log"_s));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts) : QStringList();
    };
    m_screen->perform(SimpleActionID::OptimizeCloud);
    EXPECT_EQ(ICloudOptimiser::shared().targetPath(), u"/d"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs() == QStringList { u"optimize-icloud /d"_s }; }, kHomeScreenWaitMs));
    // Moves the clock by 2 s in total while the first run is held. A queue that went by time alone
    // would have started the second folder by now.
    for (int i = 0; i < 5; ++i)
        m_clock.advance(400ms);
    EXPECT_EQ(runs().size(), 1);
    // Let the first run end; the next root follows on the clock. The script notes its call before
    // it opens the pipe, and a writer's open fails until a reader has it open.
    int fd = -1;
    // Opening without blocking and trying again keeps the event loop running; a blocking open
    // would freeze the test until the script reached the pipe.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (fd = ::open(QFile::encodeName(hold).constData(), O_WRONLY | O_NONBLOCK)) >= 0; },
        kHomeScreenWaitMs));
    // The newline is what completes the script's read.
    ASSERT_EQ(::write(fd, "go\n", 3), 3);
    ::close(fd);
    // Both runs use the same command name, so the second would stop at this pipe as well. It has
    // to be gone before the clock moves on.
    QFile::remove(hold);
    // The next step depends on the first run having ended, so the clock is moved only after that.
    ASSERT_TRUE(QTest::qWaitFor([] { return !ICloudOptimiser::shared().isRunning(); }, kHomeScreenWaitMs));
    m_clock.advance(400ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs().size() == 2; }, kHomeScreenWaitMs));
    EXPECT_EQ(runs(), (QStringList { u"optimize-icloud /d"_s, u"optimize-icloud /b"_s }));
    // The optimiser is shared by the process; waiting here keeps a run from reaching into the next
    // test.
    ASSERT_TRUE(QTest::qWaitFor([] { return !ICloudOptimiser::shared().isRunning(); }, kHomeScreenWaitMs));
    // With folders connected, the accounts window stays closed, unlike in the case without any.
    EXPECT_TRUE(m_host.calls.isEmpty());
}

TEST_F(HomeScreenTest, ASecondResumeWhileOneRunsIsIgnored)
{
    QFile seconds(m_home.file(u"resume-seconds"_s));
    ASSERT_TRUE(seconds.open(QIODevice::WriteOnly));
    // Makes the script take one real second, long enough for the next two requests to arrive while
    // it runs.
    seconds.write("1");
    seconds.close();
    m_screen->perform(NotifAction(NotifAction::Kind::Resume));
    EXPECT_TRUE(m_screen->isResuming());
    m_screen->perform(NotifAction(NotifAction::Kind::Resume));
    // The direct call meets the same guard as the notification's button.
    m_screen->resumeAutomaticActions();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_screen->isResuming(); }, kHomeScreenWaitMs));
    EXPECT_EQ(scriptCalls(), QStringList { u"resume"_s });
    // Shows that the guard is lifted once a resume has ended: this one reaches the script and
    // makes a second log line.
    m_screen->resumeAutomaticActions();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_screen->isResuming(); }, kHomeScreenWaitMs));
    EXPECT_EQ(scriptCalls(), (QStringList { u"resume"_s, u"resume"_s }));
}

} // namespace
