// The moves panel over real mover jobs (held, cancelled, refused and failed), its header's
// buttons and the click on a failure; and the Send here buttons' checks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "Foundation/BackgroundJobsStore.h"
#include "Platform/AppBus.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "TwoPane/Views/TwoPaneMovesPanelView.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;
using Color = TwoPaneWindowModel::ToastColor;

// The record comes back by value, so a copy taken before an action can be compared with one taken
// after it. If the store has no entry for this kind yet, a fresh record stands in and the counters
// can be read without a check.
BackgroundJob fileMovesRecord()
{
    const auto &jobs = BackgroundJobsStore::shared().jobs();
    const auto found = jobs.find(JobKind::FileMoves);
    return found == jobs.end() ? BackgroundJob::fresh(JobKind::FileMoves) : found->second;
}

// Gives each test its own model and a panel built on it, while the mover behind them is one shared
// object. Jobs therefore go to the mover, and the panel shows those whose ids the model tracks.
class TwoPaneMovesPanelTest : public TwoPaneDriveTest
{
protected:
    void SetUp() override
    {
        TwoPaneDriveTest::SetUp();
        // A skip or fatal failure in the base set-up only returns from that function, so it has to
        // be checked here before anything is built on top of it.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_model = makeModel();
        m_panel = std::make_unique<TwoPaneMovesPanelView>(*m_model);
        m_panel->resize(180, 400);
        // The panel must really be shown: isVisible() on a child is false as long as any ancestor
        // is hidden, and the header checks rely on it.
        m_panel->show();
    }
    void TearDown() override
    {
        // The panel was constructed on a reference to the model, so it is destroyed first, and
        // both are gone before the base fixture takes its surroundings down.
        m_panel.reset();
        m_model.reset();
        TwoPaneDriveTest::TearDown();
    }

    // A move the mover lists and this window tracks.
    QUuid track(const QString &source)
    {
        const std::optional<QUuid> id = LocalFolderMover::shared().enqueue(
            source, perMac(), MoveConflictPolicy::Merge, false, MoveTriggerSource::UserMove);
        EXPECT_TRUE(id);
        // The id goes straight into the model's set, so stateChanged is emitted by hand to tell
        // listeners that there is another move to show.
        m_model->tierJobIDs.insert(*id);
        Q_EMIT m_model->stateChanged();
        return *id;
    }

    // Looks a widget up by type and object name at any depth below the panel, and gives null if
    // none matches. The default type is enough where only visibility matters.
    template<typename T = QWidget>
    T *child(const QString &name) const
    {
        return m_panel->findChild<T *>(name);
    }

    std::unique_ptr<TwoPaneWindowModel> m_model;
    std::unique_ptr<TwoPaneMovesPanelView> m_panel;
};

