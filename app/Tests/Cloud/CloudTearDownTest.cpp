/*
 * Takes a mounted cloud volume down by switch, by direct call, by remount and by quitting, and
 * checks what CloudMountManager keeps and what it clears. The mounting tests build a BringUpHome
 * on a DriveFixture, bring the volume up, note its mount point and server process, then act and
 * compare the manager, the mount table, the state file and the log with those notes. settle() has
 * to come between a queued operation and its checks, whereas shutdownNow() is checked as soon as
 * it returns. The last test covers switches that must start no work at all.
 */
#include <csignal>
#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "CloudFixtures.h"
#include "CloudMountFixtures.h"
#include "Cloud/CloudMountManager.h"
#include "Platform/UserDefaults.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"

using namespace Qt::StringLiterals;

namespace
{

using Status = CloudMountManager::Status;

// The operations map to setEnabled(false), tearDown(true) and requestRemount(). Of these, just
// tearDown hands back a result; the others are judged by the manager's state and log.
enum class Operation { SwitchOff, TearDownKeepingOn, Remount };

// A mounted volume taken down while a shell's working folder is inside it, or while nothing
// holds it: the busy volume keeps its mount, server and timer, and only the switch writes
// the status.
TEST(CloudTearDownTest, ABusyVolumeKeepsEverythingAndOnlyTheSwitchWritesTheStatus)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const struct {
        const char *name;
        Operation operation;
        bool busy;
        // True selects the checks for a volume that is gone, false those for one left exactly as
        // it was. A remount of a free volume would fit neither, since it ends mounted with a new
        // server.
        bool down;
        Status status;
        // <mp> stands for the mount point, which is filled in once the volume is up.
        QString lastLine;
    } cases[] = {
        { "SwitchOffBusy", Operation::SwitchOff, true, false, Status::mounted(),
            u"tearDown: volume still busy — keeping the live mount (won't kill serve)"_s },
        { "SwitchOffFree", Operation::SwitchOff, false, true, Status::off(), u"tearDown: unmounting <mp>"_s },
        { "KeepingOnBusy", Operation::TearDownKeepingOn, true, false, Status::mounted(),
            u"tearDown: volume still busy — keeping the live mount (won't kill serve)"_s },
        // Kept on, the status is the caller's to write: it still says mounted.
        { "KeepingOnFree", Operation::TearDownKeepingOn, false, true, Status::mounted(), u"tearDown: unmounting <mp>"_s },
        { "RemountBusy", Operation::Remount, true, false, Status::mounted(), u"remountRepair: kept live mount (couldn't unmount cleanly)"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BringUpHome home(drive);
        CloudMountManager &manager = *home.manager;
        awaitFuture(manager.bringUp(false));
        ASSERT_EQ(manager.status(), Status::mounted()) << home.logText();
        // Copied before the operation, because a successful teardown empties both values in the
        // manager.
        const QString point = *manager.mountPoint();
        const qint32 server = *manager.servePID();
        // Declared after home, so it is destroyed first: the QProcess destructor kills the sleep,
        // and the volume is free again before home goes.
        QProcess shell;
        if (c.busy) {
            // A working folder inside the mount is enough to make a normal unmount fail as busy;
            // no file has to be open.
            shell.setWorkingDirectory(point + u"/Home"_s);
            shell.start(u"/bin/sleep"_s, { u"600"_s });
            ASSERT_TRUE(shell.waitForStarted(60000));
        }
        // Drops the lines of the bring-up, so the last line checked below comes from the
        // operation.
        home.logged.clear();
        std::optional<bool> result;
        switch (c.operation) {
        case Operation::SwitchOff:
            manager.setEnabled(false);
            // Checked before settle(): the switch shows its new value at once, even where the busy
            // volume then stays mounted.
            EXPECT_FALSE(manager.enabled());
            break;
        case Operation::TearDownKeepingOn:
            result = awaitFuture(manager.tearDown(true));
            break;
        case Operation::Remount:
            manager.requestRemount();
            break;
        }
        ASSERT_TRUE(home.settle()) << home.logText();
        if (result) {
            EXPECT_EQ(*result, c.down);
        }
        EXPECT_EQ(manager.status(), c.status) << home.logText();
        QString lastLine = c.lastLine;
        lastLine.replace(u"<mp>"_s, point);
        ASSERT_FALSE(home.logged.isEmpty());
        EXPECT_EQ(home.logged.last(), lastLine) << home.logText();
        EXPECT_FALSE(manager.tearingDown());
        EXPECT_FALSE(manager.remounting());
        if (c.down) {
            EXPECT_FALSE(manager.mountPoint());
            EXPECT_FALSE(manager.servePID());
            EXPECT_FALSE(manager.healthTimer());
            EXPECT_TRUE(manager.entryStatus().isEmpty());
            EXPECT_FALSE(isListedMount(point));
            EXPECT_FALSE(QFileInfo::exists(CloudMountManager::stateFilePath()));
            // Signal 0 delivers nothing and just tests whether the process exists. The server may
            // end a little after the unmount, hence a wait instead of a single check.
            EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(server, 0) != 0; }, 60000));
        } else {
            EXPECT_EQ(manager.mountPoint(), point);
            EXPECT_EQ(manager.servePID(), server);
            EXPECT_TRUE(manager.healthTimer());
            EXPECT_EQ(manager.entryStatusOf(u"Home"_s), CloudMountManager::EntryStatus::Online);
            EXPECT_TRUE(QFileInfo::exists(CloudMountManager::stateFilePath()));
            EXPECT_EQ(::kill(server, 0), 0);
            // Still served: the old membership is there to read.
            EXPECT_EQ(FileChecks::contentOf(point + u"/Home/notes.txt"_s), QByteArray("notes"));
        }
    }
}

