// The question entry: which source answers, the note of a built-in answer, and the count of
// every ask in the assistant's memory file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QFutureWatcher>
#include <QTest>

#include "Assistant/AssistantDebug.h"
#include "Assistant/FoundationModelsProvider.h"
#include "Assistant/QuestionEntry.h"
#include "QuestionPathFixture.h"
#include "ScriptedSession.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// An upper limit, not a delay: the wait ends as soon as the reply is there. It is well above the
// 1500 ms reply timeout set below, so two attempts that time out still fit.
constexpr int kAnswerWaitMs = 30000;

class QuestionEntryTest : public QuestionPathFixture
{
protected:
    void SetUp() override
    {
        m_status = exampleStatus();
        // The debug value is shared by the whole process, so one set by an earlier test would
        // otherwise last into this one.
        AssistantDebug::shared().setValue(std::nullopt);
    }

    // The services with the on-device model usable, played by `script`.
    AssistantServices withModel(const ScriptedSessions &script)
    {
        // Starts from the fixture's services and replaces only what concerns the model, so the
        // facts stay the same with and without it.
        AssistantServices s = services();
        s.modelUsable = [] { return true; };
        // The factory is copied into the closure, and each call builds a new provider that belongs
        // to its caller.
        s.provider = [factory = script.factory()]() -> std::unique_ptr<IntelligenceProvider> {
            FoundationModelsProvider::Options options;
            options.sessions = factory;
            options.replyTimeout = 1500ms;
            // With no personal hint and an empty load summary, the prompt doesn't depend on the
            // computer that runs the test.
            options.personalHint = [] { return std::optional<QString>(); };
            options.loadSummary = [] { return QString(); };
            return std::make_unique<FoundationModelsProvider>(std::move(options));
        };
        return s;
    }

    // Asks and waits for the reply. A timeout is recorded as a failure and gives a default reply,
    // so the caller's own checks still run and report.
    static AssistantReply answer(QuestionEntry &entry, const QString &question)
    {
        QFuture<AssistantReply> future = entry.ask(question);
        // qWaitFor keeps handling events while it waits, so work queued for this thread can still
        // finish; a plain blocking wait would hold it up.
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, kAnswerWaitMs)) << question.toStdString();
        // Asking an unfinished future for its result would block, and a cancelled one may hold
        // none, so both are checked first.
        return future.isFinished() && future.resultCount() == 1 ? future.result() : AssistantReply {};
    }

    // Reads the count from the file and not from the object, which proves that it was stored. A
    // file that is missing, unreadable or without the key gives -1, a value no expected count has.
    std::int64_t totalAsksOnDisk()
    {
        // Pending writes must land first, or the file could still show the count before the last
        // ask.
        m_memory.waitForWrites();
        QFile file(m_home.file(u".velmora/state/assistant-memory.json"_s));
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        // The last argument turns exceptions off: broken JSON gives a discarded value, which is no
        // object and so ends as -1.
        const nlohmann::json stored = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
        return stored.is_object() && stored.contains("totalAsks") ? stored["totalAsks"].get<std::int64_t>() : -1;
    }
};

TEST_F(QuestionEntryTest, WithoutTheModelEveryReplyIsBuiltInWithTheOffNoteAndEachAskIsCounted)
{
    QuestionEntry entry(services());
    const struct {
        QString question;
        std::optional<SimpleActionID> action;
        QString opening;
    } cases[] = {
        { u"How much space do I have left?"_s, SimpleActionID::WhatsUsingSpace, u"Your Mac has about 120 GB free"_s },
        { u"what's my hostname"_s, std::nullopt, u"Your Mac's network host name is office-mac."_s },
        { u"tell me a joke about penguins"_s, std::nullopt, QuestionEntry::outOfScopeReply() },
    };
    // One entry serves all three cases, so the stored total has to grow by one each time, for the
    // question that is out of scope too.
    std::int64_t asked = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.question.toStdString());
        const AssistantReply reply = answer(entry, c.question);
        EXPECT_EQ(reply.source, AssistantReply::Source::Builtin);
        EXPECT_EQ(reply.note, u"Apple Intelligence is off or not available on this Mac"_s);
        EXPECT_EQ(reply.action, c.action);
        EXPECT_TRUE(reply.text.startsWith(c.opening)) << reply.text.toStdString();
        // The time comes from the fixture's fixed moment, not from the clock.
        EXPECT_EQ(reply.at, m_now);
        EXPECT_EQ(totalAsksOnDisk(), ++asked);
    }
}