TEST_F(TwoPaneMovesPanelTest, FollowsHeldCancelledAndFinishedMoves)
{
    // One expected state of the header. Pause and cancel are judged by being enabled, whereas the
    // count, the clear button and the empty text are judged by being visible.
    struct Expect {
        const char *name;
        bool count;
        bool pauseEnabled;
        bool cancelEnabled;
        bool clear;
        bool empty;
    };
    const auto check = [&](const Expect &e) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(child<QLabel>(u"movesCount"_s)->isVisible(), e.count);
        EXPECT_EQ(child<QToolButton>(u"pauseMoves"_s)->isEnabled(), e.pauseEnabled);
        EXPECT_EQ(child<QToolButton>(u"cancelAllMoves"_s)->isEnabled(), e.cancelEnabled);
        EXPECT_EQ(child<QToolButton>(u"clearFinishedMoves"_s)->isVisible(), e.clear);
        EXPECT_EQ(child<QLabel>(u"movesEmpty"_s)->isVisible(), e.empty);
    };
    check({ "nothing tracked", false, false, false, false, true });
    EXPECT_EQ(child<QLabel>(u"movesEmpty"_s)->text(), u"No moves in progress."_s);

    // Paused with nothing unfinished: resuming stays possible.
    m_model->togglePause();
    // The pause belongs to the shared mover, not to the model. It is asserted because the steps
    // below need their jobs to stay queued.
    ASSERT_TRUE(LocalFolderMover::shared().isPaused());
    check({ "paused, nothing tracked", false, true, false, false, true });
    EXPECT_TRUE(child(u"pausedBadge"_s)->isVisible());
    EXPECT_EQ(child<QToolButton>(u"pauseMoves"_s)->accessibleName(), u"Resume moves"_s);

    // Held by the pause: queued, with its own cancel button.
    plantOld(QDir::homePath(), { u"held/"_s, u"held/h.txt"_s, u"kept/"_s, u"kept/k.txt"_s });
    const QUuid held = track(QDir::homePath() + u"/held"_s);
    const QUuid kept = track(QDir::homePath() + u"/kept"_s);
    check({ "two queued", true, true, true, false, false });
    EXPECT_EQ(child<QLabel>(u"movesCount"_s)->text(), u"(2)"_s);
    // A job's row id is "job-" plus its uuid, and the rows here keep the order in which the moves
    // were enqueued.
    EXPECT_EQ(m_panel->rowIDs(), (QStringList { u"job-"_s + uuidText(held), u"job-"_s + uuidText(kept) }));
    QWidget *heldRow = m_panel->rowWidget(u"job-"_s + uuidText(held));
    ASSERT_NE(heldRow, nullptr);
    EXPECT_NE(heldRow->findChild<QToolButton *>(u"cancelMove"_s), nullptr);
    // A job that is still waiting has no percentage label at all, rather than one reading zero.
    EXPECT_EQ(heldRow->findChild<QLabel *>(u"movePercent"_s), nullptr);
    // The destination line is the target folder plus the last part of the source path, so "held"
    // lands at perMac() + "/held".
    EXPECT_EQ(heldRow->toolTip(), QDir::homePath() + u"/held\n→ "_s + perMac() + u"/held"_s);

    // One is cancelled: a job row with its error line, never grouped.
    LocalFolderMover::shared().cancel(held);
    // The row is looked up again so that the test doesn't depend on the panel keeping the same
    // widget when a job changes.
    heldRow = m_panel->rowWidget(u"job-"_s + uuidText(held));
    ASSERT_NE(heldRow, nullptr);
    EXPECT_EQ(heldRow->findChild<QToolButton *>(u"cancelMove"_s), nullptr);
    ASSERT_NE(heldRow->findChild<QLabel *>(u"moveError"_s), nullptr);
    EXPECT_EQ(heldRow->findChild<QLabel *>(u"moveError"_s)->text(), u"Cancelled by user."_s);
    check({ "one cancelled, one queued", true, true, true, true, false });

    // Clearing keeps the queued one and its id; the cancelled one goes with its manifest.
    ASSERT_TRUE(QFileInfo::exists(ManifestStore::url(held)));
    m_model->clearFinishedMoves();
    EXPECT_FALSE(m_model->tierJobIDs.contains(held));
    EXPECT_TRUE(m_model->tierJobIDs.contains(kept));
    // The manifest was asserted to exist before clearing, so its absence now shows that clearing
    // removed it, and not that it was never written.
    EXPECT_FALSE(QFileInfo::exists(ManifestStore::url(held)));
    EXPECT_EQ(m_panel->rowIDs(), QStringList { u"job-"_s + uuidText(kept) });

    // Cancel all asks first; "Keep moving" changes nothing, the other button cancels the
    // queued job; the sources stay.
    const auto answer = [&](const QString &text) {
        QMessageBox *dialog = nullptr;
        QTest::mouseClick(child<QToolButton>(u"cancelAllMoves"_s), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The box is waited for because it is not run inside the click. Only a visible one
                // counts, since the box from an earlier answer may still be a child of the panel
                // on the second call.
                for (QMessageBox *shown : m_panel->findChildren<QMessageBox *>(u"cancelAllConfirmation"_s)) {
                    if (shown->isVisible())
                        dialog = shown;
                }
                return dialog != nullptr;
            },
            10000));
        EXPECT_TRUE(m_model->confirmCancelAllMoves);
        EXPECT_EQ(dialog->text(), u"Cancel all moves?"_s);
        for (QAbstractButton *button : dialog->buttons()) {
            if (button->text() == text)
                QTest::mouseClick(button, Qt::LeftButton);
        }
        // The model's flag is true while the question is open, so its fall marks the answer as
        // handled. Reading the job's phase before that could catch the old value.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_model->confirmCancelAllMoves; }, 10000));
    };
    answer(u"Keep moving"_s);
    // A job held by the pause already has the phase Writing, so this value means the job was left
    // alone, not that files are being copied.
    EXPECT_EQ(LocalFolderMover::shared().job(kept)->manifest.phase, MovePhase::Writing);
    answer(u"Cancel all moves"_s);
    EXPECT_EQ(LocalFolderMover::shared().job(kept)->manifest.phase, MovePhase::Cancelled);
    // The mover is still paused, which alone keeps the pause button enabled. After resuming below,
    // nothing is unfinished and nothing is paused, so the same button goes disabled.
    check({ "only finished", true, true, false, true, false });
    EXPECT_TRUE(QFileInfo::exists(QDir::homePath() + u"/kept/k.txt"_s));
    m_model->togglePause();
    EXPECT_FALSE(LocalFolderMover::shared().isPaused());
    check({ "finished, resumed", true, false, false, true, false });
}

