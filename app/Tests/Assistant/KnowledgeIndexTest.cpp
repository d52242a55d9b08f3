// The knowledge index: the question-and-answer grammar on real files, the answer and action
// rules, the similarity score, lookups over an embedder that places known texts on chosen
// vectors, the index without an embedder, a build racing lookups from several threads, and a
// build and an embedder load that stop when the application object goes.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThreadPool>

#include "Assistant/KnowledgeIndex.h"
#include "Assistant/ManualKnowledge.h"
#include "Platform/SentenceEmbedder.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Known texts (as the index hands them over, lowercased) sit on chosen vectors; every other
// text has none. One text can be made to hold its caller until released.
class TableEmbedder final : public SentenceEmbedder
{
public:
    explicit TableEmbedder(std::map<QString, std::vector<double>> table)
        : m_table(std::move(table))
    {
    }

    std::optional<std::vector<double>> vector(const QString &text) const override
    {
        seen.fetch_add(1);
        if (m_gate && text == *m_gate) {
            std::unique_lock lock(m_mutex);
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
        }
        const auto found = m_table.find(text);
        if (found == m_table.end())
            return std::nullopt;
        return found->second;
    }
    float relatedCut() const override
    {
        return 0.5F;
    }
    KnowledgeCuts knowledgeCuts() const override
    {
        return { 0.3, 0.55, 0.72, 0.82 };
    }

    // Holds whoever embeds `text` until release().
    void gate(const QString &text)
    {
        m_gate = text;
    }
    bool waitUntilHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [this] { return m_held; });
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    mutable std::atomic<int> seen { 0 };

private:
    std::map<QString, std::vector<double>> m_table;
    std::optional<QString> m_gate;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable bool m_held = false;
    mutable bool m_released = false;
};

const QByteArray kQuestions = R"(# Fixture questions
Prose that carries no marker is ignored.

**Q.** Alpha question / aa / Beta question
**A.** The **alpha** answer with `code`.
**→** Action: reviewapps

**Q.** Gamma question
**A.** Gamma {placeholder} answer.
**→** back it up: backup

**Q.** xy / ab
**A.** Dropped whole: every question is too short.

**A.** An answer before its question is lost.
**Q.** Delta question
**A.** First answer.
   **A.**   Second answer replaces it.
A continuation line that is ignored.
**→** no action named here
)";

class KnowledgeIndexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeFile(m_questions, kQuestions);
    }

    std::shared_ptr<TableEmbedder> tableEmbedder()
    {
        return std::make_shared<TableEmbedder>(std::map<QString, std::vector<double>> {
            { u"alpha question"_s, { 1, 0, 0 } },
            { u"beta question"_s, { 0.6, 0, 0.8 } },
            { u"gamma question"_s, { 0, 1, 0 } },
            { u"delta question"_s, { 0, 0, 1 } },
            { u"the alpha answer with code."_s, { 1, 0, 0 } },
            { u"gamma answer."_s, { 0, 1, 0 } },
            { u"second answer replaces it."_s, { 0, 0, 1 } },
            { u"manual title. first body line second body line"_s, { 0, 0.6, 0.8 } },
            { u"tie query"_s, { 1, 1, 0 } },
            { u"short vector"_s, { 1, 0 } },
            // Texts without a letter: the index must not even ask for these.
            { u""_s, { 1, 0, 0 } },
            { u"12345"_s, { 1, 0, 0 } },
            { u"?!.,;"_s, { 1, 0, 0 } },
        });
    }

    TempHome m_home;
    const QString m_questions = m_home.file(u"ASSISTANT-QA.md"_s);
    const ManualKnowledge m_manual { ManualKnowledge::parse(u"# Manual Title\nFirst body line\nSecond body line\n"_s) };
};

