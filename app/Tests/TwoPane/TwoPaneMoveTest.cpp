// The move arrows on real folders: the request's refusals, the mirrored destination, the link
// shortcut, the replace confirmation and the queueing through the real mover onto a real drive.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoverSettings.h"
#include "Support/TreeFiles.h"
#include "Transfers/PairHistory.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;
using Color = TwoPaneWindowModel::ToastColor;

// What a case lambda needs from the running test. The lambdas stand outside the fixture class, so
// the model and timers come to them by reference and the two roots, the home folder and the drive,
// as strings. The references hold only while the test body runs, so a case must not keep them.
struct MoveContext {
    TwoPaneWindowModel &model;
    ManualTimers &timers;
    QString home;
    QString perMac;
};

// One row of the table: a sentence that names the case and the steps that play it. The steps
// return nothing because gtest's ASSERT macros need a void function; a failed one leaves the
// lambda, and with it the rest of that case.
struct MoveCase {
    const char *name;
    std::function<void(MoveContext &)> run;

    // gtest finds this by argument-dependent lookup when it prints the parameter. Without it a
    // failing case would be shown as a dump of the struct's bytes.
    friend void PrintTo(const MoveCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Turns the tracked job ids into "source -> destination parent" lines that a case can compare in
// one go. An id the mover doesn't know adds no line, so the result can be shorter than the id set.
QStringList trackedSources(const TwoPaneWindowModel &model)
{
    QStringList sources;
    for (const QUuid &id : model.tierJobIDs) {
        if (const std::optional<MoveJob> job = LocalFolderMover::shared().job(id))
            sources.append(job->manifest.src + u" -> "_s + job->manifest.dstParent);
    }
    // The ids sit in a QSet, whose iteration order is not fixed. Sorting makes the result
    // comparable, so an expected list with several entries has to be written in sorted order too.
    sources.sort();
    return sources;
}

// Lists the pane afresh before ticking, because the cases plant their items on disk behind the
// model's back. It takes no tick away itself: the names are added one by one.
void select(TwoPaneWindowModel &model, Side side, const QStringList &names)
{
    model.reloadPane(side);
    for (const QString &name : names)
        model.setSelected(true, name, side);
}

// Each row runs as a test of its own with a new fixture and model, so a row pairs its own panes
// and plants its own items and may not count on anything an earlier row did.
const MoveCase kMoveCases[] = {
    { "a move lands in the mirrored folder, whatever the other pane shows",
        [](MoveContext &c) {
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            // A trailing slash in a planted name makes a folder, any other name a file. They are
            // planted as old so that the recent-write guard has no reason to hold the move.
            TwoPaneDriveTest::plantOld(c.home + u"/Work/a/b"_s, { u"x/"_s, u"x/notes.txt"_s });
            // Inside the pair scope: the panes stay paired, the right one at its root.
            c.model.jump(Side::Left, c.home + u"/Work/a/b"_s);
            ASSERT_TRUE(c.model.isPaired());
            select(c.model, Side::Left, { u"x"_s });
            // The last two arguments choose the transfer: false, false is a merge; true, false is
            // a move that replaces the destination; a true in the last place makes it a
            // relocation.
            c.model.startMove(Side::Left, Side::Right, false, false);
            EXPECT_EQ(c.model.statusMessage(), u"Queued 1 merge transfer. Progress shown above."_s);
            EXPECT_EQ(c.model.statusColor(), Color::Green);
            // The part of the left path below its pair root is carried over to the right root:
            // Work/a/b less Work leaves a/b, so the parent on the drive is Work/a/b although the
            // right pane still shows Work. The item's own name is not part of that parent.
            EXPECT_EQ(trackedSources(c.model),
                QStringList { c.home + u"/Work/a/b/x -> "_s + c.perMac + u"/Work/a/b"_s });
            // The status text only says that the job was queued. What lies on disk can be checked
            // only after the tracked jobs have ended.
            ASSERT_TRUE(TwoPaneDriveTest::awaitTrackedFinished(c.model));
            EXPECT_TRUE(QFileInfo::exists(c.perMac + u"/Work/a/b/x/notes.txt"_s));
            EXPECT_FALSE(QFileInfo::exists(c.home + u"/Work/a/b/x"_s));
            const PairRecord &recorded = c.model.pairHistory().records().front();
            EXPECT_EQ(recorded.kind, PairKind::Merge);
            // The history keeps the two pair roots, not the a/b folders the item really travelled
            // between.
            EXPECT_EQ(recorded.leftPath, c.home + u"/Work"_s);
            EXPECT_EQ(recorded.rightPath, c.perMac + u"/Work"_s);
        } },
    { "at the left root the destination is the right root, moving right to left too",
        [](MoveContext &c) {
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            TwoPaneDriveTest::plantOld(c.perMac + u"/Work"_s, { u"back/"_s, u"back/a.txt"_s });
            select(c.model, Side::Right, { u"back"_s });
            // The sides are swapped and the right pane stands at its root, so nothing is left to
            // append and the destination parent is exactly the left root.
            c.model.startMove(Side::Right, Side::Left, true, false);
            EXPECT_EQ(c.model.statusMessage(), u"Queued 1 move (replace destination) transfer. Progress shown above."_s);
            EXPECT_EQ(trackedSources(c.model), QStringList { c.perMac + u"/Work/back -> "_s + c.home + u"/Work"_s });
            ASSERT_TRUE(TwoPaneDriveTest::awaitTrackedFinished(c.model));
            EXPECT_TRUE(QFileInfo::exists(c.home + u"/Work/back/a.txt"_s));
            EXPECT_EQ(c.model.pairHistory().records().front().kind, PairKind::Move);
        } },
    { "a folder beside the root with a longer name unpairs, and nothing moves",
        [](MoveContext &c) {
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            // "Workshop" begins with the letters of "Work", so a bare text prefix test would take
            // it for a folder inside the pair root. The root has to match as whole path
            // components.
            TwoPaneDriveTest::plantOld(c.home + u"/Workshop"_s, { u"bench/"_s });
            c.model.jump(Side::Left, c.home + u"/Workshop"_s);
            // The jump alone ends the pairing here, so the request that follows meets the refusal
            // for unpaired panes, in red.
            EXPECT_FALSE(c.model.isPaired());
            select(c.model, Side::Left, { u"bench"_s });
            c.model.startMove(Side::Left, Side::Right, false, false);
            EXPECT_EQ(c.model.statusMessage(),
                u"Pair the two panes first. Click the Pair button in the middle column once both sides point at folders with the same name."_s);
            EXPECT_EQ(c.model.statusColor(), Color::Red);
            EXPECT_TRUE(c.model.tierJobIDs.isEmpty());
            EXPECT_TRUE(QFileInfo::exists(c.home + u"/Workshop/bench"_s));
        } },
    { "a decomposed spelling of the root is another folder: the request unpairs",
        [](MoveContext &c) {
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Caf\u00e9"_s, c.perMac + u"/Caf\u00e9"_s);
            // The pair root spells its last letter as the single character U+00E9, this path as a
            // plain e followed by the combining accent U+0301. Both look the same on screen, but
            // they are different strings and are taken as different folders.
            const QString decomposed = c.home + u"/Cafe\u0301/sub"_s;
            TwoPaneDriveTest::plantOld(decomposed, { u"item/"_s });
            c.model.jump(Side::Left, decomposed);
            // Unlike the jump to Workshop, this one leaves the pairing in place. It is the move
            // request that finds the path outside the root, refuses and unpairs, which is why the
            // pairing is checked both before and after it.
            ASSERT_TRUE(c.model.isPaired());
            select(c.model, Side::Left, { u"item"_s });
            c.model.startMove(Side::Left, Side::Right, false, false);
            EXPECT_EQ(c.model.statusMessage(),
                u"Source pane has navigated outside its pair root. Repaired — please pair again if you still want this transfer."_s);
            EXPECT_EQ(c.model.statusColor(), Color::Orange);
            EXPECT_FALSE(c.model.isPaired());
            EXPECT_TRUE(c.model.tierJobIDs.isEmpty());
        } },
    { "links to the mirrored path by a relative and a ./ target are removed, nothing moves",
        [](MoveContext &c) {
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            TwoPaneDriveTest::plantOld(c.perMac + u"/Work"_s, { u"rel/"_s, u"rel/keep.txt"_s, u"dot/"_s });
            // Neither link spells the mirrored path literally: one climbs out of the home folder
            // with "../", the other has a "./" in the middle. Comparing the raw target text with
            // the expected path would miss both.
            const QString relative = QDir(c.home + u"/Work"_s).relativeFilePath(c.perMac + u"/Work/rel"_s);
            // Makes sure that the first link really is a relative one; with an absolute target the
            // case would pass without testing it.
            ASSERT_TRUE(relative.startsWith(u"../"_s));
            ASSERT_TRUE(TreeFiles::makeLink(relative, c.home + u"/Work/rel"_s));
            ASSERT_TRUE(TreeFiles::makeLink(c.perMac + u"/./Work/dot"_s, c.home + u"/Work/dot"_s));
            select(c.model, Side::Left, { u"rel"_s, u"dot"_s });
            // Created after the ticking, whose reload would otherwise be open to the count. Only
            // listings from the request onwards are recorded.
            QSignalSpy listed(&c.model, &TwoPaneWindowModel::paneListed);
            c.model.startMove(Side::Left, Side::Right, true, false);
            EXPECT_EQ(c.model.statusMessage(),
                u"Removed 2 source symlinks already pointing at the destination — no data needed to move."_s);
            EXPECT_EQ(c.model.statusColor(), Color::Green);
            EXPECT_FALSE(QFileInfo(c.home + u"/Work/rel"_s).isSymLink());
            EXPECT_FALSE(QFileInfo(c.home + u"/Work/dot"_s).isSymLink());
            // Only the link itself may go. A removal that followed it would delete the data on the
            // drive.
            EXPECT_TRUE(QFileInfo::exists(c.perMac + u"/Work/rel/keep.txt"_s));
            EXPECT_TRUE(c.model.tierJobIDs.isEmpty());
            // Although this is the replacing kind of move and both destinations exist, no question
            // is due: once the links are gone, no item is left that could replace anything.
            EXPECT_FALSE(c.model.moveConfirmRequest.has_value());
            // The timers are driven by hand, so the delay can be pinned to the millisecond:
            // nothing is listed at 799, and one more makes 800, when two listings arrive.
            c.timers.advance(std::chrono::milliseconds(799));
            EXPECT_EQ(listed.count(), 0);
            c.timers.advance(std::chrono::milliseconds(1));
            EXPECT_EQ(listed.count(), 2);
        } },
    { "a link to somewhere else moves like any item; the report counts the removed one",
        [](MoveContext &c) {
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            TwoPaneDriveTest::plantOld(c.perMac + u"/Work"_s, { u"there/"_s });
            TwoPaneDriveTest::plantOld(c.home, { u"Elsewhere/"_s, u"Work/plain/"_s, u"Work/plain/p.txt"_s });
            ASSERT_TRUE(TreeFiles::makeLink(c.perMac + u"/Work/there"_s, c.home + u"/Work/there"_s));
            ASSERT_TRUE(TreeFiles::makeLink(c.home + u"/Elsewhere"_s, c.home + u"/Work/away"_s));
            // Three items with three different ends: "there" links to its own mirrored path and is
            // removed, "away" links elsewhere and is handed to the mover, "plain" is an ordinary
            // folder and moves.
            select(c.model, Side::Left, { u"there"_s, u"away"_s, u"plain"_s });
            c.model.startMove(Side::Left, Side::Right, false, false);
            // The mover takes no link for a source: that move ends at once, and the report says so.
            std::optional<QString> linkRefusal;
            // No event loop runs between the request and this search, so the failed job is found
            // only if the mover refused it within the call itself.
            for (const QUuid &id : c.model.tierJobIDs) {
                const std::optional<MoveJob> job = LocalFolderMover::shared().job(id);
                if (job && job->manifest.src.endsWith(u"/away"_s) && job->manifest.phase == MovePhase::Failed)
                    linkRefusal = job->manifest.lastError;
            }
            ASSERT_TRUE(linkRefusal);
            // Both "away" and "plain" have a tracked job, yet the text counts one as queued: the
            // job that failed at once is reported under "Not started" with the mover's own reason,
            // and turns the toast orange.
            EXPECT_EQ(c.model.statusMessage(),
                u"Queued 1 merge transfer; also removed 1 stale source symlink already pointing at the destination. Progress shown above.\nNot started: "_s
                    + *linkRefusal);
            EXPECT_EQ(c.model.statusColor(), Color::Orange);
            // The extra parentheses keep the preprocessor from splitting the list at its commas.
            // The entries are in sorted order, "away" before "plain".
            EXPECT_EQ(trackedSources(c.model),
                (QStringList { c.home + u"/Work/away -> "_s + c.perMac + u"/Work"_s,
                    c.home + u"/Work/plain -> "_s + c.perMac + u"/Work"_s }));
            EXPECT_FALSE(QFileInfo(c.home + u"/Work/there"_s).isSymLink());
            ASSERT_TRUE(TwoPaneDriveTest::awaitTrackedFinished(c.model));
            EXPECT_TRUE(QFileInfo::exists(c.perMac + u"/Work/plain/p.txt"_s));
            // The folder behind the link is still there: handing the link to the mover must not
            // touch what it points to.
            EXPECT_TRUE(QFileInfo(c.home + u"/Elsewhere"_s).isDir());
        } },
    { "relocate keeps a link that already is the relocation",
        [](MoveContext &c) {
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            TwoPaneDriveTest::plantOld(c.perMac + u"/Work"_s, { u"done/"_s, u"done/d.txt"_s });
            ASSERT_TRUE(TreeFiles::makeLink(c.perMac + u"/Work/done"_s, c.home + u"/Work/done"_s));
            select(c.model, Side::Left, { u"done"_s });
            // The same kind of link that a move removes is kept here, since a link to the copy on
            // the drive is the very state that a relocation ends in.
            c.model.startMove(Side::Left, Side::Right, true, true);
            EXPECT_EQ(c.model.statusMessage(),
                u"Kept 1 source symlink already pointing at the destination — already relocated, nothing to move."_s);
            EXPECT_EQ(c.model.statusColor(), Color::Green);
            EXPECT_TRUE(QFileInfo(c.home + u"/Work/done"_s).isSymLink());
            // The existence check follows links, so it also proves that the kept link still leads
            // to the data.
            EXPECT_TRUE(QFileInfo::exists(c.home + u"/Work/done/d.txt"_s));
            EXPECT_TRUE(c.model.tierJobIDs.isEmpty());
        } },
    { "merge onto existing items never asks and keeps the extras",
        [](MoveContext &c) {
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            TwoPaneDriveTest::plantOld(c.home + u"/Work"_s, { u"m/"_s, u"m/new.txt"_s });
            TwoPaneDriveTest::plantOld(c.perMac + u"/Work"_s, { u"m/"_s, u"m/extra.txt"_s });
            select(c.model, Side::Left, { u"m"_s });
            c.model.startMove(Side::Left, Side::Right, false, false);
            EXPECT_FALSE(c.model.moveConfirmRequest.has_value());
            // An existing destination is mentioned but the toast stays green, because a merge
            // takes nothing away. The replacing move further down reports the same situation in
            // orange.
            EXPECT_EQ(c.model.statusMessage(),
                u"Queued 1 merge transfer; 1 had pre-existing destination. Progress shown above."_s);
            EXPECT_EQ(c.model.statusColor(), Color::Green);
            ASSERT_TRUE(TwoPaneDriveTest::awaitTrackedFinished(c.model));
            EXPECT_TRUE(QFileInfo::exists(c.perMac + u"/Work/m/new.txt"_s));
            EXPECT_TRUE(QFileInfo::exists(c.perMac + u"/Work/m/extra.txt"_s));
        } },
    { "merge keeps a file that is newer at the destination and moves the rest",
        [](MoveContext &c) {
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            TwoPaneDriveTest::plantOld(c.home + u"/Work"_s, { u"k/"_s, u"k/plan.txt"_s, u"k/other.txt"_s });
            TwoPaneDriveTest::plantOld(c.perMac + u"/Work"_s, { u"k/"_s });
            // Written now, while the planted files carry an old time, so the destination's
            // plan.txt is the newer of the two. Planting it with the others would lose that
            // difference.
            ASSERT_TRUE(TreeFiles::writeFile(c.perMac + u"/Work/k/plan.txt"_s, "newer at the destination"));
            select(c.model, Side::Left, { u"k"_s });
            c.model.startMove(Side::Left, Side::Right, false, false);
            EXPECT_FALSE(c.model.moveConfirmRequest.has_value());
            ASSERT_TRUE(TwoPaneDriveTest::awaitTrackedFinished(c.model));
            // The file exists on both sides, so its mere presence proves nothing; only the text
            // tells which of the two survived.
            QFile plan(c.perMac + u"/Work/k/plan.txt"_s);
            ASSERT_TRUE(plan.open(QIODevice::ReadOnly));
            EXPECT_EQ(plan.readAll(), "newer at the destination");
            EXPECT_TRUE(QFileInfo::exists(c.perMac + u"/Work/k/other.txt"_s));
        } },
    { "move asks on one conflict of one file, and cancelling moves nothing",
        [](MoveContext &c) {
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            TwoPaneDriveTest::plantOld(c.home + u"/Work"_s, { u"c/"_s, u"c/mine.txt"_s, u"free/"_s });
            TwoPaneDriveTest::plantOld(c.perMac + u"/Work"_s, { u"c/"_s, u"c/theirs.txt"_s, u"c/.hidden"_s });
            select(c.model, Side::Left, { u"c"_s, u"free"_s });
            c.model.startMove(Side::Left, Side::Right, true, false);
            ASSERT_TRUE(c.model.moveConfirmRequest.has_value());
            const TwoPaneWindowModel::MoveConfirmRequest request = *c.model.moveConfirmRequest;
            EXPECT_EQ(request.policy, MoveConflictPolicy::Override);
            EXPECT_FALSE(request.isRelocate);
            // The request carries the whole batch, including "free", which has no counterpart on
            // the drive. Only "c" is listed as a conflict.
            EXPECT_EQ(request.names, (QStringList { u"c"_s, u"free"_s }));
            EXPECT_EQ(request.conflicts, QStringList { c.perMac + u"/Work/c"_s });
            // The existing folder holds theirs.txt and .hidden, yet the count is 1: hidden files
            // are left out, and so is the folder itself.
            EXPECT_EQ(request.conflictFileCount, 1);
            EXPECT_EQ(TwoPaneWindowModel::replaceAlertTitle(request), u"Move: replace existing files at destination?"_s);
            EXPECT_EQ(TwoPaneWindowModel::replaceAlertMessage(request),
                u"1 destination already exist and would be removed before the source is copied across (1 file total).\n\n"_s
                    + c.perMac + u"/Work/c"_s);
            EXPECT_EQ(TwoPaneWindowModel::replaceAlertButton(request), u"Move and replace"_s);
            // One conflict holds back the whole batch: not even "free" is queued before the
            // question is answered.
            EXPECT_TRUE(c.model.tierJobIDs.isEmpty());
            c.model.cancelReplace();
            EXPECT_FALSE(c.model.moveConfirmRequest.has_value());
            EXPECT_TRUE(c.model.tierJobIDs.isEmpty());
            EXPECT_TRUE(QFileInfo::exists(c.perMac + u"/Work/c/theirs.txt"_s));
        } },
    { "five conflicts list three and the rest; confirming replaces them",
        [](MoveContext &c) {
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            QStringList names;
            for (const QString &n : { u"k1"_s, u"k2"_s, u"k3"_s, u"k4"_s, u"k5"_s }) {
                TwoPaneDriveTest::plantOld(c.home + u"/Work"_s, { n + u'/', n + u"/mine.txt"_s });
                // Two old files in each of five destinations give the total of 10 that the
                // question states. The mine.txt files on the source side are not counted.
                TwoPaneDriveTest::plantOld(c.perMac + u"/Work"_s, { n + u'/', n + u"/old1"_s, n + u"/old2"_s });
                names.append(n);
            }
            select(c.model, Side::Left, names);
            c.model.startMove(Side::Left, Side::Right, true, false);
            ASSERT_TRUE(c.model.moveConfirmRequest.has_value());
            // A copy, because answering the request empties the model's optional, while this value
            // is still needed for the texts and for the confirmation.
            const TwoPaneWindowModel::MoveConfirmRequest request = *c.model.moveConfirmRequest;
            EXPECT_EQ(request.conflictFileCount, 10);
            const QString work = c.perMac + u"/Work/"_s;
            // Three paths are spelled out and the rest is summed up: 5 conflicts less 3 shown
            // leaves "+ 2 more".
            EXPECT_EQ(TwoPaneWindowModel::conflictList(request),
                work + u"k1\n"_s + work + u"k2\n"_s + work + u"k3\n+ 2 more"_s);
            EXPECT_TRUE(TwoPaneWindowModel::replaceAlertMessage(request).startsWith(
                u"5 destinations already exist and would be removed before the source is copied across (10 files total).\n\n"_s));
            c.model.confirmReplace(request);
            EXPECT_FALSE(c.model.moveConfirmRequest.has_value());
            EXPECT_EQ(c.model.statusMessage(),
                u"Queued 5 move (replace destination) transfers; 5 had pre-existing destinations. Progress shown above."_s);
            EXPECT_EQ(c.model.statusColor(), Color::Orange);
            ASSERT_TRUE(TwoPaneDriveTest::awaitTrackedFinished(c.model));
            for (const QString &n : names) {
                EXPECT_TRUE(QFileInfo::exists(work + n + u"/mine.txt"_s)) << n.toStdString();
                EXPECT_FALSE(QFileInfo::exists(c.home + u"/Work/"_s + n)) << n.toStdString();
            }
        } },
    { "relocate asks with its own title and button",
        [](MoveContext &c) {
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            TwoPaneDriveTest::plantOld(c.home + u"/Work"_s, { u"r/"_s, u"r/a"_s });
            // The destination folder is empty, so the file count is 0, but the question is asked
            // all the same: what counts is that the item exists, not what it holds.
            TwoPaneDriveTest::plantOld(c.perMac + u"/Work"_s, { u"r/"_s });
            select(c.model, Side::Left, { u"r"_s });
            c.model.startMove(Side::Left, Side::Right, true, true);
            ASSERT_TRUE(c.model.moveConfirmRequest.has_value());
            EXPECT_TRUE(c.model.moveConfirmRequest->isRelocate);
            EXPECT_EQ(c.model.moveConfirmRequest->conflictFileCount, 0);
            EXPECT_EQ(TwoPaneWindowModel::replaceAlertTitle(*c.model.moveConfirmRequest),
                u"Relocate: replace existing files at destination?"_s);
            EXPECT_EQ(TwoPaneWindowModel::replaceAlertButton(*c.model.moveConfirmRequest), u"Relocate and replace"_s);
            c.model.confirmReplace(*c.model.moveConfirmRequest);
            ASSERT_TRUE(TwoPaneDriveTest::awaitTrackedFinished(c.model));
            // The original path still reaches the data, now on the drive.
            EXPECT_TRUE(QFileInfo(c.home + u"/Work/r/a"_s).canonicalFilePath().startsWith(
                QFileInfo(c.perMac).canonicalFilePath() + u"/Work/r"_s));
            EXPECT_TRUE(QFileInfo::exists(c.perMac + u"/Work/r/a"_s));
            EXPECT_EQ(c.model.pairHistory().records().front().kind, PairKind::Relocate);
        } },
    { "the guard at 0 hours queues without a scan",
        [](MoveContext &c) {
            // The guard is switched on, so it is the window of zero hours alone that makes the
            // scan needless, not a disabled guard.
            MoverSettings::shared().setRecentWriteGuardEnabled(true);
            MoverSettings::shared().setRecentWriteWindowHours(0);
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            // Written just now: a scan would block it.
            TwoPaneTest::plant(c.home + u"/Work"_s, { u"fresh/"_s, u"fresh/now.txt"_s });
            select(c.model, Side::Left, { u"fresh"_s });
            c.model.startMove(Side::Left, Side::Right, false, false);
            // Read straight after the request: the text is already the queued one and the job
            // exists, with no scanning step in between.
            EXPECT_EQ(c.model.statusMessage(), u"Queued 1 merge transfer. Progress shown above."_s);
            EXPECT_EQ(c.model.tierJobIDs.size(), 1);
        } },
    { "the guard at 24 hours scans first, in blue",
        [](MoveContext &c) {
            MoverSettings::shared().setRecentWriteGuardEnabled(true);
            MoverSettings::shared().setRecentWriteWindowHours(24);
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            TwoPaneDriveTest::plantOld(c.home + u"/Work"_s, { u"old/"_s, u"old/o.txt"_s });
            select(c.model, Side::Left, { u"old"_s });
            c.model.startMove(Side::Left, Side::Right, false, false);
            EXPECT_EQ(c.model.statusMessage(), u"Scanning 1 folder for recent writes…"_s);
            EXPECT_EQ(c.model.statusColor(), Color::Blue);
            // The scan runs after the request has returned, so no job exists yet. The wait below
            // keeps the event loop going until the scan has let the old folder through and the job
            // is queued without a second press.
            EXPECT_TRUE(c.model.tierJobIDs.isEmpty());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !c.model.tierJobIDs.isEmpty(); }, 60000));
            EXPECT_EQ(c.model.statusMessage(), u"Queued 1 merge transfer. Progress shown above."_s);
        } },
    { "relocate with a cloud pane is refused before the pairing is looked at",
        [](MoveContext &c) {
            TwoPaneDriveTest::plantOld(c.home + u"/Work"_s, { u"z/"_s });
            c.model.jump(Side::Left, c.home + u"/Work"_s);
            // The panes are deliberately left unpaired. If the pairing were looked at first, the
            // red request to pair them would appear; getting the cloud text instead proves the
            // order of the two checks.
            c.model.showInRightPane(u"dav:Work"_s);
            select(c.model, Side::Left, { u"z"_s });
            c.model.startMove(Side::Left, Side::Right, true, true);
            EXPECT_EQ(c.model.statusMessage(),
                u"Relocate keeps a symlink at the source, which doesn't work for cloud destinations. Use Move or Merge instead."_s);
            EXPECT_EQ(c.model.statusColor(), Color::Orange);
        } },
    { "app bundles are not moved: alone they give the app-bundle message, beside a folder they stay",
        [](MoveContext &c) {
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            TwoPaneDriveTest::plantOld(c.home + u"/Work"_s, { u"Tool.app/"_s, u"data/"_s });
            // Neither name can be moved: one is an app bundle, and the other belongs to no item in
            // the folder. With both sorted out nothing remains, which gives the message below.
            select(c.model, Side::Left, { u"Tool.app"_s, u"unlisted"_s });
            c.model.startMove(Side::Left, Side::Right, false, false);
            EXPECT_EQ(c.model.statusMessage(),
                u"No movable items selected (app bundles are excluded — use the Apps window for those)."_s);
            EXPECT_EQ(c.model.statusColor(), Color::Orange);
            // The case takes no tick away before adding the folder, so the second request is about
            // a folder with a bundle beside it, and only the folder may get a job.
            c.model.setSelected(true, u"data"_s, Side::Left);
            c.model.startMove(Side::Left, Side::Right, false, false);
            EXPECT_EQ(trackedSources(c.model), QStringList { c.home + u"/Work/data -> "_s + c.perMac + u"/Work"_s });
            ASSERT_TRUE(TwoPaneDriveTest::awaitTrackedFinished(c.model));
            EXPECT_TRUE(QFileInfo(c.home + u"/Work/Tool.app"_s).isDir());
        } },
    { "names that look like options or hold blanks and quotes move intact",
        [](MoveContext &c) {
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            // Names that break when they are passed on carelessly: leading dashes read as options
            // by a command-line tool, blanks that split a name, both kinds of quotes and a
            // character outside ASCII.
            const QStringList odd { u"--delete x"_s, u"-rf"_s, u"it's \"done\" ✓"_s };
            for (const QString &name : odd)
                TwoPaneDriveTest::plantOld(c.home + u"/Work"_s, { name + u'/', name + u"/keep.txt"_s });
            select(c.model, Side::Left, odd);
            c.model.startMove(Side::Left, Side::Right, false, false);
            EXPECT_EQ(c.model.statusMessage(), u"Queued 3 merge transfers. Progress shown above."_s);
            ASSERT_TRUE(TwoPaneDriveTest::awaitTrackedFinished(c.model));
            for (const QString &name : odd) {
                EXPECT_TRUE(QFileInfo::exists(c.perMac + u"/Work/"_s + name + u"/keep.txt"_s)) << name.toStdString();
                EXPECT_FALSE(QFileInfo::exists(c.home + u"/Work/"_s + name)) << name.toStdString();
            }
            EXPECT_EQ(QDir(c.perMac + u"/Work"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);
        } },
    { "moving a relocated folder back over its own link loses nothing",
        [](MoveContext &c) {
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            TwoPaneDriveTest::plantOld(c.perMac + u"/Work"_s, { u"x/"_s, u"x/only-copy.txt"_s });
            // The home side holds just a link to the folder that is about to move, so source and
            // destination are the same data. Clearing the destination through that link would
            // destroy the only copy.
            ASSERT_TRUE(TreeFiles::makeLink(c.perMac + u"/Work/x"_s, c.home + u"/Work/x"_s));
            select(c.model, Side::Right, { u"x"_s });
            c.model.startMove(Side::Right, Side::Left, true, false);
            // Whether the model asks is left open; if it does, the answer is yes, so that the more
            // dangerous path is taken.
            if (c.model.moveConfirmRequest)
                c.model.confirmReplace(*c.model.moveConfirmRequest);
            ASSERT_TRUE(TwoPaneDriveTest::awaitTrackedFinished(c.model));
            // The case does not prescribe where the file ends up, only that it can still be read
            // from at least one side. The check at home follows links, so a link left without its
            // target does not count.
            const bool onDrive = QFileInfo::exists(c.perMac + u"/Work/x/only-copy.txt"_s);
            const bool atHome = QFileInfo::exists(c.home + u"/Work/x/only-copy.txt"_s);
            EXPECT_TRUE(onDrive || atHome) << c.model.statusMessage().value_or(QString()).toStdString();
        } },
    { "a folder moved back shows no row status of the move that took it away",
        [](MoveContext &c) {
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.perMac + u"/Work"_s);
            TwoPaneDriveTest::plantOld(c.home + u"/Work"_s, { u"Downloads/"_s, u"Downloads/a.txt"_s });
            select(c.model, Side::Left, { u"Downloads"_s });
            c.model.startMove(Side::Left, Side::Right, false, false);
            ASSERT_TRUE(TwoPaneDriveTest::awaitTrackedFinished(c.model));
            // Lists the pane again and returns the job that the model shows on the folder's row,
            // if there is one. Both return statements must have the same type, as the lambda's
            // return type is deduced from them.
            const auto rowJob = [&c](Side side) {
                c.model.reloadPane(side);
                for (const FolderEntry &entry : c.model.entries(side)) {
                    if (entry.name == u"Downloads"_s)
                        return c.model.moveJob(entry, side);
                }
                // A missing row would return an empty optional, just what the callers expect, so
                // it has to be reported here. ASSERT can't be used because the lambda returns a
                // value.
                ADD_FAILURE() << "no Downloads row";
                return std::optional<MoveJob>();
            };
            const std::optional<MoveJob> away = rowJob(Side::Right);
            EXPECT_FALSE(away) << "the copy's row is not the source of a job";
            select(c.model, Side::Right, { u"Downloads"_s });
            c.model.startMove(Side::Right, Side::Left, false, false);
            ASSERT_TRUE(TwoPaneDriveTest::awaitTrackedFinished(c.model));
            ASSERT_TRUE(QFileInfo::exists(c.home + u"/Work/Downloads/a.txt"_s));
            // The move that took it away still stands in the mover's list, done.
            const std::vector<MoveJob> &jobs = LocalFolderMover::shared().jobs();
            // Secures the premise of the last check: a finished job whose source is exactly the
            // path of the returned folder is still in the list. A lookup by source path alone
            // would put that old job on the row.
            ASSERT_TRUE(std::any_of(jobs.begin(), jobs.end(), [&c](const MoveJob &job) {
                return job.manifest.src == c.home + u"/Work/Downloads"_s && job.manifest.phase == MovePhase::Done;
            }));
            const std::optional<MoveJob> back = rowJob(Side::Left);
            EXPECT_FALSE(back) << (back ? rawValue(back->manifest.phase).toStdString() : std::string());
        } },
    { "panes paired at the same folder resolve to it",
        [](MoveContext &c) {
            // Both panes show one folder, so the item's mirrored path is the item itself. A
            // replacing move would begin by removing its own source, hence the refusal before any
            // job exists.
            TwoPaneDriveTest::pairAt(c.model, c.home + u"/Work"_s, c.home + u"/Work"_s);
            TwoPaneDriveTest::plantOld(c.home + u"/Work"_s, { u"same/"_s });
            select(c.model, Side::Left, { u"same"_s });
            c.model.startMove(Side::Left, Side::Right, true, false);
            EXPECT_EQ(c.model.statusMessage(), u"Source and destination resolve to the same folder."_s);
            EXPECT_EQ(c.model.statusColor(), Color::Orange);
            EXPECT_TRUE(c.model.tierJobIDs.isEmpty());
        } },
};

// Joins the drive fixture with gtest's parameter interface, so that each table row gets the
// fixture's full setup and teardown.
class TwoPaneMoveTest : public TwoPaneDriveTest, public ::testing::WithParamInterface<MoveCase>
{
};

TEST_P(TwoPaneMoveTest, Runs)
{
    // The model is local and declared before the context that refers to it, so it outlives the
    // context and is gone before the fixture's teardown starts. gtest skips this body if the setup
    // skipped the test or failed fatally.
    auto model = makeModel();
    MoveContext context { *model, m_timers, QDir::homePath(), perMac() };
    GetParam().run(context);
}

// gtest takes only letters, digits and underscores in a generated test name and rejects
// duplicates, so the sentences in the table must still differ once caseName has turned them into
// names.
INSTANTIATE_TEST_SUITE_P(Moves, TwoPaneMoveTest, ::testing::ValuesIn(kMoveCases), caseName<MoveCase>);

} // namespace
