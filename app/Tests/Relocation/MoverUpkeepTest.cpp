// The mover's upkeep: restoring and resuming jobs, cancelling, reverting, manifest retention
// and the job-insights backfill.
#include "MoverUpkeepFixture.h"

#include <array>

#include <QTemporaryDir>

#include "Relocation/ChosenSourceRoots.h"

namespace
{

using namespace MoverTests;

// ---- Restoring jobs and manifest retention ----

struct RetentionCase {
    const char *name;
    // How many finished manifests are written before the mover starts.
    int terminal;
    // How many of them retention must delete: 510 finished jobs are 10 beyond the limit of 500,
    // and 250 are none.
    int removed;
};

void PrintTo(const RetentionCase &c, std::ostream *os)
{
    *os << c.name;
}

class RetentionTest : public UpkeepTest, public ::testing::WithParamInterface<RetentionCase>
{
};

TEST_P(RetentionTest, TheNewestTerminalJobsAreListedAndOnlyTheOldestUpdatedBeyond500Deleted)
{
    const RetentionCase &c = GetParam();
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-30);
    // Started in index order; updated in index order too, except that the ten in the middle
    // of the start order were updated longest ago, so start order and update order differ.
    std::vector<MoveManifest> terminal;
    std::set<QUuid> leastRecentlyUpdated;
    // With 510 jobs the ten least recently updated are those at index 255 to 264, and with 250
    // jobs those at 125 to 134. Deleting by start time would take 0 to 9 instead and fail the
    // test.
    const int middle = c.terminal / 2;
    for (int i = 0; i < c.terminal; ++i) {
        // Done, Failed and Cancelled take turns, because retention counts all three as finished.
        MoveManifest m = manifestOf(home.file(u"src-"_s + QString::number(i)),
            u"/nowhere"_s,
            i % 3 == 0       ? MovePhase::Done
                : i % 3 == 1 ? MovePhase::Failed
                             : MovePhase::Cancelled);
        m.startedAt = base.addSecs(i * 60);
        const bool oldest = i >= middle && i < middle + 10;
        // The ten get times about a day before base, a second apart, so index 255 lies 86145
        // seconds before it. The others were updated 30 seconds after their own start, hence all
        // later than base.
        m.updatedAt = oldest ? base.addSecs(-86400 + i) : base.addSecs(i * 60 + 30);
        if (oldest)
            leastRecentlyUpdated.insert(m.id);
        putOnDisk(m);
        terminal.push_back(m);
    }
    // Waiting jobs whose drive is not mounted: listed whatever the cap, left waiting.
    const QString unplugged = home.file(u"Unplugged"_s);
    // The status file names a folder that does not exist, so the drive counts as not mounted.
    ASSERT_TRUE(writeText(home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + unplugged.toUtf8() + R"("})"));
    std::vector<MoveManifest> waiting;
    for (int i = 0; i < 3; ++i) {
        MoveManifest m = manifestOf(home.file(u"waiting-"_s + QString::number(i)),
            perMacFolder(unplugged) + u"/gone/parent"_s,
            MovePhase::WaitingForDrive);
        // A year old, far older than any finished job here, so a cap that also counted waiting
        // jobs by start time would drop these first.
        m.startedAt = base.addDays(-365);
        m.lastError = kParked;
        putOnDisk(m);
        waiting.push_back(m);
    }

    // Has to exist before the mover, since the line about pruning is logged during the mover's
    // first load.
    SystemLog::Capture systemLog;
    LocalFolderMover mover;
    QSignalSpy pruned(&mover, &LocalFolderMover::manifestsPruned);
    // Any mount on this machine reloads too, so every check allows for the loads there were.
    QSignalSpy loads(&mover, &LocalFolderMover::manifestsReloaded);
    ASSERT_TRUE(loads.wait(kWaitMs));
    // Pruning may report before or after the load does. The count is looked at first because wait
    // sees only signals that are still to come.
    ASSERT_TRUE(pruned.count() > 0 || pruned.wait(kWaitMs));
    ASSERT_EQ(pruned.count(), 1);
    // The signal also comes when nothing was deleted, and then carries 0.
    EXPECT_EQ(pruned.at(0).at(0).toInt(), c.removed);

    const QStringList files = QDir(ManifestStore::folder()).entryList({ u"*.json"_s }, QDir::Files);
    // The waiting jobs are never pruned: 510 - 10 + 3 leaves 503 files, and 250 + 3 leaves 253.
    EXPECT_EQ(files.size(), c.terminal - c.removed + 3);
    for (const MoveManifest &m : terminal) {
        // The set is filled in both cases, so it means deletion only when the case expects any.
        const bool expectGone = c.removed > 0 && leastRecentlyUpdated.contains(m.id);
        EXPECT_EQ(QFile::exists(ManifestStore::url(m.id)), !expectGone) << m.src.toStdString();
    }
    const QString line =
        u"Velmora: pruned "_s + QString::number(c.removed) + u" old terminal move manifests (retention)"_s;
    EXPECT_EQ(systemLog.lines().count(line), c.removed > 0 ? 1 : 0) << systemLog.lines().join(u'\n').toStdString();
    // Searches for the text without its number, so with nothing to delete a line with any count
    // would be caught.
    EXPECT_FALSE(c.removed == 0 && systemLog.contains(u"old terminal move manifests (retention)"_s));

    // Each load adds at most 200 finished jobs, the most recently started of those not listed
    // yet; every waiting job is listed, with its text untouched.
    const auto checkListing = [&](std::size_t atLeast) {
        std::set<QUuid> listed;
        for (const MoveJob &job : mover.jobs())
            EXPECT_TRUE(listed.insert(job.id()).second) << "listed twice";
        std::size_t listedTerminal = 0;
        // Starts one past the last index, so that with nothing listed the loop over newer jobs
        // below has nothing to check.
        int oldestListed = c.terminal;
        for (int i = 0; i < c.terminal; ++i) {
            if (listed.contains(terminal[i].id)) {
                ++listedTerminal;
                oldestListed = std::min(oldestListed, i);
            }
        }
        // One load allows 200 listed jobs and two allow 400. Counting the loads keeps the limit
        // right when a mount elsewhere caused an extra one.
        const std::size_t cap = 200u * static_cast<std::size_t>(loads.count());
        EXPECT_LE(listedTerminal, cap);
        EXPECT_GE(listedTerminal, atLeast);
        // Nothing newer than the oldest listed job was left out (deleted files aside).
        for (int i = oldestListed; i < c.terminal; ++i) {
            if (QFile::exists(ManifestStore::url(terminal[i].id))) {
                EXPECT_TRUE(listed.contains(terminal[i].id)) << i;
            }
        }
        for (const MoveManifest &m : waiting) {
            const std::optional<MoveJob> job = mover.job(m.id);
            EXPECT_TRUE(job && job->manifest.phase == MovePhase::WaitingForDrive && job->manifest.lastError == kParked)
                << m.src.toStdString();
        }
        return listedTerminal;
    };
    const std::size_t first = checkListing(200);
    // The exact number holds for a single load only; an additional one may already have listed
    // more.
    if (loads.count() == 1) {
        EXPECT_EQ(first, 200u);
    }

