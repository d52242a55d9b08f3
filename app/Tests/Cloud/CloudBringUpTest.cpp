/*
 * Takes the cloud drive from start to tear-down and checks what the user and a later run would see
 * of it. Where FUSE is available, CloudMountManager mounts real folders through rclone, and its
 * status, log, startup row, state file and volume are compared. Most failures come from fake
 * rclone scripts, one for each way to fail. The last tests cover startIfEnabled, which skips,
 * adopts an earlier run's mount or mounts anew. The startup model, the bundle path and the rclone
 * candidates are shared by the process, so tests set what they need before calling the manager.
 */
#include <csignal>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include "CloudFixtures.h"
#include "CloudMountFixtures.h"
#include "FileProviderFixtures.h"
#include "Foundation/ServiceStartupModel.h"
#include "Cloud/CloudMountManager.h"
#include "Cloud/FileProviderRuzoda.h"
#include "Cloud/RemoteManager.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/UserDefaults.h"
#include "Ruzoda/RuzodaManager.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"

using namespace Qt::StringLiterals;

namespace
{

using Startup = ServiceStartupModel;

// Returns a copy of the row, so a test can hold on to it while the shared model changes; no value
// means that the service has no row.
std::optional<Startup::Row> cloudRow()
{
    for (const Startup::Row &row : Startup::shared().rows()) {
        if (row.service == Startup::Service::CloudDrive)
            return row;
    }
    return std::nullopt;
}

TEST(CloudBringUpTest, TheDriveFolderAloneIsMountedServedAndTornDown)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    BringUpHome home(drive);
    CloudMountManager &manager = *home.manager;
    // An earlier run left the mounts folder open to others.
    ASSERT_TRUE(QDir().mkpath(CloudMountManager::mountsRoot()));
    // bringUp has to take these rights away again, also from a folder that exists already; the
    // permission checks further down depend on it.
    ASSERT_EQ(::chmod(QFile::encodeName(CloudMountManager::mountsRoot()).constData(), 0755), 0);

    awaitFuture(manager.bringUp(true));
    ASSERT_EQ(manager.status(), CloudMountManager::Status::mounted()) << home.logged.join(u'\n').toStdString();
    const QString point = CloudMountManager::mountsRoot() + u"/Velmora"_s;
    EXPECT_EQ(manager.mountPoint(), point);
    EXPECT_TRUE(home.logged.contains(u"preflight: 1/1 usable; unreachable: none"_s)) << home.logged.join(u'\n').toStdString();
    EXPECT_TRUE(home.logged.contains(u"mount ready at "_s + point));
    EXPECT_EQ(home.logged.last(), u"MOUNTED at "_s + point + u"  (1 folders, 0 unavailable)"_s);
    EXPECT_EQ(QDir(point).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { u"Home"_s });
    EXPECT_EQ(FileChecks::contentOf(point + u"/Home/notes.txt"_s), QByteArray("notes"));
    EXPECT_EQ(manager.entryStatusOf(u"Home"_s), CloudMountManager::EntryStatus::Online);
    const std::optional<Startup::Row> row = cloudRow();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, Startup::Status::Ok);
    EXPECT_EQ(row->detail, u"mounted"_s);
    ASSERT_TRUE(manager.servePID());
    // The saved state carries the server's pid and the mount point, which a later run compares
    // with the live process before it adopts the mount.
    EXPECT_EQ(CloudMountManager::readState(), (CloudMountManager::State { *manager.servePID(), 0, point }));
    EXPECT_TRUE(manager.backend().isServerProcess(*manager.servePID(), u"VelmoraCloud"_s));

    // Another user of this computer reaches neither the mounts folder nor the volume, even
    // with every folder above it open to them.
    if (::geteuid() == 0) {
        // Opens each folder from the application support folder up to the home and stops at the
        // first path outside it. After that, only the mounts folder itself can keep another user
        // out.
        for (QString up = CloudMountManager::applicationSupportFolder(); up.startsWith(QDir::homePath()); up = QFileInfo(up).path())
            ASSERT_EQ(::chmod(QFile::encodeName(up).constData(), 0755), 0) << up.toStdString();
        // Runs ls under an unprivileged user and group id and without extra groups, a switch that
        // needs root. A nonzero exit code means that the folder could not be listed.
        const auto asNobody = [](const QString &path) {
            return QProcess::execute(u"/usr/bin/setpriv"_s,
                { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"/bin/ls"_s, path });
        };
        // This listing has to work: it shows that the failures below come from the mounts folder
        // and not from a closed folder above it.
        EXPECT_EQ(asNobody(CloudMountManager::applicationSupportFolder()), 0);
        EXPECT_EQ(QFileInfo(CloudMountManager::mountsRoot()).permissions() & QFileDevice::ReadOther, 0);
        EXPECT_NE(asNobody(CloudMountManager::mountsRoot()), 0);
        EXPECT_NE(asNobody(point + u"/Home"_s), 0);
    }

    // A file written into the volume lands in this computer's folder on the drive.
    QFile written(point + u"/Home/from the volume.txt"_s);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write("written");
    written.close();
    // The content may reach the drive some time after the file is closed, so it is polled for up
    // to 60 s instead of being read once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return FileChecks::contentOf(home.folder + u"/from the volume.txt"_s) == "written"; }, 60000));

    EXPECT_TRUE(awaitFuture(manager.tearDown(false)));
    EXPECT_EQ(manager.status(), CloudMountManager::Status::off());
    EXPECT_FALSE(manager.mountPoint());
    EXPECT_FALSE(manager.servePID());
    EXPECT_FALSE(isListedMount(point));
    EXPECT_FALSE(QFileInfo::exists(CloudMountManager::stateFilePath()));
}

