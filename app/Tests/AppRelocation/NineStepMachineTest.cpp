// The nine-step machine on a real loop-mounted drive with the real copy, registration and probe
// programs: a whole move, the pre-check refusals, the copy check, failing and non-fatal
// programs, the phases each program sees, duplicates, updater backups and the records.
#include "AppRelocation/NineStepMachine.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QTimer>

#include "AppMoveFixture.h"
#include "AppRelocation/BundleFileOperations.h"
#include "AppCatalogue/EngineFiles.h"
#include "Foundation/TransferEventStore.h"
#include "Platform/Xattr.h"
#include "RestorePoints/TimeMachineManager.h"

using namespace Qt::StringLiterals;

namespace
{

class NineStepMachineTest : public AppMoveFixture
{
protected:
    // The identifier is the same for all names, so tests that need several apps tell them apart by
    // name. The framework supplies the `Versions/Current` link that the copy check test retargets.
    FixtureApp viewer(const QString &name = u"Viewer"_s) const
    {
        return addApp(FixtureApp::Options { .name = name,
            .identifier = u"com.example.viewer"_s,
            .withFramework = true,
            .fillerFiles = 3,
            .fillerBytes = 5000 });
    }
    // Counts the outgoing transfer lines there are, so callers compare it before and after a move
    // instead of expecting a fixed number.
    qint64 appMoveEvents() const
    {
        return transferLines("out");
    }
};

TEST_F(NineStepMachineTest, MovesTheBundleAndLeavesALink)
{
    const FixtureApp app = viewer();
    ASSERT_TRUE(app.isValid());
    // Where the internal disk keeps no user attributes, the bundle simply had none.
    const bool quarantined = bool(Xattr::set(app.path(), u"com.apple.quarantine"_s, "0081;quarantined"));
    const std::optional<QString> before = treeDigest(app.path());
    // Two empty optionals compare equal, so without this a digest that failed on both sides would
    // look like a matching copy.
    ASSERT_TRUE(before);
    const qint64 eventsBefore = appMoveEvents();
    SystemLog::Capture log;
    const auto machine = NineStepMachine::create(jobFor(app, u"com.example.viewer"_s));
    const QString copy = appsOnDrive() + u"/Viewer.app"_s;
    // `runMachine` returns the failure, so an empty result is a committed move.
    ASSERT_FALSE(runMachine(machine));

    EXPECT_EQ(EngineFiles::readLink(app.path()), copy);
    EXPECT_EQ(treeDigest(copy), before);
    // The copy carries no quarantine of its own.
    EXPECT_FALSE(Xattr::get(copy, u"com.apple.quarantine"_s));
    // The mark on the copy is the manifest's id as text, which ties the folder on the drive to its
    // stored record.
    EXPECT_EQ(Xattr::get(copy, QString::fromLatin1(NineStepMachine::kRelocatedAttribute)).value(),
        uuidText(machine->manifest().id).toUtf8());
    // After a commit the bundle set aside must be gone, otherwise the move would free no space on
    // the internal disk.
    EXPECT_FALSE(QFileInfo::exists(machine->quarantineURL()));

    const auto manifest = stored(machine->manifest().id);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->phase, AppMovePhase::Done);
    EXPECT_EQ(manifest->nvmePath, copy);
    EXPECT_EQ(manifest->fractionAtLastWrite, 1);
    EXPECT_TRUE(manifest->completedAt);
    EXPECT_EQ(manifest->hadQuarantineXattr, quarantined);
    // The text describes how the drive treats case, not its actual file system: a FAT drive is
    // recorded as `case_insensitive_apfs`.
    EXPECT_EQ(manifest->caseSensitivityDest, u"case_sensitive_apfs"_s);
    // The same size as in the transfer line below: 20 KB is 20 × 1024 = 20480 bytes.
    EXPECT_EQ(manifest->srcSizeKB, 20);
    EXPECT_FALSE(manifest->selfUpdaterBackupPath);

