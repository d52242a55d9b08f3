/*
 * Checks auto-sync from registering a folder to the finished move, using real files and a test
 * drive. A policy pairs a source folder with a destination on the drive; a scan looks for new
 * files below the source, passes over those in use and queues the rest with the mover, which
 * leaves links to the copies. Scans and moves go on after the call that starts them, so the tests
 * wait for the scan to end before they read its summary, and for the jobs to settle before they
 * check the moved files. Managers built without a mover show registration and planning alone.
 */
#include "Relocation/AutoSyncManager.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/PlatformTools.h"
#include "Relocation/AutoSyncStore.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoverFixture.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using namespace MoverTests;

namespace
{

constexpr int kUsageExitStatus = 64;

// Uses lstat, which does not follow links: a link to a regular file gives false. That is how the
// tests tell an original still in place from one replaced by a link. A missing path also gives
// false.
bool isRegular(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// A file of `size` bytes last changed a minute ago, old enough to be moved.
bool writeOld(const QString &path, qsizetype size)
{
    // The time is set after the write, because writing would set it to now again.
    return writeNoise(path, size) && TreeFiles::setModified(path, QDateTime::currentSecsSinceEpoch() - 60);
}

// A running process that holds `path` open until it is stopped.
class Holder
{
public:
    explicit Holder(const QString &path)
    {
        // The path is passed as $1, so no character in it is read as shell code. The shell opens
        // it on descriptor 3 and prints "ready" only after that; if the open fails, it exits
        // without printing. `exec sleep` then replaces the shell and inherits the descriptor, so
        // the process that QProcess knows is the one that holds the file.
        m_process.start(u"/bin/sh"_s, { u"-c"_s, u"exec 3<\"$1\"; echo ready; exec sleep 120"_s, u"sh"_s, path });
        m_ready = m_process.waitForReadyRead(10000);
    }
    ~Holder()
    {
        // Kills the process and then waits for it to end, so the file is no longer held once the
        // Holder is gone.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool ready() const { return m_ready; }

private:
    QProcess m_process;
    bool m_ready = false;
};

class AutoSyncTest : public MoverFixture
{
protected:
    void SetUp() override
    {
        // The base runs first, so the `source` set below is what the tests see, whatever the base
        // did.
        MoverFixture::SetUp();
        // Not one of the home's protected folders (Music is).
        source = home.file(u"Work/Music"_s);
    }

    // qWaitFor keeps handling events while it waits, so timers and queued signals of this thread
    // still run. It returns true at once when no scan is running, so a caller that expects a
    // delayed scan must first wait for that scan to show.
    bool awaitScan(AutoSyncManager &manager)
    {
        return QTest::qWaitFor([&] { return !manager.isScanning(); }, kWaitMs);
    }
    // Scans once now and waits for the end.
    bool scan(AutoSyncManager &manager)
    {
        manager.runScan();
        return awaitScan(manager);
    }
    // Finished means any terminal phase, failed ones included, so callers check the result
    // themselves. With no jobs it is true at once.
    static bool awaitJobsSettled(const LocalFolderMover &mover)
    {
        return QTest::qWaitFor(
            [&] {
                return std::all_of(mover.jobs().begin(), mover.jobs().end(),
                    [](const MoveJob &job) { return isTerminal(job.manifest.phase); });
            },
            kWaitMs);
    }
    // Moves `source` to the drive with the real mover, leaving links behind; its copy.
    QString relocate(LocalFolderMover &mover)
    {
        // Queued as a user move, so this first relocation is not taken for one of auto-sync's own
        // jobs.
        const std::optional<QUuid> id
            = mover.enqueue(source, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
        EXPECT_TRUE(id);
        // Returns an empty path when the move could not be queued; callers assert on that before
        // they use the result.
        if (!id)
            return {};
        EXPECT_TRUE(awaitPhase(mover, *id, MovePhase::Done));
        return mover.job(*id)->manifest.finalDst;
    }
    AutoSyncManager::Options fastOptions() const
    {
        // The periodic scan is an hour away and stays out of the test, while the single scan after
        // a registration comes after 50 ms.
        return { .scanIntervalMs = 3'600'000, .oneShotDelayMs = 50, .failureFile = {} };
    }
};

TEST_F(AutoSyncTest, NewFilesThatPassEveryTestBecomeLinksToTheirCopies)
{
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    // Moved together with the folder before auto-sync starts. It is already a link by the time of
    // the scan, so it must not be among the files counted as new.
    ASSERT_TRUE(writeOld(source + u"/kept-before.bin"_s, 20'000));
    LocalFolderMover mover;
    const QString copy = relocate(mover);
    ASSERT_FALSE(copy.isEmpty());
    ASSERT_TRUE(QFileInfo(source + u"/kept-before.bin"_s).isSymLink());

    // What must move, and what must stay a regular file, each for one reason.
    const QStringList moving { u"new.bin"_s, u"sub/deeper/new.bin"_s, u"odd\nname\t\"$(touch x)\" -dash.bin"_s,
        u"exactly.bin"_s };
    ASSERT_TRUE(writeOld(source + u"/new.bin"_s, 300'000));
    ASSERT_TRUE(writeOld(source + u"/sub/deeper/new.bin"_s, 20'000));
    ASSERT_TRUE(writeOld(source + u"/odd\nname\t\"$(touch x)\" -dash.bin"_s, 20'000));
    ASSERT_TRUE(writeOld(source + u"/exactly.bin"_s, 16'384));
    const QStringList staying { u"short.bin"_s, u"young.bin"_s, u"a.lock"_s, u"a.tmp"_s, u"a.partial"_s,
        u"Cache.db-wal"_s, u"Cache.db-shm"_s, u".DS_Store"_s, u"._photo.jpg"_s, u".hidden.bin"_s,
        u".hidden-folder/inside.bin"_s, u"open.bin"_s, u"Some.app/Contents/big.bin"_s };
    // Every file first gets a good size and age, so that only its name, its place or being open
    // can keep it back.
    for (const QString &name : staying)
        ASSERT_TRUE(writeOld(source + u'/' + name, 20'000)) << name.toStdString();
    // These two are written again to fail on one point each: one byte below 16,384, and a change
    // time of now.
    ASSERT_TRUE(writeOld(source + u"/short.bin"_s, 16'383));
    ASSERT_TRUE(writeNoise(source + u"/young.bin"_s, 20'000));
    // A link that was there before and points outside the folder. It must be neither moved nor
    // pointed elsewhere.
    const QString outside = home.file(u"outside.bin"_s);
    ASSERT_TRUE(writeOld(outside, 20'000));
    ASSERT_TRUE(TreeFiles::makeLink(outside, source + u"/link.bin"_s));
    Holder holder(source + u"/open.bin"_s);
    ASSERT_TRUE(holder.ready());
    // Contents from before the scan, for comparing the moved files through their links and the
    // others in place.
    std::map<QString, QByteArray> before;
    for (const QString &name : moving + staying)
        before[name] = FileChecks::contentOf(source + u'/' + name);

    AutoSyncStore store(home.file(u".velmora/state/auto-sync"_s));
    AutoSyncManager manager(&mover, store, fastOptions());
    manager.registerPolicy(source, copy);
    ASSERT_EQ(manager.policies().size(), 1u);
    // The extra scan after a registration.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.lastScan().scannedAt.has_value(); }, kWaitMs));
    ASSERT_TRUE(awaitScan(manager));
    const AutoSyncManager::ScanSummary summary = manager.lastScan();
    EXPECT_EQ(summary.policiesScanned, 1);
    EXPECT_TRUE(summary.driveConnected);
    // The open file passes the other tests but is counted under skippedInUse and not as a
    // candidate. Queued files decide the outcome: with 4 queued it is Ok although 1 was skipped.
    EXPECT_EQ(summary.candidatesFound, 4);
    EXPECT_EQ(summary.skippedInUse, 1);
    EXPECT_EQ(summary.filesQueued, 4);
    EXPECT_EQ(summary.bytesQueued, 300'000 + 20'000 + 20'000 + 16'384);
    EXPECT_EQ(jobOf(JobKind::AutoSync).lastSummary, u"Queued 4 new files to copy to your fast drive."_s);
    EXPECT_EQ(jobOf(JobKind::AutoSync).lastOutcome, JobOutcome::Ok);
    EXPECT_FALSE(BackgroundJobsStore::shared().runningKinds().contains(JobKind::AutoSync));

    const AutoSyncPolicy policy = manager.policies()[0];
    // The totals are already 4 files and 356,384 bytes here, before the wait for the moves: they
    // count what was queued, not what has finished.
    EXPECT_EQ(policy.totalFilesMoved, 4);
    EXPECT_EQ(policy.totalBytesMoved, summary.bytesQueued);
    EXPECT_TRUE(policy.lastScanAt);
    // Both times are the same value for a scan that queued something; a scan that queues nothing
    // moves only lastScanAt.
    EXPECT_EQ(policy.lastMoveAt, policy.lastScanAt);
    // The stored policy is up to date by the time the scan has ended.
    EXPECT_EQ(store.loadAll().at(0), policy);

    ASSERT_TRUE(awaitJobsSettled(mover));
    for (const QString &name : moving) {
        SCOPED_TRACE(name.toStdString());
        const QString path = source + u'/' + name;
        EXPECT_TRUE(QFileInfo(path).isSymLink());
        // The copy keeps its path relative to the source, so sub/deeper/new.bin ends up at the
        // same place below `copy`.
        EXPECT_EQ(QFileInfo(path).symLinkTarget(), copy + u'/' + name);
        EXPECT_TRUE(isRegular(copy + u'/' + name));
        EXPECT_EQ(FileChecks::contentOf(path), before[name]);
    }
    for (const QString &name : staying) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(isRegular(source + u'/' + name));
        EXPECT_EQ(FileChecks::contentOf(source + u'/' + name), before[name]);
        EXPECT_FALSE(QFileInfo::exists(copy + u'/' + name));
    }
    EXPECT_TRUE(QFileInfo(source + u"/link.bin"_s).isSymLink());
    EXPECT_EQ(QFileInfo(source + u"/link.bin"_s).symLinkTarget(), outside);

    // Still open: the next scan only skips it.
    ASSERT_TRUE(scan(manager));
    EXPECT_EQ(manager.lastScan().filesQueued, 0);
    EXPECT_EQ(manager.lastScan().skippedInUse, 1);
    EXPECT_EQ(jobOf(JobKind::AutoSync).lastSummary, u"Skipped 1 file that were in use; will try again."_s);
    EXPECT_EQ(jobOf(JobKind::AutoSync).lastOutcome, JobOutcome::Partial);
    // Takes away the file and not its holder, which goes on running with the descriptor open. With
    // the path gone there is nothing to queue or skip, and the outcome is Skipped.
    ASSERT_TRUE(QFile::remove(source + u"/open.bin"_s));
    ASSERT_TRUE(scan(manager));
    EXPECT_EQ(manager.lastScan().filesQueued, 0);
    EXPECT_EQ(manager.lastScan().skippedInUse, 0);
    EXPECT_EQ(jobOf(JobKind::AutoSync).lastSummary, u"Nothing new to copy."_s);
    EXPECT_EQ(jobOf(JobKind::AutoSync).lastOutcome, JobOutcome::Skipped);
    EXPECT_EQ(manager.policies()[0].totalFilesMoved, 4);
    // Not strictly greater, since two quick scans may carry the same time.
    EXPECT_GE(manager.policies()[0].lastScanAt, policy.lastScanAt);
    EXPECT_EQ(manager.policies()[0].lastMoveAt, policy.lastMoveAt);
}

TEST_F(AutoSyncTest, AnUnpluggedDriveSkipsTheScanAndAPulledOneLosesNothing)
{
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(writeOld(source + u"/first.bin"_s, 20'000));
    LocalFolderMover mover;
    const QString copy = relocate(mover);
    ASSERT_FALSE(copy.isEmpty());
    AutoSyncStore store(home.file(u".velmora/state/auto-sync"_s));
    // The scan after a registration is put off for an hour as well, so each scan in this test is
    // one the test starts itself.
    AutoSyncManager manager(&mover, store, { .scanIntervalMs = 3'600'000, .oneShotDelayMs = 3'600'000, .failureFile = {} });
    manager.registerPolicy(source, copy);
    // The exact bytes of the policy file, to show below that a scan without the drive does not
    // rewrite it.
    const QByteArray policyFile = FileChecks::contentOf(store.fileOf(manager.policies()[0].id));

    // 40 MiB fits on the 64 MiB drive and is large enough for the copy to be seen in progress.
    ASSERT_TRUE(writeOld(source + u"/big.bin"_s, 40 << 20));
    const QByteArray bytes = FileChecks::contentOf(source + u"/big.bin"_s);
    ASSERT_TRUE(drive.unplug());
    ASSERT_TRUE(scan(manager));
    EXPECT_FALSE(manager.lastScan().driveConnected);
    // The policy still counts as scanned, but nothing is queued and its lastScanAt stays unset, so
    // the policy does not look as if its folder had been examined.
    EXPECT_EQ(manager.lastScan().policiesScanned, 1);
    EXPECT_EQ(manager.lastScan().filesQueued, 0);
    EXPECT_EQ(jobOf(JobKind::AutoSync).lastSummary, u"Your fast drive isn't connected, so nothing was copied."_s);
    EXPECT_EQ(jobOf(JobKind::AutoSync).lastOutcome, JobOutcome::Skipped);
    EXPECT_EQ(FileChecks::contentOf(store.fileOf(manager.policies()[0].id)), policyFile);
    EXPECT_FALSE(manager.policies()[0].lastScanAt);

    // Plugged in, the file is queued; the drive is pulled while rsync copies it.
    ASSERT_TRUE(drive.replug());
    ASSERT_TRUE(scan(manager));
    ASSERT_EQ(manager.lastScan().filesQueued, 1);
    // Filters by trigger, because the finished job from relocate is in the same list.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(mover.jobs().begin(), mover.jobs().end(), [](const MoveJob &job) {
                return job.manifest.triggerSource == MoveTriggerSource::AutoSync && job.manifest.phase == MovePhase::Copying;
            });
        },
        kWaitMs));
    ASSERT_TRUE(drive.unplug());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(mover.jobs().begin(), mover.jobs().end(), [](const MoveJob &job) {
                return job.manifest.phase != MovePhase::Copying;
            });
        },
        kWaitMs));
    // The original is still a regular file with all its bytes, since a copy that was cut short
    // must not lead to a link.
    EXPECT_TRUE(isRegular(source + u"/big.bin"_s));
    EXPECT_EQ(FileChecks::contentOf(source + u"/big.bin"_s), bytes);
    // Back again, the move ends as a link to a whole copy.
    ASSERT_TRUE(drive.replug());
    ASSERT_TRUE(awaitJobsSettled(mover));
    // If the interrupted job ended without a link, this scan can queue the file again; the next
    // wait covers that job too.
    ASSERT_TRUE(scan(manager));
    ASSERT_TRUE(awaitJobsSettled(mover));
    EXPECT_EQ(FileChecks::contentOf(source + u"/big.bin"_s), bytes);
}

TEST_F(AutoSyncTest, RegistrationRefusesUnsafePathsAndRenewsAnExistingPolicy)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(TreeFiles::makeFolder(source));
    AutoSyncStore store(home.file(u".velmora/state/auto-sync"_s));
    AutoSyncManager manager(nullptr, store, { .scanIntervalMs = 3'600'000, .oneShotDelayMs = 3'600'000, .failureFile = {} });
    // A destination inside this computer's own folder on the drive, which registration accepts.
    const QString dest = perMacFolder(drive.path()) + u"/Moved/Music"_s;
    struct Refusal {
        QString internal;
        QString destination;
        std::string line;
    };
    // The cases cover protected, missing and relative sources, and destinations that are off the
    // drive. drive/../escape begins with the drive's path but leads out of it, so comparing the
    // start of the text is not enough. The drive's root is refused as well.
    const std::vector<Refusal> refusals {
        { home.path(), dest, "AutoSyncManager: refusing to register policy for unsafe path " + home.path().toStdString() + "\n" },
        { home.file(u"Documents"_s), dest, "AutoSyncManager: refusing to register policy for unsafe path " + home.file(u"Documents"_s).toStdString() + "\n" },
        { u"/etc"_s, dest, "AutoSyncManager: refusing to register policy for unsafe path /etc\n" },
        { u"/usr/share/doc"_s, home.file(u"x"_s), "AutoSyncManager: refusing to register policy with non-NVMe destination " + home.file(u"x"_s).toStdString() + "\n" },
        { source + u"/missing"_s, dest, "AutoSyncManager: refusing to register policy for unsafe path " + source.toStdString() + "/missing\n" },
        { u"relative/path/here"_s, dest, "AutoSyncManager: refusing to register policy for unsafe path relative/path/here\n" },
        { source, home.file(u"elsewhere"_s), "AutoSyncManager: refusing to register policy with non-NVMe destination " + home.file(u"elsewhere"_s).toStdString() + "\n" },
        { source, drive.path() + u"/../escape"_s, "AutoSyncManager: refusing to register policy with non-NVMe destination " + (drive.path() + u"/../escape"_s).toStdString() + "\n" },
        { source, drive.path(), "AutoSyncManager: refusing to register policy with non-NVMe destination " + drive.path().toStdString() + "\n" },
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.line);
        // gtest allows one stderr capture at a time, so each round ends its capture before the
        // next begins. Comparing the whole text shows that a refusal prints exactly one line.
        testing::internal::CaptureStderr();
        manager.registerPolicy(r.internal, r.destination);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.line);
        EXPECT_TRUE(manager.policies().empty());
        EXPECT_TRUE(store.loadAll().empty());
    }

    manager.registerPolicy(source, dest);
    ASSERT_EQ(manager.policies().size(), 1u);
    AutoSyncPolicy first = manager.policies()[0];
    EXPECT_EQ(first.excludePatterns, AutoSyncPolicy::defaultExcludePatterns());
    // Values that differ from those of a new policy, so the checks after the second registration
    // can tell a renewed policy from a replaced one.
    first.totalFilesMoved = 7;
    first.excludePatterns = { u"*.keep"_s };
    manager.setPolicies({ first });
    manager.setEnabled(false, first.id);
    EXPECT_FALSE(manager.policies()[0].enabled);
    // An id that no policy has: the call must not add one, which the size check below would show.
    manager.setEnabled(true, QUuid::createUuid());
    const QString moved = perMacFolder(drive.path()) + u"/Moved/Music2"_s;
    // The same source with another destination. The policy keeps its id, totals and exclude
    // patterns, takes the new destination and is turned on again, and the store still holds a
    // single file for it.
    manager.registerPolicy(source, moved);
    ASSERT_EQ(manager.policies().size(), 1u);
    const AutoSyncPolicy renewed = manager.policies()[0];
    EXPECT_EQ(renewed.id, first.id);
    EXPECT_EQ(renewed.totalFilesMoved, 7);
    EXPECT_EQ(renewed.excludePatterns, QStringList { u"*.keep"_s });
    EXPECT_TRUE(renewed.enabled);
    EXPECT_EQ(renewed.nvmeDestParent, moved);
    EXPECT_EQ(store.loadAll(), std::vector<AutoSyncPolicy> { renewed });

    // Files a restore or a hand edit could have left: kept on disk, left out of the list.
    AutoSyncPolicy system = AutoSyncPolicy::created(home.path(), dest);
    // Written straight to the store, past the checks of registerPolicy. The new manager therefore
    // has to apply them while it loads.
    AutoSyncPolicy offDrive = AutoSyncPolicy::created(source, home.file(u"elsewhere"_s));
    ASSERT_TRUE(store.write(system));
    ASSERT_TRUE(store.write(offDrive));
    AutoSyncManager reloaded(nullptr, store, { .scanIntervalMs = 3'600'000, .oneShotDelayMs = 3'600'000, .failureFile = {} });
    EXPECT_EQ(reloaded.policies(), std::vector<AutoSyncPolicy> { renewed });
    EXPECT_TRUE(QFileInfo::exists(store.fileOf(system.id)));
    EXPECT_TRUE(QFileInfo::exists(store.fileOf(offDrive.id)));
}

// Without a mover nothing moves, so the planning and the counting show alone.
TEST_F(AutoSyncTest, ScansKeepTheirLimitsAndCountFilesAsInUseWhenLsofCannotTell)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    const QString second = home.file(u"Work/Second"_s);
    // Ten more files per folder than the 200 a policy may offer in one scan, each of the smallest
    // size that moves.
    for (int i = 0; i < 210; ++i) {
        ASSERT_TRUE(writeOld(source + u"/f"_s + QString::number(i), 16'384));
        ASSERT_TRUE(writeOld(second + u"/g"_s + QString::number(i), 16'384));
    }
    AutoSyncStore store(home.file(u".velmora/state/auto-sync"_s));
    AutoSyncManager manager(nullptr, store, { .scanIntervalMs = 3'600'000, .oneShotDelayMs = 3'600'000, .failureFile = {} });
    const QString copies = perMacFolder(drive.path()) + u"/Moved"_s;
    manager.registerPolicy(source, copies + u"/Music"_s);
    manager.registerPolicy(second, copies + u"/Second"_s);

    // An lsof that says nothing: no file is open.
    PlatformTools::setToolPathForTesting(Tool::Lsof, u"/bin/true"_s);
    manager.runScan();
    manager.runScan(); // one scan at a time: this one returns at once
    ASSERT_TRUE(awaitScan(manager));
    EXPECT_EQ(manager.lastScan().policiesScanned, 2);
    // Two limits show here: each policy offers 200 of its 210 files, which makes 400 candidates,
    // and the scan as a whole queues 200.
    EXPECT_EQ(manager.lastScan().candidatesFound, 400);
    EXPECT_EQ(manager.lastScan().filesQueued, 200);
    EXPECT_EQ(manager.lastScan().bytesQueued, 200 * 16'384);
    // The first policy uses up the whole limit. The second is still marked as scanned, but has no
    // lastMoveAt because none of its files were queued.
    EXPECT_EQ(manager.policies()[0].totalFilesMoved, 200);
    EXPECT_EQ(manager.policies()[1].totalFilesMoved, 0);
    EXPECT_TRUE(manager.policies()[1].lastScanAt);
    EXPECT_FALSE(manager.policies()[1].lastMoveAt);
    // The target folders were made on the drive.
    EXPECT_TRUE(QFileInfo(copies + u"/Music"_s).isDir());

    // No lsof: every candidate counts as in use, and the run is partial.
    manager.setEnabled(false, manager.policies()[1].id);
    PlatformTools::setToolPathForTesting(Tool::Lsof, home.file(u"no-lsof"_s));
    ASSERT_TRUE(scan(manager));
    // Drops the override, so later tests in this process do not run with a missing tool.
    PlatformTools::setToolPathForTesting(Tool::Lsof, std::nullopt);
    EXPECT_EQ(manager.lastScan().policiesScanned, 1);
    EXPECT_EQ(manager.lastScan().candidatesFound, 0);
    // All 210 files are counted, not 200: the limit for candidates does not cut off the count of
    // files in use.
    EXPECT_EQ(manager.lastScan().skippedInUse, 210);
    EXPECT_EQ(manager.lastScan().filesQueued, 0);
    EXPECT_EQ(jobOf(JobKind::AutoSync).lastSummary, u"Skipped 210 files that were in use; will try again."_s);
    EXPECT_EQ(jobOf(JobKind::AutoSync).lastOutcome, JobOutcome::Partial);

    // Every policy off: the scan notes nothing.
    manager.setEnabled(false, manager.policies()[0].id);
    ASSERT_TRUE(scan(manager));
    // The expected summary borrows the scan's own time, which leaves only the zero counts and the
    // false drive flag to compare. The job's summary from the scan before stays as it was.
    EXPECT_EQ(manager.lastScan(), (AutoSyncManager::ScanSummary { manager.lastScan().scannedAt, 0, 0, 0, 0, 0, false }));
    EXPECT_EQ(jobOf(JobKind::AutoSync).lastSummary, u"Skipped 210 files that were in use; will try again."_s);
}

TEST_F(AutoSyncTest, TheToolRegistersListsAndRunsScans)
{
    const QString drive = home.file(u"Drive"_s);
    // The path is put into the JSON as it is, so it must not contain quotes or backslashes.
    ASSERT_TRUE(writeText(home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + drive.toUtf8() + R"("})"));
    ASSERT_TRUE(TreeFiles::makeFolder(source));
    ASSERT_TRUE(TreeFiles::makeFolder(drive));

    const ToolRun refused = velmoraTool({ u"autosync"_s, u"register"_s, source, home.file(u"elsewhere"_s) });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "AutoSyncManager: refusing to register policy with non-NVMe destination " + home.file(u"elsewhere"_s).toUtf8() + "\n");
    const ToolRun registered = velmoraTool({ u"autosync"_s, u"register"_s, source, drive + u"/VELM-Lab/Music"_s });
    ASSERT_EQ(registered.exitCode, 0) << registered.err.toStdString();
    const QByteArray id = registered.out.trimmed();
    // The length of a UUID written without braces.
    EXPECT_EQ(id.size(), 36);

    const ToolRun listed = velmoraTool({ u"autosync"_s, u"list"_s });
    EXPECT_EQ(listed.out, id + "\tenabled\t" + source.toUtf8() + "\t" + drive.toUtf8() + "/VELM-Lab/Music\t0\t0\n");

    // The mount point is only a folder: the drive is not there.
    const ToolRun ran = velmoraTool({ u"autosync"_s, u"run"_s, u"--interval"_s, u"1"_s, u"--scans"_s, u"2"_s });
    ASSERT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    // Trimmed first, because the newline at the end would otherwise give an empty extra entry.
    const QList<QByteArray> lines = ran.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    for (const QByteArray &line : lines)
        EXPECT_TRUE(line.endsWith(" policies=1 candidates=0 inUse=0 queued=0 bytes=0 drive=missing")) << line.toStdString();
    // `--scans` without a value is a usage error and has a status of its own, apart from the 1 of
    // a refused registration.
    EXPECT_EQ(velmoraTool({ u"autosync"_s, u"run"_s, u"--scans"_s }).exitCode, kUsageExitStatus);
}

// As an unprivileged user whose copies cannot be written: after three failed moves the
// file is held back and its folder gets one issue.
TEST(AutoSyncAsUserTest, AFileThatKeepsFailingIsHeldBackAndReportedOnce)
{
    // This test runs in two processes. The parent, further down, prepares the drive and starts the
    // same test again as the other user; that child takes this branch and finds the two paths in
    // its environment.
    if (TestUser::isChild()) {
        const QString drive = qEnvironmentVariable("VELMORA_TEST_DRIVE");
        const QString locked = qEnvironmentVariable("VELMORA_TEST_LOCKED");
        ASSERT_TRUE(writeText(QDir::homePath() + u"/.velmora/state/status.json"_s, R"({"nvme_path":")" + drive.toUtf8() + R"("})"));
        const QString source = QDir::homePath() + u"/Work/Music"_s;
        ASSERT_TRUE(writeOld(source + u"/song.bin"_s, 20'000));
        const QByteArray bytes = FileChecks::contentOf(source + u"/song.bin"_s);
        LocalFolderMover mover;
        AutoSyncStore store(QDir::homePath() + u"/.velmora/state/auto-sync"_s);
        AutoSyncManager manager(&mover, store, { .scanIntervalMs = 3'600'000, .oneShotDelayMs = 3'600'000, .failureFile = {} });
        // The destination exists and lies on the drive, so it can be registered, but this user may
        // not write to it and each copy fails.
        manager.registerPolicy(source, locked);
        ASSERT_EQ(manager.policies().size(), 1u);
        const auto settled = [&] {
            return QTest::qWaitFor([&] {
                return std::all_of(mover.jobs().begin(), mover.jobs().end(),
                    [](const MoveJob &job) { return isTerminal(job.manifest.phase); });
            }, kWaitMs);
        };
        // Three rounds, because the file is held back from the third failure on. Until then each
        // scan must queue it again.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            SCOPED_TRACE(attempt);
            manager.runScan();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.isScanning(); }, kWaitMs));
            EXPECT_EQ(manager.lastScan().filesQueued, 1);
            ASSERT_TRUE(settled());
            // Failure times count by the second.
            QTest::qWait(1100);
        }
        const auto failed = std::count_if(mover.jobs().begin(), mover.jobs().end(),
            [](const MoveJob &job) { return job.manifest.phase == MovePhase::Failed; });
        EXPECT_EQ(failed, 3);
        // Two more scans, so that an issue reported once per scan would show up twice in the count
        // below.
        for (int scan = 0; scan < 2; ++scan) {
            manager.runScan();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.isScanning(); }, kWaitMs));
            EXPECT_EQ(manager.lastScan().filesQueued, 0);
            EXPECT_EQ(manager.lastScan().candidatesFound, 0);
        }
        const QString file = source + u"/song.bin"_s;
        // Fatal, because at() in the next line throws when the file has no record.
        ASSERT_EQ(manager.failureMemory().records().count(file), 1u);
        EXPECT_EQ(manager.failureMemory().records().at(file).count, 3);
        // The last failure is a few seconds old by now. Six hours less a minute from now is still
        // within its hold, as long as fewer than 60 seconds have passed since the failure; six
        // hours plus a minute is past it in any case.
        EXPECT_TRUE(manager.failureMemory().blocked(QDateTime::currentDateTimeUtc().addSecs(6 * 3600 - 60)).contains(file));
        EXPECT_FALSE(manager.failureMemory().blocked(QDateTime::currentDateTimeUtc().addSecs(6 * 3600 + 60)).contains(file));
        const auto record = BackgroundJobsStore::shared().jobs().find(JobKind::AutoSync);
        ASSERT_NE(record, BackgroundJobsStore::shared().jobs().end());
        // The mover may note the failed moves themselves beside it; this issue comes once.
        const QString message = AutoSyncFailureMemory::repeatedFailureMessage(u"Music"_s, 1);
        const auto ours = std::count_if(record->second.issues.begin(), record->second.issues.end(),
            [&](const BackgroundIssue &issue) { return issue.message == message && issue.count == 1; });
        EXPECT_EQ(ours, 1);
        EXPECT_TRUE(isRegular(file));
        EXPECT_EQ(FileChecks::contentOf(file), bytes);
        // Ends the child here. Going on would make it set up a drive and start yet another child.
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    ScopedEnvironment environment;
    // Set before the call to perMacFolder and passed on to the child as well, so both processes
    // work with the same computer name.
    environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
    // Mounted where the user can reach it, not inside a private temporary folder.
    const QString mountPath = QDir::tempPath() + u"/velmora-user-drive-"_s + QUuid::createUuid().toString(QUuid::Id128);
    DriveFixture drive({ .mountPath = mountPath, .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    const QString perMac = perMacFolder(drive.path());
    const QString locked = perMac + u"/Locked/Music"_s;
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(writeText(perMac + u"/.tandrel-managed"_s, "marker_version=1\nhost=Lab\nvolume_uuid=UUID-ONE\n"));
    // The user owns this computer's folder, but not the folder the copies go to.
    ASSERT_EQ(::chown(QFile::encodeName(perMac).constData(), user.uid(), user.gid()), 0);
    // Set explicitly, since the mode mkpath leaves depends on the umask. With 0755 the user can
    // enter and list both folders but cannot create anything in them.
    ASSERT_EQ(::chmod(QFile::encodeName(perMac + u"/Locked"_s).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0755), 0);
    TestUser::Home home(user);
    QProcessEnvironment extra;
    extra.insert(u"VELMORA_TEST_DRIVE"_s, drive.path());
    extra.insert(u"VELMORA_TEST_LOCKED"_s, locked);
    extra.insert(u"VELMORA_TEST_COMPUTER_NAME"_s, u"Lab"_s);
    const TestUser::Outcome outcome = user.runCurrentTest(home, extra, 120000);
    // The child's failed checks appear only in its own output, so that is printed with the exit
    // code.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

TEST(AutoSyncPatternsTest, PatternsMatchWholeNamesWithStarAsTheOnlyWildcard)
{
    struct Case {
        QString pattern;
        QString name;
        bool matches;
    };
    // A pattern must cover the whole name, so *.tmp does not match a.tmp.gz, and case counts.
    // Without a star the pattern is compared as plain text, which is why a?c matches only itself.
    // With a star it acts as a regular expression: in x+* the plus still means one or more x, so
    // xx matches.
    const std::vector<Case> cases {
        { u"*.tmp"_s, u"a.tmp"_s, true },
        { u"*.tmp"_s, u"a.tmp.gz"_s, false },
        { u"*.tmp"_s, u"a.TMP"_s, false },
        { u"._*"_s, u"._photo.jpg"_s, true },
        { u"Cache.db-wal"_s, u"Cache.db-wal"_s, true },
        { u"Cache.db-wal"_s, u"CacheXdb-wal"_s, false },
        { u"a?c"_s, u"abc"_s, false }, // no star: only the same name
        { u"a?c"_s, u"a?c"_s, true },
        { u"x+*"_s, u"xx"_s, true }, // other characters keep their regex meaning
        { u"(*"_s, u"(a"_s, false }, // does not compile: matches nothing
        { u"*"_s, u"anything"_s, true },
    };
    for (const Case &c : cases)
        EXPECT_EQ(AutoSyncManager::matchesExcludePattern(c.name, { c.pattern }), c.matches)
            << c.pattern.toStdString() << " / " << c.name.toStdString();
}

} // namespace
