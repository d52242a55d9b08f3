// The centre's state and life cycle: summaries, flash and auto-open, snooze, mute, reveal
// spacing, dismissals across a relaunch and the user notifications mirrored on the server.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "Notifications/CentreFixture.h"
#include "Support/QtPrinters.h"
#include "Support/ReadyUpdates.h"

using namespace Qt::StringLiterals;

namespace
{

using S = NotifSeverity;

// The server's list keeps each notification it was shown, in order and even after it was closed,
// so this is a history and not what is on screen now.
QStringList summaries(const RecordingNotifications &server)
{
    QStringList list;
    for (const RecordingNotifications::Shown &s : server.shown)
        list << s.summary;
    return list;
}

TEST_F(CentreTest, SummaryTextsCountTheAttentionItems)
{
    struct Case {
        const char *name;
        QList<AppNotification> items;
        QString summary;
        std::optional<S> highest;
    };
    // The number in the text follows the attention flag and not the severity: in ThreeAttention a
    // Success item counts too. The highest severity looks at all items, so the last case counts
    // one item and is Critical all the same.
    const Case cases[] = {
        { "Empty", {}, u"You're all caught up"_s, std::nullopt },
        { "TwoInformational", { item(u"a"_s, S::Info, false), item(u"b"_s, S::Success, false) },
            u"Nothing needs your attention"_s, S::Info },
        { "OneAttention", { item(u"a"_s, S::Warning, true), item(u"b"_s, S::Info, false) },
            u"1 notification seeking your attention"_s, S::Warning },
        { "ThreeAttention", { item(u"a"_s, S::Warning, true), item(u"b"_s, S::Info, true), item(u"c"_s, S::Success, true) },
            u"3 notifications seeking your attention"_s, S::Warning },
        { "HighestCountsItemsWithoutAttention", { item(u"a"_s, S::Info, true), item(u"b"_s, S::Critical, false) },
            u"1 notification seeking your attention"_s, S::Critical },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each call replaces the whole list, which lets the cases share one centre.
        apply(c.items);
        EXPECT_EQ(m_centre->summaryText(), c.summary);
        EXPECT_EQ(m_centre->highestSeverity(), c.highest);
        EXPECT_EQ(m_centre->attentionCount(), m_centre->attentionItems().size());
    }
}

TEST_F(CentreTest, ItemsSortBySeverityThenNewestFirstStably)
{
    // Gives old-info its first-seen time. The second call comes five seconds later and must keep
    // that time, which puts new-info ahead of it within the same severity, while w1 and w2 have
    // equal times and stay in the order given.
    apply({ item(u"old-info"_s, S::Info, false) });
    advance(5);
    apply({ item(u"old-info"_s, S::Info, false), item(u"w1"_s, S::Warning, true), item(u"new-info"_s, S::Info, false),
        item(u"w2"_s, S::Warning, true), item(u"c"_s, S::Critical, true) });
    EXPECT_EQ(ids(), (QStringList { u"c"_s, u"w1"_s, u"w2"_s, u"new-info"_s, u"old-info"_s }));
    EXPECT_EQ(m_centre->items().last().date, m_now.addSecs(-5));
}

TEST_F(CentreTest, AFreshSevereItemFlashesAndOpensThePanelUnlessMuted)
{
    // Both items are fresh, and the flash goes to the more severe one although it is second in the
    // list.
    apply({ item(u"warn"_s, S::Warning, true), item(u"crit"_s, S::Critical, true) });
    EXPECT_EQ(m_centre->flashID(), u"crit"_s);
    EXPECT_TRUE(m_centre->isPresented());

    m_centre->mute();
    EXPECT_FALSE(m_centre->isPresented());
    // Muting holds back only the opening of the panel; the flash still moves to the new item.
    apply({ item(u"warn"_s, S::Warning, true), item(u"crit"_s, S::Critical, true), item(u"new"_s, S::Critical, true) });
    EXPECT_EQ(m_centre->flashID(), u"new"_s);
    EXPECT_FALSE(m_centre->isPresented());
    // Muting does not stop the user notifications.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(summaries(m_server).contains(u"Title new"_s));
    // The mute ends after 8 hours.
    advance(28800);
    // It has to be an item the centre has not met before, as the ones already known would not open
    // the panel again.
    apply({ item(u"later"_s, S::Warning, true) });
    EXPECT_TRUE(m_centre->isPresented());
}

TEST_F(CentreTest, ClosingSnoozesWhatWasListed)
{
    apply({ item(u"A"_s, S::Warning, true), item(u"B"_s, S::Warning, true) });
    // Closing stores the identifiers of the items listed at that moment, and these no longer open
    // the panel by themselves.
    m_centre->close();
    EXPECT_FALSE(m_centre->isPresented());
    EXPECT_EQ(m_defaults->value(u"NotificationCenterSnoozedIDs"_s).toStringList(), (QStringList { u"A"_s, u"B"_s }));
    // A leaves the list while B stays. When A comes back an hour later it is new enough to flash,
    // but its stored identifier still keeps the panel shut.
    apply({ item(u"B"_s, S::Warning, true) });
    advance(3600);
    apply({ item(u"A"_s, S::Warning, true), item(u"B"_s, S::Warning, true) });
    EXPECT_FALSE(m_centre->isPresented()) << "A was snoozed";
    EXPECT_EQ(m_centre->flashID(), u"A"_s);
    // C was not listed at the closing, so it opens the panel. Being only Info does not hold it
    // back, since it asks for attention.
    apply({ item(u"A"_s, S::Warning, true), item(u"B"_s, S::Warning, true), item(u"C"_s, S::Info, true) });
    EXPECT_TRUE(m_centre->isPresented());
    EXPECT_EQ(m_centre->flashID(), u"C"_s);
}

TEST_F(CentreTest, SeenItemsNeitherFlashNorOpenAndAReturningItemIsNewAgain)
{
    apply({ item(u"A"_s, S::Warning, true) });
    // Opening the panel marks A as seen. The flash left over from its arrival is then cleared by
    // hand, so the check below can only find one set by the second apply().
    m_centre->reveal();
    m_centre->close();
    m_centre->setFlashID(std::nullopt);
    advance(60);
    // Neither item may flash: A has been seen, and the new one does not ask for attention.
    apply({ item(u"A"_s, S::Warning, true), item(u"info"_s, S::Info, false) });
    EXPECT_FALSE(m_centre->isPresented());
    EXPECT_EQ(m_centre->flashID(), std::nullopt);
    ASSERT_TRUE(settle());
    const qsizetype posted = m_server.shown.size();
    // Read while A's notification is still open, because the check that it was closed needs its
    // number later.
    const uint firstID = m_server.latest(m_server.open().first())->id;

    // A leaves: its notification goes, its seen mark and first-seen time with it.
    apply({ item(u"info"_s, S::Info, false) });
    ASSERT_TRUE(settle());
    EXPECT_TRUE(m_server.closed.contains(firstID));
    EXPECT_FALSE(m_centre->seenIDs().contains(u"A"_s));
    advance(60);
    apply({ item(u"A"_s, S::Warning, true), item(u"info"_s, S::Info, false) });
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_centre->flashID(), u"A"_s);
    EXPECT_EQ(m_centre->items().first().date, m_now);
    // Only A is posted again; the other item stayed in the list, so its notification is left
    // alone.
    EXPECT_EQ(m_server.shown.size(), posted + 1);
    EXPECT_EQ(m_server.shown.last().summary, u"Title A"_s);
}