TEST_F(KnowledgeIndexTest, TheQuestionFileFollowsItsThreeMarkers)
{
    const QList<KnowledgeIndex::QAEntry> entries = KnowledgeIndex::loadQA(m_questions);
    const QList<KnowledgeIndex::QAEntry> expected {
        { { u"Alpha question"_s, u"Beta question"_s }, u"The **alpha** answer with `code`."_s, SimpleActionID::ReviewApps },
        { { u"Gamma question"_s }, u"Gamma {placeholder} answer."_s, SimpleActionID::BackUp },
        { { u"Delta question"_s }, u"Second answer replaces it."_s, std::nullopt },
    };
    EXPECT_EQ(entries, expected);
}

TEST_F(KnowledgeIndexTest, AQuestionFileThatCannotBeReadGivesFewerEntriesNeverACrash)
{
    QByteArray huge;
    while (huge.size() < 6 * 1024 * 1024)
        huge += "**Q.** Repeated question\n**A.** Repeated answer.\n";
    const QByteArray longLine = "**Q.** " + QByteArray(3 * 1024 * 1024, 'q') + "\n**A.** Long.\n**Q.** Short one\n**A.** Fine.\n";
    struct Case {
        const char *name;
        std::optional<QByteArray> bytes;
        qsizetype entries;
    };
    const Case cases[] = {
        { "missing", std::nullopt, 0 },
        { "empty", QByteArray(), 0 },
        { "not UTF-8", "**Q.** Bad \xc3\x28 bytes\n**A.** Answer.\n", 0 },
        { "Markdown without markers", "# Heading\n\n- a list\n> quoted **Q** text\n", 0 },
        { "a question without answer", "**Q.** Lonely question\n**→** reviewApps\n", 0 },
        { "a line of three megabytes", longLine, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_questions);
        if (c.bytes)
            writeFile(m_questions, *c.bytes);
        EXPECT_EQ(KnowledgeIndex::loadQA(m_questions).size(), c.entries);
    }
    writeFile(m_questions, huge);
    const qsizetype read = KnowledgeIndex::loadQA(m_questions).size();
    EXPECT_GT(read, 10000);
    EXPECT_LT(read, huge.count("**Q.**")) << "past a few megabytes the file is read in part";
}

TEST_F(KnowledgeIndexTest, ActionLinesNameAnActionByItsKeywordInAnyCase)
{
    const struct {
        std::optional<QString> text;
        std::optional<SimpleActionID> action;
    } cases[] = {
        { std::nullopt, std::nullopt },
        { u""_s, std::nullopt },
        { u"Action: reviewapps"_s, SimpleActionID::ReviewApps },
        { u"BACKUP now"_s, SimpleActionID::BackUp },
        { u"first freeUpSpace, then editRules"_s, SimpleActionID::FreeUpSpace },
        { u"back up"_s, std::nullopt },
        { u"reviewapps2"_s, SimpleActionID::ReviewApps },
        { u"xreviewapps"_s, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.value_or(u"(absent)"_s).toStdString());
        EXPECT_EQ(KnowledgeIndex::parseAction(c.text), c.action);
    }
}

