// The move back of committed moves made by the real machine on a real drive: each row changes
// what the user or a vendor did to the app meanwhile, then brings it back. And the version
// comparisons that decide whether an internal copy is kept.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QProcess>

#include "AppMoveFixture.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppCatalogue/EngineFiles.h"
#include "Foundation/TransferEventStore.h"
#include "RestorePoints/RollbackResult.h"
#include "RestorePoints/TimeMachineManager.h"

using namespace Qt::StringLiterals;
using Ordering = AppRelocatorEngine::Ordering;

namespace
{

// Apps are really moved to the drive first, then disturbed and brought back, so each test starts
// from the state a finished move leaves. moved() runs the machine and records the app's digest
// beforehand; moveBack() asks the engine directly, while rollBack() reaches the same engine
// through the restore points. The answers come by callback, and the helpers turn them into plain
// return values by running an event loop. The checks then compare four places: the original path,
// the hidden staging folder beside it, the drive copy and the stored manifest. Restore
// notifications collect in one list, which a test clears before counting.
class MoveBackTest : public AppMoveFixture
{
protected:
    // An app moved to the drive by the machine; its manifest's id.
    QUuid moved(const QString &name, const QString &version = u"1.0"_s)
    {
        // The identifier is always com.example. plus the name in lower case. Tests that install
        // the app again repeat this rule, so that the new bundle counts as the same app.
        const FixtureApp app = addApp({ .name = name,
            .identifier = u"com.example."_s + name.toLower(),
            .shortVersion = version,
            .withFramework = true,
            .fillerFiles = 2,
            .fillerBytes = 3000 });
        EXPECT_TRUE(app.isValid());
        // Taken while the app is still an ordinary folder, so later comparisons are with the state
        // before any move. If no digest can be made the text is empty, and those comparisons fail.
        digests[name] = treeDigest(app.path()).value_or(QString());
        const auto machine = NineStepMachine::create(jobFor(app, u"com.example."_s + name.toLower()));
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // A failed move still returns an id, and the test then fails further on.
        EXPECT_FALSE(runMachine(machine));
        return machine->manifest().id;
    }
    // The result is the sentence shown for a failure; no value means success. forRollback chooses
    // the stricter rules: a real app at the old place is then refused instead of compared by
    // version.
    std::optional<QString> moveBack(const QUuid &id, bool forRollback)
    {
        return waitForAnswer([&](AppRelocatorEngine::MoveBackDone done) {
            m_engine.moveBackWithLock(id, forRollback, std::move(done));
        });
    }
    // The outer optional says whether an answer has come, the inner one whether it is an error.
    // With a single optional, a success that arrived before the loop started would look like no
    // answer, and exec would wait forever.
    template <typename Start> static std::optional<QString> waitForAnswer(Start start)
    {
        std::optional<std::optional<QString>> answer;
        QEventLoop loop;
        start([&](std::optional<QString> error) {
            answer = std::move(error);
            loop.quit();
        });
        if (!answer)
            loop.exec();
        return *answer;
    }
    QString original(const QString &name) const
    {
        return apps() + u'/' + name + u".app"_s;
    }
    // For Late this is .Late.app.restoring next to the app. The copy is built here first, so the
    // folder must be gone after a success and after a failure alike.
    QString staging(const QString &name) const
    {
        return apps() + u"/."_s + name + u".app.restoring"_s;
    }
    QString onDrive(const QString &name) const
    {
        return appsOnDrive() + u'/' + name + u".app"_s;
    }

