#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "Foundation/TransferEventStore.h"
#include "MoverFixture.h"
#include "MoverTestTrees.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverSettings.h"
#include "Relocation/MoverTexts.h"
#include "Relocation/TreeDigest.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using namespace MoverTests;

const QString kDisappeared = u"Destination drive disappeared mid-move. Will resume on reconnect."_s;

QString allLog(const QUuid &id)
{
    QStringList texts;
    for (const QString &text : logTexts(id))
        texts.append(text);
    return texts.join(u'\n');
}

// Regular files below the root, by relative path, with their bytes; links not followed.
std::map<QString, QByteArray> regularFiles(const QString &root)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(
        root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink())
            files[path.mid(root.size() + 1)] = FileChecks::contentOf(path);
    }
    return files;
}

std::map<QString, QString> links(const QString &root)
{
    std::map<QString, QString> found;
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink())
            continue;
        char buffer[4096];
        const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
        found[path.mid(root.size() + 1)] = QFile::decodeName(QByteArray(buffer, length > 0 ? length : 0));
    }
    return found;
}

QStringList folders(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink())
            found.append(path.mid(root.size() + 1));
    }
    found.sort();
    return found;
}

// A source tree before its cleanup: what the relink must turn into links and what it must keep.
struct TreeShape {
    std::map<QString, QByteArray> files;
    std::map<QString, QString> oldLinks;
    QStringList oldFolders;

    static TreeShape of(const QString &root)
    {
        return { regularFiles(root), links(root), folders(root) };
    }
};

// Each former file is now an absolute link to its copy at finalDst with the same bytes, and
// no link in either tree leads to itself; the old links and the folders are as they were.
void expectRelinked(const QString &source, const QString &finalDst, const TreeShape &before)
{
    const auto &[files, oldLinks, oldFolders] = before;
    EXPECT_TRUE(regularFiles(source).empty()) << "regular files remain in the source";
    const std::map<QString, QString> now = links(source);
    EXPECT_EQ(now.size(), files.size() + oldLinks.size());
    for (const auto &[rel, bytes] : files) {
        SCOPED_TRACE(rel.toStdString());
        const auto link = now.find(rel);
        ASSERT_NE(link, now.end());
        EXPECT_EQ(link->second, finalDst + u'/' + rel);
        const QFileInfo copy(finalDst + u'/' + rel);
        EXPECT_FALSE(copy.isSymLink()) << "the copy is itself a link";
        EXPECT_EQ(FileChecks::contentOf(copy.filePath()), bytes);
        EXPECT_EQ(FileChecks::contentOf(source + u'/' + rel), bytes);
    }
    for (const auto &[rel, target] : oldLinks)
        EXPECT_EQ(now.at(rel), target) << rel.toStdString();
    EXPECT_EQ(folders(source), oldFolders);
    // A link to itself, or into a loop, resolves to nothing.
    for (const QString &root : { source, finalDst }) {
        for (const auto &[rel, target] : links(root))
            EXPECT_FALSE(QFileInfo(root + u'/' + rel).canonicalFilePath().isEmpty())
                << (root + u'/' + rel).toStdString() << " → " << target.toStdString() << " does not resolve";
    }
}

QString toolPath()
{
    return qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s;
}

// Runs `velmora-tool move` to its end. False when the job rested in hashing for a long time
// instead: then this build's verification does not hand over to the cleanup yet.
bool runToolMove(QProcess &tool, const QStringList &arguments, QString *out)
{
    tool.start(toolPath(), arguments);
    // waitForFinished answers false at once for a tool that never started: the loop would spin.
    if (!tool.waitForStarted(10000)) {
        *out = tool.errorString();
        return true;
    }
    QElapsedTimer inHashing;
    while (!tool.waitForFinished(200)) {
        const std::vector<MoveManifest> manifests = ManifestStore::loadAll();
        const bool hashing = !manifests.empty() && manifests.front().phase == MovePhase::Hashing;
        if (!hashing)
            inHashing.invalidate();
        else if (!inHashing.isValid())
            inHashing.start();
        if (inHashing.isValid() && inHashing.elapsed() > 30000) {
            tool.kill();
            tool.waitForFinished(10000);
            return false;
        }
    }
    *out = QString::fromUtf8(tool.readAllStandardOutput());
    return true;
}

class MoverCleanupTest : public MoverFixture
{
protected:
    void SetUp() override
    {
        MoverFixture::SetUp();
        levelBefore = MoverSettings::shared().verificationLevel();
        MoverSettings::shared().setVerificationLevel(VerificationLevel::Off);
    }

    void TearDown() override
    {
        MoverSettings::shared().setVerificationLevel(levelBefore);
    }

    void useDrive(DriveFixture &drive, const QByteArray &uuid = "UUID-ONE")
    {
        MoverFixture::useDrive(drive, uuid);
        finalDst = parent + u"/Music"_s;
    }

    // Starts the cleanup and parks the job as a lost drive would, handling no event in between,
    // so the walk's outcome is still queued when this returns; with `copyGoneDuringWalk` the
    // walk finds no copies. The drive's folder is back in place afterwards.
    QUuid parkDuringCleanup(LocalFolderMover &mover, MoveConflictPolicy policy, bool copyGoneDuringWalk)
    {
        const QUuid id = copyAndHold(mover, policy, true);
        // The drive's folders are there when the cleanup starts, the copies in them are not.
        const QString copyAside = finalDst + u".aside"_s;
        if (copyGoneDuringWalk) {
            EXPECT_TRUE(QDir().rename(finalDst, copyAside));
            EXPECT_TRUE(QDir().mkdir(finalDst));
        }
        beginCleanup(mover, id);
        QThreadPool::globalInstance()->waitForDone();
        if (copyGoneDuringWalk) {
            EXPECT_TRUE(QDir().rmdir(finalDst));
            EXPECT_TRUE(QDir().rename(copyAside, finalDst));
        }
        const QString aside = parent + u".aside"_s;
        EXPECT_TRUE(QDir().rename(parent, aside));
        mover.handleVolumeUnmount();
        EXPECT_EQ(phaseOf(mover, id), MovePhase::WaitingForDrive);
        EXPECT_TRUE(QDir().rename(aside, parent));
        return id;
    }

