#include <csignal>
#include <optional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTest>

#include "CloudFixtures.h"
#include "CloudMountFixtures.h"
#include "AppShell/ServiceStartupModel.h"
#include "Cloud/CloudMountManager.h"
#include "Cloud/FileProviderRuzoda.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/UserDefaults.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"

using namespace Qt::StringLiterals;

namespace
{

using Startup = ServiceStartupModel;

std::optional<Startup::Row> cloudRow()
{
    for (const Startup::Row &row : Startup::shared().rows()) {
        if (row.service == Startup::Service::CloudDrive)
            return row;
    }
    return std::nullopt;
}

// The drive with this computer's folder, reported by the service, the volume switched on and
// the mount point's roots kept inside the home.
class BringUpHome
{
public:
    explicit BringUpHome(DriveFixture &drive)
    {
        cloud.environment.set("VELMORA_TEST_VOLUME_ROOTS", cloud.folder(u"roots"_s));
        cloud.environment.set("VELMORA_TEST_TIME_SCALE", u"0.2"_s);
        UserDefaults::shared().setValue(u"CloudDriveEnabled"_s, true);
        CloudHome::writeFile(cloud.file(u".velmora/state/status.json"_s),
            QByteArray::fromStdString(nlohmann::json { { "nvme_path", drive.path().toStdString() } }.dump()));
        folder = perMacFolder(drive.path());
        CloudHome::writeFile(folder + u"/notes.txt"_s, "notes");
        // pkill would reach every test's mount on this machine: record it instead.
        const QString pkill = cloud.file(u"bin/pkill"_s);
        CloudHome::writeProgram(pkill, "printf '%s\\n' \"$*\" >> \"$HOME/pkill-calls\"");
        PlatformTools::setToolPathForTesting(Tool::Pkill, pkill);
        manager = std::make_unique<CloudMountManager>();
        manager->setRemoteManager(nullptr);
        QObject::connect(manager.get(), &CloudMountManager::logged, [this](const QString &line) { logged.append(line); });
    }
    ~BringUpHome()
    {
        if (manager)
            manager->shutdownNow();
        manager.reset();
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
        PlatformTools::setToolPathForTesting(Tool::Pkill, std::nullopt);
        PlatformPaths::setBundlePath(bundleBefore);
    }

    CloudHome cloud;
    const QString bundleBefore = PlatformPaths::bundlePath();
    QString folder;
    std::unique_ptr<CloudMountManager> manager;
    QStringList logged;
};

TEST(CloudBringUpTest, TheDriveFolderAloneIsMountedServedAndTornDown)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    BringUpHome home(drive);
    CloudMountManager &manager = *home.manager;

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
    EXPECT_EQ(CloudMountManager::readState(), (CloudMountManager::State { *manager.servePID(), 0, point }));
    EXPECT_TRUE(manager.backend().isServerProcess(*manager.servePID(), u"VelmoraCloud"_s));

    // A file written into the volume lands in this computer's folder on the drive.
    QFile written(point + u"/Home/from the volume.txt"_s);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write("written");
    written.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return FileChecks::contentOf(home.folder + u"/from the volume.txt"_s) == "written"; }, 60000));

    EXPECT_TRUE(awaitFuture(manager.tearDown(false)));
    EXPECT_EQ(manager.status(), CloudMountManager::Status::off());
    EXPECT_FALSE(manager.mountPoint());
    EXPECT_FALSE(manager.servePID());
    EXPECT_FALSE(isListedMount(point));
    EXPECT_FALSE(QFileInfo::exists(CloudMountManager::stateFilePath()));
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
    const qint32 first = *manager.servePID();
    ::kill(first, SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.autoRepairs() == 1; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return manager.status() == CloudMountManager::Status::mounted() && manager.servePID() && *manager.servePID() != first; },
        120000))
        << home.logged.join(u'\n').toStdString();
    EXPECT_EQ(manager.autoRepairs(), 0);
    EXPECT_EQ(FileChecks::contentOf(*manager.mountPoint() + u"/Home/notes.txt"_s), QByteArray("notes"));
}

struct FailureCase {
    const char *name;
    // What the fake rclone does; none: no rclone at all.
    std::optional<QByteArray> rclone;
    bool drive;
    QString status;
    std::optional<std::pair<Startup::Status, QString>> row;
    QString logLine;
};

