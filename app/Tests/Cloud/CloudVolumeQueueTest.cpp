#include <algorithm>
#include <csignal>
#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTest>

#include "CloudFixtures.h"
#include "CloudMountFixtures.h"
#include "Cloud/CloudMountManager.h"
#include "Platform/MountTable.h"
#include "Platform/PlatformPaths.h"
#include "Ruzoda/RuzodaManager.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// The mounts of ours in the table: anything mounted at or below the mounts root.
int mountsBelow(const QString &root)
{
    int count = 0;
    for (const Platform::MountRecord &record : Platform::mountTable()) {
        if (record.mountPoint == root || record.mountPoint.startsWith(root + u'/'))
            ++count;
    }
    return count;
}

// The volume's operations, as their first and last log lines show them, never interleave:
// every bring-up ends before the next operation begins.
bool operationsInterleave(const QStringList &logged)
{
    bool inBringUp = false;
    for (const QString &line : logged) {
        if (line == u"bringUp: begin"_s || line.startsWith(u"tearDown: "_s)) {
            if (inBringUp)
                return true;
            inBringUp = line == u"bringUp: begin"_s;
        } else if (line.startsWith(u"MOUNTED at "_s) || line.startsWith(u"ABORT: "_s)) {
            inBringUp = false;
        }
    }
    return false;
}

qsizetype countStartingWith(const QStringList &logged, const QString &prefix)
{
    return std::count_if(logged.cbegin(), logged.cend(), [&](const QString &l) { return l.startsWith(prefix); });
}

TEST(CloudVolumeQueueTest, QuickSwitchesAndRemountsRunOneAtATimeAndLeaveOneMountOrNone)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    BringUpHome home(drive);
    CloudMountManager &manager = *home.manager;
    manager.setEnabled(false);
    ASSERT_TRUE(home.settle());
    const QString root = CloudMountManager::mountsRoot();
    const QString server = u"mount VelmoraCloud: "_s + root;
    home.logged.clear();

    // On, off and on again, an exclusion and a repair while the first bring-up runs.
    manager.setEnabled(true);
    manager.setEnabled(false);
    manager.setEnabled(true);
    manager.setIncluded(u"Nope"_s, false);
    manager.requestRemount();
    manager.setIncluded(u"Nope"_s, true);
    ASSERT_TRUE(home.settle()) << home.logText();
    EXPECT_FALSE(operationsInterleave(home.logged)) << home.logText();
    EXPECT_EQ(manager.status(), CloudMountManager::Status::mounted()) << home.logText();
    // The first bring-up, the dropped switch changes, one remount: torn down once, mounted twice.
    EXPECT_EQ(countStartingWith(home.logged, u"bringUp: begin"_s), 2) << home.logText();
    EXPECT_EQ(countStartingWith(home.logged, u"MOUNTED at "_s), 2);
    EXPECT_EQ(countStartingWith(home.logged, u"tearDown: unmounting "_s), 1);
    EXPECT_FALSE(manager.remounting());
    EXPECT_EQ(mountsBelow(root), 1);
    EXPECT_EQ(processesWith(server).size(), 1);
    EXPECT_EQ(FileChecks::contentOf(*manager.mountPoint() + u"/Home/notes.txt"_s), QByteArray("notes"));

    // A repair asked for just before the switch goes off: the volume ends up off.
    home.logged.clear();
    manager.requestRemount();
    manager.setEnabled(false);
    manager.setEnabled(true);
    manager.setEnabled(false);
    ASSERT_TRUE(home.settle()) << home.logText();
    EXPECT_FALSE(operationsInterleave(home.logged)) << home.logText();
    EXPECT_EQ(manager.status(), CloudMountManager::Status::off()) << home.logText();
    EXPECT_FALSE(manager.mountPoint());
    EXPECT_EQ(mountsBelow(root), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return processesWith(server).isEmpty(); }, 60000));
    EXPECT_FALSE(QFileInfo::exists(CloudMountManager::stateFilePath()));
}

