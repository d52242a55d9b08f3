// The Home tab's own state and the conversation's lifecycle over a hand-moved clock, real
// user defaults and a real conversation file: the greeting, restoring and saving the turns,
// the care note on appearance, the ask field's focus and the automatic collapse.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QThreadPool>

#include "Assistant/AssistantChatStore.h"
#include "Assistant/KnowledgeIndex.h"
#include "Notifications/NotificationCenterStore.h"
#include "Platform/UserDefaults.h"
#include "Service/StatusModel.h"
#include "Assistant/MachineAnswers.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "Support/ManualCareClock.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "HomeScreenFixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// 2026-03-02 10:00 UTC in seconds since 2001-01-01 UTC.
const double kStartSeconds = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)
                                 .secsTo(QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC));

// Adds to the shared fixture a settable clean-up line, raw access to the conversation file and a
// factory for screens. Screens built within one test share the defaults, the store and the clock,
// so a second screen sees what the first one saved, as a reselected tab would.
class HomeScreenStateTest : public HomeScreenFixture
{
protected:
    // The same moment as kStartSeconds. The greeting test adds elapsed clock time to that
    // constant, so the two must be changed together.
    HomeScreenStateTest()
        : HomeScreenFixture(QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC))
    {
    }

    // This hides the base function and does not override it. newScreen() gets this version because
    // name lookup finds it in this class first.
    HomeScreen::Services services()
    {
        HomeScreen::Services services = HomeScreenFixture::services();
        // The line is read when the screen asks for it, not when the services are built, so a test
        // may still change m_lastCleanupLine after creating the screen.
        services.lastCleanupLine = [this] { return m_lastCleanupLine; };
        return services;
    }

    // A home screen as the tab builds one each time it is selected.
    std::unique_ptr<HomeScreen> newScreen() { return std::make_unique<HomeScreen>(&m_status, m_host, services()); }

    // Returns void because the ASSERT macros need that. A failed open ends this helper only, and
    // the calling test carries on.
    void writeChatFile(const QByteArray &content)
    {
        QFile file(m_store.fileURL());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // The store writes in the background, so pending writes are waited for before the bytes are
    // read. A missing file and an empty one both come back as an empty array.
    QByteArray chatFile()
    {
        m_store.waitForWrites();
        QFile file(m_store.fileURL());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Gives bare file names, without the directory; a caller that opens one has to put the state
    // path in front again.
    QStringList setAside() const
    {
        return QDir(m_home.file(u".velmora/state"_s)).entryList({ u"assistant-chat.json.unreadable-*"_s }, QDir::Files);
    }

    // Flattens each turn to "role text action source time", so that a failed comparison prints
    // readable lines. A missing action shows as "-" and a missing source as "?". The time is in
    // UTC and cut to whole seconds, for example "user And now? - builtin 2026-03-01T09:02:00Z".
    static QStringList described(const QList<HomeScreen::ChatTurn> &turns)
    {
        QStringList lines;
        for (const HomeScreen::ChatTurn &turn : turns)
            lines << turn.role + u" "_s + turn.text + u" "_s + (turn.action ? rawKeyword(*turn.action) : u"-"_s) + u" "_s
                    + turn.source.value_or(u"?"_s) + u" "_s + turn.at.toUTC().toString(Qt::ISODate);
        return lines;
    }

    // Has two empty forms: no value at all, and a value holding an empty string. The appearance
    // test uses the second.
    std::optional<QString> m_lastCleanupLine;
};

TEST_F(HomeScreenStateTest, TheGreetingComesOnAFirstVisitAndAgainOnlyAfterFourHours)
{
    struct Visit {
        const char *name;
        // Counted from the visit before, not from the start. The waits add up to 0, 1 h, 3 h 59
        // min and 4 h since the first greeting, so the fourth visit lands exactly on the limit and
        // shows that it is inclusive.
        std::chrono::milliseconds after;
        bool greeted;
    };
    // Each visit is a new screen, as the tab builds one each time it is selected.
    const Visit visits[] = {
        { "first visit ever", 0ms, true },
        { "an hour later", 1h, false },
        { "just under four hours after the greeting", 3h + 59min - 1h, false },
        { "four hours after the greeting", 1min, true },
        { "right after that", 10s, false },
    };
    std::optional<QString> firstText;
    // Kept across the loop on purpose: a visit without a greeting must find the time of the
    // previous greeting still stored, not its own.
    double lastGreeted = 0;
    for (const Visit &visit : visits) {
        SCOPED_TRACE(visit.name);
        m_clock.advance(visit.after);
        // Nothing carries over in the object itself, so whether a greeting is due can only come
        // from the stored defaults.
        auto screen = newScreen();
        screen->appeared();
        EXPECT_EQ(screen->greeting().has_value(), visit.greeted);
        EXPECT_TRUE(screen->greetedEver());
        if (visit.greeted) {
            // The stored time counts from 2001, while the clock gives seconds since 1970. Only the
            // difference between now and the start is taken from the clock and added to
            // kStartSeconds: 0 on the first visit, 14400 on the fourth.
            lastGreeted = kStartSeconds + m_clock.now().toSecsSinceEpoch() - QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC).toSecsSinceEpoch();
            if (!firstText)
                firstText = screen->greeting();
            else
                EXPECT_NE(*screen->greeting(), *firstText) << "a returning user gets the shorter line";
        }
        // Checked on every visit. If a visit without a greeting moved this time forward, someone
        // who came back often would keep pushing the next greeting away.
        EXPECT_DOUBLE_EQ(m_defaults.value(u"QuilloLastGreetedAt"_s).toDouble(), lastGreeted);
        EXPECT_TRUE(m_defaults.value(u"QuilloGreetedEver"_s).toBool());
    }
    // Stops the test before the optional is dereferenced below, in case no visit greeted.
    ASSERT_TRUE(firstText);
    EXPECT_TRUE(firstText->contains(u"Quillo"_s) && firstText->contains(u"Run Quillo"_s)) << firstText->toStdString();
}

