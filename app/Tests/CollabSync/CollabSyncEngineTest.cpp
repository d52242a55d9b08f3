/*
 * Drives a CollabSyncEngine over the real stores of CollabParts and a channel that records
 * commands, then checks what comes out: commands, pair states, the job record, the conflict log,
 * notifications and files moved to the Trash. Batches of local changes are handed over through
 * `changed()`, which waits for the engine's signal; two tests let a real watcher find the file
 * instead. File times are set from the system clock, while `now`, the clock given to the parts,
 * stands still until a test moves it.
 */
#include "CollabSync/CollabSyncEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "CollabSync/CollabGates.h"
#include "CollabSync/CollabParts.h"
#include "CollabSync/SyncEventDispatch.h"
#include "CollabSync/SyncPairStore.h"
#include "CollabSync/SyncRecordFields.h"
#include "Foundation/Base64.h"
#include "Platform/Trash.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;

namespace
{

// One notification as the engine passed it to the deliver function, kept for later checks.
struct Delivered {
    QString title;
    QString body;
    QString thread;
    QString severity;
};

// CollabParts is a base class, so its parts exist before the engine member and are destroyed after
// it. The engine holds plain pointers to them and relies on that.
class CollabSyncEngineTest : public testing::Test, protected CollabParts
{
protected:
    void SetUp() override
    {
        // The watchers' 2-second quiet period in 20 ms.
        environment.set("VELMORA_TEST_TIME_SCALE", u"0.01"_s);
        root = home.file(u"Shared Work"_s);
        ASSERT_TRUE(QDir().mkpath(root));
        // Made after the time scale is set, so the engine runs under it from the start. The last
        // function reads `enabled` at each call, which lets a test turn the feature off midway.
        engine = std::make_unique<CollabSyncEngine>(engineOptions(
            [this](const QString &title, const QString &body, const QString &thread, const QString &severity) {
                delivered.push_back({ title, body, thread, severity });
            },
            [this] { return enabled; }));
    }

    // A granted pair over the shared root unless another folder is given. Whether it sends depends
    // on `direction` and `sideA` together: `AToB` sends from side A, `BToA` from side B.
    SyncPair pair(const QString &id, SyncDirection direction, bool sideA, const QString &folder = {})
    {
        SyncPair made = SyncPair::proposed(u"peer-1"_s, u"Studio"_s, folder.isEmpty() ? root : folder, direction,
            false, 1700);
        made.id = id;
        made.localIsSideA = sideA;
        made.grantState = GrantState::Granted;
        made.remoteRoot = u"/Users/b/Their"_s;
        return made;
    }

    // The two-way pair "P" of this Mac's folder, its whole tree watched, nothing sent yet.
    void watchTwoWayPair()
    {
        store.upsert(pair(u"P"_s, SyncDirection::TwoWay, true));
        engine->reconcileWatchers();
        // Starting a watcher does not mean that it covers the tree yet; a file written before this
        // point could go unnoticed.
        engine->watcherReady(u"P"_s).waitForFinished();
        // Drops the registration command, so later checks see only what the changes caused.
        commands.sent.clear();
    }