    // A later load lists the next ones and nothing twice.
    mover.reloadManifests();
    // Taken after the request, because the reload reports its end only once the event loop runs
    // again.
    const int before = static_cast<int>(loads.count());
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() > before; }, kWaitMs));
    // After deletion 500 finished jobs are left in the larger case, so two loads must list at
    // least 400 of them; in the smaller case they must list all 250.
    checkListing(std::min<std::size_t>(400, static_cast<std::size_t>(c.terminal - c.removed)));
}

const RetentionCase kRetentionCases[] = {
    { "over_the_limit", 510, 10 },
    { "under_the_limit", 250, 0 },
};

INSTANTIATE_TEST_SUITE_P(Mover, RetentionTest, ::testing::ValuesIn(kRetentionCases), [](const auto &info) {
    return std::string(info.param.name);
});

// ---- Resuming a waiting job ----

struct ResumeCase {
    const char *name;
    // None stands for a manifest that recorded no UUID. There is then nothing to compare, and the
    // job goes on with whichever drive is there.
    std::optional<QByteArray> manifestUUID;
    std::optional<QByteArray> mountedUUID; // none: the drive's marker is missing
    // False unmounts the drive after it was prepared, leaving the bare mount point behind.
    bool plugged;
    MovePhase expected;
    QString error; // the last error afterwards
    // Unlike an unplugged drive, this one still looks mounted, so the mover has to notice from the
    // failed read that it is not back.
    bool stopped = false; // pulled without an eject: still listed, but reads fail
};

void PrintTo(const ResumeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ResumeTest : public UpkeepTest, public ::testing::WithParamInterface<ResumeCase>
{
};

TEST_P(ResumeTest, AWaitingJobGoesBackToWorkOnlyOnItsOwnDrive)
{
    const ResumeCase &c = GetParam();
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive, c.mountedUUID);
    const QString source = home.file(u"Music"_s);
    ASSERT_TRUE(writeText(source + u"/a.txt"_s, "a\n"));
    ASSERT_TRUE(writeText(source + u"/Sub/b.txt"_s, "b\n"));
    // What an earlier run left at the destination, or another drive's own file.
    const QString finalDst = parent + u"/Music"_s;
    // Taking up the job must not by itself change the destination; this file shows whether it did.
    ASSERT_TRUE(writeText(finalDst + u"/theirs.txt"_s, "keep\n"));
    MoveManifest m = manifestOf(source, parent, MovePhase::WaitingForDrive);
    if (c.manifestUUID)
        m.driveUUID = QString::fromUtf8(*c.manifestUUID);
    // The parked text must be gone once the job goes back to work, be replaced when it is refused,
    // and stay as it is while the job keeps waiting.
    m.lastError = kParked;
    putOnDisk(m);
    if (!c.plugged) {
        // The drive goes only now because its marker and the destination file had to be written
        // while it was mounted.
        ASSERT_TRUE(drive.unplug());
    }
    if (c.stopped) {
        ASSERT_TRUE(drive.shutDown());
    }

    LocalFolderMover mover;
    // Paused before the event loop first runs, so the load decides about the job but no copy
    // starts and the phase it chose can be checked.
    mover.setPaused(true);
    ASSERT_TRUE(awaitReload(mover));
    const MoveManifest after = mover.job(m.id)->manifest;
    EXPECT_EQ(after.phase, c.expected);
    EXPECT_EQ(after.lastError.value_or(u""_s), c.error);
    EXPECT_EQ(after.statusMessage, std::nullopt);
    // The decision has to be in the manifest file too, or the next start would begin from the old
    // phase.
    EXPECT_EQ(onDisk(m.id)->phase, c.expected);
    // Background work that the load started has ended after this, so the check of the destination
    // does not come too early.
    settle();
    // With the drive unplugged or shut down the file cannot be read, so there is nothing to
    // compare.
    if (c.plugged && !c.stopped) {
        EXPECT_EQ(FileChecks::contentOf(finalDst + u"/theirs.txt"_s), "keep\n") << "the destination was touched";
    }

    if (c.expected == MovePhase::Copying) {
        // Lifting the pause starts nothing by itself; the job waits for the scheduling pass asked
        // for next.
        mover.setPaused(false);
        mover.scheduleWork();
        ASSERT_TRUE(awaitCopied(mover, m.id)) << mover.job(m.id)->manifest.lastError.value_or(u""_s).toStdString();
        EXPECT_EQ(FileChecks::contentOf(finalDst + u"/Sub/b.txt"_s), "b\n");
    }
}

// A known UUID must match exactly: UUID-ONE against UUID-TWO, or against a marker that is missing
// on a mounted drive, ends as Failed. A drive that is away or cannot be read leaves the job
// waiting, as nothing has been learned about it.
const ResumeCase kResumeCases[] = {
    { "same_drive", "UUID-ONE", "UUID-ONE", true, MovePhase::Copying, u""_s },
    { "no_uuid_in_manifest", std::nullopt, "UUID-TWO", true, MovePhase::Copying, u""_s },
    { "another_drive",
        "UUID-ONE",
        "UUID-TWO",
        true,
        MovePhase::Failed,
        u"Destination drive's volume UUID doesn't match the manifest (started against UUID-ONE, currently mounted "
        "UUID-TWO). Refusing to resume."_s },
    { "unknown_drive",
        "UUID-ONE",
        std::nullopt,
        true,
        MovePhase::Failed,
        u"Destination drive's volume UUID doesn't match the manifest (started against UUID-ONE, currently mounted "
        "unknown). Refusing to resume."_s },
    // The bare mount point is still a folder; the job keeps waiting with its text.
    { "still_unplugged", "UUID-ONE", "UUID-ONE", false, MovePhase::WaitingForDrive, kParked },
    // Its marker fails to read, so its UUID is unknown: not the drive back, nor another one.
    { "pulled_while_listed", "UUID-ONE", "UUID-ONE", true, MovePhase::WaitingForDrive, kParked, true },
};