// An account rclone cannot even set up (a b2 account without its keys: refused before any
// connection) is left out with a line naming it; the drive folder and the working account
// are mounted.
TEST(CloudBringUpTest, AnAccountThatCannotBeSetUpIsLeftOutAndTheRestIsMounted)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    BringUpHome home(drive);
    ASSERT_TRUE(home.addFolderAccount(u"work docs"_s));
    home.cloud.rclone({ u"config"_s, u"create"_s, u"b2x"_s, u"b2"_s });
    RemoteManager remotes;
    awaitFuture(remotes.refresh());
    // Checks the setup: both accounts are known, even the one without keys, so its absence from
    // the volume below is the manager's decision.
    ASSERT_EQ(remotes.remotes().size(), 2);
    CloudMountManager &manager = *home.manager;
    manager.setRemoteManager(&remotes);
    awaitFuture(manager.refreshCachedHome());
    Startup::shared().set(Startup::Service::CloudDrive, Startup::Status::Starting);

    awaitFuture(manager.bringUp(true));
    ASSERT_EQ(manager.status(), CloudMountManager::Status::mounted()) << home.logText();
    const QStringList left = home.logged.filter(u"preflight: b2x left out this session — "_s);
    ASSERT_EQ(left.size(), 1) << home.logText();
    EXPECT_TRUE(left.front().contains(u"account not found"_s)) << left.front().toStdString();
    // Three members were tried: the drive folder, work docs and b2x. Two are usable, hence 2/3
    // here and 1 unavailable in the startup row.
    EXPECT_TRUE(home.logged.contains(u"preflight: 2/3 usable; unreachable: b2x"_s)) << home.logText();
    EXPECT_EQ(manager.entryStatusOf(u"b2x"_s), CloudMountManager::EntryStatus::Unavailable);
    EXPECT_EQ(manager.entryStatusOf(u"work docs"_s), CloudMountManager::EntryStatus::Online);
    const QString point = *manager.mountPoint();
    EXPECT_EQ(FileChecks::contentOf(point + u"/Home/notes.txt"_s), QByteArray("notes"));
    EXPECT_EQ(FileChecks::contentOf(point + u"/work docs/plan.txt"_s), QByteArray("plan"));
    EXPECT_FALSE(QFileInfo::exists(point + u"/b2x"_s));
    const std::optional<Startup::Row> row = cloudRow();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, Startup::Status::Ok);
    EXPECT_EQ(row->detail, u"mounted (1 unavailable)"_s);
    EXPECT_TRUE(awaitFuture(manager.tearDown(false)));
    // remotes is declared after home and so destroyed before it; the manager must let go of the
    // pointer first.
    manager.setRemoteManager(nullptr);
}

