// The keyword router and its live answers, as tables of questions over seeded stores.
#include <gtest/gtest.h>

#include <QFile>
#include <QFuture>

#include "Assistant/BuiltInAnswers.h"
#include "Assistant/QuestionRouter.h"
#include "Platform/SentenceEmbedder.h"
#include "QuestionPathFixture.h"

using namespace Qt::StringLiterals;

namespace
{

// Asks a router over the stores the fixture seeds. A test sets members such as m_status or
// m_snapshots, then calls route() for the reply or text() for its words. The services are taken
// again for each question, so a member changed in between shows in the next answer.
class QuestionRouterTest : public QuestionPathFixture
{
protected:
    std::optional<RoutedReply> route(const QString &question)
    {
        const AssistantSources sources(services());
        return QuestionRouter(sources).routeQuestion(question);
    }
    // Turns a missing reply into a marker text, so that an unmatched question fails as a plain
    // text difference instead of reading an empty optional.
    QString text(const QString &question)
    {
        const std::optional<RoutedReply> reply = route(question);
        return reply ? reply->text : u"<none>"_s;
    }
};

// Near misses in the two tables pin down how narrow the rules are. "help me" gets the introduction
// while "helpful tips?" gets no reply, and "tell me about snapshots" is answered while the bare
// word is not. A plain "status" reports overall health, but "status of my drive?" goes to the
// drive answer.
TEST_F(QuestionRouterTest, RulesFireInTheirOrder)
{
    m_status = exampleStatus();
    const struct {
        QString question;
        // Just the start of the reply is compared, because some replies go on with text that
        // depends on the moment, such as the time of the next tidy-up.
        QString opening;
        std::optional<SimpleActionID> action;
    } cases[] = {
        { u"Help"_s, u"I'm Quillo, your Velmora assistant."_s, SimpleActionID::FreeUpSpace },
        { u"help me"_s, u"I'm Quillo, your Velmora assistant."_s, SimpleActionID::FreeUpSpace },
        { u"Can I change the keyboard shortcut?"_s, u"You can change the shortcut"_s, std::nullopt },
        { u"My moved app keeps asking for a password"_s, u"That prompt comes from the app's own updater"_s,
            SimpleActionID::ReviewApps },
        { u"How do I sync with Dropbox?"_s, u"To connect an account, open Transfers"_s, SimpleActionID::CloudTransfers },
        { u"status"_s, u"Everything's running smoothly"_s, SimpleActionID::ViewActivity },
        { u"status of my drive?"_s, u"Your fast drive is connected and ready — about 850 GB free of 931 GB."_s,
            SimpleActionID::UsageHistory },
        { u"Is my drive plugged in?"_s, u"Your fast drive is connected and ready"_s, SimpleActionID::UsageHistory },
        // "connected" about the drive names the drive, not an account.
        { u"Is my drive connected?"_s, u"Your fast drive is connected and ready"_s, SimpleActionID::UsageHistory },
        { u"Is my Google Drive connected?"_s, u"You don't have any cloud accounts connected yet."_s,
            SimpleActionID::CloudTransfers },
        { u"How much space do I have left?"_s, u"Your Mac has about 120 GB free of 494 GB. Your external drive has about "
                                               u"850 GB free of 931 GB. You're in good shape."_s,
            SimpleActionID::WhatsUsingSpace },
        { u"How much space have you freed?"_s, u"I haven't recorded any freed space yet"_s, SimpleActionID::UsageHistory },
        { u"tell me about snapshots"_s, u"macOS quietly keeps recent local copies"_s, SimpleActionID::ReclaimSnapshots },
        { u"When is the next clean-up?"_s, u"The next automatic tidy-up is scheduled for around "_s,
            SimpleActionID::ViewActivity },
        { u"how many rules do I have"_s, u"You have 2 automatic-move rules set up. They quietly"_s,
            SimpleActionID::EditRules },
        { u"Is everything working?"_s, u"Everything's running smoothly"_s, SimpleActionID::ViewActivity },
        { u"what is offloading?"_s, u"Offloading moves an app"_s, SimpleActionID::ReviewApps },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.question.toStdString());
        const std::optional<RoutedReply> reply = route(c.question);
        // A missing reply ends the test here, since the next two checks read through the optional.
        // Rows after it are then not tried.
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->text.startsWith(c.opening)) << reply->text.toStdString();
        EXPECT_EQ(reply->action, c.action);
    }
    // Questions that no keyword rule may claim, even though several share words with routed ones.
    // The last two are odd input, 50,000 question marks and a text of control and direction
    // characters with a zero character inside.
    const QString unrouted[] = { u"helpful tips?"_s, u"my app keeps asking for my password"_s, u"snapshots"_s,
        u"cloud tier"_s, u"What's my disk space?"_s, QString(50000, u'?'), u"\u202e\U0001F600\u0000\u0007"_s };
    for (const QString &question : unrouted)
        EXPECT_FALSE(route(question)) << question.left(40).toStdString();
}

