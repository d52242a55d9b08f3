/*
 * Tests rolling back restore points, from the conflict check on one item to whole rollbacks by the
 * manager and by velmora-tool. Most tests build points by hand, store() them on the drive, reload
 * the manager and then ask for a rollback, comparing the result with the point read back from the
 * drive. App items go to a recorder installed in SetUp(), while folder items go through a real
 * LocalFolderMover. The last tests run the tool as a process, and two of them kill it during the
 * copy and let a later start finish the work.
 */
#include <csignal>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/RsyncSupport.h"
#include "Platform/PlatformTexts.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/TreeDigest.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"
#include "RestorePointsFixture.h"
#include "Support/HomeProcesses.h"

using namespace Qt::StringLiterals;

namespace
{

// The messages are compared word for word, including the curly apostrophes, so a change of wording
// in the manager needs the same change here.
const QString kSuccessTwo = u"Rolled back 2 items. They’re on their way back to this Mac."_s;
const QString kCopyGone = u"The moved copy is no longer on your fast drive."_s;
const QString kElsewhere =
    u"The link at the original location points somewhere else now, so rolling back was skipped to be safe."_s;
const QString kSomethingThere = u"There’s something at the original location now, so rolling back would overwrite it."_s;
const QString kRecordMissing = u"The original move record is gone, so this can’t be rolled back automatically."_s;

// Creates the folders above the link and then the link with exactly the given target text. The
// target is not looked at, so relative and dangling links can be made too. symlink() never
// replaces what already stands at the path; the result is then false.
bool link(const QString &target, const QString &at)
{
    QDir().mkpath(QFileInfo(at).path());
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

// Gives an empty string for a path that is not a link. Qt returns link targets as absolute paths,
// so a relative link is compared by the place it leads to and not by its text.
QString linkTargetOf(const QString &path)
{
    return QFileInfo(path).symLinkTarget().isEmpty() ? QString() : QFile::symLinkTarget(path);
}

// Holds the recorder that stands in for the app engine, builders for items and points, and
// wrappers that turn the manager's callbacks into plain return values. A test of folder items also
// has to give the manager a mover with setFolderMoverForTesting().
class RollbackTest : public RestorePointsFixture
{
protected:
    void SetUp() override
    {
        // The base setup resets the manager, so the app step must be installed after it.
        RestorePointsFixture::SetUp();
        TimeMachineManager::shared().setAppMoveBack(
            [this](const QUuid &id, bool refuseExistingApp, std::function<void(std::optional<QString>)> done) {
                // Noted before the answer is decided, so a held call is counted as well. The order
                // of this list is the order in which the rollback took the items.
                appCalls.push_back(id);
                EXPECT_TRUE(refuseExistingApp);
                // Keeping the callback without calling it leaves the rollback in progress until
                // the test calls held itself.
                if (holdApp) {
                    held = std::move(done);
                    return;
                }
                // No entry for the id answers with nullopt, which the manager takes as a
                // successful move back; an entry answers with its text as the failure.
                const auto failure = appFailures.find(id);
                done(failure == appFailures.end() ? std::nullopt : std::optional<QString>(failure->second));
            });
    }

    // An app item with a copy on the drive and its link in place, so only the recording
    // engine decides what becomes of it.
    RestorePointItem appItem(const QString &name)
    {
        RestorePointItem item;
        item.id = QUuid::createUuid();
        item.kind = RestoreItemKind::App;
        item.originalPath = home.file(u"Applications/"_s + name + u".app"_s);
        item.relocatedPath = perMac() + u"/Apps/"_s + name + u".app"_s;
        // A random id with no manifest saved behind it. That is enough here, because the recorder
        // only notes the id it is given.
        item.moveManifestID = QUuid::createUuid();
        EXPECT_TRUE(QDir().mkpath(item.relocatedPath));
        // The link needs a free place. Tests that want something else at the original path remove
        // this link first.
        EXPECT_TRUE(link(item.relocatedPath, item.originalPath));
        return item;
    }

    // The order of the items matters: the last one counts as the newest and is rolled back first.
    // Points of one test get different ages where it matters which of them is the latest.
    RestorePoint pointOf(std::vector<RestorePointItem> items, qint64 ageSeconds = 60)
    {
        RestorePoint point;
        point.id = QUuid::createUuid();
        point.batchID = QUuid::createUuid();
        point.createdAt = now.addSecs(-ageSeconds);
        point.completedAt = point.createdAt;
        point.status = RestorePointStatus::Active;
        point.items = std::move(items);
        // Filled in last, because the summary is worked out from the point as it stands, items
        // included.
        point.summary = TimeMachineManager::batchSummary(point);
        return point;
    }

    // Written to the drive and read back by the manager.
    bool store(const std::vector<RestorePoint> &points)
    {
        for (const RestorePoint &point : points)
            RestorePointStore::shared().persist(point);
        // The reload also repairs points: an item whose copy is gone by then stops being
        // reversible. A test that wants a lost copy to show up as a conflict must delete it after
        // this returns.
        return reload();
    }

    // Waits for the manager's callback with the event loop running. An empty optional means that
    // no answer came within kWaitMs, which is different from a result that reports a failure, so
    // callers assert on the optional before they look inside.
    std::optional<RollbackResult> rollBack(const QUuid &id)
    {
        std::optional<RollbackResult> result;
        TimeMachineManager::shared().rollBack(id, [&](const RollbackResult &r) { result = r; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs))
            return std::nullopt;
        return result;
    }

    // Waits in the same way as rollBack(), but leaves the choice of the point to the manager.
    std::optional<RollbackResult> rollBackLatest()
    {
        std::optional<RollbackResult> result;
        TimeMachineManager::shared().rollBackLatest([&](const RollbackResult &r) { result = r; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs))
            return std::nullopt;
        return result;
    }

    // Returns a copy, because callers pass the temporary vector from onDrive(), whose elements are
    // gone at the end of the statement.
    static std::optional<RestorePoint> pointIn(const std::vector<RestorePoint> &points, const QUuid &id)
    {
        for (const RestorePoint &point : points) {
            if (point.id == id)
                return point;
        }
        return std::nullopt;
    }

    // Keeps the order of the conflicts, so the comparisons also pin down the order in which items
    // are reported.
    static std::vector<QString> messages(const std::vector<RollbackConflict> &conflicts)
    {
        std::vector<QString> texts;
        for (const RollbackConflict &conflict : conflicts)
            texts.push_back(conflict.message);
        return texts;
    }

    // A folder of two files, one of `bytes` bytes, moved by velmora-tool as a user would; its
    // digest before the move.
    void moveWithTheTool(const QString &folder, qint64 bytes, std::optional<QString> &digest)
    {
        // The ASSERT macros return from the function they stand in, which must be void. That is
        // why the digest comes back through a parameter and why callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(MoverTests::writeText(folder + u"/a.txt"_s, "alpha\n"));
        ASSERT_TRUE(MoverTests::writeNoise(folder + u"/deep/b.bin"_s, bytes));
        // Must be taken before the move. Afterwards the folder holds links, and the digest is what
        // the contents are measured against once they are home again.
        digest = QtConcurrent::run([folder] { return treeDigest(folder); }).result();
        const MoverTests::ToolRun moved = MoverTests::velmoraTool({ u"move"_s, folder, parent });
        ASSERT_EQ(moved.exitCode, 0) << moved.err.toStdString();
        ASSERT_TRUE(QFileInfo(folder + u"/a.txt"_s).isSymLink());
    }

    // velmora-tool restore-points rollback latest with a bundle whose rsync runs `wrapper` (the
    // rest of a shell script after the line that lets --version through).
    void startRollback(QProcess &rollback, const QByteArray &wrapper)
    {
        ASSERT_TRUE(bundle.isValid());
        ASSERT_TRUE(QDir().mkpath(bundle.filePath(u"Contents/Resources/bin"_s)));
        // Only rsync is replaced. The other tools of the real bundle are reached through this
        // link, so the rest of the rollback runs as usual.
        ASSERT_TRUE(QFile::link(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/tools"_s,
            bundle.filePath(u"Contents/Resources/tools"_s)));
        // Version queries go straight to the system's rsync, so finding a usable rsync is neither
        // held up nor slowed; every other call falls through to the wrapper. The mode 0755 is
        // needed for the script to be started at all.
        ASSERT_TRUE(MoverTests::writeText(bundle.filePath(u"Contents/Resources/bin/rsync"_s),
            "#!/bin/sh\ncase \"$*\" in *--version*) exec /usr/bin/rsync \"$@\" ;; esac\n" + wrapper, 0755));
        // This local hides the fixture's member of the same name. It is a copy handed to the child
        // alone, so tool runs started later by the test use the normal bundle and its rsync again.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"VELMORA_BUNDLE_DIR"_s, bundle.path());
        rollback.setProcessEnvironment(environment);
        rollback.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s,
            { u"restore-points"_s, u"rollback"_s, u"latest"_s });
    }

    QTemporaryDir bundle;
    std::vector<QUuid> appCalls;
    std::map<QUuid, QString> appFailures;
    // Set before the rollback starts. The app step then parks its callback in held, and the test
    // finishes the rollback by calling it.
    bool holdApp = false;
    std::function<void(std::optional<QString>)> held;
};

// The counterpart to the digest in moveWithTheTool(): computed the same way on a pool thread, with
// the caller blocked until it is done, so the two values can be compared directly.
std::optional<QString> digestOf(const QString &root)
{
    return QtConcurrent::run([root] { return treeDigest(root); }).result();
}

// As a user would: two folders moved by the real mover, one batch, the latest batch rolled
// back, both folders real folders again with the contents they had.
TEST_F(RollbackTest, RollingBackTheLatestBatchBringsBothFoldersBack)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    LocalFolderMover mover;
    TimeMachineManager &manager = TimeMachineManager::shared();
    // The manager uses the same mover as the test, so the jobs of the move back can be watched
    // here through hasActiveJobs().
    manager.setFolderMoverForTesting(&mover);
    const QStringList names { u"Music"_s, u"Photo Library"_s };
    std::map<QString, QString> digests;
    std::vector<QUuid> jobs;
    for (const QString &name : names) {
        const QString folder = home.file(name);
        ASSERT_TRUE(MoverTests::writeText(folder + u"/a.txt"_s, "alpha\n"));
        ASSERT_TRUE(MoverTests::writeNoise(folder + u"/deep/b.bin"_s, 200'000));
        // A relative link of the folder's own, so the round trip covers links inside the tree and
        // not just plain files.
        ASSERT_TRUE(link(u"a.txt"_s, folder + u"/deep/rel-link"_s));
        const std::optional<QString> digest = digestOf(folder);
        ASSERT_TRUE(digest);
        digests[folder] = *digest;
        const std::optional<QUuid> job =
            mover.enqueue(folder, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
        ASSERT_TRUE(job);
        jobs.push_back(*job);
    }
    for (const QUuid &job : jobs)
        ASSERT_TRUE(awaitPhase(mover, job, MovePhase::Done));
    // Until the quiet time has passed the batch is still open and more moves could join it. Only
    // the closed batch is one settled point that can be rolled back as a whole.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.openBatch() && !manager.isSettling(); }, kWaitMs));
    ASSERT_EQ(manager.points().size(), 1u);
    const RestorePoint batch = manager.points()[0];
    ASSERT_EQ(batch.items.size(), 2u);
    // Each file of the folders is a link to its copy now.
    for (const QString &name : names)
        ASSERT_TRUE(QFileInfo(home.file(name + u"/a.txt"_s)).isSymLink());

    bool sawRolling = false;
    QObject watching; // ends the connection with the test
    QObject::connect(&manager, &TimeMachineManager::isRollingBackChanged, &watching, [&](bool on) {
        // Remembers that the flag was on at some time, because it is off again when the result has
        // arrived.
        sawRolling = sawRolling || on;
    });
    // The rollback's summary is recorded once its moves back have ended, and the batch those
    // moves make records its own around the same time: either may be the last one.
    QStringList summaries;
    QObject::connect(&BackgroundJobsStore::shared(), &BackgroundJobsStore::jobsChanged, &watching, [&] {
        const std::optional<QString> summary = MoverTests::jobOf(JobKind::TimeMachine).lastSummary;
        // Keeps a summary only when it differs from the one before, since the signal also comes
        // for changes that leave the summary as it was.
        if (summary && (summaries.isEmpty() || summaries.last() != *summary))
            summaries.push_back(*summary);
    });
    const std::optional<RollbackResult> result = rollBackLatest();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->succeeded);
    EXPECT_EQ(result->rolledBackCount, 2);
    EXPECT_TRUE(result->conflicts.empty());
    EXPECT_EQ(result->message, kSuccessTwo);
    EXPECT_TRUE(summaries.contains(kSuccessTwo)) << summaries.join(u" | "_s).toStdString();
    EXPECT_TRUE(sawRolling);
    EXPECT_FALSE(manager.isRollingBack());
    EXPECT_TRUE(manager.rollingBackPointIDs().empty());
    EXPECT_FALSE(BackgroundJobsStore::shared().runningKinds().contains(JobKind::TimeMachine));

    // Lets the mover's last jobs end before the folders are examined.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mover.hasActiveJobs(); }, kWaitMs));
    for (const QString &name : names) {
        const QString folder = home.file(name);
        const QFileInfo info(folder);
        EXPECT_TRUE(info.isDir() && !info.isSymLink()) << folder.toStdString();
        EXPECT_EQ(digestOf(folder), digests[folder]) << folder.toStdString();
    }
    // Read back from the drive, so this shows that the outcome was saved and not just held in the
    // manager.
    const std::optional<RestorePoint> written = pointIn(onDrive(), batch.id);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->status, RestorePointStatus::RolledBack);
    // An item that went home stops being reversible, which keeps a later rollback from taking it a
    // second time. The reason is what a preview then shows for it.
    for (const RestorePointItem &item : written->items) {
        EXPECT_FALSE(item.reversible);
        EXPECT_EQ(item.reason, u"Rolled back"_s);
    }
}

// The conflict rules, each on real folders and links.
TEST_F(RollbackTest, ConflictChecksOnRealLinksAndFolders)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    // What stands at the original path when the check is made.
    enum class Original {
        Nothing,
        Folder,
        EmptyFolder,
        File,
        LinkToCopy,
        RelativeLink,
        DottedLink,
        LinkElsewhere,
        Dangling,
        MoversTree,
        TreeWithANewFile,
        TreeWithALinkElsewhere,
    };
    // One row of the table. With manifest false the item has no move record id; with copyOnDrive
    // false just the folder above the copy is made; with copyInPerMac false the copy lies on the
    // drive but outside this computer's folder.
    struct Case {
        const char *name;
        RestoreItemKind kind;
        RestoreOp op;
        bool manifest;
        bool copyOnDrive;
        bool copyInPerMac;
        Original original;
        std::optional<QString> pointDrive;
        QString expected; // empty: no conflict
    };
    const QString gone = kCopyGone;
    // Rows differ from a plain, undoable folder move in one respect where possible. A folder
    // without a record id is already a conflict here, while an app without one passes and fails
    // later, in the engine step, as OutcomesOfWholePoints shows. In the last row the link does
    // lead to the copy, and it is the copy's place outside this computer's folder that makes the
    // conflict.
    const std::vector<Case> cases {
        { "Offload", RestoreItemKind::App, RestoreOp::Offload, true, true, true, Original::LinkToCopy, {},
            u"This was an offloaded app — restore it from the Apps window’s Offloaded tab."_s },
        { "AppMovedBack", RestoreItemKind::App, RestoreOp::MoveBack, true, true, true, Original::LinkToCopy, {},
            u"This app was moved back to your Mac. Move it again from the Apps window if you want it on your fast "
            "drive."_s },
        { "FolderWithoutRecord", RestoreItemKind::Folder, RestoreOp::Move, false, true, true, Original::LinkToCopy, {},
            u"Use the Storage Inspector to move this back."_s },
        { "AppWithoutRecordPasses", RestoreItemKind::App, RestoreOp::Move, false, true, true, Original::LinkToCopy, {},
            {} },
        { "CopyGone", RestoreItemKind::Folder, RestoreOp::Move, true, false, true, Original::LinkToCopy, {}, gone },
        { "OtherDrive", RestoreItemKind::Folder, RestoreOp::Move, true, true, true, Original::LinkToCopy,
            u"UUID-TWO"_s, u"This was moved to a different drive than the one connected now."_s },
        { "SameDrive", RestoreItemKind::Folder, RestoreOp::Move, true, true, true, Original::LinkToCopy, u"UUID-ONE"_s,
            {} },
        { "NothingAtOriginal", RestoreItemKind::Folder, RestoreOp::Move, true, true, true, Original::Nothing, {}, {} },
        { "RealFolder", RestoreItemKind::Folder, RestoreOp::Move, true, true, true, Original::Folder, {},
            kSomethingThere },
        { "EmptyFolder", RestoreItemKind::Folder, RestoreOp::Move, true, true, true, Original::EmptyFolder, {},
            kSomethingThere },
        // The folder mover leaves the moved folder's tree with every file a link to its copy.
        { "MoversTreeOfLinks", RestoreItemKind::Folder, RestoreOp::Move, true, true, true, Original::MoversTree, {},
            {} },
        { "TreeWithANewFile", RestoreItemKind::Folder, RestoreOp::Move, true, true, true, Original::TreeWithANewFile,
            {}, kSomethingThere },
        { "TreeWithALinkElsewhere", RestoreItemKind::Folder, RestoreOp::Move, true, true, true,
            Original::TreeWithALinkElsewhere, {}, kElsewhere },
        { "RealFile", RestoreItemKind::Folder, RestoreOp::Move, true, true, true, Original::File, {}, kSomethingThere },
        { "RelativeLink", RestoreItemKind::Folder, RestoreOp::Move, true, true, true, Original::RelativeLink, {}, {} },
        { "DotsAndTrailingSlash", RestoreItemKind::Folder, RestoreOp::Move, true, true, true, Original::DottedLink, {},
            {} },
        { "LinkElsewhere", RestoreItemKind::Folder, RestoreOp::Move, true, true, true, Original::LinkElsewhere, {},
            kElsewhere },
        { "DanglingLink", RestoreItemKind::Folder, RestoreOp::Move, true, true, true, Original::Dangling, {},
            kElsewhere },
        { "CopyOutsidePerMacFolder", RestoreItemKind::Folder, RestoreOp::Move, true, true, false,
            Original::LinkToCopy, {}, kElsewhere },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each row paths of its own, so nothing left by one row can reach the next. The
        // third row, for example, uses Case3/Folder in the home and Moved/Case3 on the drive.
        const QString tag = QString::number(++n);
        RestorePointItem item;
        item.id = QUuid::createUuid();
        item.kind = c.kind;
        item.op = c.op;
        if (c.manifest)
            item.moveManifestID = QUuid::createUuid();
        item.originalPath = home.file(u"Case"_s + tag + u"/Folder"_s);
        item.relocatedPath = (c.copyInPerMac ? perMac() + u"/Moved/Case"_s : drive->path() + u"/Loose/Case"_s) + tag;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(item.originalPath).path()));
        if (c.copyOnDrive)
            ASSERT_TRUE(QDir().mkpath(item.relocatedPath));
        else
            ASSERT_TRUE(QDir().mkpath(QFileInfo(item.relocatedPath).path()));
        switch (c.original) {
        case Original::Nothing:
            break;
        case Original::Folder:
            ASSERT_TRUE(MoverTests::writeText(item.originalPath + u"/mine.txt"_s, "mine"));
            break;
        case Original::EmptyFolder:
            // An original path that is just an empty folder counts as occupied, whereas an empty
            // folder inside the mover's tree of links, made further down, does not.
            ASSERT_TRUE(QDir().mkpath(item.originalPath));
            break;
        case Original::MoversTree:
        case Original::TreeWithANewFile:
        case Original::TreeWithALinkElsewhere:
            // Rebuilds what a folder move leaves behind: the file on the drive, a link to it at
            // the same relative place, and the folder's own relative link on both sides. That tree
            // alone is no conflict. The two variants each add one entry the mover didn't make: a
            // plain file reads as something in the way, a link to another place as pointing
            // elsewhere.
            ASSERT_TRUE(MoverTests::writeText(item.relocatedPath + u"/sub/a.txt"_s, "a"));
            ASSERT_TRUE(link(item.relocatedPath + u"/sub/a.txt"_s, item.originalPath + u"/sub/a.txt"_s));
            // The folder's own relative link, copied as it is.
            ASSERT_TRUE(link(u"a.txt"_s, item.relocatedPath + u"/sub/own"_s));
            ASSERT_TRUE(link(u"a.txt"_s, item.originalPath + u"/sub/own"_s));
            ASSERT_TRUE(QDir().mkpath(item.originalPath + u"/empty"_s));
            if (c.original == Original::TreeWithANewFile) {
                ASSERT_TRUE(MoverTests::writeText(item.originalPath + u"/sub/new.txt"_s, "new"));
            }
            if (c.original == Original::TreeWithALinkElsewhere) {
                ASSERT_TRUE(link(home.file(u"elsewhere"_s), item.originalPath + u"/sub/b.txt"_s));
            }
            break;
        case Original::File:
            ASSERT_TRUE(MoverTests::writeText(item.originalPath, "x"));
            break;
        case Original::LinkToCopy:
            ASSERT_TRUE(link(item.relocatedPath, item.originalPath));
            break;
        case Original::RelativeLink:
            // A relative link is resolved from the folder that holds it, so the path is worked out
            // from the parent of the original path.
            ASSERT_TRUE(link(QDir(QFileInfo(item.originalPath).path()).relativeFilePath(item.relocatedPath),
                item.originalPath));
            break;
        case Original::DottedLink:
            // In the sixteenth row this reads Moved/../Moved//Case16/ after a "/./", and it still
            // means Moved/Case16. It passes only if targets are compared as cleaned paths and not
            // as text.
            ASSERT_TRUE(link(perMac() + u"/./Moved/../Moved//Case"_s + tag + u"/"_s, item.originalPath));
            break;
        case Original::LinkElsewhere:
            // This target really exists and the one of the dangling case doesn't, yet both must
            // give the same conflict: what counts is that the link doesn't lead to this item's
            // copy.
            ASSERT_TRUE(QDir().mkpath(perMac() + u"/Other"_s + tag));
            ASSERT_TRUE(link(perMac() + u"/Other"_s + tag, item.originalPath));
            break;
        case Original::Dangling:
            ASSERT_TRUE(link(perMac() + u"/Nowhere"_s + tag, item.originalPath));
            break;
        }
        // Called directly with an item and a drive id, so no stored point is needed. Without a
        // drive id the drives are not compared; UUID-ONE matches the bound drive and UUID-TWO does
        // not.
        const std::optional<RollbackConflict> met = TimeMachineManager::conflict(item, c.pointDrive);
        EXPECT_EQ(met ? met->message : QString(), c.expected);
        if (met) {
            EXPECT_EQ(met->originalPath, item.originalPath);
            EXPECT_FALSE(met->id.isNull());
        }
    }
}

