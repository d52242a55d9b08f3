#include <algorithm>
#include <chrono>
#include <ostream>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "AppRelocation/VendorReinstallMonitor.h"
#include "AppShell/AppShellHarness.h"
#include "Cloud/FileProviderRuzoda.h"
#include "Platform/FileProviderDomain.h"
#include "Diagnostics/PerfReporter.h"
#include "Drives/DriveTransferModel.h"
#include "JunkCurtain/JunkCurtain.h"
#include "JunkCurtain/JunkCurtainSelection.h"
#include "Notifications/StorageWarningMonitor.h"
#include "Platform/AppBus.h"
#include "Platform/NeighbourCallLog.h"
#include "Updates/DmgUpdateWatcher.h"
#include "Platform/PlatformPaths.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Platform/UserDefaults.h"
#include "Preferences/Views/PreferencesView.h"
#include "Remotes/Views/RemotesWindowView.h"
#include "Ruzoda/RuzodaManager.h"
#include "RuzodaViews/Views/RuzodaActivityView.h"
#include "Service/Installer.h"
#include "Service/ServiceHealth.h"
#include "Service/StatusModel.h"
#include "Service/StatusModelReference.h"
#include "SimpleHome/SmartCareRunner.h"
#include "Space/FreeSpaceResult.h"
#include "Support/DriveFixture.h"
#include "Support/FakeRavelind.h"
#include "Support/FileChecks.h"
#include "Support/HomeProcesses.h"
#include "Support/LocalHttpServer.h"
#include "Support/ManualCareClock.h"
#include "Support/PrivateSessionBus.h"
#include "Support/QtPrinters.h"
#include "Support/RecordingNotifications.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"
#include "Support/VolumeLog.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Service = ServiceStartupModel::Service;
using Status = ServiceStartupModel::Status;

namespace
{

// The limit of a single wait and not a pause: qWaitFor returns as soon as its condition holds, so
// the full 30 s pass only when something fails.
constexpr int kAppDelegateWaitMs = 30000;

// Common ground for the tests here, including the parameterised ones that derive from it.
// GoogleTest builds a new fixture object for each test, so each has its own home folder, while the
// shared registry, monitors and call log carry on from one test to the next.
class AppDelegateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log is process-wide, and calls left from an earlier test would upset the comparisons
        // with exact lists.
        NeighbourCallLog::clear();
        // The registry's own first reload happens here, before any test plants a manifest, so a
        // manifest listed later was read by the launch's reload.
        RelocatedAppRegistry::shared();
        // Gives the event loop a turn, so that work queued by the call above is not left over for
        // the test body.
        QTest::qWait(1);
        VendorReinstallMonitor::shared().resetForTesting();
    }

    void TearDown() override
    {
        // Reset on the way out as well, so a watch started by this test's launch doesn't run on
        // into the next one. TearDown comes before the members are destroyed, so the temporary
        // home still exists here.
        VendorReinstallMonitor::shared().resetForTesting();
    }

    // A finished app move on disk, which only a reload after this call can list.
    QUuid plantFinishedMove()
    {
        // The phase Done together with a completion time makes this a finished move. The caller
        // gets the id, so it can look for exactly this entry and need not count entries.
        AppMoveManifest moved;
        moved.id = QUuid::createUuid();
        moved.originalPath = m_home.file(u"Applications/Moved.app"_s);
        moved.nvmePath = m_home.file(u"drive/VELM-Mac/Apps/Moved.app"_s);
        moved.displayName = u"Moved"_s;
        moved.startedAt = QDateTime::currentDateTimeUtc();
        moved.completedAt = moved.startedAt;
        moved.phase = AppMovePhase::Done;
        AppManifestStore::shared().save(moved);
        return moved.id;
    }
    static bool registryLists(const QUuid &id)
    {
        const auto &entries = RelocatedAppRegistry::shared().entries();
        return std::any_of(entries.begin(), entries.end(), [&](const RelocatedAppEntry &e) { return e.id == id; });
    }
    // The launch has come as far as the registry's reload after the recovery.
    static bool awaitRegistryReload(const QUuid &planted)
    {
        // Plant the move before launching. The wait gives false when the entry hasn't appeared
        // within the limit, so callers assert on the result.
        return QTest::qWaitFor([&] { return registryLists(planted); }, kAppDelegateWaitMs);
    }

    // Works on a copy, so the log itself stays whole. It serves to leave out the crash-report
    // call, which comes from a background thread and may land anywhere among the others.
    QStringList callsWithout(const QString &prefix) const
    {
        QStringList calls = NeighbourCallLog::calls();
        calls.removeIf([&](const QString &c) { return c.startsWith(prefix); });
        return calls;
    }

    // As a fixture member it is there before the test body runs and outlives the harness, which is
    // a local of the test.
    TempHome m_home;
};

// ---- Interface mode ----

struct UiModeCase {
    const char *name;
    bool configExists;
    // No value means that nothing is stored under UIMode yet, which is different from a stored
    // empty text.
    std::optional<QString> before;
    QString after;

    // GoogleTest finds this function through the argument's type and prints the case by name;
    // without it a failure would show the bytes of the struct.
    friend void PrintTo(const UiModeCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class UiModeTest : public AppDelegateTest, public ::testing::WithParamInterface<UiModeCase>
{
};

TEST_P(UiModeTest, DefaultFollowsConfigAndExistingValueStays)
{
    const UiModeCase &c = GetParam();
    if (c.configExists)
        writeFile(m_home.file(u".velmora/velmora.conf"_s), "NVMe=\"/Volumes/NVMe\"\n");
    if (c.before) {
        ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, *c.before));
    }
    // Built after the config file and the stored mode are in place, so the launch finds both.
    AppShellHarness harness;
    harness.delegate().applicationDidFinishLaunching();
    EXPECT_EQ(UserDefaults::shared().value(u"UIMode"_s).toString(), c.after);
}

// Without a stored mode the config file decides: absent gives simple, present gives advanced. In
// the last two rows the stored mode is the opposite of what the config would give, so a launch
// that overwrote it would fail.
const UiModeCase kUiModeCases[] = {
    { "FreshHomeIsSimple", false, std::nullopt, u"simple"_s },
    { "ConfigMeansAdvanced", true, std::nullopt, u"advanced"_s },
    { "AdvancedStaysWithoutConfig", false, u"advanced"_s, u"advanced"_s },
    { "SimpleStaysWithConfig", true, u"simple"_s, u"simple"_s },
};

