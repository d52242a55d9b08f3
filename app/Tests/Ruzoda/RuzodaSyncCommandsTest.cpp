// The collaborative-sync commands as they reach the daemon through the manager's channel, each
// with exactly its keys, and the partner's locks as the manager hands them on.
#include "CollabSync/SyncPair.h"
#include "Platform/NativeNames.h"
#include "Ruzoda/HelperChannel.h"
#include "RuzodaFixture.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// Adds a reader to the shared fixture: a test issues commands through m_collab and gets back what
// m_daemon recorded, already parsed. The tests compare whole JSON objects, so key order on the
// wire does not matter. Each test calls makeManager() before it touches m_collab.
class RuzodaSyncCommandsTest : public RuzodaTest
{
protected:
    // The parsed request lines once `count` have arrived.
    QList<json> requestsWhen(qsizetype count)
    {
        // The wait uses EXPECT because gtest's ASSERT macros only work in functions returning
        // void. After 10 seconds the list simply comes back short, so callers assert its size
        // before they index into it. With >= a surplus request that has already arrived is
        // returned too, and the size check then catches it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_daemon.requests().size() >= count; }, 10000));
        QList<json> out;
        for (const FakeRavelind::Request &r : m_daemon.requests())
            out << r.parsed;
        return out;
    }
};

TEST_F(RuzodaSyncCommandsTest, EveryCommandCarriesExactlyItsKeys)
{
    makeManager();
    RuzodaSyncCommands &commands = m_collab->commands;
    SyncPair pair;
    pair.id = u"P"_s;
    pair.peerID = u"peer-1"_s;
    pair.localRoot = u"/h/Work"_s;
    pair.remoteRoot = u"/r/Work"_s;
    pair.direction = SyncDirection::TwoWay;
    pair.propagateDeletes = true;
    // The calls follow the same order as `expected` below, because the comparison goes index by
    // index.
    commands.syncPairAdd(pair);
    commands.syncPairRemove(u"P"_s);
    commands.syncPairPause(u"P"_s);
    commands.syncPairResume(u"P"_s);
    commands.syncReconcile(u"P"_s);
    commands.syncPush(u"P"_s, u"a/b.txt"_s);
    // 5000000000 is above 4294967295, the largest unsigned 32-bit value, so the size has to stay
    // 64 bits wide all the way into the JSON.
    commands.syncShareRequest(u"peer-1"_s, u"P"_s, u"My Mac"_s, u"/h/Work"_s, u"Work"_s, 5000000000, 12,
        SyncDirection::AToB, { u".git"_s }, false);
    commands.syncShareGrant(u"peer-1"_s, u"P"_s, u"/h/Bound"_s, SyncDirection::BToA, u"My Mac"_s);
    commands.syncShareDecline(u"peer-1"_s, u"P"_s, u"My Mac"_s);
    commands.syncLock(u"peer-1"_s, u"P"_s, u"plan.key"_s, u"My Mac"_s, true);
    const QList<json> sent = requestsWhen(10);
    // Equality of JSON objects covers every key, so a superfluous key fails as surely as a missing
    // one. The empty exclude list must be sent as an empty array, and json::array() is spelt out
    // because bare braces would not give one. Directions in the share commands stay in terms of
    // the sides (aToB, bToA), whereas sync-pair-add uses the words of this Mac's role.
    const QList<json> expected = {
        { { "cmd", "sync-pair-add" }, { "pairId", "P" }, { "peer", "peer-1" }, { "localRoot", "/h/Work" },
            { "remoteRoot", "/r/Work" }, { "direction", "both" }, { "excludes", json::array() },
            { "propagateDeletes", true } },
        { { "cmd", "sync-pair-remove" }, { "pairId", "P" } },
        { { "cmd", "sync-pair-pause" }, { "pairId", "P" } },
        { { "cmd", "sync-pair-resume" }, { "pairId", "P" } },
        { { "cmd", "sync-reconcile" }, { "pairId", "P" } },
        { { "cmd", "sync-push" }, { "pairId", "P" }, { "relPath", "a/b.txt" } },
        { { "cmd", "sync-share-request" }, { "peer", "peer-1" }, { "pairId", "P" }, { "fromName", "My Mac" },
            { "sourceRoot", "/h/Work" }, { "name", "Work" }, { "sizeBytes", 5000000000 }, { "fileCount", 12 },
            { "direction", "aToB" }, { "excludes", { ".git" } }, { "propagateDeletes", false } },
        { { "cmd", "sync-share-grant" }, { "peer", "peer-1" }, { "pairId", "P" }, { "boundRoot", "/h/Bound" },
            { "direction", "bToA" }, { "byName", "My Mac" } },
        { { "cmd", "sync-share-decline" }, { "peer", "peer-1" }, { "pairId", "P" }, { "byName", "My Mac" } },
        { { "cmd", "sync-lock" }, { "peer", "peer-1" }, { "pairId", "P" }, { "relPath", "plan.key" },
            { "byName", "My Mac" }, { "acquire", true } },
    };
    // Stops here on a wrong count, since sent[n] would otherwise run past the end of the list.
    ASSERT_EQ(sent.size(), expected.size());
    for (qsizetype n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(sent[n], expected[n]);
    }
}