TEST_F(KnowledgeIndexTest, PlainAnswersLoseMarksAndPlaceholders)
{
    const struct {
        QString answer;
        QString plain;
    } cases[] = {
        { u"  **Bold** and `code`  "_s, u"Bold and code"_s },
        { u"You have {free} GB and {total} GB."_s, u"You have GB and GB."_s },
        { u"Open {a {b} c} now"_s, u"Open c} now"_s },
        { u"Unclosed { brace"_s, u"Unclosed { brace"_s },
        { u"{all}"_s, QString() },
        { u"a   b"_s, u"a  b"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        EXPECT_EQ(KnowledgeIndex::plainAnswer(c.answer), c.plain);
    }
}

TEST_F(KnowledgeIndexTest, SimilarityIsTheCosineOrMinusOne)
{
    const struct {
        const char *name;
        std::vector<double> a;
        std::vector<double> b;
        double score;
    } cases[] = {
        { "same direction", { 1, 2, 3 }, { 2, 4, 6 }, 1 },
        { "orthogonal", { 1, 0 }, { 0, 1 }, 0 },
        { "opposite", { 1, 0 }, { -1, 0 }, -1 },
        { "unequal lengths", { 1, 0 }, { 1, 0, 0 }, -1 },
        { "empty", {}, {}, -1 },
        { "a zero vector", { 0, 0 }, { 1, 0 }, -1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(KnowledgeIndex::similarity(c.a, c.b), c.score, 1e-12);
    }
}

TEST_F(KnowledgeIndexTest, LookupsFollowTheScoresTheThresholdsAndTheListOrder)
{
    KnowledgeIndex index(tableEmbedder(), { &m_manual, m_questions });
    index.build();

    // A stored answer comes back as shown, without marks, with its action.
    EXPECT_EQ(index.bestAnswer(u"Alpha QUESTION"_s, 0.99),
        (KnowledgeIndex::Answer { u"The alpha answer with code."_s, SimpleActionID::ReviewApps }));
    EXPECT_EQ(index.bestAnswer(u"beta question"_s, 0.99),
        (KnowledgeIndex::Answer { u"The alpha answer with code."_s, SimpleActionID::ReviewApps }));
    EXPECT_EQ(index.bestAnswer(u"delta question"_s, 0.99),
        (KnowledgeIndex::Answer { u"Second answer replaces it."_s, std::nullopt }));
    // An answer with a placeholder never comes back, yet its question routes to its action
    // and its text without the braces grounds answers.
    EXPECT_EQ(index.bestAnswer(u"gamma question"_s, 0.9), std::nullopt);
    EXPECT_EQ(index.matchIntent(u"gamma question"_s, 0.99), SimpleActionID::BackUp);
    EXPECT_EQ(index.topPassages(u"gamma question"_s, 1, 0.9), QStringList { u"Gamma answer."_s });
    // The best intent names no action: none, however high its score.
    EXPECT_EQ(index.matchIntent(u"delta question"_s, 0.5), std::nullopt);
    EXPECT_NEAR(index.bestIntent(u"delta question"_s)->score, 1, 1e-12);
    // Below the threshold: none.
    EXPECT_EQ(index.matchIntent(u"tie query"_s, 0.8), std::nullopt);

    // Equal scores: the earlier record wins, and passages keep their list order.
    EXPECT_EQ(index.matchIntent(u"tie query"_s, 0.7), SimpleActionID::ReviewApps);
    EXPECT_EQ(index.topPassages(u"tie query"_s, 2, 0.7),
        (QStringList { u"The alpha answer with code."_s, u"Gamma answer."_s }));

    // k past the list returns every passage that reaches the score; a score above all, none.
    EXPECT_EQ(index.topPassages(u"gamma question"_s, 50, 0.5),
        (QStringList { u"Gamma answer."_s, u"Manual Title. First body line Second body line"_s }));
    EXPECT_EQ(index.topPassages(u"gamma question"_s, 50, 1.01), QStringList());
    EXPECT_EQ(index.topPassages(u"gamma question"_s, 0, -1), QStringList());
    EXPECT_EQ(index.rankedPassages(u"gamma question"_s).size(), 4);

    // Queries without a vector, or whose vector cannot be compared, get nothing.
    for (const QString &query : { u""_s, u"12345"_s, u"?!.,;"_s, u"unknown words"_s }) {
        SCOPED_TRACE(query.toStdString());
        EXPECT_EQ(index.matchIntent(query, -1), std::nullopt);
        EXPECT_EQ(index.topPassages(query, 4, -1), QStringList());
        EXPECT_EQ(index.bestAnswer(query, -1), std::nullopt);
    }
    EXPECT_EQ(index.bestIntent(u"short vector"_s), std::nullopt) << "every score is -1";
}

TEST_F(KnowledgeIndexTest, AManualSectionGroundsAnswersWithItsTitleAndTheStartOfItsBody)
{
    const QString body = QString(400, u'x');
    const ManualKnowledge manual(ManualKnowledge::parse(u"# Long Section\n"_s + body + u"\n"_s));
    const QString expected = u"Long Section. "_s + QString(360, u'x');
    auto embedder = std::make_shared<TableEmbedder>(std::map<QString, std::vector<double>> {
        { expected.toLower(), { 0, 1 } },
        { u"probe"_s, { 0, 1 } },
    });
    KnowledgeIndex index(embedder, { &manual, m_home.file(u"missing.md"_s) });
    index.build();
    EXPECT_EQ(index.topPassages(u"probe"_s, 4, 0.5), QStringList { expected });
}

TEST_F(KnowledgeIndexTest, WithoutAnEmbedderEveryLookupIsEmpty)
{
    KnowledgeIndex index(nullptr, { &m_manual, m_questions });
    EXPECT_FALSE(index.buildStarted());
    index.build();
    EXPECT_TRUE(index.buildStarted());
    EXPECT_EQ(index.matchIntent(u"alpha question"_s, -1), std::nullopt);
    EXPECT_EQ(index.topPassages(u"alpha question"_s, 4, -1), QStringList());
    EXPECT_EQ(index.bestAnswer(u"alpha question"_s, -1), std::nullopt);
    EXPECT_EQ(index.embedder(), nullptr);
}

// A question asked while the first one builds the index waits for the build, then finds the
// whole index; a lookup that does not build meanwhile sees the empty one.
TEST_F(KnowledgeIndexTest, LookupsDuringTheFirstBuildSeeAnEmptyIndexAndLaterBuildsWaitForIt)
{
    auto embedder = tableEmbedder();
    // The build stops at the last question until released; its lists are not published yet.
    embedder->gate(u"delta question"_s);
    KnowledgeIndex index(embedder, { &m_manual, m_questions });
    std::thread builder([&] { index.build(); });
    ASSERT_TRUE(embedder->waitUntilHeld());

    auto second = std::async(std::launch::async, [&] {
        index.build();
        return index.matchIntent(u"alpha question"_s, 0.99);
    });
    std::vector<std::thread> lookers;
    std::atomic<int> nonEmpty { 0 };
    for (int i = 0; i < 6; ++i) {
        lookers.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                if (index.matchIntent(u"alpha question"_s, -1) || !index.topPassages(u"alpha question"_s, 9, -1).isEmpty()
                    || index.bestAnswer(u"alpha question"_s, -1))
                    nonEmpty.fetch_add(1);
            }
        });
    }
    for (std::thread &looker : lookers)
        looker.join();
    EXPECT_EQ(nonEmpty.load(), 0);

    embedder->release();
    builder.join();
    EXPECT_EQ(second.get(), SimpleActionID::ReviewApps) << "the second build returned before the first had ended";
    EXPECT_EQ(index.matchIntent(u"alpha question"_s, 0.99), SimpleActionID::ReviewApps);
    const int embedded = embedder->seen.load();
    index.build();
    EXPECT_EQ(embedder->seen.load(), embedded) << "nothing is embedded again";
}