    // A file of the folder last changed `secondsAgo` ago.
    QString file(const QString &relative, qint64 secondsAgo = 60, const QString &in = {})
    {
        const QString path = (in.isEmpty() ? root : in) + u'/' + relative;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("content");
        // Written out first: a flush at close would renew the time.
        EXPECT_TRUE(out.flush());
        // Counted back from the system clock, not from `now`. In these tests an age of 60 seconds
        // counts as settled, while 0 and 3 do not.
        EXPECT_TRUE(out.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
        return path;
    }

    // Hands the batch over as a watcher does and waits until it is handled.
    void changed(const QString &pairID, const QStringList &paths, const QString &folder = {})
    {
        // The spy is in place before the batch is handed over, so the signal cannot come too early
        // to be seen.
        QSignalSpy handled(engine.get(), &CollabSyncEngine::localChangesHandled);
        // The pair must be in the store before this call, since its root and excludes are read
        // from the stored record.
        const SyncPair known = *store.pair(pairID);
        engine->scheduleLocalChanges(pairID, folder.isEmpty() ? known.localRoot : folder, known.excludes, paths);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !handled.isEmpty(); }, 10000));
    }

    // The relative paths of the push commands in the order sent. Repeats are kept, so comparing
    // with a list of one also catches a double push.
    QStringList pushes()
    {
        QStringList rels;
        for (const auto &command : commands.sent) {
            if (command.value("cmd", std::string()) == "sync-push")
                rels << QString::fromStdString(command.value("relPath", std::string()));
        }
        return rels;
    }

    const BackgroundJob &collabJob() const
    {
        // Used while the store holds no record of this kind. It is static because the function
        // returns a reference.
        static const BackgroundJob none = BackgroundJob::fresh(JobKind::CollabSync);
        const auto found = jobs.jobs().find(JobKind::CollabSync);
        return found == jobs.jobs().end() ? none : found->second;
    }

    static QStringList trashed()
    {
        // `QDir::System` also lists links whose target does not exist, and `QDir::Hidden` names
        // with a leading dot.
        return QDir(Trash::homeTrashFolder() + u"/files"_s).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    }

    ScopedEnvironment environment;
    QString root;
    bool enabled = true;
    std::vector<Delivered> delivered;
    // Declared last and so destroyed first: its functions refer to `delivered` and `enabled`.
    std::unique_ptr<CollabSyncEngine> engine;
};