TEST(CloudTearDownTest, AQuitWithNothingMountedStillEndsServersAndTheStateFile)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    BringUpHome home(drive);
    // Leaves a state file as an earlier run would, with a process number and a mount point, though
    // this manager has mounted nothing.
    ASSERT_TRUE(CloudMountManager::writeState(4242, 0, home.cloud.folder(u"gone"_s)));
    home.manager->shutdownNow();
    EXPECT_EQ(home.logged.last(),
        u"shutdownNow: full teardown — unmounted 0/0 volume(s) + stopped server (Quit means Quit)"_s);
    // Exactly one call is expected. -u keeps it to this user's processes, and -f matches the whole
    // command line, so other rclone commands are not hit.
    EXPECT_EQ(home.cloud.lines(u"pkill-calls"_s),
        QStringList { u"-u "_s + QString::number(::getuid()) + u" -f rclone mount VelmoraCloud:"_s });
    EXPECT_FALSE(QFileInfo::exists(CloudMountManager::stateFilePath()));
    EXPECT_EQ(home.manager->status(), Status::off());
}

TEST(CloudTearDownTest, AfterAQuitTheServersEndStartsNoRepair)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    BringUpHome home(drive);
    CloudMountManager &manager = *home.manager;
    awaitFuture(manager.bringUp(false));
    ASSERT_EQ(manager.status(), Status::mounted()) << home.logText();
    const QString point = *manager.mountPoint();
    const qint32 server = *manager.servePID();
    manager.shutdownNow();
    EXPECT_TRUE(home.logged.last().startsWith(u"shutdownNow: full teardown — unmounted 1/1 volume(s)"_s)) << home.logText();
    EXPECT_FALSE(isListedMount(point));
    // Unmounted, the server ends by itself; its end and the ticks that follow change nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::kill(server, 0) != 0; }, 60000));
    // Keeps the event loop running, so a late notice of the server's end or a health tick would be
    // delivered and could show itself in the checks below.
    QTest::qWait(2000);
    // Quitting does not write the status, so it still says mounted although the volume is gone.
    // After a quit with nothing mounted it reads off because it never changed.
    EXPECT_EQ(manager.status(), Status::mounted());
    EXPECT_EQ(manager.autoRepairs(), 0);
    EXPECT_FALSE(manager.operationsPending());
    EXPECT_FALSE(home.logged.last().startsWith(u"tearDown"_s)) << home.logText();
    EXPECT_FALSE(manager.healthTimer());
}

TEST(CloudTearDownTest, AQuitDetachesABusyVolume)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    BringUpHome home(drive);
    CloudMountManager &manager = *home.manager;
    awaitFuture(manager.bringUp(false));
    ASSERT_EQ(manager.status(), Status::mounted()) << home.logText();
    const QString point = *manager.mountPoint();
    QProcess shell;
    shell.setWorkingDirectory(point + u"/Home"_s);
    shell.start(u"/bin/sleep"_s, { u"600"_s });
    ASSERT_TRUE(shell.waitForStarted(60000));
    manager.shutdownNow();
    // A switch-off would keep this busy volume, but quitting counts it as unmounted: 1/1.
    EXPECT_EQ(home.logged.last(), u"shutdownNow: full teardown — unmounted 1/1 volume(s) + stopped server (Quit means Quit)"_s);
    EXPECT_FALSE(isListedMount(point));
    EXPECT_FALSE(QFileInfo::exists(CloudMountManager::stateFilePath()));
    // The volume leaves the mount table while the process inside it lives on, so quitting does not
    // end the programs that use it.
    EXPECT_EQ(shell.state(), QProcess::Running);
}

// The switches while nothing needs to change: no write, no operation, no log line.
TEST(CloudSwitchTest, SwitchesThatChangeNothingOnTheVolumeStartNothing)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const struct {
        const char *name;
        bool startOff;
        bool sameValue;
    } cases[] = {
        { "SameValueOn", false, true },
        { "SameValueOff", true, true },
        { "ExcludeWhileOff", true, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BringUpHome home(drive);
        CloudMountManager &manager = *home.manager;
        if (c.startOff) {
            manager.setEnabled(false);
            ASSERT_TRUE(home.settle());
        }
        // Written behind the manager's back: a write of its own would replace it.
        ASSERT_TRUE(UserDefaults::shared().setValue(u"CloudDriveEnabled"_s, u"untouched"_s));
        home.logged.clear();
        if (c.sameValue) {
            // Passes the value the switch already has: true when the case began on, false when it
            // was switched off above.
            manager.setEnabled(!c.startOff);
            EXPECT_EQ(UserDefaults::shared().value(u"CloudDriveEnabled"_s), QVariant(u"untouched"_s));
        } else {
            // An exclusion made while the volume is off is stored at once, in the manager and in
            // the settings, but starts no operation. Including the account again stores an empty
            // list and does not remove the key.
            manager.setIncluded(u"Work Dav"_s, false);
            EXPECT_EQ(manager.disabledIDs(), QSet<QString> { u"Work Dav"_s });
            EXPECT_EQ(UserDefaults::shared().value(u"CloudDriveExcludedRemotes"_s), QVariant(QVariantList { u"Work Dav"_s }));
            manager.setIncluded(u"Work Dav"_s, true);
            EXPECT_TRUE(manager.disabledIDs().isEmpty());
            EXPECT_EQ(UserDefaults::shared().value(u"CloudDriveExcludedRemotes"_s), QVariant(QVariantList {}));
        }
        EXPECT_FALSE(manager.operationsPending());
        EXPECT_FALSE(manager.remounting());
        EXPECT_TRUE(home.logged.isEmpty()) << home.logText();
        EXPECT_EQ(manager.status(), Status::off());
    }
}

} // namespace
