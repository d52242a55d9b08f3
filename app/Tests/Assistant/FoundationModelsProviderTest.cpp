/*
 * Checks how the provider uses a language model whose sessions are scripted to reply, fail or
 * stall. A test scripts the steps, calls one provider method, waits for its future, then compares
 * the result and the recorded requests with what is expected. Throughout, the model may only
 * reword: actions, estimates and steps stay those of HeuristicRules, and a reply that is unusable,
 * late or failed gives way to the rules' text, the caller's text or no value. The last test calls
 * ModelInstructions directly and needs no session.
 */
#include "Assistant/FoundationModelsProvider.h"

#include <chrono>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QFuture>

#include "Assistant/AssistantDebug.h"
#include "Assistant/HeuristicRules.h"
#include "Assistant/ModelInstructions.h"
#include "Platform/SystemLog.h"
#include "ScriptedSession.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

using Step = ScriptedSessions::Step;

// Blocks until the future is finished, without running an event loop on the test's thread. In
// await(provider(script).recommendation(...)) the temporary provider lives until the whole
// expression ends, so it outlasts the work it started.
template <typename T> T await(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

// A stall ends at this bound; long enough that a loaded machine's ready replies never hit it.
constexpr std::chrono::milliseconds kStallBound = 1500ms;

class FoundationModelsProviderTest : public ::testing::Test
{
protected:
    // Builds a new provider on the script's sessions. Without a hint the narration instructions
    // stay as they are, and the empty load summary keeps the "right now" clause out of the storage
    // facts, so prompts do not depend on how busy the machine is.
    FoundationModelsProvider provider(const ScriptedSessions &script, std::optional<QString> hint = std::nullopt)
    {
        FoundationModelsProvider::Options options;
        options.sessions = script.factory();
        options.replyTimeout = kStallBound;
        options.personalHint = [hint] {
            return hint;
        };
        options.loadSummary = [] {
            return QString();
        };
        return FoundationModelsProvider(std::move(options));
    }

    // Signals for which the rules choose to free up space and estimate 17 GB, so tests can tell
    // the rules' values from the model's.
    static HomeSignals lowSpace()
    {
        HomeSignals s;
        s.internalFreeGB = 30;
        s.driveConnected = true;
        s.bigAppGB = 12;
        s.snapshotCount = 2;
        return s;
    }

    // A reply far beyond anything usable.
    static QString flood()
    {
        // That is 4194304 letters without a space or line break. It counts as one line of one
        // word, so a limit on words alone would let it through.
        return QString(u'a').repeated(4 * 1024 * 1024);
    }
};

TEST_F(FoundationModelsProviderTest, RecommendationKeepsActionAndEstimateAndRewordsTheLines)
{
    // The labels, the carriage return and the blank line must all be gone from the result: the
    // first usable line becomes the title and the next one the detail.
    ScriptedSessions script(
        { ScriptedSessions::reply(u"Headline: Your Mac is in great shape\r\n\nLine 2: Let me tidy up."_s) });
    const Recommendation base = HeuristicRules::recommendation(lowSpace());
    const Recommendation worded = await(provider(script).recommendation(lowSpace()));
    EXPECT_EQ(worded.title, u"Your Mac is in great shape"_s);
    EXPECT_EQ(worded.detail, u"Let me tidy up."_s);
    EXPECT_EQ(worded.action, base.action);
    EXPECT_EQ(worded.estimatedGB, 17);

    // An assertion, because front() on an empty list is undefined.
    ASSERT_EQ(script.requests().size(), 1U);
    const ScriptedSessions::Request request = script.requests().front();
    EXPECT_EQ(request.instructions, ModelInstructions::narration(std::nullopt));
    // The prompt is compared in full, so a change to its wording has to be made here too. It tells
    // the model which step was already chosen and forbids figures, as the facts themselves are
    // given in words.
    EXPECT_EQ(request.prompt,
        ModelInstructions::storageFacts(lowSpace(), QString()) + u"\n"_s
            + u"The chosen next step is: free up space by clearing caches and moving rarely-used files.\n"
              u"Reply with exactly two lines and nothing else, and DO NOT mention any\n"
              u"numbers, gigabytes, or percentages:\n"
              u"Line 1: a warm, plain one-line verdict about their Mac's storage and overall health (max 8 words).\n"
              u"Line 2: one short sentence telling them what to do next."_s);
}

TEST_F(FoundationModelsProviderTest, RecommendationFallsBackLineByLine)
{
    const Recommendation base = HeuristicRules::recommendation(lowSpace());
    struct Case {
        const char *name;
        Step step;
        QString title;
        QString detail;
    };
    // Each line is judged by itself: a title that is refused leaves a good detail in place, and a
    // missing detail leaves a good title. The prompt asks for at most 8 words, but 9 are still
    // accepted and 10 are not. In the case with a figure the detail falls back as well; "Open the
    // Apps tab." tells the user where to go, as "Click Resume." does in the friendly status test.
    const Case cases[] = {
        { "prompt echo and trailing colon",
            ScriptedSessions::reply(u"Here's a warm verdict:\nAll tidy now."_s),
            base.title,
            u"All tidy now."_s },
        { "a figure with a unit",
            ScriptedSessions::reply(u"You have 12 GB free\nOpen the Apps tab."_s),
            base.title,
            base.detail },
        { "ten words",
            ScriptedSessions::reply(u"one two three four five six seven eight nine ten\nFine."_s),
            base.title,
            u"Fine."_s },
        { "nine words stay",
            ScriptedSessions::reply(u"one two three four five six seven eight nine\nFine."_s),
            u"one two three four five six seven eight nine"_s,
            u"Fine."_s },
        { "a single line keeps the title",
            ScriptedSessions::reply(u"Room to breathe soon"_s),
            u"Room to breathe soon"_s,
            base.detail },
        { "an empty reply", ScriptedSessions::reply(QString()), base.title, base.detail },
        { "an error", ScriptedSessions::error(u"boom"_s), base.title, base.detail },
        { "a stall", ScriptedSessions::stall(), base.title, base.detail },
        { "megabytes of text", ScriptedSessions::reply(flood()), base.title, base.detail },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new script for each case, so that no step or recorded request carries over from the
        // case before.
        ScriptedSessions script({ c.step });
        const Recommendation worded = await(provider(script).recommendation(lowSpace()));
        EXPECT_EQ(worded.title, c.title);
        EXPECT_EQ(worded.detail, c.detail);
        // Whatever happened to the words, the action and the estimate are those of the rules.
        EXPECT_EQ(worded.action, base.action);
        EXPECT_EQ(worded.estimatedGB, base.estimatedGB);
    }
}

TEST_F(FoundationModelsProviderTest, PlanKeepsStepsAndSuggestionsAndLimitsTheHeadline)
{
    const SmartPlan base = HeuristicRules::smartPlan(lowSpace());
    struct Case {
        const char *name;
        Step step;
        QString title;
        QString subtitle;
    };
    // A plan's headline has a tighter limit than a recommendation's: 6 words stay and 7 fall back,
    // where the other allows 9.
    const Case cases[] = {
        { "six words stay",
            ScriptedSessions::reply(u"A calm tidy for your files\nI'll sweep the clutter."_s),
            u"A calm tidy for your files"_s,
            u"I'll sweep the clutter."_s },
        { "seven words fall back",
            ScriptedSessions::reply(u"one two three four five six seven\nI'll sweep."_s),
            base.title,
            u"I'll sweep."_s },
        { "an error", ScriptedSessions::error(u"boom"_s), base.title, base.subtitle },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSessions script({ c.step });
        const SmartPlan worded = await(provider(script).smartPlan(lowSpace()));
        EXPECT_EQ(worded.title, c.title);
        EXPECT_EQ(worded.subtitle, c.subtitle);
        EXPECT_EQ(worded.steps, base.steps);
        EXPECT_EQ(worded.suggestedActions, base.suggestedActions);
    }
    ScriptedSessions script({ ScriptedSessions::reply(u"Fine\nFine."_s) });
    await(provider(script).smartPlan(lowSpace()));
    ASSERT_EQ(script.requests().size(), 1U);
    // The prompt hands over the rules' own subtitle as a decision already taken, so the model has
    // only its wording to supply.
    EXPECT_TRUE(script.requests().front().prompt.contains(u"\nI have decided to: "_s + base.subtitle + u"\n"_s));
}

TEST_F(FoundationModelsProviderTest, TheNarrationEndsWithThePersonalHint)
{
    const QString hint = u"Context about this person: they tend to back up to another drive. Lean toward that when "
                         u"it's relevant, but always answer the actual question."_s;
    ScriptedSessions script({ ScriptedSessions::reply(u"Fine\nFine."_s) });
    await(provider(script, hint).recommendation(lowSpace()));
    ASSERT_EQ(script.requests().size(), 1U);
    // The hint comes last, after a single space, and the instructions before it are the same as
    // without a hint.
    EXPECT_EQ(script.requests().front().instructions, ModelInstructions::narration(std::nullopt) + u' ' + hint);
}

TEST_F(FoundationModelsProviderTest, ClassifyingARequest)
{
    struct Case {
        const char *name;
        QString request;
        std::vector<Step> steps;
        std::optional<SimpleActionID> action;
        // How many requests should reach the model; 0 means the answer was settled without it.
        std::size_t requests;
    };
    // The rules see the request first, and only an undecided one goes to the model. Its reply is
    // searched for a keyword, then put through the rules itself, which is how "Maybe a chart"
    // gives UsageHistory. "space please" is not settled by the first pass, since one request is
    // made, yet the quick guess finds FreeUpSpace when the model fails. The 200000 letters are
    // dropped without a request, while an empty request is still sent. Invalid bytes decode to
    // replacement characters, and "caches" beside them still matches.
    const Case cases[] = {
        { "the keyword rules answer first", u"back up my Mac to a spare drive"_s, {}, SimpleActionID::BackUp, 0 },
        { "none.", u"tell me a joke"_s, { ScriptedSessions::reply(u"None."_s) }, std::nullopt, 1 },
        { "one keyword",
            u"tell me a joke"_s,
            { ScriptedSessions::reply(u" reviewApps\n"_s) },
            SimpleActionID::ReviewApps,
            1 },
        { "two keywords give the earlier case",
            u"tell me a joke"_s,
            { ScriptedSessions::reply(u"I'd suggest manageDrive or backUp"_s) },
            SimpleActionID::ManageDrive,
            1 },
        { "no keyword goes to the rules on the reply",
            u"tell me a joke"_s,
            { ScriptedSessions::reply(u"Sure!"_s) },
            std::nullopt,
            1 },
        { "the rules on the reply can still find one",
            u"tell me a joke"_s,
            { ScriptedSessions::reply(u"Maybe a chart"_s) },
            SimpleActionID::UsageHistory,
            1 },
        { "an error takes the quick guess",
            u"space please"_s,
            { ScriptedSessions::error(u"boom"_s) },
            SimpleActionID::FreeUpSpace,
            1 },
        { "a stall takes the quick guess",
            u"space please"_s,
            { ScriptedSessions::stall() },
            SimpleActionID::FreeUpSpace,
            1 },
        { "a flood falls back to the quick guess",
            u"space please"_s,
            { ScriptedSessions::reply(flood()) },
            SimpleActionID::FreeUpSpace,
            1 },
        { "an oversized request is never sent", QString(u'z').repeated(200000), {}, std::nullopt, 0 },
        { "an empty request", QString(), { ScriptedSessions::reply(u"none"_s) }, std::nullopt, 1 },
        { "text decoded from invalid UTF-8", QString::fromUtf8("\xff\xfe caches"), {}, SimpleActionID::FreeUpSpace, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSessions script(c.steps);
        EXPECT_EQ(await(provider(script).action(c.request)), c.action);
        ASSERT_EQ(script.requests().size(), c.requests);
        // Cases settled without the model have no request to look at, and front() must not be
        // called on an empty list.
        if (c.requests > 0) {
            EXPECT_EQ(script.requests().front().prompt, c.request);
            // Only the beginning is compared, so text may follow it. The keywords listed are the
            // spellings that are looked for in replies, so the two have to stay in step.
            EXPECT_TRUE(script.requests().front().instructions.startsWith(
                u"Map the user's Mac-storage request to ONE action keyword. Reply with EXACTLY one of: freeUpSpace, "
                u"reviewApps, manageDrive, backUp, reclaimSnapshots, optimizeCloud, browseTier, whatsUsingSpace, "
                u"cloudTransfers, usageHistory, viewActivity, editRules, connectDevice, allGood, or the word none."_s));
        }
    }
}

TEST_F(FoundationModelsProviderTest, FriendlyStatusKeepsOnlyShortUsableRewrites)
{
    const QString status = u"Drive missing; moves paused."_s;
    const QString accent = u"e\u0301"_s; // one user-perceived character, two code units
    struct Case {
        const char *name;
        Step step;
        QString expected;
    };
    // The limit counts characters as a reader sees them. 130 accented letters are 260 code units
    // and stay, so a limit of 130 on QString::size() would wrongly refuse them. Instructions to
    // click something are refused even when short.
    const Case cases[] = {
        { "a plain rewrite",
            ScriptedSessions::reply(u"Your drive is away, so moves wait."_s),
            u"Your drive is away, so moves wait."_s },
        { "130 characters stay", ScriptedSessions::reply(accent.repeated(130)), accent.repeated(130) },
        { "131 characters fall back", ScriptedSessions::reply(accent.repeated(131)), status },
        { "navigation falls back", ScriptedSessions::reply(u"Click Resume."_s), status },
        { "an error falls back", ScriptedSessions::error(u"boom"_s), status },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSessions script({ c.step });
        EXPECT_EQ(await(provider(script).friendlyStatus(status)), c.expected);
        // One request in each case, failed ones included: a status line is not retried, unlike a
        // grounded answer.
        ASSERT_EQ(script.requests().size(), 1U);
        EXPECT_EQ(script.requests().front().prompt, u"Status: "_s + status);
    }
}

TEST_F(FoundationModelsProviderTest, TrendLineNeverAsksTheModel)
{
    ScriptedSessions script({});
    const TrendFacts facts { u"your Mac"_s, 42, 50, 7 };
    EXPECT_EQ(await(provider(script).trendLine(facts)), HeuristicRules::trendLine(facts));
    // Not even a session is made, so the trend line works the same where no model is available.
    EXPECT_EQ(script.sessionsMade(), 0);
}

TEST_F(FoundationModelsProviderTest, GroundedAnswerRetriesOnceInANewSession)
{
    // The capture has to exist before the call, or the line about the first attempt would be
    // missed.
    SystemLog::Capture log;
    // Starts with a leftover note, so the check for no value below proves that a good answer
    // clears it.
    AssistantDebug::shared().setValue(u"stale"_s);
    const QString facts = u"Internal disk: 120 GB free."_s;
    // The first reply claims 512 GB where the facts say 120, so it is refused. The second one's
    // figure is in the facts, and its "Answer:" label is removed before it is returned.
    ScriptedSessions script({ ScriptedSessions::reply(u"Your Mac has 512 GB free."_s),
        ScriptedSessions::reply(u"Answer: You have 120 GB free, plenty of room."_s) });
    const std::optional<QString> answer =
        await(provider(script).groundedAnswer(u"How much space?"_s, facts, QString()));
    EXPECT_EQ(answer, u"You have 120 GB free, plenty of room."_s);
    EXPECT_EQ(script.sessionsMade(), 2);
    EXPECT_EQ(AssistantDebug::shared().value(), std::nullopt);
    EXPECT_TRUE(log.contains(u"[Assistant] grounded unusable (attempt 0) raw=Your Mac has 512 GB free."_s));
    ASSERT_EQ(script.requests().size(), 2U);
    // Empty notes leave out the whole NOTES section, heading included; the next test shows where
    // it goes when there are some.
    EXPECT_EQ(script.requests()[0].prompt,
        u"FACTS about this Mac:\nInternal disk: 120 GB free.\n\nQuestion: How much space?"_s);
    // The retry asks exactly the same thing; the new session keeps the refused reply out of the
    // second attempt's conversation.
    EXPECT_EQ(script.requests()[1].prompt, script.requests()[0].prompt);
    EXPECT_TRUE(script.requests()[0].instructions.startsWith(u"You are Velmora's assistant — "_s));
}

TEST_F(FoundationModelsProviderTest, GroundedAnswerWithNotes)
{
    ScriptedSessions script({ ScriptedSessions::reply(u"Ruzoda links your devices."_s) });
    const std::optional<QString> answer =
        await(provider(script).groundedAnswer(u"What is Ruzoda?"_s, u"Facts\nline"_s, u"Ruzoda: a link.\nMore."_s));
    EXPECT_EQ(answer, u"Ruzoda links your devices."_s);
    ASSERT_EQ(script.requests().size(), 1U);
    // The notes stand between the facts and the question, and line breaks inside facts and notes
    // are kept.
    EXPECT_EQ(script.requests()[0].prompt,
        u"FACTS about this Mac:\nFacts\nline\n\nNOTES (use these to be accurate):\nRuzoda: a link.\nMore.\n\n"
        u"Question: What is Ruzoda?"_s);
}

TEST_F(FoundationModelsProviderTest, GroundedAnswerGivesUpAfterTwoUnusableAttempts)
{
    struct Case {
        const char *name;
        std::vector<Step> steps;
        QString note;
        QStringList logLines;
    };
    const QString accent = u"e\u0301"_s;
    const QString invented = u"Your Mac has 999 GB free. "_s;
    // The note describes the last attempt only, while the log has a line for each. Prefixes are
    // counted in characters as a reader sees them. The invented sentence has 26, so the note keeps
    // 26 + 94 = 120 of the trimmed reply, and the log keeps 2 + 26 + 152 = 180 of the raw one,
    // leading spaces included. One character is too little for an answer, and a bare label leaves
    // nothing once it is removed.
    const Case cases[] = {
        { "an error, then one character",
            { ScriptedSessions::error(u"boom"_s), ScriptedSessions::reply(u"x"_s) },
            u"reply not usable → “x”"_s,
            { u"[Assistant] grounded error (attempt 0): boom"_s,
                u"[Assistant] grounded unusable (attempt 1) raw=x"_s } },
        { "a bare label, then a stall",
            { ScriptedSessions::reply(u"ANSWER:"_s), ScriptedSessions::stall() },
            u"model error: The on-device model did not answer in time."_s,
            { u"[Assistant] grounded unusable (attempt 0) raw=ANSWER:"_s,
                u"[Assistant] grounded error (attempt 1): The on-device model did not answer in time."_s } },
        { "the note and the log line take their prefixes in characters",
            { ScriptedSessions::error(u"boom"_s), ScriptedSessions::reply(u"  "_s + invented + accent.repeated(200)) },
            u"reply not usable → “"_s + invented + accent.repeated(94) + u"”"_s,
            { u"[Assistant] grounded unusable (attempt 1) raw=  "_s + invented + accent.repeated(152) } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SystemLog::Capture log;
        ScriptedSessions script(c.steps);
        // The facts hold no numbers, so any figure in a reply is unsupported. Two failed attempts
        // end in no value, not in a substitute text.
        EXPECT_EQ(await(provider(script).groundedAnswer(u"Q"_s, u"no figures"_s, QString())), std::nullopt);
        EXPECT_EQ(script.sessionsMade(), 2);
        EXPECT_EQ(AssistantDebug::shared().value(), c.note);
        for (const QString &line : c.logLines)
            EXPECT_TRUE(log.lines().contains(line)) << line.toStdString();
    }
}

TEST_F(FoundationModelsProviderTest, JunkSearchFilter)
{
    struct Case {
        const char *name;
        Step step;
        std::optional<JunkFilterReply> filter;
    };
    // Labels match in any case and after leading spaces. Category and date are trimmed and put in
    // lower case, but the terms keep their case. Where a label comes twice the later line counts,
    // so PINNED gives way to media, and a missing date reads "any". A reply with nothing
    // recognised still gives a default filter; only a failed call gives no value.
    const Case cases[] = {
        { "three lines",
            ScriptedSessions::reply(u"category: Links\ndate: today\nterms: invoice"_s),
            JunkFilterReply { u"links"_s, u"today"_s, u"invoice"_s } },
        { "nothing recognised", ScriptedSessions::reply(u"I can't help with that."_s), JunkFilterReply {} },
        { "later lines win, case of terms kept",
            ScriptedSessions::reply(u"Category: PINNED\n  CATEGORY:\tMedia \nTerms: Tax Form"_s),
            JunkFilterReply { u"media"_s, u"any"_s, u"Tax Form"_s } },
        { "an error", ScriptedSessions::error(u"boom"_s), std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSessions script({ c.step });
        EXPECT_EQ(await(provider(script).junkSearchFilter(u"links from today about my invoice"_s)), c.filter);
        ASSERT_EQ(script.requests().size(), 1U);
        EXPECT_EQ(script.requests().front().prompt, u"links from today about my invoice"_s);
    }
}

TEST_F(FoundationModelsProviderTest, CareSummaryLengthAndFigures)
{
    const QString fallback = u"I freed 2.1 GB. You've freed 40 GB in all."_s;
    const QString facts = u"Freed this run: 2.1 GB. All-time total: 40 GB."_s;
    const QString accent = u"e\u0301"_s;
    struct Case {
        const char *name;
        Step step;
        QString expected;
    };
    // A summary must have 12 to 300 characters as a reader sees them. 11 accented letters are 22
    // code units and 300 are 600, so counting code units would get both wrong. Lines are joined
    // with a space. 2.1 and 40 are in the facts and may appear, whereas the 9 is not and sends the
    // whole summary back to the fallback.
    const Case cases[] = {
        { "a good summary",
            ScriptedSessions::reply(u"I freed 2.1 GB and tidied up.\nYou've freed 40 GB in all."_s),
            u"I freed 2.1 GB and tidied up. You've freed 40 GB in all."_s },
        { "11 characters", ScriptedSessions::reply(accent.repeated(11)), fallback },
        { "12 characters", ScriptedSessions::reply(accent.repeated(12)), accent.repeated(12) },
        { "300 characters", ScriptedSessions::reply(accent.repeated(300)), accent.repeated(300) },
        { "301 characters", ScriptedSessions::reply(accent.repeated(301)), fallback },
        { "an invented figure", ScriptedSessions::reply(u"I freed 9 GB on your Mac today, all tidy."_s), fallback },
        { "an error", ScriptedSessions::error(u"boom"_s), fallback },
        { "a stall", ScriptedSessions::stall(), fallback },
        { "nothing", ScriptedSessions::reply(QString()), fallback },
        { "megabytes", ScriptedSessions::reply(flood()), fallback },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSessions script({ c.step });
        // The fallback comes from the caller and is returned unchanged when the reply is refused,
        // so it need not pass the checks itself.
        EXPECT_EQ(await(provider(script).careSummary(facts, fallback)), c.expected);
        ASSERT_EQ(script.requests().size(), 1U);
        EXPECT_EQ(script.requests().front().prompt, u"Facts:\n"_s + facts + u"\n\nWrite the summary now."_s);
    }
}

TEST(ModelInstructionsTest, StorageFactsSentence)
{
    // The facts turn numbers into words: 200 GB free is "plenty", one app is "one" and no
    // snapshots are "no reclaimable old backups". Nothing is said about pausing or load when
    // neither applies.
    HomeSignals s;
    s.internalFreeGB = 200;
    s.driveConnected = true;
    s.bigAppCount = 1;
    EXPECT_EQ(ModelInstructions::storageFacts(s, QString()),
        u"Facts: the startup disk has plenty of free space; there are one large movable app; there are no reclaimable "
        u"old backups; no cloud accounts connected; an external drive is connected."_s);
    s.internalFreeGB = 10;
    s.bigAppCount = 3;
    s.snapshotCount = 2;
    s.cloudAccountCount = 1;
    s.driveConnected = false;
    s.paused = true;
    // The same signals with other values take the other wording of each clause. Pausing and the
    // load summary add clauses at the end, in that order.
    EXPECT_EQ(ModelInstructions::storageFacts(s, u"memory is getting tight"_s),
        u"Facts: the startup disk is almost full; there are several large movable apps; there are some reclaimable old "
        u"local backups; cloud accounts connected; no external drive is connected; automatic actions are paused; right "
        u"now memory is getting tight."_s);
    // 40 GB lies between the two cases above, 10 being "almost full" and 200 "plenty". The other
    // signals keep their values, so only the opening clause is compared.
    s.internalFreeGB = 40;
    EXPECT_TRUE(
        ModelInstructions::storageFacts(s, QString()).startsWith(u"Facts: the startup disk is getting full;"_s));
}

} // namespace
