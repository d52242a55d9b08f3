// The move arrows' enabling and help, the file count of a conflict, and the queued flow with
// the real recent-write scan and the real mover.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/RsyncSupport.h"
#include "Foundation/StateFiles.h"
#include "Platform/PlatformTools.h"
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

// Drops the earlier result and looks for rsync again, running the event loop until the callback
// reports the end. A change of the candidates takes effect through this, so it has to be called
// after they are set.
void probeRsync()
{
    RsyncSupport::resetForTesting();
    bool probed = false;
    RsyncSupport::refresh([&probed] { probed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return probed; }, 120000));
}

// One state of tools and panes with what it should lead to. The array covers the first three of
// moveButtons(), and moveHelp is the text of the very first one, Move to the right.
struct ButtonCase {
    const char *name;
    bool rsync;
    bool rclone;
    bool cloudRight;
    bool paired;
    bool ticked;
    // Move, Merge, Relocate left to right.
    std::array<bool, 3> enabled;
    QString moveHelp;
};

// The help texts are compared whole, so a change of wording in the model has to be made here too.
const QString kMoveDetail = u"Move from LEFT TO RIGHT — replaces destination if it exists.\n\nSource is deleted after a successful transfer + verify. The ✕ marker in the button reflects this — the source goes away."_s;
const QString kRsyncHelp = u"GNU rsync 3.x is required — see the red banner above for install instructions."_s;
const QString kPairHelp = u"Pair the two panes first to enable moves."_s;

// The help doesn't simply follow the enabling. With nothing ticked, or without rclone, the arrow
// is off and yet its help describes the move; with a cloud pane the arrow is on while the help
// asks for rsync.
const ButtonCase kButtonCases[] = {
    { "local panes with rsync, paired and ticked", true, false, false, true, true, { true, true, true }, kMoveDetail },
    { "nothing ticked", true, true, false, true, false, { false, false, false }, kMoveDetail },
    { "not paired", true, true, false, false, true, { false, false, false }, kPairHelp },
    { "local panes without rsync", false, true, false, true, true, { false, false, false }, kRsyncHelp },
    { "a cloud pane with rclone needs no rsync, yet the help names it", false, true, true, true, true,
        { true, true, true }, kRsyncHelp },
    { "a cloud pane without rclone", true, false, true, true, true, { false, false, false }, kMoveDetail },
};

class TwoPaneButtonTest : public TwoPaneTest, public ::testing::WithParamInterface<ButtonCase>
{
protected:
    void TearDown() override
    {
        // The candidates are given back before the probing, so that the tests that follow find the
        // rsync of the machine and not the result of the last case.
        RsyncSupport::setSystemCandidatesForTesting(std::nullopt);
        probeRsync();
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
    }
};

TEST_P(TwoPaneButtonTest, EnablesAndExplains)
{
    const ButtonCase &c = GetParam();
    // No value leaves the usual search in place, so the cases with rsync need one installed on the
    // machine. The others get a single path at which there is nothing.
    RsyncSupport::setSystemCandidatesForTesting(
        c.rsync ? std::nullopt : std::optional<QStringList>(QStringList { m_cloud.file(u"no-rsync"_s) }));
    probeRsync();
    // Confirms the starting state, so a machine without rsync fails here and not with a puzzling
    // result for an arrow.
    ASSERT_EQ(RsyncSupport::current().has_value(), c.rsync);
    PlatformTools::setRcloneCandidatesForTesting(
        QStringList { c.rclone ? u"/usr/bin/rclone"_s : m_cloud.file(u"no-rclone"_s) });
    // Nor is there one on the command path.
    if (!c.rclone)
        m_env.set("PATH", folder(u"empty-bin"_s));
    auto model = makeModel();
    const QString left = folder(u"Work"_s);
    plant(left, { u"item/"_s });
    model->jump(Side::Left, left);
    // The path alone makes this a cloud pane; the test sets up no account named dav.
    model->jump(Side::Right, c.cloudRight ? u"dav:Work"_s : folder(u"Drive/Work"_s));
    if (c.paired)
        model->pairPanes();
    ASSERT_EQ(model->isPaired(), c.paired);
    if (c.ticked)
        model->setSelected(true, u"item"_s, Side::Left);
    const QList<TwoPaneWindowModel::MoveButton> &buttons = TwoPaneWindowModel::moveButtons();
    ASSERT_EQ(buttons.size(), 5);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(model->isMoveEnabled(buttons[i]), c.enabled[i]) << buttons[i].title.toStdString();
    // Nothing is ticked on the right: its arrows stay off.
    EXPECT_FALSE(model->isMoveEnabled(buttons[3]));
    EXPECT_FALSE(model->isMoveEnabled(buttons[4]));
    EXPECT_EQ(model->moveHelp(buttons[0]), c.moveHelp);
}