TEST(CollabGatesTest, MissingManifestOrFlagCountsAsOn)
{
    // An empty optional leaves the flag out of the manifest. Only a flag that is present and false
    // turns something off, and sync depends on both: `collab` false with `collab_sync` true gives
    // false for both gates, the reverse turns off sync alone.
    const struct {
        const char *name;
        bool loaded;
        std::optional<bool> collab;
        std::optional<bool> collabSync;
        bool feature;
        bool sync;
    } cases[] = {
        { "no manifest", false, {}, {}, true, true },
        { "no flags", true, {}, {}, true, true },
        { "both on", true, true, true, true, true },
        { "collab off, sync on", true, false, true, false, false },
        { "collab off, sync missing", true, false, {}, false, false },
        { "collab on, sync off", true, true, false, true, false },
        { "collab missing, sync off", true, {}, false, true, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ManifestV2> manifest;
        if (c.loaded) {
            manifest.emplace();
            if (c.collab)
                manifest->behaviour.featureFlags[u"collab"_s] = *c.collab;
            if (c.collabSync)
                manifest->behaviour.featureFlags[u"collab_sync"_s] = *c.collabSync;
        }
        EXPECT_EQ(collabFeatureEnabled(manifest), c.feature);
        EXPECT_EQ(collabSyncFeatureEnabled(manifest), c.sync);
    }
}

TEST_F(CollabSyncEngineTest, RegistersActivePairsAndWatchesOnlyThoseThatSend)
{
    // The daemon's direction is seen from this Mac: `AToB` is `push` on side A and `pull` on side
    // B. A pull pair is registered but gets no watcher, as it has no changes to send.
    const struct {
        QString id;
        SyncDirection direction;
        bool sideA;
        std::function<void(SyncPair &)> change;
        // Null when the pair must not be registered at all.
        const char *daemonDirection;
        bool watched;
    } cases[] = {
        { u"push-a"_s, SyncDirection::AToB, true, {}, "push", true },
        { u"pull-b"_s, SyncDirection::AToB, false, {}, "pull", false },
        { u"pull-a"_s, SyncDirection::BToA, true, {}, "pull", false },
        { u"push-b"_s, SyncDirection::BToA, false, {}, "push", true },
        { u"both"_s, SyncDirection::TwoWay, false, {}, "both", true },
        { u"no-grant-state"_s, SyncDirection::TwoWay, true, [](SyncPair &p) { p.grantState.reset(); }, "both", true },
        { u"paused"_s, SyncDirection::TwoWay, true, [](SyncPair &p) { p.paused = true; }, nullptr, false },
        { u"requested"_s, SyncDirection::TwoWay, true, [](SyncPair &p) { p.grantState = GrantState::Requested; },
            nullptr, false },
        { u"declined"_s, SyncDirection::TwoWay, true, [](SyncPair &p) { p.grantState = GrantState::Declined; },
            nullptr, false },
    };
    QStringList expectedAdds;
    QStringList expectedWatched;
    // A missing grant state counts as active here, while a paused, requested or declined pair is
    // held back.
    for (const auto &c : cases) {
        const QString folder = home.file(u"pairs/"_s + c.id);
        ASSERT_TRUE(QDir().mkpath(folder));
        SyncPair made = pair(c.id, c.direction, c.sideA, folder);
        if (c.change)
            c.change(made);
        store.upsert(made);
        if (c.daemonDirection)
            expectedAdds << c.id;
        if (c.watched)
            expectedWatched << c.id;
    }
    engine->reconcileWatchers();
    // Called twice on purpose: each call registers the active pairs again, so the six of them make
    // twelve commands, in the same order both times. The second call must not add a second watcher
    // either.
    engine->reconcileWatchers();
    QStringList adds;
    for (const auto &command : commands.sent) {
        ASSERT_EQ(command.value("cmd", std::string()), "sync-pair-add");
        const QString id = QString::fromStdString(command["pairId"].get<std::string>());
        adds << id;
        for (const auto &c : cases) {
            if (c.id == id) {
                EXPECT_EQ(command["direction"], c.daemonDirection) << c.id.toStdString();
            }
        }
    }
    EXPECT_EQ(adds, expectedAdds + expectedAdds);
    // The whole message is compared, so a member too many fails just as a missing one does.
    const nlohmann::ordered_json firstAdd = {
        { "cmd", "sync-pair-add" },
        { "pairId", "push-a" },
        { "peer", "peer-1" },
        { "localRoot", home.file(u"pairs/push-a"_s).toStdString() },
        { "remoteRoot", "/Users/b/Their" },
        { "direction", "push" },
        { "excludes", SyncRecordFields::textListJson(SyncPair::defaultExcludes()) },
        { "propagateDeletes", false },
    };
    EXPECT_EQ(commands.sent[0], firstAdd);
    QStringList watched = engine->watchedPairs();
    // Sorted on both sides, which keeps the order in which watchers are listed out of the test.
    watched.sort();
    expectedWatched.sort();
    EXPECT_EQ(watched, expectedWatched);

    // A pair that stops being active loses its watcher; the feature turned off stops them all
    // and tells the daemon nothing.
    store.setPaused(u"both"_s, true);
    engine->reconcileWatchers();
    EXPECT_FALSE(engine->watchedPairs().contains(u"both"_s));
    commands.sent.clear();
    enabled = false;
    engine->reconcileWatchers();
    engine->reconcileAll();
    engine->reconcile(u"push-a"_s);
    EXPECT_TRUE(engine->watchedPairs().isEmpty());
    EXPECT_TRUE(commands.sent.isEmpty());
}

TEST_F(CollabSyncEngineTest, ARealWatcherPushesASettledFileOnce)
{
    watchTwoWayPair();
    QSignalSpy handled(engine.get(), &CollabSyncEngine::localChangesHandled);
    // The subfolder is created after the watch began, so the watcher has to take in new folders
    // too. The name has a space, accented letters and quotes, which must reach the command
    // unchanged.
    const QString saved = file(u"sub dir/r\u00e9sum\u00e9 \"v2\".txt"_s, 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pushes().isEmpty(); }, 10000));
    EXPECT_EQ(pushes(), QStringList { u"sub dir/r\u00e9sum\u00e9 \"v2\".txt"_s });
    EXPECT_EQ(commands.sent.last()["pairId"], "P");
    Q_UNUSED(saved);
}

// A file saved a moment before its change is handled has not settled: it is not pushed then, and
// it is looked at again once it has. Nothing else brings it up on a steady connection: no second
// change comes, and the daemon's reconcile follows only a change of the connection.
TEST_F(CollabSyncEngineTest, AFileSavedAMomentAgoIsPushedOnceItHasSettled)
{
    watchTwoWayPair();
    QSignalSpy handled(engine.get(), &CollabSyncEngine::localChangesHandled);
    // Settled about seven seconds after it was saved.
    file(u"draft.txt"_s, 3);
    // The first look at the file comes while it is too new, so the batch counts as handled
    // although nothing is sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handled.isEmpty(); }, 10000));
    EXPECT_TRUE(pushes().isEmpty()) << "pushed before it had settled";
    // 30 seconds is only the limit; the wait ends at the first push.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pushes().isEmpty(); }, 30000)) << "never pushed";
    EXPECT_EQ(pushes(), QStringList { u"draft.txt"_s });
}