TEST_F(CentreTest, AnUnchangedListIsPublishedAndPostedOnce)
{
    QSignalSpy changed(m_centre.get(), &NotificationCenterStore::changed);
    const QList<AppNotification> items { item(u"A"_s, S::Warning, true), item(u"B"_s, S::Info, false) };
    apply(items);
    ASSERT_TRUE(settle());
    // The baseline is taken after the first list has settled, so what is counted from here on
    // belongs to the two later calls.
    const int published = changed.size();
    advance(60);
    // A minute later the items still carry their first-seen times, so the list equals the
    // published one and no signal goes out.
    apply(items);
    // A new wording keeps the notification as it was posted.
    QList<AppNotification> reworded = items;
    reworded[1].body = u"New words"_s;
    apply(reworded);
    ASSERT_TRUE(settle());
    // The one further signal comes from the new wording; it reaches the panel but posts nothing.
    EXPECT_EQ(changed.size(), published + 1);
    EXPECT_EQ(m_server.shown.size(), 2);
    EXPECT_EQ(m_server.calls.filter(u"\"method\":\"Notify\""_s).size(), 2);
    // Threads "center.<id>", severity by level.
    EXPECT_EQ(m_notifier->delivered().size(), 2);
    EXPECT_EQ(m_notifier->delivered()[0].identifier, u"center.A"_s);
    // A Warning item goes out with normal urgency, 1, and an Info item with low urgency, 0.
    EXPECT_EQ(m_server.shown[0].urgency(), 1);
    EXPECT_EQ(m_server.shown[1].urgency(), 0);
}

