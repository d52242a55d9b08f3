/*
 * Drives LockManager from both ends with a pair store, a recording command sink and files below a
 * temporary home. On the local side, paths go into scanLockFiles, the lock files among them are
 * mapped to document names, and the tests read the resulting sync-lock commands from the recorder.
 * On the partner side, lists go into applyPartnerLocks and come back through partnerLocks by pair
 * or locks by peer. Store, clock value and manager are shared within a test, and a pair must be
 * stored and granted before a scan has an effect.
 */
#include "CollabSync/LockManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "Support/RecordingSyncCommands.h"
#include "CollabSync/SyncPairStore.h"
#include "CollabSync/FieldTexts.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

using LockInfo = LockManager::LockInfo;

class LockManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // locks is already constructed when SetUp runs, so both variables have to be read later
        // than construction; the byName of Atelier expected below depends on that.
        environment.set("VELMORA_TEST_COMPUTER_NAME", u"Atelier"_s);
        // The 30-second refresh in 30 ms.
        environment.set("VELMORA_TEST_TIME_SCALE", u"0.001"_s);
        root = home.file(u"Shared"_s);
        ASSERT_TRUE(QDir().mkpath(root + u"/q1"_s));
        store.upsert(pair(u"P"_s, u"peer-1"_s, root));
    }

    static SyncPair pair(const QString &id, const QString &peer, const QString &localRoot)
    {
        SyncPair made = SyncPair::proposed(peer, u"Studio"_s, localRoot, SyncDirection::TwoWay, false, 1700);
        // A fixed id replaces the one from proposed, so tests can name the pair, and the grant is
        // set because scans act only for granted pairs.
        made.id = id;
        made.grantState = GrantState::Granted;
        return made;
    }

    QString touch(const QString &relative)
    {
        // WriteOnly creates an empty file or truncates an existing one, but it does not create a
        // missing parent folder, which is why SetUp makes q1.
        const QString path = root + u'/' + relative;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    // (document, acquire) of every lock command, in order.
    QStringList lockCommands() const
    {
        QStringList out;
        for (const auto &command : commands.sent) {
            EXPECT_EQ(command.value("cmd", std::string()), "sync-lock");
            // A command without an acquire field reads as a release here.
            out << QString::fromStdString(command.value("relPath", std::string()))
                    + (command.value("acquire", false) ? u" +"_s : u" -"_s);
        }
        return out;
    }


    // Order matters: store takes its path from home, and locks, declared last, points at store,
    // commands and now, so it is built after them and destroyed before them.
    TempHome home;
    ScopedEnvironment environment;
    QString root;
    SyncPairStore store { home.file(u".velmora/state/collab-sync/pairs.enc"_s) };
    RecordingSyncCommands commands;
    qint64 now = 1'800'000'000;
    LockManager locks { { &store, &commands, [this] { return QDateTime::fromSecsSinceEpoch(now, Qt::UTC); } } };
};