TEST(CloudBringUpTest, ADeadServerIsRepairedWithAFreshMount)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    BringUpHome home(drive);
    CloudMountManager &manager = *home.manager;
    awaitFuture(manager.bringUp(false));
    ASSERT_EQ(manager.status(), CloudMountManager::Status::mounted()) << home.logged.join(u'\n').toStdString();
    // Remembered because the status alone would prove nothing later: it can still say mounted for
    // the server that was just killed.
    const qint32 first = *manager.servePID();
    ::kill(first, SIGKILL);
    // Waits until the manager has noticed the death and counted a repair. Only then does the
    // second wait look for a mounted status with a pid other than the first; once that is reached,
    // the counter is back at 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.autoRepairs() == 1; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return manager.status() == CloudMountManager::Status::mounted() && manager.servePID() && *manager.servePID() != first; },
        120000))
        << home.logged.join(u'\n').toStdString();
    EXPECT_EQ(manager.autoRepairs(), 0);
    EXPECT_EQ(FileChecks::contentOf(*manager.mountPoint() + u"/Home/notes.txt"_s), QByteArray("notes"));
}

// One way for a bring-up to fail: the surroundings that cause it, and the three places that report
// it, which are the status sentence, the startup row and the last log line.
struct FailureCase {
    const char *name;
    // What the fake rclone does; none: no rclone at all.
    std::optional<QByteArray> rclone;
    // False removes the status file, and without that file the drive folder is not among the
    // things to mount.
    bool drive;
    // A paired device whose shares cannot be mounted (no bridge daemon here).
    bool device;
    // Points the FUSE device at a path that doesn't exist, so the refusal can be tested on a
    // computer that has FUSE.
    bool noFuse;
    // The row's mount needs the real FUSE device and helper.
    bool needsFuse;
    QString status;
    // None: the row keeps the start's "Mounting…".
    std::optional<std::pair<Startup::Status, QString>> row;
    // A line that ends in a dash and a space is compared as a beginning only, because the text
    // after it is left open.
    QString logLine;
};

