/*
 * Checks how the cloud volume's mounts are recognised, made, let go and remembered, on two levels.
 * Table tests build a backend for a named system, so the Linux and macOS rules run on whatever
 * host runs them, and compare its answers with fixed rows. The system tests mount rclone remotes
 * and bind mounts inside a temporary home, then ask the manager to unmount, reset or choose a
 * folder and look at the mount table, the files and the recorded fusermount3 calls. In those the
 * home comes first, since the remotes, the paths and the tool override hang on it. The last group
 * covers the state file, the log, the ports and the choice of the mount point.
 */
#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <optional>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "CloudFixtures.h"
#include "CloudMountFixtures.h"
#include "Cloud/CloudMountManager.h"
#include "Platform/PlatformTools.h"
#include "Support/FileChecks.h"
#include "Support/ProcessStates.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using Backend = CloudVolumeBackend;
using Mount = CloudVolumeBackend::Mount;

// A bind mount the test makes and takes down.
class BindMount
{
public:
    BindMount(const QString &source, const QString &target, bool readOnly = false)
        : m_target(target)
    {
        // A bind mount needs an existing folder to cover, so the target is made first.
        QDir().mkpath(target);
        m_ok = QProcess::execute(u"mount"_s, { u"--bind"_s, source, target }) == 0;
        // Read-only takes a second step: the kernel ignores the flag while it makes a bind mount
        // and honours it on a remount of the bind.
        if (m_ok && readOnly)
            m_ok = QProcess::execute(u"mount"_s, { u"-o"_s, u"remount,bind,ro"_s, target }) == 0;
    }
    ~BindMount()
    {
        // The lazy form detaches the target even while something still has a file open in it, so a
        // failed test does not leave the disk mounted for the next one.
        if (m_ok)
            QProcess::execute(u"umount"_s, { u"-l"_s, m_target });
    }
    // Two copies would both unmount the same target, and the second could take down a mount that
    // is not theirs.
    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;
    bool ok() const
    {
        return m_ok;
    }

private:
    QString m_target;
    bool m_ok = false;
};

// A home with its manager and a private rclone configuration holding VelmoraCloud and
// OtherCloud, both combine remotes over folders of the home.
class SystemHome
{
public:
    // Sets up both remotes so that the contents tell them apart: ours/Home/served.txt is read as
    // Home/served.txt through VelmoraCloud, theirs/Home/theirs.txt as Home/theirs.txt through
    // OtherCloud.
    SystemHome()
    {
        manager.setRemoteManager(nullptr);
        QObject::connect(&manager, &CloudMountManager::logged, [this](const QString &line) { logged.append(line); });
        const QString ours = cloud.folder(u"ours/Home"_s);
        TreeFiles::writeFile(ours + u"/served.txt"_s, "served");
        const QString theirs = cloud.folder(u"theirs/Home"_s);
        TreeFiles::writeFile(theirs + u"/theirs.txt"_s, "theirs");
        int status = -1;
        // The upstreams option is a list split at blanks, so the quotes keep "Home=<folder>" one
        // entry even when the home's path holds a blank.
        cloud.rclone({ u"config"_s, u"create"_s, u"VelmoraCloud"_s, u"combine"_s, u"upstreams"_s, u"\"Home="_s + ours + u'"' }, &status);
        EXPECT_EQ(status, 0);
        cloud.rclone({ u"config"_s, u"create"_s, u"OtherCloud"_s, u"combine"_s, u"upstreams"_s, u"\"Home="_s + theirs + u'"' }, &status);
        EXPECT_EQ(status, 0);
    }

    // fusermount3 replaced by a program that records each call and then runs the real one, and
    // `onFailure` (shell) when that fails.
    QString recordFusermount(const QByteArray &onFailure = {})
    {
        // The recorder lives in the home and is handed over by path, so it stands in for the tool
        // just where PlatformTools is asked for it.
        const QString path = cloud.file(u"bin/fusermount3"_s);
        // "$*" joins the arguments with blanks, one line for each call: an unmount of /m/Velmora
        // is recorded as "-u /m/Velmora". The line is written before the real program runs, so
        // failed attempts count too.
        const QByteArray record = "printf '%s\\n' \"$*\" >> \"" + cloud.file(u"fusermount-calls"_s).toUtf8() + "\"\n";
        // Without a failure hook, exec hands the real program's exit status straight to the
        // caller. With one, the status is saved before the hook runs, because the hook's own
        // commands overwrite $?, and is returned afterwards, so the manager still sees the
        // failure.
        CloudHome::writeProgram(path,
            onFailure.isEmpty() ? record + "exec /usr/bin/fusermount3 \"$@\""
                                : record + "/usr/bin/fusermount3 \"$@\" && exit 0\nstatus=$?\n" + onFailure + "\nexit $status");
        // The override is static and outlives this object unless the destructor takes it back.
        PlatformTools::setToolPathForTesting(Tool::Fusermount3, path);
        return path;
    }
    QStringList fusermountCalls() const
    {
        return cloud.lines(u"fusermount-calls"_s);
    }
    ~SystemHome()
    {
        // Runs whether or not a recorder was set. Without it a later test would call a program in
        // a home that no longer exists.
        PlatformTools::setToolPathForTesting(Tool::Fusermount3, std::nullopt);
    }

    // Declared ahead of the manager, so the home is set up before the manager is built and still
    // stands while the manager is destroyed.
    CloudHome cloud;
    CloudMountManager manager;
    QStringList logged;
};

// --- Which mounts are the volume's own ---

struct OwnCase {
    // Shown through SCOPED_TRACE, so a failing row names itself.
    const char *name;
    Mount mount;
    bool own;
};

// Must stay above the tables below: they build their paths from it, and globals of one source file
// are initialised in the order they are written.
const QString kMountsRoot = u"/home/u/.local/share/Velmora/mounts"_s;

// One ownership for both tables, so it lists volume roots of macOS and Linux side by side. The
// recorded mount lies outside the mounts root and the volume roots, which means a row at
// /srv/place/Velmora can be ours by the record alone.
Backend::Ownership ownershipForCases()
{
    Backend::Ownership own;
    own.volumeName = u"Velmora"_s;
    own.combineRemote = u"VelmoraCloud"_s;
    own.mountsRoot = kMountsRoot;
    own.recordedMount = u"/srv/place/Velmora"_s;
    own.uid = 1000;
    own.volumeRoots = { u"/Volumes"_s, u"/media/u"_s, u"/mnt"_s };
    return own;
}