    // The open batch the moves so far joined, completed and read back as a restore point.
    static QUuid completedPoint()
    {
        // The id is copied before the batch is completed, because this reference shows the batch
        // that is open at the moment.
        const auto &batch = TimeMachineManager::shared().openBatch();
        EXPECT_TRUE(batch);
        const QUuid point = batch ? batch->id : QUuid();
        TimeMachineManager::shared().completeActivePoint();
        // The points list is read again from the store, so that the rollback works on what was
        // saved.
        reloadPoints();
        return point;
    }
    // Ends when the manager reports that the list is loaded; the flag covers a report that comes
    // before the loop runs.
    static void reloadPoints()
    {
        bool reloaded = false;
        QEventLoop reload;
        TimeMachineManager::shared().reloadFromStore([&] {
            reloaded = true;
            reload.quit();
        });
        if (!reloaded)
            reload.exec();
    }
    RollbackResult rollBack(const QUuid &point)
    {
        // The manager has to know the engine before the rollback starts, since it hands app items
        // over to it.
        TimeMachineManager::connectAppMoveBack(m_engine);
        std::optional<RollbackResult> result;
        QEventLoop loop;
        TimeMachineManager::shared().rollBack(point, [&](const RollbackResult &answer) {
            result = answer;
            loop.quit();
        });
        if (!result)
            loop.exec();
        return *result;
    }
    // No value means the point is not listed. A check that a status is not RolledBack passes in
    // that case too.
    static std::optional<RestorePointStatus> statusOf(const QUuid &point)
    {
        for (const RestorePoint &p : TimeMachineManager::shared().points()) {
            if (p.id == point)
                return p.status;
        }
        return std::nullopt;
    }