// The real embedder over the bundle's own sources, built while eight threads look up: each
// lookup sees either the empty index or the whole one, never a part.
TEST_F(KnowledgeIndexTest, ABuildRacingLookupsNeverShowsAHalfBuiltList)
{
    const auto embedder = SentenceEmbedder::fromWordNet(SentenceEmbedder::systemWordNetFolder());
    ASSERT_NE(embedder, nullptr) << "Debian's wordnet-base data is needed";
    const QString bundled = QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/ASSISTANT-QA.md"_s;
    ASSERT_TRUE(QFile::exists(bundled));
    KnowledgeIndex reference(embedder, { &m_manual, bundled });
    reference.build();
    const qsizetype allPassages = reference.rankedPassages(u"drive"_s).size();
    ASSERT_GT(allPassages, 15);

    KnowledgeIndex index(embedder, { &m_manual, bundled });
    std::atomic<bool> done { false };
    std::atomic<int> partial { 0 };
    std::atomic<int> lookups { 0 };
    std::vector<std::thread> lookers;
    for (int i = 0; i < 8; ++i) {
        lookers.emplace_back([&] {
            while (!done.load()) {
                const qsizetype seen = index.rankedPassages(u"drive"_s).size();
                if (seen != 0 && seen != allPassages)
                    partial.fetch_add(1);
                index.matchIntent(u"free up space"_s, 0.5);
                index.bestAnswer(u"What is Ruzoda"_s, 0.5);
                lookups.fetch_add(1);
            }
        });
    }
    std::thread builders[] = { std::thread([&] { index.build(); }), std::thread([&] { index.build(); }) };
    for (std::thread &builder : builders)
        builder.join();
    // Keep looking a while after the lists are published.
    const int after = lookups.load() + 50;
    while (lookups.load() < after)
        std::this_thread::yield();
    done = true;
    for (std::thread &looker : lookers)
        looker.join();
    EXPECT_EQ(partial.load(), 0);
    EXPECT_EQ(index.rankedPassages(u"drive"_s).size(), allPassages);
}

