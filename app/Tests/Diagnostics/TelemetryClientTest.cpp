/*
 * Checks what TelemetryClient sends and logs, using the fixture's local HTTP server. Table rows
 * drive one parameterised test: it publishes a signed manifest if the row has switches, sends one
 * report, then compares the recorded request and captured log with the row. Separate tests cover a
 * stopped server, two overlapping reports and a call from a second thread. The manifest is fetched
 * before anything is sent, because the client takes its permission to send from the fetcher it is
 * built on.
 */
#include "Diagnostics/TelemetryClient.h"

#include <functional>

#include <ostream>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTest>

#include "DiagnosticsFixture.h"
#include "Foundation/MachineIdentity.h"
#include "Platform/SystemLog.h"
#include "Support/QtPrinters.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;

namespace
{

// Rows fill this by position and the test passes it to signedManifest in the same order, so {
// true, false, true } means that only perf is off.
struct Switches {
    bool crash;
    bool perf;
    bool events;
};

// Filled by position: time, arch, OS version, stack trace, message. The slashes in the stack trace
// matter, since the expected body has them unescaped.
const TelemetryClient::CrashPayload kFullCrash { u"2026-12-17T10:11:12.345Z"_s, u"x86_64"_s, u"Debian GNU/Linux 12"_s,
    u"0 Velmora /opt/velmora/lib/libcore.so + 42"_s, u"POSIX signal: SIGSEGV (recovered from previous launch)"_s };
// After the time come ram_mb, cpu_pct, disk_used_gb and in_flight_moves. All four figures differ,
// so two swapped fields would show in the body.
const TelemetryClient::PerfPayload kFullPerf { u"2026-12-17T10:11:12.345Z"_s, 180, 1.5, 412, 2 };

struct Case {
    const char *name;
    std::optional<Switches> switches; // none: no manifest is published
    // Takes the client as an argument because the test builds it only after the row's manifest has
    // been fetched.
    std::function<QFuture<void>(TelemetryClient &)> send;
    int status; // the service's answer
    // The body as sent ("@NOW@" stands for a fresh occurred_at); none: no request at all.
    std::optional<QByteArray> body;
    // Left empty in rows without a body, as the test returns before looking at it. Otherwise it
    // also supplies the address for "@URL@".
    QByteArray path;
    // The one log line expected ("@URL@": the report's full address); none: no line.
    std::optional<QString> log;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Failures then show the row's name.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// The rows with one switch off keep the other two on, and the rows that send turn on only their
// own. A client that consulted the wrong switch would therefore fail in both directions. Bodies
// are compared byte for byte, so their keys must stay in alphabetical order.
const Case kCases[] = {
    { "NoManifestSendsNoCrash", std::nullopt, [](TelemetryClient &c) { return c.sendCrash(kFullCrash); }, 200,
        std::nullopt, "", std::nullopt },
    { "NoManifestSendsNoPerf", std::nullopt, [](TelemetryClient &c) { return c.sendPerf(kFullPerf); }, 200,
        std::nullopt, "", std::nullopt },
    { "NoManifestSendsNoEvent", std::nullopt, [](TelemetryClient &c) { return c.sendEvent(u"app_launch"_s); }, 200,
        std::nullopt, "", std::nullopt },
    { "EventsOffSendsNoEvent", Switches { true, true, false },
        [](TelemetryClient &c) { return c.sendEvent(u"app_launch"_s, { { { u"version"_s, u"3.1.0"_s } } }); }, 200,
        std::nullopt, "", std::nullopt },
    { "CrashOffSendsNoCrash", Switches { false, true, true }, [](TelemetryClient &c) { return c.sendCrash(kFullCrash); },
        200, std::nullopt, "", std::nullopt },
    { "PerfOffSendsNoPerf", Switches { true, false, true }, [](TelemetryClient &c) { return c.sendPerf(kFullPerf); },
        200, std::nullopt, "", std::nullopt },
    { "CrashWithOnlyItsTimeIsThatOneKey", Switches { true, false, false },
        [](TelemetryClient &c) { return c.sendCrash({ u"2026-12-17T10:11:12.345Z"_s }); }, 200,
        R"({"occurred_at":"2026-12-17T10:11:12.345Z"})", "/api/telemetry/crash", std::nullopt },
    { "FullCrashInByteOrderWithSlashesAsTheyAre", Switches { true, false, false },
        [](TelemetryClient &c) { return c.sendCrash(kFullCrash); }, 200,
        R"j({"arch":"x86_64","crash_message":"POSIX signal: SIGSEGV (recovered from previous launch)",)j"
        R"j("occurred_at":"2026-12-17T10:11:12.345Z","os_version":"Debian GNU/Linux 12",)j"
        R"j("stack_trace":"0 Velmora /opt/velmora/lib/libcore.so + 42"})j",
        "/api/telemetry/crash", std::nullopt },
    { "FullPerfInByteOrder", Switches { false, true, false }, [](TelemetryClient &c) { return c.sendPerf(kFullPerf); },
        200, R"({"cpu_pct":1.5,"disk_used_gb":412,"in_flight_moves":2,"ram_mb":180,"sampled_at":"2026-12-17T10:11:12.345Z"})",
        "/api/telemetry/perf", std::nullopt },
    { "PerfWithoutFiguresIsItsTimeAlone", Switches { false, true, false },
        [](TelemetryClient &c) { return c.sendPerf({ u"2026-12-17T10:11:12.345Z"_s }); }, 200,
        R"({"sampled_at":"2026-12-17T10:11:12.345Z"})", "/api/telemetry/perf", std::nullopt },
    { "LaunchEventCarriesItsVersion", Switches { false, false, true },
        [](TelemetryClient &c) { return c.sendEvent(u"app_launch"_s, { { { u"version"_s, u"3.1.0"_s } } }); }, 200,
        R"({"event":"app_launch","occurred_at":"@NOW@","props":{"version":"3.1.0"}})", "/api/telemetry/event",
        std::nullopt },
    { "EventWithoutPropsHasNoPropsKey", Switches { false, false, true },
        [](TelemetryClient &c) { return c.sendEvent(u"quit"_s); }, 200, R"({"event":"quit","occurred_at":"@NOW@"})",
        "/api/telemetry/event", std::nullopt },
    { "EventWithEmptyPropsHasAnEmptyObject", Switches { false, false, true },
        [](TelemetryClient &c) { return c.sendEvent(u"quit"_s, std::map<QString, QString> {}); }, 200,
        R"({"event":"quit","occurred_at":"@NOW@","props":{}})", "/api/telemetry/event", std::nullopt },
    { "Status500IsLoggedWithTheAddress", Switches { true, false, false },
        [](TelemetryClient &c) { return c.sendCrash({ u"2026-12-17T10:11:12.345Z"_s }); }, 500,
        R"({"occurred_at":"2026-12-17T10:11:12.345Z"})", "/api/telemetry/crash",
        u"Velmora telemetry: HTTP 500 on @URL@"_s },
    { "Status204IsQuiet", Switches { false, true, false },
        [](TelemetryClient &c) { return c.sendPerf({ u"2026-12-17T10:11:12.345Z"_s }); }, 204,
        R"({"sampled_at":"2026-12-17T10:11:12.345Z"})", "/api/telemetry/perf", std::nullopt },
};

// The fixture already brings in testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would add a second copy of that base.
class TelemetryClientCase : public DiagnosticsFixture, public testing::WithParamInterface<Case>
{
};

TEST_P(TelemetryClientCase, SendsAsTheSwitchesSay)
{
    const Case &c = GetParam();
    ManifestFetcherV2 fetcher;
    // Without switches nothing is fetched, so the client meets a fetcher that has no manifest,
    // which is a different case from a manifest that turns a report off.
    if (c.switches) {
        serveManifest(signedManifest(c.switches->crash, c.switches->perf, c.switches->events));
        ASSERT_TRUE(waitForFuture(fetcher.fetch()));
        // A finished future doesn't tell whether the fetch succeeded, so the manifest itself is
        // checked and the fetcher's error printed.
        ASSERT_TRUE(fetcher.manifest()) << fetcher.lastError().value_or(QString()).toStdString();
    }
    // Requests recorded during set-up are counted here, so that mid(before) leaves only those the
    // report caused.
    const qsizetype before = m_server.requestCount();
    // Set after the fetch, so that a status such as 500 answers the report and not the set-up.
    m_server.setFallback({ .status = c.status });

    TelemetryClient client(fetcher);
    SystemLog::Capture log;
    // The future has to finish in every row, including those that send nothing and the one
    // answered with 500.
    ASSERT_TRUE(waitForFuture(c.send(client)));

    const QList<LocalHttpServer::Request> requests = m_server.requests().mid(before);
    // A report that is held back must leave no trace in the log either.
    if (!c.body) {
        EXPECT_TRUE(requests.isEmpty());
        EXPECT_EQ(log.lines(), QStringList());
        return;
    }
    // Must be an ASSERT, because first() needs a non-empty list.
    ASSERT_EQ(requests.size(), 1);
    const LocalHttpServer::Request &request = requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, c.path);
    QByteArray body = request.body;
    // Events are stamped while sending, so their time can't be known beforehand. The pattern
    // checks its form, down to three digits of milliseconds and the Z, and the captured text is
    // then swapped for the placeholder: "occurred_at":"2026-12-17T10:11:12.345Z" becomes
    // "occurred_at":"@NOW@". Crash and perf times come from the caller and are compared as they
    // are.
    if (c.body->contains("@NOW@")) {
        static const QRegularExpression stamp(uR"re("occurred_at":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")re"_s);
        const QRegularExpressionMatch match = stamp.match(QString::fromUtf8(body));
        ASSERT_TRUE(match.hasMatch()) << body.toStdString();
        body.replace(match.captured(1).toUtf8(), "@NOW@");
    }
    EXPECT_EQ(body, *c.body);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("User-Agent"), "Velmora/3.1.0 (Linux)");
    EXPECT_EQ(request.header("X-VL-Version"), "3.1.0");
    // Computed here rather than written out, as it depends on the machine running the test.
    EXPECT_EQ(request.header("X-VL-Fingerprint"), MachineIdentity::machineFingerprint().toUtf8());
    EXPECT_FALSE(request.hasHeader("Cookie"));