INSTANTIATE_TEST_SUITE_P(Buttons, TwoPaneButtonTest, ::testing::ValuesIn(kButtonCases), caseName<ButtonCase>);

// The buttons are told apart by their place in the list, here as in the tests above. The rows
// therefore keep its order: three to the right, then two to the left, where there is no Relocate.
TEST_F(TwoPaneTest, EachArrowHasItsRowAndItsHelp)
{
    auto model = makeModel();
    plant(folder(u"Work"_s), {});
    model->jump(Side::Left, folder(u"Work"_s));
    model->jump(Side::Right, folder(u"Drive/Work"_s));
    model->pairPanes();
    // The help names rsync as long as none has been found, so the probing must be done before the
    // texts are compared.
    probeRsync();
    ASSERT_TRUE(RsyncSupport::current());
    struct Row {
        QString title;
        Side from;
        bool replace;
        bool relocate;
        QString help;
    };
    // Shared by the four arrows that delete the source. Relocate leaves a symlink in its place and
    // has an ending of its own.
    const QString removes = u"Source is deleted after a successful transfer + verify. The ✕ marker in the button reflects this — the source goes away."_s;
    const Row rows[] = {
        { u"Move"_s, Side::Left, true, false,
            u"Move from LEFT TO RIGHT — replaces destination if it exists.\n\n"_s + removes },
        { u"Merge"_s, Side::Left, false, false,
            u"Merge from LEFT TO RIGHT — merges directories — keeps extras already at destination.\n\n"_s + removes },
        { u"Relocate"_s, Side::Left, true, true,
            u"Relocate from LEFT TO RIGHT — replaces destination, then leaves a symlink at the original source path so referers keep working.\n\nSource remains — replaced with a symlink pointing at the destination so anything still referencing the original path keeps working. The ☑ checkbox in the button reflects this."_s },
        { u"Move"_s, Side::Right, true, false,
            u"Move from RIGHT TO LEFT — replaces destination if it exists.\n\n"_s + removes },
        { u"Merge"_s, Side::Right, false, false,
            u"Merge from RIGHT TO LEFT — merges directories — keeps extras already at destination.\n\n"_s + removes },
    };
    const QList<TwoPaneWindowModel::MoveButton> &buttons = TwoPaneWindowModel::moveButtons();
    ASSERT_EQ(buttons.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buttons[i].title, rows[i].title);
        EXPECT_EQ(buttons[i].from, rows[i].from);
        EXPECT_NE(buttons[i].to, rows[i].from);
        EXPECT_EQ(buttons[i].replace, rows[i].replace);
        EXPECT_EQ(buttons[i].relocate, rows[i].relocate);
        EXPECT_EQ(model->moveHelp(buttons[i]), rows[i].help);
    }
}

// The function builds its tree below base and returns the path to count. That path may be a file,
// a link or something that doesn't exist.
struct CountCase {
    const char *name;
    std::function<QString(const QString &base)> make;
    int expected;
};

