/*
 * Drives a HeartbeatManager with a settable clock, a fixed random value and a switchable network
 * state, and checks what it sends to the local server, what it stores in UserDefaults and which
 * timer it arms next. A typical test records bytes, queues an answer, fires and waits for the
 * reportFinished signal, which the fixture collects in m_reports. Because counters and dates are
 * kept in UserDefaults, a second manager made within a test stands for the next launch. Answers
 * have to be queued before whatever triggers the report.
 */
#include "Foundation/HeartbeatManager.h"

#include <limits>
#include <memory>
#include <ostream>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QTest>

#include "DiagnosticsFixture.h"
#include "Platform/NetworkPath.h"
#include "Platform/UserDefaults.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// 2026 is not a leap year, so the due dates on 1 March are on the very next day: 08:15 is 22 hours
// and 15 minutes, or 80100 seconds, after this.
const QDateTime kStart(QDate(2026, 2, 28), QTime(10, 0), Qt::UTC);

LocalHttpServer::Answer jsonAnswer(int status, const QByteArray &body)
{
    return { .status = status, .headers = { { "Content-Type", "application/json" } }, .body = body };
}

class HeartbeatManagerTest : public DiagnosticsFixture
{
protected:
    void SetUp() override
    {
        DiagnosticsFixture::SetUp();
        m_now = kStart;
    }
    void TearDown() override
    {
        // The network state is shared by the whole process, so an override left in place would
        // reach the tests that run afterwards.
        NetworkPath::shared().setSatisfiedForTesting(std::nullopt);
    }

    std::unique_ptr<HeartbeatManager> makeManager()
    {
        HeartbeatManager::Seams seams;
        // Both lambdas read the fixture's members at the time of the call, so a test can move the
        // clock or change the random value after the manager exists.
        seams.now = [this] { return m_now; };
        seams.randomSeconds = [this](int low, int high) {
            m_randomAsked.append({ low, high });
            return m_random;
        };
        seams.networkPath = &NetworkPath::shared();
        auto manager = std::make_unique<HeartbeatManager>(seams);
        // The connection lasts as long as the manager. The lambda uses the fixture, so a manager
        // must not outlive the test that made it.
        QObject::connect(manager.get(), &HeartbeatManager::reportFinished, [this](bool ok) { m_reports.append(ok); });
        return manager;
    }

    // Fires once and waits for the report's end.
    bool fireAndWait(HeartbeatManager &manager)
    {
        // Taken before firing, so earlier reports do not count and one that finishes at once is
        // not missed. An attempt that is skipped adds no entry, and this would then wait the full
        // 15 seconds and return false.
        const qsizetype before = m_reports.size();
        manager.fire();
        return QTest::qWaitFor([&] { return m_reports.size() > before; }, 15000);
    }

    nlohmann::json lastBody() const
    {
        return nlohmann::json::parse(m_server.requests().last().body.toStdString());
    }

    // Timers at a thousandth of their length: a minute is 60 ms.
    void shortenTimers()
    {
        m_environment.set("VELMORA_TEST_TIME_SCALE", u"0.001"_s);
    }

    QDateTime m_now;
    int m_random = 30;
    QList<std::pair<int, int>> m_randomAsked;
    // One entry for each finished report, true for success.
    QList<bool> m_reports;
};

TEST_F(HeartbeatManagerTest, FirstLaunchStoresThePeriodAndArmsTheRandomFirstReport)
{
    auto manager = makeManager();
    // Stored by the constructor already; start() has not been called yet.
    EXPECT_EQ(UserDefaults::shared().value(u"vl.heartbeat.periodStartedAt"_s).toDateTime(), kStart);
    // Takes effect although the manager exists, since the random value is first asked for in
    // start().
    m_random = 77;
    manager->start();
    EXPECT_EQ(m_randomAsked, (QList<std::pair<int, int>> { { 30, 120 } }));
    EXPECT_EQ(manager->armedTimer(), HeartbeatManager::TimerKind::Regular);
    EXPECT_EQ(manager->armedIntervalSeconds(), 77.0);
    // A second start changes nothing.
    manager->start();
    // The size would be 2 if the second start had armed the first report anew.
    EXPECT_EQ(m_randomAsked.size(), 1);
}