// Waits up to a minute for `condition`, running no events: the pool threads that wait here
// run while the application object goes.
template <typename Condition> bool waitWithoutEvents(Condition condition)
{
    for (int i = 0; i < 60000 && !condition(); ++i)
        std::this_thread::sleep_for(1ms);
    return condition();
}

// Holds its first caller until the application object goes (it then waits for the global pool
// the caller runs on), and counts every text it is given.
class UntilQuitEmbedder final : public SentenceEmbedder
{
public:
    std::optional<std::vector<double>> vector(const QString &) const override
    {
        if (seen.fetch_add(1) == 0) {
            started = true;
            waitWithoutEvents([] { return QCoreApplication::closingDown(); });
        }
        return std::vector<double> { 1.0 };
    }
    float relatedCut() const override
    {
        return 0.5F;
    }
    KnowledgeCuts knowledgeCuts() const override
    {
        return { 0.3, 0.55, 0.72, 0.82 };
    }

    mutable std::atomic<int> seen { 0 };
    mutable std::atomic<bool> started { false };
};

constexpr const char *kQuitReportVariable = "VELMORA_INDEX_QUIT_REPORT";

// The home window starts the build on the global pool, which the application object waits
// for as it goes: a build, and the embedder load under it, must stop there instead of running
// to their end. The test program runs this test again as the application that goes, and that
// one reports from its exit handler, after the application object is gone.
TEST(KnowledgeIndexQuitTest, ABuildAndAnEmbedderLoadStopWhenTheApplicationGoes)
{
    static const QString report = qEnvironmentVariable(kQuitReportVariable);
    if (!report.isEmpty()) {
        static auto embedder = std::make_shared<UntilQuitEmbedder>();
        // Left to the process: the build may still hold it as the exit handler runs.
        static auto *index = new KnowledgeIndex(embedder, {});
        static std::atomic<int> loaded { -1 };
        std::atexit([] {
            const QByteArray line = "embedded " + QByteArray::number(embedder->seen.load()) + " loaded "
                + QByteArray::number(loaded.load()) + '\n';
            if (FILE *file = std::fopen(report.toLocal8Bit().constData(), "w")) {
                std::fwrite(line.constData(), 1, size_t(line.size()), file);
                std::fclose(file);
            }
        });
        QThreadPool::globalInstance()->start([] { index->build(); });
        QThreadPool::globalInstance()->start([] {
            waitWithoutEvents([] { return QCoreApplication::closingDown(); });
            loaded = SentenceEmbedder::fromWordNet(SentenceEmbedder::systemWordNetFolder()) ? 1 : 0;
        });
        ASSERT_TRUE(waitWithoutEvents([] { return embedder->started.load(); }));
        return;
    }

    ASSERT_NE(SentenceEmbedder::fromWordNet(SentenceEmbedder::systemWordNetFolder()), nullptr)
        << "Debian's wordnet-base data is needed";
    TempHome home;
    const QString reportPath = home.file(u"report.txt"_s);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kQuitReportVariable), reportPath);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { u"--gtest_filter=KnowledgeIndexQuitTest.ABuildAndAnEmbedderLoadStopWhenTheApplicationGoes"_s });
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    QFile file(reportPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << child.readAll().toStdString();
    // Only the text that was embedding as the application went, of the dozens built in; and the
    // embedder load started then gives none.
    EXPECT_EQ(file.readAll().trimmed(), "embedded 1 loaded 0");
}

} // namespace