// Starts with nothing seeded, so that unread sources give a waiting reply and not a wrong figure
// such as 0 GB. The second half sets a status and changes one field at a time to see the wording
// follow it.
TEST_F(QuestionRouterTest, AnswersTellMissingSourcesInTheirOwnWords)
{
    EXPECT_EQ(text(u"How much space do I have left?"_s),
        u"I'm still reading your storage — give me a moment, then ask again."_s);
    EXPECT_EQ(text(u"Is my drive plugged in?"_s), u"I'm still checking your drives — ask again in a moment."_s);
    EXPECT_EQ(route(u"Is my drive plugged in?"_s)->action, SimpleActionID::ManageDrive);
    EXPECT_EQ(text(u"when is the next clean-up?"_s), u"I'm still getting set up — ask again in a moment."_s);
    // The rule count has no waiting reply. With no status it reads as 0, while the example status
    // of the first test gives 2.
    EXPECT_EQ(text(u"how many rules?"_s),
        u"You have 0 automatic-move rules set up. They quietly move matching files onto your fast drive on a "
        u"schedule, leaving a shortcut behind so everything still opens."_s);
    EXPECT_EQ(text(u"how many snapshots do I have?"_s),
        u"I'm still checking macOS's local backups — ask again in a moment, or open Local Snapshots."_s);
    EXPECT_EQ(text(u"when was the last clean-up?"_s),
        u"Velmora hasn't run a tidy-up on this Mac yet. Tap Run Quillo whenever you'd like the first one."_s);

    m_status = exampleStatus();
    m_status->mounted = false;
    EXPECT_EQ(text(u"Is everything ok?"_s),
        u"Your fast drive isn't connected right now, so moves and transfers are paused until you plug it back in. "
        u"Everything already on it is safe. Aside from that, nothing needs your attention."_s);
    m_status->mounted = true;
    // With the drive's total unknown, free space cannot be given as a part of it. The drive answer
    // then drops its figures and the space answer leaves out the external drive altogether.
    m_status->nvmeTotalGb.reset();
    EXPECT_EQ(text(u"Is my drive plugged in?"_s), u"Your fast drive is connected and ready."_s);
    EXPECT_EQ(text(u"How much space do I have left?"_s),
        u"Your Mac has about 120 GB free of 494 GB. You're in good shape."_s);
    // The closing remark follows the free space of the internal disk. Of 494 GB, 120 free is good
    // shape, 40 is getting tight and 15 is very low.
    m_status->internalFreeGb = 40;
    EXPECT_TRUE(text(u"how much space is left"_s).endsWith(u" That's getting tight — a quick tidy-up would give you room."_s));
    m_status->internalFreeGb = 15;
    EXPECT_TRUE(text(u"how much space is left"_s).endsWith(u" That's very low — a Quillo run would help right away."_s));
}