TEST_F(CollabSyncEngineTest, LocalChangesSkipEchoesBackedOffUnreadyAndForeignPaths)
{
    store.upsert(pair(u"P"_s, SyncDirection::TwoWay, true));
    const QString ready = file(u"ready.txt"_s);
    const QString fresh = file(u"fresh.txt"_s, 0);
    const QString excluded = file(u"build/x.tmp"_s);
    const QString hidden = file(u".hidden"_s);
    // `Shared Work-2` begins with the full text of the root's path, so a comparison by prefix
    // without the separator would take this file for one of the pair.
    const QString outside = file(u"other.txt"_s, 60, home.file(u"Shared Work-2"_s));
    QFile::link(ready, root + u"/link.txt"_s);
    // Eight paths, one push: `ready.txt` is listed twice but goes out once. The others drop out as
    // too new, excluded, hidden, outside the folder, a link, and a file that does not exist.
    changed(u"P"_s, { ready, fresh, excluded, hidden, outside, root + u"/link.txt"_s, ready, root + u"/gone.txt"_s });
    EXPECT_EQ(pushes(), QStringList { u"ready.txt"_s });

    // The daemon's own write is no change of ours while its time still matches.
    const QString applied = file(u"applied.txt"_s);
    const qint64 mtime = QFileInfo(applied).lastModified().toSecsSinceEpoch();
    // The mark joins folder, relative path and modification time in whole seconds; a change is
    // taken for an echo only when all of them match.
    engine->markRecentlyApplied(root, u"applied.txt"_s, mtime);
    commands.sent.clear();
    changed(u"P"_s, { applied });
    EXPECT_TRUE(pushes().isEmpty());
    // Saved again afterwards: a new time, pushed.
    file(u"applied.txt"_s, 30);
    // The file's time is now about 30 seconds back instead of 60, so it differs from the marked
    // one.
    changed(u"P"_s, { applied });
    EXPECT_EQ(pushes(), QStringList { u"applied.txt"_s });
    // The same time, but the report is 30 seconds old: no longer an echo.
    engine->markRecentlyApplied(root + u'/', u"ready.txt"_s, QFileInfo(ready).lastModified().toSecsSinceEpoch());
    commands.sent.clear();
    changed(u"P"_s, { ready });
    // The mark was made with a slash after the root and still matches the pair's folder.
    EXPECT_TRUE(pushes().isEmpty());
    // Only the clock moves, while the file keeps its time, so it is the age of the mark that lets
    // the push through.
    now = now.addSecs(30);
    changed(u"P"_s, { ready });
    EXPECT_EQ(pushes(), QStringList { u"ready.txt"_s });
}

TEST_F(CollabSyncEngineTest, RepeatedFailuresHoldAFileBackForSixHours)
{
    store.upsert(pair(u"P"_s, SyncDirection::TwoWay, true));
    const QString path = file(u"bad.bin"_s);
    // The third failure starts the hold. Six hours are 21600 seconds: at 21599 the file is still
    // held, at exactly 21600 it goes out again.
    const struct {
        const char *name;
        int issues;
        qint64 laterSeconds;
        bool pushed;
    } cases[] = {
        { "one failure", 1, 0, true },
        { "two failures", 2, 0, true },
        { "three failures", 3, 0, false },
        { "three, just inside the window", 3, 21599, false },
        { "three, window over", 3, 21600, true },
    };
    const QDateTime start = now;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine starts without counted failures, so the rows do not add up. The job store
        // is shared by all of them.
        engine = std::make_unique<CollabSyncEngine>(engineOptions());
        // The failures are noted at the same instant in each row, and `laterSeconds` counts from
        // there.
        now = start;
        for (int i = 0; i < c.issues; ++i)
            engine->noteIssue(u"P"_s, u"could not copy"_s, u"bad.bin"_s);
        now = start.addSecs(c.laterSeconds);
        commands.sent.clear();
        changed(u"P"_s, { path });
        EXPECT_EQ(pushes().size(), c.pushed ? 1 : 0);
    }
    // The rows report twelve failures in all (1 + 2 + 3 + 3 + 3), yet one issue remains: the same
    // message is not listed again.
    ASSERT_EQ(collabJob().issues.size(), 1);
    EXPECT_EQ(collabJob().issues[0].message, u"could not copy"_s);
}