    // Digest of each app before its move, by name without ".app".
    std::map<QString, QString> digests;
    AppRelocatorEngine m_engine { AppRelocatorEngine::nineStepRunner() };
};

// A rollback whose drive goes while the app is registered at its place again: the app is
// back, but its drive copy could not go, and the rollback says so instead of reporting success.
TEST_F(MoveBackTest, ARollbackWhoseDriveGoesAtTheRegisterStepSaysWhatItLeft)
{
    const QUuid id = moved(u"Late"_s);
    // The replaced tool and the puller get the same two paths. Through them the drive is pulled
    // while lsregister is running, a moment that a timer could not hit reliably.
    const QString held = m_home.file(u"lsregister-held"_s);
    const QString go = m_home.file(u"lsregister-go"_s);
    PlatformTools::setToolPathForTesting(Tool::Lsregister, heldAt(u"lsregister-pulled"_s, Tool::Lsregister, held, go));
    // It must be a named object made before the move back: it has to be alive while the tool is
    // held.
    const PullWhenHeld pull(m_drive, held, go);
    const std::optional<QString> error = moveBack(id, true);
    ASSERT_TRUE(pull.pulled());
    ASSERT_TRUE(error) << "the rollback reported success with the drive copy left behind";
    // The app itself is complete at this point, as the digest below shows. Only the removal of the
    // drive copy failed, and for a rollback that is an error.
    EXPECT_EQ(*error,
        u"“Late” is back on this Mac, but its copy on your fast drive couldn’t be removed because the drive was disconnected."_s);
    EXPECT_TRUE(EngineFiles::isDirectory(original(u"Late"_s)));
    EXPECT_FALSE(EngineFiles::isSymlink(original(u"Late"_s)));
    EXPECT_EQ(treeDigest(original(u"Late"_s)), digests[u"Late"_s]);
    // The copy can be looked at again only with the drive back in place.
    ASSERT_TRUE(m_drive.replug());
    EXPECT_TRUE(EngineFiles::isDirectory(onDrive(u"Late"_s)));
    // Asked by a user rather than a rollback, the same move back is a success.
    EXPECT_FALSE(moveBack(moved(u"Later"_s), false));
}

// The rollback again once the drive is back: the app came back the first time, only its
// drive copy is left. It goes to the drive's Trash once the app at its place is found to be
// that copy; the record ends as a finished move back and the point as rolled back. An app
// gone from its place, or changed there, keeps the copy and the point reversible.
TEST_F(MoveBackTest, ARollbackAgainAfterTheReplugRemovesTheCopyTheDriveKept)
{
    // What happens to the restored app between the first rollback and the second.
    enum class Meanwhile { Nothing, AppRemoved, AppChanged };
    const std::pair<Meanwhile, QString> cases[] = {
        { Meanwhile::Nothing, u"Kept"_s },
        { Meanwhile::AppRemoved, u"Gone"_s },
        { Meanwhile::AppChanged, u"Changed"_s },
    };
    for (const auto &[meanwhile, name] : cases) {
        SCOPED_TRACE(name.toStdString());
        const QUuid id = moved(name);
        // Completing the batch in each round gives every app a point of its own. The counts below
        // therefore speak of one item.
        const QUuid point = completedPoint();
        // The name is part of both paths, so files left by an earlier round cannot release this
        // round's tool too early.
        const QString held = m_home.file(u"lsregister-held-"_s + name);
        const QString go = m_home.file(u"lsregister-go-"_s + name);
        PlatformTools::setToolPathForTesting(
            Tool::Lsregister, heldAt(u"lsregister-pulled-"_s + name, Tool::Lsregister, held, go));
        {
            const PullWhenHeld pull(m_drive, held, go);
            const RollbackResult first = rollBack(point);
            ASSERT_TRUE(pull.pulled());
            // The app is back, but with its copy still on the drive the item does not count as
            // rolled back. This keeps the point open for a second try.
            EXPECT_EQ(first.rolledBackCount, 0) << first.message.toStdString();
        }
        // The second rollback has to run with the normal tool and must not be held again.
        PlatformTools::setToolPathForTesting(Tool::Lsregister, std::nullopt);
        ASSERT_TRUE(stored(id));
        // The record remembers that a copy is still waiting on the drive. The second rollback
        // either clears this note or, if it must not remove the copy, leaves it.
        EXPECT_EQ(stored(id)->driveCopyToRemove, true);
        ASSERT_TRUE(m_drive.replug());
        reloadPoints();
        ASSERT_TRUE(EngineFiles::isDirectory(onDrive(name)));
        switch (meanwhile) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::AppRemoved:
            // With the app gone, the drive copy is the last one there is.
            ASSERT_TRUE(EngineFiles::removeItem(original(name)));
            break;
        case Meanwhile::AppChanged:
            // One added file is enough to make the app differ from its copy, so the two can no
            // longer stand in for each other.
            ASSERT_TRUE(TreeFiles::writeFile(original(name) + u"/Contents/Resources/added.txt"_s, "new\n"));
            break;
        }

        const RollbackResult second = rollBack(point);
        // The Trash folder on a separate drive carries the user's number: for user 1000 the path
        // ends in .Trash-1000/files/Kept.app.
        const QString trashed = m_drive.path() + u"/.Trash-"_s + QString::number(::getuid()) + u"/files/"_s + name
            + u".app"_s;
        if (meanwhile == Meanwhile::Nothing) {
            EXPECT_EQ(second.rolledBackCount, 1) << second.message.toStdString();
            EXPECT_FALSE(EngineFiles::exists(onDrive(name)));
            EXPECT_EQ(treeDigest(trashed), digests[name]) << "the copy did not go to the drive's Trash";
            EXPECT_TRUE(EngineFiles::isDirectory(original(name)));
            EXPECT_FALSE(EngineFiles::isSymlink(original(name)));
            EXPECT_EQ(treeDigest(original(name)), digests[name]);
            ASSERT_TRUE(stored(id));
            EXPECT_EQ(stored(id)->phase, AppMovePhase::Cancelled);
            EXPECT_TRUE(stored(id)->lastError.value_or(QString()).startsWith(u"restored_by_user_at_"_s));
            EXPECT_FALSE(stored(id)->driveCopyToRemove);
            EXPECT_EQ(statusOf(point), RestorePointStatus::RolledBack);
            continue;
        }
        // The drive copy may be the only whole one: it stays, and so does the record's note.
        EXPECT_EQ(second.rolledBackCount, 0);
        // Asserted before front() is used, which needs at least one entry.
        ASSERT_EQ(second.conflicts.size(), 1u);
        EXPECT_TRUE(second.conflicts.front().message.startsWith(u"“"_s + name + u"” is back on this Mac, but its copy"_s))
            << second.conflicts.front().message.toStdString();
        EXPECT_EQ(treeDigest(onDrive(name)), digests[name]);
        EXPECT_FALSE(EngineFiles::exists(trashed));
        EXPECT_EQ(stored(id)->driveCopyToRemove, true);
        // The point must stay open, so that the user can try again.
        EXPECT_NE(statusOf(point), RestorePointStatus::RolledBack);
    }
}

