// What the move arrows and the row's Delete refuse on real folders and a real drive: a second
// move of a folder a move is still working on, a delete of its source or copy, names whose
// bytes are not UTF-8, and a merge where a folder stands in place of a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoverTexts.h"
#include "Relocation/TreeDigest.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TreeFiles.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;
using Color = TwoPaneWindowModel::ToastColor;
using DeleteResult = std::pair<bool, QString>;

class TwoPaneMoveGuardsTest : public TwoPaneDriveTest
{
protected:
    void SetUp() override
    {
        TwoPaneDriveTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_home = QDir::homePath();
        m_model = makeModel();
        pairAt(*m_model, m_home + u"/Work"_s, perMac() + u"/Work"_s);
    }
    void TearDown() override
    {
        m_model.reset();
        TwoPaneDriveTest::TearDown();
    }

    // A folder of many small files, old enough for the recent-write guard.
    void plantTree(const QString &name, int files = 400)
    {
        QStringList names { name + u'/', name + u"/sub/"_s };
        for (int i = 0; i < files; ++i)
            names.append(name + (i % 2 ? u"/sub/f"_s : u"/f"_s) + QString::number(i));
        plantOld(m_home + u"/Work"_s, names);
        for (int i = 0; i < files; i += 50)
            ASSERT_TRUE(TreeFiles::writeFile(
                m_home + u"/Work/"_s + name + (i % 2 ? u"/sub/f"_s : u"/f"_s) + QString::number(i), QByteArray(4096, 'x')));
    }

    void select(Side side, const QString &name)
    {
        m_model->reloadPane(side);
        m_model->setSelected(true, name, side);
    }

    // The one job the model started since `before` was taken.
    std::optional<QUuid> newJob(const QSet<QUuid> &before) const
    {
        const QSet<QUuid> added = m_model->tierJobIDs - before;
        if (added.size() != 1)
            return std::nullopt;
        return *added.begin();
    }

    // Ticks the left pane's item alone and merges it to the right: the move's job.
    std::optional<QUuid> mergeRight(const QString &name)
    {
        m_model->clearSelection(Side::Left);
        select(Side::Left, name);
        const QSet<QUuid> before = m_model->tierJobIDs;
        m_model->startMove(Side::Left, Side::Right, false, false);
        return newJob(before);
    }

    // Runs `step` on the main thread as soon as the job enters `phase`, before the mover takes
    // its next step: the job's own later events are queued behind it.
    void onPhase(const QUuid &id, MovePhase phase, std::function<void()> step)
    {
        auto pending = std::make_shared<std::function<void()>>(std::move(step));
        // Already there (the queueing may have started it): the step comes next all the same.
        if (const std::optional<MoveJob> job = LocalFolderMover::shared().job(id); job && job->manifest.phase == phase) {
            QMetaObject::invokeMethod(m_model.get(), std::exchange(*pending, {}), Qt::QueuedConnection);
            return;
        }
        QObject::connect(&LocalFolderMover::shared(), &LocalFolderMover::jobTransitioned, m_model.get(),
            [this, id, phase, pending](const QUuid &job, MovePhase, MovePhase to) {
                if (job != id || to != phase || !*pending)
                    return;
                QMetaObject::invokeMethod(m_model.get(), std::exchange(*pending, {}), Qt::QueuedConnection);
            });
    }

    QString m_home;
    std::unique_ptr<TwoPaneWindowModel> m_model;
};

