/*
 * Runs velmora-tool as a child process against a drive, a WebDAV server and a home made for the
 * test, then checks what it prints, what it writes and what ends up mounted. One-shot subcommands
 * go through runVelmoraTool and are judged by exit code and exact output. The long-lived "run"
 * subcommand goes through VolumeRun, which takes commands on standard input and collects the
 * printed lines. Successive runs in a test share nothing but what lies on disk and in the mount
 * table, so the home and the drive carry settings, state file and cache from one run to the next.
 */
#include <algorithm>
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "CloudFixtures.h"
#include "CloudMountFixtures.h"
#include "Cloud/CloudMountManager.h"
#include "Cloud/FileProviderRuzoda.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/UserDefaults.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/HomeProcesses.h"
#include "Support/VelmoraToolRun.h"

using namespace Qt::StringLiterals;

namespace
{

QString text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

// The drive with this computer's folder and one WebDAV account, as a user would have them.
class CloudVolumeToolTest : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may rely on the drive
    // folder, the served file and the "Work Dav" remote without checking them again.
    void SetUp() override
    {
        VELMORA_REQUIRE_DRIVE(m_drive);
        CloudHome::installHelperScript();
        ASSERT_TRUE(m_server.isRunning());
        // The JSON library quotes and escapes the drive's path, so an unusual character in it
        // cannot spoil the file.
        ASSERT_TRUE(CloudHome::writeFile(m_home.file(u".velmora/state/status.json"_s),
            QByteArray::fromStdString(nlohmann::json { { "nvme_path", m_drive.path().toStdString() } }.dump())));
        // Fixed once while the drive is plugged in; the expected output of the tests is built from
        // this path.
        m_folder = perMacFolder(m_drive.path());
        ASSERT_TRUE(CloudHome::writeFile(m_folder + u"/notes.txt"_s, "notes"));
        ASSERT_TRUE(CloudHome::writeFile(m_folder + u"/Old Photos/2019.jpg"_s, "jpg"));
        // Another computer's folder sorts first on the shared drive.
        ASSERT_TRUE(CloudHome::writeFile(m_drive.path() + u"/VELM-0ther/theirs.txt"_s, "theirs"));
        ASSERT_TRUE(CloudHome::writeFile(m_served + u"/Invoices/march.pdf"_s, "pdf"));
        // Starts at -1 so that a run which never reports a status fails the check for 0.
        int status = -1;
        m_home.rclone({ u"config"_s, u"create"_s, u"Work Dav"_s, u"webdav"_s, u"url="_s + m_server.url(), u"vendor=other"_s },
            &status);
        ASSERT_EQ(status, 0);
        // The volume's own mount is what these runs bring up: the user has the file-provider
        // route, which the bundle beside the tool offers, switched off.
        ASSERT_TRUE(UserDefaults::shared().setValue(QString::fromUtf16(FileProviderRuzoda::kPreferenceKey), false));
    }

    QStringList lsf(const QString &location) const
    {
        return m_home.listSorted(location);
    }

    // The order of these members matters: m_served is made by m_home, and m_server serves m_served
    // from its construction on. Destruction runs backwards, so the server goes before the home and
    // the drive.
    DriveFixture m_drive;
    CloudHome m_home;
    QString m_served = m_home.folder(u"served"_s);
    WebDavServer m_server { m_served };
    QString m_folder;
};