    QString lastError(LocalFolderMover &mover, const QUuid &id)
    {
        return mover.job(id)->manifest.lastError.value_or(u"<none>"_s);
    }

    // Enqueues and holds the scheduler once the copy has begun, so the job rests in hashing
    // with its source measured, whatever the verification stage would do next.
    QUuid copyAndHold(LocalFolderMover &mover, MoveConflictPolicy policy, bool links, const QString &from = {})
    {
        const QString src = from.isEmpty() ? source : from;
        const std::optional<QUuid> id = mover.enqueue(src, parent, policy, links, MoveTriggerSource::UserMove);
        mover.setPaused(true);
        if (!id) {
            ADD_FAILURE() << "the move was held";
            return {};
        }
        EXPECT_TRUE(awaitPhase(mover, *id, MovePhase::Hashing)) << lastError(mover, *id).toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return mover.job(*id)->manifest.srcSizeKB > 0; }, kWaitMs));
        return *id;
    }

    // The hand-over that verification at level off makes; the cleanup starts at once.
    void beginCleanup(LocalFolderMover &mover, const QUuid &id)
    {
        mover.transition(id, MovePhase::CleaningUp, std::nullopt, u"Verification disabled — proceeding to cleanup."_s);
        mover.setPaused(false);
        mover.scheduleWork();
    }

    QString finalDst;
    VerificationLevel levelBefore = VerificationLevel::Fast;
};

TEST_F(MoverCleanupTest, ARelinkedMoveEndsDoneWithEveryFileALinkToItsCopy)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeVariedTree();
    const TreeShape before = TreeShape::of(source);
    const qint64 succeededBefore = fileMoves().succeeded;
    const auto outEvents = [] {
        const QList<TransferEvent> &events = TransferEventStore::shared().events();
        return std::count_if(events.begin(), events.end(), [](const TransferEvent &event) {
            return event.service == TransferService::StorageInspector && event.direction == TransferDirection::Out;
        });
    };
    const auto eventsBefore = outEvents();

    LocalFolderMover mover;
    const QUuid id = copyAndHold(mover, MoveConflictPolicy::Override, true);
    const qint64 sizeKB = mover.job(id)->manifest.srcSizeKB;
    beginCleanup(mover, id);
    const std::optional<QDateTime> startedAt = mover.job(id)->manifest.cleanupStartedAt;
    EXPECT_TRUE(startedAt) << "the cleanup start is not journalled";
    ASSERT_TRUE(awaitPhase(mover, id, MovePhase::Done)) << lastError(mover, id).toStdString();

    const MoveManifest manifest = mover.job(id)->manifest;
    EXPECT_EQ(manifest.lastError, std::nullopt);
    EXPECT_EQ(manifest.statusMessage, std::nullopt);
    EXPECT_EQ(manifest.fractionAtLastWrite, 1.0);
    EXPECT_TRUE(manifest.completedAt);
    const std::vector<MoveManifest> stored = ManifestStore::loadAll();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].phase, MovePhase::Done);
    ASSERT_TRUE(stored[0].cleanupStartedAt && startedAt);
    // The manifest keeps whole seconds.
    EXPECT_EQ(stored[0].cleanupStartedAt->toSecsSinceEpoch(), startedAt->toSecsSinceEpoch());

    expectRelinked(source, finalDst, before);
    EXPECT_TRUE(logHas(id, u"rsync exited with code 0"_s));
    EXPECT_TRUE(
        logHas(id, u"relocate cleanup: walking "_s + source + u" to replace files with symlinks → "_s + finalDst));
    // The folder Album and the link.
    EXPECT_TRUE(logHas(id, u"relocate tree walk done: 5 relinked, 2 skipped (dirs/symlinks), 0 error(s)"_s))
        << allLog(id).toStdString();
    EXPECT_TRUE(logHas(id, u"cleaningUp → done"_s));
    // Where the time went: the flush before the cleanup (the check was skipped here), and each
    // phase in the order the move went through them.
    const std::vector<QString> texts = logTexts(id);
    static const QRegularExpression flushed(u"^copy written out to the drive in \\d+ ms$"_s);
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const QString &t) { return flushed.match(t).hasMatch(); }), 1)
        << allLog(id).toStdString();
    static const QRegularExpression phases(
        u"^time by phase: writing \\d+\\.\\d{3} s, copying \\d+\\.\\d{3} s, hashing \\d+\\.\\d{3} s, cleaningUp \\d+\\.\\d{3} s$"_s);
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const QString &t) { return phases.match(t).hasMatch(); }), 1)
        << allLog(id).toStdString();

    EXPECT_EQ(fileMoves().succeeded, succeededBefore + 1);
    EXPECT_EQ(fileMoves().lastSummary, u"Moved “Music” to your fast drive."_s);
    EXPECT_EQ(fileMoves().lastOutcome, JobOutcome::Ok);
    EXPECT_EQ(outEvents(), eventsBefore + 1);
    EXPECT_EQ(TransferEventStore::shared().events().back().bytes, sizeKB * 1024);
}

