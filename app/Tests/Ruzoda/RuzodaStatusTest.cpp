// The status refresh against the scripted daemon: how a reply becomes statuses, devices, link
// events and health on a stepped clock, the in-flight actions and their texts, and the one
// refresh at a time.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include "Platform/UserDefaults.h"
#include "Ruzoda/HelperChannel.h"
#include "RuzodaFixture.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// P1 as it was remembered earlier. Tests write it before makeManager, so the manager knows this
// device before the first reply.
const QByteArray kOneDevice = R"([{"peer":"P1","name":"Studio","addedAt":800000000,"readWrite":false}])";

class RuzodaStatusTest : public RuzodaTest
{
protected:
    // The status replies in order (the last repeats); sharing requests answer ok.
    void statusReplies(const std::vector<json> &replies)
    {
        json steps = json::array();
        for (const json &r : replies)
            steps.push_back({ { "reply", reply(r) } });
        m_daemon.setScript({ { "replies", { { "status", steps } } } });
    }

    static json device(const char *peer, bool connected, json more = json::object())
    {
        json d = { { "peer", peer }, { "name", "Studio" }, { "connected", connected } };
        for (auto &[k, v] : more.items())
            d[k] = v;
        return d;
    }

    QList<RuzodaManager::ActivityEvent::Kind> linkEvents(const RuzodaManager &m) const
    {
        // The whole log is taken, not a selection, in its own order with the oldest event first.
        QList<RuzodaManager::ActivityEvent::Kind> kinds;
        for (const auto &e : m.activityLog())
            kinds << e.kind;
        return kinds;
    }

    double unixNow() const
    {
        // Taken from the stepped clock, in seconds with the milliseconds as fraction, so
        // heartbeats built from it age when step() is called and not while the test runs.
        return double(m_now.toMSecsSinceEpoch()) / 1000.0;
    }
};

using Kind = RuzodaManager::ActivityEvent::Kind;

TEST_F(RuzodaStatusTest, AReplyIsAppliedStepByStep)
{
    writeState(u"ruzoda-devices.json"_s, kOneDevice);
    // Three replies, three phases. The first brings a known device, a new one and one with an
    // empty peer; the second has P1 down, P2 gone and a paused that is text; the third has no
    // devices key.
    statusReplies({ { { "devices",
                          { device("P1", true, { { "name", "" }, { "totalIn", 12.9 } }), device("P2", true),
                              device("", false) } },
                        { "paused", true }, { "rateIn", 900 }, { "rateOut", 300 } },
        { { "devices", { device("P1", false) } }, { "paused", "yes" } }, json::object() });
    RuzodaManager &manager = makeManager();
    QSignalSpy devices(&manager, &RuzodaManager::devicesChanged);
    await(manager.refreshStatus());

    // A: every entry, in reply order; an empty name reads "Device"; an empty peer stays listed.
    ASSERT_EQ(manager.statuses().size(), 3);
    EXPECT_EQ(manager.statuses()[0].name, u"Device"_s);
    // 12.9 is cut to 12, not rounded to 13.
    EXPECT_EQ(manager.statuses()[0].totalIn, 12);
    EXPECT_EQ(manager.statuses()[2].peer, QString());
    // B: P2 is remembered, under its status's name; the empty peer is not; the file is rewritten.
    ASSERT_EQ(manager.devices().size(), 2);
    EXPECT_EQ(manager.devices()[0].name, u"Studio"_s) << "a known device keeps its name";
    EXPECT_EQ(manager.devices()[1].peer, u"P2"_s);
    EXPECT_FALSE(manager.devices()[1].readWrite);
    EXPECT_EQ(devices.size(), 1);
    EXPECT_TRUE(readState(u"ruzoda-devices.json"_s).contains("\"P2\""));
    // D: the first refresh logs a connected event for each connected device.
    EXPECT_EQ(linkEvents(manager), (QList<Kind> { Kind::Connected, Kind::Connected }));
    // G: new links are live for their first 65 seconds.
    EXPECT_TRUE(manager.statuses()[0].linkReady);
    EXPECT_FALSE(manager.statuses()[2].linkReady);
    // J, K.
    EXPECT_TRUE(manager.userPaused());
    // 900 in and 300 out give 900: the two rates are not added up to 1200.
    EXPECT_EQ(manager.transferRate(), 900);

    // P1 goes down, P2 vanishes: one disconnected event (none for the vanished one).
    await(manager.refreshStatus());
    EXPECT_EQ(linkEvents(manager), (QList<Kind> { Kind::Connected, Kind::Connected, Kind::Disconnected }));
    EXPECT_TRUE(manager.userPaused()) << "a paused that is no Boolean keeps the value";
    // The second reply carries no rates, and the old 900 is not kept.
    EXPECT_EQ(manager.transferRate(), 0);
    EXPECT_EQ(manager.devices().size(), 2) << "devices are never removed by a refresh";

    // No devices at all: statuses empty, nothing logged.
    await(manager.refreshStatus());
    EXPECT_TRUE(manager.statuses().isEmpty());
    EXPECT_EQ(manager.activityLog().size(), 3);
}