// A second Move or Relocate of a ticked folder while its first one copies or verifies is
// refused at once with the mover's text, asks nothing and starts nothing; the first ends done
// with the whole tree on the drive.
TEST_F(TwoPaneMoveGuardsTest, PressingMoveAgainWhileTheFirstRunsIsRefusedAndNothingIsLost)
{
    const struct {
        const char *name;
        MovePhase phase;
        bool relocate;
    } cases[] = {
        { "MoveWhileCopying", MovePhase::Copying, false },
        { "MoveWhileVerifying", MovePhase::Verifying, false },
        { "RelocateWhileCopying", MovePhase::Copying, true },
        { "RelocateWhileVerifying", MovePhase::Verifying, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QString source = m_home + u"/Work/"_s + name;
        const QString copy = perMac() + u"/Work/"_s + name;
        plantTree(name);
        const std::optional<QString> digest = treeDigest(source);
        ASSERT_TRUE(digest);
        m_model->clearSelection(Side::Left);
        select(Side::Left, name);
        const QSet<QUuid> before = m_model->tierJobIDs;
        m_model->startMove(Side::Left, Side::Right, true, c.relocate);
        const std::optional<QUuid> first = newJob(before);
        ASSERT_TRUE(first) << m_model->statusMessage().value_or(QString()).toStdString();
        // The ticked item stays ticked.
        EXPECT_TRUE(m_model->leftSelection().contains(name));

        bool pressed = false;
        bool asked = false;
        bool bothThere = false;
        std::optional<QString> toast;
        Color color = Color::Secondary;
        QSet<QUuid> afterSecond;
        onPhase(*first, c.phase, [&] {
            const std::optional<MoveJob> job = LocalFolderMover::shared().job(*first);
            ASSERT_TRUE(job);
            ASSERT_EQ(job->manifest.phase, c.phase);
            select(Side::Left, name);
            EXPECT_TRUE(m_model->leftSelection().contains(name));
            m_model->startMove(Side::Left, Side::Right, true, c.relocate);
            // A user told that the copy exists would accept its replacement.
            asked = m_model->moveConfirmRequest.has_value();
            if (asked)
                m_model->confirmReplace(*m_model->moveConfirmRequest);
            toast = m_model->statusMessage();
            color = m_model->statusColor();
            afterSecond = m_model->tierJobIDs;
            bothThere = QFileInfo(source).isDir() && !QFileInfo(source).isSymLink()
                && (c.phase == MovePhase::Copying || QFileInfo(copy).isDir());
            pressed = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return pressed; }, 120000));
        EXPECT_FALSE(asked) << "the copy under way was offered for replacement";
        EXPECT_EQ(toast, MoverTexts::busyPathMessage(source, source, copy));
        EXPECT_EQ(color, Color::Orange);
        EXPECT_EQ(afterSecond, m_model->tierJobIDs);
        EXPECT_EQ(afterSecond.size(), before.size() + 1) << "a second job was started";
        EXPECT_TRUE(bothThere) << "the original or its copy went while the first move ran";

        ASSERT_TRUE(awaitPhase(*first, MovePhase::Done))
            << LocalFolderMover::shared().job(*first)->manifest.lastError.value_or(QString()).toStdString();
        EXPECT_EQ(treeDigest(copy), digest);
        if (c.relocate) {
            // Its files are links into the copy.
            EXPECT_TRUE(QFileInfo(source + u"/sub/f1"_s).isSymLink());
            EXPECT_EQ(QFileInfo(source + u"/sub/f1"_s).canonicalFilePath(), QFileInfo(copy + u"/sub/f1"_s).canonicalFilePath());
        } else {
            EXPECT_FALSE(QFileInfo::exists(source));
        }
    }
}

