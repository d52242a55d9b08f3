// The conversation with Quillo over a hand-moved clock, a real conversation file and an entry
// whose answers the test lets go one by one: grouping, sending, answers out of order, the
// panel's controls, and the labels its rows show.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThreadPool>

#include "Assistant/AssistantChatStore.h"
#include "Assistant/KnowledgeIndex.h"
#include "Assistant/QuestionEntry.h"
#include "Cloud/CloudRoots.h"
#include "HomeScreenFixture.h"
#include "Notifications/NotificationCenterStore.h"
#include "Platform/UserDefaults.h"
#include "Service/StatusModel.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "Support/CloudRootsRefresh.h"
#include "Support/ManualCareClock.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "TestCareRunner.h"
#include "TestHomeHost.h"
#include "TestHomeStatus.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

constexpr int kConversationWaitMs = 30000;
using Turn = HomeScreen::ChatTurn;

// The entry's built-in reply of 10:00:30 with `text`; a live one has no reason.
AssistantReply entryReply(const QString &text,
    AssistantReply::Source source = AssistantReply::Source::Builtin,
    std::optional<SimpleActionID> action = std::nullopt)
{
    // The reason goes only with a built-in reply. The time is 30 seconds past the fixture's
    // starting 10:00, so a turn stamped from the reply can be told from one stamped by the clock.
    return AssistantReply { text,
        action,
        source,
        source == AssistantReply::Source::Builtin
            ? std::optional<QString>(u"Apple Intelligence is off or not available on this Mac"_s)
            : std::nullopt,
        QDateTime(QDate(2026, 3, 2), QTime(10, 0, 30)) };
}

Turn conversationTurn(const QString &id, const QString &role, const QString &text)
{
    // Each turn has the same time and source and no action, so only the order, the role and the id
    // can affect a test built on these.
    return Turn { id, role, text, std::nullopt, QDateTime(QDate(2026, 3, 2), QTime(9, 0)), u"builtin"_s };
}

// "role text" of each turn, in order.
QStringList describedTurns(const QList<Turn> &turns)
{
    QStringList lines;
    for (const Turn &t : turns)
        lines << t.role + u" "_s + t.text;
    return lines;
}

// The screen's turns and the stored ones are different types. Giving both the same wording lets
// one expected list check the screen and the file.
QStringList describedTurns(const QList<AssistantChatStore::Turn> &turns)
{
    QStringList lines;
    for (const AssistantChatStore::Turn &t : turns)
        lines << t.role + u" "_s + t.text;
    return lines;
}

class HomeConversationTest : public HomeScreenFixture
{
protected:
    // The clock starts here and moves only when a test advances it, so the times of sent questions
    // are known exactly.
    HomeConversationTest()
        : HomeScreenFixture(QDateTime(QDate(2026, 3, 2), QTime(10, 0)))
    {
    }

    // Each call makes a separate screen over the same fixture services. A second one stands for
    // the app started again: it shares the conversation file but none of the first screen's state.
    std::unique_ptr<HomeScreen> newScreen()
    {
        return std::make_unique<HomeScreen>(&m_status, m_host, services());
    }

    // Types `text` into the field and sends it.
    void ask(HomeScreen &screen, const QString &text)
    {
        // sendQuestion takes its text from the field, so the field has to be filled first. It
        // neither opens nor focuses anything by itself.
        screen.setAskText(text);
        screen.sendQuestion();
    }

    // Lets the answers' hand-over to the screen run.
    static bool waitFor(const std::function<bool()> &condition)
    {
        // An answer reaches the screen through the event loop, so it isn't there yet when
        // m_entry.answer() returns; the wait runs the loop until the condition holds.
        return QTest::qWaitFor(condition, kConversationWaitMs);
    }

    QList<AssistantChatStore::Turn> storedTurns()
    {
        // Saving goes on in the background. Loading without this wait could read the file as it
        // was before the latest turns.
        m_store.waitForWrites();
        return m_store.load();
    }
};

