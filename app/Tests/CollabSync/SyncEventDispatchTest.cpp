/*
 * Feeds hand-built JSON events through dispatchSyncEvent and checks what arrives in the engine,
 * the broker, the lock manager, the pair store and the conflict log. The fixture inherits its
 * stores from CollabParts and adds the engine and the broker, and its dispatch() hands those two
 * and the lock manager to the function under test. The events carry missing, mistyped or odd
 * fields, so the tests pin the default each field falls back to and the entries that are dropped.
 * State builds up within one test, so the order of the dispatch calls matters there.
 */
#include "CollabSync/SyncEventDispatch.h"

#include <gtest/gtest.h>

#include <QDir>

#include "CollabSync/CollabParts.h"
#include "CollabSync/GrantBroker.h"
#include "Platform/NativeNames.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// CollabParts is a base class, so what it supplies (store, commands, locks, home) is built before
// engine and broker and destroyed after them.
class SyncEventDispatchTest : public testing::Test, protected CollabParts
{
protected:
    SyncEventDispatchTest()
    {
        // The constructor body runs after engine and broker are built, so this time can reach them
        // only through a clock that reads it when asked. The lock events below use the same
        // second, 1800000000, as their sinceUnix.
        now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    }

    bool dispatch(const json &event)
    {
        // True means the event was one of the sync events, even when its payload could not be
        // used.
        return dispatchSyncEvent(event, { &engine, &broker, &locks });
    }

    CollabSyncEngine engine { engineOptions() };
    GrantBroker broker { { state(u"collab-sync/inbound-requests.enc"_s), &store, &commands, clock(), {} } };
};

TEST_F(SyncEventDispatchTest, OtherEventsAreLeftToTheCaller)
{
    // Another event name, an object with no name and a value that is not an object all come back
    // false instead of throwing.
    EXPECT_FALSE(dispatch({ { "event", "status" } }));
    EXPECT_FALSE(dispatch(json::object()));
    EXPECT_FALSE(dispatch(json::array()));
    // The name alone decides the result: a payload that is missing, or is text where an object is
    // expected, still counts as handled but adds no pair state.
    EXPECT_TRUE(dispatch({ { "event", "sync-status" } }));
    EXPECT_TRUE(dispatch({ { "event", "sync-status" }, { "syncStatus", "In sync" } }));
    EXPECT_TRUE(engine.states().isEmpty());
}

TEST_F(SyncEventDispatchTest, StatusWithMissingAndMistypedFieldsReadsDefaults)
{
    // The text "soon" is not a number, so the sync time becomes 0 while the good fields of the
    // same payload are kept.
    dispatch({ { "event", "sync-status" },
        { "syncStatus", { { "pairId", "P" }, { "state", "Copying" }, { "lastSyncedUnix", "soon" } } } });
    // Without a pairId the state is filed under the empty string, and the number 7 as state reads
    // as empty text. The valid pendingCount of 3 still gets through.
    dispatch({ { "event", "sync-status" }, { "syncStatus", { { "state", 7 }, { "pendingCount", 3 } } } });
    EXPECT_EQ(engine.states().value(u"P"_s), (CollabSyncEngine::PairState { u"Copying"_s, 0, 0, false }));
    EXPECT_EQ(engine.states().value(QString()), (CollabSyncEngine::PairState { QString(), 0, 3, false }));
}

TEST_F(SyncEventDispatchTest, NumbersWithAFractionAreCutNotDropped)
{
    // Fractions are cut toward zero, not rounded: 3.9 reads as 3 and 0.5 as 0. Text, booleans,
    // null and arrays are no numbers here and read as 0, even the digits in "1800000000".
    const struct {
        json lastSynced;
        json pending;
        qint64 lastSyncedRead;
        int pendingRead;
    } cases[] = {
        { 1'800'000'000, 3, 1'800'000'000, 3 },
        { 1'800'000'000.75, 3.9, 1'800'000'000, 3 },
        { 0.5, 0.5, 0, 0 },
        { "1800000000", true, 0, 0 },
        { nullptr, json::array(), 0, 0 },
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lastSynced.dump() + " " + c.pending.dump());
        // A new id for each case (P0, P1 and so on) means that an entry found below was made by
        // this dispatch and not by an earlier one.
        const QString pair = u"P"_s + QString::number(n++);
        dispatch({ { "event", "sync-status" },
            { "syncStatus", { { "pairId", pair.toStdString() }, { "state", "In sync" }, { "lastSyncedUnix", c.lastSynced },
                                { "pendingCount", c.pending } } } });
        ASSERT_TRUE(engine.states().contains(pair));
        EXPECT_EQ(engine.states().value(pair).lastSyncedUnix, c.lastSyncedRead);
        EXPECT_EQ(engine.states().value(pair).pendingCount, c.pendingRead);
    }
}