// From the moment a move exists until it ends, the row's Delete refuses its source, its copy,
// anything inside them and a folder holding them, and deletes nothing.
TEST_F(TwoPaneMoveGuardsTest, DeleteRefusesTheSourceAndTheCopyOfAMoveUnderWay)
{
    const QString source = m_home + u"/Work/Site"_s;
    const QString copy = perMac() + u"/Work/Site"_s;
    plantTree(u"Site"_s);
    const std::optional<QString> digest = treeDigest(source);
    const std::optional<QUuid> job = mergeRight(u"Site"_s);
    ASSERT_TRUE(job);

    const auto refused = [&](Side side, const QString &parent, const QString &name, bool folder) {
        SCOPED_TRACE((parent + u'/' + name).toStdString());
        const TwoPaneWindowModel::PendingDelete item { QUuid::createUuid(), side, parent, name, folder, false };
        const DeleteResult result = awaitFuture(m_model->performDelete(item));
        EXPECT_FALSE(result.first);
        EXPECT_EQ(result.second,
            u"“"_s + name + u"” is part of a move still under way (from "_s + source + u" to "_s + copy
                + u"), so it was not deleted. Nothing was changed. Try again once that move has ended."_s);
        EXPECT_TRUE(QFileInfo::exists(parent + u'/' + name));
    };
    // Just queued: its source is the move's already.
    refused(Side::Left, m_home + u"/Work"_s, u"Site"_s, true);
    bool checked = false;
    onPhase(*job, MovePhase::Verifying, [&] {
        refused(Side::Right, perMac() + u"/Work"_s, u"Site"_s, true);
        refused(Side::Right, copy + u"/sub"_s, u"f1"_s, false);
        refused(Side::Right, perMac(), u"Work"_s, true);
        refused(Side::Left, source, u"f0"_s, false);
        checked = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked; }, 120000));
    ASSERT_TRUE(awaitPhase(*job, MovePhase::Done))
        << LocalFolderMover::shared().job(*job)->manifest.lastError.value_or(QString()).toStdString();
    EXPECT_EQ(treeDigest(copy), digest);
    // Ended, the copy is the user's to delete.
    const TwoPaneWindowModel::PendingDelete item {
        QUuid::createUuid(), Side::Right, perMac() + u"/Work"_s, u"Site"_s, true, false
    };
    EXPECT_EQ(awaitFuture(m_model->performDelete(item)), (DeleteResult { true, u"Deleted Site."_s }));
    EXPECT_FALSE(QFileInfo::exists(copy));
}

// A relocated folder's copy is what its links at the original place stand on: Delete refuses it,
// and a folder holding it, with a text that says so, and every link still reads its file.
TEST_F(TwoPaneMoveGuardsTest, DeleteRefusesACopyTheOriginalStillLinksTo)
{
    const QString source = m_home + u"/Work/Linked"_s;
    const QString copy = perMac() + u"/Work/Linked"_s;
    plantTree(u"Linked"_s, 40);
    const std::optional<QString> digest = treeDigest(source);
    m_model->clearSelection(Side::Left);
    select(Side::Left, u"Linked"_s);
    const QSet<QUuid> before = m_model->tierJobIDs;
    m_model->startMove(Side::Left, Side::Right, false, true);
    if (m_model->moveConfirmRequest)
        m_model->confirmReplace(*m_model->moveConfirmRequest);
    const std::optional<QUuid> job = newJob(before);
    ASSERT_TRUE(job);
    ASSERT_TRUE(awaitPhase(*job, MovePhase::Done))
        << LocalFolderMover::shared().job(*job)->manifest.lastError.value_or(QString()).toStdString();
    ASSERT_TRUE(QFileInfo(source + u"/sub/f1"_s).isSymLink());

    for (const auto &[parent, name] : { std::pair { perMac() + u"/Work"_s, u"Linked"_s }, std::pair { perMac(), u"Work"_s } }) {
        SCOPED_TRACE(name.toStdString());
        const TwoPaneWindowModel::PendingDelete item { QUuid::createUuid(), Side::Right, parent, name, true, false };
        const DeleteResult result = awaitFuture(m_model->performDelete(item));
        EXPECT_FALSE(result.first);
        EXPECT_EQ(result.second,
            u"“"_s + name + u"” is or holds the copy of a relocated folder, "_s + copy
                + u", which its original place still links to: deleting it would leave those links broken and take "
                  u"the only copy of its files. It was not deleted. Move that folder back first."_s);
    }
    EXPECT_EQ(treeDigest(copy), digest);
    EXPECT_EQ(QFileInfo(source + u"/sub/f1"_s).canonicalFilePath(), QFileInfo(copy + u"/sub/f1"_s).canonicalFilePath());
}