// A name that is not UTF-8 goes as its bytes beside its text (the text names its U+FFFD twin), so
// the daemon acts on that very file; the twin itself, like any UTF-8 name, goes as text alone.
TEST_F(RuzodaSyncCommandsTest, ANameThatIsNotUtf8AlsoGoesAsItsBytes)
{
    makeManager();
    RuzodaSyncCommands &commands = m_collab->commands;
    // The byte E9 followed by a dot is not valid UTF-8. The decoded string must still differ from
    // the twin below, although both are shown with U+FFFD in that place, or the two pushes could
    // not lead to different requests.
    const QString odd = decodeNativeName(QByteArray("caf\xe9.txt"));
    const QString twin = u"caf\uFFFD.txt"_s;
    commands.syncPush(u"P"_s, odd);
    commands.syncPush(u"P"_s, twin);
    commands.syncLock(u"peer-1"_s, u"P"_s, odd, u"My Mac"_s, false);
    const QList<json> sent = requestsWhen(3);
    const std::string shown = "caf\xef\xbf\xbd.txt";
    // JSON text has to be valid UTF-8 and cannot hold the lone E9, so the raw name travels in
    // Base64 under a key of its own.
    const std::string oddBytes = "Y2Fm6S50eHQ=";
    const QList<json> expected = {
        { { "cmd", "sync-push" }, { "pairId", "P" }, { "relPath", shown }, { "relPathBytes", oddBytes } },
        { { "cmd", "sync-push" }, { "pairId", "P" }, { "relPath", shown } },
        { { "cmd", "sync-lock" }, { "peer", "peer-1" }, { "pairId", "P" }, { "relPath", shown },
            { "relPathBytes", oddBytes }, { "byName", "My Mac" }, { "acquire", false } },
    };
    ASSERT_EQ(sent.size(), expected.size());
    for (qsizetype n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(sent[n], expected[n]);
    }
}

struct DirectionCase {
    const char *name;
    SyncDirection direction;
    bool sideA;
    const char *sent;
};

// A pair stores its direction in terms of sides A and B, while the daemon is told what this Mac
// does. AToB is therefore "push" on side A and "pull" on side B, BToA the reverse, and TwoWay is
// "both" on either side.
const std::vector<DirectionCase> kDirections = {
    { "AToBOnA", SyncDirection::AToB, true, "push" },
    { "AToBOnB", SyncDirection::AToB, false, "pull" },
    { "BToAOnA", SyncDirection::BToA, true, "pull" },
    { "BToAOnB", SyncDirection::BToA, false, "push" },
    { "TwoWayOnA", SyncDirection::TwoWay, true, "both" },
    { "TwoWayOnB", SyncDirection::TwoWay, false, "both" },
};

// gtest finds this by the argument's namespace and uses it in failure messages; without it the
// struct would be printed as raw bytes.
void PrintTo(const DirectionCase &c, std::ostream *os)
{
    *os << c.name;
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the fixture's own.
class PairDirections : public RuzodaSyncCommandsTest, public testing::WithParamInterface<DirectionCase>
{
};

TEST_P(PairDirections, FromThisMacsPointOfView)
{
    makeManager();
    SyncPair pair;
    pair.id = u"P"_s;
    pair.direction = GetParam().direction;
    pair.localIsSideA = GetParam().sideA;
    m_collab->commands.syncPairAdd(pair);
    const QList<json> sent = requestsWhen(1);
    ASSERT_EQ(sent.size(), 1);
    // A missing key reads as an empty string, which matches no row, so it shows up as an ordinary
    // mismatch.
    EXPECT_EQ(sent[0].value("direction", ""), GetParam().sent);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(RuzodaSyncCommands, PairDirections, testing::ValuesIn(kDirections),
    [](const testing::TestParamInfo<DirectionCase> &info) { return std::string(info.param.name); });

TEST_F(RuzodaSyncCommandsTest, PartnerLocksTakeTheirDefaultsAndAMissingListClearsThem)
{
    RuzodaManager &manager = makeManager();
    // The lock manager keeps locks younger than its lease, so both are recent.
    const qint64 since = now().toSecsSinceEpoch() - 5;
    // The event goes straight into the manager and the locks are read right after it, without a
    // wait. The first lock lacks "by" and the second lacks "rel", to bring out both defaults; the
    // second time is since + 0.9 and must come out as since.
    manager.handleEvent({ { "event", "sync-lock" },
        { "lockChange",
            { { "pairId", "P" },
                { "locks", { { { "rel", "a.key" }, { "sinceUnix", since } }, { { "by", "Studio" }, { "sinceUnix", double(since) + 0.9 } } } } } } });
    const QList<LockManager::LockInfo> locks = m_collab->locks.partnerLocks().value(u"P"_s);
    ASSERT_EQ(locks.size(), 2);
    QStringList seen;
    for (const LockManager::LockInfo &l : locks)
        seen << l.relPath + u'|' + l.byName + u'|' + QString::number(l.sinceUnix - since);
    // Sorting makes the check independent of the order in which the locks are kept; "a" sorts
    // before "|", so a.key comes first.
    seen.sort();
    // A fraction is cut off; a lock without a holder is the other Mac's, one without a path is kept.
    EXPECT_EQ(seen, (QStringList { u"a.key|the other Mac|0"_s, u"|Studio|0"_s }));
    // An event replaces the pair's whole list, so one without "locks" counts as an empty list. Two
    // locks were held before, which makes the emptiness below meaningful.
    manager.handleEvent({ { "event", "sync-lock" }, { "lockChange", { { "pairId", "P" } } } });
    EXPECT_TRUE(m_collab->locks.partnerLocks().value(u"P"_s).isEmpty());
}

} // namespace