// Items are stored oldest first and undone from the end, so later moves are taken back before
// earlier ones. Here the order is Three, then Two, whose copy is gone, then One: the conflict in
// the middle is reported and does not stop the older item.
TEST_F(RollbackTest, NewestItemsFirstAndALostCopyIsAConflict)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    const std::vector<RestorePointItem> items { appItem(u"One"_s), appItem(u"Two"_s), appItem(u"Three"_s) };
    const RestorePoint point = pointOf(items);
    ASSERT_TRUE(store({ point }));
    // Lost after the reload's repair looked.
    ASSERT_TRUE(QDir(items[1].relocatedPath).removeRecursively());
    const BackgroundJob before = MoverTests::jobOf(JobKind::TimeMachine);

    const std::optional<RollbackResult> result = rollBack(point.id);
    ASSERT_TRUE(result);
    // Indexes 2 and 0: the item with the lost copy never reaches the app step. The rollback still
    // counts as succeeded, since something was rolled back.
    EXPECT_EQ(appCalls, (std::vector<QUuid> { *items[2].moveManifestID, *items[0].moveManifestID }));
    EXPECT_TRUE(result->succeeded);
    EXPECT_EQ(result->rolledBackCount, 2);
    EXPECT_EQ(messages(result->conflicts), std::vector<QString> { kCopyGone });
    EXPECT_EQ(result->conflicts[0].originalPath, items[1].originalPath);
    EXPECT_EQ(result->message, u"Rolled back 2 items; 1 couldn’t be undone because of a conflict."_s);
    const std::optional<RestorePoint> written = pointIn(onDrive(), point.id);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->status, RestorePointStatus::PartiallyRolledBack);
    // Equal to the second, because the manager's clock is the fixture's now.
    EXPECT_EQ(written->completedAt, now);
    EXPECT_EQ(written->items[0].reason, u"Rolled back"_s);
    EXPECT_EQ(written->items[2].reason, u"Rolled back"_s);
    const BackgroundJob after = MoverTests::jobOf(JobKind::TimeMachine);
    // The rollback is one run whatever it met, and its handled items are the two that went back,
    // not all three.
    EXPECT_EQ(after.totalRuns, before.totalRuns + 1);
    EXPECT_EQ(after.lastOutcome, JobOutcome::Partial);
    EXPECT_EQ(after.itemsHandled, before.itemsHandled + 2);
}