TEST_F(CentreTest, DismissAllHidesTheListedItemsForTwelveHours)
{
    m_centre->setSystem({ false, true, false, std::nullopt });
    m_centre->rebuild();
    ASSERT_EQ(ids(), (QStringList { u"drive-disconnected"_s, u"fda-missing"_s, u"automation-paused"_s }));
    m_centre->dismissAll();
    EXPECT_TRUE(ids().isEmpty());
    // This conflict turns up after the dismissal, which covers only the identifiers listed at the
    // time, so it must show at once.
    setUnresolvedConflicts(1);
    m_centre->rebuild();
    EXPECT_EQ(ids(), QStringList { u"collab-conflicts"_s });
    advance(43199);
    m_centre->rebuild();
    EXPECT_EQ(ids().size(), 1);
    // Completes the 43200 s: the three dismissed items return and join the conflict, which makes
    // four.
    advance(1);
    m_centre->rebuild();
    EXPECT_EQ(ids().size(), 4);
}

TEST_F(CentreTest, DismissalsSurviveARelaunchAndNudgesGoToTheEngagementStore)
{
    m_centre->setSystem({ false, false, true, std::nullopt });
    m_engagement->apply(feedOfNudges({ Nudge { u"n1"_s, u"Tip"_s, u"Try this."_s, u"info"_s } }));
    m_centre->rebuild();
    ASSERT_EQ(ids(), (QStringList { u"drive-disconnected"_s, u"n1"_s }));
    // Index 1 is the nudge, as Info sorts after Critical. Its dismissal is kept by the engagement
    // store, so the centre's own table must stay empty.
    m_centre->dismiss(m_centre->items()[1]);
    EXPECT_EQ(m_engagement->dismissedNudges().keys(), QStringList { u"n1"_s });
    EXPECT_TRUE(m_centre->dismissedUntil().empty());
    m_centre->dismiss(m_centre->items()[0]);
    EXPECT_TRUE(ids().isEmpty());
    advance(3600);
    makeCentre();
    // The dismissals come back from the defaults, but a new centre starts without the system
    // flags, so they have to be reported again before an empty list means anything.
    m_centre->setSystem({ false, false, true, std::nullopt });
    m_centre->rebuild();
    EXPECT_TRUE(ids().isEmpty());
    // The remaining 39600 s bring the total to exactly 12 hours since the dismissal. The drive
    // item returns, while the nudge stays dismissed.
    advance(43200 - 3600);
    m_centre->rebuild();
    EXPECT_EQ(ids(), QStringList { u"drive-disconnected"_s });
}

TEST_F(CentreTest, RevealIfNeededKeepsItsSpacing)
{
    apply({ item(u"A"_s, S::Warning, true) });
    // The panel was opened by apply(), not by the user. Closing it starts the first interval: 4 s
    // later is too soon, 6 s later is enough. That A was snoozed by this closing does not matter
    // to revealIfNeeded().
    m_centre->close();
    advance(4);
    m_centre->revealIfNeeded();
    EXPECT_FALSE(m_centre->isPresented());
    advance(2);
    m_centre->revealIfNeeded();
    EXPECT_TRUE(m_centre->isPresented()) << "6 s after closing, never opened by the user";
    m_centre->close();
    // Now the last opening counts as well: 6 s after it is too soon, although the same 6 s since a
    // closing were enough before.
    advance(6);
    m_centre->revealIfNeeded();
    EXPECT_FALSE(m_centre->isPresented()) << "opened 6 s ago";
    // Brings the time since that opening to 30 s, which is enough.
    advance(24);
    m_centre->revealIfNeeded();
    EXPECT_TRUE(m_centre->isPresented());
    m_centre->mute();
    // The pause is longer than either interval, so only the mute can be what keeps the panel shut.
    advance(60);
    m_centre->revealIfNeeded();
    EXPECT_FALSE(m_centre->isPresented());
}

TEST_F(CentreTest, ToggleOpensAndClosesWhateverTheWindows)
{
    apply({ item(u"A"_s, S::Warning, true) });
    m_centre->mute();
    // A direct toggle opens the panel even while muted, and marks the listed items as seen.
    m_centre->toggle();
    EXPECT_TRUE(m_centre->isPresented());
    EXPECT_TRUE(m_centre->seenIDs().contains(u"A"_s));
    m_centre->toggle();
    EXPECT_FALSE(m_centre->isPresented());
}