// A mount table entry as rclone's FUSE mount leaves it, with the owner in the options: uid 1000
// gives "rw,user_id=1000,group_id=1000". The defaults make it ours in everything but the place.
Mount rcloneMount(const QString &point, const QString &source = u"VelmoraCloud:"_s, const QString &uid = u"1000"_s)
{
    return { source, point, u"fuse.rclone"_s, u"rw,user_id="_s + uid + u",group_id="_s + uid };
}

// A Linux mount is ours when four things hold: type fuse.rclone, source VelmoraCloud:, a user_id
// of exactly 1000, and a fitting place. The place may be at any depth under the mounts root, the
// recorded point, or directly in a volume root as "Velmora" or "Velmora" with a blank and a
// number. So /media/u/Velmora 2 counts and /mnt/Velmora2 does not. The row with user 10000 fails a
// check that compares the start of the option instead of the whole number.
const OwnCase kLinuxCases[] = {
    { "UnderTheMountsRoot", rcloneMount(kMountsRoot + u"/Velmora"_s), true },
    { "AnyNameUnderTheMountsRoot", rcloneMount(kMountsRoot + u"/x/y"_s), true },
    { "TheRecordedPoint", rcloneMount(u"/srv/place/Velmora"_s), true },
    { "NamedInAVolumeRoot", rcloneMount(u"/mnt/Velmora"_s), true },
    { "NumberedInAVolumeRoot", rcloneMount(u"/media/u/Velmora 2"_s), true },
    { "NotDirectlyInAVolumeRoot", rcloneMount(u"/mnt/sub/Velmora"_s), false },
    { "NamedOutsideTheRoots", rcloneMount(u"/srv/Velmora"_s), false },
    { "Velmora2IsAnotherName", rcloneMount(u"/mnt/Velmora2"_s), false },
    { "LowerCaseIsAnotherName", rcloneMount(u"/mnt/velmora"_s), false },
    { "ABlankWithoutANumber", rcloneMount(u"/mnt/Velmora "_s), false },
    { "ABindMountNamedVelmora", { u"/dev/sdb1"_s, u"/mnt/Velmora"_s, u"ext4"_s, u"rw"_s }, false },
    { "AnotherRemote", rcloneMount(kMountsRoot + u"/Velmora"_s, u"OtherCloud:"_s), false },
    { "AnotherUser", rcloneMount(kMountsRoot + u"/Velmora"_s, u"VelmoraCloud:"_s, u"1001"_s), false },
    { "AUserIdThatOnlyStartsLikeOurs", rcloneMount(kMountsRoot + u"/Velmora"_s, u"VelmoraCloud:"_s, u"10000"_s), false },
    { "NoUserId", { u"VelmoraCloud:"_s, kMountsRoot + u"/Velmora"_s, u"fuse.rclone"_s, u"rw"_s }, false },
    { "AnotherFuseProgram", { u"VelmoraCloud:"_s, kMountsRoot + u"/Velmora"_s, u"fuse.sshfs"_s, u"rw,user_id=1000"_s }, false },
    { "ALoopbackNfsSourceIsNoLinuxMount", { u"127.0.0.1:/"_s, kMountsRoot + u"/Velmora"_s, u"nfs"_s, u"rw"_s }, false },
};

// Judges the rows one by one, then hands them over together to show that the list of own points
// keeps the table's order and drops the rest.
TEST(CloudMountOwnershipTest, OnLinuxOnlyOurOwnRcloneMountsCount)
{
    const Backend onLinux(Backend::System::Linux);
    const Backend::Ownership own = ownershipForCases();
    QStringList expected;
    QList<Mount> mounts;
    for (const OwnCase &c : kLinuxCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(onLinux.isOwnMount(c.mount, own), c.own);
        mounts.append(c.mount);
        if (c.own)
            expected.append(c.mount.mountPoint);
    }
    EXPECT_EQ(onLinux.ownMountPoints(mounts, own), expected);
}

struct ListingCase {
    const char *name;
    QString line;
    // Holds the exact split of the line into source, point, type and options; the own flag has no
    // meaning where this is empty.
    std::optional<Mount> parsed; // none: the line is skipped
    bool own;
};

const ListingCase kMacListing[] = {
    { "LoopbackInTheMountsRoot",
        u"127.0.0.1:/ on "_s + kMountsRoot + u"/Velmora (nfs, nodev, nosuid, mounted by u)"_s,
        Mount { u"127.0.0.1:/"_s, kMountsRoot + u"/Velmora"_s, u"nfs"_s, u"nodev, nosuid, mounted by u"_s },
        true },
    { "LocalhostNamedInVolumes", u"localhost:/ on /Volumes/Velmora 1 (nfs)"_s, Mount { u"localhost:/"_s, u"/Volumes/Velmora 1"_s, u"nfs"_s, QString() }, true },
    { "TheRecordedPoint", u"127.0.0.1:/ on /srv/place/Velmora (nfs)"_s, Mount { u"127.0.0.1:/"_s, u"/srv/place/Velmora"_s, u"nfs"_s, QString() }, true },
    { "AUsersDiskNamedVelmora1",
        u"/dev/disk4s1 on /Volumes/Velmora 1 (apfs, local, journaled)"_s,
        Mount { u"/dev/disk4s1"_s, u"/Volumes/Velmora 1"_s, u"apfs"_s, u"local, journaled"_s },
        false },
    { "AnotherSourceInTheMountsRoot",
        u"/dev/disk5 on "_s + kMountsRoot + u"/Other (hfs)"_s,
        Mount { u"/dev/disk5"_s, kMountsRoot + u"/Other"_s, u"hfs"_s, QString() },
        false },
    { "AnotherProgramsLoopbackNfs", u"127.0.0.1:/x on /Volumes/Other (nfs)"_s, Mount { u"127.0.0.1:/x"_s, u"/Volumes/Other"_s, u"nfs"_s, QString() }, false },
    { "Velmora2", u"127.0.0.1:/ on /Volumes/Velmora2 (nfs)"_s, Mount { u"127.0.0.1:/"_s, u"/Volumes/Velmora2"_s, u"nfs"_s, QString() }, false },
    { "LowerCase", u"127.0.0.1:/ on /Volumes/velmora (nfs)"_s, Mount { u"127.0.0.1:/"_s, u"/Volumes/velmora"_s, u"nfs"_s, QString() }, false },
    { "NoOn", u"127.0.0.1:/ at /Volumes/Velmora (nfs)"_s, std::nullopt, false },
    { "NoParenthesisAfterOn", u"127.0.0.1:/ on /Volumes/Velmora"_s, std::nullopt, false },
    { "ParenthesisOnlyBeforeOn", u"x (y) on /Volumes/Velmora"_s, std::nullopt, false },
};