// The case's name becomes the end of the test's name, as in
// DefaultFollowsConfigAndExistingValueStays/FreshHomeIsSimple. GoogleTest needs these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Launch, UiModeTest, ::testing::ValuesIn(kUiModeCases), [](const ::testing::TestParamInfo<UiModeCase> &info) {
        return std::string(info.param.name);
    });

// ---- Start-up order and checklist ----

TEST_F(AppDelegateTest, FreshLaunchCallsServicesInOrderAndRunsNoBringUp)
{
    // Opened before the launch, because the lines checked below are logged while it runs.
    SystemLog::Capture log;
    // A job an earlier run left behind: the launch reads it and follows it.
    writeFile(m_home.file(u".velmora/state/transfer-job.json"_s),
        R"({"kind":"backup","phase":"paused","updatedAt":"2026-01-05T10:00:00Z"})");
    // And an app move it never finished: the bundle still in place, nothing copied yet.
    AppMoveManifest interrupted;
    // The phase says copying, yet the bundle is still a real folder at its original path and no
    // target path is set. The recovery therefore has nothing to put back and closes the move as
    // failed.
    interrupted.id = QUuid::createUuid();
    interrupted.originalPath = m_home.file(u"Applications/Viewer.app"_s);
    interrupted.displayName = u"Viewer"_s;
    interrupted.startedAt = QDateTime::currentDateTimeUtc();
    interrupted.phase = AppMovePhase::Copying;
    ASSERT_TRUE(QDir().mkpath(interrupted.originalPath + u"/Contents"_s));
    AppManifestStore::shared().save(interrupted);
    const QUuid moved = plantFinishedMove();
    // What the interrupted move's manifest said when the registry first listed the finished one.
    std::optional<AppMovePhase> interruptedAtReload;
    // The connection's context object. The registry outlives this test, so the connection has to
    // end with it; being declared after the variable the lambda writes to, the observer is also
    // destroyed before it.
    QObject observer;
    QObject::connect(&RelocatedAppRegistry::shared(), &RelocatedAppRegistry::entriesChanged, &observer, [&] {
        // Takes one snapshot: nothing is stored until the finished move is listed, and nothing
        // after a phase has been noted. A reload that ran ahead of the recovery would thus be
        // caught as Copying, and a later change could not cover it up.
        if (interruptedAtReload || !registryLists(moved))
            return;
        for (const AppMoveManifest &manifest : AppManifestStore::shared().loadAll()) {
            if (manifest.id == interrupted.id)
                interruptedAtReload = manifest.phase;
        }
    });
    // The last free-space summary, which the launch reads once.
    ASSERT_TRUE(QDir().mkpath(m_home.file(u".velmora/state"_s)));
    writeFile(FreeSpaceResult::summaryPath(), "files_moved=77\n");
    // The engagement feed is asked of the service, here a server on this machine.
    LocalHttpServer service;
    // Answers requests with 204, a success without a body, so the feed has nothing to deliver.
    service.setFallback({ .status = 204 });
    ScopedEnvironment environment;
    // Must be set before the launch, which sends the request.
    environment.set("VELMORA_TEST_URL_serviceBaseURL", service.baseUrl().toString());
    AppShellHarness harness;
    harness.delegate().applicationDidFinishLaunching();
    // Checked without a wait: the summary has to be read by the time the launch call returns. The
    // planted line files_moved=77 comes back as the number 77.
    ASSERT_TRUE(FreeSpaceResult::shared().latest());
    EXPECT_EQ(FreeSpaceResult::shared().latest()->filesMoved, 77);
    ASSERT_TRUE(service.waitForRequests(1, kAppDelegateWaitMs));
    EXPECT_EQ(service.requests()[0].method, "POST");
    EXPECT_EQ(service.requests()[0].path, "/api/engagement/feed");
    ASSERT_TRUE(QTest::qWaitFor([] { return DriveTransferModel::shared().state().has_value(); }, kAppDelegateWaitMs));
    EXPECT_EQ(DriveTransferModel::shared().phase(), DriveTransferPhase::Paused);
    EXPECT_TRUE(DriveTransferModel::shared().isPolling());
    // The low-disk monitor runs and has measured the startup disk once.
    EXPECT_TRUE(StorageWarningMonitor::shared().isMonitoring());
    EXPECT_TRUE(log.contains(u"[StorageWarningMonitor] storage warning monitor started (30 s poll)"_s));
    // The measurement may come after the launch call has returned, so it is waited for, unlike the
    // monitor's running state above.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return StorageWarningMonitor::shared().lastMeasurement().has_value(); }, kAppDelegateWaitMs));
    EXPECT_EQ(StorageWarningMonitor::shared().lastMeasurement()->path, u"/"_s);
    ASSERT_TRUE(awaitRegistryReload(moved));
    // The reinstall watch runs and has swept once.
    EXPECT_TRUE(VendorReinstallMonitor::shared().isRunning());
    ASSERT_TRUE(
        QTest::qWaitFor([] { return VendorReinstallMonitor::shared().lastSweepAt().has_value(); }, kAppDelegateWaitMs));
    // The registry reloads once the recovery has closed the move.
    EXPECT_EQ(interruptedAtReload, AppMovePhase::Failed);
    EXPECT_TRUE(log.contains(u"RecoveryDriver: manifest "_s + interrupted.id.toString(QUuid::WithoutBraces).toUpper()
        + u" recovered: source_is_real_directory_no_restore_needed"_s));
    // Resent on a background thread, so anywhere in the order.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return NeighbourCallLog::calls().filter(u"resendPendingCrashReports(in: "_s).size() == 1; },
        kAppDelegateWaitMs));
    EXPECT_TRUE(NeighbourCallLog::calls().contains(
        u"resendPendingCrashReports(in: %1/.velmora/state/pending-crashes)"_s.arg(m_home.path())));
    // The complete list in its exact order, so a call that is added, dropped or moved fails the
    // test.
    const QStringList expected {
        u"installCrashReporter()"_s,
        u"SplashWindow.show(completion:)"_s,
        u"HeartbeatManager.start()"_s,
        u"PerfReporter.start()"_s,
    };
    EXPECT_EQ(callsWithout(u"resendPendingCrashReports"_s), expected);
    // The accounts refreshed, then the volume's start, which finds it switched off.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return volumeLogHasInOrder(m_home.path(), { u"startIfEnabled: skipped (enabled=false status=off)"_s }); },
        kAppDelegateWaitMs))
        << volumeLogMessages(m_home.path()).join(u'\n').toStdString();
    // The disk-image watcher reads the mount table from the launch on.
    EXPECT_TRUE(harness.dmgWatcher->isStarted());
    // The drive notices read the delegate's model through the process-wide reference.
    EXPECT_EQ(statusModelReference().data(), harness.delegate().model());
    // The health rows read the same model.
    EXPECT_EQ(ServiceHealth::statusModel(), harness.delegate().model());
    // The real performance reporter waits its random first delay.
    ASSERT_TRUE(harness.perfReporter->armedInterval());
    // Both limits go through the same scaling as the reporter's delay, so the range of 30 to 120 s
    // also holds when a time scale is set.
    EXPECT_GE(*harness.perfReporter->armedInterval(), TestHooks::scaled(std::chrono::seconds(30)));
    EXPECT_LE(*harness.perfReporter->armedInterval(), TestHooks::scaled(std::chrono::seconds(120)));
    // These five are the checklist's rows. No launch agent is installed in this home, so no daemon
    // row joins them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.model.rows().size() == 5; }, kAppDelegateWaitMs));
    // No installed service: the launch-time upgrade added no script.
    EXPECT_FALSE(QFileInfo::exists(m_home.file(u".velmora/velmora.sh"_s)));
}

