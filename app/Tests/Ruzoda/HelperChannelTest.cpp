/*
 * Drives a HelperChannel against the scripted fake daemon of the test fixture and checks what the
 * caller gets back. A script is set first, requests then go through the channel, and the fake's
 * records of launches, requests, exits and signals are compared with what the futures delivered.
 * Two tables hold the regular cases, one for request and reply exchanges and one for the
 * environment a daemon is launched with. The remaining tests cover restarts, stopping and requests
 * that fail before they reach a daemon. A script has to be in place before the first launch, and
 * so do stored settings and variables.
 */
#include "Ruzoda/HelperChannel.h"

#include <chrono>

#include <QElapsedTimer>
#include <QObject>

#include "Platform/UserDefaults.h"
#include "RuzodaFixture.h"
#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace
{

// One request of an exchange. `answer` is compared with the "which" key of the reply, so the
// case's script has to put that key into the reply it gives.
struct Sent {
    json request;
    std::chrono::milliseconds timeout;
    // The "which" of the reply it must get; empty: no reply at all.
    std::string answer;
};

struct ExchangeCase {
    const char *name;
    json script;
    std::vector<Sent> requests;
    int launches; // daemon processes started in all
    int events; // event lines the hook got
};

// Builds one script step. The keys of `extra` land beside "reply", not inside it: replyStep("a",
// {{"delayMs", 150}}) gives {"reply":{"ok":true,"which":"a"},"delayMs":150}. An `extra` with a
// "reply" key of its own would replace the whole reply.
json replyStep(const char *which, json extra = json::object())
{
    json s = { { "reply", { { "ok", true }, { "which", which } } } };
    for (auto &[k, v] : extra.items())
        s[k] = v;
    return s;
}

// Puts a newline between the events and none after the last, so that many events form a single
// "before" entry: a count of 2 gives one string of two lines. A count of 0 gives an empty string.
std::string manyEvents(int count)
{
    std::string text;
    for (int n = 0; n < count; ++n)
        text += (n ? "\n" : "") + std::string(R"({"event":"status"})");
    return text;
}

// The late-reply cases rest on their numbers. "slow" answers after 400 ms but its request gives up
// at 100 ms, so the answer arrives when "b" has already been sent, and taking it for b's would
// show as "which" being "slow". One launch is expected there, because a request running out of
// time must not cost the daemon its life; only the case where the daemon exits expects two.
const std::vector<ExchangeCase> kExchanges = {
    { "BackToBackRequestsEachGetTheirOwnReply",
        { { "replies", { { "a", { replyStep("a", { { "delayMs", 150 } }) } }, { "b", { replyStep("b") } } } } },
        { { { { "cmd", "a" } }, 5000ms, "a" }, { { { "cmd", "b" } }, 5000ms, "b" } },
        1,
        0 },
    { "AnEventWhileWaitingGoesToTheHookAndTheRequestWaitsOn",
        { { "replies", { { "a", { replyStep("a", { { "before", { R"({"event":"status"})" } } }) } } } } },
        { { { { "cmd", "a" } }, 5000ms, "a" } },
        1,
        1 },
    { "TheDaemonExitingWhileARequestWaitsFailsItAndTheNextRequestRelaunches",
        { { "replies", { { "die", { { { "noReply", true }, { "exit", 0 } } } }, { "b", { replyStep("b") } } } } },
        { { { { "cmd", "die" } }, 20000ms, "" }, { { { "cmd", "b" } }, 5000ms, "b" } },
        2,
        0 },
    { "ALateReplyAfterTheNextRequestWasWrittenIsDroppedNotTakenForItsAnswer",
        { { "replies", { { "slow", { replyStep("slow", { { "delayMs", 400 } }) } }, { "b", { replyStep("b") } } } } },
        { { { { "cmd", "slow" } }, 100ms, "" }, { { { "cmd", "b" } }, 5000ms, "b" } },
        1,
        0 },
    { "TwoLateRepliesInARowAreBothDropped",
        { { "replies", { { "slow", { replyStep("slow", { { "delayMs", 300 } }) } }, { "b", { replyStep("b") } } } } },
        { { { { "cmd", "slow" } }, 50ms, "" },
            { { { "cmd", "slow" } }, 50ms, "" },
            { { { "cmd", "b" } }, 5000ms, "b" } },
        1,
        0 },
    { "AReplySplitAcrossTwoReadsIsJoined",
        { { "replies", { { "a", { replyStep("a", { { "split", true } }) } } } } },
        { { { { "cmd", "a" } }, 5000ms, "a" } },
        1,
        0 },
    { "TwoEventsInOneReadAreBothDelivered",
        { { "replies", { { "a", { replyStep("a", { { "before", { manyEvents(2) } } }) } } } } },
        { { { { "cmd", "a" } }, 5000ms, "a" } },
        1,
        2 },
    { "LinesThatAreNotObjectsAreSkipped",
        { { "replies",
            { { "a",
                { replyStep("a",
                    { { "before", { "", "not json", "[1,2,3]", "42", "\"text\"", "{\"ok\":", "null" } } }) } } } } },
        { { { { "cmd", "a" } }, 5000ms, "a" } },
        1,
        0 },
    { "AnEventKeyOfAnyTypeMarksAnEvent",
        { { "replies", { { "a", { replyStep("a", { { "before", { R"({"event":7,"ok":true})" } } }) } } } } },
        { { { { "cmd", "a" } }, 5000ms, "a" } },
        1,
        1 },
    { "AFloodOfEventsBeforeTheReply",
        { { "replies", { { "a", { replyStep("a", { { "before", { manyEvents(5000) } } }) } } } } },
        { { { { "cmd", "a" } }, 10000ms, "a" } },
        1,
        5000 },
    { "AReplyWithoutAnyExpectedKeysIsStillTheReply",
        { { "replies", { { "a", { { { "reply", { { "which", "a" }, { "ok", "yes" } } } } } } } } },
        { { { { "cmd", "a" } }, 5000ms, "a" } },
        1,
        0 },
};

// gtest finds this through the argument's type, so it must stay in the same namespace as the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const ExchangeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChannelExchange : public RuzodaTest, public testing::WithParamInterface<ExchangeCase>
{
};

TEST_P(ChannelExchange, Run)
{
    const ExchangeCase &c = GetParam();
    // Set before the channel exists, so that no daemon can start without it.
    m_daemon.setScript(c.script);
    QObject context;
    HelperChannel channel(&context);
    int events = 0;
    channel.setOnEvent([&](const json &event) {
        EXPECT_TRUE(event.contains("event"));
        ++events;
    });

    std::vector<QFuture<std::optional<json>>> futures;
    // Everything is sent before anything is awaited, which is what makes the requests overlap.
    // Awaiting each one in turn would leave the late-reply cases with nothing to confuse.
    for (const Sent &sent : c.requests)
        futures.push_back(channel.send(sent.request, sent.timeout));
    for (size_t n = 0; n < c.requests.size(); ++n) {
        // 30 s is more than the longest time limit in the table, 20 s, so a request's own limit
        // runs out before this wait does.
        const std::optional<json> got = await(futures[n], 30000);
        if (c.requests[n].answer.empty()) {
            EXPECT_FALSE(got) << "request " << n << " got " << (got ? got->dump() : "");
        } else {
            // Has to be an ASSERT, since the next check dereferences `got`.
            ASSERT_TRUE(got) << "request " << n;
            EXPECT_EQ(got->value("which", ""), c.requests[n].answer) << "request " << n;
        }
    }
    // Events may still be on their way when the last reply is in. This waits for at least the
    // expected number, and with 0 expected it passes at once; the further 20 ms of event loop give
    // a surplus event the chance to arrive and break the exact comparison.
    EXPECT_TRUE(QTest::qWaitFor([&] { return events >= c.events; }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(events, c.events);
    EXPECT_TRUE(m_daemon.awaitLaunches(c.launches));
    channel.stop();
}

// The case names become test names, so each must be unique and made of letters, digits or
// underscores only.
INSTANTIATE_TEST_SUITE_P(HelperChannel,
    ChannelExchange,
    testing::ValuesIn(kExchanges),
    [](const testing::TestParamInfo<ExchangeCase> &info) { return std::string(info.param.name); });

class ChannelTest : public RuzodaTest
{
protected:
    // Declared before the channel that points to it, so it is destroyed after it.
    QObject m_context;
    HelperChannel m_channel { &m_context };

    ~ChannelTest() override
    {
        // Runs before the members and the base fixture are destroyed, so the daemon is stopped
        // while the channel and the fake still exist. Some tests have already called stop() or
        // never had a daemon, so stop() must put up with both.
        m_channel.stop();
    }
};

TEST_F(ChannelTest, RepliesAreReadOnlyAfterTheWholeRequestLineWasWrittenInOrder)
{
    const auto first = m_channel.send({ { "cmd", "a" }, { "n", 1 } }, 5000ms);
    const auto second = m_channel.send({ { "cmd", "b" }, { "n", 2 } }, 5000ms);
    EXPECT_TRUE(await(first));
    EXPECT_TRUE(await(second));
    const QList<FakeRavelind::Request> written = m_daemon.requests();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].parsed, (json { { "cmd", "a" }, { "n", 1 } }));
    EXPECT_EQ(written[1].parsed, (json { { "cmd", "b" }, { "n", 2 } }));
    // No key or value of this request contains a space, so one found here could only come from the
    // formatting.
    EXPECT_FALSE(written[0].line.contains(u' ')) << "compact JSON";
}

TEST_F(ChannelTest, ARequestThatCannotBeEncodedGetsNoReplyAndNothingIsWritten)
{
    // 0xC3 opens a two-byte UTF-8 sequence and the string ends right after it. nlohmann::json
    // throws when asked to dump such text, and the channel has to turn that into an empty answer.
    const std::string invalidUtf8 = "caf\xC3";
    EXPECT_FALSE(await(m_channel.send({ { "cmd", "clipboard-share" }, { "text", invalidUtf8 } }, 5000ms)));
    EXPECT_TRUE(await(m_channel.send({ { "cmd", "status" } }, 5000ms)));
    // Only the second command arrived: the failed request left no partial line behind and did not
    // block the one after it.
    EXPECT_EQ(m_daemon.commands(), QStringList { u"status"_s });
}

TEST_F(ChannelTest, AMissingOrNotExecutableDaemonGivesNoReplyAndStartsNothing)
{
    for (const bool remove : { true, false }) {
        SCOPED_TRACE(remove ? "missing" : "not executable");
        if (remove)
            m_daemon.remove();
        else {
            // The first pass removed the daemon, so a new fake is made over the same bundle before
            // its permission is taken away. This is why the removal comes first.
            FakeRavelind again(m_bundle);
            again.makeNotExecutable();
        }
        EXPECT_FALSE(HelperChannel::locateDaemon());
        EXPECT_FALSE(await(m_channel.send({ { "cmd", "status" } }, 5000ms)));
        EXPECT_EQ(m_channel.daemonProcessId(), 0);
    }
    EXPECT_TRUE(m_daemon.launches().isEmpty());
}

TEST_F(ChannelTest, AReplyWithNoRequestPendingIsDropped)
{
    m_daemon.setScript({ { "atStart", { R"({"ok":true,"which":"stray"})" } } });
    // Launches without a request, so the stray line comes while nothing is pending. If send() did
    // the launching, the stray could be read as the answer to that request.
    m_channel.ensureRunning();
    ASSERT_TRUE(m_daemon.awaitLaunches(1));
    QTest::qWait(100);
    const std::optional<json> got = await(m_channel.send({ { "cmd", "status" } }, 5000ms));
    ASSERT_TRUE(got);
    // The stray carries "which" and the real answer to "status" does not, so the key tells them
    // apart.
    EXPECT_FALSE(got->contains("which"));
}

TEST_F(ChannelTest, TheOldDaemonsEndDoesNotFailARequestWrittenToTheNewOne)
{
    // The 300 ms delay keeps the request pending while the old daemon is ending, the moment at
    // which that end could wrongly fail it.
    m_daemon.setScript({ { "replies", { { "slow", { replyStep("new", { { "delayMs", 300 } }) } } } } });
    m_channel.ensureRunning();
    ASSERT_TRUE(m_daemon.awaitLaunches(1));
    const QFuture<void> restarted = m_channel.restartQueued();
    // Sent without waiting for the restart, so the request is queued behind it and belongs to the
    // new daemon.
    const auto answer = m_channel.send({ { "cmd", "slow" } }, 5000ms);
    await(restarted);
    const std::optional<json> got = await(answer);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value("which", ""), "new");
    ASSERT_TRUE(m_daemon.awaitLaunches(2));
    const QList<FakeRavelind::Launch> launches = m_daemon.launches();
    // The old daemon ends, told to terminate or (when its closed input reached it first) at the
    // end of its input; the new one is never told.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const auto exits = m_daemon.exits();
        return !FakeRavelind::running(launches[0].pid)
            && std::any_of(exits.cbegin(), exits.cend(), [&](const auto &exit) { return exit.first == launches[0].pid; });
    }, 30000));
    EXPECT_FALSE(m_daemon.terminateSignals().contains(launches[1].pid));
    // Both daemons were launched under the same script, so the answer "new" alone does not prove
    // which one gave it; the process id does.
    EXPECT_EQ(m_daemon.requests().last().pid, launches[1].pid);
}