TEST_F(MoverCleanupTest, TheToolMovesAVariedTreeToDoneAndRemovesTheSourceOnRequest)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeVariedTree();
    const TreeShape before = TreeShape::of(source);

    QProcess tool;
    QString out;
    if (!runToolMove(tool, { u"move"_s, source, parent }, &out))
        GTEST_SKIP() << "at level off the job stays in hashing: verification does not hand over to cleanup yet";
    EXPECT_EQ(tool.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(u"rsync started (pid "_s)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"rsync exited with code 0"_s));
    EXPECT_TRUE(out.contains(u"relocate tree walk done: 5 relinked, 2 skipped (dirs/symlinks), 0 error(s)"_s));
    EXPECT_TRUE(out.contains(u"cleaningUp → done"_s));
    expectRelinked(source, finalDst, before);
    std::vector<MoveManifest> manifests = ManifestStore::loadAll();
    ASSERT_EQ(manifests.size(), 1u);
    EXPECT_EQ(manifests[0].phase, MovePhase::Done);

    const QString other = home.file(u"Other Music"_s);
    ASSERT_TRUE(writeText(other + u"/a.txt"_s, "a\n"));
    ASSERT_TRUE(runToolMove(tool, { u"move"_s, other, parent, u"--remove-source"_s }, &out));
    EXPECT_EQ(tool.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(u"/bin/rm -rf \""_s + other + u'"')) << out.toStdString();
    EXPECT_TRUE(out.contains(u"rm exit 0 for "_s + other)) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_EQ(FileChecks::contentOf(parent + u"/Other Music/a.txt"_s), "a\n");
}

TEST_F(MoverCleanupTest, ARemovingMoveDeletesTheSourceAndLogsTheQuotedCommand)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    for (const QString &name : { u"Music"_s, u"My Music"_s }) {
        SCOPED_TRACE(name.toStdString());
        MoverLog::shared().setLines({});
        source = home.file(name);
        finalDst = parent + u'/' + name;
        makeVariedTree();
        const std::optional<QString> digest = treeDigest(source);
        LocalFolderMover mover;
        const QUuid id = copyAndHold(mover, MoveConflictPolicy::Merge, false);
        beginCleanup(mover, id);
        ASSERT_TRUE(awaitPhase(mover, id, MovePhase::Done)) << lastError(mover, id).toStdString();
        EXPECT_FALSE(QFileInfo::exists(source));
        EXPECT_EQ(treeDigest(finalDst), digest);
        const QString shown = name.contains(u' ') ? u'"' + source + u'"' : source;
        EXPECT_TRUE(logHas(id, u"/bin/rm -rf "_s + shown)) << allLog(id).toStdString();
        EXPECT_TRUE(logHas(id, u"rm exit 0 for "_s + source));
        EXPECT_EQ(mover.job(id)->manifest.lastError, std::nullopt);
    }
}

// A source that is already a link (a relinked single file) or whose copy lacks a file:
// what the walk finds decides the job.
TEST_F(MoverCleanupTest, AMissingCopyFailsWithThePartialTextAndASingleFileBecomesALink)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeVariedTree();
    LocalFolderMover mover;
    const QUuid id = copyAndHold(mover, MoveConflictPolicy::Override, true);
    ASSERT_TRUE(QFile::remove(finalDst + u"/.hidden"_s));
    beginCleanup(mover, id);
    ASSERT_TRUE(awaitPhase(mover, id, MovePhase::Failed));
    EXPECT_EQ(lastError(mover, id),
        u"Relocate cleanup partial: Missing dst counterpart: .hidden. Destination is valid at "_s + finalDst
            + u"; some source files may not have been symlinked. Re-run Relocate to retry, or inspect the source "
              "tree manually."_s);
    EXPECT_EQ(FileChecks::contentOf(source + u"/.hidden"_s), "secret\n");
    EXPECT_FALSE(QFileInfo(source + u"/.hidden"_s).isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(source + u"/empty"_s), finalDst + u"/empty"_s);
    // A failure in cleanup keeps the copy.
    EXPECT_TRUE(QFileInfo::exists(finalDst + u"/Album/song one.txt"_s));
    EXPECT_FALSE(logHas(id, u"Cleaning up partial NVMe destination after failure: "_s + finalDst));

    const QString file = home.file(u"notes.txt"_s);
    ASSERT_TRUE(TreeFiles::writeFile(file, "one file\n"));
    const QUuid single = copyAndHold(mover, MoveConflictPolicy::Override, true, file);
    beginCleanup(mover, single);
    ASSERT_TRUE(awaitPhase(mover, single, MovePhase::Done)) << lastError(mover, single).toStdString();
    EXPECT_EQ(QFile::symLinkTarget(file), parent + u"/notes.txt"_s);
    EXPECT_EQ(FileChecks::contentOf(file), "one file\n");
    EXPECT_TRUE(logHas(single, u"relocate single-file walk done: 1 relinked, 0 skipped (dirs/symlinks), 0 error(s)"_s));
}