// Parses each line alone, then the accepted ones as one listing, so both the split of a line and
// the split into lines are covered.
TEST(CloudMountOwnershipTest, OnMacOSTheListingIsParsedAndBothRulesMustHold)
{
    const Backend onMac(Backend::System::MacOS);
    const Backend::Ownership own = ownershipForCases();
    QStringList lines;
    QList<Mount> expectedMounts;
    QStringList expectedOwn;
    for (const ListingCase &c : kMacListing) {
        SCOPED_TRACE(c.name);
        const QList<Mount> parsed = Backend::parseMountListing(c.line);
        // Rejected lines leave the loop here and stay out of the joined listing below.
        if (!c.parsed) {
            EXPECT_TRUE(parsed.isEmpty());
            continue;
        }
        // Stops the test on a wrong count, since the next checks read the first element.
        ASSERT_EQ(parsed.size(), 1);
        EXPECT_EQ(parsed[0], *c.parsed);
        EXPECT_EQ(onMac.isOwnMount(parsed[0], own), c.own);
        // Filled in step with the expected mounts, so the joined listing must give the same mounts
        // in the same order.
        lines.append(c.line);
        expectedMounts.append(*c.parsed);
        if (c.own)
            expectedOwn.append(c.parsed->mountPoint);
    }
    // The whole listing at once, with empty lines, in table order.
    const QList<Mount> all = Backend::parseMountListing(lines.join(u"\n\n"_s) + u'\n');
    // The join puts a blank line between entries and one newline at the end; neither may yield a
    // mount.
    EXPECT_EQ(all, expectedMounts);
    EXPECT_EQ(onMac.ownMountPoints(all, own), expectedOwn);
}

// Pins the exact programs and arguments for both systems. A changed flag or a changed order of the
// unmount attempts fails here without anything being mounted.
TEST(CloudMountBackendTest, EachSystemBuildsItsCommands)
{
    const Backend onMac(Backend::System::MacOS);
    const Backend onLinux(Backend::System::Linux);
    const QString path = u"/Volumes/Velmora 1"_s;
    using Command = Backend::Command;
    // Both systems get four attempts. macOS alternates diskutil and umount, both forced; Linux
    // repeats the plain fusermount3 -u, which refuses a busy mount instead of detaching it.
    const Command diskutil { PlatformTools::path(Tool::Diskutil), { u"unmount"_s, u"force"_s, path } };
    const Command umount { PlatformTools::path(Tool::Umount), { u"-f"_s, path } };
    const Command fuse { PlatformTools::path(Tool::Fusermount3), { u"-u"_s, path } };
    EXPECT_EQ(onMac.unmountAttempts(path), (QList<Command> { diskutil, umount, diskutil, umount }));
    EXPECT_EQ(onLinux.unmountAttempts(path), (QList<Command> { fuse, fuse, fuse, fuse }));
    EXPECT_EQ(onMac.folderUnmount(path), diskutil);
    EXPECT_EQ(onLinux.folderUnmount(path), fuse);

    // The tail both server commands share: nine options with a value each, 18 arguments.
    const QStringList cache = { u"--vfs-cache-mode"_s, u"full"_s, u"--cache-dir"_s, u"/c d"_s, u"--vfs-cache-max-size"_s,
        u"20G"_s, u"--vfs-cache-max-age"_s, u"168h"_s, u"--vfs-cache-poll-interval"_s, u"1m"_s, u"--buffer-size"_s,
        u"32M"_s, u"--vfs-read-ahead"_s, u"128M"_s, u"--dir-cache-time"_s, u"1m"_s, u"--log-level"_s, u"INFO"_s };
    const Command serve = onMac.serverCommand(u"/r/rclone"_s, u"VelmoraCloud"_s, 51123, u"/c d"_s, path);
    EXPECT_EQ(serve.program, u"/r/rclone"_s);
    EXPECT_EQ(serve.arguments,
        QStringList({ u"serve"_s, u"nfs"_s, u"VelmoraCloud:"_s, u"--addr"_s, u"127.0.0.1:51123"_s }) + cache);
    // Five arguments of the serve command and the 18 shared ones make 23.
    EXPECT_EQ(serve.arguments.size(), 23);
    // An NFS version 3 client normally asks a port mapper for the ports. Naming the server's port
    // for both NFS and the mount protocol skips that, so both numbers must follow the port given
    // to the server.
    EXPECT_EQ(onMac.mountCommand(51123, path),
        (Command { PlatformTools::path(Tool::Mount),
            { u"-t"_s, u"nfs"_s, u"-o"_s,
                u"vers=3,tcp,soft,nolocks,noresvport,rw,async,timeo=30,retrans=2,rsize=131072,wsize=131072,actimeo=5,"
                u"port=51123,mountport=51123"_s,
                u"127.0.0.1:/"_s, path } }));
    // On Linux one rclone process serves and mounts, so the port passed in appears nowhere in its
    // arguments, there is no second command to run, and the port kept in the state is 0.
    EXPECT_EQ(onLinux.serverCommand(u"/r/rclone"_s, u"VelmoraCloud"_s, 51123, u"/c d"_s, path).arguments,
        QStringList({ u"mount"_s, u"VelmoraCloud:"_s, path }) + cache);
    EXPECT_FALSE(onLinux.mountCommand(51123, path));
    // The macOS pattern leaves the remote out, while the Linux one includes it.
    EXPECT_EQ(onMac.serverPattern(u"VelmoraCloud"_s), u"rclone serve nfs"_s);
    EXPECT_EQ(onLinux.serverPattern(u"VelmoraCloud"_s), u"rclone mount VelmoraCloud:"_s);
    EXPECT_EQ(onMac.statePort(51123), 51123);
    EXPECT_EQ(onLinux.statePort(51123), 0);
    EXPECT_FALSE(onMac.unavailableReason());
}