TEST_F(CollabSyncEngineTest, StatusTextsAndTheJobRecord)
{
    store.upsert(pair(u"P"_s, SyncDirection::TwoWay, true));
    // The rows run in order on one engine and one job record, so values carry over. `Needs
    // ATTENTION` leaves the summary at the `Waiting` of the row before, and the run added by `In
    // sync` still stands in the last row.
    const struct {
        QString pairID;
        QString state;
        qint64 lastSynced;
        QString text;
        bool attention;
        qint64 runs;
        std::optional<QString> summary;
    } cases[] = {
        { u"P"_s, u"Waiting"_s, 0, u"Waiting for Studio"_s, false, 0, u"Waiting for Studio"_s },
        { u"unknown"_s, u"Waiting"_s, 0, u"Waiting"_s, false, 0, u"Waiting"_s },
        { u"P"_s, u"Needs ATTENTION"_s, 0, u"Needs ATTENTION"_s, true, 0, u"Waiting"_s },
        { u"P"_s, u"In sync"_s, 1750, u"In sync"_s, false, 1, u"Folders are in sync."_s },
        { u"P"_s, u"Copying 3 files"_s, 0, u"Copying 3 files"_s, false, 1, u"Copying 3 files"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state.toStdString());
        // `Waiting` gains the partner's name only if the pair is in the store, so the id `unknown`
        // keeps the plain text. The attention flag is set although the word is in capitals.
        engine->updateStatus(c.pairID, c.state, c.lastSynced, 4);
        EXPECT_EQ(engine->states().value(c.pairID), (CollabSyncEngine::PairState { c.text, c.lastSynced, 4, c.attention }));
        EXPECT_EQ(collabJob().totalRuns, c.runs);
        EXPECT_EQ(collabJob().lastSummary, c.summary);
    }
    // Zero leaves the pair's last sync alone.
    EXPECT_EQ(store.pair(u"P"_s)->lastSyncedUnix, 1750);

    engine->pause(u"P"_s);
    // Pausing replaces the whole state: the 4 left by the last update returns to zero.
    EXPECT_EQ(engine->states().value(u"P"_s), (CollabSyncEngine::PairState { u"Paused"_s, 0, 0, false }));
    EXPECT_TRUE(store.pair(u"P"_s)->paused);
    engine->resume(u"P"_s);
    EXPECT_FALSE(store.pair(u"P"_s)->paused);
    // This test never calls `reconcileWatchers()`, so it is `resume()` that started the watcher.
    EXPECT_EQ(engine->watchedPairs(), QStringList { u"P"_s });
    engine->recordConflict(u"P"_s, u"a.txt"_s, u"remote"_s, root + u"/a (conflict).txt"_s);
    engine->remove(u"P"_s);
    EXPECT_FALSE(store.pair(u"P"_s));
    EXPECT_TRUE(engine->watchedPairs().isEmpty());
    EXPECT_FALSE(engine->states().contains(u"P"_s));
    // Removing a pair drops its record, watcher and state, but its conflicts stay in the engine's
    // list and in the log.
    EXPECT_EQ(engine->conflicts().size(), 1);
    EXPECT_EQ(conflictLog.records().size(), 1);
    // The complete list of commands: resuming starts the watcher without another `sync-pair-add`,
    // and neither a status update nor a conflict sends anything.
    EXPECT_EQ(commands.names(), (QStringList { u"sync-pair-pause"_s, u"sync-pair-resume"_s, u"sync-pair-remove"_s }));
}