TEST(CloudRepairTest, ABusyDeadMountIsGivenUpAfterTwoTriesAndRepairedOnceFree)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    BringUpHome home(drive);
    CloudMountManager &manager = *home.manager;
    awaitFuture(manager.bringUp(false));
    ASSERT_EQ(manager.status(), CloudMountManager::Status::mounted()) << home.logText();
    const QString point = *manager.mountPoint();
    const qint32 first = *manager.servePID();
    // A shell whose working folder is inside the volume keeps it busy.
    QProcess shell;
    shell.setWorkingDirectory(point + u"/Home"_s);
    shell.start(u"/bin/sleep"_s, { u"600"_s });
    ASSERT_TRUE(shell.waitForStarted(60000));
    home.logged.clear();
    ::kill(first, SIGKILL);

    const CloudMountManager::Status stopped = CloudMountManager::Status::failed(QString::fromUtf16(CloudMountManager::kStoppedMessage));
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.status() == stopped; }, 120000)) << home.logText();
    EXPECT_EQ(countStartingWith(home.logged, u"tearDown: unmounting "_s), 2);
    EXPECT_EQ(home.logged.count(u"tearDown: volume still busy — keeping the live mount (won't kill serve)"_s), 2);
    EXPECT_EQ(manager.autoRepairs(), 2);
    // No third attempt follows on its own: ticks keep coming, but the volume is not mounted.
    ASSERT_TRUE(manager.healthTimer());
    QTest::qWait(3000);
    EXPECT_EQ(countStartingWith(home.logged, u"tearDown: unmounting "_s), 2);
    EXPECT_EQ(manager.status(), stopped);
    EXPECT_TRUE(isListedMount(point));

    // The shell leaves; the user's repair mounts again and resets the count.
    shell.kill();
    ASSERT_TRUE(shell.waitForFinished(60000));
    manager.requestRemount();
    ASSERT_TRUE(home.settle()) << home.logText();
    EXPECT_EQ(manager.status(), CloudMountManager::Status::mounted()) << home.logText();
    EXPECT_NE(manager.servePID(), first);
    EXPECT_EQ(manager.autoRepairs(), 0);
    EXPECT_EQ(manager.mountPoint(), point);
    EXPECT_EQ(FileChecks::contentOf(point + u"/Home/notes.txt"_s), QByteArray("notes"));
}

// An adopted volume with a paired device among its members is remounted once, 3 s later,
// unless a remount is already asked for or the volume is switched off meanwhile.
TEST(CloudStartTest, AnAdoptedVolumeWithADeviceIsRemountedOnce)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const struct {
        const char *name;
        bool alreadyRequested;
        bool switchedOff;
        int remounts;
    } cases[] = {
        { "Alone", false, false, 1 },
        { "RemountAlreadyAsked", true, false, 1 },
        { "SwitchedOffMeanwhile", false, true, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BringUpHome home(drive);
        // No daemon in this bundle: the device's shares cannot be mounted, so it stays out.
        PlatformPaths::setBundlePath(home.cloud.folder(u"NoDaemon.app"_s));
        ASSERT_TRUE(CloudHome::writeFile(home.cloud.file(u".velmora/state/ruzoda-devices.json"_s),
            R"([{"peer":"12D3KooWStudio","name":"Studio","addedAt":0,"readWrite":false}])"));
        RuzodaManager bridge(RuzodaManager::Options {});
        home.manager->setPeerMounts(&bridge);
        const std::unique_ptr<RcloneMount> mounted = home.mountAsAnEarlierRun();
        ASSERT_TRUE(mounted);
        RcloneMount &earlier = *mounted;
        const QString point = BringUpHome::volumePoint();
        ASSERT_TRUE(CloudMountManager::writeState(qint32(earlier.pid()), 0, point));

        CloudMountManager &manager = *home.manager;
        awaitFuture(manager.startIfEnabled(true));
        ASSERT_EQ(manager.servePID(), qint32(earlier.pid())) << home.logText();
        EXPECT_EQ(home.logged.last(), u"startIfEnabled: combine has Ruzoda upstreams (stale after quit) — repairing once"_s);
        if (c.alreadyRequested)
            manager.setRemounting(true);
        if (c.switchedOff)
            manager.setEnabled(false);
        if (c.remounts == 1 && !c.alreadyRequested) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return home.logged.contains(u"bringUp: begin"_s); }, 60000)) << home.logText();
        } else {
            // The pause is 3 s scaled by 0.2; nothing may follow it.
            QTest::qWait(3000);
            EXPECT_EQ(countStartingWith(home.logged, u"bringUp: begin"_s), 0) << home.logText();
        }
        if (c.alreadyRequested) {
            EXPECT_EQ(countStartingWith(home.logged, u"tearDown: unmounting "_s), 0) << home.logText();
            // The requester that set the guard starts its repair.
            manager.remountRepair();
        }
        ASSERT_TRUE(home.settle()) << home.logText();
        EXPECT_EQ(countStartingWith(home.logged, u"bringUp: begin"_s), c.remounts) << home.logText();
        EXPECT_EQ(countStartingWith(home.logged, u"tearDown: unmounting "_s), 1) << home.logText();
        EXPECT_FALSE(manager.remounting());
        if (c.remounts == 1) {
            EXPECT_EQ(manager.status(), CloudMountManager::Status::mounted()) << home.logText();
            EXPECT_NE(manager.servePID(), qint32(earlier.pid()));
            EXPECT_TRUE(home.logged.contains(u"ruzoda: Studio offline — excluded this session"_s)) << home.logText();
            EXPECT_EQ(mountsBelow(CloudMountManager::mountsRoot()), 1);
        } else {
            EXPECT_EQ(manager.status(), CloudMountManager::Status::off()) << home.logText();
            EXPECT_EQ(mountsBelow(CloudMountManager::mountsRoot()), 0);
        }
        home.manager->shutdownNow();
        home.manager->setPeerMounts(nullptr);
    }
}