    // Stays empty for rows without a log line, so the same comparison also proves silence.
    QStringList expectedLog;
    if (c.log)
        expectedLog << QString(*c.log).replace(u"@URL@"_s, m_server.url(QString::fromLatin1(c.path)).toString());
    EXPECT_EQ(log.lines(), expectedLog);
}

// Row names become part of the test names, as in
// Reports/TelemetryClientCase.SendsAsTheSwitchesSay/Status204IsQuiet. They must be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Reports, TelemetryClientCase, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

class TelemetryClientTest : public DiagnosticsFixture
{
};

TEST_F(TelemetryClientTest, WithoutANetworkTheCallEndsWithOneLine)
{
    ManifestFetcherV2 fetcher;
    serveManifest(signedManifest(true, true, true));
    ASSERT_TRUE(waitForFuture(fetcher.fetch()));
    ASSERT_TRUE(fetcher.manifest());
    // Stopped only once the manifest is in hand; without it the client would send nothing and
    // there would be no failure to log.
    m_server.stop();

    TelemetryClient client(fetcher);
    SystemLog::Capture log;
    ASSERT_TRUE(waitForFuture(client.sendCrash({ u"2026-12-17T10:11:12.345Z"_s })));
    ASSERT_EQ(log.lines().size(), 1) << log.lines().join(u'\n').toStdString();
    // Only the prefix is compared, since the rest describes the particular network error.
    EXPECT_TRUE(log.lines().first().startsWith(u"Velmora telemetry: send failed: "_s)) << log.lines().first().toStdString();
}