// None of these paths is created, so the answer has to come from the text. Accepted shapes are
// .~lock.NAME# and .NAME.swp or .swo. Just the outer suffix goes, so .a.swp.swo gives a.swp, while
// .ab.swpx has one letter too many. SharedX shows that the root must match as a whole path
// component.
TEST_F(LockManagerTest, LockedDocumentNames)
{
    const QString r = u"/home/u/Shared"_s;
    const struct {
        QString path;
        std::optional<QString> document;
    } cases[] = {
        { r + u"/q1/.~lock.Plan.odt#"_s, u"q1/Plan.odt"_s },
        { r + u"/.~lock.Budget.ods#"_s, u"Budget.ods"_s },
        { r + u"/.notes.txt.swp"_s, u"notes.txt"_s },
        { r + u"/.x.swp"_s, u"x"_s },
        { r + u"/.a.swp.swo"_s, u"a.swp"_s },
        { r + u"/\u00e9 t/.~lock.r\u00e9sum\u00e9 #1.odt#"_s, u"\u00e9 t/r\u00e9sum\u00e9 #1.odt"_s },
        { r + u"//q1/./.x.swp"_s, u"q1/x"_s },
        { r + u"/.ab.swpx"_s, std::nullopt },
        { r + u"/.x.sw"_s, std::nullopt },
        { r + u"/.~lock.#"_s, std::nullopt },
        { r + u"/notes.swp"_s, std::nullopt },
        { r + u"/~$Report.docx"_s, std::nullopt },
        { r + u"/.~lock.Plan.odt"_s, std::nullopt },
        { r + u"/.swp"_s, std::nullopt },
        // Outside the root, the root itself, and a climb out of it.
        { u"/home/u/Other/.x.swp"_s, std::nullopt },
        { u"/home/u/SharedX/.x.swp"_s, std::nullopt },
        { r, std::nullopt },
        { r + u"/../Other/.x.swp"_s, std::nullopt },
        { u"Shared/.x.swp"_s, std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(LockManager::lockedDocument(c.path, r + u'/'), c.document) << c.path.toStdString();
}

// The same call reports both events: whether the file exists at the time of the scan decides
// between acquire and release.
TEST_F(LockManagerTest, AppearingLockAcquiresOnceAndVanishingReleases)
{
    const QString lock = touch(u"q1/.~lock.Plan.odt#"_s);
    const QString plain = touch(u"q1/Plan.odt"_s);
    locks.scanLockFiles(u"P"_s, { plain, lock });
    EXPECT_EQ(lockCommands(), QStringList { u"q1/Plan.odt +"_s });
    ASSERT_EQ(commands.sent.size(), 1);
    // Comparing the whole text pins the order of the keys as well as their values.
    EXPECT_EQ(commands.sent[0].dump(),
        R"({"cmd":"sync-lock","peer":"peer-1","pairId":"P","relPath":"q1/Plan.odt","byName":"Atelier","acquire":true})");
    EXPECT_TRUE(locks.refreshTimerRunning());

    // The lock file still exists and is already held, so a second sighting sends nothing.
    locks.scanLockFiles(u"P"_s, { lock });
    EXPECT_EQ(commands.sent.size(), 1);

    ASSERT_TRUE(QFile::remove(lock));
    // The vanished path is listed twice, yet the first mention ends the hold and a single release
    // goes out.
    locks.scanLockFiles(u"P"_s, { lock, lock });
    EXPECT_EQ(lockCommands(), (QStringList { u"q1/Plan.odt +"_s, u"q1/Plan.odt -"_s }));
    // A vanished lock never held sends nothing.
    locks.scanLockFiles(u"P"_s, { root + u"/.gone.swp"_s });
    EXPECT_EQ(commands.sent.size(), 2);
}

TEST_F(LockManagerTest, ScansActOnlyForKnownGrantedRunningPairs)
{
    const QString lock = touch(u".x.swp"_s);
    locks.scanLockFiles(u"P"_s, { lock });
    ASSERT_EQ(commands.sent.size(), 1);

    const struct {
        const char *name;
        std::function<void(SyncPair &)> change;
    } cases[] = {
        { "paused", [](SyncPair &p) { p.paused = true; } },
        { "requested", [](SyncPair &p) { p.grantState = GrantState::Requested; } },
        { "declined", [](SyncPair &p) { p.grantState = GrantState::Declined; } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SyncPair changed = *store.pair(u"P"_s);
        c.change(changed);
        store.upsert(changed);
        // remove returns false when the file is already gone, so the second half accepts that too.
        ASSERT_TRUE(QFile::remove(lock) || !QFile::exists(lock));
        commands.sent.clear();
        // Neither a release of the held lock nor an acquire of a new one.
        locks.scanLockFiles(u"P"_s, { lock, touch(u".y.swp"_s) });
        EXPECT_TRUE(commands.sent.isEmpty());
        // The held lock is still re-announced.
        locks.refreshHeldLocks();
        // Only x appears: the ignored scan left it held and did not take on y.
        EXPECT_EQ(lockCommands(), QStringList { u"x +"_s });
        // Puts back the granted pair and the file of the held lock, so each case starts from the
        // same state.
        store.upsert(pair(u"P"_s, u"peer-1"_s, root));
        QFile::remove(root + u"/.y.swp"_s);
        touch(u".x.swp"_s);
    }
    commands.sent.clear();
    // The lock file exists and P is granted again, so the unknown id alone is what stops this
    // scan.
    locks.scanLockFiles(u"unknown"_s, { lock });
    EXPECT_TRUE(commands.sent.isEmpty());
}

TEST_F(LockManagerTest, RefreshTimerReannouncesAndStopsWhenNothingIsHeld)
{
    const QString lock = touch(u".x.swp"_s);
    locks.scanLockFiles(u"P"_s, { lock });
    // Each firing re-announces the held lock.
    EXPECT_TRUE(QTest::qWaitFor([&] { return commands.sent.size() >= 3; }, 5000));
    // The first command comes from the scan and the next two from the timer; mid cuts off whatever
    // arrived beyond that.
    EXPECT_EQ(lockCommands().mid(0, 3), (QStringList { u"x +"_s, u"x +"_s, u"x +"_s }));
    ASSERT_TRUE(QFile::remove(lock));
    locks.scanLockFiles(u"P"_s, { lock });
    // Releasing the last lock does not stop the timer; a later firing finds nothing held and stops
    // it.
    EXPECT_TRUE(locks.refreshTimerRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !locks.refreshTimerRunning(); }, 5000));
    EXPECT_TRUE(locks.held().isEmpty());
    EXPECT_EQ(lockCommands().last(), u"x -"_s);
}

TEST_F(LockManagerTest, RefreshSkipsDeletedPairsAndKeepsTheirLocks)
{
    // Q's root lies inside P's, and names are relative to the pair's own root, so q1/.b.swp
    // becomes b.
    store.upsert(pair(u"Q"_s, u"peer-2"_s, root + u"/q1"_s));
    locks.scanLockFiles(u"P"_s, { touch(u".a.swp"_s) });
    locks.scanLockFiles(u"Q"_s, { touch(u"q1/.b.swp"_s) });
    // setPairs replaces the whole list, which drops P while its lock a is still held.
    store.setPairs({ *store.pair(u"Q"_s) });
    commands.sent.clear();
    locks.refreshHeldLocks();
    EXPECT_EQ(lockCommands(), QStringList { u"b +"_s });
    EXPECT_EQ(locks.held().value(u"P"_s), QSet<QString> { u"a"_s });
    // This Mac's name falls back when the system gives none.
    environment.set("VELMORA_TEST_COMPUTER_NAME", QString());
    commands.sent.clear();
    locks.refreshHeldLocks();
    ASSERT_EQ(commands.sent.size(), 1);
    EXPECT_EQ(commands.sent[0]["byName"], "This Mac");
}

// A lock is dropped once it is more than 90 seconds older than now, so 90 stays and 91 goes.
// Sorting is by character code: B (66) comes before b (98), and a dot (46) before a slash (47).
TEST_F(LockManagerTest, PartnerLocksKeepTheLeaseAndSortByPath)
{
    QSignalSpy changed(&locks, &LockManager::partnerLocksChanged);
    const struct {
        const char *name;
        QList<LockInfo> given;
        QStringList kept;
    } cases[] = {
        { "exactly 90 seconds old stays", { { u"a"_s, u"B"_s, now - 90 } }, { u"a"_s } },
        { "91 seconds old goes with the entry", { { u"a"_s, u"B"_s, now - 91 } }, {} },
        { "future dates stay, sorted",
            { { u"z"_s, u"B"_s, now + 500 }, { u"b/c"_s, u"B"_s, now }, { u"B"_s, u"B"_s, now - 1 } },
            { u"B"_s, u"b/c"_s, u"z"_s } },
        { "absolute and climbing paths are kept as text",
            { { u"/etc/passwd"_s, u"B"_s, now }, { u"../../x"_s, u"B"_s, now } }, { u"../../x"_s, u"/etc/passwd"_s } },
        { "an empty list removes the entry", {}, {} },
    };
    int notices = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Storing an entry first makes its removal visible. It also shows that a new list replaces
        // the old one, since old is in none of the kept lists.
        locks.applyPartnerLocks(u"P"_s, { { u"old"_s, u"B"_s, now } });
        locks.applyPartnerLocks(u"P"_s, c.given);
        // Both calls signal, also where the second one leaves no entry.
        notices += 2;
        EXPECT_EQ(changed.size(), notices);
        EXPECT_EQ(locks.partnerLocks().contains(u"P"_s), !c.kept.isEmpty());
        EXPECT_EQ(fieldTexts(locks.partnerLocks().value(u"P"_s), &LockInfo::relPath), c.kept);
    }
    // An unknown or empty pair id is stored all the same; it is simply never shown.
    locks.applyPartnerLocks(QString(), { { u"n"_s, u"B"_s, now } });
    EXPECT_EQ(fieldTexts(locks.partnerLocks().value(QString()), &LockInfo::relPath), QStringList { u"n"_s });
    // locks reaches entries through the pairs stored for the peer, so one filed under an id
    // without a pair is not found.
    EXPECT_TRUE(locks.locks(u"peer-1"_s).isEmpty());
}

TEST_F(LockManagerTest, LocksForPeerJoinEveryPairWithThatPeer)
{
    store.upsert(pair(u"Q"_s, u"peer-1"_s, root + u"/q1"_s));
    // R has the same root as Q but another peer, so r1 must stay out of the result.
    store.upsert(pair(u"R"_s, u"peer-2"_s, root + u"/q1"_s));
    locks.applyPartnerLocks(u"P"_s, { { u"p1"_s, u"B"_s, now } });
    locks.applyPartnerLocks(u"Q"_s, { { u"q1"_s, u"B"_s, now }, { u"q2"_s, u"B"_s, now } });
    locks.applyPartnerLocks(u"R"_s, { { u"r1"_s, u"C"_s, now } });
    QStringList found = fieldTexts(locks.locks(u"peer-1"_s), &LockInfo::relPath);
    // Sorted here because the order across pairs is not part of the check.
    found.sort();
    EXPECT_EQ(found, (QStringList { u"p1"_s, u"q1"_s, u"q2"_s }));
    EXPECT_TRUE(locks.locks(u"peer-9"_s).isEmpty());
}

} // namespace