TEST_F(QuestionEntryTest, AUsableModelAnswerIsTheReplyAndAMachineQuestionNeverReachesTheModel)
{
    // Just one reply is scripted, and the machine question is asked first. The empty request list
    // shows that the reply was still unused when the second question came.
    ScriptedSessions script({ ScriptedSessions::reply(u"Your Mac looks well looked after."_s) });
    QuestionEntry entry(withModel(script));

    const AssistantReply machine = answer(entry, u"What's my computer name?"_s);
    EXPECT_TRUE(script.requests().empty()) << "a machine question never reaches the model";
    EXPECT_EQ(machine.source, AssistantReply::Source::Builtin);
    // The model counts as usable here, so the note differs from the one for a model that is off,
    // even though no request was made.
    EXPECT_EQ(machine.note, u"Apple Intelligence returned nothing usable"_s);
    EXPECT_TRUE(machine.text.startsWith(u"Your Mac is named Office Mac."_s)) << machine.text.toStdString();

    const AssistantReply modelled = answer(entry, u"Is my Mac doing alright?"_s);
    // Stops the test before the first request is read from an empty list.
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_TRUE(script.requests().front().prompt.contains(u"Mac internal disk: about 120 GB free"_s))
        << "the facts text grounds the model";
    EXPECT_EQ(modelled.source, AssistantReply::Source::Ai);
    EXPECT_EQ(modelled.text, u"Your Mac looks well looked after."_s);
    EXPECT_EQ(modelled.note, std::nullopt);
    EXPECT_EQ(modelled.action, std::nullopt) << "no intent matches in an empty index";
    EXPECT_EQ(totalAsksOnDisk(), 2);
}

TEST_F(QuestionEntryTest, AnUnusableModelAnswerFallsBackWithItsDiagnostic)
{
    // Two errors are scripted because a failed request is tried once more before the built-in
    // answer takes over. That answer keeps its action, as it does without the model.
    ScriptedSessions script({ ScriptedSessions::error(u"busy"_s), ScriptedSessions::error(u"busy"_s) });
    QuestionEntry entry(withModel(script));
    const AssistantReply reply = answer(entry, u"How much space do I have left?"_s);
    EXPECT_EQ(script.requests().size(), 2u);
    EXPECT_EQ(reply.source, AssistantReply::Source::Builtin);
    ASSERT_TRUE(reply.note);
    EXPECT_TRUE(reply.note->startsWith(u"model error: "_s)) << reply.note->toStdString();
    EXPECT_EQ(reply.action, SimpleActionID::WhatsUsingSpace);
}

TEST_F(QuestionEntryTest, TheHowToNamesTheHotKeyAsSetNow)
{
    QuestionEntry entry(services());
    EXPECT_TRUE(entry.howToText(SimpleActionID::ReviewApps).contains(u"(or press ⌃ Space)"_s));
    // The entry is not rebuilt. The service reads the label when it is called, so a label stored
    // at construction would fail the next check.
    m_hotKey = u"⌥ Space"_s;
    EXPECT_TRUE(entry.howToText(SimpleActionID::ReviewApps).contains(u"(or press ⌥ Space)"_s));
    EXPECT_EQ(entry.howToText(SimpleActionID::AllGood), entry.howToText(SimpleActionID::FreeUpSpace));
}

} // namespace