TEST_F(AppDelegateTest, LaunchingTwiceStartsNothingTwice)
{
    TestBundle bundle(u"1.0"_s, u"1"_s);
    // The fake daemon is built on the bundle above, so the bundle has to come first and, as a
    // local declared earlier, is destroyed after it.
    FakeRavelind daemon(bundle, FakeRavelind::Rest::BuildBundle);
    // One known device is reason enough for the launch to start the daemon; the next test has no
    // such file and expects no start.
    writeFile(m_home.file(u".velmora/state/ruzoda-devices.json"_s),
        R"([{"peer":"P1","name":"Studio","addedAt":0,"readWrite":false}])");
    AppShellHarness harness;
    harness.delegate().applicationDidFinishLaunching();
    harness.delegate().applicationDidFinishLaunching();
    EXPECT_TRUE(daemon.awaitLaunches(1));
    // Leaves time for a second start to show itself. A count taken right after the first would
    // also pass with another one on its way.
    QTest::qWait(100);
    EXPECT_EQ(daemon.launches().size(), 1);
    // This test doesn't quit through the delegate, so it stops the daemon itself.
    harness.ruzoda->stop();
}

TEST_F(AppDelegateTest, LaunchStartsNoBridgeDaemonWithoutDevicesOrSharing)
{
    TestBundle bundle(u"1.0"_s, u"1"_s);
    FakeRavelind daemon(bundle, FakeRavelind::Rest::BuildBundle);
    // Serves as a milestone: once this move is listed the launch has come a long way, and only
    // then does the absence of a daemon start mean something.
    const QUuid planted = plantFinishedMove();
    AppShellHarness harness;
    harness.delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(awaitRegistryReload(planted));
    // A little more time for a start that comes late.
    QTest::qWait(100);
    EXPECT_TRUE(daemon.launches().isEmpty());
}

TEST_F(AppDelegateTest, LaunchReopensSharingThatWasOpenAndTerminationEndsTheDaemon)
{
    TestBundle bundle(u"1.0"_s, u"1"_s);
    FakeRavelind daemon(bundle, FakeRavelind::Rest::BuildBundle);
    // Scripted answers by command. Both replies carry the same code, so the code checked below
    // doesn't depend on which reply was handled last.
    daemon.setScript({ { "replies",
        { { "open-sharing", { { { "reply", { { "ok", true }, { "code", "ABCD-EFGH-JKMN" } } } } } },
            { "sharing-status",
                { { { "reply",
                    { { "ok", true },
                        { "sharing", true },
                        { "pairingOpen", true },
                        { "code", "ABCD-EFGH-JKMN" } } } } } } } } });
    // This stored flag, and not a device file, is the reason for the daemon to start here.
    UserDefaults::shared().setValue(u"RuzodaWasSharing"_s, true);
    AppShellHarness harness;
    harness.delegate().applicationDidFinishLaunching();
    // The query for pending pairings is the sign that the launch got past opening the sharing, so
    // the code can be read without a further wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.commands().contains(u"pending-pairings"_s); }, kAppDelegateWaitMs));
    // value(0) gives an empty text for an empty list, so the check fails cleanly instead of
    // reading past the end.
    EXPECT_EQ(daemon.commands().value(0), u"open-sharing"_s);
    EXPECT_EQ(harness.ruzoda->sharingCode(), u"ABCD-EFGH-JKMN"_s);
    harness.delegate().requestTermination();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.exits == 1; }, kAppDelegateWaitMs));
    ASSERT_TRUE(daemon.awaitLaunches(1));
    // Checked as soon as the exit is counted and without a wait: the quit must not finish while
    // the daemon is still running. The wait for a recorded launch above makes sure that entry 0
    // exists.
    EXPECT_FALSE(FakeRavelind::running(daemon.launches()[0].pid));
    // Its input was closed and it was asked to terminate: it left on its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.exits().size() == 1; }, kAppDelegateWaitMs));
}

TEST_F(AppDelegateTest, LaunchTakesUpTheReportsAnEarlierCrashLeft)
{
    // No manifest is cached, so crash telemetry is off: the reports go unsent but still go.
    const QString pending = m_home.file(u".velmora/state/pending-crashes"_s);
    // The folder and its files are laid out before the launch, which looks for reports left by an
    // earlier run. The signal note and the report must both go, while notes.txt is neither and has
    // to stay.
    ASSERT_TRUE(QDir().mkpath(pending));
    writeFile(pending + u"/last-signal.sig"_s, "SIGSEGV\n");
    writeFile(pending + u"/0C4F2E8A-1B7D-4E59-9A3C-5D6E7F809A1B.json"_s, R"({"crash_message":"boom"})");
    writeFile(pending + u"/notes.txt"_s, "kept");
    AppShellHarness harness;
    harness.delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QDir(pending).entryList(QDir::Files) == QStringList { u"notes.txt"_s }; }, kAppDelegateWaitMs))
        << QDir(pending).entryList(QDir::Files).join(u' ').toStdString();
    // Octal 0700 gives access to the owner alone.
    EXPECT_EQ(FileChecks::modeOf(pending), 0700);
}

