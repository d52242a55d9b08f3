#include "CollabSync/SyncEventDispatch.h"

#include <gtest/gtest.h>

#include <QDir>

#include "CollabSync/CollabSyncEngine.h"
#include "CollabSync/ConflictLogStore.h"
#include "CollabSync/GrantBroker.h"
#include "CollabSync/LockManager.h"
#include "CollabSync/SyncCommandsFake.h"
#include "CollabSync/SyncPairStore.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

class SyncEventDispatchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        BackgroundJobsStore::Options jobOptions;
        jobOptions.jobsPath = home.file(u".velmora/state/background-jobs.ndjson"_s);
        jobOptions.issuesPath = home.file(u".velmora/state/background-issues.ndjson"_s);
        jobOptions.loadAtStart = false;
        jobOptions.clock = [this] { return now; };
        jobs = std::make_unique<BackgroundJobsStore>(jobOptions);
        engine = std::make_unique<CollabSyncEngine>(CollabSyncEngine::Options { &store, &commands, &conflictLog, &locks,
            jobs.get(), {}, [this] { return now; }, [] { return true; } });
        broker = std::make_unique<GrantBroker>(GrantBroker::Options {
            home.file(u".velmora/state/collab-sync/inbound-requests.enc"_s), &store, &commands,
            [this] { return now; }, {} });
    }

    bool dispatch(const json &event)
    {
        return dispatchSyncEvent(event, { engine.get(), broker.get(), &locks });
    }

    TempHome home;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    SyncPairStore store { home.file(u".velmora/state/collab-sync/pairs.enc"_s) };
    SyncCommandsFake commands;
    ConflictLogStore conflictLog { home.file(u".velmora/state/collab-sync/conflict-log.json"_s) };
    LockManager locks { { &store, &commands, [this] { return now; } } };
    std::unique_ptr<BackgroundJobsStore> jobs;
    std::unique_ptr<CollabSyncEngine> engine;
    std::unique_ptr<GrantBroker> broker;
};

TEST_F(SyncEventDispatchTest, OtherEventsAreLeftToTheCaller)
{
    EXPECT_FALSE(dispatch({ { "event", "status" } }));
    EXPECT_FALSE(dispatch(json::object()));
    EXPECT_FALSE(dispatch(json::array()));
    EXPECT_TRUE(dispatch({ { "event", "sync-status" } }));
    EXPECT_TRUE(dispatch({ { "event", "sync-status" }, { "syncStatus", "In sync" } }));
    EXPECT_TRUE(engine->states().isEmpty());
}

TEST_F(SyncEventDispatchTest, StatusWithMissingAndMistypedFieldsReadsDefaults)
{
    dispatch({ { "event", "sync-status" },
        { "syncStatus", { { "pairId", "P" }, { "state", "Copying" }, { "lastSyncedUnix", "soon" } } } });
    dispatch({ { "event", "sync-status" }, { "syncStatus", { { "state", 7 }, { "pendingCount", 3 } } } });
    EXPECT_EQ(engine->states().value(u"P"_s), (CollabSyncEngine::PairState { u"Copying"_s, 0, 0, false }));
    EXPECT_EQ(engine->states().value(QString()), (CollabSyncEngine::PairState { QString(), 0, 3, false }));
}

TEST_F(SyncEventDispatchTest, ShareRequestsNeedAKnownDirection)
{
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
    int kept = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.direction.dump());
        json request = { { "pairId", "p" + std::to_string(kept) + c.direction.dump() }, { "peer", "peer-A" },
            { "direction", c.direction }, { "excludes", { "*.log", 3, "tmp" } }, { "sizeBytes", 5000000000LL } };
        dispatch({ { "event", "sync-share-request" }, { "shareRequest", request } });
        kept += c.kept ? 1 : 0;
        ASSERT_EQ(broker->inboundRequests().size(), kept);
    }
    const ShareRequest &first = broker->inboundRequests()[0];
    EXPECT_EQ(first.fromName, u"the other Mac"_s);
    EXPECT_EQ(first.excludes, (QStringList { u"*.log"_s, u"tmp"_s }));
    EXPECT_EQ(first.sizeBytes, 5000000000LL);
    EXPECT_FALSE(first.propagateDeletes);
}

TEST_F(SyncEventDispatchTest, ShareResultsAndLocksReachTheirComponents)
{
    SyncPair mine = SyncPair::proposed(u"peer-A"_s, u"Studio"_s, home.file(u"Mine"_s), SyncDirection::AToB, false, 1);
    mine.id = u"P"_s;
    store.upsert(mine);
    dispatch({ { "event", "sync-share-result" },
        { "shareResult", { { "peer", "peer-A" }, { "pairId", "P" }, { "granted", "yes" } } } });
    EXPECT_EQ(store.pair(u"P"_s)->grantState, GrantState::Declined);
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
    EXPECT_EQ(held[0], (LockManager::LockInfo { QString(), u"the other Mac"_s, 1'800'000'000 }));
    EXPECT_EQ(held[1], (LockManager::LockInfo { u"b.odt"_s, u"Studio"_s, 1'800'000'000 }));
    dispatch({ { "event", "sync-lock" }, { "lockChange", { { "pairId", "P" }, { "locks", nullptr } } } });
    EXPECT_FALSE(locks.partnerLocks().contains(u"P"_s));
    dispatch({ { "event", "sync-lock" }, { "lockChange", { { "locks", { { { "rel", "n" }, { "sinceUnix", 1'800'000'000 } } } } } } });
    EXPECT_TRUE(locks.partnerLocks().contains(QString()));

    dispatch({ { "event", "sync-conflict" }, { "syncConflict", { { "pairId", "P" }, { "rel", "a.txt" } } } });
    ASSERT_EQ(conflictLog.records().size(), 1);
    EXPECT_EQ(conflictLog.records()[0].keptSide, QString());
    conflictLog.waitForWrites();
}

} // namespace