TEST_F(RollbackTest, OutcomesOfWholePoints)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    TimeMachineManager &manager = TimeMachineManager::shared();

    // Unknown point: nothing set, nothing written, nothing recorded.
    const BackgroundJob untouched = MoverTests::jobOf(JobKind::TimeMachine);
    // An id the manager doesn't know is still answered through the callback, but it doesn't count
    // as a run.
    const std::optional<RollbackResult> unknown = rollBack(QUuid::createUuid());
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->message, u"There's nothing to roll back right now."_s);
    EXPECT_EQ(MoverTests::jobOf(JobKind::TimeMachine).totalRuns, untouched.totalRuns);

    // One rolled back.
    const RestorePoint one = pointOf({ appItem(u"Solo"_s) }, 300);
    // Two conflicts, nothing rolled back.
    RestorePointItem offload = appItem(u"Offloaded"_s);
    // The copy and the link are both in order, so the kind of operation alone makes this item a
    // conflict.
    offload.op = RestoreOp::Offload;
    RestorePointItem occupied = appItem(u"Occupied"_s);
    // The link has to go first. mkpath() would follow it to the copy, find a folder there and
    // leave the link in place.
    ASSERT_TRUE(QFile::remove(occupied.originalPath));
    ASSERT_TRUE(QDir().mkpath(occupied.originalPath));
    const RestorePoint two = pointOf({ offload, occupied }, 200);
    // Nothing reversible.
    RestorePointItem done = appItem(u"Done"_s);
    done.reversible = false;
    done.reason = u"Rolled back"_s;
    const RestorePoint none = pointOf({ done }, 100);
    // An app without its move record fails in the engine step and leaves an issue.
    RestorePointItem unrecorded = appItem(u"Unrecorded"_s);
    // Passes the conflict check, as an app without a record id does, so the refusal comes from the
    // step after it.
    unrecorded.moveManifestID.reset();
    const RestorePoint missing = pointOf({ unrecorded }, 50);
    // All four points are stored before the first rollback, and each is then asked for by id, so
    // their ages play no part in which one is taken.
    ASSERT_TRUE(store({ one, two, none, missing }));

    const std::optional<RollbackResult> solo = rollBack(one.id);
    ASSERT_TRUE(solo);
    EXPECT_TRUE(solo->succeeded);
    EXPECT_EQ(solo->message, u"Rolled back 1 item. They’re on their way back to this Mac."_s);
    EXPECT_EQ(pointIn(onDrive(), one.id)->status, RestorePointStatus::RolledBack);

    const std::optional<RollbackResult> both = rollBack(two.id);
    ASSERT_TRUE(both);
    EXPECT_FALSE(both->succeeded);
    EXPECT_EQ(both->message, u"Couldn’t roll anything back — 2 item(s) had a conflict."_s);
    // The second item comes first, as in any rollback, although neither of them could be undone.
    EXPECT_EQ(messages(both->conflicts),
        (std::vector<QString> {
            kSomethingThere, u"This was an offloaded app — restore it from the Apps window’s Offloaded tab."_s }));
    // The point counts as partially rolled back even with nothing undone, so this status does not
    // prove that an item went home.
    EXPECT_EQ(pointIn(onDrive(), two.id)->status, RestorePointStatus::PartiallyRolledBack);

    const BackgroundJob beforeNone = MoverTests::jobOf(JobKind::TimeMachine);
    const std::optional<RollbackResult> nothing = rollBack(none.id);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->succeeded);
    EXPECT_EQ(nothing->message, u"There was nothing to roll back."_s);
    const std::optional<RestorePoint> kept = pointIn(onDrive(), none.id);
    // With no reversible item the point stays Active, but its completion time is still set and the
    // run is counted as Ok. That sets it apart from an unknown id, which leaves no trace.
    EXPECT_EQ(kept->status, RestorePointStatus::Active);
    EXPECT_EQ(kept->completedAt, now);
    const BackgroundJob afterNone = MoverTests::jobOf(JobKind::TimeMachine);
    EXPECT_EQ(afterNone.totalRuns, beforeNone.totalRuns + 1);
    EXPECT_EQ(afterNone.lastOutcome, JobOutcome::Ok);

    const std::optional<RollbackResult> lost = rollBack(missing.id);
    ASSERT_TRUE(lost);
    EXPECT_EQ(messages(lost->conflicts), std::vector<QString> { kRecordMissing });
    // Failing in the engine step gives a conflict in the result and also an issue on the
    // background job, with the app's file name as the item.
    const auto &issues = BackgroundJobsStore::shared().jobs().at(JobKind::TimeMachine).issues;
    EXPECT_TRUE(std::any_of(issues.begin(), issues.end(), [](const BackgroundIssue &issue) {
        return issue.message == u"Couldn't roll back “Unrecorded.app”: "_s + kRecordMissing
            && issue.itemName == u"Unrecorded.app"_s;
    }));
    // A failed item stays reversible, so it can be tried again.
    EXPECT_TRUE(pointIn(onDrive(), missing.id)->items[0].reversible);
    EXPECT_FALSE(manager.isRollingBack());
}