TEST_F(MoveBackTest, BringsBackAsTheUserLeftIt)
{
    // What the user or an installer did at the old place before the move back is asked for.
    enum class Meanwhile { Nothing, LinkDeleted, SameVersionInstalled, OlderVersionInstalled, StaleStaging };
    struct Case {
        const char *name;
        Meanwhile meanwhile;
        bool restored; // else the internal copy was kept
        QString version; // of the app at the old place afterwards
    };
    // An equal version keeps the internal app; an older one gives way to the drive copy. The pair
    // 1.10 and 1.9 also checks that versions are compared as numbers: as text, 1.9 would be the
    // larger and the old app would stay.
    const Case cases[] = {
        { "Moved", Meanwhile::Nothing, true, u"1.10"_s },
        { "LinkDeleted", Meanwhile::LinkDeleted, true, u"1.10"_s },
        { "SameVersionReinstalled", Meanwhile::SameVersionInstalled, false, u"1.10"_s },
        { "OlderInternalSetAside", Meanwhile::OlderVersionInstalled, true, u"1.10"_s },
        { "StaleStagingRemoved", Meanwhile::StaleStaging, true, u"1.10"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QUuid id = moved(name, u"1.10"_s);
        const auto manifest = stored(id);
        ASSERT_TRUE(manifest);
        const QString internal = original(name);
        // What stands here is the link, and removing it must not reach the copy it points to,
        // which is restored below.
        if (c.meanwhile == Meanwhile::LinkDeleted) {
            ASSERT_TRUE(EngineFiles::removeItem(internal));
        }
        // The link goes first, or the new app would be written through it into the drive copy.
        if (c.meanwhile == Meanwhile::SameVersionInstalled || c.meanwhile == Meanwhile::OlderVersionInstalled) {
            ASSERT_TRUE(EngineFiles::removeItem(internal));
            // Installed without the framework and filler files, so its tree differs from the
            // recorded digest, and a mix-up of the two would show.
            const FixtureApp reinstalled = addApp({ .name = name,
                .identifier = u"com.example."_s + name.toLower(),
                .shortVersion = c.meanwhile == Meanwhile::SameVersionInstalled ? u"1.10"_s : u"1.9"_s });
            ASSERT_TRUE(reinstalled.isValid());
        }
        if (c.meanwhile == Meanwhile::StaleStaging) {
            // Junk from an earlier attempt. The digest check below fails if the new copy is laid
            // over it instead of replacing it.
            ASSERT_TRUE(QDir().mkpath(staging(name)) && TreeFiles::writeFile(staging(name) + u"/junk"_s, "left over"));
        }
        // The number is taken per row, because earlier rows have already added their own lines.
        const qint64 eventsBefore = transferLines("in");
        restores.clear();

        // No error for any row: keeping the internal app is also a success.
        ASSERT_FALSE(moveBack(id, false));
        EXPECT_TRUE(EngineFiles::isDirectory(internal));
        EXPECT_FALSE(EngineFiles::isSymlink(internal));
        EXPECT_FALSE(EngineFiles::exists(staging(name)));
        // The drive copy goes in both outcomes, as a versioned app is then at the old place.
        EXPECT_FALSE(EngineFiles::exists(onDrive(name)));
        EXPECT_EQ(BundleVersionInfo::read(internal).version, c.version);
        const auto closed = stored(id);
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->phase, AppMovePhase::Cancelled);
        // One notification per move back. After a restore it carries the id alone, while a kept
        // app adds the outcome and its version.
        ASSERT_EQ(restores.size(), 1u);
        EXPECT_EQ(restores[0].value(u"manifestID"_s).value<QUuid>(), id);
        if (c.restored) {
            EXPECT_TRUE(closed->lastError->startsWith(u"restored_by_user_at_"_s));
            EXPECT_EQ(treeDigest(internal), digests[name]);
            EXPECT_EQ(restores[0].size(), 1);
            // A restore moves data and adds one incoming transfer. Keeping the internal app copies
            // nothing, so the other branch expects the number unchanged.
            EXPECT_EQ(transferLines("in"), eventsBefore + 1);
            EXPECT_EQ(manifest->srcSizeKB, 20);
            const auto &batch = TimeMachineManager::shared().openBatch();
            ASSERT_TRUE(batch);
            EXPECT_EQ(batch->trigger, RestoreTrigger::MoveBack);
            // Earlier rows may have put items in the same open batch, so the newest is read from
            // the end.
            EXPECT_EQ(batch->items.back().op, RestoreOp::MoveBack);
            EXPECT_EQ(batch->items.back().moveManifestID, id);
        } else {
            EXPECT_TRUE(closed->lastError->startsWith(u"kept_internal_at_"_s));
            // Both versions are the same here, the short version followed by the build in
            // brackets, because the app was installed again in the version that had been moved.
            EXPECT_TRUE(closed->lastError->endsWith(u"_version=v1.10 (1)_was=v1.10 (1)"_s))
                << closed->lastError->toStdString();
            EXPECT_EQ(restores[0].value(u"outcome"_s), u"kept_internal"_s);
            EXPECT_EQ(restores[0].value(u"internalVersion"_s), u"v1.10 (1)"_s);
            EXPECT_EQ(transferLines("in"), eventsBefore);
        }
        // The older app is not deleted but moved to quarantine, under a name made from the
        // manifest id. Other rows must leave nothing there.
        const QString setAside = m_home.file(u".velmora/quarantine/apps/overwritten-by-restore-"_s + uuidText(id));
        EXPECT_EQ(EngineFiles::exists(setAside), c.meanwhile == Meanwhile::OlderVersionInstalled);
        if (c.meanwhile == Meanwhile::OlderVersionInstalled) {
            EXPECT_EQ(BundleVersionInfo::read(setAside).version, u"1.9"_s);
        }
    }
}