TEST_F(TelemetryClientTest, SeveralReportsAreInFlightAtOnce)
{
    // Long request limits, so only the server decides when the first report ends.
    m_environment.set("VELMORA_TEST_TIME_SCALE", u"20"_s);
    ManifestFetcherV2 fetcher;
    serveManifest(signedManifest(true, true, true));
    ASSERT_TRUE(waitForFuture(fetcher.fetch()));
    ASSERT_TRUE(fetcher.manifest());
    m_server.enqueue({ .status = 200, .path = u"/api/telemetry/crash"_s, .hang = true });
    m_server.enqueue({ .status = 200, .path = u"/api/telemetry/perf"_s });

    TelemetryClient client(fetcher);
    SystemLog::Capture log;
    // Neither call is waited for before the next. A client that sent its reports one by one would
    // leave perf stuck behind the hanging crash report, and the wait below would fail.
    const QFuture<void> crash = client.sendCrash({ u"2026-12-17T10:11:12.345Z"_s });
    const QFuture<void> perf = client.sendPerf({ u"2026-12-17T10:11:12.345Z"_s });
    // The second report is answered while the first still waits for its answer.
    ASSERT_TRUE(waitForFuture(perf));
    EXPECT_FALSE(crash.isFinished());
    EXPECT_EQ(log.lines(), QStringList());

    // Breaks the hanging request, so the crash future ends by way of the failure path and logs its
    // one line before the local client is destroyed.
    m_server.stop();
    ASSERT_TRUE(waitForFuture(crash));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(u"Velmora telemetry: send failed: "_s));
}

TEST_F(TelemetryClientTest, CallsFromAnotherThreadAreServedOnTheClientsThread)
{
    ManifestFetcherV2 fetcher;
    serveManifest(signedManifest(true, false, false));
    ASSERT_TRUE(waitForFuture(fetcher.fetch()));
    m_server.setFallback({ .status = 200 });
    TelemetryClient client(fetcher);

    QFuture<void> sent;
    // The join blocks the client's own thread, so sendCrash must return without waiting for that
    // thread, or both would wait for each other. The join also makes it safe to read sent
    // afterwards.
    std::thread caller([&] { sent = client.sendCrash({ u"2026-12-17T10:11:12.345Z"_s }); });
    caller.join();
    ASSERT_TRUE(waitForFuture(sent));
    EXPECT_EQ(m_server.requests().last().path, "/api/telemetry/crash");
}

} // namespace