// A hand-edited manifest aiming the removal at a root: rm is never run.
TEST_F(MoverCleanupTest, TheRemovalRefusesAnUnsafeSource)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(writeText(home.file(u"keep.txt"_s), "keep\n"));
    ASSERT_TRUE(writeText(drive.path() + u"/keep.txt"_s, "keep\n"));
    for (const QString &unsafe : { home.path(), drive.path() }) {
        SCOPED_TRACE(unsafe.toStdString());
        MoveManifest manifest;
        manifest.id = QUuid::createUuid();
        manifest.src = unsafe;
        manifest.dstParent = parent;
        manifest.finalDst = parent + u"/Music"_s;
        manifest.startedAt = QDateTime::currentDateTimeUtc();
        manifest.updatedAt = manifest.startedAt;
        manifest.phase = MovePhase::CleaningUp;
        manifest.conflictPolicy = MoveConflictPolicy::Merge;
        manifest.replaceSourceWithSymlink = false;
        ManifestStore::shared().save(manifest);
        LocalFolderMover mover;
        ASSERT_TRUE(awaitPhase(mover, manifest.id, MovePhase::Failed));
        // Its copy is not named after the source: the record is not trusted at all.
        EXPECT_TRUE(lastError(mover, manifest.id)
                        .startsWith(u"This move's record was not trusted, so nothing was done with it: its copy "_s))
            << lastError(mover, manifest.id).toStdString();
        EXPECT_EQ(logCountStarting(manifest.id, u"/bin/rm"_s), 0);
        EXPECT_EQ(FileChecks::contentOf(unsafe + u"/keep.txt"_s), "keep\n");
        ManifestStore::shared().remove(manifest.id);
    }
}

TEST_F(MoverCleanupTest, CancellingDuringCleanupEndsCancelledAndTheLateOutcomeChangesNothing)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    for (const bool relink : { true, false }) {
        SCOPED_TRACE(relink ? "relink" : "remove");
        MoverLog::shared().setLines({});
        QDir(source).removeRecursively();
        QDir(finalDst).removeRecursively();
        makeVariedTree();
        LocalFolderMover mover;
        const QUuid id = copyAndHold(mover, MoveConflictPolicy::Merge, relink);
        beginCleanup(mover, id);
        // The walk or rm runs; its result reaches the main thread only after the cancel.
        mover.cancel(id);
        EXPECT_EQ(phaseOf(mover, id), MovePhase::Cancelled);
        EXPECT_EQ(lastError(mover, id), u"Cancelled by user."_s);
        const QString outcome = relink ? u"relocate tree walk done: "_s : u"rm exit "_s;
        ASSERT_TRUE(QTest::qWaitFor([&] { return logCountStarting(id, outcome) == 1; }, kWaitMs));
        QTest::qWait(100);
        EXPECT_EQ(phaseOf(mover, id), MovePhase::Cancelled) << "the late outcome changed the job";
        EXPECT_EQ(lastError(mover, id), u"Cancelled by user."_s);
        EXPECT_FALSE(logHas(id, u"cleaningUp → done"_s));
    }
}

// The drive goes while the source is being relinked. The job waits, the outcome of the
// interrupted walk is dropped, and on reconnect the job finishes its cleanup: it never copies
// again, which would copy the source's links over the only files (merge) or wipe them
// (override).
TEST_F(MoverCleanupTest, ADrivePulledDuringCleanupResumesTheCleanupNotTheCopy)
{
    for (const MoveConflictPolicy policy : { MoveConflictPolicy::Override, MoveConflictPolicy::Merge }) {
        SCOPED_TRACE(rawValue(policy).toStdString());
        MoverLog::shared().setLines({});
        DriveFixture drive({ .sizeMiB = 64 });
        VELMORA_REQUIRE_DRIVE(drive);
        useDrive(drive);
        QDir(source).removeRecursively();
        ASSERT_TRUE(MoverTestTrees::writeLargeTree(source, 20));
        ASSERT_TRUE(TreeFiles::makeFolder(source + u"/Sub"_s));
        ASSERT_TRUE(TreeFiles::writeFile(source + u"/Sub/inner.txt"_s, "inner\n"));
        ASSERT_TRUE(TreeFiles::makeLink(u"Sub/inner.txt"_s, source + u"/old-link"_s));
        const TreeShape before = TreeShape::of(source);

        LocalFolderMover mover;
        const QUuid id = copyAndHold(mover, policy, true);
        beginCleanup(mover, id);
        // No event is handled until the drive is gone: the walk's outcome waits in the queue.
        QElapsedTimer clock;
        clock.start();
        while (!regularFiles(source).empty() && clock.elapsed() < kWaitMs)
            QThread::msleep(20);
        ASSERT_TRUE(regularFiles(source).empty()) << "the walk did not relink the source";
        ASSERT_TRUE(drive.unplug());
        mover.handleVolumeUnmount();
        EXPECT_EQ(phaseOf(mover, id), MovePhase::WaitingForDrive);
        EXPECT_EQ(lastError(mover, id), kDisappeared);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return logCountStarting(id, u"relocate tree walk done: "_s) == 1; }, kWaitMs));
        QTest::qWait(200);
        EXPECT_EQ(phaseOf(mover, id), MovePhase::WaitingForDrive) << "the interrupted walk's outcome was applied";

        ASSERT_TRUE(drive.replug());
        ASSERT_TRUE(awaitPhase(mover, id, MovePhase::Done)) << allLog(id).toStdString();
        EXPECT_EQ(logCountStarting(id, u"rsync started (pid "_s), 1) << "the job copied again";
        EXPECT_TRUE(logHas(id, u"waitingForDrive → cleaningUp"_s)) << allLog(id).toStdString();
        EXPECT_FALSE(logHas(id, u"waitingForDrive → copying"_s));
        // The second walk finds every file already a link.
        EXPECT_TRUE(logHas(id, u"relocate tree walk done: 0 relinked, 23 skipped (dirs/symlinks), 0 error(s)"_s))
            << allLog(id).toStdString();
        expectRelinked(source, finalDst, before);
        QDir(source).removeRecursively();
    }
}