TEST_F(AppDelegateTest, ChecklistReportsFiveRowsInOrder)
{
    AppShellHarness harness;
    QStringList snapshots;
    // The model holds just its latest state, so each change is written down as one line of text,
    // such as "config:ok telemetry:starting". That way the steps in between can be compared too.
    QObject::connect(&harness.model, &ServiceStartupModel::changed, [&] {
        QStringList parts;
        for (const ServiceStartupModel::Row &r : harness.model.rows())
            parts.append(r.id() + u':' + ServiceStartupModel::rawValue(r.status));
        snapshots.append(parts.join(u' '));
    });
    bool finished = false;
    // Connected before the launch, so the signal can't come before anyone listens.
    QObject::connect(&harness.delegate(), &AppDelegate::checklistFinished, [&] { finished = true; });
    harness.delegate().applicationDidFinishLaunching();
    // Reports come one at a time, never all in the same turn of the event loop.
    QCoreApplication::processEvents();
    // Nine is the full number of snapshots listed below. Having fewer after one turn of the event
    // loop shows that the reports are spread out.
    EXPECT_LT(snapshots.size(), 9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kAppDelegateWaitMs));
    // Four rows each appear as starting and then with their result, and the manifest row only as
    // starting: 4 × 2 + 1 = 9. The nvme row ends in warn because this home has no drive connected.
    const QStringList expected {
        u"config:starting"_s,
        u"config:ok"_s,
        u"config:ok telemetry:starting"_s,
        u"config:ok telemetry:ok"_s,
        u"config:ok telemetry:ok nvme:starting"_s,
        u"config:ok telemetry:ok nvme:warn"_s,
        u"config:ok telemetry:ok nvme:warn warningMonitor:starting"_s,
        u"config:ok telemetry:ok nvme:warn warningMonitor:ok"_s,
        u"config:ok telemetry:ok nvme:warn warningMonitor:ok manifest:starting"_s,
    };
    EXPECT_EQ(snapshots, expected);
    // Row 2 is the nvme row, the third in the order above.
    EXPECT_EQ(harness.model.rows().at(2).detail, u"Drive not connected"_s);
    // Beginning the manifest row does not recompute the flag the last report set.
    EXPECT_TRUE(harness.model.allComplete());
}

struct DriveCase {
    const char *name;
    // What state/status.json holds; %1 is the mounted drive's path. Empty: no file.
    QString statusFile;
    // The status expected in the checklist's third row.
    Status nvme;

    friend void PrintTo(const DriveCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class ChecklistDriveTest : public AppDelegateTest, public ::testing::WithParamInterface<DriveCase>
{
};

TEST_P(ChecklistDriveTest, NvmeRowTestsTheConfiguredDrive)
{
    const DriveCase &c = GetParam();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    // The path of the mounted test drive takes the place of %1. This has to happen before the
    // launch, which reads the file.
    if (!c.statusFile.isEmpty())
        writeFile(m_home.file(u".velmora/state/status.json"_s), c.statusFile.arg(drive.path()).toUtf8());
    AppShellHarness harness;
    bool finished = false;
    QObject::connect(&harness.delegate(), &AppDelegate::checklistFinished, [&] { finished = true; });
    harness.delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kAppDelegateWaitMs));
    EXPECT_EQ(harness.model.rows().at(2).status, c.nvme);
}

// All three files contain the path of the drive that is really mounted. The second lacks the
// closing brace and the third wraps the path in an array, so an Ok in either would mean that the
// path was picked out of text that doesn't parse as expected.
const DriveCase kDriveCases[] = {
    { "ConfiguredDriveMounted", u"{\"nvme_path\": \"%1\"}"_s, Status::Ok },
    // A malformed status file means the default path, which nothing is mounted on here.
    { "MalformedStatusFileMeansDefault", u"{\"nvme_path\": \"%1\""_s, Status::Warn },
    { "PathNotTextMeansDefault", u"{\"nvme_path\": [\"%1\"]}"_s, Status::Warn },
};

INSTANTIATE_TEST_SUITE_P(
    Drives, ChecklistDriveTest, ::testing::ValuesIn(kDriveCases), [](const ::testing::TestParamInfo<DriveCase> &info) {
        return std::string(info.param.name);
    });

// ---- Service bring-up through the launchctl stand-in, and quitting ----

enum class Agent { Valid, Refused, OtherLabel };

// One way for the service to come up, with what the launch should show and log and whether the
// quit should then unload the agent.
struct BringUpCase {
    const char *name;
    Agent agent;
    // The installed agent starts itself at load, and the launch is expected to rewrite it.
    bool migrates;
    // Names of scripts that are installed with older contents before the launch.
    QStringList replaced;
    Status daemon;
    // Compared as a prefix, so a case can stop before a return code that isn't fixed.
    QString detail;
    QStringList logLines;
    // Tells whether the delegate holds itself responsible for the agent. This follows the load and
    // not the row's status: a failed kick-start after a good load still counts as owned.
    bool owned;

