// The table the Linux embedder's knowledge cuts are chosen from, over the real WordNet data and
// a copy of the bundle's question-and-answer file: each role's cut lets its questions through
// and keeps off-topic ones out. A change of the embedder or of the bundled questions that
// moves a row to the wrong side fails here; then the cuts are chosen anew.
#include <gtest/gtest.h>

#include <algorithm>

#include <QFile>

#include "Assistant/KnowledgeIndex.h"
#include "Platform/SentenceEmbedder.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// GoogleTest makes a new fixture for each test, so each one gets its own home, its own copy of the
// questions and a newly built index. Members are initialised in the order they are declared, and
// the later ones depend on the earlier ones.
class KnowledgeCalibrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // embedder and the index without checking them for null.
        ASSERT_NE(m_embedder, nullptr) << "Debian's wordnet-base data is needed";
        // QFile::copy() refuses to overwrite, so an existing file has to go first. The result is
        // ignored because there is normally nothing to remove.
        QFile::remove(m_questions);
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/ASSISTANT-QA.md"_s, m_questions));
        m_index = std::make_unique<KnowledgeIndex>(m_embedder, KnowledgeIndex::Sources { nullptr, m_questions });
        // The index has to be built before a test queries it.
        m_index->build();
        // The cuts come from the same embedder that scores the questions, so scores and cuts share
        // one scale.
        m_cuts = m_embedder->knowledgeCuts();
    }

    // The shown answer of the bundled entry whose answer begins with `start`.
    QString answerStartingWith(const QString &start) const
    {
        // The start is compared with the raw answer, so it must include any markers, as in "Press
        // **Run Quillo**". Bold and code markers are removed only from the returned text, to match
        // what bestAnswer() gives.
        for (const KnowledgeIndex::QAEntry &entry : KnowledgeIndex::loadQA(m_questions)) {
            if (entry.answer.startsWith(start))
                return QString(entry.answer).remove(u"**"_s).remove(u'`');
        }
        // ADD_FAILURE() records the failure and carries on, which suits a function that returns a
        // value; the fatal ASSERT macros need a void function.
        ADD_FAILURE() << "no bundled answer begins with " << start.toStdString();
        return {};
    }

    const std::shared_ptr<const SentenceEmbedder> m_embedder =
        SentenceEmbedder::fromWordNet(SentenceEmbedder::systemWordNetFolder());
    TempHome m_home;
    // The path is taken from m_home, so it must stay declared after it.
    const QString m_questions = m_home.file(u"ASSISTANT-QA.md"_s);
    std::unique_ptr<KnowledgeIndex> m_index;
    SentenceEmbedder::KnowledgeCuts m_cuts;
};

// A higher cut is stricter. The first three steps must be real increases, while the last cut may
// be exactly 1.0. The off-topic test leans on this order: it asks for an intent only at the
// routing cut, and a question rejected there cannot pass the higher how-to cut.
TEST_F(KnowledgeCalibrationTest, TheCutsGrowStricterFromGroundingToQuoting)
{
    EXPECT_LT(m_cuts.groundingNotes, m_cuts.intentRouting);
    EXPECT_LT(m_cuts.intentRouting, m_cuts.howToAfterAnswer);
    EXPECT_LT(m_cuts.howToAfterAnswer, m_cuts.storedAnswer);
    EXPECT_LE(m_cuts.storedAnswer, 1.0);
}

