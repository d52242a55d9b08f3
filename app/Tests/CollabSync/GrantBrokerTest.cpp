/*
 * Checks how a GrantBroker keeps inbound share requests in a sealed file, turns a granted one into
 * a stored pair, and answers or resends through the sync commands. The fixture hands it a store, a
 * command recorder, a fixed clock and a callback that notes started pairs. Tests then compare the
 * broker's list, the file opened afresh, the store and the recorded commands. Brokers made in one
 * test share all of these, so the table-driven tests reset what the next case would otherwise
 * inherit.
 */
#include "CollabSync/GrantBroker.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "Support/RecordingSyncCommands.h"
#include "CollabSync/SyncPairStore.h"
#include "CollabSync/SyncRecordFields.h"
#include "Foundation/UserConfigCrypto.h"
#include "CollabSync/FieldTexts.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Calls with the same arguments give equal requests, so a test can receive one and then grant or
// decline a second copy. The values are positional and must follow the field order of
// ShareRequest.
ShareRequest makeRequest(const QString &pairID, SyncDirection direction = SyncDirection::AToB, bool deletes = true)
{
    return ShareRequest { pairID, u"peer-A"_s, u"Studio"_s, u"/Users/a/Projects/Site"_s, u"Site"_s, 4096, 12,
        direction, { u"node_modules"_s }, deletes, 1700 };
}

class GrantBrokerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        environment.set("VELMORA_TEST_COMPUTER_NAME", u"Atelier"_s);
        localRoot = home.file(u"Granted Here"_s);
        ASSERT_TRUE(QDir().mkpath(localRoot));
    }

    // Spelled out instead of taken from standardUrl(), so that the first test has an independent
    // path to compare with.
    QString url() const
    {
        return home.file(u".velmora/state/collab-sync/inbound-requests.enc"_s);
    }

    // The broker gets pointers to fixture members and lambdas that hold `this`, so it must end
    // before the fixture does; the tests keep it as a local.
    GrantBroker::Options options()
    {
        return { url(), &store, &commands, [this] { return QDateTime::fromSecsSinceEpoch(now, Qt::UTC); },
            [this](const QString &pairID) { started << pairID; } };
    }

    // Looks at the file and not at a broker's memory. A file that cannot be opened gives a null
    // value, and text that is not JSON gives a discarded value, since the last argument turns
    // parse exceptions off.
    nlohmann::json openedList() const
    {
        const auto opened = UserConfigCrypto::readAndOpen(url());
        if (!opened || !opened.value())
            return nlohmann::json();
        return nlohmann::json::parse(opened.value()->toStdString(), nullptr, false);
    }

    QStringList filePairIDs() const
    {
        QStringList ids;
        // A null value has no elements, so an unreadable file gives no ids. An entry without a
        // pairID gives an empty string, which then shows in the comparison.
        for (const auto &element : openedList())
            ids << QString::fromStdString(element.value("pairID", std::string()));
        return ids;
    }


    QStringList keptAside() const
    {
        // QDir::System makes the listing include a FIFO that was set aside.
        return QDir(QFileInfo(url()).path())
            .entryList({ u"inbound-requests.enc.unreadable-*"_s }, QDir::Files | QDir::Hidden | QDir::System);
    }

    SyncPair proposedPair(const QString &id, GrantState state, bool sideA = true)
    {
        // The folder ends in `id`, which is also the name a resent request carries: r1 lies in
        // Mine/r1 and is sent as r1.
        SyncPair pair = SyncPair::proposed(
            u"peer-A"_s, u"Studio"_s, home.file(u"Mine/"_s + id), SyncDirection::AToB, true, 1600);
        pair.id = id;
        pair.grantState = state;
        pair.localIsSideA = sideA;
        return pair;
    }

    TempHome home;
    ScopedEnvironment environment;
    QString localRoot;
    // Built from `home`, so it must stay declared after it: members are initialized in the order
    // of their declaration.
    SyncPairStore store { home.file(u".velmora/state/collab-sync/pairs.enc"_s) };
    RecordingSyncCommands commands;
    qint64 now = 1'800'000'000;
    QStringList started;
};

TEST_F(GrantBrokerTest, SharedBrokerUsesTheStateFile)
{
    EXPECT_EQ(GrantBroker::standardUrl(), url());
}