// --- Real mounts ---

TEST(CloudMountSystemTest, AMountStaysAMountAfterItsServerDiesUntilItIsUnmounted)
{
    VELMORA_REQUIRE_FUSE();
    SystemHome home;
    // The kernel's mount table writes a blank as an octal escape, so this name is found there only
    // if it is decoded first. The accented letters take more than one byte each.
    const QString point = home.cloud.folder(u"mounts/Velmora é ü"_s);
    RcloneMount mount(u"VelmoraCloud:"_s, point);
    ASSERT_TRUE(mount.isReady()) << mount.failure().toStdString();
    EXPECT_EQ(FileChecks::contentOf(point + u"/Home/served.txt"_s), QByteArray("served"));
    EXPECT_TRUE(CloudMountManager::isMountPoint(point));
    // A trailing slash must not hide a mount, although the table lists the point without one.
    EXPECT_TRUE(CloudMountManager::isMountPoint(point + u'/'));

    mount.killServer();
    // Every stat of the dead mount fails; the table still lists it.
    EXPECT_FALSE(QFileInfo(point + u"/Home"_s).exists());
    EXPECT_TRUE(CloudMountManager::isMountPoint(point));

    // Recording starts just before the unmount, so the calls compared below are the manager's own.
    home.recordFusermount();
    EXPECT_TRUE(home.manager.unmount(point));
    EXPECT_FALSE(CloudMountManager::isMountPoint(point));
    EXPECT_EQ(home.fusermountCalls(), QStringList { u"-u "_s + point }) << "one attempt was enough";
    // An unmount leaves the empty folder in place; removing it is the reset's work.
    EXPECT_TRUE(QFileInfo(point).isDir());
}

// Unmounting what is not mounted succeeds without running a tool, so callers need not ask first.
// The paths are the root folder, a plain folder, a missing one and an empty string. The root is in
// the system's mount table and still must not count, or the manager would try to unmount it.
TEST(CloudMountSystemTest, WhatIsNotMountedIsNoMountPointAndRunsNoCommand)
{
    SystemHome home;
    home.recordFusermount();
    const QString plain = home.cloud.folder(u"plain"_s);
    const QString missing = home.cloud.file(u"missing"_s);
    for (const QString &path : { u"/"_s, plain, missing, QString() }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(CloudMountManager::isMountPoint(path));
        EXPECT_TRUE(home.manager.unmount(path));
    }
    EXPECT_TRUE(home.fusermountCalls().isEmpty()) << home.fusermountCalls().join(u'\n').toStdString();
}

// A mount in use is refused, not forced away: after the fourth refusal the manager reports failure
// and the volume goes on serving.
TEST(CloudMountSystemTest, ABusyMountIsKeptAfterFourAttemptsAndStillServes)
{
    VELMORA_REQUIRE_FUSE();
    SystemHome home;
    const QString point = home.cloud.folder(u"mounts/Velmora"_s);
    RcloneMount mount(u"VelmoraCloud:"_s, point);
    ASSERT_TRUE(mount.isReady()) << mount.failure().toStdString();
    QProcess shell;
    // A process whose working folder lies inside the mount keeps it busy without opening a file.
    shell.setWorkingDirectory(point + u"/Home"_s);
    // exec turns the shell into sleep itself, so the kill below ends the very process that holds
    // the folder and leaves no child behind in it.
    shell.start(u"/bin/sh"_s, { u"-c"_s, u"exec sleep 600"_s });
    ASSERT_TRUE(shell.waitForStarted(60000));
    home.recordFusermount();

    EXPECT_FALSE(home.manager.unmount(point));
    EXPECT_EQ(home.fusermountCalls().size(), 4);
    EXPECT_TRUE(CloudMountManager::isMountPoint(point));
    EXPECT_EQ(FileChecks::contentOf(point + u"/Home/served.txt"_s), QByteArray("served"));

    shell.kill();
    // The folder is released when the process has ended, not when the signal is sent, so the
    // unmount has to wait for that.
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_TRUE(home.manager.unmount(point));
    EXPECT_FALSE(CloudMountManager::isMountPoint(point));
}

