// Conflicts announced through the real notification drain to a Notifications server on a
// private bus: one notice per pair, the newer replacing the older.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "CollabSync/CollabParts.h"
#include "Foundation/NotificationDrain.h"
#include "Platform/UserNotifier.h"
#include "Support/PrivateSessionBus.h"
#include "Support/QtPrinters.h"
#include "Support/RecordingNotifications.h"

using namespace Qt::StringLiterals;

namespace
{

// Each recorded conflict travels from the engine through its notify callback into the drain, then
// through the notifier's own bus client to the recording server. Three conflicts over two pairs
// must leave two notices open: P's second takes the place of its first, while Q's stays untouched
// in between.
TEST(ConflictNoticeTest, EachPairKeepsOneConflictNotice)
{
    CollabParts parts;
    PrivateSessionBus bus;
    VELMORA_REQUIRE_PRIVATE_BUS(bus);
    RecordingNotifications server;
    ASSERT_TRUE(server.serveOn(bus));
    const QString state = parts.home.file(u".velmora/state"_s);
    ASSERT_TRUE(QDir().mkpath(state));
    UserNotifier::Options notifierOptions;
    notifierOptions.connection = bus.newClient();
    notifierOptions.recordPath = state + u"/notifications-delivered.json"_s;
    UserNotifier notifier(notifierOptions);
    NotificationDrain::Options drainOptions;
    drainOptions.stateFolder = state;
    drainOptions.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    drainOptions.notifier = &notifier;
    // The drain keeps a plain pointer to the notifier, so the notifier is declared first and
    // destroyed last.
    NotificationDrain drain(drainOptions);

    for (const QString &id : { u"P"_s, u"Q"_s }) {
        SyncPair pair = SyncPair::proposed(u"peer"_s, u"Studio "_s + id, parts.home.file(id), SyncDirection::TwoWay, false, 1);
        pair.id = id;
        parts.store.upsert(pair);
    }
    CollabSyncEngine engine(parts.engineOptions(
        [&](const QString &title, const QString &body, const QString &thread, const QString &severity) {
            // The thread goes on unchanged, since the drain learns about the pair only from the
            // strings the engine passes here.
            NotificationPayload payload;
            payload.thread = thread;
            payload.severity = severity;
            drain.deliver(title, body, payload);
        }));

    // Waiting after each conflict lets its notice reach the server before the next one is
    // recorded, so a replacement acts on a notice already shown.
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
    // Sorting makes the checks independent of the order of open ids: "Studio P" comes before
    // "Studio Q".
    bodies.sort();
    EXPECT_TRUE(bodies[0].startsWith(u"Studio P: “three.txt” was edited on both Macs."_s)) << bodies[0].toStdString();
    EXPECT_TRUE(bodies[1].startsWith(u"Studio Q: “two.txt”"_s)) << bodies[1].toStdString();
    // Replacing a notice drops nothing from the log, which keeps both of P's conflicts.
    EXPECT_EQ(parts.conflictLog.records().size(), 3);
    parts.conflictLog.waitForWrites();
}

} // namespace