TEST(CloudBringUpTest, EachFailureEndsTheBringUpWithItsSentence)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const QString point = u"<mp>"_s;
    const QString fiveHundred(500, u'e');
    // The fake rclone tells the steps apart by its arguments: the third is VelmoraCloud while the
    // combined drive is configured, the first is mount when the server starts. Launch deletes its
    // own program in the configuration step, so the later start fails. In CombineConfiguration the
    // status keeps rclone's line break, while the log turns it into a space. MountExits prints 500
    // letters, of which the status keeps the first 140 and the log the first 300.
    const FailureCase cases[] = {
        { "RcloneMissing", std::nullopt, true, false, false, false, u"rclone isn't available"_s,
            std::pair { Startup::Status::Failed, u"rclone unavailable"_s }, u"ABORT: rclone not located"_s },
        { "NothingSelected", QByteArray("exit 0"), false, false, false, false, u"Nothing selected to mount"_s,
            std::pair { Startup::Status::Warn, u"Nothing selected"_s }, u"ABORT: nothing selected"_s },
        { "NoMemberReachable", QByteArray("exit 0"), false, true, false, false, u"No account could be reached"_s,
            std::pair { Startup::Status::Failed, u"none reachable"_s }, u"ABORT: no account reachable"_s },
        { "CombineConfiguration",
            QByteArray("case \"$3\" in VelmoraCloud) echo 'config is locked' ; exit 2 ;; esac\nexit 0"), true, false, false,
            false, u"Couldn't build the combined drive: config is locked\n"_s,
            std::pair { Startup::Status::Failed, u"config failed"_s },
            u"ABORT: buildConfig failed — Couldn't build the combined drive: config is locked "_s },
        { "NoFuse", QByteArray("exit 0"), true, false, true, false, u"Couldn't mount the drive: FUSE is not available on this system"_s,
            std::pair { Startup::Status::Failed, u"mount failed"_s }, u"ABORT: mount rc=-1 — FUSE is not available on this system"_s },
        // The program is gone by the time the mount starts.
        { "Launch", QByteArray("case \"$3\" in VelmoraCloud) /bin/rm -f \"$0\" ;; esac\nexit 0"), true, false, false, true,
            u"Couldn't start the cloud server"_s, std::nullopt, u"ABORT: proc.run() threw — "_s },
        { "MountExits",
            QByteArray("case \"$1\" in mount) /usr/bin/head -c 500 /dev/zero | /usr/bin/tr '\\0' e; echo; exit 3 ;; esac\nexit 0"), true,
            false, false, true, u"Couldn't mount the drive: "_s + fiveHundred.left(140),
            std::pair { Startup::Status::Failed, u"mount failed"_s }, u"ABORT: mount rc=3 — "_s + fiveHundred.left(300) },
        { "MountNeverAppears", QByteArray("case \"$1\" in mount) exec /bin/sleep 600 ;; esac\nexit 0"), true, false, false, true,
            u"The cloud server didn't start"_s, std::nullopt,
            u"ABORT: mount didn't appear at "_s + point + u" within 25s (running=true) — see rclone log above"_s },
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Skips a single row and not the whole test, so the failures that need no FUSE are still
        // checked.
        if (c.needsFuse && !RcloneMount::fuseAvailable()) {
            std::cout << "skipping " << c.name << ": FUSE is not available here\n";
            continue;
        }
        BringUpHome home(drive);
        if (!c.drive)
            QFile::remove(home.cloud.file(u".velmora/state/status.json"_s));
        if (c.noFuse)
            home.cloud.environment.set("VELMORA_TEST_FUSE_DEVICE", home.cloud.file(u"no-such-device"_s));
        // An empty folder as PATH keeps an installed rclone from being found instead of the fake
        // one, or where there should be none. The scripts therefore have to name their tools by
        // full path.
        home.cloud.environment.set("PATH", home.cloud.folder(u"empty-path"_s));
        QStringList candidates;
        QString fake;
        if (c.rclone) {
            fake = home.cloud.file(u"bin/rclone"_s);
            CloudHome::writeProgram(fake, *c.rclone);
            candidates.append(fake);
        }
        PlatformTools::setRcloneCandidatesForTesting(candidates);
        std::unique_ptr<RuzodaManager> bridge;
        if (c.device) {
            // No daemon in this bundle: the device's shares cannot be mounted.
            PlatformPaths::setBundlePath(home.cloud.folder(u"NoDaemon.app"_s));
            ASSERT_TRUE(CloudHome::writeFile(home.cloud.file(u".velmora/state/ruzoda-devices.json"_s),
                R"([{"peer":"12D3KooWStudio","name":"Studio","addedAt":0,"readWrite":false}])"));
            bridge = std::make_unique<RuzodaManager>(RuzodaManager::Options {});
            home.manager->setPeerMounts(bridge.get());
        }
        // As a launch leaves it: starting, so that the bring-up gives it its detail.
        Startup::shared().set(Startup::Service::CloudDrive, Startup::Status::Starting);
        awaitFuture(home.manager->bringUp(true));
        QString logLine = c.logLine;
        logLine.replace(point, CloudMountManager::mountsRoot() + u"/Velmora"_s);
        EXPECT_EQ(home.manager->status(), CloudMountManager::Status::failed(c.status)) << home.logText();
        ASSERT_FALSE(home.logged.isEmpty());
        if (logLine.endsWith(u"— "_s)) {
            EXPECT_TRUE(home.logged.last().startsWith(logLine)) << home.logged.last().toStdString();
        } else {
            EXPECT_EQ(home.logged.last(), logLine);
        }
        const std::optional<Startup::Row> row = cloudRow();
        ASSERT_TRUE(row);
        const std::pair<Startup::Status, QString> expectedRow = c.row.value_or(std::pair { Startup::Status::Starting, u"Mounting…"_s });
        EXPECT_EQ(row->status, expectedRow.first);
        EXPECT_EQ(row->detail, expectedRow.second);
        EXPECT_FALSE(home.manager->mountPoint());
        EXPECT_FALSE(home.manager->healthTimer());
        // A failed bring-up leaves nothing behind: no mount point, no health timer, and no state
        // file that would lead a later start to a server that is gone.
        EXPECT_FALSE(QFileInfo::exists(CloudMountManager::stateFilePath()));
        // A server that was started is stopped again.
        if (!fake.isEmpty()) {
            // Stopping can take a moment, so the search for processes started from this case's
            // script is repeated. In the case without a script there is no path to look for.
            EXPECT_TRUE(QTest::qWaitFor([&] { return processesWith(fake).isEmpty(); }, 60000));
        }
        if (c.device) {
            EXPECT_TRUE(home.logged.contains(u"ruzoda: Studio offline — excluded this session"_s)) << home.logText();
            EXPECT_EQ(home.manager->entryStatusOf(u"Studio"_s), CloudMountManager::EntryStatus::Unavailable);
            // The offline device is taken out before the count, hence 0/0. It isn't added to the
            // disabled entries either, so being offline now does not switch it off.
            EXPECT_TRUE(home.logged.contains(u"preflight: 0/0 usable; unreachable: none"_s)) << home.logText();
            EXPECT_TRUE(home.manager->disabledIDs().isEmpty());
            // bridge would be destroyed before home, so the manager has to drop its pointer before
            // the object goes.
            home.manager->setPeerMounts(nullptr);
            bridge.reset();
        }
    }
}