const CountCase kCountCases[] = {
    { "25,000 files stop at 20,000",
        [](const QString &base) {
            // 25 folders with 1,000 files each make 25,000, so the count has to stop partway, at
            // 20,000.
            for (int d = 0; d < 25; ++d) {
                const QString sub = base + u"/many/d"_s + QString::number(d);
                QDir().mkpath(sub);
                for (int f = 0; f < 1000; ++f)
                    TreeFiles::writeFile(sub + u"/f"_s + QString::number(f), QByteArray());
            }
            return base + u"/many"_s;
        },
        20000 },
    { "only hidden files count nothing",
        [](const QString &base) {
            // The name config isn't hidden itself, but its folder is. A count of 0 shows that
            // hidden folders aren't entered either.
            TwoPaneTest::plant(base + u"/hidden"_s, { u".a"_s, u".b"_s, u".git/"_s, u".git/config"_s });
            return base + u"/hidden"_s;
        },
        0 },
    { "empty folders count nothing",
        [](const QString &base) {
            TwoPaneTest::plant(base + u"/empty"_s, { u"a/"_s, u"a/b/"_s, u"c/"_s });
            return base + u"/empty"_s;
        },
        0 },
    { "a single file is one",
        [](const QString &base) {
            TreeFiles::writeFile(base + u"/one.txt"_s, "x");
            return base + u"/one.txt"_s;
        },
        1 },
    { "nothing there is none", [](const QString &base) { return base + u"/missing"_s; }, 0 },
    { "a dangling link is nothing",
        [](const QString &base) {
            // makeLink takes the target first and then the path of the link. The target, gone, is
            // never created.
            TreeFiles::makeLink(base + u"/gone"_s, base + u"/dangling"_s);
            return base + u"/dangling"_s;
        },
        0 },
    { "a link inside counts once and is not followed",
        [](const QString &base) {
            // The three are f, sub/g and the link itself. Following the link as well would bring
            // in the three files of big and give more.
            TwoPaneTest::plant(base + u"/big"_s, { u"1"_s, u"2"_s, u"3"_s });
            TwoPaneTest::plant(base + u"/tree"_s, { u"f"_s, u"sub/"_s, u"sub/g"_s });
            TreeFiles::makeLink(base + u"/big"_s, base + u"/tree/sub/to-big"_s);
            return base + u"/tree"_s;
        },
        3 },
    { "a link to a folder at the path itself is walked",
        [](const QString &base) {
            // The counterpart of the case above: a link is resolved when it is the starting path,
            // so the two files of real are counted.
            TwoPaneTest::plant(base + u"/real"_s, { u"1"_s, u"2"_s });
            TreeFiles::makeLink(base + u"/real"_s, base + u"/via"_s);
            return base + u"/via"_s;
        },
        2 },
};

class TwoPaneCountTest : public TwoPaneTest, public ::testing::WithParamInterface<CountCase>
{
};