    // The Dock's refresh is the killall stand-in's, which refreshes the desktop's entries: it
    // does not fail.
    EXPECT_TRUE(std::none_of(log.lines().cbegin(), log.lines().cend(), [](const QString &line) {
        return line.startsWith(u"AppRelocatorEngine.step7: Dock refresh failed (non-fatal): "_s);
    }));
    EXPECT_EQ(appMoveEvents(), eventsBefore + 1);
    EXPECT_TRUE(transferFile().contains("\"bytes\":20480")) << transferFile().toStdString();
    // The restore point batch is still open after the move, and the newest item is the one this
    // move added.
    const auto &batch = TimeMachineManager::shared().openBatch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->trigger, RestoreTrigger::AppMove);
    ASSERT_FALSE(batch->items.empty());
    EXPECT_EQ(batch->items.back().moveManifestID, machine->manifest().id);
    EXPECT_EQ(batch->items.back().op, RestoreOp::Move);
    EXPECT_TRUE(batch->items.back().symlinkAtOriginal);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].value(u"success"_s), true);
    EXPECT_EQ(completions[0].value(u"manifestID"_s).value<QUuid>(), machine->manifest().id);
}

// A link planted for this Mac's folder or its apps folder must not carry the copy off the
// drive: the move fails at its reservation and the bundle stays where it was.
TEST_F(NineStepMachineTest, PlantedLinksOnTheDriveRefuseTheMove)
{
    // `linkAt` is the place on the drive where a link to a folder in the home is planted.
    struct Case {
        const char *name;
        QString linkAt;
    };
    const Case cases[] = {
        { "AppsFolder", appsOnDrive() },
        { "PerMacFolder", perMac() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The target gets an `Apps` folder of its own, so that with the per-Mac folder replaced
        // the path through the link still leads to an existing folder. The refusal then has to
        // come from the link, not from a missing folder.
        const QString elsewhere = m_home.file(u"Elsewhere-"_s + QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(elsewhere + u"/Apps"_s));
        // The path has to be free before the link is made. If nothing could be removed, that is
        // accepted as long as nothing is there.
        ASSERT_TRUE(EngineFiles::removeItem(c.linkAt) || !QFileInfo::exists(c.linkAt));
        ASSERT_TRUE(QFile::link(elsewhere, c.linkAt));
        const FixtureApp app = viewer(u"Planted"_s + QString::fromLatin1(c.name));
        ASSERT_TRUE(app.isValid());
        const std::optional<QString> before = treeDigest(app.path());
        const auto machine = NineStepMachine::create(jobFor(app, u"com.example.viewer"_s));
        const auto failure = runMachine(machine);
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->reason.contains(u"is not a folder on the drive"_s)) << failure->reason.toStdString();
        EXPECT_FALSE(EngineFiles::isSymlink(app.path()));
        EXPECT_EQ(treeDigest(app.path()), before);
        // Hidden entries are included so that a temporary dot file written through the link is
        // found too. The one entry allowed is the `Apps` folder made above.
        QDirIterator it(elsewhere, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString found = it.next();
            EXPECT_EQ(found, elsewhere + u"/Apps"_s) << "written off the drive";
        }
        // Removes the link and leaves its target alone. `mkpath` then makes the missing parents as
        // well, so the same line restores the drive's folders for both rows.
        ASSERT_TRUE(QFile::remove(c.linkAt));
        ASSERT_TRUE(QDir().mkpath(appsOnDrive()));
    }
}