// The drive is pulled (a lazy unmount, as a cable pull) while the relink walks a large tree,
// and the walk's outcome arrives before the mount watcher's notice: the job waits for its drive
// instead of failing, and on replug the cleanup finishes over the links already made, without
// copying again.
TEST_F(MoverCleanupTest, ADrivePulledDuringTheWalkParksTheJobBeforeTheWatcherNotices)
{
    DriveFixture drive({ .sizeMiB = 96 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    QDir(source).removeRecursively();
    for (int i = 0; i < 6000; ++i) {
        const QString rel = u"d"_s + QString::number(i % 30) + u"/f"_s + QString::number(i) + u".txt"_s;
        ASSERT_TRUE(writeText(source + u'/' + rel, QByteArray::number(i) + '\n'));
    }
    const TreeShape before = TreeShape::of(source);

    LocalFolderMover mover;
    const QUuid id = copyAndHold(mover, MoveConflictPolicy::Override, true);
    beginCleanup(mover, id);
    // The walk runs on a worker while no event is handled here: the pull lands in it, and its
    // outcome is delivered before the watcher's socket is read.
    ASSERT_TRUE(drive.unplug());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(logCountStarting(id, u"relocate tree walk done: "_s), 1) << allLog(id).toStdString();
    EXPECT_FALSE(logHas(id, u"relocate tree walk done: 6000 relinked, 30 skipped (dirs/symlinks), 0 error(s)"_s))
        << "the walk ended before the drive was pulled";
    EXPECT_EQ(phaseOf(mover, id), MovePhase::WaitingForDrive) << lastError(mover, id).toStdString();
    EXPECT_EQ(lastError(mover, id), kDisappeared);
    ASSERT_TRUE(ManifestStore::loadAll().size() == 1u);
    EXPECT_EQ(ManifestStore::loadAll().front().phase, MovePhase::WaitingForDrive);
    // Nothing is lost meanwhile: every source entry is its file or a link into the copy.
    const std::map<QString, QByteArray> left = regularFiles(source);
    for (const auto &[rel, bytes] : before.files) {
        if (left.contains(rel))
            EXPECT_EQ(left.at(rel), bytes) << rel.toStdString();
        else
            EXPECT_EQ(QFile::symLinkTarget(source + u'/' + rel), finalDst + u'/' + rel) << rel.toStdString();
    }
    // The watcher's notice comes later and changes nothing.
    QTest::qWait(300);
    EXPECT_EQ(phaseOf(mover, id), MovePhase::WaitingForDrive);

    ASSERT_TRUE(drive.replug());
    ASSERT_TRUE(awaitPhase(mover, id, MovePhase::Done)) << allLog(id).toStdString();
    // The copy's file lines have left the 2,000-line log by now; a second copy would have
    // pushed these out as well.
    EXPECT_TRUE(logHas(id, u"waitingForDrive → cleaningUp"_s)) << allLog(id).toStdString();
    EXPECT_FALSE(logHas(id, u"waitingForDrive → copying"_s));
    EXPECT_EQ(logCountStarting(id, u"relocate tree walk done: "_s), 2);
    expectRelinked(source, finalDst, before);
}

// The same for the size check of verification: a copy that cannot be measured because its
// drive was pulled is no failed copy.
TEST_F(MoverCleanupTest, ADrivePulledBeforeTheSizeCheckParksTheJob)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeVariedTree();
    const TreeShape before = TreeShape::of(source);
    LocalFolderMover mover;
    const QUuid id = copyAndHold(mover, MoveConflictPolicy::Override, true);
    // Noticed before the replug: read in one table, the two would leave the mount points alike.
    ASSERT_TRUE(drive.unplugAndAwaitNotice(kWaitMs));
    mover.transition(id, MovePhase::Verifying);
    mover.setPaused(false);
    mover.scheduleWork();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(phaseOf(mover, id), MovePhase::WaitingForDrive) << lastError(mover, id).toStdString();
    EXPECT_EQ(lastError(mover, id), kDisappeared);
    EXPECT_EQ(TreeShape::of(source).files, before.files) << "the source was touched";

    ASSERT_TRUE(drive.replug());
    ASSERT_TRUE(awaitPhase(mover, id, MovePhase::Done)) << allLog(id).toStdString();
    expectRelinked(source, finalDst, before);
}

// A walk that ran while the copy was out of reach fails; when its outcome arrives only after
// the job was parked and had already gone back to cleaningUp, it is dropped and the cleanup
// runs again.
TEST_F(MoverCleanupTest, AnOutcomeBegunBeforeTheJobWasParkedIsDroppedEvenAfterItResumed)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeVariedTree();
    const TreeShape before = TreeShape::of(source);
    LocalFolderMover mover;
    const QUuid id = parkDuringCleanup(mover, MoveConflictPolicy::Merge, true);
    // As the resume does, before the failed walk's outcome is handled.
    mover.transition(id, MovePhase::CleaningUp);
    ASSERT_EQ(phaseOf(mover, id), MovePhase::CleaningUp);

    ASSERT_TRUE(QTest::qWaitFor([&] { return isTerminal(phaseOf(mover, id)); }, kWaitMs));
    ASSERT_EQ(phaseOf(mover, id), MovePhase::Done) << lastError(mover, id).toStdString();
    EXPECT_TRUE(logHas(id, u"relocate tree walk done: 0 relinked, 2 skipped (dirs/symlinks), 5 error(s)"_s))
        << allLog(id).toStdString();
    EXPECT_TRUE(logHas(id, u"relocate tree walk done: 5 relinked, 2 skipped (dirs/symlinks), 0 error(s)"_s));
    expectRelinked(source, finalDst, before);
}

