/*
 * Runs an EngagementStore against a local HTTP server, a temporary home and a clock set by hand,
 * and checks what it sends, keeps and writes. makeStore waits until the cache loader has ended;
 * applyReply then queues an answer, runs one exchange and waits for the cache write, so checks on
 * content and on the file's bytes don't race the store. Time comes from m_now, which tests move
 * between calls. Two tests build their store without makeStore: one holds up the loader, the other
 * runs again as a different user.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/AppVersion.h"
#include "Engagement/EngagementStore.h"
#include "Foundation/MachineIdentity.h"
#include "Platform/UserDefaults.h"
#include "Support/EngagementFeeds.h"
#include "Support/FileChecks.h"
#include "Support/LocalHttpServer.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;

namespace
{

// An upper bound only: each wait ends as soon as its condition holds. It leaves room for the
// store's full 15-second request timeout.
constexpr int kStoreWaitMs = 30000;

// The items come in reverse of their sort_order, so a result of a, b shows that the store sorted
// them.
const QByteArray kTwoTips = R"({"ok": true, "content": [
    {"id": "b", "title": "Second", "sort_order": 2},
    {"id": "a", "title": "First", "sort_order": 1}], "nudges": []})";

// A local time on a known weekday of December 2026 (the 14th is a Monday).
QDateTime localAt(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute), Qt::LocalTime);
}

QStringList idsOf(const QList<LearningItem> &items)
{
    QStringList ids;
    for (const LearningItem &item : items)
        ids << item.id;
    return ids;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A fatal assertion leaves only this function, so the caller goes on even when the file could
    // not be opened.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when it goes out of scope, so the bytes are in place before
    // the caller makes a store.
    file.write(bytes);
}

// Stores are locals of the test bodies and so end before the members they point into (m_defaults,
// m_now, m_server). Among the members, m_home has to stay first, because the path of m_defaults is
// built from it.
class EngagementStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.isListening()) << m_server.errorString().toStdString();
        m_server.setFallback({ .status = 204 });
    }

    // A store at the server under a base address with a path, as a new launch makes it.
    std::unique_ptr<EngagementStore> makeStore()
    {
        EngagementStore::Options options;
        // Read through the fixture at each call, so assigning m_now takes effect in a store that
        // already exists.
        options.clock = [this] { return m_now; };
        options.defaults = &m_defaults;
        options.baseURL = [this] { return m_server.url(u"/svc"_s); };
        options.resourcesPath = resources();
        auto store = std::make_unique<EngagementStore>(options);
        // Without this wait a test could look at the content before the file had been read. EXPECT
        // is used because ASSERT cannot return from a function with a result.
        EXPECT_TRUE(awaitCacheLoaded(*store));
        return store;
    }

    // One exchange to its end.
    static bool fetchAndWait(EngagementStore &store)
    {
        bool done = false;
        store.fetch([&] { done = true; });
        // True means only that the completion was called, which happens after a refused reply or a
        // timeout as well. Whether anything was applied has to be checked separately.
        return QTest::qWaitFor([&] { return done; }, kStoreWaitMs);
    }

    // A 200 with `body` applied and its bytes written to the cache.
    void applyReply(EngagementStore &store, const QByteArray &body)
    {
        // Set up before the request, so that a write signalled ahead of the completion is counted
        // too.
        QSignalSpy written(&store, &EngagementStore::cacheWritten);
        m_server.enqueue({ .status = 200, .headers = { { "Content-Type", "application/json" } }, .body = body });
        ASSERT_TRUE(fetchAndWait(store));
        // The write may end after the exchange does. Testing the count also covers a signal that
        // has already come, for which QSignalSpy::wait would wait in vain.
        ASSERT_TRUE(QTest::qWaitFor([&] { return written.count() == 1; }, kStoreWaitMs));
        // The signal's first argument tells whether the write succeeded.
        ASSERT_EQ(written.first().first().toBool(), true);
    }

    QString resources() const
    {
        return m_home.file(u"Resources"_s);
    }
    // The store is not told this path through its options; it finds the file under the home
    // directory.
    QString cachePath() const
    {
        return m_home.file(u".velmora/state/engagement-cache.json"_s);
    }

    TempHome m_home;
    UserDefaults m_defaults { m_home.file(u"defaults.json"_s) };
    LocalHttpServer m_server;
    // Wednesday at ten, inside working hours.
    QDateTime m_now = localAt(16, 10);
};

TEST_F(EngagementStoreTest, AGoodReplyIsAppliedAndCachedByteForByte)
{
    auto store = makeStore();
    EXPECT_TRUE(store->content().isEmpty());
    EXPECT_EQ(m_server.requestCount(), 0) << "construction sends nothing";
    applyReply(*store, kTwoTips);
    ASSERT_EQ(m_server.requestCount(), 1);
    const LocalHttpServer::Request request = m_server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/svc/api/engagement/feed");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const QByteArray version = AppVersion::currentAppVersion().toUtf8();
    EXPECT_TRUE(request.header("User-Agent").startsWith("Velmora/" + version + " (")) << request.header("User-Agent").toStdString();
    EXPECT_EQ(request.header("X-VL-Version"), version);
    EXPECT_EQ(request.header("X-VL-Fingerprint"), MachineIdentity::machineFingerprint().toUtf8());
    // With exceptions turned off, a body that is not JSON gives a discarded value. The is_object
    // check then fails and prints the raw text.
    const nlohmann::json body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
    ASSERT_TRUE(body.is_object()) << request.body.toStdString();
    // The whole object is compared, so an extra key fails as well as a missing one. The outer
    // parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(body, (nlohmann::json { { "fingerprint", MachineIdentity::machineFingerprint().toStdString() },
                        { "app_version", version.toStdString() }, { "dismissed_nudge_ids", nlohmann::json::array() } }));
    EXPECT_EQ(idsOf(store->content()), (QStringList { u"a"_s, u"b"_s }));
    // The cached bytes still hold b before a and the "ok" key, so a feed written out again from
    // the sorted items would not match.
    EXPECT_EQ(FileChecks::contentOf(cachePath()), kTwoTips);
    // The file and its directory are open to their owner alone.
    EXPECT_EQ(FileChecks::modeOf(cachePath()), 0600);
    EXPECT_EQ(FileChecks::modeOf(m_home.file(u".velmora/state"_s)), 0700);
    // What is dismissed goes with the next request.
    store->dismiss(u"n-7"_s);
    // No answer is queued here, so the fallback 204 ends the exchange; only the request's body
    // matters.
    ASSERT_TRUE(fetchAndWait(*store));
    ASSERT_EQ(m_server.requestCount(), 2);
    const nlohmann::json second = nlohmann::json::parse(m_server.requests()[1].body.toStdString(), nullptr, false);
    EXPECT_EQ(second["dismissed_nudge_ids"], nlohmann::json::array({ "n-7" }));
}

struct RejectedCase {
    const char *name;
    LocalHttpServer::Answer answer;
};

// One store holds a and b throughout, and each case has to leave its content, its signals and its
// cache file as they were. The completion must still be called every time, or fetchAndWait would
// fail.
TEST_F(EngagementStoreTest, AnyOtherReplyChangesNothing)
{
    // A hanging server gives up at the (scaled) 15-second timeout.
    ScopedEnvironment environment;
    // 15 seconds become 1.5, so the hanging case ends well within kStoreWaitMs.
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.1"_s);
    const QByteArray json = "application/json";
    // A feed that would be applied if it came alone with status 200. Should the status, the
    // enclosing array or the cut be overlooked, z would take the place of a and b.
    const QByteArray otherFeed = R"({"content": [{"id": "z", "title": "Z"}]})";
    // The two large bodies fail in different ways: 200000 nested arrays strain a parser that
    // recurses, while six megabytes of x in quotes are valid JSON but no object.
    const RejectedCase cases[] = {
        { "NoContent", { .status = 204 } },
        { "NotModified", { .status = 304 } },
        { "ServerError", { .status = 500, .headers = { { "Content-Type", json } }, .body = otherFeed } },
        { "Created", { .status = 201, .headers = { { "Content-Type", json } }, .body = otherFeed } },
        { "Array", { .status = 200, .headers = { { "Content-Type", json } }, .body = "[" + otherFeed + "]" } },
        { "NotJson", { .status = 200, .body = "<html>busy</html>" } },
        { "DeeplyNested", { .status = 200, .body = QByteArray(200000, '[') + QByteArray(200000, ']') } },
        { "SeveralMegabytesNotAnObject", { .status = 200, .body = '"' + QByteArray(6 << 20, 'x') + '"' } },
        { "CutShort", { .status = 200, .body = otherFeed, .cutAfterBytes = 10 } },
        { "ClosedWithoutAnswer", { .closeWithoutAnswer = true } },
        { "Hanging", { .hang = true } },
    };
    auto store = makeStore();
    applyReply(*store, kTwoTips);
    for (const RejectedCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh spies for each case, so their counts start at zero and leave out the good reply
        // before the loop.
        QSignalSpy changed(store.get(), &EngagementStore::contentChanged);
        QSignalSpy written(store.get(), &EngagementStore::cacheWritten);
        const qsizetype before = m_server.requestCount();
        m_server.enqueue(c.answer);
        ASSERT_TRUE(fetchAndWait(*store));
        // Qt sends a request again, once, when a kept-alive connection closes under it.
        EXPECT_GE(m_server.requestCount(), before + 1);
        EXPECT_FALSE(store->isInFlight());
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(written.count(), 0);
        EXPECT_EQ(idsOf(store->content()), (QStringList { u"a"_s, u"b"_s }));
        EXPECT_EQ(FileChecks::contentOf(cachePath()), kTwoTips);
    }
}

// p and r share sort_order 5 and keep the order of the reply, after s with 0 and q with 1. A 200
// object without "content" still counts as a good reply: it empties the list, and an empty list
// has nothing unseen.
TEST_F(EngagementStoreTest, ContentIsSortedStablyAndEmptiedByAReplyWithoutIt)
{
    auto store = makeStore();
    applyReply(*store, R"({"content": [{"id": "p", "title": "P", "sort_order": 5}, {"id": "q", "title": "Q",
        "sort_order": 1}, {"id": "r", "title": "R", "sort_order": 5}, {"id": "s", "title": "S", "sort_order": 0}]})");
    EXPECT_EQ(idsOf(store->content()), (QStringList { u"s"_s, u"q"_s, u"p"_s, u"r"_s }));
    EXPECT_TRUE(store->hasUnseenContent());
    applyReply(*store, R"({"ok": true})");
    EXPECT_TRUE(store->content().isEmpty());
    EXPECT_FALSE(store->hasUnseenContent());
}

TEST_F(EngagementStoreTest, SeenContentIsRememberedAndWrittenOnlyWhenItGrows)
{
    // a is seen already, so b alone makes the content unseen after the reply.
    m_defaults.setValue(QString::fromUtf16(EngagementStore::kSeenContentKey), QVariantList { u"a"_s });
    auto store = makeStore();
    applyReply(*store, kTwoTips);
    EXPECT_TRUE(store->hasUnseenContent());
    QSignalSpy changed(store.get(), &EngagementStore::contentChanged);
    store->markContentSeen();
    EXPECT_FALSE(store->hasUnseenContent());
    EXPECT_EQ(changed.count(), 1);
    QStringList stored = m_defaults.value(QString::fromUtf16(EngagementStore::kSeenContentKey)).toStringList();
    // The order in which the ids are stored is left open, so they are sorted before comparing.
    stored.sort();
    EXPECT_EQ(stored, (QStringList { u"a"_s, u"b"_s }));
    // With the key gone, any further write would show. The second marking adds no id, so it must
    // neither bring the key back nor signal a change.
    m_defaults.remove(QString::fromUtf16(EngagementStore::kSeenContentKey));
    store->markContentSeen();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(m_defaults.contains(QString::fromUtf16(EngagementStore::kSeenContentKey)));
    // A stored value of another form is read as nothing seen.
    m_defaults.setValue(QString::fromUtf16(EngagementStore::kSeenContentKey), QVariantList { u"a"_s, 5 });
    // A second store on the same home and defaults. It sends no request, so its items can come
    // only from the cache file that applyReply waited for.
    auto relaunched = makeStore();
    EXPECT_TRUE(relaunched->hasUnseenContent()) << "the cache brings a and b back";
}

// std::nullopt means the file does not exist, which differs from a file with useless bytes in it.
struct LoadCase {
    const char *name;
    std::optional<QByteArray> cache;
    std::optional<QByteArray> resource;
    QStringList expected;
};

// The existence of a cache decides, not its quality: a corrupt one, or one holding an array, gives
// an empty list although a good resource lies beside it.
TEST_F(EngagementStoreTest, TheCacheIsAppliedAtConstructionAndTheResourceOnlyWithoutOne)
{
    const QByteArray resource = R"({"content": [{"id": "default", "title": "Welcome"}]})";
    const LoadCase cases[] = {
        { "CacheOverResource", kTwoTips, resource, { u"a"_s, u"b"_s } },
        { "NoCache", std::nullopt, resource, { u"default"_s } },
        { "NeitherFile", std::nullopt, std::nullopt, {} },
        { "CorruptCache", QByteArray("{\"content\": [tru"), resource, {} },
        { "CacheAnArray", QByteArray("[]"), resource, {} },
        { "CorruptResource", std::nullopt, QByteArray("nope"), {} },
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both files of the previous case are removed, so each store finds just what its own row
        // provides.
        QFile::remove(cachePath());
        QFile::remove(resources() + u"/DefaultHighlights.json"_s);
        if (c.cache)
            writeFile(cachePath(), *c.cache);
        if (c.resource)
            writeFile(resources() + u"/DefaultHighlights.json"_s, *c.resource);
        auto store = makeStore();
        EXPECT_EQ(idsOf(store->content()), c.expected);
        EXPECT_EQ(m_server.requestCount(), 0);
        EXPECT_EQ(store->pollInterval(), std::nullopt) << "construction arms no timer";
    }
    // The resource's content is replaced by the first good reply, which is cached.
    QFile::remove(cachePath());
    writeFile(resources() + u"/DefaultHighlights.json"_s, resource);
    auto store = makeStore();
    ASSERT_EQ(idsOf(store->content()), QStringList { u"default"_s });
    applyReply(*store, kTwoTips);
    EXPECT_EQ(idsOf(store->content()), (QStringList { u"a"_s, u"b"_s }));
    EXPECT_EQ(FileChecks::contentOf(cachePath()), kTwoTips);
}

// The loader's feed is older than any reply: once a reply is in, a loader finishing late is
// not applied over it. The bundled file here is a FIFO, so the loader waits for the test.
TEST_F(EngagementStoreTest, ALateCacheLoaderDoesNotUndoAReply)
{
    const QString fifo = resources() + u"/DefaultHighlights.json"_s;
    // mkfifo does not create missing directories, and nothing else in this test makes this one.
    ASSERT_TRUE(QDir().mkpath(resources()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // makeStore would not do here: it waits for the loader, which cannot end until the test has
    // written to the FIFO.
    EngagementStore::Options options;
    options.clock = [this] { return m_now; };
    options.defaults = &m_defaults;
    options.baseURL = [this] { return m_server.url(u"/svc"_s); };
    options.resourcesPath = resources();
    EngagementStore store(options);
    m_server.enqueue({ .status = 200, .body = kTwoTips });
    // Kept for later instead of asserted at once. Leaving the test here would strand the loader on
    // a FIFO that nobody writes to.
    const bool fetched = fetchAndWait(store);
    // Whatever happened, the loader gets its bytes and ends.
    QFile writer(fifo);
    // Opening a FIFO for writing waits until a reader has it open, so past this line the loader
    // has reached the file.
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write(R"({"content": [{"id": "old", "title": "Old"}]})");
    // Closing gives the loader its end of file; until then its read would not finish.
    writer.close();
    ASSERT_TRUE(fetched);
    // Confirms the order the test is about: the reply was in before the loader had reported.
    EXPECT_FALSE(store.hasLoadedCache());
    ASSERT_TRUE(awaitCacheLoaded(store));
    EXPECT_EQ(idsOf(store.content()), (QStringList { u"a"_s, u"b"_s }));
}

// A cache file this user may not read counts as none: the bundled highlights show.
TEST(EngagementStoreAsUserTest, AnUnreadableCacheFallsBackToTheResource)
{
    if (TestUser::isChild()) {
        EngagementStore::Options options;
        options.resourcesPath = QDir::homePath() + u"/Resources"_s;
        // The child never fetches, so the address only has to be well formed.
        options.baseURL = [] { return QUrl(u"http://127.0.0.1:1"_s); };
        EngagementStore store(options);
        ASSERT_TRUE(awaitCacheLoaded(store));
        EXPECT_EQ(idsOf(store.content()), QStringList { u"default"_s });
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    ASSERT_TRUE(home.isValid());
    writeFile(home.file(u".velmora/state/engagement-cache.json"_s), kTwoTips);
    writeFile(home.file(u"Resources/DefaultHighlights.json"_s), R"({"content": [{"id": "default", "title": "W"}]})");
    // The cache file is left out on purpose: it stays with the user who wrote it, so the test user
    // can reach its directory but does not own the file.
    for (const QString &path : { home.file(u".velmora"_s), home.file(u".velmora/state"_s), home.file(u"Resources"_s),
             home.file(u"Resources/DefaultHighlights.json"_s) })
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user.uid(), user.gid()), 0);
    // No permission bits at all, so the test user cannot read it.
    ASSERT_TRUE(QFile::setPermissions(home.file(u".velmora/state/engagement-cache.json"_s), QFileDevice::Permissions()));
    const TestUser::Outcome outcome = user.runCurrentTest(home);
    // The child's checks count only through its exit code; its output is printed to show which of
    // them failed.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

// Both figures are in seconds, and the tolerance is a tenth of the interval: 360 for 3600, 2160
// for 21600.
struct PollCase {
    const char *name;
    QDateTime at;
    qint64 interval;
    qint64 tolerance;
};

TEST_F(EngagementStoreTest, ThePollIntervalFollowsWorkingHours)
{
    // The rows sit on the edges of the working day: 9:00 and 17:59 are inside, 8:59 and 18:00
    // outside. Saturday at ten is outside although the hour alone would fit.
    const PollCase cases[] = {
        { "WednesdayMorning", localAt(16, 10), 3600, 360 },
        { "WednesdayNine", localAt(16, 9), 3600, 360 },
        { "WednesdayLastWorkingMinute", localAt(16, 17, 59), 3600, 360 },
        { "WednesdayEvening", localAt(16, 18), 21600, 2160 },
        { "WednesdayEarly", localAt(16, 8, 59), 21600, 2160 },
        { "MondayMorning", localAt(14, 9, 30), 3600, 360 },
        { "FridayAfternoon", localAt(18, 17), 3600, 360 },
        { "SaturdayMorning", localAt(19, 10), 21600, 2160 },
        { "SundayNoon", localAt(20, 12), 21600, 2160 },
    };
    auto store = makeStore();
    m_now = cases[0].at;
    store->start();
    // The request sent by start has to end first, so that the count of 1 and the idle state
    // checked at the end are settled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requestCount() == 1 && !store->isInFlight(); }, kStoreWaitMs));
    for (const PollCase &c : cases) {
        SCOPED_TRACE(c.name);
        m_now = c.at;
        EXPECT_EQ(EngagementStore::isWorkingHours(c.at), c.interval == 3600);
        store->schedulePoll();
        ASSERT_TRUE(store->pollInterval().has_value());
        EXPECT_EQ(store->pollInterval()->count(), c.interval);
        EXPECT_EQ(store->pollTolerance().count(), c.tolerance);
    }
    // A second start neither fetches nor re-arms.
    m_now = localAt(16, 10);
    store->start();
    // The last row, Sunday noon, left 21600. The clock now says Wednesday at ten, so arming again
    // would have given 3600.
    EXPECT_EQ(store->pollInterval()->count(), 21600);
    EXPECT_FALSE(store->isInFlight());
    EXPECT_EQ(m_server.requestCount(), 1);
}

// The timer's own request re-arms it once it has ended (the waits shortened a thousandfold).
TEST_F(EngagementStoreTest, ThePollTimerFetchesAndRearmsAfterItsRequest)
{
    ScopedEnvironment environment;
    // The hour's wait becomes 3.6 seconds. pollInterval still reports the unscaled 3600.
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.001"_s);
    m_now = localAt(16, 10);
    auto store = makeStore();
    QSignalSpy finished(store.get(), &EngagementStore::fetchFinished);
    store->start();
    ASSERT_EQ(store->pollInterval(), std::chrono::seconds(3600));
    // This first end belongs to the request made by start, the second one below to the timer's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kStoreWaitMs));
    // Evening by the time the timer fires: the next interval is chosen then.
    // (The request's timeout is shortened as well, so whether it was answered is left open.)
    m_now = localAt(16, 19);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, kStoreWaitMs));
    // Waited for, because the timer may be armed only after fetchFinished has been signalled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->pollInterval() == std::chrono::seconds(21600); }, kStoreWaitMs));
    EXPECT_EQ(store->pollTolerance(), std::chrono::seconds(2160));
}

// Exactly 60 seconds after the first activation is still too soon; 61 is enough.
TEST_F(EngagementStoreTest, ActivationsFetchAtMostOnceAMinuteAndNeverTwoAtOnce)
{
    auto store = makeStore();
    const QDateTime launch = m_now;
    QSignalSpy finished(store.get(), &EngagementStore::fetchFinished);
    store->refreshOnActivation();
    EXPECT_TRUE(store->isInFlight()) << "the first activation always fetches";
    ASSERT_TRUE(finished.wait(kStoreWaitMs));
    m_now = launch.addSecs(30);
    store->refreshOnActivation();
    EXPECT_FALSE(store->isInFlight());
    m_now = launch.addSecs(60);
    store->refreshOnActivation();
    EXPECT_FALSE(store->isInFlight());
    m_now = launch.addSecs(61);
    // This one hangs: while it is under way nothing else is sent.
    m_server.enqueue({ .hang = true });
    store->refreshOnActivation();
    EXPECT_TRUE(store->isInFlight());
    // The hanging request must have reached the server before the steps below, since stopping the
    // server is what ends it.
    ASSERT_TRUE(m_server.waitForRequests(2, kStoreWaitMs));
    m_now = launch.addSecs(200);
    store->refreshOnActivation();
    bool returned = false;
    store->fetch([&] { returned = true; });
    // No events are processed between the call and this check, so the completion must have run
    // inside fetch itself.
    EXPECT_TRUE(returned) << "a fetch during another returns at once";
    // The activation at 200 s counted: one at 230 s asks nothing even once the server answers.
    m_server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->isInFlight(); }, kStoreWaitMs));
    // 30 seconds after the activation at 200. Measured from the one at 61 it would be 169, and a
    // request would go out.
    m_now = launch.addSecs(230);
    store->refreshOnActivation();
    EXPECT_FALSE(store->isInFlight());
    EXPECT_EQ(m_server.requestCount(), 2);
}

} // namespace