// The summary names at most three failed jobs and counts the rest, so four failures read as three
// names and "and 1 more".
TEST_F(QuestionRouterTest, BackgroundWorkIsCountedAndNamed)
{
    m_status = exampleStatus();
    const JobKind kinds[] = { JobKind::AutoSync, JobKind::FileMoves, JobKind::AppsRelocator, JobKind::CloudTransfers };
    for (JobKind kind : kinds)
        m_jobs.recordRun(kind, JobOutcome::Failed, QString(), 0, 0);
    EXPECT_EQ(text(u"any problems"_s),
        u"A few things could use a look: Auto-sync ran into a snag; File moves ran into a snag; Apps relocator ran "
        u"into a snag (and 1 more). Open Background Activity for the details and to retry."_s);
    m_jobs.clearIssues(JobKind::CloudTransfers);
    m_jobs.recordRun(JobKind::CloudTransfers, JobOutcome::Ok, u"Copied 3 files"_s, 3, 3);
    EXPECT_EQ(text(u"any problems"_s),
        u"A few things could use a look: Auto-sync ran into a snag; File moves ran into a snag; Apps relocator ran "
        u"into a snag. Open Background Activity for the details and to retry."_s);
    // A question about an app move is answered from File moves although Apps relocator failed too.
    // Just the opening is compared because the time of the run follows.
    EXPECT_TRUE(text(u"why did my app move fail"_s).startsWith(u"File moves ran into a snag. It last ran "_s));
    // Storage watch is given first but named second, so the answer does not follow the order of
    // this list.
    m_jobs.setRunningKinds({ JobKind::StorageWatch, JobKind::AutoSync });
    EXPECT_EQ(text(u"what's running?"_s),
        u"Right now I'm working on: Auto-sync, Storage watch. You can keep using your Mac — these run quietly in the "
        u"background."_s);
}

TEST_F(QuestionRouterTest, AccountsSnapshotsAppsAndTheLastTidyUp)
{
    m_status = exampleStatus();
    m_remotes = { Remote(u"work"_s, u"drive"_s), Remote(u"home"_s, u"drive"_s) };
    // Two remotes of one provider name it once.
    EXPECT_EQ(text(u"which accounts do I have?"_s),
        u"You have 2 accounts connected: Google Drive. You can sync, copy or move files across them in Transfers."_s);

    LocalSnapshot older;
    older.name = u"com.apple.TimeMachine.2025-06-03-140500.local"_s;
    older.date = m_now.addDays(-3);
    LocalSnapshot update;
    update.name = u"com.apple.os.update-1"_s;
    update.isSystemUpdate = true;
    // The system update comes first in the list and has no date set here. It must be left out of
    // the count and of the search for the oldest, so the two entries read as 1 backup.
    m_snapshots = std::vector<LocalSnapshot> { update, older };
    EXPECT_TRUE(text(u"how many snapshots do I have?"_s).startsWith(u"macOS is keeping 1 recent local backup, the oldest from "_s))
        << text(u"how many snapshots do I have?"_s).toStdString();
    // This list is known but has nothing to reclaim, which differs from a list not read yet and
    // its waiting reply in the earlier test.
    m_snapshots = std::vector<LocalSnapshot> { update };
    EXPECT_EQ(text(u"how many snapshots do I have?"_s),
        u"macOS isn't holding any reclaimable local backups right now — nothing to clear there."_s);

    m_bigApps = { 1, 5 };
    m_offloads = 2;
    EXPECT_EQ(text(u"how many big apps?"_s),
        u"On the app side: 1 large app (about 5 GB) you could move to your fast drive, 2 offloaded. Moved apps still "
        u"open exactly as before."_s);

    m_status->lastRun = m_now.addSecs(-7200).toString(u"yyyy-MM-dd HH:mm"_s);
    FreeSpaceSummary summary;
    // Just under a billion bytes is too little to mention, so the reply gives no amount. The 2.5
    // billion further down read as 2 GB and are not rounded up to 3.
    summary.bytesCleaned = 999'999'999;
    m_lastFree = summary;
    const QString small = text(u"when was the last clean-up?"_s);
    EXPECT_TRUE(small.startsWith(u"The last tidy-up was "_s)) << small.toStdString();
    EXPECT_FALSE(small.contains(u"freed about"_s)) << small.toStdString();
    summary.bytesCleaned = 2'500'000'000;
    m_lastFree = summary;
    EXPECT_TRUE(text(u"when was the last clean-up?"_s).contains(u" and freed about 2 GB. You can run another"_s));

    m_transfers = { JobState::Paused, JobState::Completed };
    EXPECT_EQ(text(u"any transfers?"_s),
        u"You have 2 cloud transfers set up — none running at the moment. Open Transfers to manage them."_s);
}