TEST_F(HeartbeatManagerTest, TheFirstReportGoesEvenWithNothingCountedAndCarriesOnlyItsTwoHeaders)
{
    // The fixed random value of 30 seconds becomes 30 ms, so the first report can be awaited for
    // real.
    shortenTimers();
    m_server.enqueue(jsonAnswer(200, R"({"ok":true,"next_ping_after":"2026-03-01T08:15:00Z"})"));
    auto manager = makeManager();
    manager->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_reports.isEmpty(); }, 15000));
    ASSERT_EQ(m_server.requestCount(), 1);
    const LocalHttpServer::Request request = m_server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/telemetry/usage-heartbeat");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("X-VL-Version"), "3.1.0");
    // Unlike the feedback requests, this one must carry neither the fingerprint nor the
    // application's own user agent.
    EXPECT_FALSE(request.hasHeader("X-VL-Fingerprint"));
    EXPECT_FALSE(request.header("User-Agent").startsWith("Velmora/")) << request.header("User-Agent").toStdString();
    EXPECT_FALSE(request.hasHeader("Cookie"));
    // Comparing the whole object also catches any additional member in the body; the order of the
    // keys does not matter.
    EXPECT_EQ(lastBody(),
        nlohmann::json({ { "app_version", "3.1.0" }, { "period_storage_saved_bytes", 0 },
            { "period_data_transferred_bytes", 0 }, { "period_started_at", "2026-02-28T10:00:00Z" } }));
    EXPECT_EQ(m_reports, QList<bool> { true });
}

TEST_F(HeartbeatManagerTest, ASuccessClearsWhatWasSentAndStoresTheTotals)
{
    auto manager = makeManager();
    manager->recordStorageSaved(5000);
    manager->recordDataTransferred(7000);
    manager->recordDataTransferred(1);
    // The unknown member "extra" must not stop the reply from being accepted.
    m_server.enqueue(jsonAnswer(200,
        R"({"ok":true,"next_ping_after":"2026-03-01T08:15:00Z","lifetime_storage_saved_bytes":90000,)"
        R"("lifetime_data_transferred_bytes":12,"extra":[1]})"));
    // Moving the clock separates the time of the report from the time of construction, so the
    // checks below can tell which of them was stored.
    m_now = kStart.addSecs(100);
    ASSERT_TRUE(fireAndWait(*manager));
    EXPECT_EQ(lastBody()["period_storage_saved_bytes"], 5000);
    EXPECT_EQ(lastBody()["period_data_transferred_bytes"], 7001);
    EXPECT_EQ(manager->pendingStorageSavedBytes(), 0);
    EXPECT_EQ(manager->pendingDataTransferredBytes(), 0);
    EXPECT_EQ(manager->lifetimeStorageSavedBytes(), 90000);
    EXPECT_EQ(manager->lifetimeDataTransferredBytes(), 12);
    EXPECT_EQ(manager->lastSuccessfulPingAt(), kStart.addSecs(100));
    // A success also opens the next period, at the time of the report.
    EXPECT_EQ(manager->periodStartedAt(), kStart.addSecs(100));
    const QDateTime due(QDate(2026, 3, 1), QTime(8, 15), Qt::UTC);
    EXPECT_EQ(manager->nextPingDue(), due);
    EXPECT_EQ(manager->armedTimer(), HeartbeatManager::TimerKind::Regular);
    // 80100 seconds from kStart less the 100 already passed, so 80000.
    EXPECT_EQ(manager->armedIntervalSeconds(), double(kStart.addSecs(100).secsTo(due)));
    // Stored for the next launch: a fresh manager reads the same state.
    auto next = makeManager();
    EXPECT_EQ(next->nextPingDue(), due);
    EXPECT_EQ(next->pendingStorageSavedBytes(), 0);
    EXPECT_EQ(next->periodStartedAt(), kStart.addSecs(100));

    // A later reply without totals leaves the stored ones.
    manager->recordStorageSaved(3);
    // The three bytes just recorded let this report go, as the due date is still ahead and nothing
    // else is pending.
    m_server.enqueue(jsonAnswer(200, R"({"ok":true})"));
    ASSERT_TRUE(fireAndWait(*manager));
    EXPECT_EQ(manager->lifetimeStorageSavedBytes(), 90000);
    EXPECT_EQ(manager->lifetimeDataTransferredBytes(), 12);
}