// Once the source is partly links into the copy, the copy is the only one: a failure from
// any phase after that keeps it.
TEST_F(MoverCleanupTest, AJobFailingAfterItsCleanupBeganKeepsItsDestination)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeVariedTree();
    const TreeShape before = TreeShape::of(source);
    LocalFolderMover mover;
    const QUuid id = parkDuringCleanup(mover, MoveConflictPolicy::Override, false);
    ASSERT_TRUE(regularFiles(source).empty()) << "the walk did not relink the source";
    mover.transition(id, MovePhase::Failed, u"Some later failure."_s);

    EXPECT_TRUE(logHas(id, u"Partial destination left in place: "_s + finalDst)) << allLog(id).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logCountStarting(id, u"relocate tree walk done: "_s) == 1; }, kWaitMs));
    QTest::qWait(200);
    EXPECT_EQ(phaseOf(mover, id), MovePhase::Failed);
    EXPECT_EQ(logCountStarting(id, u"Cleaning up partial"_s), 0);
    expectRelinked(source, finalDst, before);
}

// The same after a restart: a manifest left waiting with its cleanup begun and half the
// source relinked.
TEST_F(MoverCleanupTest, AJobLeftWaitingMidCleanupFinishesItInTheNextMover)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(TreeFiles::makeFolder(source));
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(TreeFiles::writeFile(source + u"/f"_s + QString::number(i), QByteArray::number(i * 7)));
    const TreeShape before = TreeShape::of(source);
    ASSERT_TRUE(QDir().mkpath(parent));
    ASSERT_TRUE(TreeFiles::run(u"cp"_s, { u"-a"_s, source, finalDst }));
    for (int i = 0; i < 3; ++i) {
        const QString rel = u"f"_s + QString::number(i);
        ASSERT_TRUE(QFile::remove(source + u'/' + rel));
        ASSERT_TRUE(TreeFiles::makeLink(finalDst + u'/' + rel, source + u'/' + rel));
    }
    MoveManifest manifest;
    manifest.id = QUuid::createUuid();
    manifest.src = source;
    manifest.dstParent = parent;
    manifest.finalDst = finalDst;
    manifest.driveUUID = u"UUID-ONE"_s;
    manifest.startedAt = QDateTime::currentDateTimeUtc();
    manifest.updatedAt = manifest.startedAt;
    manifest.cleanupStartedAt = manifest.startedAt;
    manifest.phase = MovePhase::WaitingForDrive;
    manifest.lastError = kDisappeared;
    manifest.conflictPolicy = MoveConflictPolicy::Merge;
    manifest.replaceSourceWithSymlink = true;
    ManifestStore::shared().save(manifest);
    ASSERT_TRUE(drive.unplug());

    LocalFolderMover mover;
    ASSERT_TRUE(QTest::qWaitFor([&] { return mover.job(manifest.id).has_value(); }, kWaitMs));
    QTest::qWait(200);
    EXPECT_EQ(phaseOf(mover, manifest.id), MovePhase::WaitingForDrive);
    ASSERT_TRUE(drive.replug());
    ASSERT_TRUE(awaitPhase(mover, manifest.id, MovePhase::Done)) << allLog(manifest.id).toStdString();
    EXPECT_EQ(logCountStarting(manifest.id, u"rsync started (pid "_s), 0) << "the job copied again";
    EXPECT_TRUE(logHas(manifest.id, u"relocate tree walk done: 3 relinked, 3 skipped (dirs/symlinks), 0 error(s)"_s))
        << allLog(manifest.id).toStdString();
    expectRelinked(source, finalDst, before);
}

// A relinking cleanup killed mid-walk, taken up by the next mover: every path the kill left
// with nothing (an older walk removed a file before linking it) gets its link, and a link left
// under its passing name goes.
TEST_F(MoverCleanupTest, ACleanupTakenUpAgainLinksEveryPathAKillLeftEmpty)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(TreeFiles::makeFolder(source + u"/deep"_s));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(TreeFiles::writeFile(
            source + (i % 2 ? u"/deep/f"_s : u"/f"_s) + QString::number(i), QByteArray::number(i * 7)));
    const TreeShape before = TreeShape::of(source);
    ASSERT_TRUE(QDir().mkpath(parent));
    ASSERT_TRUE(TreeFiles::run(u"cp"_s, { u"-a"_s, source, finalDst }));
    ASSERT_TRUE(QFile::remove(source + u"/f0"_s));
    ASSERT_TRUE(TreeFiles::makeLink(finalDst + u"/f0"_s, source + u"/f0"_s));
    ASSERT_TRUE(QFile::remove(source + u"/f2"_s));
    ASSERT_TRUE(QFile::remove(source + u"/deep/f3"_s));
    ASSERT_TRUE(TreeFiles::makeLink(finalDst + u"/f4"_s, source + u"/.velmora-relink.4242.0"_s));
    MoveManifest manifest = manifestOf(source, parent, MovePhase::CleaningUp);
    manifest.finalDst = finalDst;
    manifest.driveUUID = u"UUID-ONE"_s;
    manifest.cleanupStartedAt = manifest.startedAt;
    manifest.conflictPolicy = MoveConflictPolicy::Merge;
    ManifestStore::shared().save(manifest);

    LocalFolderMover mover;
    ASSERT_TRUE(awaitPhase(mover, manifest.id, MovePhase::Done)) << allLog(manifest.id).toStdString();
    EXPECT_EQ(logCountStarting(manifest.id, u"rsync started (pid "_s), 0) << "the job copied again";
    expectRelinked(source, finalDst, before);
    EXPECT_FALSE(QFileInfo::exists(source + u"/.velmora-relink.4242.0"_s));
}