TEST_F(CloudVolumeToolTest, TheDriveAndAnAccountBecomeOneCombinedRemote)
{
    const VelmoraToolRun entries = runVelmoraTool(u"cloud-volume"_s, { u"entries"_s });
    ASSERT_TRUE(entries.finished);
    EXPECT_EQ(entries.exitCode, 0) << entries.err.toStdString();
    // Six tab-separated fields per entry, ending in the symbol name and on. The fourth holds the
    // backend, webdav for the account; a local folder has none, which leaves the two tabs in a row
    // after its path.
    EXPECT_EQ(text(entries.out),
        u"Home\tlocal\t"_s + m_folder + u"\t\texternaldrive.fill\ton\nWork Dav\taccount\tWork Dav\twebdav\tcloud.fill\ton\n"_s);

    const VelmoraToolRun built = runVelmoraTool(u"cloud-volume"_s, { u"build-config"_s });
    ASSERT_TRUE(built.finished);
    EXPECT_EQ(built.exitCode, 0) << built.err.toStdString();
    // The upstreams of a combine remote are a space-separated list of folder=remote:path. Without
    // the quotes, "Work Dav=Work Dav:" would fall apart at its spaces, and so would a folder path
    // that holds one.
    const QString value = u"\"Home=VelmoraLocal:"_s + m_folder + u"\" \"Work Dav=Work Dav:\""_s;
    EXPECT_EQ(text(built.out), u"combine upstreams: "_s + value + u'\n');
    // The log line has to end in the same value, two spaces after whatever stands in front; that
    // front part is left open.
    EXPECT_TRUE(m_home.lines(u".velmora/state/cloud-mount.log"_s).last().endsWith(u"  combine upstreams: "_s + value));

    // rclone itself reads the remote here, which shows that the written configuration works
    // without mounting anything.
    EXPECT_EQ(lsf(u"VelmoraCloud:"_s), (QStringList { u"Home/"_s, u"Work Dav/"_s }));
    // These are the two items of this computer's folder. Had the first folder on the drive been
    // taken instead, theirs.txt would show up here.
    EXPECT_EQ(lsf(u"VelmoraCloud:Home"_s), (QStringList { u"Old Photos/"_s, u"notes.txt"_s }));
    EXPECT_EQ(lsf(u"VelmoraCloud:Work Dav"_s), QStringList { u"Invoices/"_s });
    EXPECT_EQ(lsf(u"VelmoraCloud:Work Dav/Invoices"_s), QStringList { u"march.pdf"_s });
}

