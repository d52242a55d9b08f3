// Conflicts announced through the real notification drain to a Notifications server on a
// private bus: one notice per pair, the newer replacing the older.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "CollabSync/CollabSyncEngine.h"
#include "CollabSync/ConflictLogStore.h"
#include "CollabSync/LockManager.h"
#include "CollabSync/SyncCommandsFake.h"
#include "CollabSync/SyncPairStore.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Notifications/NotificationDrain.h"
#include "Platform/UserNotifier.h"
#include "Support/PrivateSessionBus.h"
#include "Support/QtPrinters.h"
#include "Support/RecordingNotifications.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

TEST(ConflictNoticeTest, EachPairKeepsOneConflictNotice)
{
    TempHome home;
    PrivateSessionBus bus;
    VELMORA_REQUIRE_PRIVATE_BUS(bus);
    RecordingNotifications server;
    ASSERT_TRUE(server.serveOn(bus));
    const QString state = home.file(u".velmora/state"_s);
    ASSERT_TRUE(QDir().mkpath(state));
    UserNotifier::Options notifierOptions;
    notifierOptions.connection = bus.newClient();
    notifierOptions.recordPath = state + u"/notifications-delivered.json"_s;
    UserNotifier notifier(notifierOptions);
    NotificationDrain::Options drainOptions;
    drainOptions.stateFolder = state;
    drainOptions.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    drainOptions.notifier = &notifier;
    NotificationDrain drain(drainOptions);

    SyncPairStore store(state + u"/collab-sync/pairs.enc"_s);
    for (const QString &id : { u"P"_s, u"Q"_s }) {
        SyncPair pair = SyncPair::proposed(u"peer"_s, u"Studio "_s + id, home.file(id), SyncDirection::TwoWay, false, 1);
        pair.id = id;
        store.upsert(pair);
    }
    SyncCommandsFake commands;
    ConflictLogStore log(state + u"/collab-sync/conflict-log.json"_s);
    LockManager locks({ &store, &commands, [] { return QDateTime::currentDateTimeUtc(); } });
    BackgroundJobsStore::Options jobOptions;
    jobOptions.jobsPath = state + u"/background-jobs.ndjson"_s;
    jobOptions.issuesPath = state + u"/background-issues.ndjson"_s;
    jobOptions.loadAtStart = false;
    BackgroundJobsStore jobs(jobOptions);
    CollabSyncEngine engine({ &store, &commands, &log, &locks, &jobs,
        [&](const QString &title, const QString &body, const QString &thread, const QString &severity) {
            NotificationPayload payload;
            payload.thread = thread;
            payload.severity = severity;
            drain.deliver(title, body, payload);
        },
        [] { return QDateTime::currentDateTimeUtc(); }, [] { return true; } });

    const auto settle = [&] { return QTest::qWaitFor([&] { return !notifier.hasPendingWork(); }, 10000); };
    engine.recordConflict(u"P"_s, u"a/one.txt"_s, u"remote"_s, QString());
    ASSERT_TRUE(settle());
    engine.recordConflict(u"Q"_s, u"two.txt"_s, u"remote"_s, QString());
    ASSERT_TRUE(settle());
    engine.recordConflict(u"P"_s, u"three.txt"_s, u"remote"_s, QString());
    ASSERT_TRUE(settle());

    ASSERT_EQ(server.open().size(), 2);
    QStringList bodies;
    for (const uint id : server.open()) {
        const RecordingNotifications::Shown *shown = server.latest(id);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->summary, u"Both Macs changed a file"_s);
        // "warn" is the normal, not the critical, urgency.
        EXPECT_EQ(shown->urgency(), 1);
        bodies << shown->body;
    }
    bodies.sort();
    EXPECT_TRUE(bodies[0].startsWith(u"Studio P: “three.txt” was edited on both Macs."_s)) << bodies[0].toStdString();
    EXPECT_TRUE(bodies[1].startsWith(u"Studio Q: “two.txt”"_s)) << bodies[1].toStdString();
    EXPECT_EQ(log.records().size(), 3);
    log.waitForWrites();
}

} // namespace