TEST_F(ChannelTest, RestartIfRunningLaunchesNothingWithoutADaemonAndRestartAlwaysDoes)
{
    m_channel.restartIfRunning();
    EXPECT_TRUE(m_daemon.launches().isEmpty());
    // Starts a daemon even though none is running. From here the launches go 1, 2, 3, and each is
    // awaited so that the next call finds a running daemon to replace.
    m_channel.restart();
    ASSERT_TRUE(m_daemon.awaitLaunches(1, 30000));
    m_channel.restartIfRunning();
    ASSERT_TRUE(m_daemon.awaitLaunches(2, 30000));
    m_channel.restartIfRunning();
    ASSERT_TRUE(m_daemon.awaitLaunches(3, 30000));
    // Both earlier daemons end: told to terminate, or (when the closed input reached one first)
    // at the end of its input.
    const QList<FakeRavelind::Launch> launches = m_daemon.launches();
    const auto ended = [&](qint64 pid) {
        const auto exits = m_daemon.exits();
        return !FakeRavelind::running(pid)
            && std::any_of(exits.cbegin(), exits.cend(), [&](const auto &exit) { return exit.first == pid; });
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended(launches[0].pid) && ended(launches[1].pid); }, 30000));
    EXPECT_TRUE(FakeRavelind::running(launches[2].pid));
}