    friend void PrintTo(const BringUpCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class BringUpTest : public AppDelegateTest, public ::testing::WithParamInterface<BringUpCase>
{
};

TEST_P(BringUpTest, DaemonRowLogAndUnloadAtQuit)
{
    const BringUpCase &c = GetParam();
    // The agent's job writes its process id here, which lets the test see it start and, after the
    // quit, see it gone.
    const QString pidFile = m_home.file(u"job.pid"_s);
    // Fills the home with scripts like the bundle's, so only the ones overwritten below differ.
    // That is how the log can name exactly two upgraded scripts in the migration case.
    installBundledScripts(m_home.path());
    // Installed copies that differ from the bundle's, for the upgrade to replace.
    for (const QString &name : c.replaced)
        writeFile(m_home.file(u".velmora/"_s + name), "#!/bin/bash\n# older\n");
    const QString plist = m_home.file(u"Library/LaunchAgents/com.velmora.service.plist"_s);
    switch (c.agent) {
    case Agent::Valid: {
        // The label matches the service's, so both the load and the kick-start find the job.
        QString text = agentPlist(u"com.velmora.service"_s, pidFile);
        // An agent of an older version that starts itself, for the migration to rewrite.
        if (c.migrates)
            text.replace(u"<dict>\n"_s, u"<dict>\n  <key>RunAtLoad</key>\n  <true/>\n"_s);
        writeFile(plist, text.toUtf8());
        break;
    }
    case Agent::Refused:
        // The Label key has no value after it, so the load is refused; the case expects return
        // code 5 in the row and in the log.
        writeFile(plist, "<plist><dict><key>Label</key></dict>");
        break;
    case Agent::OtherLabel:
        // Loads, but the service's label names no job, so the kick-start fails.
        writeFile(plist, agentPlist(u"com.velmora.other"_s, pidFile).toUtf8());
        break;
    }
    SystemLog::Capture log;
    AppShellHarness harness;
    bool done = false;
    // Connected before the launch, so a quick bring-up can't finish unnoticed.
    QObject::connect(&harness.delegate(), &AppDelegate::bringUpFinished, [&] { done = true; });
    harness.delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kAppDelegateWaitMs));

    // Looked up by service, because the daemon's place among the rows isn't fixed. If the row is
    // missing, the assertion below stops the test before the detail is read.
    std::optional<ServiceStartupModel::Row> daemon;
    for (const ServiceStartupModel::Row &row : harness.model.rows()) {
        if (row.service == Service::Daemon)
            daemon = row;
    }
    ASSERT_TRUE(daemon);
    EXPECT_EQ(daemon->status, c.daemon);
    EXPECT_TRUE(daemon->detail && daemon->detail->startsWith(c.detail))
        << daemon->detail.value_or(u"(none)"_s).toStdString();
    // On a failure the complete captured log is printed beside the line that was looked for.
    for (const QString &line : c.logLines)
        EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(harness.delegate().daemonLifecycleOwned(), c.owned);
    // A migrated agent is the service's own now, not the test's job.
    if (c.migrates) {
        // After the migration the file must be exactly the text the installer would write, with
        // nothing left of the test's version.
        EXPECT_EQ(FileChecks::contentOf(plist), Installer().launchAgentText());
    }

    // Zero means that there is no job to follow. Only a valid agent that wasn't migrated still
    // runs the test's job and writes the pid file.
    qint64 job = 0;
    if (c.agent == Agent::Valid && !c.migrates) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return readPid(pidFile) > 0; }, kAppDelegateWaitMs));
        job = readPid(pidFile);
    }
    harness.delegate().requestTermination();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.exits == 1; }, kAppDelegateWaitMs));
    // Compares two booleans, so it fails in both directions: an owned agent that isn't unloaded,
    // and an unload of one the delegate doesn't own.
    EXPECT_EQ(log.contains(u"Velmora: daemon LaunchAgent unloaded (app-centric lifecycle)"_s), c.owned);
    if (job) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !processAlive(job); }, kAppDelegateWaitMs))
            << "the agent's job outlived the quit";
    }
}

// Ownership and status part ways in the last case: the agent was loaded, so it is owned and must
// be unloaded at the quit, although the row warns about the kick-start. In the refused case
// nothing was loaded, so there is nothing to unload.
const BringUpCase kBringUpCases[] = {
    { "Started",
        Agent::Valid,
        false,
        {},
        Status::Ok,
        u"started"_s,
        { u"Velmora: daemon loaded + kickstarted pre-splash (app-centric lifecycle)"_s },
        true },
    { "MigratedAndStarted",
        Agent::Valid,
        true,
        { u"velmora.sh"_s, u"0-preflight.sh"_s },
        Status::Ok,
        u"migrated + started"_s,
        { u"Velmora: upgraded 2 script(s) pre-splash: velmora.sh, 0-preflight.sh"_s,
            u"Velmora: daemon loaded + kickstarted pre-splash (app-centric lifecycle)"_s },
        true },
    { "RefusedPlist",
        Agent::Refused,
        false,
        {},
        Status::Warn,
        u"load rc=5; SelfHealAudit will retry"_s,
        { u"Velmora: pre-splash launchctl load returned 5: "_s },
        false },
    { "KickstartFails",
        Agent::OtherLabel,
        false,
        {},
        Status::Warn,
        u"loaded; kickstart rc="_s,
        { u"Velmora: pre-splash launchctl kickstart returned "_s },
        true },
};

INSTANTIATE_TEST_SUITE_P(
    Launchctl, BringUpTest, ::testing::ValuesIn(kBringUpCases), [](const ::testing::TestParamInfo<BringUpCase> &info) {
        return std::string(info.param.name);
    });

// The table above checks only how the detail begins. Here its end is checked, after the return
// code that stands between the two.
TEST_F(AppDelegateTest, KickstartFailureDetailEndsWithRetry)
{
    installBundledScripts(m_home.path());
    writeFile(m_home.file(u"Library/LaunchAgents/com.velmora.service.plist"_s),
        agentPlist(u"com.velmora.other"_s, m_home.file(u"job.pid"_s)).toUtf8());
    AppShellHarness harness;
    bool done = false;
    QObject::connect(&harness.delegate(), &AppDelegate::bringUpFinished, [&] { done = true; });
    harness.delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kAppDelegateWaitMs));
    // The checklist's paced rows may still follow the daemon's on a loaded machine.
    const QList<ServiceStartupModel::Row> rows = harness.model.rows();
    // Searches the copy made above, so that both iterators belong to the same list.
    const auto daemon = std::find_if(rows.begin(), rows.end(),
        [](const ServiceStartupModel::Row &row) { return row.service == ServiceStartupModel::Service::Daemon; });
    ASSERT_NE(daemon, rows.end());
    ASSERT_TRUE(daemon->detail);
    EXPECT_TRUE(daemon->detail->endsWith(u", SelfHealAudit will retry"_s)) << daemon->detail->toStdString();
    // The agent was loaded even though its kick-start failed, so the test quits properly to have
    // it unloaded while the temporary home still exists.
    harness.delegate().requestTermination();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.exits == 1; }, kAppDelegateWaitMs));
}