INSTANTIATE_TEST_SUITE_P(Mover, ResumeTest, ::testing::ValuesIn(kResumeCases), [](const auto &info) {
    return std::string(info.param.name);
});

// Manifests edited to point elsewhere: each would have run rm -rf on a folder it names. They
// are listed as failed with the reason, their files and every folder they name kept; the
// records a move writes itself are taken up as before.
TEST_F(UpkeepTest, AManifestThatPointsElsewhereIsListedFailedAndNeverActedOn)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    const QString perMac = perMacFolder(drive.path());
    const QString homeDir = QDir::homePath();
    // Folders outside the home: one no move ever chose, one a move through the application did.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString outside = standardizedPath(elsewhere.path());
    // Were the temporary folder inside the home, the cases about folders outside it would test
    // nothing.
    ASSERT_FALSE(outside.startsWith(standardizedPath(homeDir) + u'/'));
    // Only Chosen is recorded, so the move of Chosen/Inner below it is accepted while Victim
    // beside it is refused.
    ASSERT_TRUE(ChosenSourceRoots::record(outside + u"/Chosen"_s));
    const QString state = homeDir + u"/.velmora"_s;
    struct Case {
        const char *name;
        QString src;
        QString dstParent;
        // Kept apart from src and dstParent, because several cases differ from a real move just in
        // this path not being the parent plus the source's own name.
        QString finalDst;
        MovePhase phase;
        MoveConflictPolicy policy;
        bool links;
        // True for records of the shape a move writes itself; these must be taken up and not
        // refused.
        bool accepted;
    };
    // The first case has the source Victim but the copy Music, so a cleanup would remove a folder
    // that was not the one copied. In the climb case the parent Moved/.. is this computer's folder
    // itself, so the override would replace its Home. The last three cases are the counterpart: a
    // chosen folder outside the home, a plain move to the drive and a plain move back.
    const Case cases[] = {
        { "removal_of_a_source_named_by_another_copy", homeDir + u"/Victim"_s, perMac + u"/Home"_s,
            perMac + u"/Home/Music"_s, MovePhase::CleaningUp, MoveConflictPolicy::Merge, false, false },
        { "removal_with_its_copy_outside_the_folder", homeDir + u"/Victim"_s, drive.path() + u"/Other"_s,
            drive.path() + u"/Other/Victim"_s, MovePhase::CleaningUp, MoveConflictPolicy::Merge, false, false },
        { "overwrite_of_any_folder", homeDir + u"/Music"_s, perMac + u"/Home"_s, homeDir + u"/Victim"_s,
            MovePhase::Copying, MoveConflictPolicy::Override, true, false },
        { "overwrite_of_this_computers_folder", homeDir + u"/"_s + QFileInfo(perMac).fileName(), drive.path(), perMac,
            MovePhase::Copying, MoveConflictPolicy::Override, true, false },
        { "overwrite_through_a_climb", homeDir + u"/Home"_s, perMac + u"/Moved/.."_s, perMac + u"/Moved/../Home"_s,
            MovePhase::Copying, MoveConflictPolicy::Override, true, false },
        { "relative_source", u"Music"_s, perMac + u"/Home"_s, perMac + u"/Home/Music"_s, MovePhase::WaitingForDrive,
            MoveConflictPolicy::Override, true, false },
        { "move_back_that_overwrites", perMac + u"/Home/Victim"_s, homeDir, homeDir + u"/Victim"_s, MovePhase::Copying,
            MoveConflictPolicy::Override, false, false },
        { "move_back_outside_the_home", perMac + u"/Home/Victim"_s, drive.path() + u"/Other"_s,
            drive.path() + u"/Other/Victim"_s, MovePhase::WaitingForDrive, MoveConflictPolicy::Merge, false, false },
        { "removal_of_a_folder_outside_the_home", outside + u"/Victim"_s, perMac + u"/Other"_s,
            perMac + u"/Other/Victim"_s, MovePhase::CleaningUp, MoveConflictPolicy::Merge, false, false },
        { "removal_of_the_state_folder", state, perMac + u"/Home"_s, perMac + u"/Home/.velmora"_s,
            MovePhase::CleaningUp, MoveConflictPolicy::Merge, false, false },
        { "relink_of_a_folder_in_the_state_folder", state + u"/state"_s, perMac + u"/Home/.velmora"_s,
            perMac + u"/Home/.velmora/state"_s, MovePhase::CleaningUp, MoveConflictPolicy::Override, true, false },
        { "move_back_into_the_state_folder", perMac + u"/Home/state"_s, state, state + u"/state"_s,
            MovePhase::WaitingForDrive, MoveConflictPolicy::Merge, false, false },
        { "move_of_a_chosen_folder_outside_the_home", outside + u"/Chosen/Inner"_s, perMac + u"/Other"_s,
            perMac + u"/Other/Inner"_s, MovePhase::WaitingForDrive, MoveConflictPolicy::Override, true, true },
        { "move_to_the_drive", homeDir + u"/Music"_s, perMac + u"/Home"_s, perMac + u"/Home/Music"_s,
            MovePhase::WaitingForDrive, MoveConflictPolicy::Override, true, true },
        { "move_back", perMac + u"/Home/Docs"_s, homeDir, homeDir + u"/Docs"_s, MovePhase::WaitingForDrive,
            MoveConflictPolicy::Merge, false, true },
    };
    // Every folder a case names holds a file that must survive.
    const QStringList kept { homeDir + u"/Victim"_s, homeDir + u"/Music"_s, perMac + u"/Home/Music"_s,
        perMac + u"/Home/Victim"_s, drive.path() + u"/Other/Victim"_s, perMac + u"/Home/Docs"_s, outside + u"/Victim"_s,
        perMac + u"/Other/Victim"_s, state, perMac + u"/Home/state"_s, outside + u"/Chosen/Inner"_s };
    // Each file holds the path of its own folder, so a folder replaced by another's contents is
    // noticed as well as a deleted one.
    for (const QString &folder : kept)
        ASSERT_TRUE(writeText(folder + u"/keep.txt"_s, folder.toUtf8()));
    // The bytes as saved, to show later that a refused record's file was not rewritten.
    std::map<QUuid, QByteArray> files;
    std::map<QUuid, const Case *> byID;
    for (const Case &c : cases) {
        MoveManifest m = manifestOf(c.src, c.dstParent, c.phase);
        // The fields are overwritten one by one because the case's path need not be the one that
        // follows from its source and parent.
        m.finalDst = c.finalDst;
        m.conflictPolicy = c.policy;
        m.replaceSourceWithSymlink = c.links;
        // A cleanup start time belongs to a job in its cleanup, so records in the other phases go
        // without one.
        m.cleanupStartedAt = c.phase == MovePhase::CleaningUp ? std::optional(m.startedAt) : std::nullopt;
        putOnDisk(m);
        files[m.id] = FileChecks::contentOf(ManifestStore::url(m.id));
        byID[m.id] = &c;
    }

    LocalFolderMover mover;
    mover.setPaused(true);
    ASSERT_TRUE(awaitReload(mover));
    for (const auto &[id, c] : byID) {
        SCOPED_TRACE(c->name);
        const std::optional<MoveJob> job = mover.job(id);
        // A refused record still appears in the list; dropping it silently would hide the reason
        // from the user.
        ASSERT_TRUE(job);
        if (c->accepted) {
            // The accepted records were all waiting for the drive, and with it mounted they go
            // back to copying.
            EXPECT_EQ(job->manifest.phase, MovePhase::Copying) << job->manifest.lastError.value_or(u""_s).toStdString();
            // Not run here: their folders are other cases' too.
            mover.cancel(id);
            continue;
        }
        EXPECT_EQ(job->manifest.phase, MovePhase::Failed);
        const QString error = job->manifest.lastError.value_or(u""_s);
        EXPECT_TRUE(error.startsWith(u"This move's record was not trusted, so nothing was done with it: "_s))
            << error.toStdString();
        // The log names the phase read from the file as the starting point, so the line shows what
        // the record claimed to be.
        EXPECT_TRUE(logHas(id, rawValue(c->phase) + u" → failed · ERROR: "_s + error)) << error.toStdString();
        // The failure exists in the job list alone. The file keeps its old phase, so each later
        // load meets the same record and has to refuse it again.
        EXPECT_EQ(FileChecks::contentOf(ManifestStore::url(id)), files[id]) << "the manifest file changed";
    }
    // The scheduler and a second load act on none of the refused ones.
    mover.setPaused(false);
    mover.scheduleWork();
    mover.reloadManifests();
    ASSERT_TRUE(awaitReload(mover));
    settle();
    // Runs the event loop for a while so that delayed work gets its chance to start; the settle
    // after it waits for what that set going.
    QTest::qWait(300);
    settle();
    for (const auto &[id, c] : byID) {
        if (!c->accepted) {
            EXPECT_EQ(mover.job(id)->manifest.phase, MovePhase::Failed) << c->name;
        }
    }
    for (const QString &folder : kept)
        EXPECT_EQ(FileChecks::contentOf(folder + u"/keep.txt"_s), folder.toUtf8()) << folder.toStdString();
    // One case names this computer's whole folder on the drive as the copy to overwrite, and its
    // marker would have gone with it.
    EXPECT_TRUE(QFileInfo::exists(perMac + u"/.tandrel-managed"_s));
}