TEST_F(ChannelTest, StopEndsTheInputAndTheDaemonLeavesAtOnce)
{
    m_channel.ensureRunning();
    // Read with no event loop turn in between, so ensureRunning() must have started the process by
    // the time it returns.
    const qint64 pid = m_channel.daemonProcessId();
    ASSERT_GT(pid, 0);
    QElapsedTimer timer;
    timer.start();
    m_channel.stop();
    // Below the 1500 ms grace that the next test passes in: stop() has to return when the daemon
    // leaves, not sit out a grace of that length.
    EXPECT_LT(timer.elapsed(), 1400);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !FakeRavelind::running(pid); }, 5000));
    EXPECT_EQ(m_channel.daemonProcessId(), 0);
}

TEST_F(ChannelTest, StopWaitsTheGraceForADaemonIgnoringTerminateAndNeverKillsIt)
{
    // With both the signal and the end of input ignored, nothing but the grace can end the wait in
    // stop().
    m_daemon.setScript({ { "ignoreTerm", true }, { "ignoreEof", true } });
    m_channel.ensureRunning();
    ASSERT_TRUE(m_daemon.awaitLaunches(1));
    const qint64 pid = m_channel.daemonProcessId();
    ASSERT_GT(pid, 0);
    QElapsedTimer timer;
    timer.start();
    m_channel.stop(1500ms);
    const qint64 waited = timer.elapsed();
    // 50 ms under the grace, to allow for timer inaccuracy.
    EXPECT_GE(waited, 1450);
    EXPECT_LT(waited, 3000);
    EXPECT_TRUE(FakeRavelind::running(pid));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_daemon.terminateSignals().size() == 1; }, 2000));
    // stop() leaves this daemon running by design, so the test has to end it itself.
    EXPECT_TRUE(m_daemon.kill(pid));
}