TEST(CloudStartTest, TheStartDecisionFollowsTheSwitchTheStatusAndTheRoute)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const QString skippedOff = u"startIfEnabled: skipped (enabled=false status=off)"_s;
    const QString fileProvider = u"startIfEnabled: File Provider preferred — skipping NFS remount (retire only after FP enumerates)"_s;
    // Being switched off, or having a status other than off, stops the start even with forceNFS
    // set, as the first two cases show. What forceNFS overrides is the preference for the File
    // Provider. An ending with nothing selected shows that the mount route was really taken.
    const struct {
        const char *name;
        bool enabled;
        bool failedFirst;
        bool forceNFS;
        bool extension;
        QString expectedLast;
    } cases[] = {
        { "Off", false, false, true, true, skippedOff },
        { "NotOff", true, true, true, false, u"startIfEnabled: skipped (enabled=true status=failed)"_s },
        { "FileProviderPreferred", true, false, false, true, fileProvider },
        { "NoExtension", true, false, false, false, u"ABORT: nothing selected"_s },
        { "ForcedPastTheFileProvider", true, false, true, true, u"ABORT: nothing selected"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BringUpHome home(drive);
        // Nothing to mount: every bring-up here ends with "nothing selected".
        QFile::remove(home.cloud.file(u".velmora/state/status.json"_s));
        const QString bundle = home.cloud.folder(u"Velmora.app"_s);
        QDir().mkpath(bundle + u"/Contents/PlugIns"_s);
        // An empty folder of this name is enough for the extension to count as bundled.
        if (c.extension)
            QDir().mkpath(bundle + u"/Contents/PlugIns/VelmoraFileProvider.appex"_s);
        PlatformPaths::setBundlePath(bundle);
        EXPECT_EQ(FileProviderRuzoda::isFileProviderPreferred(), c.extension);
        home.manager->setEnabled(c.enabled);
        if (c.failedFirst) {
            awaitFuture(home.manager->bringUp(false));
        }
        // Drops the lines of a first attempt, so the last line checked below can only come from
        // startIfEnabled.
        home.logged.clear();
        awaitFuture(home.manager->startIfEnabled(c.forceNFS));
        ASSERT_FALSE(home.logged.isEmpty());
        EXPECT_EQ(home.logged.last(), c.expectedLast) << home.logged.join(u'\n').toStdString();
    }
}