TEST_F(RollbackTest, ASecondRollbackOfTheSamePointIsRefusedWhileTheFirstWaits)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    const RestorePoint point = pointOf({ appItem(u"Slow"_s) });
    ASSERT_TRUE(store({ point }));
    // Must be set before the rollback starts, or the recorder would answer at once and there would
    // be no time in which a second request could meet the first.
    holdApp = true;
    std::optional<RollbackResult> first;
    TimeMachineManager &manager = TimeMachineManager::shared();
    manager.rollBack(point.id, [&](const RollbackResult &r) { first = r; });
    // Once the callback is held, the first rollback has reached its app step and can't end on its
    // own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(held); }, kWaitMs));
    EXPECT_TRUE(manager.isRollingBack());
    EXPECT_TRUE(manager.rollingBackPointIDs().contains(point.id));
    EXPECT_TRUE(BackgroundJobsStore::shared().runningKinds().contains(JobKind::TimeMachine));
    // Answered while the first one is still waiting, so the refusal doesn't queue behind it. The
    // single entry in appCalls shows that the second request never got to the app step.
    const std::optional<RollbackResult> second = rollBack(point.id);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->message, u"This restore point is already being rolled back."_s);
    EXPECT_EQ(appCalls.size(), 1u);
    // Lets the first rollback go on as if the app had been moved back.
    held(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, kWaitMs));
    EXPECT_TRUE(first->succeeded);
    EXPECT_FALSE(manager.isRollingBack());
}