TEST_F(CollabSyncEngineTest, PartnerDeletionsGoToTheTrashWithinTheBurstGuard)
{
    // Side B of an `AToB` pair is the receiving end.
    SyncPair receiving = pair(u"R"_s, SyncDirection::AToB, false);
    receiving.propagateDeletes = true;
    store.upsert(receiving);
    for (int i = 0; i < 22; ++i)
        file(u"f%1.txt"_s.arg(i));
    for (int i = 0; i < 21; ++i) {
        // Steps of exactly 60 seconds keep the burst going, as only a longer gap ends it. All 21
        // deletions therefore count as one burst: f0 to f19 go to the Trash, and f20 is over the
        // limit and stays.
        now = now.addSecs(60);
        engine->applyRemoteDelete(root, u"f%1.txt"_s.arg(i));
    }
    EXPECT_EQ(trashed().size(), 20);
    EXPECT_TRUE(QFile::exists(root + u"/f20.txt"_s));
    // The Trash finds a file's former place through its info entry, so each file needs one to be
    // restorable.
    for (const QString &name : trashed())
        EXPECT_TRUE(QFile::exists(Trash::homeTrashFolder() + u"/info/"_s + name + u".trashinfo"_s)) << name.toStdString();
    ASSERT_EQ(collabJob().issues.size(), 1);
    EXPECT_EQ(collabJob().issues[0].message,
        u"The other Mac removed a lot of files from “Shared Work”. Those deletes are being skipped to be safe — open Collab Sync to review."_s);
    // More than 60 seconds later a new burst begins.
    now = now.addSecs(61);
    engine->applyRemoteDelete(root, u"f20.txt"_s);
    // The file skipped before is taken now; an earlier skip does not count against it.
    EXPECT_FALSE(QFile::exists(root + u"/f20.txt"_s));
}

TEST_F(CollabSyncEngineTest, PartnerDeletionsNeverLeaveTheFolder)
{
    const QString outside = home.file(u"outside"_s);
    ASSERT_TRUE(QDir().mkpath(outside));
    file(u"victim"_s, 60, outside);
    file(u"keep.txt"_s);
    file(u"sub/inner.txt"_s);
    // Two links for two cases: `link` stands for a folder in the middle of a path, `last-link` is
    // itself the thing to be deleted.
    ASSERT_TRUE(QFile::link(outside, root + u"/link"_s));
    ASSERT_TRUE(QFile::link(outside + u"/victim"_s, root + u"/last-link"_s));
    SyncPair receiving = pair(u"R"_s, SyncDirection::AToB, false);
    receiving.propagateDeletes = true;
    store.upsert(receiving);
    // It has `propagateDeletes` set like the receiving pair, so only its direction can be what
    // keeps `t.txt` in place.
    SyncPair twoWay = pair(u"T"_s, SyncDirection::TwoWay, false, home.file(u"two-way"_s));
    twoWay.propagateDeletes = true;
    store.upsert(twoWay);
    file(u"t.txt"_s, 60, twoWay.localRoot);
    // A path has to be in plain form, not merely end up inside: `sub/../keep.txt` and `./keep.txt`
    // name an existing file of the folder and are still ignored. The root must equal the stored
    // one exactly, so a trailing slash is enough to be ignored, unlike in `markRecentlyApplied`.
    const struct {
        QString root;
        QString rel;
    } ignored[] = {
        { root, u"link/victim"_s },
        { root, u"../outside/victim"_s },
        { root, u"../../x"_s },
        { root, u"sub/../keep.txt"_s },
        { root, u"./keep.txt"_s },
        { root, u"/etc/passwd"_s },
        { root, u"sub//inner.txt"_s },
        { root, QString() },
        { root, u"keep.txt"_s + QChar(u'\0') },
        { root, u"missing.txt"_s },
        { root + u'/', u"keep.txt"_s },
        { twoWay.localRoot, u"t.txt"_s },
    };
    // Each row is dropped without an error. The one with a NUL matters because a C file call would
    // stop there and see the existing `keep.txt`.
    for (const auto &c : ignored)
        engine->applyRemoteDelete(c.root, c.rel);
    EXPECT_TRUE(QFile::exists(outside + u"/victim"_s));
    EXPECT_TRUE(QFile::exists(root + u"/keep.txt"_s));
    EXPECT_TRUE(QFile::exists(root + u"/sub/inner.txt"_s));
    EXPECT_TRUE(QFile::exists(twoWay.localRoot + u"/t.txt"_s));
    EXPECT_TRUE(trashed().isEmpty());
    // A link as the last component goes as the link; its target stays.
    engine->applyRemoteDelete(root, u"last-link"_s);
    EXPECT_FALSE(QFileInfo(root + u"/last-link"_s).isSymLink());
    EXPECT_TRUE(QFile::exists(outside + u"/victim"_s));
    EXPECT_EQ(trashed(), QStringList { u"last-link"_s });
}