// Uses setConversationOpen() without appeared(), so the greeting seen here comes from opening the
// panel alone.
TEST_F(HomeScreenStateTest, OpeningTheConversationGreetsWhenDueAndKeepsAGreetingItHas)
{
    auto screen = newScreen();
    screen->setConversationOpen(true);
    ASSERT_TRUE(screen->greeting().has_value()) << "opened on a first visit ever";
    EXPECT_TRUE(screen->showsConversation());

    // A greeting already there stays as it is, even when another one would be due.
    screen->setGreeting(u"Hello there"_s);
    screen->setConversationOpen(false);
    // Five hours is past the four-hour limit, so a greeting is due and only the one already
    // present holds it back.
    m_clock.advance(5h);
    screen->setConversationOpen(true);
    EXPECT_EQ(screen->greeting(), u"Hello there"_s);

    // Cleared and due again: the next opening greets; closing does not.
    screen->setGreeting(std::nullopt);
    screen->setConversationOpen(false);
    EXPECT_FALSE(screen->greeting().has_value());
    // The clock has not moved since the previous opening. A greeting here therefore also shows
    // that keeping "Hello there" did not count as a new greeting and restart the four hours.
    screen->setConversationOpen(true);
    EXPECT_TRUE(screen->greeting().has_value());
}

// Calls the text function directly with a time, so neither the clock nor a screen is involved. The
// rows pair the last minute of each period with the first of the next: 4:59 is still evening and
// 5:00 is morning, with further changes at 12:00 and 17:00. Evening runs across midnight.
TEST_F(HomeScreenStateTest, TheGreetingFollowsTheTimeOfDay)
{
    const struct {
        QTime time;
        const char *opening;
    } cases[] = {
        { QTime(0, 0), "Good evening" },
        { QTime(4, 59), "Good evening" },
        { QTime(5, 0), "Good morning" },
        { QTime(11, 59), "Good morning" },
        { QTime(12, 0), "Good afternoon" },
        { QTime(16, 59), "Good afternoon" },
        { QTime(17, 0), "Good evening" },
        { QTime(23, 59), "Good evening" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.time.toString().toStdString());
        const QString opening = QString::fromUtf8(c.opening);
        // The flag says whether the user has been greeted before: false gives the introduction,
        // true the shorter welcome back.
        EXPECT_EQ(MachineAnswers::greeting(false, c.time),
            opening
                + u"! I'm Quillo, your storage assistant. Ask me anything about your Mac's space — or just tap Run "
                  u"Quillo."_s);
        EXPECT_EQ(MachineAnswers::greeting(true, c.time),
            opening + u" — welcome back! I'm Quillo. Ask me anything about your Mac's storage."_s);
    }
}