TEST_F(KnowledgeCalibrationTest, ParaphrasesOfTheIntentPhrasesRouteToTheirAction)
{
    const struct {
        const char *question;
        SimpleActionID action;
    } cases[] = {
        { "please free some space on my mac", SimpleActionID::FreeUpSpace },
        { "How do I free up space?", SimpleActionID::FreeUpSpace },
        { "clean up my computer", SimpleActionID::FreeUpSpace },
        { "move big applications to the external drive", SimpleActionID::ReviewApps },
        { "which apps take the most space", SimpleActionID::ReviewApps },
        { "uninstall an application", SimpleActionID::ReviewApps },
        { "offload an application", SimpleActionID::ReviewApps },
        { "show me the largest files and folders", SimpleActionID::WhatsUsingSpace },
        { "what takes up space on my disk", SimpleActionID::WhatsUsingSpace },
        { "find big files on my disk", SimpleActionID::WhatsUsingSpace },
        { "browse my mac and the external drive together", SimpleActionID::BrowseTier },
        { "sync my files with dropbox", SimpleActionID::CloudTransfers },
        { "connect my google drive account", SimpleActionID::CloudTransfers },
        { "set up an sftp connection", SimpleActionID::CloudTransfers },
        { "keep icloud files online only", SimpleActionID::OptimizeCloud },
        { "stop downloading cloud files", SimpleActionID::OptimizeCloud },
        { "delete old local snapshots", SimpleActionID::ReclaimSnapshots },
        { "thin old time machine snapshots", SimpleActionID::ReclaimSnapshots },
        { "show my disk usage over time", SimpleActionID::UsageHistory },
        { "switch to a larger external drive", SimpleActionID::ManageDrive },
        { "transfer everything to a new disk", SimpleActionID::ManageDrive },
        { "clone my drive to another disk", SimpleActionID::BackUp },
        { "back up my drive to a second disk", SimpleActionID::BackUp },
        { "show recent background activity", SimpleActionID::ViewActivity },
        { "is something failing", SimpleActionID::ViewActivity },
        { "change the automatic move rules", SimpleActionID::EditRules },
        { "pause the automatic moves", SimpleActionID::EditRules },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.question);
        // A row can fail in two ways: the score falls under the cut, giving nullopt, or another
        // action scores higher. Close pairs guard against the second, such as "clone my drive to
        // another disk" for BackUp and "transfer everything to a new disk" for ManageDrive.
        EXPECT_EQ(m_index->matchIntent(QString::fromUtf8(c.question), m_cuts.intentRouting), c.action);
    }
}

// Fewer paraphrases are listed than for routing because this cut is stricter. Some questions stand
// in both tables, so they have to clear both.
TEST_F(KnowledgeCalibrationTest, CloseQuestionsReachTheHowToAfterAnAnswer)
{
    const struct {
        const char *question;
        SimpleActionID action;
    } cases[] = {
        { "make a clone of my drive", SimpleActionID::BackUp },
        { "move big applications to the external drive", SimpleActionID::ReviewApps },
        { "delete old local snapshots", SimpleActionID::ReclaimSnapshots },
        { "keep icloud files online only", SimpleActionID::OptimizeCloud },
        { "storage history chart", SimpleActionID::UsageHistory },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.question);
        EXPECT_EQ(m_index->matchIntent(QString::fromUtf8(c.question), m_cuts.howToAfterAnswer), c.action);
    }
    // Each built-in phrase must lead back to its own action at this cut. A new phrase too close to
    // one of another action fails here.
    for (const auto &[action, phrases] : KnowledgeIndex::builtInIntents()) {
        for (const QString &phrase : phrases) {
            SCOPED_TRACE(phrase.toStdString());
            EXPECT_EQ(m_index->matchIntent(phrase, m_cuts.howToAfterAnswer), action);
        }
    }
}