TEST_F(TwoPaneMovesPanelTest, FailuresOfOneItemAndErrorShareARowAfterTheOthers)
{
    plantOld(QDir::homePath(), { u"fine/"_s, u"fine/f.txt"_s });
    // Pausing first keeps the valid move queued until all four are tracked.
    LocalFolderMover::shared().setPaused(true);
    const QUuid queued = track(QDir::homePath() + u"/fine"_s);
    // Refused at once, the same name and reason from two places.
    const QUuid first = track(u"one/x"_s);
    const QUuid second = track(u"two/x"_s);
    // Another reason for the same name.
    const QUuid missing = track(QDir::homePath() + u"/gone/x"_s);
    LocalFolderMover::shared().setPaused(false);
    LocalFolderMover::shared().scheduleWork();
    ASSERT_TRUE(awaitPhase(missing, MovePhase::Failed));
    // Waiting until every tracked move has finished keeps the rows from changing while they are
    // compared below.
    ASSERT_TRUE(awaitTrackedFinished(*m_model));
    const std::vector<TwoPaneWindowModel::MoveRow> rows = m_model->moveRows();
    // Four jobs make three rows: the finished move, the two refusals together, and the missing
    // source alone. A single failure still gets a group row, with a count of 1.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, u"job-"_s + uuidText(queued));
    EXPECT_EQ(rows[1].kind, TwoPaneWindowModel::MoveRow::Kind::FailureGroup);
    EXPECT_EQ(rows[2].kind, TwoPaneWindowModel::MoveRow::Kind::FailureGroup);
    // Newest group first; on equal times the group first met (the refusals) leads.
    const bool missingLater = LocalFolderMover::shared().job(missing)->manifest.updatedAt
        > std::max(LocalFolderMover::shared().job(first)->manifest.updatedAt,
            LocalFolderMover::shared().job(second)->manifest.updatedAt);
    // A group is as new as its newest member, hence the maximum above. With refusals at 10 and 12
    // and the missing source at 12, the latter is not later, so the refusals take rows[1].
    const TwoPaneWindowModel::MoveRow &single = missingLater ? rows[1] : rows[2];
    const TwoPaneWindowModel::MoveRow &pair = missingLater ? rows[2] : rows[1];
    EXPECT_EQ(single.sample.id(), missing);
    EXPECT_EQ(single.count, 1);
    EXPECT_EQ(pair.count, 2);
    EXPECT_TRUE(pair.sample.id() == first || pair.sample.id() == second);
    // The key starts with the item's name and a separator. Both groups are about "x", so the part
    // after the separator must tell the reasons apart.
    EXPECT_TRUE(pair.key.startsWith(u"x\u001F"_s));
    EXPECT_NE(pair.key, single.key);
    EXPECT_EQ(pair.id, u"grp-"_s + pair.key);
    // The header counts jobs, not rows: 1 + 2 + 1 = 4.
    EXPECT_EQ(child<QLabel>(u"movesCount"_s)->text(), u"(4)"_s);

    QWidget *group = m_panel->rowWidget(pair.id);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->findChild<QLabel *>(u"failureCount"_s), nullptr);
    EXPECT_EQ(group->findChild<QLabel *>(u"failureCount"_s)->text(), u"×2"_s);
    EXPECT_TRUE(group->toolTip().endsWith(u"\n\nClick for the plain-English explanation in Job Insights."_s));
    EXPECT_EQ(m_panel->rowWidget(single.id)->findChild<QLabel *>(u"failureCount"_s), nullptr);

    // A click records one failed run and one issue, and asks for Job Insights.
    const BackgroundJob before = fileMovesRecord();
    // The spy has to be connected before the click, or the notification would be missed.
    QSignalSpy posted(&AppBus::shared(), &AppBus::posted);
    QTest::mouseClick(group, Qt::LeftButton, {}, QPoint(10, 10));
    const BackgroundJob after = fileMovesRecord();
    // The counters are compared with the earlier copy because the shared store may already hold
    // runs.
    EXPECT_EQ(after.totalRuns, before.totalRuns + 1);
    EXPECT_EQ(after.failed, before.failed + 1);
    EXPECT_EQ(after.lastOutcome, JobOutcome::Failed);
    ASSERT_EQ(posted.count(), 1);
    EXPECT_EQ(posted.front().front().value<BusNotification>().name, u"velmora.openJobInsights"_s);
    const QString message = group->findChild<QLabel *>(u"moveError"_s)->text();
    EXPECT_EQ(after.lastSummary, message);
    // The issue is searched for by the text the row displays, so its position among other issues
    // doesn't matter.
    const auto issue = std::find_if(
        after.issues.begin(), after.issues.end(), [&](const BackgroundIssue &i) { return i.message == message; });
    ASSERT_NE(issue, after.issues.end());
}