// A move parked by a pulled drive still owns its source: Delete refuses it until the move has
// ended, which it does once the drive is back.
TEST_F(TwoPaneMoveGuardsTest, DeleteRefusesTheSourceOfAMoveParkedForItsDrive)
{
    const QString source = m_home + u"/Work/Parked"_s;
    plantTree(u"Parked"_s);
    const std::optional<QString> digest = treeDigest(source);
    const std::optional<QUuid> job = mergeRight(u"Parked"_s);
    ASSERT_TRUE(job);
    bool pulled = false;
    onPhase(*job, MovePhase::Copying, [&] { pulled = m_drive.unplugAndAwaitNotice(60000); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pulled; }, 120000));
    ASSERT_TRUE(awaitPhase(*job, MovePhase::WaitingForDrive))
        << rawValue(LocalFolderMover::shared().job(*job)->manifest.phase).toStdString();
    const TwoPaneWindowModel::PendingDelete item { QUuid::createUuid(), Side::Left, m_home + u"/Work"_s, u"Parked"_s, true, false };
    const DeleteResult result = awaitFuture(m_model->performDelete(item));
    EXPECT_FALSE(result.first);
    EXPECT_TRUE(result.second.startsWith(u"“Parked” is part of a move still under way"_s)) << result.second.toStdString();
    EXPECT_EQ(treeDigest(source), digest);
    ASSERT_TRUE(m_drive.replug());
    ASSERT_TRUE(awaitPhase(*job, MovePhase::Done))
        << LocalFolderMover::shared().job(*job)->manifest.lastError.value_or(QString()).toStdString();
    EXPECT_EQ(treeDigest(perMac() + u"/Work/Parked"_s), digest);
}

// Two names that read alike on screen, one of them with a byte that is not UTF-8: each row is
// its own item, Delete takes exactly the chosen one, and Move takes the valid one alone while
// the other is refused before anything happens.
TEST_F(TwoPaneMoveGuardsTest, NamesThatAreNotUtf8AreTheirOwnItemsForDeleteAndMove)
{
    const QString work = m_home + u"/Work"_s;
    const QByteArray rawName("a\xff" "b");
    const QByteArray validName("a\xef\xbf\xbd" "b");
    const auto plantBoth = [&] {
        for (const QByteArray &name : { rawName, validName }) {
            const QByteArray folder = QFile::encodeName(work) + '/' + name;
            ASSERT_TRUE(::mkdir(folder.constData(), 0755) == 0 || errno == EEXIST);
            ASSERT_TRUE(TreeFiles::writeFile(folder + "/who", name == rawName ? "raw" : "valid"));
        }
    };
    const auto present = [&](const QByteArray &name) {
        struct stat facts {};
        return ::lstat((QFile::encodeName(work) + '/' + name).constData(), &facts) == 0;
    };
    // The listed entry of each; the one that is not UTF-8 has a name with no plain UTF-8 form.
    const auto entryOf = [&](bool raw) -> std::optional<FolderEntry> {
        m_model->reloadPane(Side::Left);
        for (const FolderEntry &entry : m_model->leftEntries()) {
            if (entry.name.startsWith(u'a') && entry.name.endsWith(u'b') && entry.name.size() == 3
                && entry.name.isValidUtf16() != raw)
                return entry;
        }
        return std::nullopt;
    };
    plantBoth();
    const std::optional<FolderEntry> raw = entryOf(true);
    const std::optional<FolderEntry> valid = entryOf(false);
    ASSERT_TRUE(raw && valid);
    EXPECT_NE(raw->name, valid->name);
    EXPECT_EQ(displayedNativeName(raw->name), valid->name);
    EXPECT_EQ(m_model->leftEntries().size(), 2);

    // Ticking one ticks it alone; moving it is refused before anything happens.
    m_model->setSelected(true, raw->name, Side::Left);
    EXPECT_EQ(m_model->leftSelection().size(), 1);
    m_model->startMove(Side::Left, Side::Right, false, false);
    EXPECT_EQ(m_model->statusMessage(),
        u"“a\uFFFDb” has a name that isn't valid UTF-8, so it can't be moved exactly. Rename it, then try again. Nothing was changed."_s);
    EXPECT_EQ(m_model->statusColor(), Color::Orange);
    EXPECT_TRUE(m_model->tierJobIDs.isEmpty());

    // The valid one moves, and only it.
    m_model->clearSelection(Side::Left);
    m_model->setSelected(true, valid->name, Side::Left);
    m_model->startMove(Side::Left, Side::Right, false, false);
    EXPECT_EQ(m_model->statusMessage(), u"Queued 1 merge transfer. Progress shown above."_s);
    ASSERT_TRUE(awaitTrackedFinished(*m_model));
    EXPECT_EQ(FileChecks::contentOf(perMac() + u"/Work/"_s + valid->name + u"/who"_s), "valid");
    EXPECT_FALSE(present(validName));
    ASSERT_TRUE(present(rawName));

    // Delete takes the chosen one of the two, whichever it is.
    plantBoth();
    for (const bool deleteRaw : { true, false }) {
        SCOPED_TRACE(deleteRaw ? "raw" : "valid");
        const std::optional<FolderEntry> chosen = entryOf(deleteRaw);
        ASSERT_TRUE(chosen);
        m_model->requestDelete(Side::Left, *chosen);
        ASSERT_TRUE(m_model->pendingDelete());
        const DeleteResult result = awaitFuture(m_model->performDelete(*m_model->pendingDelete()));
        EXPECT_EQ(result, (DeleteResult { true, u"Deleted a\uFFFDb."_s }));
        m_model->clearPendingDelete();
        EXPECT_FALSE(present(deleteRaw ? rawName : validName));
        EXPECT_TRUE(present(deleteRaw ? validName : rawName));
        plantBoth();
    }
}