// A completed move whose record was edited to name another copy is never reverted: the
// reverse move would remove that copy once it was back.
TEST_F(UpkeepTest, ARevertOfAnEditedRecordIsRefused)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    const QString victim = home.file(u"Elsewhere/Victim"_s);
    ASSERT_TRUE(writeText(victim + u"/keep.txt"_s, "keep\n"));
    // The parent exists, the original is absent, the copy is there and the UUID matches, so none
    // of the ordinary refusals applies and the record itself must be the reason.
    ASSERT_TRUE(QDir().mkpath(home.file(u"Projects"_s)));
    MoveManifest m = manifestOf(home.file(u"Projects/Music"_s), parent, MovePhase::Done);
    // A move of Projects/Music into parent would have ended at parent/Music, so this path cannot
    // be the move's own copy.
    m.finalDst = victim;
    m.driveUUID = u"UUID-ONE"_s;
    LocalFolderMover mover;
    mover.setPaused(true);
    ASSERT_TRUE(awaitReload(mover));
    const std::optional<QString> refusal = mover.moveBack(m);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->startsWith(u"This move's record was not trusted"_s)) << refusal->toStdString();
    // The refusal comes before any job is made, so there is nothing for the scheduler to run.
    EXPECT_TRUE(mover.jobs().empty());
    // The record as the move wrote it is reverted.
    m.finalDst = parent + u"/Music"_s;
    ASSERT_TRUE(writeText(m.finalDst + u"/song.txt"_s, "la\n"));
    // With the copy's path put right the same record is accepted, which ties the refusal above to
    // that one field.
    EXPECT_EQ(mover.moveBack(m), std::nullopt);
    EXPECT_EQ(mover.jobs().size(), 1u);
    EXPECT_EQ(FileChecks::contentOf(victim + u"/keep.txt"_s), "keep\n");
}

// A job whose cleanup had begun goes back to work only where its copy is: the source may
// already be partly links into it, or be about to be removed.
TEST_F(UpkeepTest, AJobParkedDuringItsCleanupWaitsForItsCopy)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    const QString source = home.file(u"Music"_s);
    ASSERT_TRUE(writeText(source + u"/a.txt"_s, "a\n"));
    // The pass without the copy has to come first, because the copy written in the other pass
    // stays on the drive.
    for (const bool copyThere : { false, true }) {
        SCOPED_TRACE(copyThere ? "copy there" : "copy gone");
        MoveManifest m = manifestOf(source, parent, MovePhase::WaitingForDrive);
        m.driveUUID = u"UUID-ONE"_s;
        m.replaceSourceWithSymlink = false;
        // This time stamp marks the cleanup as begun. Without it the job could simply copy again
        // from the source.
        m.cleanupStartedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
        m.lastError = kParked;
        // The destination parent is there in both passes and the UUID matches, so the copy's own
        // folder is the one thing that differs.
        ASSERT_TRUE(QDir().mkpath(parent));
        if (copyThere) {
            ASSERT_TRUE(writeText(m.finalDst + u"/a.txt"_s, "a\n"));
        }
        putOnDisk(m);
        LocalFolderMover mover;
        mover.setPaused(true);
        ASSERT_TRUE(awaitReload(mover));
        const MoveManifest after = mover.job(m.id)->manifest;
        if (copyThere) {
            // Which phase the job resumes in is left open; it must have left the wait without
            // failing.
            EXPECT_NE(after.phase, MovePhase::WaitingForDrive);
            EXPECT_NE(after.phase, MovePhase::Failed);
        } else {
            EXPECT_EQ(after.phase, MovePhase::WaitingForDrive);
            EXPECT_EQ(after.lastError, kParked);
        }
        EXPECT_EQ(FileChecks::contentOf(source + u"/a.txt"_s), "a\n");
        // Otherwise the next pass's mover would load this job as well.
        ManifestStore::shared().remove(m.id);
    }
}