// A launchctl that never returns: the quit waits its limit, logs and goes on.
TEST_F(AppDelegateTest, HangingUnloadIsLeftAndTheAppStillExits)
{
    const QString pidFile = m_home.file(u"job.pid"_s);
    installBundledScripts(m_home.path());
    writeFile(m_home.file(u"Library/LaunchAgents/com.velmora.service.plist"_s),
        agentPlist(u"com.velmora.service"_s, pidFile).toUtf8());
    SystemLog::Capture log;
    AppShellHarness harness;
    bool done = false;
    QObject::connect(&harness.delegate(), &AppDelegate::bringUpFinished, [&] { done = true; });
    harness.delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kAppDelegateWaitMs));
    // Without ownership the quit would not unload anything, and the hanging tool below would never
    // be called.
    ASSERT_TRUE(harness.delegate().daemonLifecycleOwned());

    // A bundle whose launchctl hangs, and shortened waits.
    QTemporaryDir bundle;
    const QString hangPid = m_home.file(u"hang.pid"_s);
    const QString tool = bundle.path() + u"/Contents/Resources/tools/launchctl"_s;
    // The shell writes down its own process id and then turns into sleep through exec. The id
    // stays the same, so the file names the process that really hangs.
    writeFile(tool, u"#!/bin/sh\necho $$ > '%1'\nexec sleep 60\n"_s.arg(hangPid).toUtf8());
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ScopedEnvironment environment;
    // At this scale the 5 s limit for the unload becomes 100 ms. The log line expected below still
    // speaks of 5 s.
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.02"_s);
    // Swapped in only now: the bring-up needed the working launchctl, and the quit is to find the
    // hanging one.
    PlatformPaths::setBundlePath(bundle.path());
    harness.delegate().requestTermination();
    const bool exited = QTest::qWaitFor([&] { return harness.exits == 1; }, kAppDelegateWaitMs);
    // Put back before the assertion, because a failing ASSERT returns from the test at once and
    // would leave the hanging tool in place for the tests that follow.
    PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
    ASSERT_TRUE(exited);
    EXPECT_TRUE(log.contains(u"Velmora: launchctl unload did not return within 5 s; leaving for OS to reap"_s));
    EXPECT_FALSE(log.contains(u"Velmora: daemon LaunchAgent unloaded (app-centric lifecycle)"_s));
    const qint64 hanging = readPid(hangPid);
    EXPECT_TRUE(processAlive(hanging)) << "the hanging launchctl was killed rather than left";
    // The quit leaves this process alone on purpose, so the test ends it instead of letting it
    // sleep on for up to a minute.
    HomeProcesses::signal(hanging, SIGKILL, m_home.path());

    // Clean up the real agent.
    const qint64 job = readPid(pidFile);
    // The hanging tool never unloaded the agent, so its job is still running. The tools path leads
    // to the restored bundle again, and execute() returns only when the unload is done.
    QProcess::execute(
        PlatformPaths::toolsPath() + u"/launchctl"_s, { u"unload"_s, harness.delegate().launchAgentPlistPath() });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processAlive(job); }, kAppDelegateWaitMs));
}

TEST_F(AppDelegateTest, QuitStopsServicesInOrderAndRepliesOnce)
{
    // The 4-second fallback shortened to 1 s, still well after the route's removal reports back.
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.25"_s);
    const QUuid planted = plantFinishedMove();
    AppShellHarness harness;
    harness.delegate().applicationDidFinishLaunching();
    // Lets the launch get past its recovery before the quit begins.
    ASSERT_TRUE(awaitRegistryReload(planted));
    // Drops the calls made by the launch, so the list compared below holds those of the quit.
    NeighbourCallLog::clear();
    SystemLog::Capture log;
    harness.delegate().requestTermination();
    // A second request while the first is under way must not lead to a second exit.
    harness.delegate().requestTermination();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.exits == 1; }, kAppDelegateWaitMs));
    // The monitor stopped first and kept its state.
    EXPECT_FALSE(StorageWarningMonitor::shared().isMonitoring());
    const QString state = StorageWarningMonitor::rawValue(StorageWarningMonitor::shared().warnState());
    EXPECT_TRUE(log.contains(u"[StorageWarningMonitor] storage warning monitor stopped (warnState=%1 persisted)"_s.arg(state)))
        << log.lines().join(u'\n').toStdString();
    // The state in memory and the one stored in the defaults must agree, so that the next launch
    // can go on from it.
    EXPECT_EQ(UserDefaults::shared().value(u"velmora.storage.warnState"_s).toString(), state);
    const QStringList expected {
        u"flushRecordStoresNow()"_s,
    };
    // The route's removal reported back (nothing was registered), then the volume's quit path.
    EXPECT_TRUE(volumeLogHasInOrder(m_home.path(),
        { u"[FileProvider] disableForTerminate: remove FAILED — The domain “VelmoraDrive” is not registered."_s,
            u"shutdownNow: full teardown"_s }))
        << volumeLogMessages(m_home.path()).join(u'\n').toStdString();
    // The reinstall watch has stopped.
    EXPECT_FALSE(VendorReinstallMonitor::shared().isRunning());
    // The crash reports are resent on a background thread, whenever it runs.
    EXPECT_EQ(callsWithout(u"resendPendingCrashReports"_s), expected);
    // The fallback then finds the reply given and does nothing.
    QTest::qWait(1500);
    // The wait of 1500 ms is longer than the shortened fallback of 1 s, so a second reply would
    // have been counted by now.
    EXPECT_EQ(harness.exits, 1);
    EXPECT_EQ(NeighbourCallLog::calls().count(u"flushRecordStoresNow()"_s), 1);
}