struct BadReplyCase {
    const char *name;
    json script;
};

// The first two rows list a device X, so applying them by mistake would show in the statuses. An
// ok that is the text "true" counts as a refusal like false, and silence or a daemon that exits
// must leave the state alone as well.
const std::vector<BadReplyCase> kBadReplies = {
    { "NotOk", { { "status", { { { "reply", { { "ok", false }, { "devices", json::array({ { { "peer", "X" } } }) } } } } } } } },
    { "OkAsText", { { "status", { { { "reply", { { "ok", "true" }, { "devices", json::array({ { { "peer", "X" } } }) } } } } } } } },
    { "NoReply", { { "status", { { { "noReply", true } } } } } },
    { "DaemonDies", { { "status", { { { "noReply", true }, { "exit", 1 } } } } } },
};

void PrintTo(const BadReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class BadStatusReplies : public RuzodaStatusTest, public testing::WithParamInterface<BadReplyCase>
{
};

TEST_P(BadStatusReplies, ChangeNothing)
{
    writeState(u"ruzoda-devices.json"_s, kOneDevice);
    m_daemon.setScript({ { "replies", GetParam().script } });
    RuzodaManager &manager = makeManager();
    manager.beginInFlight(RuzodaManager::RuzodaAction::Disconnect, u"P1"_s);
    // 30 seconds is past the 25 an action may last, so the next applied reply would drop the
    // marker. That it is still there in the end shows that no reply was applied.
    step(30);
    QSignalSpy statuses(&manager, &RuzodaManager::statusesChanged);
    // A time limit shorter than the reply wait would be: the NoReply row waits the 8 s limit.
    await(manager.refreshStatus(), 15000);
    EXPECT_EQ(statuses.size(), 0);
    EXPECT_TRUE(manager.statuses().isEmpty());
    EXPECT_EQ(manager.devices().size(), 1);
    EXPECT_TRUE(manager.inFlight().count(u"P1"_s)) << "in-flight actions expire only when a reply is applied";
}

INSTANTIATE_TEST_SUITE_P(RuzodaStatus, BadStatusReplies, testing::ValuesIn(kBadReplies),
    [](const testing::TestParamInfo<BadReplyCase> &info) { return std::string(info.param.name); });

TEST_F(RuzodaStatusTest, ADevicesListWithOneElementThatIsNoObjectReadsAsNone)
{
    // The 7 spoils the whole list, P1 included, and P1 is not remembered either. The state files
    // are read differently: there a bad entry is dropped alone.
    statusReplies({ { { "devices", json::array({ device("P1", true), 7 }) } } });
    RuzodaManager &manager = makeManager();
    await(manager.refreshStatus());
    EXPECT_TRUE(manager.statuses().isEmpty());
    EXPECT_TRUE(manager.devices().isEmpty());
}

// One connect marker's text and health after the link has been up for `upFor` seconds, with
// a heartbeat `beatAge` seconds old (none when negative).
struct HealthCase {
    const char *name;
    double upFor;
    double beatAge;
    bool linkReady;
    QString text; // the connect marker's text after the refresh, or "" when it cleared
};

// Past 65 seconds a link needs a heartbeat younger than 65 seconds to count as live; one exactly
// 65 old is too old. With no heartbeat at all the marker waits for the other device, with a stale
// one it says the link is being secured, and on a live link it clears.
const std::vector<HealthCase> kHealth = {
    { "NewWithoutHeartbeat", 30, -1, true, QString() },
    { "OldWithoutHeartbeat", 70, -1, false, u"Waiting for the other device…"_s },
    { "OldWithAStaleHeartbeat", 70, 80, false, u"Securing the link…"_s },
    { "OldWithAFreshHeartbeat", 70, 10, true, QString() },
    { "HeartbeatJustTooOld", 70, 65, false, u"Securing the link…"_s },
};

void PrintTo(const HealthCase &c, std::ostream *os)
{
    *os << c.name;
}

class LinkHealth : public RuzodaStatusTest, public testing::WithParamInterface<HealthCase>
{
};

TEST_P(LinkHealth, OnASteppedClock)
{
    const HealthCase &c = GetParam();
    writeState(u"ruzoda-devices.json"_s, kOneDevice);
    // The beat is worked out before the clock moves, for the moment after it has. With upFor 70
    // and beatAge 10 it is set to now plus 60, which is 10 seconds old once step() has added 70. A
    // negative age sends 0, which reads as no heartbeat.
    const double beat = c.beatAge < 0 ? 0 : unixNow() + c.upFor - c.beatAge;
    statusReplies({ { { "devices", { device("P1", true) } } },
        { { "devices", { device("P1", true, { { "lastBeat", beat } }) } } } });
    RuzodaManager &manager = makeManager();
    await(manager.refreshStatus());
    ASSERT_TRUE(manager.device(u"P1"_s));
    EXPECT_TRUE(manager.device(u"P1"_s)->linkReady);
    // Up time counts from the refresh that first saw the link, so the step has to come after it.
    step(c.upFor);
    // A connect marker begun on a live link reads "Connected" until the refresh settles it.
    manager.beginInFlight(RuzodaManager::RuzodaAction::Connect, u"P1"_s);
    EXPECT_EQ(manager.statusText(u"P1"_s), u"Connected"_s);
    await(manager.refreshStatus());
    EXPECT_EQ(manager.device(u"P1"_s)->linkReady, c.linkReady);
    // A settled marker has no text, and value_or turns that into the empty string the table uses
    // for cleared.
    EXPECT_EQ(manager.statusText(u"P1"_s).value_or(QString()), c.text);
}

INSTANTIATE_TEST_SUITE_P(RuzodaStatus, LinkHealth, testing::ValuesIn(kHealth),
    [](const testing::TestParamInfo<HealthCase> &info) { return std::string(info.param.name); });

// The text of each action for a device's status before the refresh that settles it.
struct TextCase {
    const char *name;
    RuzodaManager::RuzodaAction action;
    json status; // the device's entry; null: none
    // Sent as the paused of the reply as a whole, apart from the paused a device may report for
    // itself.
    bool userPaused;
    QString text;
};

// Without a status, disconnecting already reads as done while connecting still reads as under way.
// Pausing is done once the device reports itself paused, and resuming is not done while this Mac
// is paused. A missing connected or paused key reads as false.
const std::vector<TextCase> kTexts = {
    { "ConnectWithoutStatus", RuzodaManager::RuzodaAction::Connect, nullptr, false, u"Connecting…"_s },
    { "ConnectNotConnected", RuzodaManager::RuzodaAction::Connect, { { "peer", "P1" } }, false, u"Connecting…"_s },
    { "DisconnectConnected", RuzodaManager::RuzodaAction::Disconnect, { { "peer", "P1" }, { "connected", true } },
        false, u"Disconnecting…"_s },
    { "DisconnectWithoutStatus", RuzodaManager::RuzodaAction::Disconnect, nullptr, false, u"Disconnected"_s },
    { "PauseNotYet", RuzodaManager::RuzodaAction::Pause, { { "peer", "P1" } }, false, u"Pausing…"_s },
    { "PauseTheDevicePaused", RuzodaManager::RuzodaAction::Pause, { { "peer", "P1" }, { "paused", true } }, false,
        u"Paused"_s },
    { "ResumeWhileThisMacPauses", RuzodaManager::RuzodaAction::Resume, { { "peer", "P1" } }, true, u"Resuming…"_s },
    { "ResumeDone", RuzodaManager::RuzodaAction::Resume, nullptr, false, u"Resumed"_s },
    { "Forget", RuzodaManager::RuzodaAction::Forget, nullptr, false, u"Forgetting…"_s },
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}

class ActionTexts : public RuzodaStatusTest, public testing::WithParamInterface<TextCase>
{
};

TEST_P(ActionTexts, BeforeSettling)
{
    const TextCase &c = GetParam();
    json devices = json::array();
    if (!c.status.is_null())
        devices.push_back(c.status);
    statusReplies({ { { "devices", devices }, { "paused", c.userPaused } } });
    RuzodaManager &manager = makeManager();
    // The status is in place before the action begins; a refresh after it could settle the action
    // and take the text away.
    await(manager.refreshStatus());
    EXPECT_FALSE(manager.statusText(u"P1"_s)) << "no action, no text";
    manager.beginInFlight(c.action, u"P1"_s);
    EXPECT_EQ(manager.statusText(u"P1"_s), c.text);
}

INSTANTIATE_TEST_SUITE_P(RuzodaStatus, ActionTexts, testing::ValuesIn(kTexts),
    [](const testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

TEST_F(RuzodaStatusTest, AnActionExpiresAfterItsLimitAndASecondOneRestartsTheClock)
{
    writeState(u"ruzoda-devices.json"_s, kOneDevice);
    // P1 stays down in the repeated reply, so connecting is never settled and just the clock can
    // end an action.
    statusReplies({ { { "devices", { device("P1", false) } } } });
    RuzodaManager &manager = makeManager();
    manager.beginInFlight(RuzodaManager::RuzodaAction::Connect, u"P1"_s);
    await(manager.refreshStatus());
    ASSERT_EQ(manager.inFlight().at(u"P1"_s), RuzodaManager::RuzodaAction::Connect);
    // The clock stands at 20 when Pause replaces Connect and at 40 at the next refresh. Counted
    // from Connect that would be past 25, but Pause is 20 old and stays. Another 5.5 make it 25.5,
    // and the refresh drops it.
    step(20);
    // Replacing the action restarts its 25 seconds.
    manager.beginInFlight(RuzodaManager::RuzodaAction::Pause, u"P1"_s);
    step(20);
    await(manager.refreshStatus());
    ASSERT_EQ(manager.inFlight().count(u"P1"_s), 1u);
    EXPECT_EQ(manager.inFlight().at(u"P1"_s), RuzodaManager::RuzodaAction::Pause);
    step(5.5);
    await(manager.refreshStatus());
    EXPECT_TRUE(manager.inFlight().empty());
    EXPECT_FALSE(manager.statusText(u"P1"_s));
}

TEST_F(RuzodaStatusTest, TheInFlightPollRefreshesUntilTheActionSettles)
{
    writeState(u"ruzoda-devices.json"_s, kOneDevice);
    // Connected for two replies, then down.
    statusReplies({ { { "devices", { device("P1", true) } } }, { { "devices", { device("P1", true) } } },
        { { "devices", { device("P1", false) } } } });
    RuzodaManager &manager = makeManager();
    manager.beginInFlight(RuzodaManager::RuzodaAction::Disconnect, u"P1"_s);
    // No refresh is called here, so the requests come from the poll that beginInFlight started;
    // the third reply shows P1 down and settles the action.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.inFlight().empty(); }, 10000));
    EXPECT_EQ(m_daemon.commands().count(u"status"_s), 3);
    // Real time is spent here: a poll still running would send a fourth status, which the script
    // would answer with its last reply.
    QTest::qWait(1200);
    EXPECT_EQ(m_daemon.commands().count(u"status"_s), 3) << "the poll ends with the last action";
}

TEST_F(RuzodaStatusTest, PauseIsSettledByTheFirstReplyAndResumeWaitsForTheDevice)
{
    writeState(u"ruzoda-devices.json"_s, kOneDevice);
    // The first reply confirms the pause. In the second this Mac is no longer paused but the
    // device still is, which keeps Resume waiting, and the third reports neither as paused.
    statusReplies({ { { "devices", { device("P1", true, { { "paused", true } }) } }, { "paused", true } },
        { { "devices", { device("P1", true, { { "paused", true } }) } } },
        { { "devices", { device("P1", true) } } } });
    RuzodaManager &manager = makeManager();
    const RuzodaManager::Device studio = manager.devices().first();
    manager.pauseSharing(studio);
    EXPECT_TRUE(manager.userPaused());
    EXPECT_EQ(manager.statusText(u"P1"_s), u"Paused"_s) << "this Mac pauses at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.inFlight().empty(); }, 10000));
    ASSERT_FALSE(manager.activityLog().isEmpty());
    EXPECT_EQ(manager.activityLog().first().kind, Kind::Paused);
    EXPECT_EQ(manager.activityLog().first().text, u"Paused sharing — data out stopped, link kept warm"_s);
    EXPECT_TRUE(m_daemon.commands().contains(u"pause"_s));

    manager.resumeSharing(studio);
    EXPECT_FALSE(manager.userPaused());
    EXPECT_EQ(manager.statusText(u"P1"_s), u"Resuming…"_s) << "the device still reports itself paused";
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.inFlight().empty(); }, 10000));
    EXPECT_EQ(manager.device(u"P1"_s)->paused, false);
    EXPECT_EQ(manager.activityLog().last().text, u"Resumed sharing"_s);
    EXPECT_TRUE(m_daemon.commands().contains(u"resume"_s));
}