// ---- Cancelling ----

TEST_F(UpkeepTest, CancelEndsEveryUnfinishedPhaseAndLeavesFinishedJobsAlone)
{
    LocalFolderMover mover;
    mover.setPaused(true);
    // Every phase a job can be cancelled in, followed by the three finished ones, which a cancel
    // must leave as they are.
    const MovePhase phases[] = { MovePhase::Writing,
        MovePhase::Copying,
        MovePhase::Hashing,
        MovePhase::Verifying,
        MovePhase::CleaningUp,
        MovePhase::WaitingForDrive,
        MovePhase::Done,
        MovePhase::Failed,
        MovePhase::Cancelled };
    for (const MovePhase phase : phases) {
        SCOPED_TRACE(rawValue(phase).toStdString());
        // The sources do not exist and the mover is paused, so nothing is copied. Naming them
        // after the phase gives each job a source and a destination of its own.
        const std::optional<QUuid> id = mover.enqueue(
            home.file(u"missing/"_s + rawValue(phase)), home.file(u"dest"_s), MoveConflictPolicy::Merge, false, {});
        ASSERT_TRUE(id);
        mover.transition(*id, phase, u"earlier text"_s);
        const std::optional<MoveManifest> before = onDisk(*id);
        ASSERT_TRUE(before);
        mover.cancel(*id);
        const MoveManifest after = mover.job(*id)->manifest;
        if (isTerminal(phase)) {
            EXPECT_EQ(after.phase, phase);
            EXPECT_EQ(after.lastError, u"earlier text"_s);
            // The whole manifest is compared, so a rewrite that changed no more than the update
            // time would show too.
            EXPECT_EQ(onDisk(*id), before) << "a finished job's manifest was rewritten";
        } else {
            EXPECT_EQ(after.phase, MovePhase::Cancelled);
            // The earlier text has to give way to this one, as it would otherwise look like the
            // reason for the end of the job.
            EXPECT_EQ(after.lastError, u"Cancelled by user."_s);
            EXPECT_EQ(after.statusMessage, std::nullopt);
            EXPECT_EQ(onDisk(*id)->phase, MovePhase::Cancelled);
        }
    }
}

TEST_F(UpkeepTest, CancelRunsTheSchedulerAlsoForFinishedAndUnknownJobs)
{
    for (const bool unknown : { false, true }) {
        SCOPED_TRACE(unknown ? "unknown job" : "finished job");
        // The two passes use different folders, so the second does not find the first one's copy
        // at its destination.
        const QString source = home.file(unknown ? u"Music-b"_s : u"Music-a"_s);
        ASSERT_TRUE(writeText(source + u"/a.txt"_s, "a\n"));
        LocalFolderMover mover;
        mover.setPaused(true);
        // In the first pass this job is the one cancelled; in the second it is left alone and a
        // random id is cancelled instead.
        const QUuid finished =
            *mover.enqueue(home.file(u"missing"_s), home.file(u"dest"_s), MoveConflictPolicy::Merge, false, {});
        mover.transition(finished, MovePhase::Done);
        const QUuid queued = *mover.enqueue(source,
            home.file(unknown ? u"dest-b"_s : u"dest-a"_s),
            MoveConflictPolicy::Merge,
            false,
            MoveTriggerSource::UserMove);
        // Unpaused without a pass: only the cancel's pass can start the queued job.
        mover.setPaused(false);
        // Still in its first phase, which proves that lifting the pause did not start it.
        ASSERT_EQ(phaseOf(mover, queued), MovePhase::Writing);
        mover.cancel(unknown ? QUuid::createUuid() : finished);
        // Checked without returning to the event loop, so the scheduling pass has to run inside
        // cancel itself.
        EXPECT_EQ(phaseOf(mover, queued), MovePhase::Copying);
        EXPECT_EQ(phaseOf(mover, finished), MovePhase::Done);
        // Lets the copy end before the mover goes out of scope.
        ASSERT_TRUE(awaitCopied(mover, queued));
    }
}

// ---- Quitting ----