TEST(CloudStartTest, TheFileProviderSwitchOffWinsOverTheExtension)
{
    CloudHome home;
    // The bundle path is shared by the whole process, so it is saved here and put back at the end
    // for the tests that follow.
    const QString before = PlatformPaths::bundlePath();
    home.folder(u"Velmora.app/Contents/PlugIns/VelmoraFileProvider.appex"_s);
    PlatformPaths::setBundlePath(home.file(u"Velmora.app"_s));
    EXPECT_TRUE(FileProviderRuzoda::isExtensionBundled());
    EXPECT_TRUE(FileProviderRuzoda::isFileProviderPreferred());
    // Up to here the test has written no setting and the File Provider is preferred; an explicit
    // false turns that off although the extension is still bundled.
    ASSERT_TRUE(UserDefaults::shared().setValue(u"FileProviderPrototypeEnabled"_s, false));
    EXPECT_FALSE(FileProviderRuzoda::isFileProviderPreferred());
    ASSERT_TRUE(UserDefaults::shared().setValue(u"FileProviderPrototypeEnabled"_s, true));
    EXPECT_TRUE(FileProviderRuzoda::isFileProviderPreferred());
    PlatformPaths::setBundlePath(before);
}

TEST(CloudStartTest, ALiveMountOfAnEarlierRunIsAdoptedAndAnythingElseIsNot)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    BringUpHome home(drive);
    const std::unique_ptr<RcloneMount> mounted = home.mountAsAnEarlierRun();
    ASSERT_TRUE(mounted);
    RcloneMount &earlier = *mounted;
    const QString point = BringUpHome::volumePoint();
    // A live process that is no server, standing for a saved pid that now belongs to something
    // else. It must still be running at the end: refusing to adopt it must not stop it.
    QProcess unrelated;
    unrelated.start(u"/bin/sleep"_s, { u"600"_s });
    ASSERT_TRUE(unrelated.waitForStarted(60000));

    // A state file naming a live process that is not the server: nothing is adopted.
    ASSERT_TRUE(CloudMountManager::writeState(qint32(unrelated.processId()), 0, point));
    EXPECT_FALSE(awaitFuture(home.manager->adoptRunningServer()));
    EXPECT_FALSE(home.manager->servePID());
    // A state file naming the server but another place: nothing either.
    ASSERT_TRUE(CloudMountManager::writeState(qint32(earlier.pid()), 0, home.cloud.folder(u"elsewhere"_s)));
    EXPECT_FALSE(awaitFuture(home.manager->adoptRunningServer()));

    ASSERT_TRUE(CloudMountManager::writeState(qint32(earlier.pid()), 0, point));
    // Without the extension the start takes the mount route; with it, the mounting would be left
    // to the File Provider.
    PlatformPaths::setBundlePath(home.cloud.folder(u"NoExtension.app"_s));
    ASSERT_TRUE(home.manager->enabled());
    awaitFuture(home.manager->startIfEnabled(false));
    EXPECT_EQ(home.manager->status(), CloudMountManager::Status::mounted()) << home.logged.join(u'\n').toStdString();
    EXPECT_EQ(home.manager->servePID(), qint32(earlier.pid()));
    // This manager did not start the adopted server, so it has a pid but no serve object for it.
    EXPECT_FALSE(home.manager->serve());
    EXPECT_EQ(home.manager->mountPoint(), point);
    EXPECT_TRUE(home.logged.contains(u"adopted serve pid "_s + QString::number(earlier.pid()) + u" at "_s + point));
    EXPECT_EQ(home.logged.last(), u"startIfEnabled: adopted existing healthy mount — no remount"_s);
    EXPECT_EQ(home.manager->entryStatusOf(u"Home"_s), CloudMountManager::EntryStatus::Online);
    EXPECT_EQ(unrelated.state(), QProcess::Running);
    unrelated.kill();
    unrelated.waitForFinished(60000);
}