// A partner's deletion of a name that is not UTF-8 ("caf\xe9.txt") beside a file whose name reads the
// same once shown ("caf\uFFFD.txt"): the daemon's events carry the name's bytes beside its text, and the
// application acts on those bytes. The deleted file goes to the Trash (restorable to its own name), the
// other stays; and the daemon's write of it is no echo for the other file.
TEST_F(CollabSyncEngineTest, APartnersEventsActOnTheBytesOfANameThatIsNotUtf8)
{
    SyncPair receiving = pair(u"R"_s, SyncDirection::AToB, false);
    receiving.propagateDeletes = true;
    store.upsert(receiving);
    store.upsert(pair(u"P"_s, SyncDirection::TwoWay, true, home.file(u"two-way"_s)));
    const QByteArray folder = QFile::encodeName(root);
    const QByteArray odd = "caf\xe9.txt";
    const QByteArray shown = "caf\xef\xbf\xbd.txt"; // U+FFFD, as the odd name's text reads
    for (const QByteArray &name : { odd, shown }) {
        // Plain system calls, because the byte E9 would not survive the way through a QString.
        // `O_EXCL` makes the test fail if the two names led to the same file.
        const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, name.constData(), static_cast<size_t>(name.size())), name.size());
        ::close(fd);
    }
    const auto exists = [&](const QByteArray &name) {
        struct stat st {
        };
        // Asks by bytes for the same reason. `lstat` looks at the entry itself and does not follow
        // a link.
        return ::lstat((folder + '/' + name).constData(), &st) == 0;
    };
    const auto event = [&](const char *name, const char *member, const QString &eventRoot) {
        // Taken alone, `rel` names the other file; only `relBytes`, in Base64, names the right
        // one.
        nlohmann::json payload = { { "root", eventRoot.toStdString() }, { "rel", shown.toStdString() },
            { "relBytes", Base64::encode(odd).toStdString() }, { "mtimeUnix", 1'700'000'000 } };
        return nlohmann::json { { "event", name }, { member, payload } };
    };
    // The event needs the engine alone, so the other two receivers can be null.
    ASSERT_TRUE(dispatchSyncEvent(event("sync-delete", "syncDelete", root), { engine.get(), nullptr, nullptr }));
    EXPECT_FALSE(exists(odd)) << "the deleted file stayed";
    EXPECT_TRUE(exists(shown)) << "another file went";
    ASSERT_EQ(trashed(), QStringList { QString::fromUtf8(shown) });
    // The name in the Trash reads the same for both files, so it cannot tell which one went. The
    // info entry can: its path is percent-encoded by bytes, giving `%E9` for the odd name.
    QFile info(Trash::homeTrashFolder() + u"/info/"_s + QString::fromUtf8(shown) + u".trashinfo"_s);
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_TRUE(info.readAll().contains("/caf%E9.txt\n")) << "restored under its own bytes";

    // The file the daemon wrote is the odd one: a change of the other, at the same time, is pushed.
    const QString twoWay = home.file(u"two-way"_s);
    const QString other = file(QString::fromUtf8(shown), 60, twoWay);
    // The same second that the event reports, so folder and time agree and only the bytes of the
    // name differ. An echo check that used the text would swallow this push.
    const struct timespec times[2] = { { 1'700'000'000, 0 }, { 1'700'000'000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
    ASSERT_TRUE(dispatchSyncEvent(event("sync-applied", "syncApplied", twoWay), { engine.get(), nullptr, nullptr }));
    changed(u"P"_s, { other });
    EXPECT_EQ(pushes(), QStringList { QString::fromUtf8(shown) });
}

TEST_F(CollabSyncEngineTest, ConflictsReachTheLogAndOneNotificationThreadPerPair)
{
    store.upsert(pair(u"P"_s, SyncDirection::TwoWay, true));
    file(u"docs/plan.txt"_s);
    engine->recordConflict(u"P"_s, u"docs/plan.txt"_s, u"remote"_s, root + u"/docs/plan (conflict).txt"_s);
    engine->recordConflict(u"gone"_s, u"x/y.txt"_s, u"remote"_s, u"/elsewhere/y.txt"_s);
    engine->recordConflict(u"P"_s, u"../../etc/passwd"_s, u"remote"_s, u"/etc/passwd"_s);
    const qint64 at = now.toSecsSinceEpoch();
    ASSERT_EQ(conflictLog.records().size(), 3);
    // The newest record comes first, so the first of the three conflicts is at index 2.
    const ConflictRecord &first = conflictLog.records()[2];
    // The record's id joins pair, relative path and time in seconds with `|`.
    EXPECT_EQ(first, (ConflictRecord { u"P|docs/plan.txt|"_s + QString::number(at), u"P"_s, u"Studio"_s,
                         u"docs/plan.txt"_s, u"remote"_s, root + u"/docs/plan (conflict).txt"_s,
                         root + u"/docs/plan.txt"_s, at, false }));
    // No pair `gone` is stored, so a general name stands for the partner, and the path stays
    // relative for want of a root.
    EXPECT_EQ(conflictLog.records()[1].partnerName, u"the other Mac"_s);
    EXPECT_EQ(conflictLog.records()[1].currentPath, u"x/y.txt"_s);
    // A climbing path names no place to restore to; the copy path is kept as given.
    EXPECT_EQ(conflictLog.records()[0].currentPath, QString());
    EXPECT_EQ(conflictLog.records()[0].conflictCopyPath, u"/etc/passwd"_s);
    // The log is written in the background, so the file may not be there before this returns.
    conflictLog.waitForWrites();
    EXPECT_TRUE(QFile::exists(conflictLog.fileURL()));
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[0].title, u"Both Macs changed a file"_s);
    // The text shows the bare file name `plan.txt`, without its folder.
    EXPECT_EQ(delivered[0].body,
        u"Studio: “plan.txt” was edited on both Macs. Kept the newer version — the other is saved next to it, and you can restore it."_s);
    EXPECT_EQ(delivered[0].thread, u"collab.conflict.P"_s);
    EXPECT_EQ(delivered[0].severity, u"warn"_s);
    EXPECT_EQ(delivered[1].thread, u"collab.conflict.gone"_s);
    EXPECT_TRUE(delivered[1].body.startsWith(u"the other Mac: “y.txt”"_s));

    // The list since launch keeps 200; the log keeps its own 500.
    for (int i = 0; i < 200; ++i) {
        now = now.addSecs(1);
        engine->recordConflict(u"P"_s, u"n%1"_s.arg(i), u"remote"_s, QString());
    }
    // Three conflicts and these 200 make 203: the engine's list has dropped the oldest three, so
    // it runs from n199 down to n0, while the log still holds them all.
    EXPECT_EQ(engine->conflicts().size(), 200);
    EXPECT_EQ(engine->conflicts().first().rel, u"n199"_s);
    EXPECT_EQ(engine->conflicts().last().rel, u"n0"_s);
    EXPECT_EQ(conflictLog.records().size(), 203);
    conflictLog.waitForWrites();
}

TEST_F(CollabSyncEngineTest, LockFilesOfABatchReachTheLockManager)
{
    store.upsert(pair(u"P"_s, SyncDirection::TwoWay, true));
    // LibreOffice puts such a file beside an open document, here for `Plan.odt`. It reaches the
    // lock manager although its name starts with a dot, which keeps ordinary files from being
    // pushed.
    const QString lock = file(u".~lock.Plan.odt#"_s);
    changed(u"P"_s, { lock });
    // The only command is the lock: the lock file itself is not pushed.
    EXPECT_EQ(commands.names(), QStringList { u"sync-lock"_s });
    EXPECT_EQ(locks.held().value(u"P"_s), QSet<QString> { u"Plan.odt"_s });
}

} // namespace