TEST_F(AppDelegateTest, TeardownThatNeverCompletesQuitsAfterTheFallback)
{
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.1"_s);
    // An extension that never mounts: the quit's removal waits behind its addition, which
    // gives up only at its limit (3 s here), long after the 400-ms fallback.
    TestBundle bundle(u"1.0"_s, u"1"_s);
    // Asked for after the bundle is in place, so the program is planted where the provider will
    // look for it.
    const QString program = FileProviderDomain::programPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).absolutePath()));
    writeFile(program, "#!/bin/sh\nexec sleep 600\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    AppShellHarness harness;
    // Atomic, so the callback may set it from another thread than the one waiting.
    std::atomic<bool> added { false };
    // Begun before the quit, so that the quit's own removal has to queue up behind it. The
    // delegate isn't launched in this test; quitting alone is enough.
    FileProviderDomain::add(u"VelmoraDrive"_s, u"Velmora"_s, [&](const auto &) { added = true; });
    harness.delegate().requestTermination();
    QCoreApplication::processEvents();
    EXPECT_EQ(harness.exits, 0) << "replied before the teardown or the fallback";
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.exits == 1; }, kAppDelegateWaitMs));
    EXPECT_TRUE(NeighbourCallLog::calls().contains(u"flushRecordStoresNow()"_s));
    const QString removed = u"[FileProvider] disableForTerminate: remove FAILED"_s;
    // With the removal not yet reported, the exit counted above can only have come from the
    // fallback.
    EXPECT_FALSE(volumeLogHasInOrder(m_home.path(), { removed })) << "the removal came before the fallback";
    // The removal reports back in the end; its late completion finds the reply given.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return added && volumeLogHasInOrder(m_home.path(), { removed }); }, kAppDelegateWaitMs));
    // Leaves the late completion a moment to do harm; the count must stay at 1.
    QTest::qWait(100);
    EXPECT_EQ(harness.exits, 1);
}

// ---- Restart after a day ----

TEST_F(AppDelegateTest, RestartOnlyAfterADayWhileCareIsIdle)
{
    SystemLog::Capture log;
    AppShellHarness harness;
    // The uptime is passed in, so no test has to run for a day. One minute short of 24 h does
    // nothing, while exactly 24 h counts as a full day further down.
    harness.delegate().checkUptime(23h + 59min);
    EXPECT_EQ(harness.restarts, 0);
    // A real run, held in its review pause: the clock stands still until the test moves it.
    SmartCareRunner &care = *harness.smartCare;
    care.start({});
    ASSERT_EQ(care.stage(), SmartCareRunner::Stage::Reviewing);
    // Makes sure the run is really waiting on the manual clock when the check below is made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.careClock->pending() > 0; }, kAppDelegateWaitMs));
    harness.delegate().checkUptime(24h);
    // A day has passed, but the care run in progress holds the restart back, and no exit may have
    // been started either.
    EXPECT_EQ(harness.restarts, 0);
    EXPECT_EQ(harness.exits, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The condition also drives the run: each time it is polled the clock moves on by one
            // second, so the pauses pass without real waiting.
            harness.careClock->advance(1s);
            return care.stage() == SmartCareRunner::Stage::Done;
        },
        kAppDelegateWaitMs));
    // The same uptime as before. Only the finished run is different, so that was what held the
    // restart back.
    harness.delegate().checkUptime(24h);
    EXPECT_EQ(harness.restarts, 1);
    EXPECT_TRUE(log.contains(u"Velmora: graceful auto-restart (24h uptime)"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.exits == 1; }, kAppDelegateWaitMs));
}

TEST_F(AppDelegateTest, RestartCheckTicksUnderTheTimeHook)
{
    // 1800 s and 24 h shortened to 3.6 ms and 172.8 ms.
    ScopedEnvironment environment;
    // At 3.6 ms a tick, about 48 checks fit into the 172.8 ms that stand for a day (172.8 / 3.6),
    // so early ticks pass without a restart before one brings it.
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.000002"_s);
    SystemLog::Capture log;
    AppShellHarness harness;
    harness.delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.restarts == 1; }, kAppDelegateWaitMs));
    EXPECT_TRUE(log.contains(u"Velmora: graceful auto-restart (24h uptime)"_s));
}

// ---- Notices and windows ----

struct NoticeCase {
    const char *name;
    QString notification;
    // Not part of what is posted; it only decides which urgency the server should receive.
    QString severity;

    friend void PrintTo(const NoticeCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class NoticeTest : public AppDelegateTest, public ::testing::WithParamInterface<NoticeCase>
{
};

TEST_P(NoticeTest, ReachesTheNotificationServerOnlyWithTextFields)
{
    const NoticeCase &c = GetParam();
    // A session bus of the test's own, so the notices reach the recording server and not the
    // desktop's.
    PrivateSessionBus bus;
    VELMORA_REQUIRE_PRIVATE_BUS(bus);
    RecordingNotifications server;
    // The server has to be on the bus before the first notice is posted, or there would be nobody
    // to receive it.
    ASSERT_TRUE(server.serveOn(bus));
    ScopedEnvironment environment;
    // Set before the harness is built, so the application connects to the private bus.
    environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    AppShellHarness harness;
    harness.delegate().applicationDidFinishLaunching();
    const QVariantMap full { { u"title"_s, u"Title"_s }, { u"body"_s, u"Body"_s }, { u"threadID"_s, u"thread-1"_s } };
    AppBus::shared().post(c.notification, {}, full);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.shown.size() == 1; }, kAppDelegateWaitMs));
    EXPECT_EQ(server.shown[0].app, u"Velmora"_s);
    EXPECT_EQ(server.shown[0].summary, u"Title"_s);
    EXPECT_EQ(server.shown[0].body, u"Body"_s);
    // info is passive (urgency 0), warn active (1).
    EXPECT_EQ(server.shown[0].urgency(), c.severity == u"warn"_s ? 1 : 0);

    // Three notices that must be dropped follow: one without a thread, one with the number 42 as
    // title and one with a list as thread. The number could easily be converted to text, so this
    // checks that the type is tested and not converted.
    QVariantMap noThread = full;
    noThread.remove(u"threadID"_s);
    AppBus::shared().post(c.notification, {}, noThread);
    QVariantMap numberTitle = full;
    numberTitle[u"title"_s] = 42;
    AppBus::shared().post(c.notification, {}, numberTitle);
    QVariantMap listThread = full;
    listThread[u"threadID"_s] = QVariantList { u"thread-1"_s };
    AppBus::shared().post(c.notification, {}, listThread);
    // A later notice on the thread replaces the first: it follows every refused one.
    QVariantMap later = full;
    later[u"body"_s] = u"Later"_s;
    AppBus::shared().post(c.notification, {}, later);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.shown.size() == 2; }, kAppDelegateWaitMs))
        << server.calls.join(u'\n').toStdString();
    // The second notice shown is the last one posted, so none of the three before it got through.
    EXPECT_EQ(server.shown[1].body, u"Later"_s);
    // Same thread as the first notice, so it takes the place of that one instead of appearing
    // beside it.
    EXPECT_EQ(server.shown[1].replacesId, server.shown[0].id);
}