// pid_max is small and a test run starts thousands of programs: an adopted server's pid can
// name another program by the time it is stopped. Here the "server" turns into another program
// under the same pid (it execs sleep), and the tear-down leaves that program alone.
TEST(CloudStartTest, AnAdoptedServerWhosePidNowNamesAnotherProgramIsNotSignalled)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    BringUpHome home(drive);
    // The earlier run's mount; only its server is another program.
    const std::unique_ptr<RcloneMount> mounted = home.mountAsAnEarlierRun();
    ASSERT_TRUE(mounted);
    const QString point = BringUpHome::volumePoint();

    // A program whose command line is the server's ("rclone mount VelmoraCloud: <point>"):
    // Python, under the name rclone, running the script named "mount" until told to turn into
    // sleep, which keeps its pid.
    const QString fake = home.cloud.folder(u"fake"_s);
    const QString trigger = fake + u"/become-sleep"_s;
    // The link gives Python the program name rclone. Python takes its first argument as a script,
    // so the word mount both completes the command line and names the file written below.
    ASSERT_TRUE(QFile::link(u"/usr/bin/python3"_s, fake + u"/rclone"_s));
    ASSERT_TRUE(CloudHome::writeFile(fake + u"/mount"_s,
        "import os, time\n"
        "while not os.path.exists('" + trigger.toUtf8() + "'):\n"
        "    time.sleep(0.05)\n"
        "os.execv('/bin/sleep', ['sleep', '600'])\n"));
    QProcess server;
    // The script is passed as the bare name mount, so it is found only if the process starts in
    // this folder.
    server.setWorkingDirectory(fake);
    server.start(fake + u"/rclone"_s, { u"mount"_s, u"VelmoraCloud:"_s, point });
    ASSERT_TRUE(server.waitForStarted(60000));
    // Declared after server, so it runs before that object is destroyed, also when an ASSERT
    // returns early, and no stray process is left.
    const auto ended = qScopeGuard([&] {
        server.kill();
        server.waitForFinished(60000);
    });
    const qint32 pid = qint32(server.processId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.manager->backend().isServerProcess(pid, u"VelmoraCloud"_s); }, 60000));
    ASSERT_TRUE(CloudMountManager::writeState(pid, 0, point));
    ASSERT_TRUE(awaitFuture(home.manager->adoptRunningServer())) << home.logText();
    ASSERT_EQ(home.manager->servePID(), pid);

    ASSERT_TRUE(CloudHome::writeFile(trigger, ""));
    // Waits until the exec has happened: the same pid now shows sleep as its program, and the
    // backend no longer takes it for the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandLineOf(pid).value(0) == u"sleep"_s; }, 60000));
    EXPECT_FALSE(home.manager->backend().isServerProcess(pid, u"VelmoraCloud"_s));
    EXPECT_TRUE(awaitFuture(home.manager->tearDown(false)));
    EXPECT_FALSE(home.manager->servePID());
    // A signal would end sleep at once; still running, so none was sent.
    EXPECT_FALSE(server.waitForFinished(500));
    EXPECT_EQ(server.state(), QProcess::Running);
}

} // namespace