// The earlier run's volume as the combine remote over this computer's folder, mounted by hand.
void configureHomeOnly(BringUpHome &home)
{
    int status = -1;
    home.cloud.rclone({ u"config"_s, u"create"_s, u"VelmoraCloud"_s, u"combine"_s, u"upstreams"_s,
                          u"\"Home="_s + home.folder + u'"' },
        &status);
    ASSERT_EQ(status, 0);
}

TEST(CloudRepairTest, AnAdoptedServerThatDiesIsNoticedByTheTickAndMountedAfresh)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    BringUpHome home(drive);
    configureHomeOnly(home);
    const QString point = CloudMountManager::mountsRoot() + u"/Velmora"_s;
    ASSERT_TRUE(QDir().mkpath(point));
    RcloneMount earlier(u"VelmoraCloud:"_s, point);
    ASSERT_TRUE(earlier.isReady()) << earlier.failure().toStdString();
    ASSERT_TRUE(CloudMountManager::writeState(qint32(earlier.pid()), 0, point));
    CloudMountManager &manager = *home.manager;
    ASSERT_TRUE(awaitFuture(manager.adoptRunningServer()));
    ASSERT_FALSE(manager.serve());
    const qint32 adopted = *manager.servePID();

    // No process object tells of its end: the tick's signal 0 does.
    earlier.killServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.logged.contains(u"healthTick: serve gone — repairing"_s); }, 60000))
        << home.logText();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.status() == CloudMountManager::Status::mounted() && manager.serve(); }, 120000))
        << home.logText();
    ASSERT_TRUE(home.settle());
    EXPECT_NE(manager.servePID(), adopted);
    EXPECT_EQ(manager.mountPoint(), point);
    EXPECT_EQ(manager.autoRepairs(), 0);
    EXPECT_EQ(FileChecks::contentOf(point + u"/Home/notes.txt"_s), QByteArray("notes"));
    manager.shutdownNow();
}

// A state file that does not name our live server at a mount of ours: the start cleans up and
// brings the volume up afresh, and an unrelated process it names lives on.
TEST(CloudStartTest, AStateFileNotNamingOurLiveMountLeadsToAFreshBringUp)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const struct {
        const char *name;
        bool unrelatedPid;
    } cases[] = {
        { "UnrelatedLiveProcess", true },
        { "GoneServerAndMount", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BringUpHome home(drive);
        PlatformPaths::setBundlePath(home.cloud.folder(u"NoExtension.app"_s));
        const QString point = CloudMountManager::mountsRoot() + u"/Velmora"_s;
        QProcess unrelated;
        qint32 pid = 0;
        if (c.unrelatedPid) {
            unrelated.start(u"/bin/sleep"_s, { u"600"_s });
            ASSERT_TRUE(unrelated.waitForStarted(60000));
            pid = qint32(unrelated.processId());
        } else {
            // A server of ours that has ended, its mount gone with it.
            configureHomeOnly(home);
            ASSERT_TRUE(QDir().mkpath(point));
            RcloneMount gone(u"VelmoraCloud:"_s, point);
            ASSERT_TRUE(gone.isReady()) << gone.failure().toStdString();
            pid = qint32(gone.pid());
            gone.release();
            gone.killServer();
        }
        ASSERT_TRUE(CloudMountManager::writeState(pid, 0, point));
        awaitFuture(home.manager->startIfEnabled(false));
        EXPECT_EQ(home.manager->status(), CloudMountManager::Status::mounted()) << home.logText();
        EXPECT_FALSE(home.logged.contains(u"startIfEnabled: adopted existing healthy mount — no remount"_s));
        EXPECT_TRUE(home.logged.contains(u"bringUp: begin"_s));
        ASSERT_TRUE(home.manager->servePID());
        EXPECT_NE(*home.manager->servePID(), pid);
        EXPECT_EQ(CloudMountManager::readState(), (CloudMountManager::State { *home.manager->servePID(), 0, point }));
        if (c.unrelatedPid) {
            EXPECT_EQ(unrelated.state(), QProcess::Running);
        }
        home.manager->shutdownNow();
    }
}

} // namespace