TEST(CloudBringUpTest, EachFailureEndsTheBringUpWithItsSentence)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const FailureCase cases[] = {
        { "RcloneMissing", std::nullopt, true, u"rclone isn't available"_s,
            std::pair { Startup::Status::Failed, u"rclone unavailable"_s }, u"ABORT: rclone not located"_s },
        { "NothingSelected", QByteArray("exit 0"), false, u"Nothing selected to mount"_s,
            std::pair { Startup::Status::Warn, u"Nothing selected"_s }, u"ABORT: nothing selected"_s },
        { "CombineConfiguration",
            QByteArray("case \"$3\" in VelmoraCloud) echo 'config is locked' ; exit 2 ;; esac\nexit 0"),
            true,
            u"Couldn't build the combined drive: config is locked\n"_s,
            std::pair { Startup::Status::Failed, u"config failed"_s },
            u"ABORT: buildConfig failed — Couldn't build the combined drive: config is locked "_s },
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        BringUpHome home(drive);
        if (!c.drive)
            QFile::remove(home.cloud.file(u".velmora/state/status.json"_s));
        home.cloud.environment.set("PATH", home.cloud.folder(u"empty-path"_s));
        QStringList candidates;
        if (c.rclone) {
            const QString fake = home.cloud.file(u"bin/rclone"_s);
            CloudHome::writeProgram(fake, *c.rclone);
            candidates.append(fake);
        }
        PlatformTools::setRcloneCandidatesForTesting(candidates);
        Startup::shared().set(Startup::Service::CloudDrive, Startup::Status::Pending);
        awaitFuture(home.manager->bringUp(true));
        EXPECT_EQ(home.manager->status(), CloudMountManager::Status::failed(c.status));
        ASSERT_FALSE(home.logged.isEmpty());
        EXPECT_EQ(home.logged.last(), c.logLine);
        const std::optional<Startup::Row> row = cloudRow();
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, c.row->first);
        EXPECT_EQ(row->detail, c.row->second);
        EXPECT_FALSE(home.manager->mountPoint());
        EXPECT_FALSE(QFileInfo::exists(CloudMountManager::stateFilePath()));
    }
}

TEST(CloudStartTest, TheStartDecisionFollowsTheSwitchTheStatusAndTheRoute)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const QString skippedOff = u"startIfEnabled: skipped (enabled=false status=off)"_s;
    const QString fileProvider = u"startIfEnabled: File Provider preferred — skipping NFS remount (retire only after FP enumerates)"_s;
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
        if (c.extension)
            QDir().mkpath(bundle + u"/Contents/PlugIns/VelmoraFileProvider.appex"_s);
        PlatformPaths::setBundlePath(bundle);
        EXPECT_EQ(FileProviderRuzoda::isFileProviderPreferred(), c.extension);
        home.manager->setEnabled(c.enabled);
        if (c.failedFirst) {
            awaitFuture(home.manager->bringUp(false));
        }
        home.logged.clear();
        awaitFuture(home.manager->startIfEnabled(c.forceNFS));
        ASSERT_FALSE(home.logged.isEmpty());
        EXPECT_EQ(home.logged.last(), c.expectedLast) << home.logged.join(u'\n').toStdString();
    }
}

TEST(CloudStartTest, TheFileProviderSwitchOffWinsOverTheExtension)
{
    CloudHome home;
    const QString before = PlatformPaths::bundlePath();
    home.folder(u"Velmora.app/Contents/PlugIns/VelmoraFileProvider.appex"_s);
    PlatformPaths::setBundlePath(home.file(u"Velmora.app"_s));
    EXPECT_TRUE(FileProviderRuzoda::isExtensionBundled());
    EXPECT_TRUE(FileProviderRuzoda::isFileProviderPreferred());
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
    int status = -1;
    home.cloud.rclone({ u"config"_s, u"create"_s, u"VelmoraCloud"_s, u"combine"_s, u"upstreams"_s,
                          u"\"Home="_s + home.folder + u'"' },
        &status);
    ASSERT_EQ(status, 0);
    const QString point = CloudMountManager::mountsRoot() + u"/Velmora"_s;
    ASSERT_TRUE(QDir().mkpath(point));
    RcloneMount earlier(u"VelmoraCloud:"_s, point);
    ASSERT_TRUE(earlier.isReady()) << earlier.failure().toStdString();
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
    PlatformPaths::setBundlePath(home.cloud.folder(u"NoExtension.app"_s));
    ASSERT_TRUE(home.manager->enabled());
    awaitFuture(home.manager->startIfEnabled(false));
    EXPECT_EQ(home.manager->status(), CloudMountManager::Status::mounted()) << home.logged.join(u'\n').toStdString();
    EXPECT_EQ(home.manager->servePID(), qint32(earlier.pid()));
    EXPECT_FALSE(home.manager->serve());
    EXPECT_EQ(home.manager->mountPoint(), point);
    EXPECT_TRUE(home.logged.contains(u"adopted serve pid "_s + QString::number(earlier.pid()) + u" at "_s + point));
    EXPECT_EQ(home.logged.last(), u"startIfEnabled: adopted existing healthy mount — no remount"_s);
    EXPECT_EQ(home.manager->entryStatusOf(u"Home"_s), CloudMountManager::EntryStatus::Online);
    EXPECT_EQ(unrelated.state(), QProcess::Running);
    unrelated.kill();
    unrelated.waitForFinished(60000);
}

} // namespace