TEST_F(KnowledgeCalibrationTest, TheBundledQuestionsAndCloseParaphrasesGetTheirStoredAnswer)
{
    const QList<KnowledgeIndex::QAEntry> entries = KnowledgeIndex::loadQA(m_questions);
    // Without a minimum, a file that parsed to nothing would let the loop below pass without
    // checking a single question.
    ASSERT_GE(entries.size(), 15);
    for (const KnowledgeIndex::QAEntry &entry : entries) {
        // Answers are compared as shown, so the markers are stripped here just as in
        // answerStartingWith().
        const QString shown = QString(entry.answer).remove(u"**"_s).remove(u'`');
        for (const QString &question : entry.questions) {
            SCOPED_TRACE(question.toStdString());
            // The parentheses around the Answer are needed: the preprocessor would otherwise split
            // the braces at the comma and hand the macro a third argument. The action is compared
            // along with the text.
            EXPECT_EQ(m_index->bestAnswer(question, m_cuts.storedAnswer), (KnowledgeIndex::Answer { shown, entry.action }));
            // Where an entry names an action, its questions must also route to it, so the stored
            // answer and the matched intent cannot point to different places.
            if (entry.action) {
                EXPECT_EQ(m_index->matchIntent(question, m_cuts.intentRouting), entry.action);
            }
        }
    }
    // The starts are raw text from the file, markers included, because they are used to look the
    // entry up. Rewording the beginning of one of these answers means changing its start here too.
    const struct {
        const char *question;
        const char *answerStart;
    } paraphrases[] = {
        { "how can I move a folder back to my mac", "Yes. Open the Storage Inspector" },
        { "is my data safe if the drive is unplugged", "Nothing is lost" },
        { "why did the cleanup not run today", "During quiet hours" },
        { "what is taking space on my mac", "The Storage Inspector lists" },
        // The main question of the product gets the way to free space, not its description.
        { "How do I free up space?", "Press **Run Quillo**" },
        { "how can i free up some space", "Press **Run Quillo**" },
    };
    for (const auto &c : paraphrases) {
        SCOPED_TRACE(c.question);
        const std::optional<KnowledgeIndex::Answer> answer =
            m_index->bestAnswer(QString::fromUtf8(c.question), m_cuts.storedAnswer);
        // This has to be fatal because answer is dereferenced next. It ends the whole test, so
        // paraphrases after the first one without an answer are not tried.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->text, answerStartingWith(QString::fromUtf8(c.answerStart)));
    }
}

// Grounding asks less than quoting: the right passage has to be among the top four above the
// lowest cut, and it need not come first.
TEST_F(KnowledgeCalibrationTest, QuestionsAboutAPassageAreGroundedOnIt)
{
    const struct {
        const char *question;
        const char *passageStart;
    } cases[] = {
        { "how do I change the keyboard shortcut for the apps grid", "The keyboard shortcut that opens" },
        { "an app asks for my password after I moved it", "Apps that update themselves" },
        { "does reclaiming snapshots touch time machine backups", "Reclaim old local APFS snapshots" },
        { "how do I see what is running in the background", "Background Activity shows" },
        { "how do I copy everything to a new drive", "Transfer to a New Drive safely copies" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.question);
        const QStringList notes = m_index->topPassages(QString::fromUtf8(c.question), 4, m_cuts.groundingNotes);
        // any_of is false for an empty list, so a question with no passage above the cut fails as
        // well. The message then lists the notes that were found instead.
        EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](const QString &note) {
            return note.startsWith(QString::fromUtf8(c.passageStart));
        })) << notes.join(u"\n"_s).toStdString();
    }
}

TEST_F(KnowledgeCalibrationTest, OffTopicQuestionsMatchNothing)
{
    const char *const questions[] = {
        "what's the weather in Paris",
        "tell me a joke",
        "who won the football match yesterday",
        "what is the capital of france",
        "how do I bake bread",
        "play some music",
        "translate hello into spanish",
        "what time is it in tokyo",
        "how tall is mount everest",
        "order a pizza",
        "write me a poem",
        "what is two plus two",
        "set an alarm for seven",
    };
    for (const char *question : questions) {
        SCOPED_TRACE(question);
        const QString text = QString::fromUtf8(question);
        // The three lookups are checked apart because each has its own cut. The one for passages
        // is the hardest to keep empty, as groundingNotes is the lowest of the cuts.
        EXPECT_EQ(m_index->matchIntent(text, m_cuts.intentRouting), std::nullopt);
        EXPECT_EQ(m_index->bestAnswer(text, m_cuts.storedAnswer), std::nullopt);
        EXPECT_EQ(m_index->topPassages(text, 4, m_cuts.groundingNotes), QStringList());
    }
}

} // namespace