TEST_F(CloudVolumeToolTest, AnUnpluggedDriveStaysOutOfTheVolume)
{
    ASSERT_TRUE(m_drive.unplug());
    // A missing drive is no error: the command still ends with 0 and builds the remote from the
    // account alone.
    const VelmoraToolRun built = runVelmoraTool(u"cloud-volume"_s, { u"build-config"_s });
    ASSERT_TRUE(built.finished);
    EXPECT_EQ(built.exitCode, 0) << built.err.toStdString();
    EXPECT_EQ(lsf(u"VelmoraCloud:"_s), QStringList { u"Work Dav/"_s });
    const VelmoraToolRun entries = runVelmoraTool(u"cloud-volume"_s, { u"entries"_s });
    EXPECT_EQ(text(entries.out), u"Work Dav\taccount\tWork Dav\twebdav\tcloud.fill\ton\n"_s);
    // Neither command may create anything at the path of the absent drive. Hidden entries are
    // listed too, so a dot folder would also be caught; a path that is gone altogether passes as
    // empty.
    EXPECT_TRUE(QDir(m_drive.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(CloudVolumeToolTest, TheToolListsAndUnmountsOnlyTheVolumesOwnMount)
{
    VELMORA_REQUIRE_FUSE();
    const VelmoraToolRun built = runVelmoraTool(u"cloud-volume"_s, { u"build-config"_s });
    ASSERT_EQ(built.exitCode, 0) << built.err.toStdString();
    const QString point = CloudMountManager::mountsRoot() + u"/Velmora"_s;
    ASSERT_TRUE(QDir().mkpath(point));
    // The test mounts the volume itself, so the tool has to find a mount that it did not start.
    RcloneMount mount(u"VelmoraCloud:"_s, point);
    ASSERT_TRUE(mount.isReady()) << mount.failure().toStdString();
    ASSERT_TRUE(QFile::exists(point + u"/Home/notes.txt"_s));
    // The counterpart: a mount under the same root but of the account's own remote, which the tool
    // must neither list nor take down.
    const QString other = CloudMountManager::mountsRoot() + u"/Work"_s;
    ASSERT_TRUE(QDir().mkpath(other));
    RcloneMount account(u"Work Dav:"_s, other);
    ASSERT_TRUE(account.isReady()) << account.failure().toStdString();

    const VelmoraToolRun mounts = runVelmoraTool(u"cloud-volume"_s, { u"mounts"_s });
    EXPECT_EQ(mounts.exitCode, 0);
    EXPECT_EQ(text(mounts.out), point + u'\n');
    const VelmoraToolRun unmounted = runVelmoraTool(u"cloud-volume"_s, { u"unmount"_s, point });
    EXPECT_EQ(unmounted.exitCode, 0) << unmounted.err.toStdString();
    EXPECT_EQ(text(unmounted.out), u"unmounted "_s + point + u'\n');
    EXPECT_FALSE(isListedMount(point));
    EXPECT_TRUE(isListedMount(other));
    // The account's mount is still up at this point, so the empty output shows that it is filtered
    // out and not merely absent.
    EXPECT_EQ(runVelmoraTool(u"cloud-volume"_s, { u"mounts"_s }).out, QByteArray());
    // An unknown subcommand gets an exit code of its own instead of being ignored with 0.
    EXPECT_EQ(runVelmoraTool(u"cloud-volume"_s, { u"frobnicate"_s }).exitCode, 64);
}

} // namespace

namespace
{

// velmora-tool cloud-volume run, its log lines read as they come.
class VolumeRun
{
public:
    // The child takes over this process's environment as it is at this moment, so test variables
    // have to be set before a VolumeRun is made.
    explicit VolumeRun(const QStringList &extra = {})
    {
        // Standard error stays out of m_out, so the line checks see standard output alone.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s,
            QStringList { u"cloud-volume"_s, u"run"_s } + extra);
        m_process.waitForStarted(60000);
    }
    // A run left over quits through its quit path, so that no mount outlives the test.
    ~VolumeRun()
    {
        // After a successful quit() or an awaited SIGKILL the process is no longer running and
        // nothing is sent. Otherwise it gets two minutes to unmount before it is killed.
        if (m_process.state() != QProcess::NotRunning) {
            HomeProcesses::signalChild(m_process, SIGTERM);
            if (!m_process.waitForFinished(120000)) {
                m_process.kill();
                m_process.waitForFinished(60000);
            }
        }
    }
    // Waits (generously) for a printed line that starts with `prefix`.
    bool waitForLine(const QString &prefix, int ms = 120000)
    {
        // Each pass drains new output and then searches everything collected since the start, so a
        // line printed before the call counts as well. To wait for a repeat of a line already
        // seen, use waitForCount.
        return QTest::qWaitFor([&] {
            m_out += QString::fromUtf8(m_process.readAllStandardOutput());
            const QStringList seen = lines();
            return std::any_of(seen.cbegin(), seen.cend(), [&](const QString &l) { return l.startsWith(prefix); });
        },
            ms);
    }
    QStringList lines() const
    {
        // Does not read from the process: it splits what waitForLine, count or output drained
        // last.
        return m_out.split(u'\n', Qt::SkipEmptyParts);
    }
    QProcess &process()
    {
        return m_process;
    }
    // How many printed lines so far start with `prefix`.
    qsizetype count(const QString &prefix)
    {
        // Drains pending output first, so the number is current and waitForCount can poll it.
        output();
        const QStringList seen = lines();
        return std::count_if(seen.cbegin(), seen.cend(), [&](const QString &l) { return l.startsWith(prefix); });
    }
    bool waitForCount(const QString &prefix, qsizetype wanted, int ms = 120000)
    {
        // The wanted number is the total since the start, not the number of new lines: after a
        // first "MOUNTED at " the next one is awaited with 2.
        return QTest::qWaitFor([&] { return count(prefix) >= wanted; }, ms);
    }
    void send(const QByteArray &line)
    {
        // Returns once the line is handed over, not once it is acted on. Callers therefore wait
        // for a printed line that shows the effect.
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(60000);
    }
    // Quits it through its quit path; false when it did not end.
    bool quit()
    {
        HomeProcesses::signalChild(m_process, SIGTERM);
        // Also false when the run ended with a code other than 0. If it is still running, the
        // destructor deals with it.
        return m_process.waitForFinished(120000) && m_process.exitCode() == 0;
    }
    QString output()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out;
    }

private:
    QProcess m_process;
    // QProcess hands out what it read just once, so waitForLine and output both append here and
    // nothing already seen is lost.
    QString m_out;
};

// A mount left by a run that was killed: taken down at the end of the test whatever happened.
class LeftMount
{
public:
    // Declare it before the VolumeRun objects: it is then destroyed after them, when their own
    // quit has had its chance to unmount.
    explicit LeftMount(QString point)
        : m_point(std::move(point))
    {
    }
    ~LeftMount()
    {
        // The lazy unmount detaches the mount even while something still uses it. After a proper
        // quit the point is no longer listed and this is skipped.
        if (isListedMount(m_point))
            QProcess::execute(u"/usr/bin/fusermount3"_s, { u"-uz"_s, m_point });
        // The process is found by its command line, because the run that knew its pid may be dead.
        // The mount point in the text keeps mounts at other places out of the match.
        for (const qint64 pid : processesWith(u"mount VelmoraCloud: "_s + m_point))
            ::kill(static_cast<pid_t>(pid), SIGTERM);
    }

private:
    QString m_point;
};

QStringList entriesOf(const QString &folder)
{
    // Passing QDir::Name alone makes the order case-sensitive: "Old Photos" comes before
    // "notes.txt". QDir's default order ignores case and would turn the two round.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

TEST_F(CloudVolumeToolTest, ALaunchMountsAndAQuitTakesEverythingDown)
{
    VELMORA_REQUIRE_FUSE();
    // A stopped account beside the live one.
    int status = -1;
    m_home.rclone({ u"config"_s, u"create"_s, u"Gone Dav"_s, u"webdav"_s, u"url=http://127.0.0.1:9/"_s, u"vendor=other"_s }, &status);
    ASSERT_EQ(status, 0);
    const QString pkill = m_home.file(u"bin/pkill"_s);
    // Recorded only: the real one would reach other tests' mounts. An unmounted rclone mount ends by itself.
    CloudHome::writeProgram(pkill, "printf '%s\\n' \"$*\" >> \"$HOME/pkill-calls\"");
    m_home.environment.set("VELMORA_TEST_PKILL", pkill);
    m_home.environment.set("VELMORA_TEST_VOLUME_ROOTS", m_home.folder(u"roots"_s));

    VolumeRun run({ u"--enable"_s });
    ASSERT_TRUE(run.waitForLine(u"MOUNTED at "_s)) << run.output().toStdString();
    const QString point = CloudMountManager::mountsRoot() + u"/Velmora"_s;
    // Three entries are probed, namely Home, Work Dav and Gone Dav, and two answer: hence 2/3
    // here, and 2 folders with 1 unavailable in the mount line. The dead account gets no folder in
    // the volume.
    EXPECT_TRUE(run.lines().contains(u"preflight: 2/3 usable; unreachable: Gone Dav"_s)) << run.output().toStdString();
    EXPECT_TRUE(run.lines().contains(u"MOUNTED at "_s + point + u"  (2 folders, 1 unavailable)"_s));
    EXPECT_EQ(QDir(point).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList { u"Home"_s, u"Work Dav"_s }));
    // The run wrote this state in its own process; the test reads it back from the file in the
    // shared home.
    const std::optional<CloudMountManager::State> state = CloudMountManager::readState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->port, 0);
    EXPECT_EQ(state->mount, point);

    // Done step by step instead of with quit(), so that a run that hangs and a run that ends with
    // a wrong code fail at different lines.
    HomeProcesses::signalChild(run.process(), SIGTERM);
    ASSERT_TRUE(run.process().waitForFinished(120000));
    EXPECT_EQ(run.process().exitCode(), 0);
    EXPECT_TRUE(run.output().contains(u"shutdownNow: full teardown — unmounted 1/1 volume(s) + stopped server (Quit means Quit)"_s))
        << run.output().toStdString();
    EXPECT_FALSE(isListedMount(point));
    // With the state file gone, the next launch finds no earlier mount recorded.
    EXPECT_FALSE(QFileInfo::exists(CloudMountManager::stateFilePath()));
    // Signal 0 sends nothing and just asks whether the pid exists. It is polled because the mount
    // process ends by itself some time after the unmount.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(state->pid, 0) != 0; }, 60000)) << "the mount process is left";
    // Once by the stale clean-up before the bring-up, once at quit.
    const QString pkillLine = u"-u "_s + QString::number(::getuid()) + u" -f rclone mount VelmoraCloud:"_s;
    // The script joins its arguments with spaces and appends one line per call, so two calls give
    // two equal lines.
    EXPECT_EQ(m_home.lines(u"pkill-calls"_s), QStringList({ pkillLine, pkillLine }));
}

} // namespace