TEST_F(RuzodaStatusTest, ClipboardPeersAndKeepConnectedMinutesArePersisted)
{
    RuzodaManager &manager = makeManager();
    // P1 is switched on and off again, P2 stays on, so P2 alone must be left both in memory and in
    // the stored list.
    manager.setClipboardSharing(u"P1"_s, true);
    manager.setClipboardSharing(u"P2"_s, true);
    manager.setClipboardSharing(u"P1"_s, false);
    EXPECT_EQ(manager.clipboardPeers(), std::set<QString> { u"P2"_s });
    EXPECT_EQ(UserDefaults::shared().value(u"RuzodaClipboardPeers"_s).toStringList(), QStringList { u"P2"_s });
    // Negative minutes are raised to 0, and the stored value is the corrected one: -5 is kept as
    // 0, while 15 passes unchanged.
    for (const auto &[given, kept] : std::vector<std::pair<int, int>> { { -5, 0 }, { 0, 0 }, { 15, 15 } }) {
        SCOPED_TRACE(given);
        manager.setKeepConnectedMinutes(given);
        EXPECT_EQ(manager.keepConnectedMinutes(), kept);
        EXPECT_EQ(UserDefaults::shared().value(u"RuzodaKeepConnectedMinutes"_s).toInt(), kept);
    }
}