// The Send here buttons' enabling, help and refusals, without any pairing.
struct SendCase {
    const char *name;
    bool leftTicked;
    bool rightTicked;
    bool leftEnabled;
    bool rightEnabled;
    QString leftHelp;
    QString rightHelp;
};

// These texts must match the model's wording exactly. They have to stay above kSendCases, which
// copies them during static initialisation in order of definition.
const QString kEnabled = u"Send the selected items into the other pane's current folder (no pair-name match required). You'll be asked Copy or Move."_s;
const QString kBoth = u"Both panes have items selected — Send-here can't tell which side is the source. Untick one side first."_s;
const QString kOther = u"The destination side also has items selected — untick those so Send-here knows you mean to send INTO that folder, not FROM it."_s;
const QString kSelect = u"Select one or more items on the source side to enable Send here."_s;

// Each help text treats its own side as the source. With only the right ticked, the left button is
// told about the ticked destination and the right one is enabled.
const SendCase kSendCases[] = {
    { "both ticked", true, true, false, false, kBoth, kBoth },
    { "only the right ticked", false, true, false, true, kOther, kEnabled },
    { "only the left ticked", true, false, true, false, kEnabled, kOther },
    { "nothing ticked", false, false, false, false, kSelect, kSelect },
};

class TwoPaneSendHereTest : public TwoPaneTest, public ::testing::WithParamInterface<SendCase>
{
};

TEST_P(TwoPaneSendHereTest, EnablesAndExplains)
{
    const SendCase &c = GetParam();
    auto model = makeModel();
    // Both panes need a folder here, because an empty destination has a refusal of its own that
    // would hide these texts.
    plant(folder(u"L"_s), { u"l/"_s });
    plant(folder(u"R"_s), { u"r/"_s });
    model->jump(Side::Left, folder(u"L"_s));
    model->jump(Side::Right, folder(u"R"_s));
    if (c.leftTicked)
        model->setSelected(true, u"l"_s, Side::Left);
    if (c.rightTicked)
        model->setSelected(true, u"r"_s, Side::Right);
    EXPECT_EQ(model->canSendHere(Side::Left), c.leftEnabled);
    EXPECT_EQ(model->canSendHere(Side::Right), c.rightEnabled);
    // The expected flag is passed in, not the model's answer, so a wrong canSendHere() doesn't
    // also upset the help check.
    EXPECT_EQ(model->sendHereHelp(Side::Left, c.leftEnabled), c.leftHelp);
    EXPECT_EQ(model->sendHereHelp(Side::Right, c.rightEnabled), c.rightHelp);
}