TEST_F(UpkeepTest, QuittingStopsTheCopyAndLeavesTheJobToResumeAtTheNextStart)
{
    DriveFixture drive({ .sizeMiB = 512 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    const QString source = home.file(u"Music"_s);
    // Large enough that the copy is still running when the quit comes.
    ASSERT_TRUE(MoverTestTrees::writeLargeTree(source, 200));
    const std::optional<QString> digest = treeDigest(source);
    const QString finalDst = parent + u"/Music"_s;
    // Outlives the first mover, because the second one must find the job under the same id.
    QUuid id;
    {
        LocalFolderMover mover;
        id = *mover.enqueue(source, parent, MoveConflictPolicy::Merge, true, MoveTriggerSource::UserMove);
        // The mover is not paused, so enqueue has already begun the copy. The first figures from
        // rsync show that it is transferring; a change of phase ends the wait early if the copy
        // failed or finished.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return mover.rsyncStats(id).has_value() || phaseOf(mover, id) != MovePhase::Copying; }, kWaitMs));
        ASSERT_EQ(phaseOf(mover, id), MovePhase::Copying) << "the copy ended before the quit";
        mover.handleAppTermination();
        // Nothing more runs here: the quit goes on to end the application. The job stays
        // where it was, on disk too.
        EXPECT_EQ(phaseOf(mover, id), MovePhase::Copying);
        EXPECT_EQ(mover.job(id)->manifest.lastError, std::nullopt);
        EXPECT_EQ(onDisk(id)->phase, MovePhase::Copying);
        // handleAppTermination has stopped rsync and logged it by the time it returns, since the
        // application may end right after.
        EXPECT_TRUE(logLineStarting(id, u"rsync stopped at quit"_s));
    }
    // rsync's own helper processes end on their own once the main one has gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return MoverTestTrees::rsyncProcessesNaming(finalDst) == 0; }, 20000))
        << "rsync outlived the quit";
    EXPECT_EQ(treeDigest(source), digest);
    // A new mover on the same home stands for the next start; the test asks it for nothing, so it
    // resumes the job on its own.
    LocalFolderMover next;
    ASSERT_TRUE(awaitCopied(next, id)) << next.job(id)->manifest.lastError.value_or(u""_s).toStdString();
    EXPECT_EQ(treeDigest(finalDst), digest);
}

// ---- Reverting a completed move ----

TEST_F(UpkeepTest, RevertRefusalsComeInTheirOrder)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    const QString original = home.file(u"Projects/Music"_s);
    // With this file, the Failed phase, the missing copy and the old UUID, several checks would
    // refuse at once, and the text returned tells which one comes first.
    ASSERT_TRUE(writeText(original + u"/still-here.txt"_s, "x\n"));
    MoveManifest m = manifestOf(original, parent, MovePhase::Failed);
    m.driveUUID = u"UUID-OLD"_s;
    LocalFolderMover mover;
    mover.setPaused(true);
    ASSERT_TRUE(awaitReload(mover));

    // Every check fails at first; each step mends the first and the next text shows.
    EXPECT_EQ(mover.moveBack(m), u"Only completed moves can be reverted (phase is failed)."_s);
    m.phase = MovePhase::Done;
    EXPECT_EQ(mover.moveBack(m),
        u"Something already exists at the original source path "_s + original
            + u". Move or delete it before reverting."_s);
    // Removes the original and its parent together. The missing parent is reported only two steps
    // later, after the missing copy and the changed UUID, which fixes the order of those checks.
    ASSERT_TRUE(QDir(home.file(u"Projects"_s)).removeRecursively());
    EXPECT_EQ(mover.moveBack(m), u"The destination "_s + m.finalDst + u" is gone — nothing to revert from."_s);
    ASSERT_TRUE(writeText(m.finalDst + u"/song.txt"_s, "la\n"));
    EXPECT_EQ(mover.moveBack(m),
        u"Destination drive UUID has changed (UUID-OLD vs UUID-ONE). Refusing to revert across a drive swap."_s);
    // With the UUID mended, the parent removed earlier is the next obstacle.
    m.driveUUID = u"UUID-ONE"_s;
    EXPECT_EQ(mover.moveBack(m),
        u"The original parent directory "_s + home.file(u"Projects"_s)
            + u" no longer exists. Recreate it or revert manually."_s);
    MoveManifest bare = m;
    // A name without a slash has no parent part, so the path in the message is empty and two
    // spaces stand side by side.
    bare.src = u"velmora-no-such-bare-name"_s;
    EXPECT_EQ(
        mover.moveBack(bare), u"The original parent directory  no longer exists. Recreate it or revert manually."_s);
    EXPECT_EQ(mover.jobs().size(), 0u) << "a refused revert created a job";

    // Restores the last thing missing; the same record is now accepted and makes exactly one job.
    ASSERT_TRUE(QDir().mkpath(home.file(u"Projects"_s)));
    EXPECT_EQ(mover.moveBack(m), std::nullopt);
    ASSERT_EQ(mover.jobs().size(), 1u);
}

TEST_F(UpkeepTest, ARelinkedOriginalRefusesUntilItsLinkGoesAndAnUnpluggedCopyIsGone)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    const QString original = home.file(u"Music"_s);
    MoveManifest m = manifestOf(original, parent, MovePhase::Done);
    m.driveUUID = u"UUID-ONE"_s;
    ASSERT_TRUE(writeText(m.finalDst + u"/a.txt"_s, "a\n"));
    // What a relinked move leaves behind: the original path is a link that leads to the copy.
    ASSERT_TRUE(TreeFiles::makeLink(m.finalDst, original));
    LocalFolderMover mover;
    mover.setPaused(true);
    ASSERT_TRUE(awaitReload(mover));
    // As long as its target is there, the link counts as something at the original path and must
    // go before a revert.
    EXPECT_EQ(mover.moveBack(m),
        u"Something already exists at the original source path "_s + original
            + u". Move or delete it before reverting."_s);

    // Unplugged, the same link leads nowhere and the copy is gone.
    ASSERT_TRUE(drive.unplug());
    // The check of the original follows the link and finds nothing, so the missing copy is
    // reported instead of the link.
    EXPECT_EQ(mover.moveBack(m), u"The destination "_s + m.finalDst + u" is gone — nothing to revert from."_s);
    ASSERT_TRUE(drive.replug());
    // QFile::remove deletes the link itself and not the folder it leads to, so the copy is there
    // for the revert.
    ASSERT_TRUE(QFile::remove(original));
    EXPECT_EQ(mover.moveBack(m), std::nullopt);
    EXPECT_EQ(mover.jobs().size(), 1u);
}