// Nothing of the assistant's knowledge is read before the first question: the embedder reads
// its data as that question builds the index. Two questions asked at once both wait for the
// whole index and find the stored answer.
TEST_F(QuestionRouterTest, TheFirstQuestionsReadTheEmbedderAndAreAnsweredFromTheWholeIndex)
{
    const auto embedder = SentenceEmbedder::onDemand(SentenceEmbedder::systemWordNetFolder());
    ASSERT_NE(embedder, nullptr) << "Debian's wordnet-base data is needed";
    const QString questions = m_home.file(u"ASSISTANT-QA.md"_s);
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/ASSISTANT-QA.md"_s, questions));
    // The index is declared before the services, the sources and the router that reach it, so it
    // is destroyed after them.
    KnowledgeIndex index(embedder, { nullptr, questions });
    AssistantServices withIndex = services();
    withIndex.knowledge = &index;
    const AssistantSources sources(withIndex);
    // Building the index object and the sources must not load anything yet. These checks have to
    // come before the first storedAnswer() call, which starts the work.
    EXPECT_FALSE(embedder->loaded());
    EXPECT_FALSE(index.buildStarted());

    const QuestionRouter router(sources);
    QFuture<std::optional<KnowledgeIndex::Answer>> first = router.storedAnswer(u"What is Zozi Zore"_s);
    QFuture<std::optional<KnowledgeIndex::Answer>> second = router.storedAnswer(u"Where does my clipboard history go"_s);
    for (QFuture<std::optional<KnowledgeIndex::Answer>> *asked : { &first, &second }) {
        asked->waitForFinished();
        const std::optional<KnowledgeIndex::Answer> answer = asked->result();
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->text.startsWith(u"Zozi Zore is the clipboard and notes drawer"_s)) << answer->text.toStdString();
    }
    EXPECT_TRUE(embedder->loaded());
}

TEST(BuiltInJobsTest, MatchingAndRecency)
{
    BackgroundJob sync = BackgroundJob::fresh(JobKind::AutoSync);
    BackgroundJob moves = BackgroundJob::fresh(JobKind::FileMoves);
    // The word "app" leads to File moves and "sync" to Auto-sync. The shared word "stuck" is not
    // enough, so File moves must turn down a question about sync.
    EXPECT_TRUE(BuiltInAnswers::job(sync, u"why won't sync work"));
    EXPECT_TRUE(BuiltInAnswers::job(moves, u"my app is stuck"));
    EXPECT_FALSE(BuiltInAnswers::job(moves, u"sync is stuck"));
    // Between two jobs that have not run, neither is more recent. Once one has a run time it beats
    // the other, and the reversed question must then be false.
    EXPECT_FALSE(BuiltInAnswers::ranMoreRecently(sync, moves));
    moves.lastRunAt = QDateTime::currentDateTime();
    EXPECT_TRUE(BuiltInAnswers::ranMoreRecently(moves, sync));
    EXPECT_FALSE(BuiltInAnswers::ranMoreRecently(sync, moves));
}

} // namespace