// One launch: the settings stored, the variables the application itself was started with, and what
// the daemon must then see.
struct EnvironmentCase {
    const char *name;
    std::vector<std::pair<const char *, QVariant>> defaults;
    std::vector<std::pair<const char *, const char *>> inherited;
    // Expected value per variable; null: not in the environment.
    std::vector<std::pair<const char *, const char *>> expected;
};

// The two switches read their stored value differently. Auto-detection is on unless a real false
// is stored, so the text "no" still gives "1"; local-only needs a real true, so the number 1 gives
// nothing. A setting that is off adds no variable but does not remove one either, which is why an
// inherited value survives.
const std::vector<EnvironmentCase> kEnvironments = {
    { "NothingStored",
        {},
        {},
        { { "RUZODA_AUTODETECT", "1" }, { "RUZODA_LOCAL_ONLY", nullptr }, { "RUZODA_DEBUG", nullptr } } },
    { "AutoDetectStoredFalseAddsNothingAndAnInheritedValueStays",
        { { "RuzodaAutoDetect", false } },
        { { "RUZODA_AUTODETECT", "inherited" } },
        { { "RUZODA_AUTODETECT", "inherited" } } },
    { "AutoDetectStoredFalse", { { "RuzodaAutoDetect", false } }, {}, { { "RUZODA_AUTODETECT", nullptr } } },
    { "AutoDetectStoredTrue", { { "RuzodaAutoDetect", true } }, {}, { { "RUZODA_AUTODETECT", "1" } } },
    { "AutoDetectStoredAsTextCountsAsOn", { { "RuzodaAutoDetect", u"no"_s } }, {}, { { "RUZODA_AUTODETECT", "1" } } },
    { "LocalOnlyTrue", { { "RuzodaLocalNetworkOnly", true } }, {}, { { "RUZODA_LOCAL_ONLY", "1" } } },
    { "LocalOnlyFalse", { { "RuzodaLocalNetworkOnly", false } }, {}, { { "RUZODA_LOCAL_ONLY", nullptr } } },
    { "LocalOnlyAsNumberIsNotTrue", { { "RuzodaLocalNetworkOnly", 1 } }, {}, { { "RUZODA_LOCAL_ONLY", nullptr } } },
    { "DebugOffKeepsAnInheritedOne",
        { { "RuzodaDebugActive", false } },
        { { "RUZODA_DEBUG", "1" } },
        { { "RUZODA_DEBUG", "1" } } },
    { "DebugOn", { { "RuzodaDebugActive", true } }, {}, { { "RUZODA_DEBUG", "1" } } },
};