TEST_P(TwoPaneCountTest, Counts)
{
    const QString base = folder(u"count"_s);
    const QString path = GetParam().make(base);
    EXPECT_EQ(TwoPaneWindowModel::countFiles(path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(CountFiles, TwoPaneCountTest, ::testing::ValuesIn(kCountCases), caseName<CountCase>);

// The scan and the queueing through the real mover, on a real drive.
class TwoPaneQueueTest : public TwoPaneDriveTest
{
protected:
    void SetUp() override
    {
        TwoPaneDriveTest::SetUp();
        // A skip or a fatal failure in the base set-up returns from that function alone, so this
        // one has to stop by itself before it uses the drive.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The scan depends on both settings, and the 12 hours also appear in the expected messages
        // as (within 12h).
        MoverSettings::shared().setRecentWriteGuardEnabled(true);
        MoverSettings::shared().setRecentWriteWindowHours(12);
        m_model = makeModel();
        m_work = QDir::homePath() + u"/Work"_s;
        pairAt(*m_model, m_work, perMac() + u"/Work"_s);
        // statusMessage() holds just the latest text, and a report can be replaced before a wait
        // gets to see it, so the texts are collected here. The signal also comes for other
        // changes; a text equal to the last one is therefore not added again.
        QObject::connect(m_model.get(), &TwoPaneWindowModel::stateChanged, [this] {
            const std::optional<QString> &shown = m_model->statusMessage();
            if (shown && (m_toasts.isEmpty() || m_toasts.back() != *shown))
                m_toasts.append(*shown);
        });
    }

    // `busy` folders have a file written now, `idle` ones are a day old; all are ticked.
    void plantAndTick(const QStringList &busy, const QStringList &idle)
    {
        for (const QString &name : idle)
            plantOld(m_work, { name + u'/', name + u"/old.txt"_s });
        for (const QString &name : busy) {
            // Old files are planted here too, so a single fresh file among them must be enough to
            // hold the folder back.
            plantOld(m_work, { name + u'/', name + u"/old.txt"_s });
            ASSERT_TRUE(TreeFiles::writeFile(m_work + u'/' + name + u"/fresh.txt"_s, "now"));
        }
        // The pane is read again before the ticking, so that the folders just planted are listed
        // in it.
        m_model->reloadLeftPane();
        for (const QString &name : busy + idle)
            m_model->setSelected(true, name, Side::Left);
    }

    // Gives the first collected message about blocked folders, or an empty string, which the tests
    // use as the condition of their wait. Messages of an earlier round have to be cleared first,
    // or they would be found again.
    QString blockedToast() const
    {
        for (const QString &text : m_toasts) {
            if (text.startsWith(u"Blocked "_s))
                return text;
        }
        return {};
    }

    std::unique_ptr<TwoPaneWindowModel> m_model;
    QString m_work;
    QStringList m_toasts;
};

TEST_F(TwoPaneQueueTest, ATouchedFolderIsHeldBackAndTheRestIsQueued)
{
    plantAndTick({ u"busy"_s }, { u"calm"_s });
    // With false for both replacing and relocating this is the Merge arrow, hence the merge
    // transfer in the report.
    m_model->startMove(Side::Left, Side::Right, false, false);
    // Set within the call, before the scan has had a chance to report anything.
    EXPECT_EQ(m_model->statusMessage(), u"Scanning 2 folders for recent writes…"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_model->tierJobIDs.isEmpty(); }, 60000));
    const QString blocked = blockedToast();
    EXPECT_TRUE(blocked.startsWith(
        u"Blocked 1 folder with recent writes (within 12h):\n• busy: Recent activity detected in source: "_s))
        << blocked.toStdString();
    EXPECT_TRUE(blocked.endsWith(u"\nEnable Bypass recent-write guard in Tier preferences to override."_s));
    // The queued report replaces it at once.
    EXPECT_EQ(m_model->statusMessage(), u"Queued 1 merge transfer. Progress shown above."_s);
    // Asserted before the first element is read. The one job must be the one for calm, as busy was
    // held back.
    ASSERT_EQ(m_model->tierJobIDs.size(), 1);
    const std::optional<MoveJob> job = LocalFolderMover::shared().job(*m_model->tierJobIDs.begin());
    ASSERT_TRUE(job);
    EXPECT_EQ(job->manifest.src, m_work + u"/calm"_s);
    ASSERT_TRUE(awaitTrackedFinished(*m_model));
    // Still at the source after the other job has finished, so the held-back folder wasn't moved
    // along with it.
    EXPECT_TRUE(QFileInfo::exists(m_work + u"/busy/fresh.txt"_s));
}

TEST_F(TwoPaneQueueTest, ThreeBlockedAreListedWholeAndAFourthIsCounted)
{
    struct Row {
        QStringList busy;
        int lines;
        QString tail;
    };
    // At most three names are listed. Four blocked folders give three bullets and "… and 1 more.",
    // three give no such line. The names differ between the rounds because the first three folders
    // remain in Work.
    const Row rows[] = {
        { { u"b1"_s, u"b2"_s, u"b3"_s }, 3, u"h):\n"_s },
        { { u"c1"_s, u"c2"_s, u"c3"_s, u"c4"_s }, 3, u"\n… and 1 more.\nEnable Bypass"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.busy.size());
        // Both carry over from the round before: an old message would end the wait at once, and
        // old ticks would add b1 to b3 to the four new folders.
        m_toasts.clear();
        m_model->clearSelections();
        plantAndTick(row.busy, {});
        // Created after the planting, whose own reload would otherwise be counted.
        QSignalSpy listed(m_model.get(), &TwoPaneWindowModel::paneListed);
        // The numbers before the move are kept for comparison, as the history already has a record
        // by now, which front() also relies on.
        const qsizetype pairs = m_model->pairHistory().records().size();
        const PairKind lastKind = m_model->pairHistory().records().front().kind;
        m_model->startMove(Side::Left, Side::Right, false, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !blockedToast().isEmpty(); }, 60000));
        const QString blocked = blockedToast();
        EXPECT_TRUE(blocked.startsWith(u"Blocked "_s + QString::number(row.busy.size())
            + u" folders with recent writes (within 12h):\n"_s))
            << blocked.toStdString();
        // Each bullet is counted together with the line break before it; for the first one that is
        // the break ending the heading.
        EXPECT_EQ(blocked.count(u"\n• "_s), row.lines);
        EXPECT_TRUE(blocked.contains(row.tail)) << blocked.toStdString();
        EXPECT_EQ(blocked.contains(u"more."_s), row.busy.size() > 3);
        EXPECT_EQ(m_model->statusColor(), Color::Orange);
        // Everything was held back: no job, no manifest, no recorded pair, no reload.
        EXPECT_TRUE(m_model->tierJobIDs.isEmpty());
        EXPECT_TRUE(QDir(stateURL(u"folder-moves"_s)).entryList({ u"*.json"_s }, QDir::Files).isEmpty());
        EXPECT_EQ(m_model->pairHistory().records().size(), pairs);
        EXPECT_EQ(m_model->pairHistory().records().front().kind, lastKind);
        // These timers are moved on by hand. Three seconds go past the 1.5 s after which a queued
        // move reloads the panes, so a reload started by mistake would show.
        m_timers.advance(std::chrono::milliseconds(3000));
        EXPECT_EQ(listed.count(), 0);
    }
}