TEST_F(GrantBrokerTest, ReceiveReplacesInPlaceAndSkipsRunningPairs)
{
    GrantBroker broker(options());
    QSignalSpy changed(&broker, &GrantBroker::inboundRequestsChanged);
    broker.receive(makeRequest(u"one"_s));
    broker.receive(makeRequest(u"two"_s));
    ShareRequest again = makeRequest(u"one"_s);
    again.name = u"Renamed"_s;
    broker.receive(again);
    EXPECT_EQ(fieldTexts(broker.inboundRequests(), &ShareRequest::pairID), (QStringList { u"one"_s, u"two"_s }));
    EXPECT_EQ(broker.inboundRequests()[0].name, u"Renamed"_s);
    EXPECT_EQ(filePairIDs(), (QStringList { u"one"_s, u"two"_s }));
    // The replacement counts as a change too: three requests received, three signals, two entries.
    EXPECT_EQ(changed.size(), 3);

    const struct {
        const char *name;
        std::optional<GrantState> state;
        bool stored;
    } cases[] = {
        { "granted", GrantState::Granted, false },
        { "no grant state counts as granted", std::nullopt, false },
        { "requested", GrantState::Requested, true },
        { "declined", GrantState::Declined, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SyncPair pair = proposedPair(u"known"_s, GrantState::Granted);
        pair.grantState = c.state;
        store.upsert(pair);
        // Loads one and two from the file written above, so the check below looks for known in the
        // list instead of comparing the whole list.
        GrantBroker fresh(options());
        fresh.receive(makeRequest(u"known"_s));
        EXPECT_EQ(fieldTexts(fresh.inboundRequests(), &ShareRequest::pairID).contains(u"known"_s), c.stored);
        // Takes known out of the file, from which the next case's broker would otherwise load it.
        fresh.decline(makeRequest(u"known"_s));
    }
}

TEST_F(GrantBrokerTest, GrantStoresSideBPairStartsSyncingAndAnswers)
{
    const struct {
        const char *name;
        // Differs from `chosen` in every row, so a broker that kept the requested direction would
        // fail.
        SyncDirection requested;
        SyncDirection chosen;
        bool propagateDeletes;
    } cases[] = {
        { "two-way never propagates deletions", SyncDirection::AToB, SyncDirection::TwoWay, false },
        { "one-way keeps the request's choice", SyncDirection::TwoWay, SyncDirection::AToB, true },
        { "the other way round too", SyncDirection::AToB, SyncDirection::BToA, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        commands.sent.clear();
        started.clear();
        GrantBroker broker(options());
        // A second request, which has to survive the grant of p both in the list and in the file.
        broker.receive(makeRequest(u"keep"_s));
        broker.receive(makeRequest(u"p"_s, c.requested, true));
        // From the second case on, the store already holds p as granted, and requests for such
        // pairs are skipped on receipt. The grant then has to work from the request passed to it.
        broker.grant(makeRequest(u"p"_s, c.requested, true), localRoot, c.chosen);
        EXPECT_EQ(fieldTexts(broker.inboundRequests(), &ShareRequest::pairID), QStringList { u"keep"_s });
        EXPECT_EQ(filePairIDs(), QStringList { u"keep"_s });
        const std::optional<SyncPair> pair = store.pair(u"p"_s);
        ASSERT_TRUE(pair);
        EXPECT_EQ(pair->localRoot, localRoot);
        EXPECT_EQ(pair->remoteRoot, u"/Users/a/Projects/Site"_s);
        EXPECT_EQ(pair->direction, c.chosen);
        // The computer that asks is side A, so the one that grants is side B, and aToB means
        // towards this computer.
        EXPECT_FALSE(pair->localIsSideA);
        EXPECT_EQ(pair->boundByPartner, true);
        EXPECT_EQ(pair->grantState, GrantState::Granted);
        EXPECT_EQ(pair->grantedAtUnix, now);
        EXPECT_EQ(pair->approvedAtUnix, now);
        // The request asks for deletions in all three cases; the two-way choice turns them off.
        EXPECT_EQ(pair->propagateDeletes, c.propagateDeletes);
        EXPECT_EQ(started, QStringList { u"p"_s });
        ASSERT_EQ(commands.sent.size(), 1);
        // ordered_json compares the order of its keys as well, so they are listed here as they are
        // sent.
        nlohmann::ordered_json expected = {
            { "cmd", "sync-share-grant" },
            { "peer", "peer-A" },
            { "pairId", "p" },
            { "boundRoot", localRoot.toStdString() },
            { "direction", rawValue(c.chosen).toStdString() },
            { "byName", "Atelier" },
        };
        EXPECT_EQ(commands.sent[0], expected);
        // Empties the list for the next case. This sends a decline, which is why `sent` is cleared
        // at the top of the loop.
        broker.decline(makeRequest(u"keep"_s));
    }
}

TEST_F(GrantBrokerTest, DeclineAnswersAndCreatesNoPair)
{
    // With an empty computer name the answer gives This Mac as its sender.
    environment.set("VELMORA_TEST_COMPUTER_NAME", QString());
    GrantBroker broker(options());
    broker.receive(makeRequest(u"p"_s));
    broker.decline(makeRequest(u"p"_s));
    EXPECT_TRUE(broker.inboundRequests().isEmpty());
    // The file stays, holding an empty list; a missing file would give null here and fail.
    EXPECT_EQ(openedList(), nlohmann::json::array());
    EXPECT_FALSE(store.pair(u"p"_s));
    ASSERT_EQ(commands.sent.size(), 1);
    EXPECT_EQ(commands.sent[0].dump(), R"({"cmd":"sync-share-decline","peer":"peer-A","pairId":"p","byName":"This Mac"})");
}

TEST_F(GrantBrokerTest, ShareResultsAreTakenOnlyFromThePairsPeer)
{
    const struct {
        const char *name;
        QString pairID;
        QString peer;
        bool granted;
        QString direction;
        std::optional<GrantState> state;
        SyncDirection endDirection;
        QString remoteRoot;
        bool startsSyncing;
    } cases[] = {
        { "granted with a direction", u"p"_s, u"peer-A"_s, true, u"twoWay"_s, GrantState::Granted,
            SyncDirection::TwoWay, u"/their/folder"_s, true },
        { "granted, unknown direction keeps ours", u"p"_s, u"peer-A"_s, true, u"sideways"_s, GrantState::Granted,
            SyncDirection::AToB, u"/their/folder"_s, true },
        { "granted, empty direction keeps ours", u"p"_s, u"peer-A"_s, true, QString(), GrantState::Granted,
            SyncDirection::AToB, u"/their/folder"_s, true },
        { "declined stays in the store", u"p"_s, u"peer-A"_s, false, u"twoWay"_s, GrantState::Declined,
            SyncDirection::AToB, QString(), false },
        { "another peer is ignored", u"p"_s, u"peer-EVIL"_s, true, u"twoWay"_s, GrantState::Requested,
            SyncDirection::AToB, QString(), false },
        { "an empty peer is ignored", u"p"_s, QString(), true, u"twoWay"_s, GrantState::Requested,
            SyncDirection::AToB, QString(), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        started.clear();
        // Puts the pair back to requested, whatever the case before made of it. Its direction AToB
        // is the one the case names call ours.
        store.setPairs({ proposedPair(u"p"_s, GrantState::Requested) });
        GrantBroker broker(options());
        broker.applyShareResult(c.peer, c.pairID, c.granted, u"/their/folder"_s, c.direction);
        const SyncPair pair = *store.pair(u"p"_s);
        EXPECT_EQ(pair.grantState, c.state);
        EXPECT_EQ(pair.direction, c.endDirection);
        // Still empty after a decline or an ignored answer, although the call passes a folder in
        // every case.
        EXPECT_EQ(pair.remoteRoot, c.remoteRoot);
        EXPECT_EQ(pair.grantedAtUnix, c.state == GrantState::Granted ? std::optional<qint64>(now) : std::nullopt);
        EXPECT_EQ(started.size(), c.startsSyncing ? 1 : 0);
    }
    // An answer for a pair the store does not hold changes nothing.
    GrantBroker broker(options());
    const QList<SyncPair> before = store.pairs();
    broker.applyShareResult(u"peer-A"_s, u"unknown"_s, true, u"/x"_s, u"twoWay"_s);
    EXPECT_EQ(store.pairs(), before);
    // `sent` is not cleared in this test, so this covers the cases above too: taking in an answer
    // sends nothing back.
    EXPECT_TRUE(commands.sent.isEmpty());
}

TEST_F(GrantBrokerTest, ResendPendingSendsUnansweredRequestsAndUnconfirmedGrants)
{
    SyncPair grantedUnsynced = proposedPair(u"g1"_s, GrantState::Granted, false);
    grantedUnsynced.boundByPartner = true;
    SyncPair grantedSynced = grantedUnsynced;
    grantedSynced.id = u"g2"_s;
    grantedSynced.lastSyncedUnix = 1700;
    SyncPair bareGranted = grantedUnsynced;
    bareGranted.id = u"g3"_s;
    bareGranted.grantState.reset();
    SyncPair notBound = grantedUnsynced;
    notBound.id = u"g4"_s;
    notBound.boundByPartner.reset();
    // Three of these seven are due. r1 is an open request from side A, and g1 and g3 are bound
    // grants not yet synced, g3 counting as granted without a state. r2 is on side B, d1 is
    // declined, g2 has synced and g4 is not bound by the partner.
    store.setPairs({ proposedPair(u"r1"_s, GrantState::Requested), proposedPair(u"r2"_s, GrantState::Requested, false),
        proposedPair(u"d1"_s, GrantState::Declined), grantedUnsynced, grantedSynced, bareGranted, notBound });
    GrantBroker broker(options());
    broker.resendPending();
    // An ASSERT, because the checks below index into `sent`. The order is that of the pairs in the
    // store.
    ASSERT_EQ(commands.names(), (QStringList { u"sync-share-request"_s, u"sync-share-grant"_s, u"sync-share-grant"_s }));
    // Built from the stored pair, so both sizes are 0 here, unlike in a request from makeRequest.
    nlohmann::ordered_json request = {
        { "cmd", "sync-share-request" },
        { "peer", "peer-A" },
        { "pairId", "r1" },
        { "fromName", "Atelier" },
        { "sourceRoot", home.file(u"Mine/r1"_s).toStdString() },
        { "name", "r1" },
        { "sizeBytes", 0 },
        { "fileCount", 0 },
        { "direction", "aToB" },
        { "excludes", SyncRecordFields::textListJson(SyncPair::defaultExcludes()) },
        { "propagateDeletes", true },
    };
    EXPECT_EQ(commands.sent[0], request);
    EXPECT_EQ(commands.sent[1]["pairId"], "g1");
    EXPECT_EQ(commands.sent[1]["boundRoot"], home.file(u"Mine/g1"_s).toStdString());
    EXPECT_EQ(commands.sent[2]["pairId"], "g3");
}

TEST_F(GrantBrokerTest, RequestFileOpensWithOneEntryPerPair)
{
    {
        GrantBroker broker(options());
        // Three rounds with two ids must leave two entries. The second id has a space, an accent,
        // a quote and a path step, none of which may change on the way through the file.
        for (int i = 0; i < 3; ++i) {
            broker.receive(makeRequest(u"a"_s));
            broker.receive(makeRequest(u"b \u00e9\"/../x"_s));
        }
    }
    GrantBroker reopened(options());
    EXPECT_EQ(fieldTexts(reopened.inboundRequests(), &ShareRequest::pairID), (QStringList { u"a"_s, u"b \u00e9\"/../x"_s }));
    // Compares the whole request, so a field lost in writing or reading would show here.
    EXPECT_EQ(reopened.inboundRequests()[0], makeRequest(u"a"_s));
    EXPECT_EQ(openedList().size(), 2u);
    EXPECT_TRUE(keptAside().isEmpty());
}

TEST_F(GrantBrokerTest, DamagedRequestFileIsKeptOnceAndGoodRequestsSurvive)
{
    nlohmann::json good = nlohmann::json::parse(makeRequest(u"good"_s).toJson().dump());
    nlohmann::json noDirection = good;
    noDirection["pairID"] = "bad";
    // Leaves valid JSON with one incomplete entry. It is put before the good one in the list, so
    // loading has to go on past it.
    noDirection.erase("direction");
    const struct {
        const char *name;
        // Without a value, `raw` is written to the file unsealed, or a FIFO is made if it says
        // fifo.
        std::optional<QByteArray> sealed;
        QByteArray raw;
        QStringList loaded;
        bool keptAside;
    } cases[] = {
        { "one damaged request", QByteArray::fromStdString(nlohmann::json { noDirection, good }.dump()), {},
            { u"good"_s }, true },
        { "not a list", QByteArray("{\"pairID\":\"x\"}"), {}, {}, true },
        { "not JSON", QByteArray("[{"), {}, {}, true },
        { "no sealed envelope", std::nullopt, "plain text, not sealed", {}, true },
        { "an empty list", QByteArray("[]"), {}, {}, false },
        // A FIFO would block the read.
        { "a FIFO", std::nullopt, "fifo", {}, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Also removes what an earlier case set aside, so the count below starts from zero.
        QDir(QFileInfo(url()).path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(url()).path()));
        if (c.sealed) {
            ASSERT_TRUE(UserConfigCrypto::sealAndWrite(*c.sealed, url()));
        } else if (c.raw == "fifo") {
            ASSERT_EQ(::mkfifo(QFile::encodeName(url()).constData(), 0600), 0);
        } else {
            QFile file(url());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.raw);
        }
        GrantBroker broker(options());
        EXPECT_EQ(fieldTexts(broker.inboundRequests(), &ShareRequest::pairID), c.loaded);
        // Two requests, so the file is saved twice: the damaged one must be set aside once and not
        // again at the second save.
        broker.receive(makeRequest(u"next"_s));
        broker.receive(makeRequest(u"after"_s));
        EXPECT_EQ(keptAside().size(), c.keptAside ? 1 : 0);
        // Requests that could be loaded stay in front of the new ones: the first case ends with
        // good, next, after.
        EXPECT_EQ(filePairIDs(), (c.loaded + QStringList { u"next"_s, u"after"_s }));
    }
}

} // namespace