TEST_F(UpkeepTest, AnAcceptedRevertCopiesTheFolderBackWithoutLinks)
{
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    // The current UUID cannot be read: the revert is accepted all the same.
    useDrive(drive, std::nullopt);
    const QString original = home.file(u"Projects/Music"_s);
    ASSERT_TRUE(QDir().mkpath(home.file(u"Projects"_s)));
    MoveManifest forward = manifestOf(original, parent, MovePhase::Done);
    forward.driveUUID = u"UUID-ONE"_s;
    // On disk, so the mover lists the finished move as well and the test can check that the revert
    // leaves its record alone.
    putOnDisk(forward);
    const std::optional<MoveManifest> stored = onDisk(forward.id);
    ASSERT_TRUE(writeText(forward.finalDst + u"/Album/song one.txt"_s, "la la\n"));
    ASSERT_TRUE(writeText(forward.finalDst + u"/.hidden"_s, "h\n"));
    ASSERT_TRUE(writeText(forward.finalDst + u"/big.bin"_s, QByteArray(2 * 1024 * 1024, 'm')));
    // The target is relative to the folder, so the link keeps its meaning wherever the tree is
    // copied and has to come back as a link.
    ASSERT_TRUE(TreeFiles::makeLink(u"Album/song one.txt"_s, forward.finalDst + u"/song-link"_s));
    const std::optional<QString> digest = treeDigest(forward.finalDst);
    ASSERT_TRUE(digest);

    LocalFolderMover mover;
    ASSERT_TRUE(awaitReload(mover));
    ASSERT_EQ(mover.moveBack(forward), std::nullopt);
    const MoveJob *reverse = nullptr;
    for (const MoveJob &job : mover.jobs()) {
        // The list holds the forward move too; the job with another id is the reverse one.
        if (job.id() != forward.id)
            reverse = &job;
    }
    ASSERT_TRUE(reverse);
    // Copied out for the waits below, as the pointer is good only while the mover's list stays as
    // it is.
    const QUuid id = reverse->id();
    // Source and destination have changed places: the drive copy is now moved into the original's
    // parent folder.
    EXPECT_EQ(reverse->manifest.src, forward.finalDst);
    EXPECT_EQ(reverse->manifest.dstParent, home.file(u"Projects"_s));
    EXPECT_EQ(reverse->manifest.finalDst, original);
    EXPECT_EQ(reverse->manifest.conflictPolicy, MoveConflictPolicy::Merge);
    // Without links the drive copy is removed at the end, and nothing at home depends on the drive
    // any more.
    EXPECT_FALSE(reverse->manifest.replaceSourceWithSymlink);
    EXPECT_EQ(reverse->manifest.triggerSource, MoveTriggerSource::UserMove);
    ASSERT_TRUE(TimeMachineManager::shared().openBatch());
    // The job itself counts as a move by the user; the restore point batch is where it is marked
    // as a move back.
    EXPECT_EQ(TimeMachineManager::shared().openBatch()->trigger, RestoreTrigger::MoveBack);

    // Copied back beside the original's place, which it takes only once verified; the drive
    // copy stays until then.
    ASSERT_TRUE(awaitCopied(mover, id)) << mover.job(id)->manifest.lastError.value_or(u""_s).toStdString();
    // Copying has ended but the job is not done, so the drive copy must still be there to fall
    // back on.
    EXPECT_TRUE(QFileInfo::exists(forward.finalDst));
    EXPECT_EQ(onDisk(forward.id), stored) << "the forward manifest changed";
    ASSERT_TRUE(awaitPhase(mover, id, MovePhase::Done)) << mover.job(id)->manifest.lastError.value_or(u""_s).toStdString();
    EXPECT_FALSE(QFileInfo::exists(forward.finalDst)) << "the drive copy is still there";
    EXPECT_EQ(treeDigest(original), digest);
    // Read from the home, the file must be real data and not a link to the drive, where its target
    // would be gone by now.
    EXPECT_FALSE(LocalFolderMover::isSymlink(original + u"/big.bin"_s));
}

// ---- Job insights for earlier failed moves ----

TEST_F(UpkeepTest, EarlierFailedMovesBecomeIssuesOnceAndOnlyOnceAFailureExists)
{
    // Written once the backfill has run; while it exists, later starts do not record the old
    // failures again.
    const QString marker = home.file(u".velmora/state/.migrations/jobinsights-backfill-v1.done"_s);
    // Failed auto-sync records stay: their own clean-up ran long ago.
    ASSERT_TRUE(writeText(home.file(u".velmora/state/.migrations/prune-autosync-failures-v1.done"_s), ""));
    // Issues are looked up by folder name, so a random part keeps records of the same name from
    // matching.
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    MoveManifest done = manifestOf(home.file(u"Done-"_s + tag), u"/nowhere"_s, MovePhase::Done);
    putOnDisk(done);
    {
        LocalFolderMover mover;
        ASSERT_TRUE(awaitReload(mover));
        settle();
        // Had a start without failures set the marker, failed moves found later would not be
        // picked up by the backfill.
        EXPECT_FALSE(QFile::exists(marker)) << "marked without a failed move";
    }

    MoveManifest moved = manifestOf(home.file(u"Moved-"_s + tag), u"/nowhere"_s, MovePhase::Failed);
    moved.lastError = u"rsync exited with code 23"_s;
    MoveManifest synced = manifestOf(home.file(u"Synced-"_s + tag), u"/nowhere"_s, MovePhase::Failed);
    synced.lastError = u"Post-copy size sanity check failed (source 10 KB, destination 2 KB)"_s;
    // The trigger decides where the issue goes: this one is expected under AutoSync and the other
    // two under FileMoves.
    synced.triggerSource = MoveTriggerSource::AutoSync;
    MoveManifest other = manifestOf(home.file(u"Other-"_s + tag), u"/nowhere"_s, MovePhase::Failed);
    other.lastError = u"Something odd"_s;
    // The originals are still at home, as after a move that failed before touching them.
    for (const MoveManifest &m : { moved, synced, other }) {
        ASSERT_TRUE(QDir().mkpath(m.src));
        putOnDisk(m);
    }
    // The totals may not start at zero, so the checks below compare with these figures.
    const BackgroundJob filesBefore = jobOf(JobKind::FileMoves);
    const BackgroundJob syncBefore = jobOf(JobKind::AutoSync);
    const QString summary = u"Some earlier moves didn't finish — open an item below for the details."_s;
    {
        LocalFolderMover mover;
        // Connected before the event loop runs, so the signal of the first load cannot be missed.
        QSignalSpy backfilled(&mover, &LocalFolderMover::jobInsightsBackfilled);
        ASSERT_TRUE(backfilled.wait(kWaitMs));
        EXPECT_TRUE(QFile::exists(marker));
        const struct {
            const MoveManifest &manifest;
            JobKind kind;
        } expected[] = { { moved, JobKind::FileMoves }, { synced, JobKind::AutoSync }, { other, JobKind::FileMoves } };
        for (const auto &e : expected) {
            SCOPED_TRACE(e.manifest.src.toStdString());
            const std::optional<BackgroundIssue> issue = issueNamed(e.kind, QFileInfo(e.manifest.src).fileName());
            ASSERT_TRUE(issue);
            // The user sees the friendly text made from the path and the raw error, not the raw
            // error itself.
            EXPECT_EQ(issue->message, MoverTexts::friendlyFailureMessage(e.manifest.src, e.manifest.lastError));
            EXPECT_EQ(issue->count, 1);
        }
        EXPECT_EQ(issueNamed(JobKind::FileMoves, QFileInfo(done.src).fileName()), std::nullopt);
        // One failed run per kind, whatever the number of its moves.
        EXPECT_EQ(jobOf(JobKind::FileMoves).failed, filesBefore.failed + 1);
        EXPECT_EQ(jobOf(JobKind::FileMoves).lastSummary, summary);
        EXPECT_EQ(jobOf(JobKind::AutoSync).failed, syncBefore.failed + 1);
        EXPECT_EQ(jobOf(JobKind::AutoSync).lastSummary, summary);
        EXPECT_EQ(jobOf(JobKind::AutoSync).lastOutcome, JobOutcome::Failed);

        // A mount reloads the manifests: nothing is recorded again.
        mover.reloadManifests();
        ASSERT_TRUE(awaitReload(mover));
        settle();
    }
    // A further start on the same home checks that the marker, and not the first mover's memory,
    // prevents a second count.
    LocalFolderMover restarted;
    ASSERT_TRUE(awaitReload(restarted));
    settle();
    EXPECT_EQ(jobOf(JobKind::FileMoves).failed, filesBefore.failed + 1);
    EXPECT_EQ(jobOf(JobKind::AutoSync).failed, syncBefore.failed + 1);
    EXPECT_EQ(issueNamed(JobKind::FileMoves, QFileInfo(moved.src).fileName())->count, 1);
}