// The Applications folder swapped for a link to another folder just before the copy: the copy
// reads the folder the move began with, and the move stops at the swap. Neither bundle is set
// aside or replaced by a link, and nothing stays on the drive.
TEST_F(NineStepMachineTest, AnAppsFolderSwappedForALinkBeforeTheCopyStopsTheMove)
{
    const FixtureApp app = viewer(u"Swapped"_s);
    ASSERT_TRUE(app.isValid());
    const std::optional<QString> before = treeDigest(app.path());
    const QString elsewhere = m_home.file(u"Elsewhere"_s);
    // The decoy has the same bundle name, so after the swap the old path still leads to a valid
    // app. The different identifier and the digest tell the two apart.
    const FixtureApp decoy(elsewhere, FixtureApp::Options { .name = u"Swapped"_s, .identifier = u"com.example.decoy"_s });
    ASSERT_TRUE(decoy.isValid());
    const std::optional<QString> decoyBefore = treeDigest(decoy.path());
    const QString aside = apps() + u".real"_s;
    // Moves the real folder aside and puts a link in its place. If either command fails the script
    // exits with 9, and the move fails for a reason other than the one expected below.
    const QByteArray swap = "mv '" + QFile::encodeName(apps()) + "' '" + QFile::encodeName(aside) + "' && ln -s '"
        + QFile::encodeName(elsewhere) + "' '" + QFile::encodeName(apps()) + "' || exit 9\n";
    // The swap runs first and the real program then takes over with its original arguments, so the
    // folder changes after the move has begun and before a byte is copied.
    PlatformTools::setToolPathForTesting(Tool::Ditto, script(u"ditto-swap"_s, Tool::Ditto, swap + "exec \"$REAL\" \"$@\""));
    const auto machine = NineStepMachine::create(jobFor(app, u"com.example.viewer"_s));
    const auto failure = runMachine(machine);
    // Checked before the failure itself, so that a move that failed without the swap isn't taken
    // for the case under test.
    ASSERT_TRUE(QFileInfo(apps()).isSymLink()) << "the swap did not happen";
    ASSERT_TRUE(failure) << "the move said done after its folder was swapped";
    EXPECT_EQ(failure->reason, u"The folder "_s + apps() + u" was replaced while the app was being moved; nothing was moved."_s);
    // The real bundle is now found under the folder's new name, since the old path leads to the
    // decoy.
    EXPECT_EQ(treeDigest(aside + u"/Swapped.app"_s), before);
    EXPECT_FALSE(QFileInfo(decoy.path()).isSymLink());
    EXPECT_EQ(treeDigest(decoy.path()), decoyBefore);
    EXPECT_FALSE(QFileInfo::exists(appsOnDrive() + u"/Swapped.app"_s));
    EXPECT_FALSE(QFileInfo::exists(machine->quarantineURL()));
    // The link has to go first, as renaming onto an existing path fails. This puts the real folder
    // back where the fixture had it.
    ASSERT_TRUE(QFile::remove(apps()));
    ASSERT_TRUE(QDir().rename(aside, apps()));
}

// The drive pulled after the copy and before its check: the move fails with the drive's loss,
// not with a file count of a copy that is only out of reach, and the bundle stays in place.
TEST_F(NineStepMachineTest, ADrivePulledBeforeTheCheckIsReportedAsADisconnection)
{
    const FixtureApp app = viewer(u"Pulled"_s);
    ASSERT_TRUE(app.isValid());
    const std::optional<QString> before = treeDigest(app.path());
    const QByteArray held = QFile::encodeName(m_home.file(u"ditto-held"_s));
    const QByteArray go = QFile::encodeName(m_home.file(u"ditto-go"_s));
    // The copy is complete before the `held` file appears, so the drive is lost between the copy
    // and its check. The wait ends after about 600 × 0.05 = 30 seconds, so a test that goes wrong
    // doesn't leave the script looping.
    PlatformTools::setToolPathForTesting(Tool::Ditto,
        script(u"ditto-then-wait"_s,
            Tool::Ditto,
            "\"$REAL\" \"$@\" || exit $?\n: >'" + held + "'\ni=0\nwhile [ ! -e '" + go
                + "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done"));
    // Has to be a named object that outlives `runMachine`, since it acts while the script is
    // waiting.
    const PullWhenHeld pull(m_drive, QFile::decodeName(held), QFile::decodeName(go));
    const auto failure = runMachine(NineStepMachine::create(jobFor(app, u"com.example.viewer"_s)));
    // Makes sure that the drive really went; without it another failure could be mistaken for a
    // disconnection.
    ASSERT_TRUE(pull.pulled());
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->reason.contains(u"NVMe disconnected during copy."_s)) << failure->reason.toStdString();
    // An unreachable copy could be counted as having no files, so the wrong explanation is ruled
    // out by name.
    EXPECT_FALSE(failure->reason.contains(u"file count"_s, Qt::CaseInsensitive));
    EXPECT_FALSE(EngineFiles::isSymlink(app.path()));
    EXPECT_EQ(treeDigest(app.path()), before);
    ASSERT_TRUE(m_drive.replug());
}