// A lookup its server answers late (a scanner's stat on a loaded machine) keeps the volume busy
// for that moment only: a later attempt, after a pause, unmounts it, in the tear-down's unmount
// and in the reset of the folder before a bring-up.
TEST(CloudMountSystemTest, AVolumeBusyForAMomentIsUnmountedByALaterAttempt)
{
    VELMORA_REQUIRE_FUSE();
    for (const bool reset : { false, true }) {
        SCOPED_TRACE(reset ? "resetMountFolder" : "unmount");
        SystemHome home;
        const QString folder = CloudMountManager::mountsRoot() + u"/Velmora"_s;
        // The reset is given the folder and looks for stale mounts below it, so its mount sits one
        // level down. The plain unmount gets the mount point itself.
        const QString point = reset ? folder + u"/mine"_s : folder;
        ASSERT_TRUE(QDir().mkpath(point));
        RcloneMount mount(u"VelmoraCloud:"_s, point);
        ASSERT_TRUE(mount.isReady()) << mount.failure().toStdString();
        ASSERT_EQ(FileChecks::contentOf(point + u"/Home/served.txt"_s), QByteArray("served"));
        const pid_t server = pid_t(mount.pid());
        // The server stands still, so a stat of a name not yet looked up waits for its answer.
        ASSERT_EQ(::kill(server, SIGSTOP), 0);
        // A failed ASSERT leaves the test at once. Without this guard the server would stay
        // stopped, and whatever touches its mount would wait on it.
        auto resume = qScopeGuard([server] { ::kill(server, SIGCONT); });
        // The signal only asks for the stop; the threads halt a little later, and one still
        // running could answer the lookup.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ProcessStates::allThreadsStopped(server); }, 60000));
        QProcess lookup;
        lookup.start(u"/usr/bin/stat"_s, { point + u"/Home/notes.txt"_s });
        ASSERT_TRUE(lookup.waitForStarted(60000));
        // Waits until the lookup really hangs on the mount, since an unmount tried earlier could
        // find the volume idle and succeed at once. The second condition ends the wait if stat has
        // finished, which the next check reports.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return ProcessStates::waitsOnFuse(lookup.processId()) || lookup.state() == QProcess::NotRunning; },
            60000));
        ASSERT_EQ(lookup.state(), QProcess::Running) << "answered without its server: " << lookup.readAll().toStdString();
        // The first attempt meets the waiting stat; the server answers 0.4 s after that.
        const QString resumed = home.cloud.file(u"resumed"_s);
        // The hook runs when fusermount3 fails. The first failure creates the marker file and
        // starts a background shell that sleeps 0.4 s and then continues the server; later
        // failures find the marker and do nothing. The shell's output is redirected so that it
        // does not hold the recorder's output open, and the failed attempt returns at once. The
        // lookup then gets its answer, the volume is idle, and the next attempt can succeed.
        home.recordFusermount("if [ ! -e '" + resumed.toUtf8() + "' ]; then : > '" + resumed.toUtf8()
            + "'; (sleep 0.4; kill -CONT " + QByteArray::number(server) + ") >/dev/null 2>&1 & fi");

        if (reset)
            awaitFuture(home.manager.resetMountFolder(folder));
        else
            EXPECT_TRUE(home.manager.unmount(point));
        const bool unmounted = !CloudMountManager::isMountPoint(point);
        EXPECT_TRUE(unmounted);
        if (unmounted)
            resume.dismiss(); // the stand-in resumed it, and a server unmounted ends: its pid is no longer its own
        // At least two, not an exact count: how many attempts fall into the 0.4 s depends on the
        // machine.
        EXPECT_GE(home.fusermountCalls().size(), 2) << "the first attempt found the volume busy";
        EXPECT_TRUE(QFileInfo::exists(resumed));
        // The two paths differ in what they leave: after an unmount the point is still there as a
        // plain folder, after a reset it is gone.
        EXPECT_EQ(QFileInfo::exists(point), !reset) << "the reset removes the folder the mount left";
        // Answered: there is no such file. (The reset's wait may already have seen it end.)
        ASSERT_TRUE(lookup.state() == QProcess::NotRunning || lookup.waitForFinished(60000));
        EXPECT_EQ(lookup.exitCode(), 1);
    }
}