// The folder steps of the real mover: a move that did not end done is not undone (a cancelled
// one moved nothing: it is no item to undo at all), and a refusal of the move back leaves the
// link as it was.
TEST_F(RollbackTest, FolderMovesTheMoverCannotUndoKeepTheirLink)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    // Builds the state after a move by hand: a saved manifest in the given phase, the copy with
    // one file, and a link to it at the source. The phase and the drive id in the manifest are
    // what make the move impossible to undo.
    const auto folderItem = [&](const QString &name, MovePhase phase, const std::optional<QString> &manifestDrive) {
        MoveManifest manifest = MoverTests::manifestOf(home.file(name), parent, phase);
        manifest.driveUUID = manifestDrive;
        MoverTests::putOnDisk(manifest);
        EXPECT_TRUE(MoverTests::writeText(manifest.finalDst + u"/f.txt"_s, "f"));
        EXPECT_TRUE(link(manifest.finalDst, manifest.src));
        RestorePointItem item;
        item.id = QUuid::createUuid();
        item.originalPath = manifest.src;
        item.relocatedPath = manifest.finalDst;
        item.moveManifestID = manifest.id;
        item.symlinkAtOriginal = true;
        return item;
    };
    LocalFolderMover mover;
    TimeMachineManager::shared().setFolderMoverForTesting(&mover);
    // The two items fail in different ways: this one's move was cancelled, while the other one's
    // was completed on a drive whose id, UUID-OLD, is not that of the bound drive, UUID-ONE.
    const RestorePointItem copying = folderItem(u"Copying"_s, MovePhase::Cancelled, u"UUID-ONE"_s);
    const RestorePointItem swapped = folderItem(u"Swapped"_s, MovePhase::Done, u"UUID-OLD"_s);
    const RestorePoint point = pointOf({ swapped, copying });
    ASSERT_TRUE(store({ point }));

    const std::optional<RollbackResult> result = rollBack(point.id);
    ASSERT_TRUE(result);
    // One message for two items: the cancelled move is passed over without a conflict, and only
    // the drive swap is reported.
    EXPECT_EQ(messages(result->conflicts),
        (std::vector<QString> {
            u"Destination drive UUID has changed (UUID-OLD vs UUID-ONE). Refusing to revert across a drive swap."_s }));
    for (const RestorePointItem &item : { copying, swapped }) {
        // In both cases the link must still be there and lead to the copy, or the user would lose
        // the way to the data.
        EXPECT_TRUE(QFileInfo(item.originalPath).isSymLink()) << item.originalPath.toStdString();
        EXPECT_EQ(linkTargetOf(item.originalPath), item.relocatedPath);
        EXPECT_TRUE(QFileInfo::exists(item.relocatedPath + u"/f.txt"_s));
    }
    EXPECT_FALSE(mover.hasActiveJobs());
}