// A refusal at this stage leaves no manifest, creates no folder and announces no completion,
// unlike a failure after the move has started.
TEST_F(NineStepMachineTest, PreCheckRefusalsWriteNothing)
{
    const FixtureApp app = viewer();
    ASSERT_TRUE(app.isValid());
    const QString link = apps() + u"/Linked.app"_s;
    ASSERT_TRUE(TreeFiles::makeLink(app.path(), link));
    const QString file = apps() + u"/Plain.app"_s;
    ASSERT_TRUE(TreeFiles::writeFile(file, "not a bundle"));
    const QString taken = addApp({ .name = u"Taken"_s }).path();
    ASSERT_TRUE(QDir().mkpath(appsOnDrive() + u"/Taken.app"_s));
    const QString dangling = addApp({ .name = u"Dangling"_s }).path();
    // `QFileInfo::exists` follows links and says false for this one, so finding it takes a check
    // of the entry itself. The name on the drive counts as taken even though the target doesn't
    // exist.
    ASSERT_TRUE(TreeFiles::makeLink(u"/nonexistent/target"_s, appsOnDrive() + u"/Dangling.app"_s));
    // Both `Apps` and its parent are missing, and the expected sentence names the parent.
    const QString elsewhere = m_drive.path() + u"/VELM-Other/Apps"_s;

    struct Case {
        const char *name;
        QString source;
        QString destDir;
        QString sentence;
    };
    const Case cases[] = {
        { "SourceIsALink", link, appsOnDrive(), EngineError::alreadySymlink(link).description() },
        { "SourceIsAFile", file, appsOnDrive(), EngineError::notAppBundle(file).description() },
        { "SourceMissing",
            apps() + u"/Gone.app"_s,
            appsOnDrive(),
            EngineError::sourceMissing(apps() + u"/Gone.app"_s).description() },
        { "CopyOnTheDrive",
            taken,
            appsOnDrive(),
            EngineError::nvmeCopyExists(appsOnDrive() + u"/Taken.app"_s).description() },
        { "DanglingLinkAtTheCopy",
            dangling,
            appsOnDrive(),
            EngineError::nvmeCopyExists(appsOnDrive() + u"/Dangling.app"_s).description() },
        { "WorkingFolderMissing",
            app.path(),
            elsewhere,
            EngineError::nvmeFolderMissing(m_drive.path() + u"/VELM-Other"_s).description() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EngineJob job = jobFor(app, c.destDir, u"com.example.viewer"_s);
        // The job is built from a valid app and just its source path is swapped, so the row
        // differs from a good move in that path and the destination.
        job.entry.path = c.source;
        const auto failure = runMachine(NineStepMachine::create(job));
        ASSERT_TRUE(failure);
        // Sets these refusals apart from failures that had something to undo.
        EXPECT_TRUE(failure->refusedBeforeStart);
        EXPECT_EQ(failure->reason, c.sentence);
        EXPECT_FALSE(QFileInfo::exists(AppManifestStore::url(job.id)));
    }
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    EXPECT_TRUE(completions.empty());
}

// The copy is changed behind the copy program's back; each change must fail the move and be
// rolled back, the bundle untouched.
TEST_F(NineStepMachineTest, CopyCheckFailsOnEveryDifference)
{
    // Every row runs the real copy to its end and then alters the result, so the copy program
    // reports success and the machine's own check has to notice.
    struct Case {
        const char *name;
        QByteArray mutation; // sh, with the copy at $D
        QString sentenceStart;
    };
    // The extra file is empty and adds no bytes, so it shows in the file count alone. A rename
    // changes neither the count nor the total, yet must be refused with the size sentence, so
    // comparing totals would not be enough.
    const Case cases[] = {
        { "FileShortByOnePage",
            "truncate -s -4096 \"$D/Contents/Resources/filler/0.bin\"",
            u"Post-copy size mismatch (source: "_s },
        { "FileLongerByOnePagePlusOne",
            "head -c 4097 /dev/zero >> \"$D/Contents/Resources/filler/1.bin\"",
            u"Post-copy size mismatch (source: "_s },
        { "ExtraEmptyFile", ": > \"$D/Contents/extra\"", u"Post-copy file count mismatch (source: "_s },
        { "FileRenamed",
            "mv \"$D/Contents/Resources/filler/0.bin\" \"$D/Contents/Resources/filler/renamed.bin\"",
            u"Post-copy size mismatch (source: "_s },
        { "LinkRetargeted",
            "ln -sfn B \"$D\"/Contents/Frameworks/*.framework/Versions/Current",
            u"Post-copy size mismatch (source: "_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FixtureApp app = viewer(QString::fromLatin1(c.name));
        ASSERT_TRUE(app.isValid());
        const auto before = treeDigest(app.path());
        // The copy program gets its destination as the fourth argument. The mutation comes last,
        // so its exit status becomes the script's: a mutation that fails is reported as a failed
        // copy and does not match the expected sentence.
        PlatformTools::setToolPathForTesting(Tool::Ditto,
            script(u"ditto-"_s + QString::fromLatin1(c.name),
                Tool::Ditto,
                "\"$REAL\" \"$@\" || exit $?\nD=\"$4\"\n" + c.mutation));
        const auto machine = NineStepMachine::create(jobFor(app, u"com.example.viewer"_s));
        const auto failure = runMachine(machine);
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->reason.startsWith(c.sentenceStart)) << failure->reason.toStdString();
        EXPECT_FALSE(EngineFiles::isSymlink(app.path()));
        EXPECT_EQ(treeDigest(app.path()), before);
        EXPECT_FALSE(QFileInfo::exists(machine->manifest().nvmePath));
        EXPECT_FALSE(QFileInfo::exists(machine->quarantineURL()));
        const auto manifest = stored(machine->manifest().id);
        ASSERT_TRUE(manifest);
        EXPECT_EQ(manifest->phase, AppMovePhase::Failed);
        // The reason handed to the caller and the one kept on disk have to be the same text.
        EXPECT_EQ(manifest->lastError, failure->reason);
    }
}

// Replaces one outside program at a time and checks both the outcome and the phase on disk while
// that program ran.
TEST_F(NineStepMachineTest, ProgramsSeeTheirPhasesAndFailuresEndOrPass)
{
    struct Case {
        const char *name;
        Tool tool;
        QByteArray body;
        // Whether the move commits in spite of what the program does.
        bool moves;
        QString reasonStart;
        // The stored phase at the time of the call. It has to be written before the program
        // starts, because an interrupted move is judged by it.
        AppMovePhase seen;
    };
    // `CopyFails` leaves a half-made folder on the drive, so the rollback has something to clear
    // away. The two probe rows differ in exit status: a failing probe ends the move, while one
    // that succeeds without output lets it pass.
    const Case cases[] = {
        { "CopyFails",
            Tool::Ditto,
            "mkdir -p \"$4/Contents\"; echo 'disk full' >&2; exit 1",
            false,
            u"ditto failed (exit 1): disk full"_s,
            AppMovePhase::Copying },
        { "RegisterFails",
            Tool::Lsregister,
            "echo \"$@\" >> \"$HOME/lsregister.log\"; exit 3",
            false,
            u"lsregister failed (exit 3)"_s,
            AppMovePhase::Linking },
        { "IndexFails", Tool::Mdimport, "exit 1", true, {}, AppMovePhase::Linking },
        { "ProbeFails", Tool::Mdls, "exit 1", false, u"mdls failed (exit 1)"_s, AppMovePhase::Linking },
        { "ProbeSaysNothing", Tool::Mdls, "exit 0", true, {}, AppMovePhase::Linking },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const FixtureApp app = viewer(name);
        ASSERT_TRUE(app.isValid());
        PlatformTools::setToolPathForTesting(c.tool, script(name, c.tool, c.body));
        SystemLog::Capture log;
        const auto machine = NineStepMachine::create(jobFor(app, u"com.example.viewer"_s));
        const auto failure = runMachine(machine);
        // The replacement is taken back before the checks, since the loop may `continue` or the
        // test return from here on. Otherwise the next row would run with two programs replaced.
        PlatformTools::setToolPathForTesting(c.tool, std::nullopt);
        EXPECT_EQ(phaseSeenBy(name, machine->manifest().id), c.seen);
        if (c.moves) {
            EXPECT_FALSE(failure) << failure->reason.toStdString();
            EXPECT_TRUE(EngineFiles::isSymlink(app.path()));
            if (c.tool == Tool::Mdimport) {
                EXPECT_TRUE(std::any_of(log.lines().cbegin(), log.lines().cend(), [](const QString &line) {
                    return line.startsWith(
                        u"AppRelocatorEngine.step7: mdimport failed (non-fatal): mdimport failed (exit 1)"_s);
                }));
            }
            continue;
        }
        ASSERT_TRUE(failure);
        // The move had begun by then, so this counts as a failure with a rollback and not as a
        // refusal.
        EXPECT_FALSE(failure->refusedBeforeStart);
        EXPECT_TRUE(failure->reason.startsWith(c.reasonStart)) << failure->reason.toStdString();
        // Back as it was: a real folder, nothing on the drive or in quarantine.
        EXPECT_TRUE(EngineFiles::isDirectory(app.path()));
        EXPECT_FALSE(EngineFiles::isSymlink(app.path()));
        // In the rows that fail while linking, a complete copy was already on the drive, and it
        // has to go as well.
        EXPECT_FALSE(QFileInfo::exists(machine->manifest().nvmePath));
        EXPECT_FALSE(QFileInfo::exists(machine->quarantineURL()));
        ASSERT_FALSE(completions.empty());
        EXPECT_EQ(completions.back().value(u"success"_s), false);
        EXPECT_EQ(completions.back().value(u"reason"_s).toString(), failure->reason);
        if (c.tool == Tool::Lsregister) {
            QFile calls(m_home.file(u"lsregister.log"_s));
            ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
            // The step's run, then the rollback's on the bundle back in place.
            EXPECT_EQ(calls.readAll(), (u"-f "_s + app.path() + u"\n-f "_s + app.path() + u"\n"_s).toUtf8());
        }
    }
}

// Covers two things done on commit: clearing earlier records of the same move and archiving apps
// that update themselves.
TEST_F(NineStepMachineTest, CommitPrunesDuplicatesAndBacksUpSelfUpdaters)
{
    struct Case {
        const char *name;
        std::optional<UpdateFramework> framework;
        bool backedUp;
    };
    // Being a known framework is not enough: `Sparkle2Package` and the store's apps are moved
    // without an archive.
    const Case cases[] = {
        { "Sparkle1", UpdateFramework::Sparkle1, true },
        { "Sparkle2App", UpdateFramework::Sparkle2App, true },
        { "CustomSparkle", UpdateFramework::CustomSparkle, true },
        { "SquirrelShipIt", UpdateFramework::SquirrelShipIt, true },
        { "Sparkle2Package", UpdateFramework::Sparkle2Package, false },
        { "AppStore", UpdateFramework::Mas, false },
        { "None", UpdateFramework::None, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const FixtureApp app = addApp({ .name = name, .identifier = u"com.example."_s + name.toLower() });
        ASSERT_TRUE(app.isValid());
        EngineJob job = jobFor(app, u"com.example."_s + name.toLower());
        if (c.framework)
            job.classification.updateFramework.framework = *c.framework;
        // An earlier committed move with the same paths goes; a failed one stays.
        AppMoveManifest done =
            AppMoveManifest::fresh(QUuid::createUuid(), job.entry, {}, false, QDateTime::currentDateTimeUtc());
        done.phase = AppMovePhase::Done;
        done.nvmePath = appsOnDrive() + u'/' + name + u".app"_s;
        // Copied from the finished record so that the paths are the same and the phase decides
        // which one is pruned. The new id gives it a record of its own.
        AppMoveManifest failed = done;
        failed.id = QUuid::createUuid();
        failed.phase = AppMovePhase::Failed;
        AppManifestStore::shared().save(done);
        AppManifestStore::shared().save(failed);
        const auto machine = NineStepMachine::create(job);
        ASSERT_FALSE(runMachine(machine));
        EXPECT_FALSE(stored(done.id));
        EXPECT_TRUE(stored(failed.id));
        const auto manifest = stored(machine->manifest().id);
        ASSERT_TRUE(manifest);
        // The archive carries the job's id, not the app's name, so moves of apps with equal names
        // don't share a file.
        const QString archive = perMac() + u"/AppBackups/"_s + uuidText(job.id) + u".zip"_s;
        EXPECT_EQ(manifest->selfUpdaterBackupPath.has_value(), c.backedUp);
        EXPECT_EQ(QFileInfo::exists(archive), c.backedUp);
        if (c.backedUp) {
            EXPECT_EQ(manifest->selfUpdaterBackupPath, archive);
            QString listing;
            ASSERT_TRUE(TreeFiles::run(u"unzip"_s, { u"-l"_s, archive }, &listing));
            // The leading space is the column gap of the listing. It makes sure the entry starts
            // with the bundle's folder, with no parent path stored before it.
            EXPECT_TRUE(listing.contains(u" "_s + name + u".app/Contents/Info.plist"_s)) << listing.toStdString();
        }
    }
}

TEST_F(NineStepMachineTest, EmptySizeRecordsNoTransferButARestorePointItem)
{
    const FixtureApp app = viewer();
    ASSERT_TRUE(app.isValid());
    EngineJob job = jobFor(app, u"com.example.viewer"_s);
    // One byte under a kilobyte: 1023 / 1024 gives 0 in whole kilobytes. Such a move writes no
    // transfer line, but the restore point still gets its item, with `sizeKB` 0.
    job.entry.sizeBytes = 1023;
    const qint64 before = appMoveEvents();
    ASSERT_FALSE(runMachine(NineStepMachine::create(job)));
    EXPECT_EQ(appMoveEvents(), before);
    const auto &batch = TimeMachineManager::shared().openBatch();
    ASSERT_TRUE(batch);
    ASSERT_FALSE(batch->items.empty());
    EXPECT_EQ(batch->items.back().moveManifestID, job.id);
    EXPECT_EQ(batch->items.back().sizeKB, 0);
}

// Repeats the step after an interruption that came once the bundle was set aside: there is nothing
// left at the old path, and the step has to accept that as done.
TEST_F(NineStepMachineTest, QuarantineStepFindsTheBundleAlreadyAside)
{
    const FixtureApp app = viewer();
    ASSERT_TRUE(app.isValid());
    const auto machine = NineStepMachine::create(jobFor(app, u"com.example.viewer"_s));
    const QString quarantine = machine->quarantineURL();
    ASSERT_TRUE(quarantine.startsWith(m_home.file(u".velmora/quarantine/apps/com.example.viewer."_s)));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(quarantine).path()));
    // Done by hand in place of the step, at the exact name the machine has chosen.
    ASSERT_TRUE(QDir().rename(app.path(), quarantine));
    // The outer optional shows that the callback was called, the inner one holds the error. No
    // event loop runs before the check, so the step has to answer before it returns.
    std::optional<std::optional<QString>> result;
    machine->step5Quarantine([&](std::optional<QString> error) { result = error; });
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    // Even with nothing to move, the record must advance, so that the link step comes next.
    EXPECT_EQ(stored(machine->manifest().id)->phase, AppMovePhase::Linking);
    EXPECT_TRUE(QFileInfo(quarantine).isDir());
}