// Four mounts stand at once and one is ours. OtherCloud under the mounts root has the wrong
// source, the bind mount has the right name but is no rclone mount, and "Velmora 2" has the right
// name, type and source but another user.
TEST(CloudMountSystemTest, OnlyOurOwnMountsAreListedAndTheOthersSurviveTheirUnmount)
{
    VELMORA_REQUIRE_FUSE();
    SystemHome home;
    // Folders another account can reach, for its mount.
    QTemporaryDir shared(u"/tmp/velmora-roots-XXXXXX"_s);
    ASSERT_TRUE(shared.isValid());
    // QTemporaryDir makes its folder 0700, which the other account could not pass through; this
    // opens it for reading and entering, not for writing.
    ASSERT_TRUE(QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString root = shared.path() + u"/media"_s;
    ASSERT_TRUE(TreeFiles::makeFolder(root, 0755));
    // Replaces the volume roots with the test's own, so the search stays out of the machine's real
    // ones.
    home.cloud.environment.set("VELMORA_TEST_VOLUME_ROOTS", root);

    const QString own = CloudMountManager::mountsRoot() + u"/Velmora"_s;
    QDir().mkpath(own);
    RcloneMount ours(u"VelmoraCloud:"_s, own);
    ASSERT_TRUE(ours.isReady()) << ours.failure().toStdString();
    const QString other = CloudMountManager::mountsRoot() + u"/Other"_s;
    QDir().mkpath(other);
    RcloneMount theirs(u"OtherCloud:"_s, other);
    ASSERT_TRUE(theirs.isReady()) << theirs.failure().toStdString();
    const QString disk = home.cloud.folder(u"disk"_s);
    TreeFiles::writeFile(disk + u"/photo.jpg"_s, "jpg");
    BindMount bind(disk, root + u"/Velmora"_s);
    ASSERT_TRUE(bind.ok());
    // Another account's mount of a remote of the same name, in the same root.
    const QString foreignPoint = root + u"/Velmora 2"_s;
    ASSERT_TRUE(TreeFiles::makeFolder(foreignPoint, 0755));
    // An account without root's rights must be able to write to a folder to mount on it with
    // fusermount3. chmod sets the mode as given, whereas one passed at creation is cut by the
    // umask.
    ASSERT_EQ(::chmod(QFile::encodeName(foreignPoint).constData(), 0777), 0);
    const QString foreignSource = shared.path() + u"/files"_s;
    ASSERT_TRUE(TreeFiles::makeFolder(foreignSource, 0755));
    const QString foreignConfig = shared.path() + u"/rclone.conf"_s;
    // This configuration gives the foreign remote the same name as ours, so the sources in the
    // mount table are equal and the user id alone sets the two apart.
    ASSERT_TRUE(TreeFiles::writeFile(foreignConfig,
        "[VelmoraCloud]\ntype = combine\nupstreams = \"Home=" + foreignSource.toUtf8() + "\"\n", 0644));
    RcloneMount foreign(u"VelmoraCloud:"_s,
        foreignPoint,
        { u"--config"_s, foreignConfig, u"--cache-dir"_s, shared.path() + u"/cache"_s },
        65534);
    ASSERT_TRUE(foreign.isReady()) << foreign.failure().toStdString();

    const QStringList points = home.manager.systemMountPoints(u"Velmora"_s, CloudMountManager::mountsRoot());
    // A wrong entry here would be unmounted by the loop below, so the list is compared whole
    // first.
    EXPECT_EQ(points, QStringList { own });
    for (const QString &point : points)
        EXPECT_TRUE(home.manager.unmount(point));
    EXPECT_FALSE(isListedMount(own));
    EXPECT_TRUE(isListedMount(other));
    EXPECT_TRUE(isListedMount(root + u"/Velmora"_s));
    EXPECT_TRUE(isListedMount(foreignPoint));
    // Being listed is not enough: the file must still be readable through the bind mount.
    EXPECT_EQ(FileChecks::contentOf(root + u"/Velmora/photo.jpg"_s), QByteArray("jpg"));
}

// The reset has to clear leftovers from a folder that may still hold live mounts. Plain files and
// trees go, our own stale mount is let go and its folder removed, and other mounts stay together
// with the folders leading to them.
TEST(CloudMountSystemTest, ResettingTheFolderNeverDeletesInsideAMountBelowIt)
{
    VELMORA_REQUIRE_FUSE();
    SystemHome home;
    home.recordFusermount();
    const QString folder = CloudMountManager::mountsRoot() + u"/Velmora"_s;
    ASSERT_TRUE(CloudHome::writeFile(folder + u"/stale.txt"_s, "stale"));
    ASSERT_TRUE(CloudHome::writeFile(folder + u"/old/deep/file"_s, "old"));
    // A disk mounted inside, and a folder that only holds it.
    const QString disk = home.cloud.folder(u"disk"_s);
    ASSERT_TRUE(TreeFiles::writeFile(disk + u"/keep.txt"_s, "keep"));
    // The disk lies two levels down, so a reset that looked for mounts just among the folder's
    // direct children would take "holder" for an ordinary leftover and delete into the disk.
    BindMount bind(disk, folder + u"/holder/Velmora"_s);
    ASSERT_TRUE(bind.ok());
    // Another remote's mount and a stale mount of ours directly inside.
    QDir().mkpath(folder + u"/other"_s);
    RcloneMount theirs(u"OtherCloud:"_s, folder + u"/other"_s);
    ASSERT_TRUE(theirs.isReady()) << theirs.failure().toStdString();
    QDir().mkpath(folder + u"/mine"_s);
    RcloneMount ours(u"VelmoraCloud:"_s, folder + u"/mine"_s);
    ASSERT_TRUE(ours.isReady()) << ours.failure().toStdString();

    awaitFuture(home.manager.resetMountFolder(folder));

    // Only our stale mount is let go; a busy moment makes the reset ask again, for it alone.
    const QStringList calls = home.fusermountCalls();
    // Makes sure the loop below has something to check; with no calls it would pass without
    // proving anything.
    EXPECT_FALSE(calls.isEmpty());
    for (const QString &call : calls)
        EXPECT_EQ(call, u"-u "_s + folder + u"/mine"_s) << calls.join(u", "_s).toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + u"/stale.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(folder + u"/old"_s));
    EXPECT_FALSE(QFileInfo::exists(folder + u"/mine"_s));
    EXPECT_EQ(FileChecks::contentOf(folder + u"/holder/Velmora/keep.txt"_s), QByteArray("keep"));
    // Read at the source as well, because deleting through a bind mount removes the real file.
    EXPECT_EQ(FileChecks::contentOf(disk + u"/keep.txt"_s), QByteArray("keep"));
    EXPECT_TRUE(isListedMount(folder + u"/other"_s));
    EXPECT_EQ(FileChecks::contentOf(folder + u"/other/Home/theirs.txt"_s), QByteArray("theirs"));
}

TEST(CloudMountSystemTest, ResettingAMissingOrForeignMountedFolder)
{
    SystemHome home;
    home.recordFusermount();
    // Missing: made, 0700 down from the first missing folder, and nothing run.
    const QString folder = CloudMountManager::mountsRoot() + u"/Velmora"_s;
    awaitFuture(home.manager.resetMountFolder(folder));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
    EXPECT_EQ(FileChecks::modeOf(folder) & 07777, 0700);
    EXPECT_EQ(FileChecks::modeOf(CloudMountManager::mountsRoot()) & 07777, 0700);
    EXPECT_TRUE(home.fusermountCalls().isEmpty());
    // A disk mounted on the folder itself is neither unmounted nor emptied.
    const QString disk = home.cloud.folder(u"disk"_s);
    ASSERT_TRUE(TreeFiles::writeFile(disk + u"/keep.txt"_s, "keep"));
    // This time the mount covers the folder itself, not something below it.
    BindMount bind(disk, folder);
    ASSERT_TRUE(bind.ok());
    awaitFuture(home.manager.resetMountFolder(folder));
    EXPECT_EQ(FileChecks::contentOf(disk + u"/keep.txt"_s), QByteArray("keep"));
    EXPECT_TRUE(home.fusermountCalls().isEmpty());
}

// --- Adopting a server an earlier run left ---

TEST(CloudMountAdoptionTest, OnlyTheVolumesOwnServerCommandLineCounts)
{
    const Backend onLinux(Backend::System::Linux);
    const Backend onMac(Backend::System::MacOS);
    const struct {
        const char *name;
        QStringList arguments;
        bool linuxServer;
        bool macServer;
    } cases[] = {
        { "LinuxMount", { u"/usr/bin/rclone"_s, u"mount"_s, u"VelmoraCloud:"_s, u"/m/Velmora"_s, u"--vfs-cache-mode"_s }, true, false },
        { "MacServe", { u"/opt/homebrew/bin/rclone"_s, u"serve"_s, u"nfs"_s, u"VelmoraCloud:"_s, u"--addr"_s }, false, true },
        { "BareName", { u"rclone"_s, u"mount"_s, u"VelmoraCloud:"_s }, true, false },
        { "AnotherRemote", { u"/usr/bin/rclone"_s, u"mount"_s, u"OtherCloud:"_s, u"/m"_s }, false, false },
        { "ASubfolderOfIt", { u"/usr/bin/rclone"_s, u"mount"_s, u"VelmoraCloud:Home"_s, u"/m"_s }, false, false },
        { "AnotherVerb", { u"/usr/bin/rclone"_s, u"serve"_s, u"webdav"_s, u"VelmoraCloud:"_s }, false, false },
        { "AnotherProgram", { u"/usr/bin/rclonex"_s, u"mount"_s, u"VelmoraCloud:"_s }, false, false },
        { "AScriptRunningIt", { u"/bin/sh"_s, u"/x/rclone"_s, u"mount"_s, u"VelmoraCloud:"_s }, false, false },
        { "TooShort", { u"/usr/bin/rclone"_s, u"mount"_s }, false, false },
        { "Empty", {}, false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(onLinux.isServerCommandLine(c.arguments, u"VelmoraCloud"_s), c.linuxServer);
        EXPECT_EQ(onMac.isServerCommandLine(c.arguments, u"VelmoraCloud"_s), c.macServer);
    }
    // The equals sign after "command" gives the column an empty heading, so ps prints the command
    // line and no header.
    EXPECT_EQ(Backend::processCommandLine(4242), (Backend::Command { u"/bin/ps"_s, { u"-o"_s, u"command="_s, u"-p"_s, u"4242"_s } }));
}

// A process id from an earlier run may since belong to another process, so being alive is not
// enough: the process must also be this volume's rclone.
TEST(CloudMountAdoptionTest, OnlyALiveServerOfTheVolumeIsAdopted)
{
    VELMORA_REQUIRE_FUSE();
    SystemHome home;
    const Backend backend;
    RcloneMount ours(u"VelmoraCloud:"_s, home.cloud.folder(u"mounts/Velmora"_s));
    ASSERT_TRUE(ours.isReady()) << ours.failure().toStdString();
    RcloneMount theirs(u"OtherCloud:"_s, home.cloud.folder(u"mounts/Other"_s));
    ASSERT_TRUE(theirs.isReady()) << theirs.failure().toStdString();
    QProcess sleeper;
    sleeper.start(u"/bin/sleep"_s, { u"600"_s });
    ASSERT_TRUE(sleeper.waitForStarted(60000));
    QProcess ended;
    ended.start(u"/bin/sleep"_s, { u"0.1"_s });
    ASSERT_TRUE(ended.waitForStarted(60000));
    // Read while the process runs, because QProcess reports 0 once it has ended.
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(60000));

    EXPECT_TRUE(backend.isServerProcess(qint32(ours.pid()), u"VelmoraCloud"_s));
    EXPECT_FALSE(backend.isServerProcess(qint32(theirs.pid()), u"VelmoraCloud"_s));
    EXPECT_FALSE(backend.isServerProcess(qint32(sleeper.processId()), u"VelmoraCloud"_s));
    EXPECT_FALSE(backend.isServerProcess(qint32(endedPid), u"VelmoraCloud"_s));
    // For kill(), 0 stands for the caller's own process group and -1 for every process it may
    // signal, so neither may pass as a server.
    EXPECT_FALSE(backend.isServerProcess(0, u"VelmoraCloud"_s));
    EXPECT_FALSE(backend.isServerProcess(-1, u"VelmoraCloud"_s));
    // Kept before the kill, so that the same number can be asked about again when its process is
    // gone.
    const qint64 killed = ours.pid();
    ours.killServer();
    EXPECT_FALSE(backend.isServerProcess(qint32(killed), u"VelmoraCloud"_s));
    sleeper.kill();
    sleeper.waitForFinished(60000);
}

// --- The state file, the log, ports and the mount point ---

TEST(CloudMountStateTest, TheStateFileHoldsExactlyThreeMembers)
{
    CloudHome home;
    ASSERT_TRUE(CloudMountManager::writeState(4242, 51123, u"/Volumes/Velmora"_s));
    const QString path = home.file(u".velmora/state/cloud-mount.json"_s);
    EXPECT_EQ(CloudMountManager::stateFilePath(), path);
    EXPECT_EQ(FileChecks::modeOf(path) & 07777, 0600);
    // Parsing with exceptions off gives a discarded value for bad text, which fails the comparison
    // instead of ending the test with a throw.
    const auto json = nlohmann::json::parse(FileChecks::contentOf(path).toStdString(), nullptr, false);
    // Compares whole objects, so an additional member fails as surely as a missing one.
    EXPECT_EQ(json, (nlohmann::json { { "pid", 4242 }, { "port", 51123 }, { "mount", "/Volumes/Velmora" } }));
    EXPECT_EQ(CloudMountManager::readState(), (CloudMountManager::State { 4242, 51123, u"/Volumes/Velmora"_s }));
    // Rewritten whole.
    ASSERT_TRUE(CloudMountManager::writeState(7, 0, u"/m/Velmora é"_s));
    // The second state is shorter than the first, so leftover bytes would break the JSON. It also
    // shows that port 0, the Linux value, is valid and that the path's accent survives.
    EXPECT_EQ(CloudMountManager::readState(), (CloudMountManager::State { 7, 0, u"/m/Velmora é"_s }));
    CloudMountManager::clearState();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(CloudMountManager::readState());
    // Clearing twice is allowed: a missing file is already clear.
    CloudMountManager::clearState();
}

// Each text must read as no state at all, not as one with defaults filled in. The numbers sit at
// the edges: 2147483648 is one past the largest 32-bit signed value, 18446744073709551615 would
// become -1 if cut down to a signed type, and 65536 is one past the last port. Port 0 in many rows
// is not what makes them fail.
TEST(CloudMountStateTest, ATornOrMistypedStateFileIsNotAdopted)
{
    const std::pair<const char *, QByteArray> cases[] = {
        { "Torn", "{\"pid\": 4242, \"port\": 5" },
        { "Empty", "" },
        { "AnArray", "[4242, 0, \"/m\"]" },
        { "PidAsText", "{\"pid\": \"4242\", \"port\": 0, \"mount\": \"/m\"}" },
        { "PidZero", "{\"pid\": 0, \"port\": 0, \"mount\": \"/m\"}" },
        { "PidNegative", "{\"pid\": -5, \"port\": 0, \"mount\": \"/m\"}" },
        { "PidPast32Bits", "{\"pid\": 2147483648, \"port\": 0, \"mount\": \"/m\"}" },
        { "PidHuge", "{\"pid\": 18446744073709551615, \"port\": 0, \"mount\": \"/m\"}" },
        { "PidFraction", "{\"pid\": 42.5, \"port\": 0, \"mount\": \"/m\"}" },
        { "PortTooLarge", "{\"pid\": 42, \"port\": 65536, \"mount\": \"/m\"}" },
        { "NoPort", "{\"pid\": 42, \"mount\": \"/m\"}" },
        { "MountRelative", "{\"pid\": 42, \"port\": 0, \"mount\": \"m\"}" },
        { "MountNumber", "{\"pid\": 42, \"port\": 0, \"mount\": 3}" },
    };
    for (const auto &[name, text] : cases) {
        SCOPED_TRACE(name);
        // A fresh home for each row, so no state file is left over from the row before.
        CloudHome home;
        ASSERT_TRUE(CloudHome::writeFile(home.file(u".velmora/state/cloud-mount.json"_s), text));
        EXPECT_FALSE(CloudMountManager::readState());
    }
}

TEST(CloudMountStateTest, LogLinesAreStampedFlatAndPrivate)
{
    SystemHome home;
    const QString path = home.cloud.file(u".velmora/state/cloud-mount.log"_s);
    // A line already in the file shows that logging appends and does not start over.
    ASSERT_TRUE(CloudHome::writeFile(path, "earlier\n"));
    home.manager.log(u"MOUNTED at /m  (2 folders, 0 unavailable)"_s);
    home.manager.log(QString());
    // Each line break character becomes one blank, so "\r\n" leaves two: the message reads "a b
    // c" and stays on one line of the log.
    home.manager.log(u"a\nb\r\nc"_s);
    const QStringList lines = QString::fromUtf8(FileChecks::contentOf(path)).split(u'\n');
    // One earlier line, three logged ones and the empty piece that split gives after the last
    // newline.
    ASSERT_EQ(lines.size(), 5) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], u"earlier"_s);
    static const QRegularExpression kStamp(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  "_s);
    const QStringList messages = { u"MOUNTED at /m  (2 folders, 0 unavailable)"_s, QString(), u"a b  c"_s };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QRegularExpressionMatch match = kStamp.match(lines[i + 1]);
        ASSERT_TRUE(match.hasMatch()) << lines[i + 1].toStdString();
        // What follows the stamp and its two blanks must be the message exactly, so the empty
        // message leaves a line with a stamp and nothing more.
        EXPECT_EQ(lines[i + 1].mid(match.capturedLength()), messages[i]);
    }
    EXPECT_EQ(lines[4], QString());
    EXPECT_EQ(FileChecks::modeOf(path) & 07777, 0600);
    // The signal carries the flattened text without the stamp.
    EXPECT_EQ(home.logged, messages);

    const std::optional<UniqueFd> serve = CloudMountManager::openAppendHandle(CloudMountManager::serveLogFilePath());
    ASSERT_TRUE(serve);
    ASSERT_EQ(::write(serve->get(), "x", 1), 1);
    EXPECT_EQ(FileChecks::modeOf(CloudMountManager::serveLogFilePath()) & 07777, 0600);
    // A folder cannot be opened for writing, so the failure comes back as an empty optional.
    EXPECT_FALSE(CloudMountManager::openAppendHandle(home.cloud.folder(u"a-folder"_s)));
}