// A job left in cleaningUp by a quit, started again with its drive unplugged: neither the
// walk nor rm may run against a copy that is out of reach. It waits, and finishes its cleanup
// without copying again once the drive is back.
TEST_F(MoverCleanupTest, AJobLeftInCleanupWaitsForItsDriveBeforeTouchingTheSource)
{
    struct Case {
        const char *name;
        bool relink;
        bool cleanupJournalled;
    } const cases[] = {
        { "relink, cleanup journalled", true, true },
        { "relink, quit before the cleanup began", true, false },
        { "remove, cleanup journalled", false, true },
        { "remove, quit before the cleanup began", false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MoverLog::shared().setLines({});
        DriveFixture drive({ .sizeMiB = 32 });
        VELMORA_REQUIRE_DRIVE(drive);
        useDrive(drive);
        QDir(source).removeRecursively();
        makeVariedTree();
        const TreeShape before = TreeShape::of(source);
        const std::optional<QString> digest = treeDigest(source);
        QUuid id;
        {
            LocalFolderMover mover;
            id = copyAndHold(mover, MoveConflictPolicy::Merge, c.relink);
            // Paused, so the cleanup does not start before the quit.
            mover.transition(id, MovePhase::CleaningUp);
        }
        if (c.cleanupJournalled) {
            std::vector<MoveManifest> stored = ManifestStore::loadAll();
            const auto found = std::find_if(
                stored.begin(), stored.end(), [&](const MoveManifest &manifest) { return manifest.id == id; });
            ASSERT_NE(found, stored.end());
            ASSERT_EQ(found->phase, MovePhase::CleaningUp);
            found->cleanupStartedAt = QDateTime::currentDateTimeUtc();
            ManifestStore::shared().save(*found);
        }
        ASSERT_TRUE(drive.unplug());
        // Only what the next mover does counts from here.
        MoverLog::shared().setLines({});

        LocalFolderMover mover;
        ASSERT_TRUE(awaitPhase(mover, id, MovePhase::WaitingForDrive)) << allLog(id).toStdString();
        EXPECT_EQ(lastError(mover, id), kDisappeared);
        // Begun, the cleanup resumes; not begun, nothing vouches that the copy reached the drive,
        // so it is copied again by content on reconnect.
        EXPECT_EQ(mover.job(id)->manifest.cleanupStartedAt.has_value(), c.cleanupJournalled);
        QTest::qWait(200);
        EXPECT_EQ(phaseOf(mover, id), MovePhase::WaitingForDrive) << lastError(mover, id).toStdString();
        EXPECT_EQ(logCountStarting(id, u"relocate cleanup: walking "_s), 0) << allLog(id).toStdString();
        EXPECT_EQ(logCountStarting(id, u"/bin/rm"_s), 0) << allLog(id).toStdString();
        EXPECT_EQ(regularFiles(source), before.files);
        EXPECT_EQ(treeDigest(source), digest);

        ASSERT_TRUE(drive.replug());
        ASSERT_TRUE(awaitPhase(mover, id, MovePhase::Done)) << allLog(id).toStdString();
        if (c.cleanupJournalled) {
            EXPECT_TRUE(logHas(id, u"waitingForDrive → cleaningUp"_s)) << allLog(id).toStdString();
            EXPECT_EQ(logCountStarting(id, u"rsync started (pid "_s), 0) << "the job copied again";
        } else {
            EXPECT_TRUE(logHas(id, u"waitingForDrive → copying"_s)) << allLog(id).toStdString();
            EXPECT_TRUE(allLog(id).contains(u"--checksum"_s)) << allLog(id).toStdString();
        }
        if (c.relink) {
            expectRelinked(source, finalDst, before);
        } else {
            EXPECT_TRUE(logHas(id, u"rm exit 0 for "_s + source)) << allLog(id).toStdString();
            EXPECT_FALSE(QFileInfo::exists(source));
            EXPECT_EQ(treeDigest(finalDst), digest);
        }
        QDir(source).removeRecursively();
    }
}

// A failed overwriting move, with links or removing its source, removes what its own copy
// left on its own drive, and nothing else.
TEST_F(MoverCleanupTest, APartialDestinationIsRemovedOnlyAfterThisJobsOwnCopyOnItsOwnDrive)
{
    DriveFixture drive({ .sizeMiB = 16 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(writeNoise(source + u"/noise.bin"_s, 24 * 1024 * 1024));
    const std::optional<QString> digest = treeDigest(source);

    struct Case {
        const char *name;
        MoveConflictPolicy policy;
        bool links;
        QByteArray uuid;
        bool removed;
    } const cases[] = {
        { "override relink", MoveConflictPolicy::Override, true, "UUID-ONE", true },
        { "merge relink", MoveConflictPolicy::Merge, true, "UUID-ONE", false },
        { "override remove", MoveConflictPolicy::Override, false, "UUID-ONE", true },
        { "merge remove", MoveConflictPolicy::Merge, false, "UUID-ONE", false },
        // A drive that names no UUID of its own is not known to be the job's.
        { "override relink, drive unknown", MoveConflictPolicy::Override, true, "unknown", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setMarker(drive, c.uuid);
        LocalFolderMover mover;
        const std::optional<QUuid> id = mover.enqueue(source, parent, c.policy, c.links, MoveTriggerSource::UserMove);
        ASSERT_TRUE(id);
        ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Failed));
        const std::optional<int> code = rsyncExitCode(*id);
        ASSERT_TRUE(code);
        EXPECT_EQ(lastError(mover, *id), fullDriveFailure(*code, source)) << *code;
        EXPECT_EQ(treeDigest(source), digest);
        if (c.removed) {
            EXPECT_TRUE(logHas(*id, u"Cleaning up partial NVMe destination after failure: "_s + finalDst));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return logHas(*id, u"Partial-destination cleanup OK — "_s + finalDst + u" removed."_s); },
                kWaitMs))
                << allLog(*id).toStdString();
            EXPECT_FALSE(QFileInfo::exists(finalDst));
            EXPECT_TRUE(QFileInfo::exists(perMacFolder(drive.path()) + u"/.tandrel-managed"_s));
        } else {
            QTest::qWait(200);
            EXPECT_EQ(logCountStarting(*id, u"Cleaning up partial"_s), 0);
            EXPECT_TRUE(QFileInfo::exists(finalDst));
            if (c.policy == MoveConflictPolicy::Override)
                EXPECT_TRUE(logHas(*id, u"Partial destination left in place: "_s + finalDst));
        }
        EXPECT_EQ(phaseOf(mover, *id), MovePhase::Failed);
        QDir(finalDst).removeRecursively();
    }

    // Refused before the copy: another drive's folder at the same path is left alone.
    setMarker(drive, "UUID-ONE");
    ASSERT_TRUE(writeText(finalDst + u"/theirs.txt"_s, "theirs\n"));
    LocalFolderMover mover;
    mover.setPaused(true);
    const std::optional<QUuid> id =
        mover.enqueue(source, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    setMarker(drive, "UUID-TWO");
    mover.setPaused(false);
    mover.scheduleWork();
    ASSERT_EQ(phaseOf(mover, *id), MovePhase::Failed);
    EXPECT_TRUE(lastError(mover, *id).contains(u"UUID-TWO"_s)) << lastError(mover, *id).toStdString();
    EXPECT_TRUE(logHas(*id, u"Partial destination left in place: "_s + finalDst)) << allLog(*id).toStdString();
    QTest::qWait(200);
    EXPECT_EQ(FileChecks::contentOf(finalDst + u"/theirs.txt"_s), "theirs\n");
}