// The first and last cases are informative and expect urgency 0; the middle two are warnings and
// expect 1.
const NoticeCase kNoticeCases[] = {
    { "VendorReinstallDetected", u"Velmora.VendorReinstallDetected"_s, u"info"_s },
    { "NeedsEntitlementReview", u"Velmora.VendorReinstallNeedsEntitlementReview"_s, u"warn"_s },
    { "RelocatedAppDamaged", u"Velmora.RelocatedAppDamaged"_s, u"warn"_s },
    { "RelocatedAppRestored", u"Velmora.RelocatedAppRestored"_s, u"info"_s },
};

INSTANTIATE_TEST_SUITE_P(
    Names, NoticeTest, ::testing::ValuesIn(kNoticeCases), [](const ::testing::TestParamInfo<NoticeCase> &info) {
        return std::string(info.param.name);
    });

TEST_F(AppDelegateTest, WindowsHaveTitlesSizesAndAreReused)
{
    AppShellHarness harness;
    harness.delegate().applicationDidFinishLaunching();

    AppBus::shared().post(u"Velmora.openRuzodaDevices"_s);
    // Read right after the post and without a wait, so the window has to be created while the
    // message is being delivered.
    QWidget *remotes = harness.delegate().remotesWindow();
    ASSERT_NE(remotes, nullptr);
    EXPECT_EQ(remotes->windowTitle(), u"Velmora — Remotes & Accounts"_s);
    EXPECT_EQ(remotes->size(), QSize(720, 500));
    EXPECT_EQ(remotes->minimumSize(), QSize(680, 460));
    auto *view = remotes->findChild<RemotesWindowView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->initialTab(), RemotesWindowView::CloudTab::Devices);
    EXPECT_EQ(view->selectedTab(), RemotesWindowView::CloudTab::Devices);
    // Marks the view with a selection and a test result. A rebuilt view would have lost them, so
    // they show that the second opening keeps the old one.
    view->setSelectedRemoteName(u"work"_s);
    view->setTestResult(RemotesWindowView::TestResult { true, u"OK"_s });
    // The tab reaches the view only when the window is created.
    harness.delegate().openRemotesWindow(RemotesWindowView::CloudTab::Mounting);
    EXPECT_EQ(view->selectedRemoteName(), u"work"_s);
    EXPECT_EQ(view->testResult(), (RemotesWindowView::TestResult { true, u"OK"_s }));
    EXPECT_EQ(harness.delegate().remotesWindow(), remotes);
    EXPECT_EQ(remotes->findChild<RemotesWindowView *>(), view);
    // The second call asked for the mounting tab, yet the open view stays on the devices tab.
    EXPECT_EQ(view->selectedTab(), RemotesWindowView::CloudTab::Devices);

    AppBus::shared().post(u"Velmora.openRuzodaActivity"_s);
    QWidget *activity = harness.delegate().ruzodaActivityWindow();
    ASSERT_NE(activity, nullptr);
    EXPECT_EQ(activity->windowTitle(), u"Velmora — Ruzoda Activity"_s);
    EXPECT_EQ(activity->size(), QSize(860, 680));
    auto *activityView = activity->findChild<RuzodaActivityView *>();
    ASSERT_NE(activityView, nullptr) << "the window holds the activity view";
    // The view's ticker must be running once the window is open.
    EXPECT_TRUE(activityView->state().tickerRunning());
    harness.delegate().openRuzodaActivityWindow();
    // The same window and the same view as before: opening it again brings back the existing one
    // and builds nothing new.
    EXPECT_EQ(harness.delegate().ruzodaActivityWindow(), activity);
    EXPECT_EQ(activity->findChild<RuzodaActivityView *>(), activityView) << "its view and state are kept";
    EXPECT_TRUE(activity->isVisible());
}

TEST_F(AppDelegateTest, PreferencesLandOnTheRequestedTab)
{
    AppShellHarness harness;
    harness.delegate().openPreferences(u"Rules"_s);
    QWidget *window = harness.delegate().preferencesWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), u"Velmora — Settings"_s);
    // Lower limits and not exact sizes, unlike the two windows above.
    EXPECT_GE(window->width(), 720);
    EXPECT_GE(window->height(), 540);
    auto *view = window->findChild<PreferencesView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->tab(), PreferencesTab::Rules);
    EXPECT_EQ(PreferencesView::pendingLandingTab(), std::nullopt) << "the shown view consumes the landing tab";

    // Already open, without a tab: forward on its current tab.
    harness.delegate().openPreferences();
    // Lets a queued tab change come through, so an unwanted one would be seen by the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(harness.delegate().preferencesWindow(), window);
    EXPECT_EQ(view->tab(), PreferencesTab::Rules);

    // Already open, with a tab: it switches.
    harness.delegate().openPreferences(u"Quiet Hours"_s);
    // The switch may arrive through the event loop, so it is waited for. The window must still be
    // the same one afterwards.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->tab() == PreferencesTab::QuietHours; }, kAppDelegateWaitMs));
    EXPECT_EQ(harness.delegate().preferencesWindow(), window);
}

TEST_F(AppDelegateTest, ClosingTheLightboxReleasesTheCurtain)
{
    AppShellHarness harness;
    // As the curtain leaves it when a scrap from it opens in the lightbox.
    harness.junkCurtain->setHeldOpen(true);
    // Any id will do, as the test only checks that closing the lightbox clears it.
    JunkCurtainSelection::shared().setFocusID(QUuid::createUuid());
    harness.delegate().closeJunkLightbox();
    EXPECT_FALSE(harness.junkCurtain->heldOpen());
    EXPECT_EQ(JunkCurtainSelection::shared().focusID(), std::nullopt);
    // The curtain re-evaluates: a hide is due after the close delay.
    EXPECT_TRUE(harness.junkCurtain->hidePending());
}

} // namespace