namespace
{

// Has to be called before the first VolumeRun, which copies the environment when it starts. The
// script ends no process, so the mount processes in these tests have to go by being unmounted.
void recordPkill(CloudHome &home)
{
    const QString pkill = home.file(u"bin/pkill"_s);
    CloudHome::writeProgram(pkill, "printf '%s\\n' \"$*\" >> \"$HOME/pkill-calls\"");
    home.environment.set("VELMORA_TEST_PKILL", pkill);
    home.environment.set("VELMORA_TEST_VOLUME_ROOTS", home.folder(u"roots"_s));
}

TEST_F(CloudVolumeToolTest, AUserSwitchesOnExcludesQuitsAndStartsAgainAndAKilledRunIsAdopted)
{
    VELMORA_REQUIRE_FUSE();
    recordPkill(m_home);
    const QString point = CloudMountManager::mountsRoot() + u"/Velmora"_s;
    LeftMount left(point);
    // Kept outside the block because the pid is needed after the first run's object is gone.
    qint32 survivor = 0;
    {
        VolumeRun run({ u"--enable"_s });
        ASSERT_TRUE(run.waitForLine(u"MOUNTED at "_s)) << run.output().toStdString();
        EXPECT_EQ(entriesOf(point), (QStringList { u"Home"_s, u"Work Dav"_s }));
        EXPECT_EQ(FileChecks::contentOf(point + u"/Work Dav/Invoices/march.pdf"_s), QByteArray("pdf"));
        EXPECT_EQ(entriesOf(point + u"/Home"_s), (QStringList { u"Old Photos"_s, u"notes.txt"_s }));

        run.send("exclude Work Dav");
        ASSERT_TRUE(run.waitForCount(u"MOUNTED at "_s, 2)) << run.output().toStdString();
        // An excluded account is not an unavailable one: it leaves both numbers, giving 1 folder
        // and 0 unavailable.
        EXPECT_TRUE(run.lines().contains(u"MOUNTED at "_s + point + u"  (1 folders, 0 unavailable)"_s)) << run.output().toStdString();
        EXPECT_EQ(entriesOf(point), QStringList { u"Home"_s });

        // A crash: the mount lives on for the next run.
        const std::optional<CloudMountManager::State> state = CloudMountManager::readState();
        // Read after the second mount line, so the pid belongs to the mount that came up after the
        // exclusion.
        ASSERT_TRUE(state);
        survivor = state->pid;
        // SIGKILL cannot be handled, so no teardown runs and both the mount and its state file
        // stay behind.
        HomeProcesses::signalChild(run.process(), SIGKILL);
        ASSERT_TRUE(run.process().waitForFinished(60000));
    }
    // Both are preconditions of the next part: without a living process and a listed mount there
    // would be nothing to adopt.
    ASSERT_EQ(::kill(survivor, 0), 0);
    ASSERT_TRUE(isListedMount(point));

    {
        // Started without --enable: that the volume is on has to come from what the first run
        // saved.
        VolumeRun run;
        ASSERT_TRUE(run.waitForLine(u"startIfEnabled: adopted existing healthy mount — no remount"_s)) << run.output().toStdString();
        EXPECT_TRUE(run.lines().contains(u"adopted serve pid "_s + QString::number(survivor) + u" at "_s + point));
        // Adoption means no bring-up at all and still exactly one mount process, the one from
        // before the crash.
        EXPECT_EQ(run.count(u"bringUp: begin"_s), 0);
        EXPECT_EQ(processesWith(u"mount VelmoraCloud: "_s + point), QList<qint64> { survivor });
        EXPECT_EQ(entriesOf(point), QStringList { u"Home"_s });
        ASSERT_TRUE(run.quit());
        EXPECT_TRUE(run.output().contains(u"shutdownNow: full teardown — unmounted 1/1 volume(s)"_s)) << run.output().toStdString();
    }
    EXPECT_FALSE(isListedMount(point));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(survivor, 0) != 0; }, 60000));
    EXPECT_FALSE(QFileInfo::exists(CloudMountManager::stateFilePath()));

    // Started again, the volume is back as the user left it.
    VolumeRun again;
    ASSERT_TRUE(again.waitForLine(u"MOUNTED at "_s)) << again.output().toStdString();
    // One of one: the exclusion outlived both the crash and the quit, and the excluded account is
    // not even counted among the probed entries.
    EXPECT_TRUE(again.lines().contains(u"preflight: 1/1 usable; unreachable: none"_s)) << again.output().toStdString();
    EXPECT_EQ(FileChecks::contentOf(point + u"/Home/notes.txt"_s), QByteArray("notes"));
    ASSERT_TRUE(again.quit());
}