struct DueCase {
    const char *name;
    // Inserted into the reply as it stands, so text values bring their own quotes while numbers
    // and null have none.
    QByteArray field; // the JSON text after "next_ping_after": (empty: no field)
    QDateTime expected; // none: 12 hours after the reply
};

void PrintTo(const DueCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeartbeatDueTest : public HeartbeatManagerTest, public testing::WithParamInterface<DueCase>
{
};

TEST_P(HeartbeatDueTest, TheDueDateOfTheReply)
{
    const DueCase &c = GetParam();
    auto manager = makeManager();
    manager->recordStorageSaved(10);
    QByteArray body = R"({"ok":true)";
    if (!c.field.isEmpty())
        body += R"(,"next_ping_after":)" + c.field;
    m_server.enqueue(jsonAnswer(200, body + "}"));
    ASSERT_TRUE(fireAndWait(*manager));
    EXPECT_EQ(m_reports, QList<bool> { true });
    // 43200 seconds after 10:00 is 22:00 on the same day. An unusable date therefore costs only
    // the date: the report itself still counts as a success.
    EXPECT_EQ(manager->nextPingDue(), c.expected.isValid() ? c.expected : kStart.addSecs(43200));
}

// Digits beyond milliseconds are cut off, so .123456 becomes .123, and 09:15 at +01:00 is the same
// instant as 08:15 UTC. A date without a time, a point without digits, and values that are not
// text all fall back to the 12 hours.
INSTANTIATE_TEST_SUITE_P(Replies, HeartbeatDueTest,
    testing::Values(DueCase { "Fraction", R"("2026-03-01T08:15:00.250Z")",
                        QDateTime(QDate(2026, 3, 1), QTime(8, 15, 0, 250), Qt::UTC) },
        DueCase { "LongFraction", R"("2026-03-01T08:15:00.123456Z")",
            QDateTime(QDate(2026, 3, 1), QTime(8, 15, 0, 123), Qt::UTC) },
        DueCase { "WholeSeconds", R"("2026-03-01T08:15:00Z")", QDateTime(QDate(2026, 3, 1), QTime(8, 15), Qt::UTC) },
        DueCase { "Offset", R"("2026-03-01T09:15:00+01:00")", QDateTime(QDate(2026, 3, 1), QTime(8, 15), Qt::UTC) },
        DueCase { "NoField", "", {} }, DueCase { "Words", R"("tomorrow")", {} },
        DueCase { "DateOnly", R"("2026-03-01")", {} }, DueCase { "EmptyFraction", R"("2026-03-01T08:15:00.Z")", {} },
        DueCase { "Number", "1772352900", {} }, DueCase { "Null", "null", {} }),
    [](const testing::TestParamInfo<DueCase> &info) { return info.param.name; });

struct FailureCase {
    const char *name;
    LocalHttpServer::Answer answer;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeartbeatFailureTest : public HeartbeatManagerTest, public testing::WithParamInterface<FailureCase>
{
};

// Each kind of failure must leave the manager as if nothing had been sent, both in memory and in
// what the next launch reads, apart from the failure count and the retry timer.
TEST_P(HeartbeatFailureTest, KeepsEveryCountedByteAndRetriesAfterAMinute)
{
    auto manager = makeManager();
    manager->recordStorageSaved(400);
    manager->recordDataTransferred(900);
    const QDateTime periodStart = manager->periodStartedAt();
    m_server.enqueue(GetParam().answer);
    // The clock moves on so that a period start wrongly renewed by the failure would differ from
    // the one saved above.
    m_now = kStart.addSecs(50);
    ASSERT_TRUE(fireAndWait(*manager));
    EXPECT_EQ(m_reports, QList<bool> { false });
    EXPECT_EQ(manager->pendingStorageSavedBytes(), 400);
    EXPECT_EQ(manager->pendingDataTransferredBytes(), 900);
    EXPECT_EQ(manager->periodStartedAt(), periodStart);
    EXPECT_FALSE(manager->nextPingDue());
    EXPECT_FALSE(manager->lastSuccessfulPingAt());
    EXPECT_EQ(manager->lifetimeStorageSavedBytes(), 0);
    EXPECT_EQ(manager->consecutiveFailures(), 1);
    EXPECT_EQ(manager->armedTimer(), HeartbeatManager::TimerKind::Retry);
    EXPECT_EQ(manager->armedIntervalSeconds(), 60.0);
    // What a relaunch would find.
    auto next = makeManager();
    EXPECT_EQ(next->pendingStorageSavedBytes(), 400);
    EXPECT_EQ(next->pendingDataTransferredBytes(), 900);
}

// An "ok" that is true is not enough: the status must fit too, hence the 503 and 302 rows, and one
// total of the wrong type spoils the whole reply. 18446744073709551615 is the largest unsigned
// 64-bit number and does not fit into a qint64, whose limit is 9223372036854775807.
INSTANTIATE_TEST_SUITE_P(Replies, HeartbeatFailureTest,
    testing::Values(FailureCase { "WithoutOk", jsonAnswer(200, R"({"next_ping_after":"2026-03-01T08:15:00Z"})") },
        FailureCase { "OkFalse", jsonAnswer(200, R"({"ok":false})") },
        FailureCase { "OkAsText", jsonAnswer(200, R"({"ok":"true"})") },
        FailureCase { "NotJson", jsonAnswer(200, "<html>maintenance</html>") },
        FailureCase { "JsonArray", jsonAnswer(200, "[true]") },
        FailureCase { "TotalAsText", jsonAnswer(200, R"({"ok":true,"lifetime_storage_saved_bytes":"12"})") },
        FailureCase { "TotalAsFraction", jsonAnswer(200, R"({"ok":true,"lifetime_data_transferred_bytes":1.5})") },
        FailureCase { "TotalTooLarge", jsonAnswer(200, R"({"ok":true,"lifetime_storage_saved_bytes":18446744073709551615})") },
        FailureCase { "ServerError", jsonAnswer(503, R"({"ok":true})") },
        FailureCase { "Redirect", jsonAnswer(302, R"({"ok":true})") },
        FailureCase { "ClosedWithoutAnswer", LocalHttpServer::Answer { .closeWithoutAnswer = true } }),
    [](const testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

TEST_F(HeartbeatManagerTest, BackOffClimbsToSixHoursAndOneSuccessResetsIt)
{
    auto manager = makeManager();
    manager->recordStorageSaved(1);
    // Seconds, from one minute up to six hours. The last value appears twice because the seventh
    // failure must stay at the top step.
    const QList<double> expected { 60, 300, 900, 3600, 10800, 21600, 21600 };
    QList<double> seen;
    for (int i = 0; i < expected.size(); ++i) {
        m_server.enqueue(jsonAnswer(500, "{}"));
        // Each attempt is fired by hand, so none of these waits has to pass.
        ASSERT_TRUE(fireAndWait(*manager));
        EXPECT_EQ(manager->armedTimer(), HeartbeatManager::TimerKind::Retry);
        // If no timer were armed, the -1 would show up as a mismatch in the list.
        seen.append(manager->armedIntervalSeconds().value_or(-1));
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(manager->consecutiveFailures(), 7);
    m_server.enqueue(jsonAnswer(200, R"({"ok":true})"));
    ASSERT_TRUE(fireAndWait(*manager));
    EXPECT_EQ(manager->consecutiveFailures(), 0);
    EXPECT_EQ(manager->armedTimer(), HeartbeatManager::TimerKind::Regular);
    // The success cleared the counters and set a due date 12 hours ahead, so without a new byte
    // the next attempt would be skipped.
    manager->recordStorageSaved(1);
    m_server.enqueue(jsonAnswer(500, "{}"));
    ASSERT_TRUE(fireAndWait(*manager));
    EXPECT_EQ(manager->armedIntervalSeconds(), 60.0);
}

// A success must take off only the amount that was sent: 100 + 1234 - 100 leaves 1234.
TEST_F(HeartbeatManagerTest, BytesRecordedWhileAReportIsInFlightStayForTheNextPeriod)
{
    auto manager = makeManager();
    manager->recordStorageSaved(100);
    LocalHttpServer::Answer slow = jsonAnswer(200, R"({"ok":true})");
    // Keeps the report in flight long enough for the calls below to fall into it.
    slow.delay = std::chrono::milliseconds(300);
    m_server.enqueue(slow);
    manager->fire();
    // Once the server has the request its body is settled, so bytes recorded from here on cannot
    // be part of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requestCount() == 1; }, 15000));
    EXPECT_TRUE(manager->isSending());
    manager->recordStorageSaved(1234);
    manager->recordDataTransferred(55);
    // A second attempt while one is in flight is skipped.
    manager->fire();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_reports.isEmpty(); }, 15000));
    EXPECT_EQ(m_server.requestCount(), 1);
    EXPECT_EQ(manager->pendingStorageSavedBytes(), 1234);
    EXPECT_EQ(manager->pendingDataTransferredBytes(), 55);
    EXPECT_FALSE(manager->isSending());
}

TEST_F(HeartbeatManagerTest, NothingDueAndNothingPendingSendsNothingAndWaitsForTheDueDate)
{
    // Written before the manager is made, as an earlier launch would have left it.
    UserDefaults::shared().setValue(u"vl.heartbeat.nextPingDue"_s, kStart.addSecs(4000));
    auto manager = makeManager();
    manager->start();
    EXPECT_EQ(manager->armedIntervalSeconds(), 4000.0);
    m_now = kStart.addSecs(1000);
    // A skipped attempt emits no reportFinished, so there is nothing to wait for; the short wait
    // only gives an unwanted request time to arrive.
    manager->sendHeartbeat();
    QTest::qWait(50);
    EXPECT_EQ(m_server.requestCount(), 0);
    EXPECT_TRUE(m_reports.isEmpty());
    EXPECT_FALSE(manager->isSending());
    EXPECT_EQ(manager->armedTimer(), HeartbeatManager::TimerKind::Regular);
    // The skipped attempt arms the timer again for what is left: 4000 - 1000 seconds.
    EXPECT_EQ(manager->armedIntervalSeconds(), 3000.0);
    // Anything pending lets the report go before the due date.
    manager->recordDataTransferred(5);
    m_server.enqueue(jsonAnswer(200, R"({"ok":true})"));
    ASSERT_TRUE(fireAndWait(*manager));
    EXPECT_EQ(m_server.requestCount(), 1);
}

TEST_F(HeartbeatManagerTest, APastDueDateIsRetriedTwoSecondsLaterAndSent)
{
    shortenTimers();
    auto manager = makeManager();
    // This due date lies before kStart, so the time left is negative and the shortest wait of two
    // seconds is used instead.
    m_server.enqueue(jsonAnswer(200, R"({"ok":true,"next_ping_after":"2026-02-01T00:00:00Z"})"));
    // Due 14 hours later, which is about 50 seconds even at the shortened scale, so no third
    // report follows within the test.
    m_server.enqueue(jsonAnswer(200, R"({"ok":true,"next_ping_after":"2026-03-01T00:00:00Z"})"));
    manager->recordStorageSaved(8);
    ASSERT_TRUE(fireAndWait(*manager));
    EXPECT_EQ(manager->armedTimer(), HeartbeatManager::TimerKind::Regular);
    // The interval is given unscaled, although the timer really runs for 2 ms here.
    EXPECT_EQ(manager->armedIntervalSeconds(), 2.0);
    // Nothing pending, but the due date has passed: the regular timer sends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_reports.size() == 2; }, 15000));
    EXPECT_EQ(m_server.requestCount(), 2);
    EXPECT_EQ(lastBody()["period_storage_saved_bytes"], 0);
}

struct EarlyCase {
    const char *name;
    qint64 saved;
    qint64 moved;
    std::optional<qint64> sinceSuccess; // seconds since the last success; none: never
    bool early;
};

void PrintTo(const EarlyCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeartbeatEarlyTest : public HeartbeatManagerTest, public testing::WithParamInterface<EarlyCase>
{
};

// The manager is never started, so no first report is armed and a request can come only from the
// early trigger.
TEST_P(HeartbeatEarlyTest, LargeAmountsAskForAnEarlyReport)
{
    const EarlyCase &c = GetParam();
    shortenTimers();
    // Stored before the manager is made; without a value the manager has never had a success.
    if (c.sinceSuccess)
        UserDefaults::shared().setValue(u"vl.heartbeat.lastSuccessfulPingAt"_s, kStart.addSecs(-*c.sinceSuccess));
    // A fallback answers any number of requests, and it does no harm in the rows where none
    // arrives.
    m_server.setFallback(jsonAnswer(200, R"({"ok":true})"));
    auto manager = makeManager();
    manager->recordStorageSaved(c.saved);
    manager->recordDataTransferred(c.moved);
    if (c.early) {
        // Set while the bytes are being recorded, before the report itself goes out.
        EXPECT_EQ(manager->lastEarlyTriggerAt(), kStart);
        // 5 seconds later, scaled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_reports.isEmpty(); }, 15000));
        EXPECT_EQ(lastBody()["period_storage_saved_bytes"], c.saved);
    } else {
        EXPECT_FALSE(manager->lastEarlyTriggerAt());
        // Twenty times the scaled delay of 5 ms, so a wrongly triggered report would have arrived
        // by now.
        QTest::qWait(100);
        EXPECT_EQ(m_server.requestCount(), 0);
    }
}

// Two levels apply, and reaching a level exactly is not enough. Above 1,000,000,000 bytes a
// success only 60 seconds ago does not hold the report back. Above 100,000,000 the last success
// must be more than 3600 seconds ago or missing, so 600,000,000 bytes are early after 7200 seconds
// but not after exactly 3600.
INSTANTIATE_TEST_SUITE_P(Amounts, HeartbeatEarlyTest,
    testing::Values(EarlyCase { "NotableHalfAnHourAfterSuccess", 600'000'000, 0, 1800, false },
        EarlyCase { "NotableTwoHoursAfterSuccess", 600'000'000, 0, 7200, true },
        EarlyCase { "NotableMovedTwoHoursAfterSuccess", 0, 600'000'000, 7200, true },
        EarlyCase { "NotableNeverReported", 600'000'000, 0, std::nullopt, true },
        EarlyCase { "NotableExactlyAnHourAfterSuccess", 600'000'000, 0, 3600, false },
        EarlyCase { "ExactlyTheNotableLine", 100'000'000, 0, 7200, false },
        EarlyCase { "LargeRightAfterSuccess", 1'500'000'000, 0, 60, true },
        EarlyCase { "ExactlyTheLargeLine", 1'000'000'000, 0, 60, false },
        EarlyCase { "SmallNeverReported", 99'000'000, 1'000, std::nullopt, false }),
    [](const testing::TestParamInfo<EarlyCase> &info) { return info.param.name; });

TEST_F(HeartbeatManagerTest, OneEarlyReportPerMinute)
{
    auto manager = makeManager();
    manager->recordStorageSaved(1'500'000'000);
    EXPECT_EQ(manager->lastEarlyTriggerAt(), kStart);
    m_now = kStart.addSecs(30);
    // Thirty seconds after the first trigger the amount is large enough, but the time of the last
    // trigger must stay as it was.
    manager->recordStorageSaved(1'500'000'000);
    EXPECT_EQ(manager->lastEarlyTriggerAt(), kStart);
    m_now = kStart.addSecs(61);
    // A single byte is enough because the decision looks at everything pending, by now over
    // 3,000,000,000 bytes, and not at the amount just added.
    manager->recordDataTransferred(1);
    EXPECT_EQ(manager->lastEarlyTriggerAt(), kStart.addSecs(61));
}

TEST_F(HeartbeatManagerTest, AmountsOfZeroOrLessChangeNothing)
{
    auto manager = makeManager();
    // The smallest qint64 is included because its negation does not fit into the type.
    for (qint64 bytes : { qint64(0), qint64(-5), std::numeric_limits<qint64>::min() }) {
        manager->recordStorageSaved(bytes);
        manager->recordDataTransferred(bytes);
    }
    EXPECT_EQ(manager->pendingStorageSavedBytes(), 0);
    EXPECT_EQ(manager->pendingDataTransferredBytes(), 0);
    // Not even a zero is written: the key must still be absent.
    EXPECT_FALSE(UserDefaults::shared().contains(u"vl.heartbeat.pendingStorageSavedBytes"_s));
    EXPECT_FALSE(manager->lastEarlyTriggerAt());
    EXPECT_EQ(manager->armedTimer(), HeartbeatManager::TimerKind::None);
}

TEST_F(HeartbeatManagerTest, StoredCountersThatAreNotCountsReadAsZeroAndAdditionsSaturate)
{
    struct Stored {
        const char *name;
        QVariant value;
        qint64 read;
    };
    // A counter accepts numbers only, so the text "12" and the boolean read as zero although
    // QVariant could convert both. 1e30 is beyond the range of qint64, and 9.75 loses its
    // fraction.
    const Stored cases[] = {
        { "Whole", QVariant(qlonglong(4242)), 4242 },
        { "Negative", QVariant(qlonglong(-7)), 0 },
        { "Text", QVariant(u"12"_s), 0 },
        { "Boolean", QVariant(true), 0 },
        { "FarTooBig", QVariant(1e30), 0 },
        { "Fraction", QVariant(9.75), 9 },
    };
    for (const Stored &c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::shared().setValue(u"vl.heartbeat.pendingStorageSavedBytes"_s, c.value);
        UserDefaults::shared().setValue(u"vl.heartbeat.pendingDataTransferredBytes"_s, c.value);
        UserDefaults::shared().setValue(u"vl.heartbeat.lifetimeStorageSavedBytes"_s, c.value);
        // A new manager for each row, so that what was stored just before is what it reads.
        auto manager = makeManager();
        EXPECT_EQ(manager->pendingStorageSavedBytes(), c.read);
        EXPECT_EQ(manager->pendingDataTransferredBytes(), c.read);
        // A lifetime total stored as an integer is taken as it is, so -7 stays -7 here while the
        // pending counters turn it into 0.
        EXPECT_EQ(manager->lifetimeStorageSavedBytes(), c.value.typeId() == QMetaType::LongLong ? c.value.toLongLong() : c.read);
    }
    const qint64 max = std::numeric_limits<qint64>::max();
    // Only 5 below the limit, so adding 100 would overflow, which is undefined for signed
    // integers. The sum must stop at the maximum, in memory and in the store.
    UserDefaults::shared().setValue(u"vl.heartbeat.pendingStorageSavedBytes"_s, qlonglong(max - 5));
    auto manager = makeManager();
    manager->recordStorageSaved(100);
    EXPECT_EQ(manager->pendingStorageSavedBytes(), max);
    EXPECT_EQ(UserDefaults::shared().value(u"vl.heartbeat.pendingStorageSavedBytes"_s).toLongLong(), max);
}

TEST_F(HeartbeatManagerTest, OfflineWaitsAMinuteAndComingBackSendsWhatIsPending)
{
    auto manager = makeManager();
    manager->start();
    NetworkPath::shared().setSatisfiedForTesting(false);
    EXPECT_FALSE(manager->networkAvailable());
    manager->recordStorageSaved(70);
    // Offline, the attempt ends without a request and without a reportFinished. The later wait for
    // a non-empty m_reports relies on that.
    manager->fire();
    QTest::qWait(50);
    EXPECT_EQ(m_server.requestCount(), 0);
    EXPECT_EQ(manager->armedTimer(), HeartbeatManager::TimerKind::Retry);
    EXPECT_EQ(manager->armedIntervalSeconds(), 60.0);
    // Queued before the network returns, since its return is what triggers the report.
    m_server.enqueue(jsonAnswer(200, R"({"ok":true,"next_ping_after":"2026-03-01T00:00:00Z"})"));
    NetworkPath::shared().setSatisfiedForTesting(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_reports.isEmpty(); }, 15000));
    EXPECT_EQ(lastBody()["period_storage_saved_bytes"], 70);

    // Lost and regained again with nothing due: nothing is sent.
    NetworkPath::shared().setSatisfiedForTesting(false);
    // The success left nothing pending and a due date 14 hours ahead, so this return of the
    // network has no reason to send.
    NetworkPath::shared().setSatisfiedForTesting(true);
    QTest::qWait(100);
    EXPECT_EQ(m_server.requestCount(), 1);
    EXPECT_EQ(manager->armedTimer(), HeartbeatManager::TimerKind::Regular);
}

} // namespace
