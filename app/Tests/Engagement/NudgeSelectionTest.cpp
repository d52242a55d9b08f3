/*
 * Feeds made-up nudges to an EngagementStore under a clock that the test moves, and checks which
 * are active, when a surfacing notice goes out and what is remembered. launch() makes a store over
 * the fixture's defaults, so a second launch() in a test stands for a restart that keeps its
 * memory. The usual order is launch, apply a feed, then read. Moving m_now alone changes no
 * selection: it takes effect at the next apply or launch.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "Engagement/EngagementStore.h"
#include "Platform/AppBus.h"
#include "Platform/UserDefaults.h"
#include "Support/EngagementFeeds.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// A whole second in UTC, so stamp(), which writes no fractions, gives back exactly this moment.
const QDateTime kStart(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC);

QString stamp(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

// Has no window and does not ask to be surfaced; tests set those fields where they matter.
Nudge nudge(const QString &id)
{
    return Nudge { id, u"Title "_s + id, u"Message"_s };
}

// Keeps the order of the list, so comparing ids also checks that feed order is kept.
QStringList idsOf(const QList<Nudge> &nudges)
{
    QStringList ids;
    for (const Nudge &n : nudges)
        ids << n.id;
    return ids;
}

class NudgeSelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The bus is shared by the whole process, so the count covers notices from whichever store
        // the test has made. The count starts at zero in each test because the fixture is built
        // anew.
        AppBus::shared().observe(u"Velmora.surfaceForNudge"_s, &m_context, [this](const BusNotification &note) {
            EXPECT_FALSE(note.object.isValid());
            ++m_surfacings;
        });
    }

    // A store as a launch makes it, over the test's defaults and clock.
    std::unique_ptr<EngagementStore> launch()
    {
        EngagementStore::Options options;
        // Reads m_now at the moment of the call, so a store already made sees the time move.
        options.clock = [this] { return m_now; };
        options.defaults = &m_defaults;
        // A local address keeps requests on this machine; the feeds come in through apply().
        options.baseURL = [] { return QUrl(u"http://127.0.0.1:1"_s); };
        options.resourcesPath = m_home.path();
        auto store = std::make_unique<EngagementStore>(options);
        // Waits for the cache to finish loading, so that it cannot arrive after the test's own
        // feed.
        EXPECT_TRUE(awaitCacheLoaded(*store));
        return store;
    }

    // Reads the defaults and not the store, to see what a later launch would find. A missing value
    // or one of another type reads as an empty map.
    QVariantMap storedDismissals() const
    {
        return m_defaults.value(QString::fromUtf16(EngagementStore::kDismissedKey)).toMap();
    }

    TempHome m_home;
    // Its file lies in m_home, so it must be declared after it. Stores hold a pointer to these
    // defaults and are locals of the tests, so they are gone first.
    UserDefaults m_defaults { m_home.file(u"defaults.json"_s) };
    QDateTime m_now = kStart;
    QObject m_context;
    int m_surfacings = 0;
};

struct WindowCase {
    const char *name;
    std::optional<QString> startsAt;
    std::optional<QString> expiresAt;
    bool active;
};

TEST_F(NudgeSelectionTest, WindowsAreInclusiveAndUnreadableStampsRestrictNothing)
{
    // 11:00 at +01:00 is 10:00 UTC, exactly the start, so that nudge is active. "2026-03-01 10:00"
    // lies three days back and would have expired if it were read as a date; being active shows
    // that it was not.
    const WindowCase cases[] = {
        { "Open", std::nullopt, std::nullopt, true },
        { "StartsLater", stamp(kStart.addSecs(3600)), std::nullopt, false },
        { "StartsNow", stamp(kStart), std::nullopt, true },
        { "StartsNowWithFraction", u"2026-03-04T11:00:00.000+01:00"_s, std::nullopt, true },
        { "ExpiresNow", std::nullopt, stamp(kStart), true },
        { "Expired", std::nullopt, stamp(kStart.addSecs(-1)), false },
        { "StartIsNoDate", u"next week"_s, std::nullopt, true },
        { "ExpiryIsNoDate", std::nullopt, u"2026-03-01 10:00"_s, true },
        { "InsideItsWindow", stamp(kStart.addDays(-1)), stamp(kStart.addDays(1)), true },
    };
    auto store = launch();
    QList<Nudge> nudges;
    QStringList expected;
    for (const WindowCase &c : cases) {
        Nudge n = nudge(QString::fromLatin1(c.name));
        n.startsAt = c.startsAt;
        n.expiresAt = c.expiresAt;
        nudges << n;
        if (c.active)
            expected << n.id;
    }
    store->apply(feedOfNudges(nudges));
    EXPECT_EQ(idsOf(store->activeNudges()), expected);
    // Inactive nudges stay in the full list and are missing from the active one alone.
    EXPECT_EQ(store->allNudges().size(), nudges.size());
    // Nothing re-evaluates on its own; the next applied feed, two hours on, does.
    m_now = kStart.addSecs(7200);
    EXPECT_EQ(idsOf(store->activeNudges()), expected);
    store->apply(feedOfNudges(nudges));
    // At 12:00 the start at 11:00 has passed, and so has the expiry at 10:00.
    EXPECT_TRUE(idsOf(store->activeNudges()).contains(u"StartsLater"_s));
    EXPECT_FALSE(idsOf(store->activeNudges()).contains(u"ExpiresNow"_s));
}

TEST_F(NudgeSelectionTest, EachNudgeIsSurfacedOnceEverWithOneNoticePerBatch)
{
    Nudge first = nudge(u"first"_s);
    first.surfaceApp = true;
    Nudge second = nudge(u"second"_s);
    second.surfaceApp = true;
    Nudge quiet = nudge(u"quiet"_s);
    Nudge later = nudge(u"later"_s);
    later.surfaceApp = true;
    later.startsAt = stamp(kStart.addDays(1));
    auto store = launch();
    store->apply(feedOfNudges({ first, quiet, second, later }));
    // Two nudges ask to be surfaced in this feed, yet one notice covers both.
    EXPECT_EQ(m_surfacings, 1);
    // The ids are kept as a set, so they are sorted before comparing. "later" must not be among
    // them: recorded before its window opens, it would miss its own notice.
    QStringList surfaced = m_defaults.value(QString::fromUtf16(EngagementStore::kSurfacedKey)).toStringList();
    surfaced.sort();
    EXPECT_EQ(surfaced, (QStringList { u"first"_s, u"second"_s }));
    store->apply(feedOfNudges({ first, quiet, second, later }));
    EXPECT_EQ(m_surfacings, 1);
    // Dismissed and back after its dismissal, or after a relaunch: never again.
    store->dismiss(u"first"_s);
    // Day 31 is past the thirty days of the dismissal and past the start of "later".
    m_now = kStart.addDays(31);
    store = launch();
    // "later" is left out here, so a second notice could come only from nudges surfaced before.
    store->apply(feedOfNudges({ first, quiet, second }));
    EXPECT_EQ(idsOf(store->activeNudges()), (QStringList { u"first"_s, u"quiet"_s, u"second"_s }));
    EXPECT_EQ(m_surfacings, 1);
    // The one whose window opened since is a batch of its own.
    store->apply(feedOfNudges({ first, quiet, second, later }));
    EXPECT_EQ(m_surfacings, 2);
}

TEST_F(NudgeSelectionTest, ADismissalLastsUntilExpiryElseThirtyDaysAcrossLaunches)
{
    Nudge expiring = nudge(u"expiring"_s);
    expiring.expiresAt = stamp(kStart.addDays(10));
    Nudge open = nudge(u"open"_s);
    Nudge unreadable = nudge(u"unreadable"_s);
    unreadable.expiresAt = u"whenever"_s;
    const QList<Nudge> feed { expiring, open, unreadable };
    auto store = launch();
    store->apply(feedOfNudges(feed));
    int changes = 0;
    store->observeChanges([&] { ++changes; });
    store->dismiss(u"expiring"_s);
    // The observer has run by the time dismiss() returns.
    EXPECT_EQ(changes, 1);
    store->dismiss(u"open"_s);
    store->dismiss(u"unreadable"_s);
    store->dismiss(u"not-in-the-feed"_s);
    EXPECT_TRUE(store->activeNudges().isEmpty());
    const QVariantMap stored = storedDismissals();
    const double now = double(kStart.toSecsSinceEpoch());
    // Stored values are the end of the dismissal in seconds since 1970. With an expiry ten days
    // off that is now + 864000; without a readable one it is thirty days, now + 2592000. An id
    // that the feed does not have is stored the same way.
    EXPECT_DOUBLE_EQ(stored.value(u"expiring"_s).toDouble(), now + 10 * 86400);
    EXPECT_DOUBLE_EQ(stored.value(u"open"_s).toDouble(), now + 30 * 86400);
    EXPECT_DOUBLE_EQ(stored.value(u"unreadable"_s).toDouble(), now + 30 * 86400);
    EXPECT_DOUBLE_EQ(stored.value(u"not-in-the-feed"_s).toDouble(), now + 30 * 86400);
    // A relaunch nine days on keeps them all.
    m_now = kStart.addDays(9);
    store = launch();
    store->apply(feedOfNudges(feed));
    EXPECT_TRUE(store->activeNudges().isEmpty());
    // Past ten days the expiring one is gone from the feed's window and from the memory.
    m_now = kStart.addDays(10).addSecs(1);
    store = launch();
    // Launching alone clears the dismissal that has run out, before a feed is applied.
    EXPECT_FALSE(storedDismissals().contains(u"expiring"_s));
    store->apply(feedOfNudges(feed));
    // "expiring" is out because its own window has closed, the other two because their dismissals
    // still run.
    EXPECT_TRUE(store->activeNudges().isEmpty());
    // Thirty days on, the others are back.
    m_now = kStart.addDays(30);
    store = launch();
    // The clock stands exactly at the stored end, and the dismissal is already over. A nudge's own
    // expiry differs: at that very second it is still active.
    EXPECT_TRUE(storedDismissals().isEmpty());
    store->apply(feedOfNudges(feed));
    EXPECT_EQ(idsOf(store->activeNudges()), (QStringList { u"open"_s, u"unreadable"_s }));
}

TEST_F(NudgeSelectionTest, StoredMemoriesOfAnotherFormAreIgnoredAndRewritten)
{
    const QString dismissed = QString::fromUtf16(EngagementStore::kDismissedKey);
    const double later = double(kStart.addDays(3).toSecsSinceEpoch());
    // Whole numbers and fractions are both accepted. "old" ends five seconds into 1970 and is
    // dropped as past. One value that is not a number discards the whole map, so "a" goes too
    // although its own entry is good.
    const struct {
        const char *name;
        QVariant stored;
        QStringList kept;
    } cases[] = {
        { "Numbers", QVariantMap { { u"a"_s, later }, { u"b"_s, qlonglong(later) }, { u"old"_s, 5.0 } }, { u"a"_s, u"b"_s } },
        { "OneText", QVariantMap { { u"a"_s, later }, { u"b"_s, u"soon"_s } }, {} },
        { "OneBoolean", QVariantMap { { u"a"_s, later }, { u"b"_s, true } }, {} },
        { "AnArray", QVariantList { u"a"_s }, {} },
        { "AText", u"a"_s, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_defaults.setValue(dismissed, c.stored);
        auto store = launch();
        QStringList kept = store->dismissedNudges().keys();
        kept.sort();
        EXPECT_EQ(kept, c.kept);
        QStringList written = storedDismissals().keys();
        // Launching writes the tidied memory back, as a map even when a list or text was stored
        // before.
        written.sort();
        EXPECT_EQ(written, c.kept);
        EXPECT_EQ(m_defaults.value(dismissed).typeId(), QMetaType::QVariantMap);
    }
    // The number 3 makes the list unusable as a whole, so "a" is not kept either. A plain
    // conversion to a string list would have let it through as "3".
    m_defaults.setValue(QString::fromUtf16(EngagementStore::kSurfacedKey), QVariantList { u"a"_s, 3 });
    EXPECT_TRUE(launch()->surfacedNudges().isEmpty());
    m_defaults.setValue(QString::fromUtf16(EngagementStore::kSurfacedKey), QVariantList { u"a"_s, u"b"_s });
    EXPECT_EQ(launch()->surfacedNudges(), (QSet<QString> { u"a"_s, u"b"_s }));
}

} // namespace