// Each refusal must leave the record's phase, the drive copy and the internal app as they were,
// create no staging folder and send no notification.
TEST_F(MoveBackTest, RefusalsChangeNothing)
{
    const QUuid forRollback = moved(u"Reinstalled"_s);
    ASSERT_TRUE(EngineFiles::removeItem(original(u"Reinstalled"_s)));
    // A real app now stands where the link was. Asked for by a user this would be settled by
    // version, but a rollback refuses it.
    ASSERT_TRUE(addApp({ .name = u"Reinstalled"_s, .identifier = u"com.example.reinstalled"_s }).isValid());

    // Built by hand and saved directly, as a move that ran to its end would not stop in this
    // phase. Neither path exists on disk, so the answer has to come from the phase.
    AppMoveManifest linking =
        AppMoveManifest::fresh(QUuid::createUuid(), {}, {}, false, QDateTime::currentDateTimeUtc());
    linking.originalPath = original(u"Half"_s);
    linking.nvmePath = onDrive(u"Half"_s);
    linking.phase = AppMovePhase::Linking;
    AppManifestStore::shared().save(linking);
    AppMoveManifest missing = linking;
    // The new id makes it a second record; with the old one it would replace the first. Its phase
    // is Done, so the check gets past the phase and finds that the copy is missing.
    missing.id = QUuid::createUuid();
    missing.phase = AppMovePhase::Done;
    missing.originalPath = original(u"Missing"_s);
    missing.nvmePath = onDrive(u"Missing"_s);
    AppManifestStore::shared().save(missing);
    const QUuid unknown = QUuid::createUuid();

    struct Case {
        const char *name;
        QUuid id;
        bool forRollback;
        QString sentence;
        QString untouched; // a path whose bundle must stay
    };
    const Case cases[] = {
        { "RealAppAtTheOldPlaceDuringRollback",
            forRollback,
            true,
            EngineError::differentCopyPresent(original(u"Reinstalled"_s)).description(),
            onDrive(u"Reinstalled"_s) },
        { "NotCommitted", linking.id, false, EngineError::notCommitted(u"linking"_s).description(), {} },
        { "CopyMissing", missing.id, false, EngineError::nvmeCopyMissing(onDrive(u"Missing"_s)).description(), {} },
        { "NoSuchManifest", unknown, false, EngineError::manifestNotFound(uuidText(unknown)).description(), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = stored(c.id);
        EXPECT_EQ(moveBack(c.id, c.forRollback), c.sentence);
        const auto after = stored(c.id);
        // For the unknown id this means no record before and none after: a refusal must not create
        // one.
        EXPECT_EQ(before.has_value(), after.has_value());
        if (before) {
            EXPECT_EQ(after->phase, before->phase);
        }
        if (!c.untouched.isEmpty()) {
            EXPECT_TRUE(EngineFiles::isDirectory(c.untouched));
        }
    }
    EXPECT_FALSE(EngineFiles::exists(staging(u"Reinstalled"_s)));
    EXPECT_FALSE(EngineFiles::exists(staging(u"Missing"_s)));
    EXPECT_TRUE(EngineFiles::isDirectory(original(u"Reinstalled"_s)));
    EXPECT_TRUE(restores.empty());
}

// A move may go to a folder of the user's choice, and the way back works from there too. Deleting
// is stricter: outside the managed folder the copy is left in place, the move back still succeeds
// and the log tells what remains.
TEST_F(MoveBackTest, CopyOutsideManagedRootIsLeftWhereItIs)
{
    const QString outside = m_drive.path() + u"/Elsewhere"_s;
    ASSERT_TRUE(QDir().mkpath(outside));
    const FixtureApp app = addApp({ .name = u"Outside"_s, .identifier = u"com.example.outside"_s });
    ASSERT_TRUE(app.isValid());
    const auto machine = NineStepMachine::create(jobFor(app, outside, u"com.example.outside"_s));
    ASSERT_FALSE(runMachine(machine));
    SystemLog::Capture log;
    ASSERT_FALSE(moveBack(machine->manifest().id, false));
    EXPECT_TRUE(EngineFiles::isDirectory(app.path()));
    EXPECT_FALSE(EngineFiles::isSymlink(app.path()));
    EXPECT_TRUE(EngineFiles::isDirectory(outside + u"/Outside.app"_s));
    EXPECT_TRUE(
        log.contains(u"AppRelocatorEngine.runMoveBack: REFUSED unsafe NVMe delete (not under a managed root): "_s
            + outside + u"/Outside.app — leaking the NVMe copy"_s));
}

// A manifest edited to name this Mac's whole folder, the service's folder or a bundle reached
// through a link is refused before anything is copied, and nothing there is removed.
TEST_F(MoveBackTest, AManifestNamingMoreThanItsBundleIsRefused)
{
    const QUuid id = moved(u"Edited"_s);
    const FixtureApp docs(m_home.file(u"Docs"_s), { .name = u"Inside"_s, .identifier = u"com.example.inside"_s });
    ASSERT_TRUE(docs.isValid());
    ASSERT_TRUE(QDir().mkpath(perMac() + u"/Relocated"_s));
    // Inside this Mac's folder by its text, but the link leads to a folder in the home directory.
    // The row ThroughALink is refused only if links are resolved before the comparison.
    ASSERT_TRUE(QFile::link(m_home.file(u"Docs"_s), perMac() + u"/Relocated/Docs"_s));
    const QString status = m_home.file(u".velmora/state/status.json"_s);
    struct Case {
        const char *name;
        QString nvmePath;
    };
    // The rows go from paths that are too wide to ones that merely look right. InsideAnotherFolder
    // has the correct bundle name, but lies where moved folders are kept; nothing exists there,
    // yet the answer must be about the place and not about a missing copy.
    const Case cases[] = {
        { "PerMacFolder", perMac() },
        { "DriveRoot", m_drive.path() },
        { "ServiceFolder", m_home.file(u".velmora"_s) },
        { "ThroughALink", perMac() + u"/Relocated/Docs/Inside.app"_s },
        // The folder of every moved folder's copy, named as if it were this app's.
        { "RelocatedFolder", perMac() + u"/Relocated"_s },
        { "InsideAnotherFolder", perMac() + u"/Relocated/Edited.app"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the drive path changes. The phase stays Done, so the refusal comes from the path
        // check.
        AppMoveManifest edited = *stored(id);
        edited.nvmePath = c.nvmePath;
        AppManifestStore::shared().save(edited);
        const auto error = moveBack(id, false);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->contains(u"is not inside this Mac's folder on the drive"_s)) << error->toStdString();
        // The link and the real copy must be as the move left them, since the manifest no longer
        // says where that copy is.
        EXPECT_TRUE(EngineFiles::isSymlink(original(u"Edited"_s)));
        EXPECT_FALSE(EngineFiles::exists(staging(u"Edited"_s)));
        EXPECT_EQ(treeDigest(onDrive(u"Edited"_s)), digests[u"Edited"_s]);
        EXPECT_TRUE(EngineFiles::isDirectory(docs.path()));
        EXPECT_TRUE(QFileInfo::exists(status));
        EXPECT_EQ(stored(id)->phase, AppMovePhase::Done);
    }
}

// Moving back onto a full disk fails and leaves no half-made staging folder there.
TEST_F(MoveBackTest, AFullDiskLeavesNoStagingFolder)
{
    // A small drive is mounted over the applications folder, so filling it does not touch the real
    // disk. It has to be mounted before the app is added, or the mount would hide the app.
    DriveFixture::Options options;
    options.mountPath = apps();
    options.sizeMiB = 16;
    DriveFixture internal(options);
    VELMORA_REQUIRE_DRIVE(internal);
    // Four files of 2 MiB make about 8 MiB: they fit on the 16 MiB disk, but not into the 3 MiB
    // left free later.
    const FixtureApp app = addApp({ .name = u"Big"_s,
        .identifier = u"com.example.big"_s,
        .fillerFiles = 4,
        .fillerBytes = 2 * 1024 * 1024 });
    ASSERT_TRUE(app.isValid());
    const std::optional<QString> before = treeDigest(app.path());
    const auto machine = NineStepMachine::create(jobFor(app, u"com.example.big"_s));
    ASSERT_FALSE(runMachine(machine));
    // The disk keeps 3 MiB free, less than the app: the copy back starts, then runs out of space.
    QProcess fill;
    // The first file reserves 3 MiB. The second asks for 64 MiB on a 16 MiB disk, so it stops when
    // the disk is full, and the semicolon lets the script go on after that error. Deleting the
    // first file then frees its 3 MiB. The "sh" before the folder fills $0, which makes the folder
    // $1.
    fill.start(u"sh"_s,
        { u"-c"_s,
            u"dd if=/dev/zero of=\"$1/room\" bs=1M count=3 2>/dev/null && "
            "{ dd if=/dev/zero of=\"$1/filler\" bs=1M count=64 2>/dev/null; sync; rm -f \"$1/room\"; }"_s,
            u"sh"_s, apps() });
    ASSERT_TRUE(fill.waitForFinished(60000));
    ASSERT_EQ(fill.exitCode(), 0);
    const auto error = moveBack(machine->manifest().id, false);
    ASSERT_TRUE(error);
    EXPECT_FALSE(EngineFiles::exists(staging(u"Big"_s)));
    // With the link and the copy still there the app goes on working, and the record stays Done,
    // so the move back can be asked for again.
    EXPECT_TRUE(EngineFiles::isSymlink(original(u"Big"_s)));
    EXPECT_EQ(treeDigest(onDrive(u"Big"_s)), before);
    EXPECT_EQ(stored(machine->manifest().id)->phase, AppMovePhase::Done);
    QFile::remove(apps() + u"/filler"_s);
}

// A staging copy that differs from the drive copy must never cost the drive copy.
TEST_F(MoveBackTest, BadStagingKeepsTheDriveCopy)
{
    const QUuid id = moved(u"Truncated"_s);
    // The replaced tool runs the real one, then cuts 100 bytes off a file in the target, its
    // fourth argument, and reports success. Only a comparison after copying can notice this. It is
    // set after moved(), so the way to the drive used the normal tool.
    PlatformTools::setToolPathForTesting(Tool::Ditto,
        script(u"ditto-truncating"_s,
            Tool::Ditto,
            "\"$REAL\" \"$@\" || exit $?\ntruncate -s -100 \"$4/Contents/Resources/filler/0.bin\""));
    const auto error = moveBack(id, false);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(u"Post-copy size mismatch"_s)) << error->toStdString();
    EXPECT_TRUE(EngineFiles::isSymlink(original(u"Truncated"_s)));
    EXPECT_EQ(treeDigest(onDrive(u"Truncated"_s)), digests[u"Truncated"_s]);
    EXPECT_FALSE(EngineFiles::exists(staging(u"Truncated"_s)));
    // Still Done, since a record in another phase would be refused as not committed at the next
    // try.
    EXPECT_EQ(stored(id)->phase, AppMovePhase::Done);
}