TEST(CloudMountStateTest, PortsAreFreeAndWaitedForUnderTheTimeHook)
{
    for (int i = 0; i < 20; ++i) {
        const std::optional<int> port = CloudMountManager::freeLoopbackPort();
        ASSERT_TRUE(port);
        EXPECT_GT(*port, 0);
        EXPECT_LE(*port, 65535);
    }
    QTcpServer server;
    // Port 0 lets the system pick a free one, so the test does not collide with other programs.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    EXPECT_TRUE(awaitFuture(CloudMountManager::waitForPort(server.serverPort(), 25)));
    // Read before close, since a server that no longer listens reports port 0.
    const int closed = server.serverPort();
    server.close();

    ScopedEnvironment environment;
    // 25 s become one.
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.04"_s);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(awaitFuture(CloudMountManager::waitForPort(closed, 25)));
    // Shows that the wait lasts its full time and does not give up at the first refused
    // connection; the 50 ms below one second leave room for timer rounding.
    EXPECT_GE(elapsed.elapsed(), 950);
}

// The first three roots each lack one thing: "none" has no Velmora folder, "ro" has one that
// cannot be written, and in "foreign" another disk is mounted on it. "rw" has an empty, writable
// one.
TEST(CloudMountStateTest, TheMountPointIsAWritableVelmoraInAVolumeRootElseUnderSupport)
{
    SystemHome home;
    EXPECT_EQ(CloudMountManager::applicationSupportFolder(), home.cloud.file(u".local/share/Velmora"_s));
    const QString none = home.cloud.folder(u"roots/none"_s);
    const QString readOnly = home.cloud.folder(u"roots/ro"_s);
    const QString foreign = home.cloud.folder(u"roots/foreign"_s);
    const QString writable = home.cloud.folder(u"roots/rw"_s);
    home.cloud.folder(u"ro-source/Velmora"_s);
    // A read-only mount turns away root too, which mode bits on the folder would not, so the case
    // holds under either account. The Velmora folder made in the source shows through as
    // roots/ro/Velmora.
    BindMount ro(home.cloud.file(u"ro-source"_s), readOnly, true);
    ASSERT_TRUE(ro.ok());
    const QString disk = home.cloud.folder(u"disk"_s);
    BindMount diskMount(disk, foreign + u"/Velmora"_s);
    ASSERT_TRUE(diskMount.ok());
    home.cloud.folder(u"roots/rw/Velmora"_s);
    const QString fallback = home.cloud.file(u".local/share/Velmora/mounts/Velmora"_s);

    home.cloud.environment.set("VELMORA_TEST_VOLUME_ROOTS", QStringList { none, readOnly, foreign }.join(u'\n'));
    // No root qualifies, so the choice falls back to the folder under application support, without
    // a log line and without creating it.
    EXPECT_EQ(home.manager.chooseMountPoint(), fallback);
    EXPECT_TRUE(home.logged.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(fallback)) << "nothing is made here";

    // The usable root comes last, so the choice must pass over the three unsuitable ones and go
    // on, not stop at the first Velmora it meets.
    home.cloud.environment.set("VELMORA_TEST_VOLUME_ROOTS", QStringList { none, readOnly, foreign, writable }.join(u'\n'));
    EXPECT_EQ(home.manager.chooseMountPoint(), writable + u"/Velmora"_s);
    EXPECT_EQ(home.logged, QStringList { u"using existing /Volumes mountpoint"_s });
}

} // namespace