// An account that stops while a file written into it waits to be sent: the next start leaves
// that file in the cache, and once the account is back the file reaches it.
TEST_F(CloudVolumeToolTest, AFileNotYetSentWhenItsAccountStopsSurvivesAndIsSentLater)
{
    VELMORA_REQUIRE_FUSE();
    recordPkill(m_home);
    const QString point = CloudMountManager::mountsRoot() + u"/Velmora"_s;
    LeftMount left(point);
    // The cache lies on the drive and mirrors remote name and path. vfsMeta holds rclone's record
    // for a file, while its content is under vfs at the same relative path.
    const QString meta = m_drive.path() + u"/.velmora-cloud-cache/vfsMeta/VelmoraCloud/Work Dav/late.txt"_s;
    {
        VolumeRun run({ u"--enable"_s });
        ASSERT_TRUE(run.waitForLine(u"MOUNTED at "_s)) << run.output().toStdString();
        ASSERT_TRUE(CloudHome::writeFile(point + u"/Work Dav/late.txt"_s, "late"));
        // rclone sends written files 5 s after they are closed: the account is gone before that.
        m_server.stop();
        // Waiting data must not hold up the quit: it still has to end with 0 although the account
        // can no longer be reached.
        ASSERT_TRUE(run.quit()) << run.output().toStdString();
    }
    // This and the next check make sure the case is real: the file never reached the server, and
    // rclone's record still marks it as unsent.
    ASSERT_FALSE(QFileInfo::exists(m_served + u"/late.txt"_s));
    ASSERT_TRUE(FileChecks::contentOf(meta).contains("\"Dirty\": true")) << FileChecks::contentOf(meta).toStdString();

    VolumeRun run;
    ASSERT_TRUE(run.waitForLine(u"MOUNTED at "_s)) << run.output().toStdString();
    // Home answers and Work Dav does not. The stopped account still counts here, because it was
    // never excluded.
    EXPECT_TRUE(run.lines().contains(u"preflight: 1/2 usable; unreachable: Work Dav"_s)) << run.output().toStdString();
    EXPECT_TRUE(run.lines().contains(u"kept unsent cache for Work Dav"_s));
    EXPECT_TRUE(QFileInfo::exists(meta));
    // Record and content are both needed: the first says that something is to be sent, the second
    // is what is sent.
    EXPECT_TRUE(QFileInfo::exists(m_drive.path() + u"/.velmora-cloud-cache/vfs/VelmoraCloud/Work Dav/late.txt"_s));

    // The account is back (at a new address); the user's repair brings the file to it.
    WebDavServer back(m_served);
    ASSERT_TRUE(back.isRunning());
    int status = -1;
    // Just the address changes. The remote keeps its name, so the cached file still belongs to it.
    m_home.rclone({ u"config"_s, u"update"_s, u"Work Dav"_s, u"url="_s + back.url() }, &status);
    ASSERT_EQ(status, 0);
    run.send("repair");
    ASSERT_TRUE(run.waitForCount(u"MOUNTED at "_s, 2)) << run.output().toStdString();
    // Polled, because the upload goes on in the background after the mount line is printed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return FileChecks::contentOf(m_served + u"/late.txt"_s) == "late"; }, 120000))
        << run.output().toStdString();
    ASSERT_TRUE(run.quit());
}

} // namespace