// A merge where a folder stands in place of a source file, or a file in place of a source
// folder, is refused before anything is copied, naming the item: the destination is as it was
// and the source stays.
TEST_F(TwoPaneMoveGuardsTest, AMergeOverAFolderWhereAFileGoesSaysWhatConflictsAndChangesNothing)
{
    const struct {
        const char *name;
        QStringList source;
        QStringList destination;
        QString relative;
        bool folderAtSource;
    } cases[] = {
        { "FolderOverFile", { u"notes/a.txt"_s, u"notes/deep/b.txt"_s, u"notes/deep/x"_s },
            { u"notes/a.txt"_s, u"notes/deep/x/inside.txt"_s, u"notes/extra.txt"_s }, u"deep/x"_s, false },
        { "FileOverFolder", { u"notes/a.txt"_s, u"notes/pics/p.jpg"_s },
            { u"notes/pics"_s, u"notes/extra.txt"_s }, u"pics"_s, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString left = m_home + u"/Work/"_s + QString::fromLatin1(c.name);
        const QString right = perMac() + u"/Work/"_s + QString::fromLatin1(c.name);
        for (const QString &file : c.source)
            ASSERT_TRUE(CloudHome::writeFile(left + u'/' + file, file.toUtf8()));
        for (const QString &file : c.destination)
            ASSERT_TRUE(CloudHome::writeFile(right + u'/' + file, "old " + file.toUtf8()));
        const std::optional<QString> sourceDigest = treeDigest(left + u"/notes"_s);
        const std::optional<QString> destinationDigest = treeDigest(right + u"/notes"_s);
        m_model->jump(Side::Left, left);
        ASSERT_TRUE(m_model->isPaired());
        m_model->clearSelection(Side::Left);
        select(Side::Left, u"notes"_s);
        const QSet<QUuid> before = m_model->tierJobIDs;
        m_model->startMove(Side::Left, Side::Right, false, false);
        const std::optional<QUuid> job = newJob(before);
        ASSERT_TRUE(job);
        ASSERT_TRUE(awaitPhase(*job, MovePhase::Failed))
            << rawValue(LocalFolderMover::shared().job(*job)->manifest.phase).toStdString();
        EXPECT_EQ(LocalFolderMover::shared().job(*job)->manifest.lastError,
            MoverTexts::typeConflictMessage(left + u"/notes"_s, right + u"/notes"_s, c.relative, c.folderAtSource));
        EXPECT_EQ(treeDigest(right + u"/notes"_s), destinationDigest) << "the destination was changed";
        EXPECT_EQ(treeDigest(left + u"/notes"_s), sourceDigest) << "the source was changed";
    }
}

} // namespace