// Damage is handled at two levels. A file that cannot be read as a list of turns restores nothing
// and stays untouched, while one bad turn in a good list costs just that turn. Unknown values
// inside a readable turn fall back: the role "robot" becomes assistant, "launchRockets" becomes no
// action, and a missing or unknown source becomes builtin.
TEST_F(HomeScreenStateTest, RestoringReadsTheStoredConversationIntoAnEmptyOneOnly)
{
    // The third turn's fractional seconds make it unreadable: it alone is left out.
    const QByteArray good = R"([
        {"id":"0F8FAD5B-D9CB-469F-A165-70867728950A","role":"user","text":"Why is my disk full?","at":"2026-03-01T09:00:00Z","source":"builtin"},
        {"id":"0F8FAD5B-D9CB-469F-A165-70867728950B","role":"assistant","text":"Caches.","action":"freeUpSpace","at":"2026-03-01T09:00:05Z","source":"ai"},
        {"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","role":"user","text":"Lost","at":"2026-03-01T09:00:30.250Z"},
        {"id":"0F8FAD5B-D9CB-469F-A165-70867728950C","role":"robot","text":"Odd role.","action":"launchRockets","at":"2026-03-01T09:01:00Z"},
        {"id":"0F8FAD5B-D9CB-469F-A165-70867728950D","role":"user","text":"And now?","at":"2026-03-01T09:02:00Z","source":"unknown"}
    ])";
    struct Case {
        const char *name;
        // No value means that the file does not exist, which is a different case from a file with
        // unusable content.
        std::optional<QByteArray> file;
        QStringList turns;
    };
    // The order matters. Files set aside are not removed between cases, so the rows that expect
    // none must come before the last row, which creates one.
    const Case cases[] = {
        { "no file", std::nullopt, {} },
        { "not JSON", "{{{ not json", {} },
        { "not a list", R"({"role":"user","text":"hi","at":"2026-03-01T09:00:00Z"})", {} },
        { "a date that is not ISO 8601",
            R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950A","role":"user","text":"hi","at":"yesterday"}])",
            {} },
        { "the stored turns",
            good,
            { u"user Why is my disk full? - builtin 2026-03-01T09:00:00Z"_s,
                u"assistant Caches. freeUpSpace ai 2026-03-01T09:00:05Z"_s,
                u"assistant Odd role. - builtin 2026-03-01T09:01:00Z"_s, u"user And now? - builtin 2026-03-01T09:02:00Z"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left behind; without this the first row's "no file" would
        // depend on its position.
        QFile::remove(m_store.fileURL());
        if (c.file)
            writeChatFile(*c.file);
        auto screen = newScreen();
        screen->restoreChat();
        EXPECT_EQ(described(screen->turns()), c.turns);
        EXPECT_FALSE(screen->isConversationOpen()) << "restoring never opens the panel";
        if (c.turns.isEmpty()) {
            // The bytes must be exactly those written. Saving an empty conversation here would
            // overwrite a file that the user might still recover.
            EXPECT_EQ(chatFile(), c.file.value_or(QByteArray())) << "nothing restored, nothing saved";
            EXPECT_TRUE(setAside().isEmpty());
            continue;
        }
        // Restored turns are new turns of this conversation, and are saved again as they are.
        QStringList ids;
        for (const HomeScreen::ChatTurn &turn : screen->turns())
            ids << turn.id;
        // Compared in lower case because QUuid prints its digits that way, although the file
        // spells them in capitals.
        EXPECT_FALSE(ids.contains(u"0f8fad5b-d9cb-469f-a165-70867728950a"_s));
        // A set drops duplicates, so equal sizes mean that no two turns share an id.
        EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
        // The restore saved them again, after setting the file with the unreadable turn aside.
        m_store.waitForWrites();
        const QList<AssistantChatStore::Turn> saved = m_store.load();
        // Five turns were stored and the one with fractional seconds was dropped. This must stay
        // an ASSERT, since the lines below index into the list.
        ASSERT_EQ(saved.size(), 4);
        // The fallback role is what gets written back, so "robot" is gone from the live file and
        // survives only in the copy set aside.
        EXPECT_EQ(saved.at(2).role, u"assistant"_s);
        EXPECT_EQ(saved.at(1).action, u"freeUpSpace"_s);
        const QStringList aside = setAside();
        ASSERT_EQ(aside.size(), 1);
        QFile kept(m_home.file(u".velmora/state/"_s + aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The copy is byte for byte the original, so the dropped turn "Lost" can still be found
        // there.
        EXPECT_EQ(kept.readAll(), good);
    }

    // A conversation already under way is never replaced by the stored one.
    writeChatFile(good);
    auto screen = newScreen();
    screen->setTurns({ HomeScreen::ChatTurn {
        QUuid::createUuid().toString(QUuid::WithoutBraces), u"user"_s, u"Mine"_s, std::nullopt, m_clock.now(), u"builtin"_s } });
    screen->restoreChat();
    // A size of one rules out appending as well as replacing.
    ASSERT_EQ(screen->turns().size(), 1);
    EXPECT_EQ(screen->turns().constFirst().text, u"Mine"_s);
}

TEST_F(HomeScreenStateTest, EveryChangeOfTheTurnsIsSaved)
{
    auto screen = newScreen();
    // Falls on a whole second. Turns are compared for equality after a trip through the file, and
    // the case above shows that a time with fractions is not read back.
    const QDateTime at = m_clock.now();
    // Made as QUuid values because the two sides hold ids differently: a screen's turn has text
    // without braces, the store's turn has the QUuid.
    const QUuid q = QUuid::createUuid();
    const QUuid a = QUuid::createUuid();
    const HomeScreen::ChatTurn question {
        q.toString(QUuid::WithoutBraces), u"user"_s, u"How much is free?"_s, std::nullopt, at, u"builtin"_s
    };
    const HomeScreen::ChatTurn answer {
        a.toString(QUuid::WithoutBraces), u"assistant"_s, u"33 GB."_s, SimpleActionID::WhatsUsingSpace, at, u"ai"_s
    };
    screen->setTurns({ question });
    m_store.waitForWrites();
    // Compares every field of the stored turn, so an id or a time changed on the way to disk would
    // fail here.
    EXPECT_EQ(m_store.load(),
        (QList<AssistantChatStore::Turn> { { q, u"user"_s, u"How much is free?"_s, std::nullopt, at, u"builtin"_s } }));
    screen->setTurns({ question, answer });
    m_store.waitForWrites();
    const QList<AssistantChatStore::Turn> both = m_store.load();
    ASSERT_EQ(both.size(), 2);
    // The action is stored by its keyword, so the enumerator WhatsUsingSpace comes back as the
    // text "whatsUsingSpace".
    EXPECT_EQ(both.at(1), (AssistantChatStore::Turn { a, u"assistant"_s, u"33 GB."_s, u"whatsUsingSpace"_s, at, u"ai"_s }));
    screen->setTurns({});
    // Clearing writes an empty list and does not delete the file, so the next restore finds a
    // valid conversation without turns.
    EXPECT_EQ(chatFile(), "[]") << "a cleared conversation is saved empty";
}

TEST_F(HomeScreenStateTest, AppearingRestoresThenGreetsFillsTheCareNoteAndFocusesTheFieldLater)
{
    writeChatFile(
        R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950A","role":"user","text":"Earlier question","at":"2026-03-01T09:00:00Z"}])");
    m_lastCleanupLine = u"Your last clean-up was yesterday."_s;
    auto screen = newScreen();
    // Attached before appeared(), so a focus change made too early would be counted as well.
    QSignalSpy focus(screen.get(), &HomeScreen::askFocusedChanged);
    screen->appeared();
    ASSERT_EQ(screen->turns().size(), 1);
    // Restored turns do not suppress the greeting; both are present after one appearance.
    EXPECT_TRUE(screen->greeting().has_value());
    EXPECT_EQ(screen->careNote(), u"Your last clean-up was yesterday."_s);
    EXPECT_FALSE(screen->isConversationOpen());

    EXPECT_FALSE(screen->isAskFocused()) << "not at once";
    // One millisecond short of the delay and then exactly on it, which pins the limit from both
    // sides.
    m_clock.advance(HomeScreen::kFocusDelay - 1ms);
    EXPECT_FALSE(screen->isAskFocused());
    m_clock.advance(1ms);
    EXPECT_TRUE(screen->isAskFocused());
    EXPECT_EQ(focus.count(), 1);

    // A note already there is kept; an empty line leaves an empty note empty.
    m_lastCleanupLine = u"Another line"_s;
    screen->appeared();
    EXPECT_EQ(screen->careNote(), u"Your last clean-up was yesterday."_s);
    auto fresh = newScreen();
    // Set after the screen was built, and a value holding an empty string rather than no value.
    // The screen has to treat it as no note.
    m_lastCleanupLine = QString();
    fresh->appeared();
    EXPECT_FALSE(fresh->careNote().has_value());
}

// The steps run on one screen and one clock, so each starts from the state the previous one left,
// and reordering them changes their meaning. The minute starts when the pointer leaves or the
// field loses focus; it is dropped when the pointer returns or the user types, and does not start
// while the field has focus.
TEST_F(HomeScreenStateTest, TheConversationFoldsAwayAMinuteAfterTheLastInteraction)
{
    struct Step {
        const char *what;
        std::function<void(HomeScreen &)> act;
        // How far the clock moves after the action; the panel is checked at the end of that wait.
        // The last two steps wait 59 s and 1 s, so the panel closes at exactly 60 s.
        std::chrono::milliseconds wait;
        bool open;
    };
    const std::vector<Step> steps = {
        { "the pointer leaves the panel", [](HomeScreen &s) { s.chatHoverChanged(false); }, 59s, true },
        { "the pointer comes back before the minute is up", [](HomeScreen &s) { s.chatHoverChanged(true); }, 30s, true },
        { "and leaves again: a new minute", [](HomeScreen &s) { s.chatHoverChanged(false); }, 59s, true },
        { "typing disarms it", [](HomeScreen &s) { s.setAskText(u"why"_s); }, 2min, true },
        { "the field takes the focus", [](HomeScreen &s) { s.setAskFocused(true); }, 0ms, true },
        { "leaving with the field focused schedules nothing", [](HomeScreen &s) { s.chatHoverChanged(false); }, 2min, true },
        { "the field loses the focus", [](HomeScreen &s) { s.setAskFocused(false); }, 59s, true },
        { "a minute has passed", [](HomeScreen &) {}, 1s, false },
    };
    auto screen = newScreen();
    screen->setGreeting(u"Hello"_s);
    screen->setConversationOpen(true);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*screen);
        m_clock.advance(step.wait);
        EXPECT_EQ(screen->isConversationOpen(), step.open);
    }
}

// Every row runs the same sequence: initial value, one change with one signal, then the same
// change again without a signal. A new field needs a row whose change really differs from the
// initial value.
TEST_F(HomeScreenStateTest, EachFieldStartsAsTheScreenIsMadeAndSignalsOnlyARealChange)
{
    auto screen = newScreen();
    HomeScreen &s = *screen;
    struct Field {
        const char *name;
        // Evaluated twice, and must be false after the change, so it has to look at the very value
        // that the change sets.
        std::function<bool()> initial;
        std::function<void()> change;
        std::function<int()> emitted;
    };
    // Holds the spies by pointer so that they stay in place when the vector grows, since the
    // counting functions keep raw pointers to them. Declared after the screen, they are also
    // destroyed before it.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    // Takes any signal type and returns a function giving that spy's count so far. All spies are
    // connected while the table is built, before the first change.
    auto spy = [&](auto signal) {
        spies.push_back(std::make_unique<QSignalSpy>(&s, signal));
        QSignalSpy *made = spies.back().get();
        return [made] { return static_cast<int>(made->count()); };
    };
    // The tick first: typing in the ask field below counts as activity too.
    const std::vector<Field> fields = {
        { "activityTick", [&] { return s.activityTick() == 0; }, [&] { s.bumpChatActivity(); }, spy(&HomeScreen::activityTickChanged) },
        { "showShortcuts", [&] { return !s.showShortcuts(); }, [&] { s.setShowShortcuts(true); }, spy(&HomeScreen::showShortcutsChanged) },
        { "isShortcutsHovered", [&] { return !s.isShortcutsHovered(); }, [&] { s.setShortcutsHovered(true); },
            spy(&HomeScreen::shortcutsHoveredChanged) },
        { "isBellHovered", [&] { return !s.isBellHovered(); }, [&] { s.setBellHovered(true); }, spy(&HomeScreen::bellHoveredChanged) },
        { "bellScale", [&] { return s.bellScale() == 1; }, [&] { s.setBellScale(1.2); }, spy(&HomeScreen::bellScaleChanged) },
        { "bellAngle", [&] { return s.bellAngle() == 0; }, [&] { s.setBellAngle(14); }, spy(&HomeScreen::bellAngleChanged) },
        { "askText", [&] { return s.askText().isEmpty(); }, [&] { s.setAskText(u"hi"_s); }, spy(&HomeScreen::askTextChanged) },
        { "isOrbHovered", [&] { return !s.isOrbHovered(); }, [&] { s.setOrbHovered(true); }, spy(&HomeScreen::orbHoveredChanged) },
        { "isCareCardHovered", [&] { return !s.isCareCardHovered(); }, [&] { s.setCareCardHovered(true); },
            spy(&HomeScreen::careCardHoveredChanged) },
        { "badgePulse", [&] { return !s.badgePulse(); }, [&] { s.setBadgePulse(true); }, spy(&HomeScreen::badgePulseChanged) },
        { "activityRewrites", [&] { return s.activityRewrites().isEmpty(); },
            [&] { s.setActivityRewrites({ { u"Moving apps"_s, u"Tidying apps"_s } }); }, spy(&HomeScreen::activityRewritesChanged) },
        { "carePhase", [&] { return s.carePhase() == HomeScreen::CarePhase::Idle; },
            [&] { s.setCarePhase(HomeScreen::CarePhase::Reviewing); }, spy(&HomeScreen::carePhaseChanged) },
        { "phaseGeneration", [&] { return s.phaseGeneration() == 0; }, [&] { s.setPhaseGeneration(1); },
            spy(&HomeScreen::phaseGenerationChanged) },
        { "careNote", [&] { return !s.careNote(); }, [&] { s.setCareNote(u"Freed about 2 GB."_s); }, spy(&HomeScreen::careNoteChanged) },
        { "orbAngle", [&] { return s.orbAngle() == 0 && s.orbAngleDate() == m_clock.now(); },
            [&] { s.setOrbAngle(90, m_clock.now().addSecs(1)); }, spy(&HomeScreen::orbAngleChanged) },
        { "badgeAngle", [&] { return s.badgeAngle() == 0 && s.badgeAngleDate() == m_clock.now(); },
            [&] { s.setBadgeAngle(45, m_clock.now().addSecs(1)); }, spy(&HomeScreen::badgeAngleChanged) },
        { "hoveredAction", [&] { return !s.hoveredAction(); }, [&] { s.setHoveredAction(SimpleActionID::BackUp); },
            spy(&HomeScreen::hoveredActionChanged) },
        { "pinnedAction", [&] { return !s.pinnedAction(); }, [&] { s.setPinnedAction(SimpleActionID::EditRules); },
            spy(&HomeScreen::pinnedActionChanged) },
    };
    // Focus is left out of the table; its change and its single signal are covered by the
    // appearance test.
    EXPECT_FALSE(s.isAskFocused());
    for (const Field &field : fields) {
        SCOPED_TRACE(field.name);
        EXPECT_TRUE(field.initial());
        // Counts are compared with this value, not with zero, because changing one field may
        // already have made another one signal.
        const int before = field.emitted();
        field.change();
        EXPECT_FALSE(field.initial());
        EXPECT_EQ(field.emitted(), before + 1);
        // Bumping the tick gives a new value each time, so repeating it is a real change. The
        // string_view makes this a comparison of text, not of pointers.
        if (std::string_view(field.name) != "activityTick") {
            // The angle rows pass the current time plus one second. The clock stands still here,
            // so the second call repeats the date as well as the angle.
            field.change();
            EXPECT_EQ(field.emitted(), before + 1) << "the same value again";
        }
    }
    // An empty line is no note.
    s.setCareNote(QString());
    EXPECT_FALSE(s.careNote().has_value());
}

} // namespace