// A relaunch while the last run's notifications are still shown: a listed item is not posted
// again, an unlisted one is closed.
TEST_F(CentreTest, TheFirstChangeOfARunReconcilesWithWhatIsShown)
{
    m_centre->setSystem({ false, false, true, std::nullopt });
    setBigApps(2, 30);
    m_centre->rebuild();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.shown.size() == 2; }, 5000));
    ASSERT_TRUE(settle());
    ASSERT_EQ(summaries(m_server),
        (QStringList { u"Your external drive isn't connected"_s, u"2 big apps could be moved"_s }));
    // The server's number of the big apps notification, the one that the next run has to close.
    const uint bigApps = m_server.shown[1].id;
    // The centre points at the drain and the notifier, so it goes before the relaunch.
    m_centre.reset();
    relaunch();
    // The apps disappear while no centre exists, so nothing can close their notification until the
    // new centre makes its first change.
    setBigApps(0, 0);
    makeCentre();
    m_centre->setSystem({ false, false, true, std::nullopt });
    m_centre->rebuild();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.closed.contains(bigApps); }, 5000))
        << m_server.calls.join(u'\n').toStdString() << "\n" << readFile(state(u"notifications-delivered.json"_s)).toStdString();
    ASSERT_TRUE(settle());
    // Still two: the drive item was recognised as already shown and was not posted a second time.
    EXPECT_EQ(m_server.shown.size(), 2);
    EXPECT_EQ(m_notifier->delivered(),
        (QList<UserNotifier::Delivered> { { u"center.drive-disconnected"_s, u"Your external drive isn't connected"_s } }));
}

TEST_F(CentreTest, StoredStateOfTheWrongShapeCountsAsMissing)
{
    // Times are stored as seconds since the epoch; these two lie ten minutes either side of the
    // test's present.
    const double future = double(m_now.addSecs(600).toSecsSinceEpoch());
    const double past = double(m_now.addSecs(-600).toSecsSinceEpoch());
    struct Case {
        const char *name;
        QString key;
        QVariant value;
        std::function<bool(const NotificationCenterStore &)> holds;
    };
    // The value the centre reports when no snooze or mute is set.
    const QDateTime distant(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    // An expired time drops only its own entry, whereas one value of the wrong type discards the
    // whole table, including the valid "b". The text "1e12" could be read as a number and still
    // must not count as one.
    const Case cases[] = {
        { "ExpiredDismissalIsDropped", u"NotificationCenterDismissedUntil"_s,
            QVariantMap { { u"a"_s, past }, { u"b"_s, future } },
            [](const NotificationCenterStore &s) { return s.dismissedUntil().size() == 1 && s.dismissedUntil().contains(u"b"_s); } },
        { "TextInTheDismissalsIgnoresThemAll", u"NotificationCenterDismissedUntil"_s,
            QVariantMap { { u"a"_s, u"soon"_s }, { u"b"_s, future } },
            [](const NotificationCenterStore &s) { return s.dismissedUntil().empty(); } },
        { "ZeroSnoozeIsNone", u"NotificationCenterSnoozeUntil"_s, 0,
            [distant](const NotificationCenterStore &s) { return s.snoozeUntil() == distant; } },
        { "TextMuteIsNone", u"NotificationCenterMutedUntil"_s, u"1e12"_s,
            [distant](const NotificationCenterStore &s) { return s.mutedUntil() == distant; } },
        { "NumberMuteIsKept", u"NotificationCenterMutedUntil"_s, future,
            [future](const NotificationCenterStore &s) { return s.mutedUntil().toSecsSinceEpoch() == qint64(future); } },
        { "SeenListWithANumberIsNone", u"NotificationCenterSeenIDs"_s, QVariantList { u"a"_s, 3 },
            [](const NotificationCenterStore &s) { return s.seenIDs().empty(); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written before makeCentre(), because a centre loads its stored state when it is made.
        m_defaults->setValue(c.key, c.value);
        makeCentre();
        EXPECT_TRUE(c.holds(*m_centre));
        // Removed again so that the next case starts with its own key alone.
        m_defaults->remove(c.key);
    }
}

TEST_F(CentreTest, TheStoreRebuildsAfterABurstOfChanges)
{
    // The ready update arrives through the event loop, which may run past the debounce: it
    // comes first, on its own, and the burst is what follows at once.
    ASSERT_TRUE(ReadyUpdates::makeReady(m_updater, u"2.0"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_centre->items().size() == 1; }, 5000));
    // Attached after the update has been listed, so the signal for that first item is not counted.
    QSignalSpy changed(m_centre.get(), &NotificationCenterStore::changed);
    setProposedRules(*m_rules, { 1000 });
    setUnresolvedConflicts(2);
    m_jobs->recordIssue(JobKind::StorageWatch, u"Low"_s);
    // The event loop has not turned since the three changes, so the debounce cannot have fired and
    // the list is still the old one.
    EXPECT_EQ(m_centre->items().size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_centre->items().size() == 4; }, 5000));
    // Five times the debounce of 10 ms, so that a second rebuild, had each change caused its own,
    // would have time to show up in the count.
    QTest::qWait(50);
    EXPECT_EQ(changed.size(), 1);
}

} // namespace