INSTANTIATE_TEST_SUITE_P(SendHere, TwoPaneSendHereTest, ::testing::ValuesIn(kSendCases), caseName<SendCase>);

TEST_F(TwoPaneTest, SendHereRefusesThreeWaysAndOtherwiseAsks)
{
    auto model = makeModel();
    const QString left = folder(u"L"_s);
    plant(left, { u"Tool.app/"_s, u"photo.jpg"_s, u"album/"_s });
    model->jump(Side::Left, left);
    model->jump(Side::Right, left);
    // Only an app bundle and a name no longer listed: enabled, yet nothing to send.
    model->setSelected(true, u"Tool.app"_s, Side::Left);
    model->setSelected(true, u"vanished"_s, Side::Left);
    // Enabling goes by the ticks alone; whether a ticked item can be sent is settled in
    // sendHere().
    EXPECT_TRUE(model->canSendHere(Side::Left));
    model->sendHere(Side::Left, Side::Right);
    // Both panes show the same folder already, yet this message wins, so the check for sendable
    // items comes before the one for equal folders.
    EXPECT_EQ(model->statusMessage(), u"Select one or more items on the source side first."_s);
    EXPECT_EQ(model->statusColor(), Color::Orange);
    model->setSelected(true, u"photo.jpg"_s, Side::Left);
    model->sendHere(Side::Left, Side::Right);
    EXPECT_EQ(model->statusMessage(), u"Source and destination resolve to the same folder."_s);
    EXPECT_FALSE(model->sendHereRequest.has_value());

    // Not paired, into the cloud folder the right pane shows.
    model->showInRightPane(u"dav:Photos"_s);
    model->setSelected(true, u"album"_s, Side::Left);
    model->sendHere(Side::Left, Side::Right);
    ASSERT_TRUE(model->sendHereRequest.has_value());
    const TwoPaneWindowModel::SendHereRequest &request = *model->sendHereRequest;
    EXPECT_EQ(request.sourceSide, Side::Left);
    EXPECT_EQ(request.destinationSide, Side::Right);
    EXPECT_EQ(request.sourcePath, left);
    EXPECT_EQ(request.destinationPath, u"dav:Photos"_s);
    // Four names are ticked by now, but the bundle and the unlisted name are dropped. The photo
    // was ticked before the album, so the list doesn't follow the order of ticking.
    EXPECT_EQ(request.itemNames, (QStringList { u"album"_s, u"photo.jpg"_s }));
    EXPECT_TRUE(request.destinationIsCloud);
    // Only plain files are listed here, which leaves out the album because it is a folder.
    EXPECT_EQ(request.fileItemNames, QSet<QString> { u"photo.jpg"_s });
}

TEST_F(TwoPaneTest, SendHereNeedsADestinationFolder)
{
    auto model = makeModel();
    plant(folder(u"L"_s), { u"a"_s });
    model->jump(Side::Left, folder(u"L"_s));
    model->setSelected(true, u"a"_s, Side::Left);
    ASSERT_TRUE(model->rightPath().isEmpty());
    EXPECT_FALSE(model->canSendHere(Side::Left));
    EXPECT_EQ(model->sendHereHelp(Side::Left, false), u"Navigate the destination pane to a folder first."_s);
    // sendHere() is called although the button would be disabled: it makes the check itself and
    // reports the same sentence as the help.
    model->sendHere(Side::Left, Side::Right);
    EXPECT_EQ(model->statusMessage(), u"Navigate the destination pane to a folder first."_s);
    EXPECT_FALSE(model->sendHereRequest.has_value());
}

} // namespace