TEST_F(HomeConversationTest, AnAnswerPairsWithTheMostRecentUnansweredQuestion)
{
    struct Case {
        const char *name;
        QList<Turn> turns;
        // "question/answer/id" of each exchange, "-" for none.
        QStringList exchanges;
    };
    // An answer joins the exchange just before it, if that one has no answer yet. In A, B, X, Y
    // the X goes to B; Y then finds B taken and doesn't go back to A, so it stands alone. The id
    // is the question's where there is one and the answer's otherwise.
    const Turn a = conversationTurn(u"qa"_s, u"user"_s, u"A"_s);
    const Turn b = conversationTurn(u"qb"_s, u"user"_s, u"B"_s);
    const Turn x = conversationTurn(u"ax"_s, u"assistant"_s, u"X"_s);
    const Turn y = conversationTurn(u"ay"_s, u"assistant"_s, u"Y"_s);
    const Case cases[] = {
        { "none", {}, {} },
        { "A, B, X, Y", { a, b, x, y }, { u"A/-/qa"_s, u"B/X/qb"_s, u"-/Y/ay"_s } },
        { "A, X, B, Y", { a, x, b, y }, { u"A/X/qa"_s, u"B/Y/qb"_s } },
        { "an answer first", { x, a }, { u"-/X/ax"_s, u"A/-/qa"_s } },
        { "a question last", { a, x, b }, { u"A/X/qa"_s, u"B/-/qb"_s } },
        // A role that is not "user" reads as the assistant's.
        { "an odd role", { a, conversationTurn(u"odd"_s, u"robot"_s, u"R"_s) }, { u"A/R/qa"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList got;
        for (const HomeScreen::ChatExchange &e : HomeScreen::chatExchanges(c.turns))
            got << (e.question ? e.question->text : u"-"_s) + u"/"_s + (e.answer ? e.answer->text : u"-"_s) + u"/"_s
                    + e.id;
        EXPECT_EQ(got, c.exchanges);
    }
}

TEST_F(HomeConversationTest, SendingTrimsEmptiesTheFieldKeepsItsFocusAndNeverWaits)
{
    auto screen = newScreen();
    // The focus is set before sending, so the check below shows that sending leaves it alone and
    // doesn't merely start without it.
    screen->setAskFocused(true);
    ask(*screen, u"  hello  \n"_s);
    EXPECT_EQ(m_entry.asked, QStringList { u"hello"_s });
    EXPECT_EQ(describedTurns(screen->turns()), QStringList { u"user hello"_s });
    EXPECT_EQ(screen->askText(), QString());
    EXPECT_TRUE(screen->isAskFocused());
    EXPECT_TRUE(screen->isConversationOpen());
    EXPECT_TRUE(screen->isThinking());
    // A question is stamped too: its source is "builtin", although no answer was made, and its
    // time comes from the clock.
    EXPECT_EQ(screen->turns().constFirst().source, u"builtin"_s);
    EXPECT_EQ(screen->turns().constFirst().at, m_clock.now());

    // Blanks alone: nothing sent, nothing appended, the text kept.
    const int tick = screen->activityTick();
    // Typing moves the activity tick by itself, so the tick is read after setAskText; only then
    // does an unchanged value show that sending did nothing. The last text is a no-break space and
    // an em space, which count as blank as well.
    for (const QString &blank : { u" "_s, u" \n\t\r "_s, u"\u00a0\u2003"_s }) {
        screen->setAskText(blank);
        const int typed = screen->activityTick();
        screen->sendQuestion();
        EXPECT_EQ(screen->askText(), blank);
        EXPECT_EQ(screen->activityTick(), typed);
    }
    // Shows that the tick does move when something is typed, without which the equal values in the
    // loop would prove little.
    EXPECT_GT(screen->activityTick(), tick);
    EXPECT_EQ(m_entry.asked.size(), 1);
    EXPECT_EQ(screen->turns().size(), 1);

    // Odd questions go as typed, trimmed only at the ends, as plain text.
    const QString huge = QString(6000, u'x') + u" end"_s;
    // Long enough, at 6004 characters, to show a cut; the " end" at its tail would be the first
    // part to go.
    const QStringList odd = { huge,
        u"\U0001F4BE how full is my disk? \U0001F62C"_s,
        u"\u05DE\u05D4 \u05EA\u05D5\u05E4\u05E1 \u05DE\u05E7\u05D5\u05DD?"_s,
        u"<b>bold</b>\u0007 &amp; \u0001tab\there"_s };
    // The added blanks must go while everything inside stays: the tags, the "&amp;", the control
    // characters and the tab.
    for (const QString &question : odd)
        ask(*screen, u"\n "_s + question + u"\t"_s);
    EXPECT_EQ(m_entry.asked.mid(1), odd);
    QStringList texts;
    // Nothing has been answered in this test, so all turns are questions, and leaving out the
    // first, "hello", lines them up with the odd ones.
    for (const Turn &t : screen->turns().mid(1))
        texts << t.text;
    EXPECT_EQ(texts, odd);
}

TEST_F(HomeConversationTest, AnswersOutOfOrderStandUnderTheirOwnQuestionsInTheListTheFileAndARestore)
{
    auto screen = newScreen();
    ask(*screen, u"A"_s);
    ask(*screen, u"B"_s);
    ask(*screen, u"C"_s);
    ASSERT_EQ(m_entry.asked, (QStringList { u"A"_s, u"B"_s, u"C"_s }));

    // B's answer first: thinking goes on while A and C wait.
    m_entry.answer(1, entryReply(u"for B"_s));
    // Entries are answered by their position in m_entry.asked, so 1 is B. The answer is inserted
    // right behind its question, ahead of C, and not added at the end.
    ASSERT_TRUE(waitFor([&] { return screen->turns().size() == 4; }));
    EXPECT_EQ(
        describedTurns(screen->turns()), (QStringList { u"user A"_s, u"user B"_s, u"assistant for B"_s, u"user C"_s }));
    EXPECT_TRUE(screen->isThinking());
    // The one answer here with an action and the live source, so that the checks below can tell it
    // from the built-in ones.
    m_entry.answer(0, entryReply(u"for A"_s, AssistantReply::Source::Ai, SimpleActionID::ReviewApps));
    ASSERT_TRUE(waitFor([&] { return screen->turns().size() == 5; }));
    EXPECT_TRUE(screen->isThinking()) << "C still waits";
    m_entry.answer(2, entryReply(u"for C"_s));
    ASSERT_TRUE(waitFor([&] { return screen->turns().size() == 6; }));
    EXPECT_FALSE(screen->isThinking());

    const QStringList expected = {
        u"user A"_s, u"assistant for A"_s, u"user B"_s, u"assistant for B"_s, u"user C"_s, u"assistant for C"_s
    };
    EXPECT_EQ(describedTurns(screen->turns()), expected);
    // The answer as the entry made it: its action, its source, its reason and its time.
    const Turn &forA = screen->turns().at(1);
    // Index 1 is the answer to A. Its time is the reply's 10:00:30 and not the clock's 10:00, so
    // the fields come from the entry and aren't filled in by the screen.
    EXPECT_EQ(forA.action, SimpleActionID::ReviewApps);
    EXPECT_EQ(forA.source, u"ai"_s);
    EXPECT_FALSE(forA.fallbackReason.has_value());
    EXPECT_EQ(forA.at, QDateTime(QDate(2026, 3, 2), QTime(10, 0, 30)));
    EXPECT_EQ(screen->turns().at(3).fallbackReason, u"Apple Intelligence is off or not available on this Mac"_s);
    QStringList pairs;
    // Both sides can be read without a check, since the list compared just above has an answer
    // behind every question.
    for (const HomeScreen::ChatExchange &e : screen->chatExchanges())
        pairs << e.question->text + u"/"_s + e.answer->text;
    EXPECT_EQ(pairs, (QStringList { u"A/for A"_s, u"B/for B"_s, u"C/for C"_s }));

    // Stored in that order, and restored so, without the reason that is never stored.
    EXPECT_EQ(describedTurns(storedTurns()), expected);
    // Restoring brings back the turns and nothing of the panel's state: it starts closed, and
    // nothing counts as pending.
    auto relaunched = newScreen();
    relaunched->restoreChat();
    EXPECT_EQ(describedTurns(relaunched->turns()), expected);
    EXPECT_FALSE(relaunched->turns().at(3).fallbackReason.has_value());
    EXPECT_FALSE(relaunched->isConversationOpen());
    EXPECT_FALSE(relaunched->isThinking());
}

TEST_F(HomeConversationTest, ToggleCollapseAndClearOnTheHandMovedClock)
{
    auto screen = newScreen();
    // The greeting is copied below, because the end of the test compares it with what is left
    // after a clear.
    screen->greetIfDue();
    ASSERT_TRUE(screen->greeting().has_value());
    const std::optional<QString> greeting = screen->greeting();
    ask(*screen, u"What's using space?"_s);
    m_entry.answer(0, entryReply(u"Caches."_s));
    ASSERT_TRUE(waitFor([&] { return screen->turns().size() == 2; }));
    // While the field keeps the focus nothing folds the panel away.
    ASSERT_TRUE(screen->isAskFocused());
    // Two full periods pass, so neither a collapse set when the question was sent nor one set by
    // the answer could still be waiting to fire.
    m_clock.advance(2 * HomeScreen::kChatAutoCollapse);
    EXPECT_TRUE(screen->isConversationOpen());
    // Leaving the field schedules a collapse; a minute later the panel folds away.
    screen->setAskFocused(false);
    m_clock.advance(HomeScreen::kChatAutoCollapse);
    EXPECT_FALSE(screen->isConversationOpen());

    // The show button opens it again, and it folds away again a minute later.
    screen->toggleChat();
    EXPECT_TRUE(screen->isConversationOpen());
    EXPECT_TRUE(screen->showsConversation());
    // One second short of the delay and then the last second pin the limit exactly. The time
    // counts from the button, not from the earlier collapse.
    m_clock.advance(HomeScreen::kChatAutoCollapse - 1s);
    EXPECT_TRUE(screen->isConversationOpen());
    m_clock.advance(1s);
    EXPECT_FALSE(screen->isConversationOpen());
    // The panel is closed at this point, so the first call opens it and the second closes it.
    screen->toggleChat();
    screen->toggleChat();
    EXPECT_FALSE(screen->isConversationOpen()) << "the hide button closes it";
    screen->toggleChat();
    screen->collapseChat();
    EXPECT_FALSE(screen->isConversationOpen());

    // Clearing: no turns, closed, the greeting kept, and no file left behind.
    screen->toggleChat();
    // Reading the stored turns also waits for the writes, so the file surely exists before the
    // clear; otherwise its absence below would prove nothing. The panel was opened just above so
    // that the clear has something to close.
    ASSERT_FALSE(storedTurns().isEmpty());
    screen->clearChat();
    EXPECT_TRUE(screen->turns().isEmpty());
    EXPECT_FALSE(screen->isConversationOpen());
    EXPECT_EQ(screen->greeting(), greeting);
    // Removing the file is waited for like any other write, before its absence is checked.
    m_store.waitForWrites();
    EXPECT_FALSE(QFile::exists(m_store.fileURL()));
    // Opened again by the next question, the greeting is still where it began.
    ask(*screen, u"Hi"_s);
    EXPECT_TRUE(screen->showsConversation());
    EXPECT_EQ(screen->greeting(), greeting);
}

TEST_F(HomeConversationTest, AClearOrAClosedTabWhileAnAnswerIsPendingLeavesAConsistentListAndFile)
{
    auto screen = newScreen();
    ask(*screen, u"First"_s);
    ask(*screen, u"Second"_s);
    // Both questions leave the list, but their answers stay pending: thinking follows the answers
    // still to come, not the turns on display.
    screen->clearChat();
    EXPECT_TRUE(screen->isThinking()) << "two answers are still coming";
    // The entry's numbering goes on across the clear, so this question is number 2 while 0 and 1
    // belong to the cleared ones.
    ask(*screen, u"Third"_s);
    // The first answer comes after the clear: its question is gone, so it lands at the end.
    m_entry.answer(0, entryReply(u"for First"_s));
    ASSERT_TRUE(waitFor([&] { return screen->turns().size() == 2; }));
    EXPECT_EQ(describedTurns(screen->turns()), (QStringList { u"user Third"_s, u"assistant for First"_s }));
    EXPECT_TRUE(screen->isThinking());
    // The answer to Third goes right behind its question, ahead of the stray one already there.
    // The answer to Second has no question left and goes to the end. From "Third, for First" this
    // makes "Third, for Third, for First, for Second".
    m_entry.answer(2, entryReply(u"for Third"_s));
    m_entry.answer(1, entryReply(u"for Second"_s));
    ASSERT_TRUE(waitFor([&] { return screen->turns().size() == 4; }));
    EXPECT_FALSE(screen->isThinking());
    const QStringList expected = {
        u"user Third"_s, u"assistant for Third"_s, u"assistant for First"_s, u"assistant for Second"_s
    };
    EXPECT_EQ(describedTurns(screen->turns()), expected);
    EXPECT_EQ(describedTurns(storedTurns()), expected);

    // The tab closes with a question unanswered; its answer comes later and reaches nothing.
    ask(*screen, u"Left behind"_s);
    // Destroys the screen while its question is pending. The entry belongs to the fixture and
    // lives on, so it can still give the answer.
    screen.reset();
    m_entry.answer(3, entryReply(u"too late"_s));
    // There is no condition to wait for, since nothing should happen; this gives the event loop
    // time to deliver a late answer if one were on its way.
    QTest::qWait(50);
    // The question was saved when it was sent, so it stays in the file, last and without an
    // answer.
    QStringList stored = expected;
    stored << u"user Left behind"_s;
    EXPECT_EQ(describedTurns(storedTurns()), stored);
}

TEST_F(HomeConversationTest, AnEntryThatGivesUpLeavesTheQuestionUnansweredAndThinkingStops)
{
    // An entry whose promise goes without a result.
    class GivingUp final : public QuestionEntry
    {
    public:
        QFuture<AssistantReply> ask(const QString &) override
        {
            // The promise is destroyed when this method returns. Qt then cancels and finishes its
            // future, so the caller holds a future that is done but has no result; code that
            // waited only for a result would go on thinking forever.
            QPromise<AssistantReply> promise;
            promise.start();
            return promise.future();
        }
    } givingUp;
    // Takes the fixture's services and replaces only the entry. The entry is declared before the
    // screen that uses it, so it is destroyed after it.
    HomeScreen::Services withGivingUp = services();
    withGivingUp.questions = &givingUp;
    HomeScreen other(&m_status, m_host, withGivingUp);
    ask(other, u"Anyone?"_s);
    // The future is already finished here, yet the screen still shows thinking: the end is handed
    // over through the event loop, which hasn't run since the question.
    EXPECT_TRUE(other.isThinking());
    ASSERT_TRUE(waitFor([&] { return !other.isThinking(); }));
    EXPECT_EQ(describedTurns(other.turns()), QStringList { u"user Anyone?"_s });
}

TEST_F(HomeConversationTest, StampsAndSourceTooltips)
{
    // The locale and the present moment are both passed in, so the result depends on neither the
    // machine's settings nor the day of the run.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime now(QDate(2026, 3, 20), QTime(15, 0));
    struct Case {
        const char *name;
        QDateTime at;
        QLocale locale;
        QString expected;
    };
    // The calendar day decides, not the hours passed: 9:30 PM the day before is only 17 and a half
    // hours back and still reads "Yesterday". Older stamps have no year, even from the year
    // before. The German month's name is taken from QLocale, so the test doesn't depend on how Qt
    // shortens it.
    const Case cases[] = {
        { "today", QDateTime(QDate(2026, 3, 20), QTime(9, 5)), english, u"9:05 AM"_s },
        { "today, just after midnight", QDateTime(QDate(2026, 3, 20), QTime(0, 1)), english, u"12:01 AM"_s },
        { "yesterday", QDateTime(QDate(2026, 3, 19), QTime(21, 30)), english, u"Yesterday, 9:30 PM"_s },
        { "earlier", QDateTime(QDate(2026, 3, 4), QTime(14, 0)), english, u"Mar 4, 2:00 PM"_s },
        { "last year", QDateTime(QDate(2025, 12, 31), QTime(23, 59)), english, u"Dec 31, 11:59 PM"_s },
        // The day before the month in German, the time as everywhere.
        { "German",
            QDateTime(QDate(2026, 3, 4), QTime(14, 0)),
            QLocale(QLocale::German, QLocale::Germany),
            u"4. "_s + QLocale(QLocale::German, QLocale::Germany).monthName(3, QLocale::ShortFormat) + u", 2:00 PM"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HomeScreen::chatTimestamp(c.at, now, c.locale), c.expected);
    }

    Turn builtin = conversationTurn(u"b"_s, u"assistant"_s, u"Caches."_s);
    builtin.fallbackReason = u"Apple Intelligence is off or not available on this Mac"_s;
    EXPECT_EQ(HomeScreen::sourceTooltip(builtin),
        u"Built-in answer. Apple Intelligence is off or not available on this Mac"_s);
    // Without a reason a general sentence takes its place, so the tooltip never ends after
    // "Built-in answer."
    builtin.fallbackReason.reset();
    EXPECT_EQ(HomeScreen::sourceTooltip(builtin), u"Built-in answer. Apple Intelligence didn't generate this one."_s);
    // Differs from the built-in turn only in its source, so the source alone picks the other text.
    Turn live = builtin;
    live.source = u"ai"_s;
    EXPECT_EQ(HomeScreen::sourceTooltip(live), u"Answered live by Quillo, powered by Apple Intelligence"_s);
}

TEST_F(HomeConversationTest, ActionTitlesAndSymbolsFollowTheDrivesMarkerAndTheCloudRoots)
{
    QFile script(m_home.file(u".velmora/velmora.sh"_s));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Only "list-cloud-roots" prints anything, namely the file that setRoots writes. A missing
    // file prints nothing, and the exit code is 0 either way, so having no roots doesn't look like
    // a failure.
    script.write("#!/bin/bash\n[ \"$1\" = list-cloud-roots ] && cat \"$HOME/cloud-roots\" 2>/dev/null\nexit 0\n");
    script.close();
    // A newly written file isn't executable, so the right to run it is added here.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The file is closed before the refresh, because the script reads it from another process and
    // would miss data still in the buffer.
    const auto setRoots = [&](const QByteArray &listed) {
        QFile file(m_home.file(u"cloud-roots"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(listed);
        file.close();
        ASSERT_TRUE(refreshSharedCloudRoots());
    };
    // MARKER isn't JSON; this is a pattern that becomes a valid record only once the word is
    // replaced by true or false below.
    const QByteArray record =
        R"({"timestamp":"2026-03-02T10:00:00Z","version":2,"nvme_path":"/Volumes/NVMe","mounted":true,
        "marker_ok":MARKER,"nvme_free_gb":null,"nvme_total_gb":null,"internal_free_gb":33,"internal_total_gb":494,
        "idle_secs":0,"quiet_hours":false,"paused":false,"auto_enabled":true,"last_run":null,"last_event":null,
        "low_space_warn_gb":50,"low_space_critical_gb":20,"auto_relocate_hour":3,"quiet_hours_blocked":"",
        "rule_count":0,"app_cache_path_count":0})";
    auto screen = newScreen();
    struct Case {
        const char *name;
        QByteArray status;
        QByteArray roots;
        SimpleActionID action;
        QString title;
        QString symbol;
    };
    QByteArray marked = record;
    marked.replace("MARKER", "true");
    QByteArray unmarked = record;
    unmarked.replace("MARKER", "false");
    // One root on a line: its name, a tab and its path.
    const QByteArray drive = "Drive\t/d\n";
    // Having no status counts the same as having no marker. For the two cloud actions an empty
    // list of roots changes the title to "Connect an Account", but only OptimizeCloud changes its
    // symbol with it. An empty status stands for none, and an empty roots value for no cloud
    // folder.
    const Case cases[] = {
        { "no status", {}, {}, SimpleActionID::ManageDrive, u"Set Up a Drive"_s, u"externaldrive"_s },
        { "no marker", unmarked, {}, SimpleActionID::ManageDrive, u"Set Up a Drive"_s, u"externaldrive"_s },
        { "a marked drive", marked, {}, SimpleActionID::ManageDrive, u"Transfer to a New Drive"_s, u"externaldrive"_s },
        { "transfers, no cloud", marked, {}, SimpleActionID::CloudTransfers, u"Connect an Account"_s, u"cloud"_s },
        { "transfers, a cloud folder", marked, drive, SimpleActionID::CloudTransfers, u"Open Transfers"_s, u"cloud"_s },
        { "cloud, none",
            marked,
            {},
            SimpleActionID::OptimizeCloud,
            u"Connect an Account"_s,
            u"person.crop.circle.badge.plus"_s },
        { "cloud, a folder",
            marked,
            drive,
            SimpleActionID::OptimizeCloud,
            u"Keep Cloud Online-Only"_s,
            u"icloud.and.arrow.down"_s },
        { "free up space", {}, {}, SimpleActionID::FreeUpSpace, u"Run Quillo"_s, u"sparkles"_s },
        { "all good", {}, {}, SimpleActionID::AllGood, u"Run Quillo"_s, u"sparkles"_s },
        { "what's using space",
            {},
            {},
            SimpleActionID::WhatsUsingSpace,
            u"What's Using Space"_s,
            u"magnifyingglass"_s },
        { "connect a device",
            {},
            {},
            SimpleActionID::ConnectDevice,
            u"Connect a Device"_s,
            u"laptopcomputer.and.arrow.down"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The status and the roots are both set anew for each case, so a folder listed for one
        // case can't affect the next. The screen stays the same throughout, so its titles must
        // follow the current state and not the one it was built with.
        seedHomeStatus(m_home, m_status, c.status);
        setRoots(c.roots);
        EXPECT_EQ(screen->actionTitle(c.action), c.title);
        EXPECT_EQ(screen->actionSymbol(c.action), c.symbol);
    }
    // Every action has a title and a symbol.
    for (SimpleActionID action : allSimpleActions()) {
        // The table above covers chosen actions only; this loop also catches an action added later
        // without a title or a symbol.
        EXPECT_FALSE(screen->actionTitle(action).isEmpty()) << rawKeyword(action).toStdString();
        EXPECT_FALSE(screen->actionSymbol(action).isEmpty()) << rawKeyword(action).toStdString();
    }
    // "Connect an Account" does what it says: without a cloud folder the accounts open.
    setRoots({});
    // The list is emptied so that the comparison below sees only what perform() asks of the host.
    m_host.calls.clear();
    screen->perform(SimpleActionID::OptimizeCloud);
    EXPECT_EQ(m_host.calls, QStringList { u"openAccounts"_s });
}

} // namespace