// A failure a mover meets as it happens is no earlier one: the reloads that any mount on the
// machine brings, and the next start, leave its counts as it left them.
enum class MetFailure { Copy, CopyBeforeFirstLoad, Refusal, AutoSyncCopy };

struct MetFailureCase {
    const char *name;
    // How and when the move fails, which decides whether it is counted and whether the first load
    // still lies ahead.
    MetFailure failure;
};

void PrintTo(const MetFailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class MetFailureTest : public UpkeepTest, public ::testing::WithParamInterface<MetFailureCase>
{
};

TEST_P(MetFailureTest, IsCountedOnceThroughLaterLoadsAndStarts)
{
    const MetFailure failure = GetParam().failure;
    const QString marker = home.file(u".velmora/state/.migrations/jobinsights-backfill-v1.done"_s);
    // A name of its own per run, so the issue count starts at 0 and the expected value can be
    // given as a plain 1 or 0.
    const QString name = u"Failing-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    ASSERT_TRUE(QDir().mkpath(home.file(name)));
    // Three figures in fixed order: failed file moves, failed auto-syncs, and the count of this
    // folder's own issue, which is 0 when there is none.
    const auto counts = [&] {
        const std::optional<BackgroundIssue> issue = issueNamed(JobKind::FileMoves, name);
        return std::array<qint64, 3> {
            jobOf(JobKind::FileMoves).failed, jobOf(JobKind::AutoSync).failed, issue ? issue->count : 0
        };
    };
    const std::array<qint64, 3> before = counts();
    std::array<qint64, 3> atFailure {};
    {
        LocalFolderMover mover;
        mover.setPaused(true);
        // In the excepted case the first load is still to come when the move fails. It then finds
        // the failed manifest on disk and must not take it for an earlier failure.
        if (failure != MetFailure::CopyBeforeFirstLoad) {
            ASSERT_TRUE(awaitReload(mover));
            settle();
            ASSERT_FALSE(QFile::exists(marker));
        }
        std::optional<QUuid> id;
        if (failure == MetFailure::Refusal) {
            // A bare name is no absolute path, so the move is refused. It still gets an id and a
            // manifest, already in the failed phase.
            id = mover.enqueue(name, home.file(u"dest"_s), MoveConflictPolicy::Merge, false, {});
        } else {
            const MoveTriggerSource trigger =
                failure == MetFailure::AutoSyncCopy ? MoveTriggerSource::AutoSync : MoveTriggerSource::UserMove;
            id = mover.enqueue(home.file(name), home.file(u"dest"_s), MoveConflictPolicy::Merge, false, trigger);
            ASSERT_TRUE(id);
            mover.transition(*id, MovePhase::Failed, u"rsync exited with code 23"_s);
        }
        ASSERT_TRUE(id);
        ASSERT_EQ(phaseOf(mover, *id), MovePhase::Failed);
        // The failure is on disk, which is where a later load could mistake it for an old one.
        ASSERT_EQ(onDisk(*id)->phase, MovePhase::Failed);
        atFailure = counts();
        const bool recorded = failure == MetFailure::Copy || failure == MetFailure::CopyBeforeFirstLoad;
        // A failed copy started by the user raises the file move total by one and gives the folder
        // an issue with count 1. A refusal and an auto-sync failure leave all three figures as
        // they were.
        EXPECT_EQ(atFailure, (std::array<qint64, 3> { before[0] + (recorded ? 1 : 0), before[1], recorded ? 1 : 0 }));

        // As a mount anywhere on the machine does.
        mover.reloadManifests();
        ASSERT_TRUE(awaitReload(mover));
        settle();
        EXPECT_EQ(counts(), atFailure) << "a reload counted the failure again";
    }
    // A new mover knows nothing of what the first one counted and has only the files to go by.
    LocalFolderMover restarted;
    ASSERT_TRUE(awaitReload(restarted));
    settle();
    EXPECT_EQ(counts(), atFailure) << "the next start counted the failure again";
    // The marker is there by now although no figure changed, so a failure met live also settles
    // the backfill.
    EXPECT_TRUE(QFile::exists(marker));
}

const MetFailureCase kMetFailureCases[] = {
    { "failed_copy", MetFailure::Copy },
    { "failed_copy_before_the_first_load", MetFailure::CopyBeforeFirstLoad },
    { "refused_move", MetFailure::Refusal },
    { "failed_auto_sync_copy", MetFailure::AutoSyncCopy },
};

INSTANTIATE_TEST_SUITE_P(Mover, MetFailureTest, ::testing::ValuesIn(kMetFailureCases), [](const auto &info) {
    return std::string(info.param.name);
});

// A failed move's own issue names the item once, in its quotes.
TEST_F(UpkeepTest, AFailedMoveIsRecordedWithItsItemNamedOnce)
{
    const QString name = u"Failing-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    ASSERT_TRUE(QDir().mkpath(home.file(name)));
    LocalFolderMover mover;
    // Paused, so the move fails through the transition below and not through a copy of its own.
    mover.setPaused(true);
    const QUuid id = *mover.enqueue(home.file(name), home.file(u"dest"_s), MoveConflictPolicy::Merge, false, {});
    mover.transition(id, MovePhase::Failed, u"rsync exited with code 23"_s);
    const std::optional<BackgroundIssue> issue = issueNamed(JobKind::FileMoves, name);
    ASSERT_TRUE(issue);
    // The raw rsync error does not appear; the text names the folder by its last path component
    // and not by its full path.
    EXPECT_EQ(
        issue->message, u"Velmora couldn't finish moving “"_s + name + u"”. Your original is safe and untouched."_s);
    // A single failure met live uses the issue's own text as the summary, unlike the backfill,
    // which has one general sentence for all.
    EXPECT_EQ(jobOf(JobKind::FileMoves).lastSummary, issue->message);
}

} // namespace