// A folder at the old place with no version at all may be no app: the drive copy stays.
TEST_F(MoveBackTest, UnversionedInternalItemKeepsTheDriveCopy)
{
    const QUuid id = moved(u"Blank"_s);
    ASSERT_TRUE(EngineFiles::removeItem(original(u"Blank"_s)));
    // A folder with the app's name but no Info.plist, so no version can be read from it.
    ASSERT_TRUE(QDir().mkpath(original(u"Blank"_s) + u"/notes"_s));
    // The answer is a success and the internal folder is kept, as with an equal version. The
    // difference is on the drive, where the copy must stay this time.
    ASSERT_FALSE(moveBack(id, false));
    EXPECT_TRUE(EngineFiles::isDirectory(onDrive(u"Blank"_s)));
    EXPECT_TRUE(stored(id)->lastError->startsWith(u"kept_internal_at_"_s));
}

// The restore points' rollback of an app item goes through the engine's locked move back.
TEST_F(MoveBackTest, RestorePointRollbackBringsTheAppBack)
{
    const QUuid id = moved(u"Rolled"_s);
    // The move's own batch becomes the point, so the rollback has this one app to bring back.
    const QUuid point = completedPoint();
    const RollbackResult result = rollBack(point);
    EXPECT_EQ(result.rolledBackCount, 1) << result.message.toStdString();
    EXPECT_TRUE(EngineFiles::isDirectory(original(u"Rolled"_s)));
    EXPECT_FALSE(EngineFiles::isSymlink(original(u"Rolled"_s)));
    EXPECT_EQ(treeDigest(original(u"Rolled"_s)), digests[u"Rolled"_s]);
    // With the drive present throughout, the copy is removed in the same run and the point needs
    // no second rollback.
    EXPECT_FALSE(EngineFiles::exists(onDrive(u"Rolled"_s)));
    EXPECT_EQ(stored(id)->phase, AppMovePhase::Cancelled);
}