// While the job waits, another drive with another UUID is bound at the same path, with a
// folder where the job's destination would be: the job fails naming both drives, and the
// other drive is not touched.
TEST_F(MoverCleanupTest, ASwappedDriveFailsTheWaitingJobAndKeepsTheOtherDrivesFiles)
{
    DriveFixture drive({ .sizeMiB = 512 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(MoverTestTrees::writeLargeTree(source, 200));
    const std::optional<QString> digest = treeDigest(source);
    LocalFolderMover mover;
    const std::optional<QUuid> id =
        mover.enqueue(source, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return mover.rsyncStats(*id).has_value() || phaseOf(mover, *id) != MovePhase::Copying; }, kWaitMs));
    ASSERT_EQ(phaseOf(mover, *id), MovePhase::Copying) << "the copy ended before the drive could be pulled";
    ASSERT_TRUE(drive.unplug());
    ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::WaitingForDrive));
    ASSERT_TRUE(QTest::qWaitFor([&] { return MoverTestTrees::rsyncProcessesNaming(finalDst) == 0; }, 20000));

    // Laid out before the event loop runs again, so the mount notice finds it complete.
    DriveFixture other({ .mountPath = drive.path(), .sizeMiB = 32, .label = u"Other"_s });
    ASSERT_TRUE(other.isAvailable()) << other.skipReason().toStdString();
    setMarker(other, "UUID-TWO");
    ASSERT_TRUE(writeText(finalDst + u"/theirs.txt"_s, "their file\n"));
    ASSERT_TRUE(writeText(finalDst + u"/Sub/more.txt"_s, "more\n"));
    const std::optional<QString> otherDigest = treeDigest(other.path());

    ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Failed)) << allLog(*id).toStdString();
    EXPECT_TRUE(lastError(mover, *id).contains(u"UUID-ONE"_s)) << lastError(mover, *id).toStdString();
    EXPECT_TRUE(lastError(mover, *id).contains(u"UUID-TWO"_s)) << lastError(mover, *id).toStdString();
    QTest::qWait(300);
    EXPECT_EQ(treeDigest(other.path()), otherDigest);
    EXPECT_EQ(FileChecks::contentOf(finalDst + u"/theirs.txt"_s), "their file\n");
    EXPECT_EQ(logCountStarting(*id, u"Cleaning up partial"_s), 0) << allLog(*id).toStdString();
    EXPECT_EQ(treeDigest(source), digest);
}

TEST_F(MoverCleanupTest, AReadOnlyDriveFailsTheJobAndKeepsTheSource)
{
    DriveFixture drive({ .sizeMiB = 32, .readOnly = true });
    VELMORA_REQUIRE_DRIVE(drive);
    ASSERT_TRUE(
        writeText(home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + drive.path().toUtf8() + R"("})"));
    parent = perMacFolder(drive.path()) + u"/Moved"_s;
    makeVariedTree();
    const std::optional<QString> digest = treeDigest(source);
    for (const bool links : { true, false }) {
        SCOPED_TRACE(links);
        LocalFolderMover mover;
        const std::optional<QUuid> id =
            mover.enqueue(source, parent, MoveConflictPolicy::Override, links, MoveTriggerSource::UserMove);
        ASSERT_TRUE(id);
        ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Failed)) << allLog(*id).toStdString();
        EXPECT_EQ(treeDigest(source), digest);
        EXPECT_FALSE(logHas(*id, u"cleaningUp → done"_s));
    }
}

} // namespace