// The point is still known to the manager from the reload, so the rollback runs although the drive
// has gone. Each item then meets its absent copy.
TEST_F(RollbackTest, WithTheDriveUnpluggedEveryItemMeetsTheMissingCopy)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    const RestorePoint point = pointOf({ appItem(u"A"_s), appItem(u"B"_s) });
    ASSERT_TRUE(store({ point }));
    // Goes through the backing folder, where the drive's files can still be read after unplugging.
    // pointFile() would look below the mount path, which is empty by then.
    const QString file = drive->backingPath() + u"/VELM-Lab/.timemachine/restore-points/"_s + uuidText(point.id)
        + u".json"_s;
    const QByteArray before = readAll(file);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(drive->unplug());
    const BackgroundJob job = MoverTests::jobOf(JobKind::TimeMachine);

    const std::optional<RollbackResult> result = rollBack(point.id);
    ASSERT_TRUE(result);
    EXPECT_EQ(messages(result->conflicts), (std::vector<QString> { kCopyGone, kCopyGone }));
    EXPECT_TRUE(appCalls.empty());
    // The outcome can't be saved without the drive: the stored point stays byte for byte as it
    // was, and nothing is written below the empty mount path instead. The run itself is counted
    // all the same.
    EXPECT_EQ(readAll(file), before);
    EXPECT_TRUE(QDir(drive->path()).isEmpty());
    EXPECT_EQ(MoverTests::jobOf(JobKind::TimeMachine).totalRuns, job.totalRuns + 1);
}

TEST_F(RollbackTest, LatestSkipsPointsWithNothingLeftAndPreviewListsEverything)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    // The ages 10, 20 and 30 make this the newest point and the partial one the oldest. The latest
    // rollback has to pass over this one for its status and the next for its spent item before it
    // reaches the partial point.
    RestorePoint rolled = pointOf({ appItem(u"Rolled"_s) }, 10);
    rolled.status = RestorePointStatus::RolledBack;
    RestorePointItem spent = appItem(u"Spent"_s);
    spent.reversible = false;
    const RestorePoint noneLeft = pointOf({ spent }, 20);
    RestorePointItem undone = appItem(u"Undone"_s);
    undone.reversible = false;
    undone.reason = u"Rolled back"_s;
    RestorePointItem blocked = appItem(u"Blocked"_s);
    // Replaces the app's link with a plain file, as if a new app had been installed at the old
    // place.
    ASSERT_TRUE(QFile::remove(blocked.originalPath));
    ASSERT_TRUE(MoverTests::writeText(blocked.originalPath, "new app"));
    const RestorePointItem open = appItem(u"Open"_s);
    RestorePoint partial = pointOf({ undone, blocked, open }, 30);
    partial.status = RestorePointStatus::PartiallyRolledBack;
    ASSERT_TRUE(store({ rolled, noneLeft, partial }));

    // An optional around the list tells an empty answer, meaning no conflicts, from no answer at
    // all.
    const auto preview = [](const QUuid &id) {
        std::optional<std::vector<RollbackConflict>> found;
        TimeMachineManager::shared().rollbackConflicts(id, [&](std::vector<RollbackConflict> c) { found = c; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return found.has_value(); }, kWaitMs));
        return found.value_or(std::vector<RollbackConflict> {});
    };
    // The open item has no conflict and so gives no entry. The blocked one comes before the undone
    // one although it is stored after it, and the undone one shows its stored reason. An item that
    // has no reason, as in the next check, gets the general text.
    EXPECT_EQ(messages(preview(partial.id)), (std::vector<QString> { kSomethingThere, u"Rolled back"_s }));
    EXPECT_EQ(messages(preview(noneLeft.id)), std::vector<QString> { u"This item can no longer be rolled back."_s });
    EXPECT_TRUE(preview(QUuid::createUuid()).empty());
    // Looking changed nothing.
    EXPECT_EQ(pointIn(onDrive(), partial.id), partial);

    const std::optional<RollbackResult> result = rollBackLatest();
    ASSERT_TRUE(result);
    // Only the open item goes to the app step: the undone one is no longer reversible and the
    // blocked one is stopped by its conflict. The point therefore stays partially rolled back.
    EXPECT_EQ(appCalls, std::vector<QUuid> { *open.moveManifestID });
    EXPECT_EQ(result->rolledBackCount, 1);
    EXPECT_EQ(pointIn(onDrive(), partial.id)->status, RestorePointStatus::PartiallyRolledBack);
    EXPECT_EQ(pointIn(onDrive(), rolled.id), rolled);
}

TEST_F(RollbackTest, ToolRollsBackAndPreviews)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    RestorePointItem occupied = appItem(u"Occupied"_s);
    ASSERT_TRUE(QFile::remove(occupied.originalPath));
    ASSERT_TRUE(QDir().mkpath(occupied.originalPath));
    RestorePointItem offload = appItem(u"Off"_s);
    offload.op = RestoreOp::Offload;
    const RestorePoint point = pointOf({ occupied, offload });
    ASSERT_TRUE(store({ point }));
    // The lines as the rollback prints them, newest item first. The preview lists the same two
    // conflicts in the order they are stored, so its text is spelled out separately.
    const QByteArray conflicts = offload.originalPath.toUtf8()
        + "\tThis was an offloaded app — restore it from the Apps window’s Offloaded tab.\n"
        + occupied.originalPath.toUtf8() + '\t' + kSomethingThere.toUtf8() + '\n';

    const MoverTests::ToolRun preview =
        MoverTests::velmoraTool({ u"restore-points"_s, u"preview"_s, uuidText(point.id) });
    // Finding conflicts is the preview's job, so it ends with 0 even when every item has one.
    EXPECT_EQ(preview.exitCode, 0) << preview.err.toStdString();
    EXPECT_EQ(preview.out,
        occupied.originalPath.toUtf8() + '\t' + kSomethingThere.toUtf8() + '\n' + offload.originalPath.toUtf8()
            + "\tThis was an offloaded app — restore it from the Apps window’s Offloaded tab.\n");

    const MoverTests::ToolRun run = MoverTests::velmoraTool({ u"restore-points"_s, u"rollback"_s, u"latest"_s });
    // Both items stop at the conflict check, so the tool's own app step, which the recorder in
    // this process doesn't cover, is not reached. Since nothing was rolled back, the exit code is
    // 1.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(run.out, "Couldn’t roll anything back — 2 item(s) had a conflict.\n" + conflicts);
    EXPECT_EQ(pointIn(onDrive(), point.id)->status, RestorePointStatus::PartiallyRolledBack);

    // A rollback without a point and an id that can't be read are refused arguments and give 64. A
    // well-formed id that belongs to no point gives 1.
    EXPECT_EQ(MoverTests::velmoraTool({ u"restore-points"_s, u"rollback"_s }).exitCode, 64);
    EXPECT_EQ(MoverTests::velmoraTool({ u"restore-points"_s, u"preview"_s, u"nope"_s }).exitCode, 64);
    EXPECT_EQ(
        MoverTests::velmoraTool({ u"restore-points"_s, u"preview"_s, uuidText(QUuid::createUuid()) }).exitCode, 1);
    const MoverTests::ToolRun unknown =
        MoverTests::velmoraTool({ u"restore-points"_s, u"rollback"_s, uuidText(QUuid::createUuid()) });
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.out, "There's nothing to roll back right now.\n");
}