// These comparisons decide which of two copies survives a move back, so a wrong order could cost
// the newer app.
TEST(MoveBackVersionTest, ComparisonsOrderVersions)
{
    struct Case {
        const char *name;
        QString a;
        QString b;
        // The place of a relative to b: Ascending means that a is the older.
        Ordering expected;
    };
    // Missing parts count as zero, so 1.2 equals 1.2.0 and an empty version equals 0. Digits
    // inside a part are compared as numbers too: in 2.0b3 and 2.0b10 it is 3 against 10. Letters
    // go by their code, where "a" comes after "A".
    const Case cases[] = {
        { "TrailingZero", u"1.2"_s, u"1.2.0"_s, Ordering::Same },
        { "NumbersNotText", u"1.9"_s, u"1.10"_s, Ordering::Ascending },
        { "Larger", u"10"_s, u"9"_s, Ordering::Descending },
        { "EmptyComponents", u"1..2"_s, u"1.2"_s, Ordering::Same },
        { "BetaDigits", u"2.0b3"_s, u"2.0b10"_s, Ordering::Ascending },
        { "CaseCounts", u"1.0a"_s, u"1.0A"_s, Ordering::Descending },
        { "Signed", u"-1"_s, u"+1"_s, Ordering::Ascending },
        { "Empty", QString(), u"0"_s, Ordering::Same },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppRelocatorEngine::compareVersionStrings(c.a, c.b), c.expected);
    }
    // Fixed times in UTC, so the result does not depend on the machine's clock or time zone.
    const QDateTime early(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime late = early.addDays(1);
    struct Bundles {
        const char *name;
        BundleVersionInfo a;
        BundleVersionInfo b;
        Ordering expected;
    };
    // The short version decides first, then the build, then the date. In the first row 2.0 beats
    // 1.0 although its build is 1 against 9. A field that only one side has is skipped: in
    // OneSidedSkipped neither version nor build can be compared, so the later date decides.
    const Bundles bundles[] = {
        { "ShortVersionFirst", { u"2.0"_s, u"1"_s, late }, { u"1.0"_s, u"9"_s, early }, Ordering::Descending },
        { "BuildsAsNumbers", { u"1.0"_s, u"9"_s, {} }, { u"1.0"_s, u"10"_s, {} }, Ordering::Ascending },
        { "OnlyDates", { {}, {}, early }, { {}, {}, late }, Ordering::Ascending },
        { "OneSidedSkipped", { u"1.0"_s, {}, late }, { {}, u"5"_s, early }, Ordering::Descending },
        { "Nothing", {}, {}, Ordering::Same },
    };
    for (const Bundles &c : bundles) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppRelocatorEngine::compareBundleVersions(c.a, c.b), c.expected);
    }
}

} // namespace