void PrintTo(const EnvironmentCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChannelEnvironment : public RuzodaTest, public testing::WithParamInterface<EnvironmentCase>
{
};

TEST_P(ChannelEnvironment, Launch)
{
    const EnvironmentCase &c = GetParam();
    ScopedEnvironment env;
    // Cleared first, so that a variable set in the shell running the tests cannot decide a case.
    // The case's own inherited values must follow, or they would be wiped as well.
    for (const char *name : { "RUZODA_AUTODETECT", "RUZODA_LOCAL_ONLY", "RUZODA_DEBUG" })
        env.unset(name);
    for (const auto &[name, value] : c.inherited)
        env.set(name, QString::fromUtf8(value));
    for (const auto &[key, value] : c.defaults)
        ASSERT_TRUE(UserDefaults::shared().setValue(QString::fromUtf8(key), value));
    QObject context;
    HelperChannel channel(&context);
    channel.ensureRunning();
    ASSERT_TRUE(m_daemon.awaitLaunches(1));
    const QList<FakeRavelind::Launch> launches = m_daemon.launches();
    const json &got = launches[0].env;
    EXPECT_EQ(got.value("RUZODA_STATE_DIR", ""), (m_home.path() + u"/.velmora/state/ruzoda"_s).toStdString());
    // Taken from the bundle's property list: the last test replaces that list with one lacking the
    // version and gets "dev".
    EXPECT_EQ(got.value("RUZODA_APP_VERSION", ""), "4.2.0");
    EXPECT_FALSE(got.contains("RUZODA_PRODUCT"));
    for (const auto &[name, value] : c.expected) {
        // A null expectation means the variable must not exist at all, which differs from being
        // empty. For the others, "<absent>" makes a missing variable fail with a readable value.
        if (value)
            EXPECT_EQ(got.value(name, "<absent>"), value) << name;
        else
            EXPECT_FALSE(got.contains(name)) << name;
    }
    channel.stop();
}

INSTANTIATE_TEST_SUITE_P(HelperChannel,
    ChannelEnvironment,
    testing::ValuesIn(kEnvironments),
    [](const testing::TestParamInfo<EnvironmentCase> &info) { return std::string(info.param.name); });

TEST_F(ChannelTest, ABundleWithoutAShortVersionAnnouncesDev)
{
    // Replaces the whole list, leaving a name but no version, and has to happen before the launch
    // that reads it.
    m_bundle.writeInfoPlist(u"<key>CFBundleName</key><string>Velmora</string>"_s);
    m_channel.ensureRunning();
    ASSERT_TRUE(m_daemon.awaitLaunches(1));
    EXPECT_EQ(m_daemon.launches()[0].env.value("RUZODA_APP_VERSION", ""), "dev");
}

} // namespace