TEST_F(TwoPaneQueueTest, TheReportCountsNamesExistingDestinationsAndRemovedLinks)
{
    // Without the guard there is no scan, so the request to confirm and later the queueing are
    // there as soon as the calls return.
    MoverSettings::shared().setRecentWriteGuardEnabled(false);
    plantOld(m_work, { u"a/"_s, u"a/1"_s, u"b/"_s, u"b/2"_s, u"c/"_s, u"c/3"_s });
    // Of a, b and c only a exists on the drive, which makes the one pre-existing destination of
    // the report. Its file old is there to be replaced.
    plantOld(perMac() + u"/Work"_s, { u"a/"_s, u"a/old"_s, u"l1/"_s, u"l2/"_s });
    ASSERT_TRUE(TreeFiles::makeLink(perMac() + u"/Work/l1"_s, m_work + u"/l1"_s));
    // The target is spelled with /./ in it, so the link is recognised only if paths are compared
    // in a cleaned form and not as plain strings.
    ASSERT_TRUE(TreeFiles::makeLink(perMac() + u"/Work/./l2"_s, m_work + u"/l2"_s));
    m_model->reloadLeftPane();
    for (const QString &name : { u"a"_s, u"b"_s, u"c"_s, u"l1"_s, u"l2"_s })
        m_model->setSelected(true, name, Side::Left);
    QSignalSpy listed(m_model.get(), &TwoPaneWindowModel::paneListed);
    m_model->startMove(Side::Left, Side::Right, true, false);
    ASSERT_TRUE(m_model->moveConfirmRequest.has_value());
    // Of the five ticked names, the two links are removed and not queued, which leaves the three
    // transfers of the report.
    EXPECT_EQ(m_model->moveConfirmRequest->staleSymlinksRemoved, 2);
    m_model->confirmReplace(*m_model->moveConfirmRequest);
    EXPECT_EQ(m_model->statusMessage(),
        u"Queued 3 move (replace destination) transfers; 1 had pre-existing destination; also removed 2 stale source symlinks already pointing at the destination. Progress shown above."_s);
    EXPECT_EQ(m_model->statusColor(), Color::Orange);
    EXPECT_EQ(m_model->tierJobIDs.size(), 3);
    EXPECT_EQ(m_model->pairHistory().records().front().kind, PairKind::Move);
    ASSERT_TRUE(awaitTrackedFinished(*m_model));
    EXPECT_TRUE(QFileInfo::exists(perMac() + u"/Work/a/1"_s));
    // This tells replacing from merging: a merge would have kept the file that was already at the
    // destination.
    EXPECT_FALSE(QFileInfo::exists(perMac() + u"/Work/a/old"_s));
    // Listings made while the moves were running are dropped, so that only those set off by the
    // next step count.
    listed.clear();
    // The reload 1.5 s after queueing lists both panes (the mover's own reloads come 0.8 s
    // after each of its changes, also on these timers).
    m_timers.advance(std::chrono::milliseconds(1500));
    // One listing for each pane is the least expected. The mover's own reloads may add to it, so
    // the exact number isn't fixed.
    EXPECT_GE(listed.count(), 2);
}

} // namespace