// A rollback whose drive went during the copy back leaves its move back cancelled, its folder
// still on the drive: that move back moved nothing, so "latest" never takes it (and never
// waits for it to settle), however often it is asked.
TEST_F(RollbackTest, LatestSkipsAMoveBackThatNeverHappened)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    const QString folder = home.file(u"Photos"_s);
    const QString copy = perMac() + u"/Relocated/Photos"_s;
    ASSERT_TRUE(MoverTests::writeText(copy + u"/a.jpg"_s, "photo"));
    ASSERT_TRUE(link(copy, folder));
    MoveManifest back;
    back.id = QUuid::createUuid();
    // The move back runs from the drive to the home, so the manifest's source is the copy and its
    // destination the folder. The item built below keeps the usual sense: its original path is the
    // folder in the home.
    back.src = copy;
    back.dstParent = home.path();
    back.finalDst = folder;
    back.startedAt = now.addSecs(-30);
    back.updatedAt = now.addSecs(-20);
    back.phase = MovePhase::Cancelled;
    back.lastError = u"NVMe disconnected during copy."_s;
    ASSERT_TRUE(ManifestStore::shared().save(back));
    RestorePointItem item;
    item.id = QUuid::createUuid();
    item.kind = RestoreItemKind::Folder;
    item.op = RestoreOp::MoveBack;
    item.originalPath = folder;
    item.relocatedPath = copy;
    item.symlinkAtOriginal = true;
    item.moveManifestID = back.id;
    RestorePoint point = pointOf({ item }, 30);
    point.trigger = RestoreTrigger::MoveBack;
    ASSERT_TRUE(store({ point }));

    // Asked twice with a reload in between, so a repair that made the item reversible again would
    // show up in the second round.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::optional<RollbackResult> result = rollBackLatest();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->message, RollbackResult::nothingToRollBack().message)
            << (result->conflicts.empty() ? std::string() : result->conflicts[0].message.toStdString());
        ASSERT_TRUE(reload());
    }
    EXPECT_EQ(linkTargetOf(folder), copy);
    EXPECT_EQ(readAll(copy + u"/a.jpg"_s), "photo");
    const std::optional<RestorePoint> kept = pointIn(onDrive(), point.id);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->items.size(), 1u);
    // The item stays in the point as a record, but it is no longer offered for a rollback.
    EXPECT_FALSE(kept->items[0].reversible);
}

