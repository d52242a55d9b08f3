/*
 * Runs a JunkAssistant against a small HTTP server in the same process and checks which endpoints
 * it accepts, when it pings, what its posts carry and how lifetimes become day counts. Settings
 * reach the assistant through UserDefaults: the fixture stores the server's address and turns the
 * feature on before a test body runs, and tests change those keys as they go. Time for throttling
 * comes from m_now, so a test moves that value instead of sleeping, while request timeouts run in
 * real time. Results are read from the assistant's state and from the requests the server
 * recorded.
 */
#include "Junk/JunkAssistant.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QTest>

#include "Platform/UserDefaults.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Waits in the event loop first, because result() alone blocks the thread without handling its
// events. The 20 s limit turns a future that stays unfinished into a recorded failure.
template <typename T> T awaitFuture(QFuture<T> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 20000));
    return future.result();
}

class JunkAssistantTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on without a
        // server to count requests.
        ASSERT_TRUE(m_server.isListening());
        useEndpoint(m_server.url(u"/api/notes"_s).toString());
        ASSERT_TRUE(UserDefaults::shared().setValue(QString::fromLatin1(JunkAssistant::kEnabledKey), true));
    }

    static void useEndpoint(const QString &endpoint)
    {
        ASSERT_TRUE(UserDefaults::shared().setValue(QString::fromLatin1(JunkAssistant::kEndpointKey), endpoint));
    }

    // The clock reads m_now through this at each call, so moving m_now later affects assistants
    // already made. The 300 ms timeouts let hanging answers end far inside the 20 s waits.
    std::unique_ptr<JunkAssistant> makeAssistant()
    {
        JunkAssistant::Options options;
        options.clock = [this] { return m_now; };
        options.pingTimeout = std::chrono::milliseconds(300);
        options.postTimeout = std::chrono::milliseconds(300);
        return std::make_unique<JunkAssistant>(options);
    }

    // Returns at once when no ping is under way, so a test that must know a ping took place also
    // checks the request count.
    static void awaitPing(JunkAssistant &assistant)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !assistant.pinging(); }, 20000));
    }

    static nlohmann::json bodyOf(const LocalHttpServer::Request &request)
    {
        return nlohmann::json::parse(request.body.toStdString());
    }

    TempHome m_home;
    LocalHttpServer m_server;
    QDateTime m_now = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
};

} // namespace

TEST_F(JunkAssistantTest, TheDefaultsAreThoseOfTheLoopbackNoteService)
{
    // Plain Options on purpose: makeAssistant() would replace both timeouts with 300 ms.
    const JunkAssistant::Options defaults;
    EXPECT_EQ(defaults.pingTimeout, std::chrono::milliseconds(1500));
    EXPECT_EQ(defaults.postTimeout, std::chrono::milliseconds(5000));
    useEndpoint(QString());
    EXPECT_EQ(makeAssistant()->endpoint(), u"http://127.0.0.1:3456/api/notes"_s);
    // A stored number is not read as the text "42"; the default address comes back instead.
    ASSERT_TRUE(UserDefaults::shared().setValue(QString::fromLatin1(JunkAssistant::kEndpointKey), 42));
    EXPECT_EQ(makeAssistant()->endpoint(), u"http://127.0.0.1:3456/api/notes"_s);
}

TEST_F(JunkAssistantTest, OnlyLoopbackEndpointsAreUsed)
{
    struct Row {
        QString endpoint;
        bool valid;
    };
    const Row rows[] = {
        { u"http://127.0.0.1:3456/api/notes"_s, true },
        { u"https://127.0.0.9/x"_s, true },
        { u"http://LocalHost:80/"_s, true },
        { u"http://[::1]:3456/api"_s, true },
        { u"http://192.168.1.4:3456/api/notes"_s, false },
        { u"http://10.0.0.1/"_s, false },
        { u"http://example.com/api"_s, false },
        { u"http://127.0.0.1.example.com/"_s, false },
        { u"http://localhost.example.com/"_s, false },
        { u"ftp://127.0.0.1/notes"_s, false },
        { u"file:///tmp/notes"_s, false },
        { u"127.0.0.1:3456"_s, false },
        { u"not a url at all"_s, false },
        { u"http://user@[::ffff:8.8.8.8]/"_s, false },
    };
    for (const Row &row : rows)
        EXPECT_EQ(JunkAssistant::loopbackEndpoint(row.endpoint).has_value(), row.valid) << row.endpoint.toStdString();
}