TEST_F(NineStepMachineTest, QuarantineNamesStayInTheQuarantineFolder)
{
    struct Case {
        const char *name;
        std::optional<QString> bundleID;
        QString prefix;
    };
    // Slashes become underscores, so `../../../etc/x` gives the single name `.._.._.._etc_x.`. An
    // identifier that is missing, empty or merely `.` or `..` is replaced by `unknown`.
    const Case cases[] = {
        { "Ordinary", u"com.example.viewer"_s, u"com.example.viewer."_s },
        { "None", std::nullopt, u"unknown."_s },
        { "Empty", QString(), u"unknown."_s },
        { "Slashes", u"../../../etc/x"_s, u".._.._.._etc_x."_s },
        { "DotDot", u".."_s, u"unknown."_s },
        { "Dot", u"."_s, u"unknown."_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NineStepMachine::quarantinePrefix(c.bundleID), c.prefix);
    }
    // The time's colons are written as hyphens, so 12:00:00 appears as 12-00-00.
    EXPECT_EQ(NineStepMachine::quarantineDateText(QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC)),
        u"2024-05-01T12-00-00Z"_s);
}

} // namespace

namespace
{

// A FAT drive keeps no links, owners or attributes and folds case.
class VfatMoveTest : public AppMoveFixture
{
protected:
    VfatMoveTest()
        : AppMoveFixture(DriveFixture::FileSystem::Vfat)
    {
    }
};

// The same outcomes are expected as on a drive that keeps links and attributes, except for the
// missing mark and the case handling.
TEST_F(VfatMoveTest, MovesAndRollsBackLikeExt4)
{
    struct Case {
        const char *name;
        // Gives the bundle files whose names differ only by case. On a drive that folds case they
        // fall together, so the copy has fewer files than the source and the file count gives it
        // away after the copy.
        bool caseTwins;
        bool registerFails;
        QString reasonStart; // empty: the move commits
    };
    const Case cases[] = {
        { "Moves", false, false, {} },
        { "RegisterFails", false, true, u"lsregister failed (exit 1)"_s },
        { "CaseTwinsCollide", true, false, u"Post-copy file count mismatch (source: "_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const FixtureApp app =
            addApp({ .name = name, .caseTwins = c.caseTwins, .fillerFiles = 2, .fillerBytes = 2000 });
        ASSERT_TRUE(app.isValid());
        const auto before = treeDigest(app.path());
        // Passing no path restores the normal program, so the failing script of `RegisterFails`
        // doesn't carry over into the row after it.
        PlatformTools::setToolPathForTesting(
            Tool::Lsregister, c.registerFails ? std::optional(script(name, Tool::Lsregister, "exit 1")) : std::nullopt);
        const auto machine = NineStepMachine::create(jobFor(app));
        const auto failure = runMachine(machine);
        const QString copy = appsOnDrive() + u'/' + name + u".app"_s;
        if (c.reasonStart.isEmpty()) {
            ASSERT_FALSE(failure) << failure->reason.toStdString();
            // The link lies on the internal disk, so it can be made although the drive itself
            // keeps none.
            EXPECT_EQ(EngineFiles::readLink(app.path()), copy);
            EXPECT_EQ(stored(machine->manifest().id)->caseSensitivityDest, u"case_insensitive_apfs"_s);
            // No attributes on FAT: the mark is simply not there.
            EXPECT_FALSE(Xattr::get(copy, QString::fromLatin1(NineStepMachine::kRelocatedAttribute)));
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->reason.startsWith(c.reasonStart)) << failure->reason.toStdString();
        EXPECT_FALSE(EngineFiles::isSymlink(app.path()));
        EXPECT_EQ(treeDigest(app.path()), before);
        EXPECT_FALSE(EngineFiles::exists(copy));
        EXPECT_EQ(stored(machine->manifest().id)->phase, AppMovePhase::Failed);
    }
}

} // namespace

namespace
{

// The bundle on a case-insensitive internal disk (a casefolded ext4 image, its root folded),
// the drive case-sensitive: the bundle is searched for names that differ only by case.
TEST_F(NineStepMachineTest, CaseCheckFromAFoldedSourceToASensitiveDrive)
{
    DriveFixture internal(
        DriveFixture::Options { .sizeMiB = 64, .fileSystem = DriveFixture::FileSystem::Ext4Casefold });
    VELMORA_REQUIRE_DRIVE(internal);
    const QString root = internal.path();
    QString output;
    // The fold flag can be set only on an empty directory, so `lost+found` has to go first. A
    // kernel or tool without support for it leads to a skip, not a failure.
    if (!TreeFiles::run(u"rmdir"_s, { root + u"/lost+found"_s })
        || !TreeFiles::run(u"chattr"_s, { u"+F"_s, root }, &output))
        GTEST_SKIP() << "the image's root cannot be folded: " << output.toStdString();
    // A folder of its own that keeps case, so the twins can be written at all.
    const QString keeping = root + u"/Keeping"_s;
    ASSERT_TRUE(QDir().mkpath(keeping));
    // New folders inherit the flag from the root, so it is taken off here while the folder is
    // still empty.
    ASSERT_TRUE(TreeFiles::run(u"chattr"_s, { u"-F"_s, keeping }));
    struct Case {
        const char *name;
        QString folder;
        bool caseTwins;
        bool moves;
    };
    // The bundle without twins sits in the folded root and moves normally; the one with twins
    // needs the folder that keeps case, or its second file would land on the first.
    const Case cases[] = {
        { "NoTwins", root, false, true },
        { "Twins", keeping, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made directly on the image instead of through `addApp`, because the source's disk is
        // what this test varies.
        const FixtureApp app(
            c.folder, FixtureApp::Options { .name = QString::fromLatin1(c.name), .caseTwins = c.caseTwins });
        ASSERT_TRUE(app.isValid());
        const auto machine = NineStepMachine::create(jobFor(app));
        const auto failure = runMachine(machine);
        const auto manifest = stored(machine->manifest().id);
        ASSERT_TRUE(manifest);
        // Expected for both rows, although the folder holding the twins keeps case itself: the
        // answer describes the disk, not the bundle's own folder.
        EXPECT_EQ(manifest->caseSensitivitySource, u"case_insensitive_apfs"_s);
        EXPECT_EQ(manifest->caseSensitivityDest, u"case_sensitive_apfs"_s);
        if (c.moves) {
            EXPECT_FALSE(failure) << failure->reason.toStdString();
            EXPECT_TRUE(EngineFiles::isSymlink(app.path()));
            continue;
        }
        ASSERT_TRUE(failure);
        // Just the heading and the first bullet are matched, which leaves the listed names open.
        EXPECT_TRUE(failure->reason.startsWith(u"This bundle contains files that differ only by case:\n  • "_s))
            << failure->reason.toStdString();
        EXPECT_EQ(manifest->phase, AppMovePhase::Failed);
        // The check fails after the drive path is known and before anything is copied.
        EXPECT_EQ(manifest->nvmePath, appsOnDrive() + u"/Twins.app"_s);
        // The twins are found by searching the source, so unlike on the FAT drive the move ends
        // before there is a copy to count or remove.
        EXPECT_FALSE(EngineFiles::exists(manifest->nvmePath));
        EXPECT_TRUE(EngineFiles::isDirectory(app.path()));
    }
}

} // namespace