// A folder moved by the real mover whose copy cannot come back (no rsync to be found, so the
// move back fails inside its enqueue): the folder's tree of links stays where it was, the
// point stays reversible, and a second rollback with rsync back brings the folder home.
TEST_F(RollbackTest, AFolderWhoseCopyCannotComeBackKeepsItsLinksAndStaysReversible)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    LocalFolderMover mover;
    TimeMachineManager &manager = TimeMachineManager::shared();
    manager.setFolderMoverForTesting(&mover);
    const QString folder = home.file(u"Projects/data"_s);
    ASSERT_TRUE(MoverTests::writeText(folder + u"/a.txt"_s, "alpha\n"));
    ASSERT_TRUE(MoverTests::writeNoise(folder + u"/deep/b.bin"_s, 100'000));
    const std::optional<QString> digest = digestOf(folder);
    ASSERT_TRUE(digest);
    const std::optional<QUuid> job =
        mover.enqueue(folder, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(job);
    ASSERT_TRUE(awaitPhase(mover, *job, MovePhase::Done));
    // The point must be closed and saved before rsync is taken away, so that the rollback alone is
    // affected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.openBatch() && !manager.isSettling(); }, kWaitMs));
    ASSERT_EQ(manager.points().size(), 1u);
    const RestorePoint point = manager.points()[0];

    // Gives rsync back when the test ends, also when a failed ASSERT returns early. The setting
    // belongs to the whole process, so tests that run later would otherwise find no rsync either.
    struct RsyncBack {
        ~RsyncBack()
        {
            RsyncSupport::setSystemCandidatesForTesting(std::nullopt);
            RsyncSupport::resetForTesting();
        }
    } rsyncBack;
    // The empty list leaves no system rsync to find. The reset comes after it, so that an earlier
    // probe's result is not used any longer.
    RsyncSupport::setSystemCandidatesForTesting(QStringList {});
    RsyncSupport::resetForTesting();
    const std::optional<RollbackResult> refused = rollBack(point.id);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->succeeded);
    EXPECT_EQ(refused->rolledBackCount, 0);
    ASSERT_EQ(refused->conflicts.size(), 1u);
    // The text of the failed enqueue reaches the result unchanged, as the item's conflict.
    EXPECT_EQ(refused->conflicts[0].message, PlatformTexts::rsyncRequiredText());
    // The place still leads to the data, through the links the move left.
    EXPECT_TRUE(QFileInfo(folder + u"/a.txt"_s).isSymLink()) << "the links were deleted";
    // Read through the link, so this shows that the copy on the drive is whole as well as that the
    // link is there.
    EXPECT_EQ(readAll(folder + u"/a.txt"_s), "alpha\n");
    EXPECT_EQ(QFileInfo(folder + u"/deep/b.bin"_s).size(), 100'000);
    const std::optional<RestorePoint> kept = pointIn(onDrive(), point.id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status, RestorePointStatus::PartiallyRolledBack);
    ASSERT_EQ(kept->items.size(), 1u);
    // Nothing came back, so the item must stay reversible; the second rollback of the same point
    // below depends on it.
    EXPECT_TRUE(kept->items[0].reversible);

    // The order matters: restore the candidates, drop the result that found nothing, then probe
    // again. The rollback is asked for only when that probe has ended.
    RsyncSupport::setSystemCandidatesForTesting(std::nullopt);
    RsyncSupport::resetForTesting();
    RsyncSupport::prewarm();
    ASSERT_TRUE(QTest::qWaitFor([] { return RsyncSupport::hasProbed(); }, kWaitMs));
    const std::optional<RollbackResult> again = rollBack(point.id);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->succeeded) << (again->conflicts.empty() ? std::string() : again->conflicts[0].message.toStdString());
    // Answered only once the copy is back: the folder is a real one at once.
    const QFileInfo info(folder + u"/a.txt"_s);
    EXPECT_TRUE(info.isFile() && !info.isSymLink());
    EXPECT_EQ(digestOf(folder), digest);
    EXPECT_EQ(pointIn(onDrive(), point.id)->status, RestorePointStatus::RolledBack);
}

// A rollback whose process is killed while the folder's copy comes back: the next start of the
// mover finishes the copy, and then the tree of links the rollback set aside beside the folder
// is gone too.
TEST_F(RollbackTest, AKilledRollbackLeavesNoSetAsideTreeOnceTheNextStartFinishesTheCopy)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    const QString folder = home.file(u"Projects/data"_s);
    std::optional<QString> digest;
    ASSERT_NO_FATAL_FAILURE(moveWithTheTool(folder, 300'000, digest));

    // The tool's rsync waits at `held` for `go`: the moment to kill it at.
    const QString held = home.file(u"rsync-held"_s);
    const QString go = home.file(u"rsync-go"_s);
    QProcess rollback;
    // The script creates the first file as a sign that the copy has been asked for, then loops
    // until the second one exists. This test never creates that second file, so the kill always
    // comes before any data is copied back.
    ASSERT_NO_FATAL_FAILURE(startRollback(rollback,
        ": >'" + QFile::encodeName(held) + "'\nwhile [ ! -e '" + QFile::encodeName(go)
            + "' ]; do sleep 0.05; done\nexec /usr/bin/rsync \"$@\"\n"));
    // Also ends when the tool has stopped on its own, so an early failure is reported at once with
    // the tool's output and not after a minute.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(held) || rollback.state() == QProcess::NotRunning; }, 60000));
    ASSERT_TRUE(QFile::exists(held)) << rollback.readAll().toStdString();
    // SIGKILL can't be caught, so the tool has no chance to put the set-aside tree back or remove
    // it.
    HomeProcesses::signalChild(rollback, SIGKILL);
    ASSERT_TRUE(rollback.waitForFinished(30000));
    const auto setAside = [&] {
        return QDir(QFileInfo(folder).path())
            .entryList({ u".data.vl-rollback-*"_s }, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    ASSERT_EQ(setAside().size(), 1) << "the rollback set nothing aside before its copy";

    // The next start: the mover takes the move back up and runs it to its end.
    const MoverTests::ToolRun next = MoverTests::velmoraTool({ u"mover"_s });
    EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
    const QFileInfo info(folder + u"/a.txt"_s);
    EXPECT_TRUE(info.isFile() && !info.isSymLink());
    EXPECT_EQ(digestOf(folder), digest);
    EXPECT_EQ(setAside(), QStringList()) << "the rollback's tree of links stayed";
}

// A rollback killed halfway through a file, as a crash kills it (its rsync too, with no time to
// clean up after itself): the next start finishes the copy, and the folder then holds the
// user's files and nothing else, a file of the user's named like an rsync temporary kept. So
// also when a copy from before temporaries had a folder of their own left one in the copy.
TEST_F(RollbackTest, AKilledRollbackLeavesNoRsyncTemporaryOnceTheNextStartFinishesTheCopy)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    const QString projects = home.file(u"Projects"_s);
    const QString folder = projects + u"/data"_s;
    // The name has the shape of an rsync temporary of b.bin: a dot, the file name and six
    // characters. It is written before the move, so it is part of the digest and has to come back
    // like any other file.
    const QString lookalike = folder + u"/deep/.b.bin.Kp3mZ8"_s;
    ASSERT_TRUE(MoverTests::writeText(lookalike, "mine\n", 0600));
    std::optional<QString> digest;
    ASSERT_NO_FATAL_FAILURE(moveWithTheTool(folder, 4'000'000, digest));
    // rsync's temporaries of b.bin anywhere beside or below the folder (the user's file and its
    // copies aside), links not followed; in a folder of their own they have no leading dot.
    const auto temporaries = [&] {
        QStringList found;
        // Six question marks match the six characters rsync adds to a temporary name. Links are
        // left out because a moved folder is full of them, and the user's file is told apart by
        // its name, wherever a copy of it lies.
        QDirIterator it(projects, { u".b.bin.??????"_s, u"b.bin.??????"_s },
            QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName() != QFileInfo(lookalike).fileName())
                found.append(path);
        }
        return found;
    };

    // The copy back is slowed down, so that it is killed with part of b.bin written.
    QProcess rollback;
    // Only calls that ask for overall progress are slowed. At 100 KiB per second the 4,000,000
    // bytes take about 39 seconds, which leaves ample time to catch the copy halfway.
    ASSERT_NO_FATAL_FAILURE(startRollback(rollback,
        "case \"$*\" in *--info=progress2*) exec /usr/bin/rsync --bwlimit=100 \"$@\" ;; esac\n"
        "exec /usr/bin/rsync \"$@\"\n"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList partial = temporaries();
            // Waiting for 32 KiB makes sure that the file is partly written and not merely
            // created. The second condition ends the wait if the tool stops early.
            return (!partial.isEmpty() && QFileInfo(partial.first()).size() >= 32 * 1024)
                || rollback.state() == QProcess::NotRunning;
        },
        60000));
    // If the tool had already ended, there would be no interrupted copy, and the checks below
    // would prove nothing.
    ASSERT_EQ(rollback.state(), QProcess::Running) << rollback.readAll().toStdString();
    // The child rsync has to die in the same way: left running, it could finish the file or remove
    // its temporary.
    MoverTests::killWithChildren(static_cast<pid_t>(rollback.processId()));
    ASSERT_TRUE(rollback.waitForFinished(30000));
    ASSERT_EQ(temporaries().size(), 1) << "not one temporary of b.bin at the kill: "
                                       << temporaries().join(u' ').toStdString();

    // What a copy from before left in the move back's staging: its temporary among the files.
    const QStringList staging =
        QDir(projects).entryList({ u".velmora-back-*"_s }, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    // Exactly one staging folder is expected, since its name is used to build the path of the
    // planted file.
    ASSERT_EQ(staging.size(), 1);
    // The planted name has the same shape as the user's lookalike beside it. The finished copy
    // must drop this one, which the moved folder never held, and keep the other, so the name alone
    // can't decide.
    const QString earlier = projects + u'/' + staging.first() + u"/deep/.b.bin.Qz81Wx"_s;
    ASSERT_TRUE(MoverTests::writeText(earlier, QByteArray(32 * 1024, 'x'), 0600));

    // The next start: the mover takes the move back up and runs it to its end.
    const MoverTests::ToolRun next = MoverTests::velmoraTool({ u"mover"_s });
    EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
    const QFileInfo info(folder + u"/a.txt"_s);
    EXPECT_TRUE(info.isFile() && !info.isSymLink());
    EXPECT_EQ(temporaries(), QStringList()) << "an rsync temporary stayed";
    QFile own(lookalike);
    EXPECT_TRUE(own.open(QIODevice::ReadOnly) && own.readAll() == "mine\n") << "the user's own file went";
    EXPECT_EQ(digestOf(folder), digest);
    // The staging folder and the set-aside tree both lie beside the folder under hidden names, so
    // the list includes hidden entries and may contain nothing but the folder itself.
    EXPECT_EQ(QDir(projects).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList { u"data"_s })
        << "something of the rollback's stayed beside the folder";
}

// As a user would with the tool: a folder moved, then the latest point rolled back. The tool
// says it rolled back only with the folder's data really back at its place.
TEST_F(RollbackTest, TheToolRollsAFolderBackOnlyWithItsDataBack)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    const QString folder = home.file(u"Projects/data"_s);
    std::optional<QString> digest;
    ASSERT_NO_FATAL_FAILURE(moveWithTheTool(folder, 100'000, digest));
    // The tool recorded the point from its own process, so the manager here learns of it only by
    // reading the drive.
    ASSERT_TRUE(reload());
    ASSERT_EQ(TimeMachineManager::shared().points().size(), 1u);

    const MoverTests::ToolRun run = MoverTests::velmoraTool({ u"restore-points"_s, u"rollback"_s, u"latest"_s });
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.out, "Rolled back 1 item. They’re on their way back to this Mac.\n");
    // Checked right after the tool ends, with no waiting: its message and exit code 0 must not
    // come before the data is home.
    const QFileInfo info(folder + u"/a.txt"_s);
    EXPECT_TRUE(info.isFile() && !info.isSymLink()) << "the folder's place was emptied";
    EXPECT_EQ(digestOf(folder), digest);
}

} // namespace