TEST_F(JunkAssistantTest, AnEndpointElsewhereSendsNothing)
{
    auto assistant = makeAssistant();
    // Changed after the assistant was made: had it kept the address from its construction, the
    // requests below would reach the server and be counted.
    useEndpoint(u"http://localhost.invalid:%1/api/notes"_s.arg(m_server.port()));
    const QFuture<bool> posted = assistant->post(u"hello"_s, 1);
    // Already finished without any wait, since the refusal is decided before a request is started.
    EXPECT_TRUE(posted.isFinished());
    EXPECT_FALSE(posted.result());
    assistant->refresh(true);
    EXPECT_FALSE(assistant->pinging());
    EXPECT_FALSE(assistant->available());
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST_F(JunkAssistantTest, TheSwitchOffMakesItUnavailableWithoutAPing)
{
    auto assistant = makeAssistant();
    m_server.setFallback({ .status = 200 });
    assistant->refresh(true);
    awaitPing(*assistant);
    ASSERT_TRUE(assistant->available());
    // The last ping succeeded, so availability must be dropped because of the switch itself. The
    // count staying at 1 shows that even a forced refresh sends nothing.
    ASSERT_TRUE(UserDefaults::shared().setValue(QString::fromLatin1(JunkAssistant::kEnabledKey), false));
    assistant->refresh(true);
    EXPECT_FALSE(assistant->available());
    EXPECT_FALSE(assistant->pinging());
    EXPECT_EQ(m_server.requestCount(), 1);
}

TEST_F(JunkAssistantTest, PingsAreThrottledAndNeverOverlap)
{
    auto assistant = makeAssistant();
    m_server.setFallback({ .status = 204 });
    assistant->refresh(false);
    awaitPing(*assistant);
    EXPECT_EQ(m_server.requestCount(), 1);
    EXPECT_EQ(m_server.requests()[0].method, "GET");
    EXPECT_TRUE(m_server.requests()[0].body.isEmpty());

    // The interval is ten seconds, its end included: 9 s after the first ping nothing is sent, at
    // 10 s the next one goes out.
    m_now = m_now.addSecs(9);
    assistant->refresh(false);
    EXPECT_FALSE(assistant->pinging());
    m_now = m_now.addSecs(1);
    assistant->refresh(false);
    EXPECT_TRUE(assistant->pinging());
    awaitPing(*assistant);
    EXPECT_EQ(m_server.requestCount(), 2);

    // A ping that hangs is cut off; refreshes meanwhile do nothing, even forced ones.
    m_server.enqueue({ .hang = true });
    assistant->refresh(true);
    // The hanging request must have arrived before the next refreshes, so that they really overlap
    // with it.
    ASSERT_TRUE(m_server.waitForRequests(3));
    assistant->refresh(true);
    // A minute is well past the interval, so what holds back the unforced refresh is the ping
    // still in flight.
    m_now = m_now.addSecs(60);
    assistant->refresh(false);
    awaitPing(*assistant);
    EXPECT_FALSE(assistant->available());
    EXPECT_EQ(m_server.requestCount(), 3);
}

TEST_F(JunkAssistantTest, AnyHttpAnswerToAPingCountsAsAvailable)
{
    struct Row {
        LocalHttpServer::Answer answer;
        bool available;
        // How many answers to queue, and the most requests the row may cause.
        int copies = 1;
    };
    // The status line is enough. The dripped body of 4 MiB, at 16 bytes per 50 ms, would need over
    // three hours, yet it counts as available. The last row answers after 2000 ms, beyond the 300
    // ms timeout.
    const Row rows[] = {
        { { .status = 200 }, true },
        { { .status = 404 }, true },
        { { .status = 500 }, true },
        { { .status = 302, .headers = { { "Location", "http://192.0.2.1/" } } }, true },
        { { .status = 200, .body = QByteArray(4 << 20, 'x'), .dripBytes = 16, .dripInterval = std::chrono::milliseconds(50) },
            true },
        // Qt sends once more when a connection closes unanswered: both are closed.
        { { .closeWithoutAnswer = true }, false, 2 },
        { { .status = 200, .delay = std::chrono::milliseconds(2000) }, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.answer.status);
        // A new assistant for each row, so that no availability is carried over from the row
        // before.
        auto assistant = makeAssistant();
        const qsizetype before = m_server.requestCount();
        for (int i = 0; i < row.copies; ++i)
            m_server.enqueue(row.answer);
        assistant->refresh(true);
        awaitPing(*assistant);
        EXPECT_EQ(assistant->available(), row.available);
        EXPECT_GT(m_server.requestCount(), before);
        EXPECT_LE(m_server.requestCount(), before + row.copies);
    }
    // Started just to obtain an address at which nothing listens once it is stopped.
    LocalHttpServer gone;
    const QString closed = gone.url(u"/api/notes"_s).toString();
    gone.stop();
    useEndpoint(closed);
    auto assistant = makeAssistant();
    assistant->refresh(true);
    awaitPing(*assistant);
    EXPECT_FALSE(assistant->available());
}

TEST_F(JunkAssistantTest, PostsCarryTheTrimmedTextAndDayCount)
{
    auto assistant = makeAssistant();
    struct Row {
        int status;
        bool accepted;
    };
    // Success means 200 to 299, stricter than for pings, where a 500 still shows that the service
    // is there.
    const Row rows[] = { { 200, true }, { 201, true }, { 299, true }, { 302, false }, { 400, false }, { 500, false } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        const qsizetype before = m_server.requestCount();
        m_server.enqueue({ .status = row.status, .headers = { { "Location", "/elsewhere" } } });
        // Blanks are cut at both ends but kept inside, so the two spaces in "buy  milk" survive. A
        // day count of 0 is sent as 1.
        EXPECT_EQ(awaitFuture(assistant->post(u"  \n buy  milk\t\n"_s, 0)), row.accepted);
        // A redirect is never followed.
        EXPECT_EQ(m_server.requestCount(), before + 1);
        const auto request = m_server.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/notes");
        EXPECT_EQ(request.header("content-type"), "application/json");
        EXPECT_EQ(bodyOf(request), (nlohmann::json { { "text", "buy  milk" }, { "ttlDays", 1 } }));
    }
    m_server.setFallback({ .status = 201 });
    EXPECT_TRUE(awaitFuture(assistant->post(u"call\u00e9"_s, 3, u"tomorrow"_s)));
    EXPECT_EQ(bodyOf(m_server.requests().back()),
        (nlohmann::json { { "text", "call\xc3\xa9" }, { "ttlDays", 3 }, { "remind", "tomorrow" } }));
    // Without a reminder the key is left out of the body, not sent empty.
    EXPECT_TRUE(awaitFuture(assistant->post(u"x"_s, 3, QString())));
    EXPECT_FALSE(bodyOf(m_server.requests().back()).contains("remind"));

    const qsizetype before = m_server.requestCount();
    EXPECT_FALSE(awaitFuture(assistant->post(u" \n\t "_s, 5)));
    EXPECT_EQ(m_server.requestCount(), before);

    // The post timeout has to finish the future with false; otherwise awaitFuture would run into
    // its own limit.
    m_server.enqueue({ .hang = true });
    EXPECT_FALSE(awaitFuture(assistant->post(u"stuck"_s, 1)));
}

TEST_F(JunkAssistantTest, ScrapsAreSentWithTheirLifetimeInWholeDays)
{
    m_server.setFallback({ .status = 200 });
    auto assistant = makeAssistant();
    struct Row {
        double seconds;
        qint64 days;
    };
    // Days are rounded up and kept between 1 and 2147483647: 86401 s is just over one day and
    // gives 2, while zero, negative and NaN give 1. Huge and infinite values stop at the upper
    // end.
    const Row rows[] = {
        { 300, 1 },
        { 86400, 1 },
        { 86401, 2 },
        { 604800, 7 },
        { 0, 1 },
        { -86400, 1 },
        { std::nan(""), 1 },
        { 1e300, 2147483647 },
        { std::numeric_limits<double>::infinity(), 2147483647 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.seconds);
        JunkItem item;
        item.plainText = u" note "_s;
        item.ttlSeconds = row.seconds;
        // Checked on its own and again in the sent body, so the two cannot drift apart.
        EXPECT_EQ(JunkAssistant::ttlDays(row.seconds), row.days);
        EXPECT_TRUE(awaitFuture(assistant->send(item)));
        EXPECT_EQ(bodyOf(m_server.requests().back()), (nlohmann::json { { "text", "note" }, { "ttlDays", row.days } }));
    }
    JunkItem blank;
    blank.plainText = u"   \n"_s;
    const qsizetype before = m_server.requestCount();
    EXPECT_FALSE(awaitFuture(assistant->send(blank)));
    EXPECT_EQ(m_server.requestCount(), before);
}