// A daemon that answers every status only after its time limit: however often callers ask,
// only one refresh waits behind the running one.
TEST_F(RuzodaStatusTest, CallersAtSeveralRatesNeverQueueMoreThanOneRefresh)
{
    m_daemon.setScript({ { "replies", { { "status", { { { "delayMs", 1200 } } } } } } });
    RuzodaManager &manager = makeManager();
    manager.channel().ensureRunning();
    QList<QFuture<void>> callers;
    int ticks = 0;
    // Declared after the list and the counter that their handlers change, so the timers are
    // destroyed first.
    QTimer fast;
    QTimer slow;
    QObject::connect(&fast, &QTimer::timeout, [&] { callers << manager.refreshStatus(); ++ticks; });
    QObject::connect(&slow, &QTimer::timeout, [&] { callers << manager.refreshStatus(); });
    QElapsedTimer calling;
    calling.start();
    fast.start(70);
    slow.start(200);
    // 40 ticks of 70 ms take about 2.8 s, in which the slow timer adds about 14 calls; together
    // that passes the 50 asked for at the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 40; }, 20000));
    fast.stop();
    slow.stop();
    // Used below in an integer division: 2800 ms of calling gives 2800 / 1200 = 2, so at most 4
    // requests may be counted for 50 calls or more. The 2 added leaves room for the refresh cut
    // off by the division and the one waiting.
    const qint64 calledFor = calling.elapsed();
    const int asked = m_daemon.commands().count(u"status"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::all_of(callers.cbegin(), callers.cend(), [](const QFuture<void> &f) { return f.isFinished(); });
    }, 20000));
    // Once the callers stop, at most the one waiting refresh is still to come.
    EXPECT_LE(m_daemon.commands().count(u"status"_s), asked + 1);
    // Refreshes follow each other, each at least 1.2 s: not one per call.
    EXPECT_LE(m_daemon.commands().count(u"status"_s), calledFor / 1200 + 2)
        << m_daemon.commands().join(u' ').toStdString();
    // Guards the two limits above: with few calls they would hold without proving anything.
    EXPECT_GE(callers.size(), 50);
}

} // namespace