TEST_F(SyncEventDispatchTest, ShareRequestsNeedAKnownDirection)
{
    // The match is exact, including letter case, and a direction of the wrong type is refused as
    // well. No default direction is filled in.
    const struct {
        json direction;
        bool kept;
    } cases[] = {
        { "aToB", true },
        { "bToA", true },
        { "twoWay", true },
        { "TwoWay", false },
        { "both", false },
        { "", false },
        { 1, false },
        { nullptr, false },
    };
    // Running total of accepted requests. The broker is shared by all cases, so its list has to
    // grow by one for an accepted case and stay the same for a refused one.
    int kept = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.direction.dump());
        // The id joins the running total and the direction text, so no two cases share an id and
        // the list size can be compared with the total. The size of 5000000000 does not fit in 32
        // bits.
        json request = { { "pairId", "p" + std::to_string(kept) + c.direction.dump() }, { "peer", "peer-A" },
            { "direction", c.direction }, { "excludes", { "*.log", 3, "tmp" } }, { "sizeBytes", 5000000000LL } };
        dispatch({ { "event", "sync-share-request" }, { "shareRequest", request } });
        kept += c.kept ? 1 : 0;
        ASSERT_EQ(broker.inboundRequests().size(), kept);
    }
    // The accepted requests differ only in id and direction, so the first can stand for the others
    // in the checks on defaults.
    const ShareRequest &first = broker.inboundRequests()[0];
    // No fromName was sent, so a fixed text stands in for it.
    EXPECT_EQ(first.fromName, u"the other Mac"_s);
    // The number 3 between the two patterns is dropped and the rest of the list is kept.
    EXPECT_EQ(first.excludes, (QStringList { u"*.log"_s, u"tmp"_s }));
    EXPECT_EQ(first.sizeBytes, 5000000000LL);
    EXPECT_FALSE(first.propagateDeletes);
}

TEST_F(SyncEventDispatchTest, ShareResultsAndLocksReachTheirComponents)
{
    // The results below name peer-A and P, so a pair with that peer and id has to be in the store
    // first.
    SyncPair mine = SyncPair::proposed(u"peer-A"_s, u"Studio"_s, home.file(u"Mine"_s), SyncDirection::AToB, false, 1);
    mine.id = u"P"_s;
    store.upsert(mine);
    // The text "yes" is not a boolean and does not count as consent, so the pair ends up declined.
    dispatch({ { "event", "sync-share-result" },
        { "shareResult", { { "peer", "peer-A" }, { "pairId", "P" }, { "granted", "yes" } } } });
    EXPECT_EQ(store.pair(u"P"_s)->grantState, GrantState::Declined);
    // A grant that arrives after a decline still takes effect, and boundRoot becomes the pair's
    // remote folder.
    dispatch({ { "event", "sync-share-result" },
        { "shareResult", { { "peer", "peer-A" }, { "pairId", "P" }, { "granted", true }, { "boundRoot", "/b" } } } });
    EXPECT_EQ(store.pair(u"P"_s)->grantState, GrantState::Granted);
    EXPECT_EQ(store.pair(u"P"_s)->remoteRoot, u"/b"_s);

    dispatch({ { "event", "sync-lock" },
        { "lockChange",
            { { "pairId", "P" },
                { "locks",
                    { { { "rel", "b.odt" }, { "by", "Studio" }, { "sinceUnix", 1'800'000'000 } }, { { "sinceUnix", 1'800'000'000 } },
                        "not an object", { { "rel", "old" }, { "sinceUnix", "x" } } } } } } });
    const QList<LockManager::LockInfo> held = locks.partnerLocks().value(u"P"_s);
    ASSERT_EQ(held.size(), 2);
    // The nameless lock comes back first although it was sent after b.odt.
    EXPECT_EQ(held[0], (LockManager::LockInfo { QString(), u"the other Mac"_s, 1'800'000'000 }));
    EXPECT_EQ(held[1], (LockManager::LockInfo { u"b.odt"_s, u"Studio"_s, 1'800'000'000 }));
    // A name that is not UTF-8 is held by its bytes, apart from its U+FFFD twin.
    const json twin = { { "rel", "caf\xef\xbf\xbd.txt" }, { "by", "Studio" }, { "sinceUnix", 1'800'000'000 } };
    // Differs from twin in relBytes alone, which takes precedence over rel when the name is built.
    json odd = twin;
    odd["relBytes"] = "Y2Fm6S50eHQ=";
    dispatch({ { "event", "sync-lock" }, { "lockChange", { { "pairId", "P" }, { "locks", { odd, twin } } } } });
    // Still two locks, since the new list replaced the earlier one for P and did not add to it.
    const QList<LockManager::LockInfo> named = locks.partnerLocks().value(u"P"_s);
    EXPECT_EQ(named.size(), 2);
    EXPECT_TRUE(named.contains(LockManager::LockInfo { decodeNativeName("caf\xe9.txt"), u"Studio"_s, 1'800'000'000 }));
    EXPECT_TRUE(named.contains(LockManager::LockInfo { u"caf\uFFFD.txt"_s, u"Studio"_s, 1'800'000'000 }));
    // A null list counts as an empty one, which releases the partner's locks and removes the entry
    // for P altogether.
    dispatch({ { "event", "sync-lock" }, { "lockChange", { { "pairId", "P" }, { "locks", nullptr } } } });
    EXPECT_FALSE(locks.partnerLocks().contains(u"P"_s));
    // A missing pairId does not drop the lock list; it is kept under the empty string.
    dispatch({ { "event", "sync-lock" }, { "lockChange", { { "locks", { { { "rel", "n" }, { "sinceUnix", 1'800'000'000 } } } } } } });
    EXPECT_TRUE(locks.partnerLocks().contains(QString()));

    // The log is not among the three targets that dispatch() passes, so the record has to reach it
    // through one of them. The absent keptSide stays empty.
    dispatch({ { "event", "sync-conflict" }, { "syncConflict", { { "pairId", "P" }, { "rel", "a.txt" } } } });
    ASSERT_EQ(conflictLog.records().size(), 1);
    EXPECT_EQ(conflictLog.records()[0].keptSide, QString());
    // Lets the log finish its writes before the fixture and its home folder go away.
    conflictLog.waitForWrites();
}

} // namespace
