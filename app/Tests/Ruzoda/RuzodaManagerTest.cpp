/*
 * Runs a whole manager against the scripted daemon and checks its life from launch to stop. Most
 * tests follow one pattern: write the device file, defaults and daemon script, make the manager,
 * call it, then compare its state with the commands the daemon recorded. Order matters in that
 * pattern, since a manager takes its starting values from what is stored when it is made.
 * Deadlines are computed from the stepped clock, but timers and waits run in real time, so timing
 * checks use a real timer with some slack.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>

#include "CollabSync/SyncPair.h"
#include "CollabSync/SyncPairStore.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/UserDefaults.h"
#include "Ruzoda/HelperChannel.h"
#include "RuzodaFixture.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// The peer is the same as in connectedStatus, so a remembered device and a reported one can be
// matched.
const QByteArray kOneDevice = R"([{"peer":"P1","name":"Studio","addedAt":800000000,"readWrite":false}])";

// The outer braces make this a list holding one device object, the shape of the devices key in a
// status reply.
json connectedStatus()
{
    return { { { "peer", "P1" }, { "name", "Studio" }, { "connected", true } } };
}

class RuzodaManagerTest : public RuzodaTest
{
protected:
    // Scripts one reply for a command and fills in the always-present keys through reply, whereas
    // onceReplying sends just the fields it is given. The daemon goes on giving this reply when
    // asked again, which the polling checks rely on.
    static json once(json replyFields)
    {
        return json::array({ { { "reply", reply(std::move(replyFields)) } } });
    }
};

// A home without a device file must stay quiet: neither the launch step nor the timer may start a
// daemon. The options are filled by hand because makeManager does not set a status interval.
TEST_F(RuzodaManagerTest, AFirstLaunchWithoutDevicesStartsNoDaemonAndTheStatusTimerSendsNothing)
{
    RuzodaManager::Options options;
    options.clock = [this] {
        return now();
    };
    options.manifest = [] {
        return std::optional<ManifestV2>();
    };
    options.statusInterval = std::chrono::milliseconds(20);
    m_manager = std::make_unique<RuzodaManager>(options);
    m_manager->startIfPaired();
    // At 20 ms an interval, this leaves room for about seven ticks, each of which would show as a
    // launch if it sent a request.
    QTest::qWait(150);
    EXPECT_TRUE(m_manager->devices().isEmpty());
    EXPECT_TRUE(m_daemon.launches().isEmpty());
    EXPECT_EQ(m_manager->channel().daemonProcessId(), 0);
}

// Making the manager only reads the device file; startIfPaired is the step that launches. The
// request list stays empty because the launch needs no command to trigger it.
TEST_F(RuzodaManagerTest, WithARememberedDeviceTheDaemonStartsAtLaunchWithoutARequest)
{
    writeState(u"ruzoda-devices.json"_s, kOneDevice);
    RuzodaManager &manager = makeManager();
    ASSERT_EQ(manager.devices().size(), 1);
    EXPECT_EQ(manager.devices()[0].name, u"Studio"_s);
    EXPECT_TRUE(m_daemon.launches().isEmpty()) << "creation starts nothing";
    manager.startIfPaired();
    EXPECT_TRUE(m_daemon.awaitLaunches(1));
    EXPECT_TRUE(m_daemon.requests().isEmpty());
}

// The raw values stored before a manager is made, and what its getters must then return. Values
// are variants so that a row can store the wrong type on purpose.
struct DefaultsCase {
    const char *name;
    std::vector<std::pair<const char *, QVariant>> stored;
    bool autoDetect;
    bool localOnly;
    int keepMinutes;
    std::set<QString> clipboardPeers;
};

// A value of the wrong type counts as absent, so the default applies: on for auto-detect, off for
// local-only, 0 for minutes. That is why auto-detect stored as the text "false" or the number 0
// still reads as on. In a peer list only the text entries survive, so A, 3, B gives A and B, while
// a bare text instead of a list gives none.
const std::vector<DefaultsCase> kDefaults = {
    { "Absent", {}, true, false, 0, {} },
    { "StoredFalse", { { "RuzodaAutoDetect", false }, { "RuzodaLocalNetworkOnly", true } }, false, true, 0, {} },
    { "AutoDetectAsTextIsOn", { { "RuzodaAutoDetect", u"false"_s } }, true, false, 0, {} },
    { "AutoDetectAsNumberIsOn", { { "RuzodaAutoDetect", 0 } }, true, false, 0, {} },
    { "LocalOnlyAsTextIsOff", { { "RuzodaLocalNetworkOnly", u"true"_s } }, true, false, 0, {} },
    { "MinutesAndPeers",
        { { "RuzodaKeepConnectedMinutes", 15 }, { "RuzodaClipboardPeers", QVariantList { u"A"_s, 3, u"B"_s } } },
        true,
        false,
        15,
        { u"A"_s, u"B"_s } },
    { "MinutesAsTextAndPeersAsText",
        { { "RuzodaKeepConnectedMinutes", u"many"_s }, { "RuzodaClipboardPeers", u"A"_s } },
        true,
        false,
        0,
        {} },
};

void PrintTo(const DefaultsCase &c, std::ostream *os)
{
    *os << c.name;
}

class ManagerDefaults : public RuzodaTest, public testing::WithParamInterface<DefaultsCase>
{
};

TEST_P(ManagerDefaults, StartValues)
{
    const DefaultsCase &c = GetParam();
    for (const auto &[key, value] : c.stored)
        ASSERT_TRUE(UserDefaults::shared().setValue(QString::fromUtf8(key), value));
    RuzodaManager &manager = makeManager();
    EXPECT_EQ(manager.autoDetect(), c.autoDetect);
    EXPECT_EQ(manager.localNetworkOnly(), c.localOnly);
    EXPECT_EQ(manager.keepConnectedMinutes(), c.keepMinutes);
    EXPECT_EQ(manager.clipboardPeers(), c.clipboardPeers);
    // This holds in the 15-minute row too: a deadline needs a connected device, and no status has
    // been read yet.
    EXPECT_FALSE(manager.autoDisconnectAt());
    EXPECT_FALSE(manager.sharingCode());
}

INSTANTIATE_TEST_SUITE_P(
    RuzodaManager, ManagerDefaults, testing::ValuesIn(kDefaults), [](const testing::TestParamInfo<DefaultsCase> &info) {
        return std::string(info.param.name);
    });

// One daemon script for openSharing with the state it must leave behind. The command list is
// exact, so it also shows where the manager stops asking.
struct OpenSharingCase {
    const char *name;
    json script; // replies; null: no daemon at all
    std::optional<QString> shareError;
    std::optional<QString> sharingCode;
    bool pairingOpen;
    QStringList commands;
};

// In the failing rows shareError is set, and nothing is sent after open-sharing. In the others the
// sharing state is read back, and pairingOpen comes from that second reply. Error text from the
// daemon is trimmed and gets a capital first letter, so "  sharing is busy \n" is shown as
// "Sharing is busy"; an empty one is replaced by a general message. A code that is empty or not
// text counts as no code, yet pairing still opens.
std::vector<OpenSharingCase> openSharingCases()
{
    // The commands of a successful run: the opening itself, then the two reads of a sharing
    // refresh.
    const QStringList refreshed { u"open-sharing"_s, u"sharing-status"_s, u"pending-pairings"_s };
    // The same code is in the opening reply and in this status reply, so the refresh confirms it.
    const json open = { { "sharing", true }, { "pairingOpen", true }, { "code", "ABCD-EFGH-JKMN" } };
    return {
        { "NoDaemon", nullptr, u"Couldn't reach the Ruzoda helper."_s, std::nullopt, false, {} },
        { "TheDaemonDiesBeforeReplying",
            { { "open-sharing", { { { "noReply", true }, { "exit", 1 } } } } },
            u"Couldn't reach the Ruzoda helper."_s,
            std::nullopt,
            false,
            { u"open-sharing"_s } },
        { "AnErrorIsTrimmedAndCapitalised",
            { { "open-sharing", { { { "reply", { { "ok", false }, { "error", "  sharing is busy \n" } } } } } } },
            u"Sharing is busy"_s,
            std::nullopt,
            false,
            { u"open-sharing"_s } },
        { "AnEmptyErrorAsksToTryAgain",
            { { "open-sharing", { { { "reply", { { "ok", false }, { "error", "" } } } } } } },
            u"Pairing didn't complete. Please try again."_s,
            std::nullopt,
            false,
            { u"open-sharing"_s } },
        { "ACodeIsShownAndTheSharingStateRead",
            { { "open-sharing", { { { "reply", { { "ok", true }, { "code", "ABCD-EFGH-JKMN" } } } } } },
                { "sharing-status", { { { "reply", open } } } } },
            std::nullopt,
            u"ABCD-EFGH-JKMN"_s,
            true,
            refreshed },
        { "AnEmptyCodeStillOpensPairing",
            { { "open-sharing", { { { "reply", { { "ok", true }, { "code", "" } } } } } },
                { "sharing-status", { { { "reply", { { "ok", true }, { "pairingOpen", true } } } } } } },
            std::nullopt,
            std::nullopt,
            true,
            refreshed },
        { "ACodeOfTheWrongTypeIsIgnored",
            { { "open-sharing", { { { "reply", { { "ok", true }, { "code", 1234 } } } } } },
                { "sharing-status", { { { "reply", { { "ok", true }, { "pairingOpen", true } } } } } } },
            std::nullopt,
            std::nullopt,
            true,
            refreshed },
    };
}

void PrintTo(const OpenSharingCase &c, std::ostream *os)
{
    *os << c.name;
}

class ManagerOpenSharing : public RuzodaTest, public testing::WithParamInterface<OpenSharingCase>
{
};

TEST_P(ManagerOpenSharing, Run)
{
    const OpenSharingCase &c = GetParam();
    // A null script removes the daemon program, so nothing can be launched. That is a different
    // failure from a daemon that starts and dies, though both end in the same message.
    if (c.script.is_null())
        m_daemon.remove();
    else
        m_daemon.setScript({ { "replies", c.script } });
    RuzodaManager &manager = makeManager();
    QSignalSpy pairingOpen(&manager, &RuzodaManager::pairingOpenChanged);
    await(manager.openSharing());
    EXPECT_EQ(manager.shareError(), c.shareError);
    EXPECT_EQ(manager.sharingCode(), c.sharingCode);
    EXPECT_EQ(manager.pairingOpen(), c.pairingOpen);
    EXPECT_EQ(m_daemon.commands(), c.commands);
    // An open pairing is enough to be remembered as sharing: in the two rows without a usable code
    // the status reply has no sharing key at all, and true is still stored.
    if (c.pairingOpen) {
        EXPECT_EQ(UserDefaults::shared().value(u"RuzodaWasSharing"_s), QVariant(true));
    }
}

INSTANTIATE_TEST_SUITE_P(RuzodaManager,
    ManagerOpenSharing,
    testing::ValuesIn(openSharingCases()),
    [](const testing::TestParamInfo<OpenSharingCase> &info) { return std::string(info.param.name); });

TEST_F(RuzodaManagerTest, TheSharingRefreshReadsDevicesAndPendingPairingsLeniently)
{
    scriptReplies(
        { { "sharing-status",
              once({ { "sharing", true },
                  { "code", "C0DE-C0DE-C0DE" },
                  { "shareDevices",
                      { { { "peer", "P1" },
                            { "name", "" },
                            { "folders", { { { "path", "/home/u/Projects/" } }, { { "name", "no path" } }, 7 } } },
                          { { "name", "no peer" } },
                          "text" } } }) },
            { "pending-pairings",
                once({ { "pending", { { { "id", "Q" }, { "sas", "123456" } }, { { "name", "no id" } } } } }) } });
    RuzodaManager &manager = makeManager();
    await(manager.refreshSharing());
    ASSERT_EQ(manager.shareDevices().size(), 1);
    // The empty name in the reply is treated like a missing one.
    EXPECT_EQ(manager.shareDevices()[0].name, u"Device"_s);
    ASSERT_EQ(manager.shareDevices()[0].folders.size(), 1);
    // The folder has no name of its own, so the last part of its path is used, and the slash at
    // the end does not make it empty.
    EXPECT_EQ(manager.shareDevices()[0].folders[0].name, u"Projects"_s);
    // A folder that does not say whether it is writable is taken as read-only.
    EXPECT_FALSE(manager.shareDevices()[0].folders[0].readWrite);
    ASSERT_EQ(manager.pendingPairings().size(), 1);
    EXPECT_EQ(manager.pendingPairings()[0].name, u"Another Mac"_s);
    EXPECT_EQ(manager.sharingCode(), u"C0DE-C0DE-C0DE"_s);
    EXPECT_TRUE(manager.isSharing());
    EXPECT_EQ(UserDefaults::shared().value(u"RuzodaWasSharing"_s), QVariant(true));
}

// Two sharing-status replies are scripted in order: the first puts the manager into sharing, and
// the second, with every flag false, is there for a read after the stop. With a single reply such
// a read would report sharing again.
TEST_F(RuzodaManagerTest, StopSharingClearsTheStateAndRemembersSharingIsClosed)
{
    scriptReplies({ { "sharing-status",
        json::array(
            { { { "reply",
                  reply({ { "sharing", true },
                      { "code", "C0DE-C0DE-C0DE" },
                      { "shareDevices", { { { "peer", "P1" }, { "folders", { { { "path", "/x" } } } } } } } }) } },
                { { "reply", reply() } } }) } });
    RuzodaManager &manager = makeManager();
    await(manager.refreshSharing());
    ASSERT_TRUE(manager.isSharing());
    await(manager.stopSharing());
    EXPECT_FALSE(manager.isSharing());
    EXPECT_FALSE(manager.sharingCode());
    EXPECT_FALSE(manager.pairingOpen());
    // False is stored rather than left as true, so the next launch does not reopen sharing; the
    // NotSharingSendsNothing case covers that side.
    EXPECT_EQ(UserDefaults::shared().value(u"RuzodaWasSharing"_s), QVariant(false));
    EXPECT_TRUE(m_daemon.commands().contains(u"stop-sharing"_s));
}

// The daemon sends three events unasked. daemonEvent must report all of them and syncEventHandled
// only the two sync ones, while the lock must also arrive in the lock manager.
TEST_F(RuzodaManagerTest, SyncEventsReachTheCollaborativeSyncPartsAndOtherEventsOnlyTheSignal)
{
    // The lock's start is taken from the stepped clock, which the lock manager reads too, so the
    // lock is five seconds old for both. A real time here would be far from the fixture's date.
    const json lock = { { "event", "sync-lock" },
        { "lockChange",
            { { "pairId", "P" },
                { "locks",
                    { { { "rel", "plan.key" }, { "by", "Studio" }, { "sinceUnix", now().toSecsSinceEpoch() - 5 } } } } } } };
    const json stray = { { "event", "sync-share-request" },
        { "shareRequest", { { "pairId", "Q" }, { "peer", "peer-2" }, { "direction", "sideways" } } } };
    const json clip = { { "event", "clipboard" }, { "clip", { { "text", "x" } } } };
    // The events go out as the daemon starts, so the spies below have to be attached before the
    // channel is told to run.
    m_daemon.setScript({ { "atStart", { lock.dump(), stray.dump(), clip.dump() } } });
    RuzodaManager &manager = makeManager();
    QSignalSpy handled(&manager, &RuzodaManager::syncEventHandled);
    QSignalSpy all(&manager, &RuzodaManager::daemonEvent);
    manager.channel().ensureRunning();

    ASSERT_TRUE(QTest::qWaitFor([&] { return all.size() == 3; }, 5000));
    // The share request with an unknown direction is dropped, yet it was a sync event.
    ASSERT_EQ(handled.size(), 2);
    EXPECT_EQ(handled.at(0).at(0).value<json>(), lock);
    EXPECT_EQ(handled.at(1).at(0).value<json>(), stray);
    const QList<LockManager::LockInfo> locks = m_collab->locks.partnerLocks().value(u"P"_s);
    ASSERT_EQ(locks.size(), 1);
    EXPECT_EQ(locks.first().relPath, u"plan.key"_s);
    EXPECT_EQ(locks.first().byName, u"Studio"_s);
    EXPECT_TRUE(m_collab->broker.inboundRequests().isEmpty());
}

// What was stored and flagged before a launch, and which commands must follow. An empty wasSharing
// means the key was never written, which must behave like a stored false.
struct RestoreCase {
    const char *name;
    std::optional<bool> wasSharing;
    std::map<QString, bool> flags;
    bool reconciles;
    QString sent; // the sharing command sent at launch, or empty
};

// The two flags reach differently far. With collab off, sharing is stopped and the sync pair is
// not registered. With collab_sync off, only the registration is skipped and sharing still
// reopens. A missing flag counts as on.
const std::vector<RestoreCase> kRestores = {
    { "WasSharingReopens", true, {}, true, u"open-sharing"_s },
    { "WasSharingWithCollabOffStops", true, { { u"collab"_s, false } }, false, u"stop-sharing"_s },
    { "CollabSyncOffOnlySkipsTheWatchers", true, { { u"collab_sync"_s, false } }, false, u"open-sharing"_s },
    { "NotSharingSendsNothing", false, {}, true, QString() },
    { "NeverStoredSendsNothing", std::nullopt, {}, true, QString() },
};

void PrintTo(const RestoreCase &c, std::ostream *os)
{
    *os << c.name;
}

class ManagerRestore : public RuzodaTest, public testing::WithParamInterface<RestoreCase>
{
};

// Plays the two launch steps in order against a home that already holds a sync pair, then checks
// which commands the daemon gets first.
TEST_P(ManagerRestore, AtLaunch)
{
    const RestoreCase &c = GetParam();
    if (c.wasSharing)
        UserDefaults::shared().setValue(u"RuzodaWasSharing"_s, *c.wasSharing);
    ManifestV2 manifest;
    manifest.behaviour.featureFlags = c.flags;
    // An active pair that sends: the sync engine's reconcile registers it with the daemon.
    const QString folder = m_home.file(u"Shared"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    SyncPair pair = SyncPair::proposed(u"peer-1"_s, u"Studio"_s, folder, SyncDirection::TwoWay, false, 1700);
    pair.id = u"P"_s;
    pair.localIsSideA = true;
    pair.grantState = GrantState::Granted;
    pair.remoteRoot = u"/Users/b/Their"_s;
    // The pair goes into the store that the fixture's engine already points to, and it has to be
    // there before the launch steps look for pairs to register.
    m_collab->store.upsert(pair);
    RuzodaManager &manager = makeManager(manifest);
    manager.startIfPaired();
    manager.restoreSharingAtLaunch();
    // The registration is written to the daemon before the sharing command, on the one channel.
    QStringList expected;
    if (c.reconciles)
        expected << u"sync-pair-add"_s;
    if (!c.sent.isEmpty())
        expected << c.sent;
    if (expected.isEmpty()) {
        QTest::qWait(100);
        EXPECT_TRUE(m_daemon.commands().isEmpty());
        return;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_daemon.commands().size() >= expected.size(); }, 5000));
    // Reopening sharing goes on to read the state back, so more commands may follow; only the
    // leading ones are compared.
    EXPECT_EQ(m_daemon.commands().mid(0, expected.size()), expected);
    if (!c.reconciles)
        return;
    // The registration is expected first whenever it is expected at all, so it is the first
    // request. A two-way pair is sent with the direction "both".
    const nlohmann::json add = m_daemon.requests().value(0).parsed;
    EXPECT_EQ(add.value("pairId", ""), "P");
    EXPECT_EQ(add.value("peer", ""), "peer-1");
    EXPECT_EQ(add.value("localRoot", ""), folder.toStdString());
    EXPECT_EQ(add.value("remoteRoot", ""), "/Users/b/Their");
    EXPECT_EQ(add.value("direction", ""), "both");
}

INSTANTIATE_TEST_SUITE_P(
    RuzodaManager, ManagerRestore, testing::ValuesIn(kRestores), [](const testing::TestParamInfo<RestoreCase> &info) {
        return std::string(info.param.name);
    });

// Follows one deadline through its life: none at zero minutes, set by a change, kept by refreshes,
// reset by a second change, and finally passed, which disconnects the device. The scripted status
// reports the device as connected throughout.
TEST_F(RuzodaManagerTest, KeepConnectedDeadlinesFollowTheSteppedClock)
{
    writeState(u"ruzoda-devices.json"_s, kOneDevice);
    scriptReplies({ { "status", once({ { "devices", connectedStatus() } }) } });
    RuzodaManager &manager = makeManager();

    // Zero minutes: never a deadline.
    await(manager.refreshStatus());
    step(3600);
    await(manager.refreshStatus());
    EXPECT_FALSE(manager.autoDisconnectAt());

    // Negative minutes count as zero, whether they come from the defaults or through the setter.
    UserDefaults::shared().setValue(u"RuzodaKeepConnectedMinutes"_s, -4);
    manager.setKeepConnectedMinutes(-4);
    EXPECT_EQ(manager.keepConnectedMinutes(), 0);
    EXPECT_FALSE(manager.autoDisconnectAt());

    // The clock stands at 13:00:00 after the hour above, so the deadline is 13:05:00. A refresh at
    // 13:01:40 leaves it there, and setting the same 5 minutes again moves it to 13:06:40. The
    // later step of 400 seconds reaches 13:08:20, which is 100 seconds too late.
    manager.setKeepConnectedMinutes(5);
    const QDateTime first = now().addSecs(300);
    EXPECT_EQ(manager.autoDisconnectAt(), first);
    EXPECT_EQ(UserDefaults::shared().value(u"RuzodaKeepConnectedMinutes"_s).toInt(), 5);
    step(100);
    await(manager.refreshStatus());
    EXPECT_EQ(manager.autoDisconnectAt(), first) << "later refreshes keep the deadline";
    manager.setKeepConnectedMinutes(5);
    EXPECT_EQ(manager.autoDisconnectAt(), now().addSecs(300)) << "a change resets it from now";

    // Past the deadline: the timer fires after its one-second floor and disconnects.
    step(400);
    QSignalSpy cleared(&manager, &RuzodaManager::autoDisconnectAtChanged);
    QElapsedTimer timer;
    timer.start();
    // Stepping the clock does not wake a timer that is already running, so it is armed again by
    // hand. With false the passed deadline stands; one set anew would lie 300 seconds ahead, and
    // the five-second wait below would fail.
    manager.rearmAutoDisconnect(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.autoDisconnectAt(); }, 5000));
    // A coarse timer may fire up to 5% early (950 ms), which this clock can read as 949.
    EXPECT_GE(timer.elapsed(), 940);
    // The device is marked as busy by the time the deadline is cleared, although the disconnect
    // command may still be on its way.
    EXPECT_EQ(manager.inFlight().count(u"P1"_s), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_daemon.commands().contains(u"disconnect"_s); }, 5000));
    // The whole request is compared, so an extra field would fail as well as a wrong peer.
    for (const FakeRavelind::Request &request : m_daemon.requests()) {
        if (request.parsed.value("cmd", "") == "disconnect") {
            EXPECT_EQ(request.parsed, (json { { "cmd", "disconnect" }, { "peer", "P1" } }));
        }
    }
    // The device stays connected in every reply: the action's poll keeps refreshing it.
    const qsizetype refreshed = m_daemon.commands().count(u"status"_s);
    // Two more status requests are asked for, since a single one could come from a one-time
    // refresh rather than from a poll that repeats.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_daemon.commands().count(u"status"_s) >= refreshed + 2; }, 5000));
    EXPECT_EQ(manager.inFlight().count(u"P1"_s), 1u);
}

// The text "yes" is not a boolean true, so the device is listed but not connected. With five
// minutes set, that alone has to keep the deadline away.
TEST_F(RuzodaManagerTest, NoConnectedDeviceMeansNoDeadline)
{
    scriptReplies({ { "status", once({ { "devices", { { { "peer", "P1" }, { "connected", "yes" } } } } }) } });
    UserDefaults::shared().setValue(u"RuzodaKeepConnectedMinutes"_s, 5);
    RuzodaManager &manager = makeManager();
    await(manager.refreshStatus());
    ASSERT_EQ(manager.statuses().size(), 1);
    EXPECT_FALSE(manager.statuses()[0].connected);
    EXPECT_FALSE(manager.autoDisconnectAt());
}

// Each command is followed by the same three reads, in a fixed order. Every status reply says
// paused, so after the resume only the commands are checked and not the paused state.
TEST_F(RuzodaManagerTest, PauseAndResumeSendTheirCommandAndRefresh)
{
    scriptReplies({ { "status", once({ { "paused", true } }) } });
    RuzodaManager &manager = makeManager();
    await(manager.sendPause());
    EXPECT_TRUE(manager.userPaused());
    await(manager.sendResume());
    EXPECT_EQ(m_daemon.commands(),
        (QStringList { u"pause"_s,
            u"sharing-status"_s,
            u"pending-pairings"_s,
            u"status"_s,
            u"resume"_s,
            u"sharing-status"_s,
            u"pending-pairings"_s,
            u"status"_s }));
}

// A daemon that ignores both the signal and the end of its input would hold up a stop that waits
// for it to leave. The stop must give up after about a second and a half and must not kill it.
TEST_F(RuzodaManagerTest, StopReturnsAfterTheGraceWhenTheDaemonIgnoresTerminateAndEndsTheTimers)
{
    m_daemon.setScript({ { "ignoreTerm", true }, { "ignoreEof", true } });
    RuzodaManager::Options options;
    options.clock = [this] {
        return now();
    };
    options.manifest = [] {
        return std::optional<ManifestV2>();
    };
    options.statusInterval = std::chrono::milliseconds(20);
    m_manager = std::make_unique<RuzodaManager>(options);
    // The daemon has to be up first, or there would be no process to stop and no pid to check.
    ASSERT_TRUE(await(m_manager->call({ { "cmd", "status" } }, 5)));
    const qint64 pid = m_manager->channel().daemonProcessId();
    QElapsedTimer timer;
    timer.start();
    m_manager->stop();
    // The lower bound shows that the daemon gets its grace, and the upper one that the wait ends
    // although it is still running.
    EXPECT_GE(timer.elapsed(), 1450);
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_TRUE(FakeRavelind::running(pid)) << "never killed";
    // One entry means that the signal was sent once and not repeated during the grace.
    EXPECT_EQ(m_daemon.terminateSignals(), QList<qint64> { pid });
    // The stop leaves this process running on purpose, so the test ends it here.
    EXPECT_TRUE(m_daemon.kill(pid));
}

// Generous: a loaded machine may take seconds to start or reap a process.
constexpr int kLeaveWaitMs = 60000;

// A daemon that leaves on its own is no error: the manager starts another one when there is
// something to send. The first scripted step answers and then exits with code 0, so the first call
// still succeeds.
TEST_F(RuzodaManagerTest, ADaemonThatLeavesIsStartedAgainByTheNextRequest)
{
    scriptReplies({ { "status", json::array({ { { "exit", 0 } }, { { "reply", reply() } } }) } });
    RuzodaManager &manager = makeManager();
    EXPECT_TRUE(await(manager.call({ { "cmd", "status" } }, 8)));
    // The daemon notes its exit a moment before it is gone: a request written in between goes
    // to the leaving daemon and fails. The next request is the one after the channel saw it go.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_daemon.exits().size() == 1 && manager.channel().daemonProcessId() == 0; }, kLeaveWaitMs));
    // Nothing is running at this point, so this call succeeds only if it starts a second daemon
    // itself.
    EXPECT_TRUE(await(manager.call({ { "cmd", "status" } }, 8)));
    EXPECT_TRUE(m_daemon.awaitLaunches(2, kLeaveWaitMs));
}

// A negative limit and one that is not a number must both end the call with no reply, without an
// exception and without holding up the caller.
TEST_F(RuzodaManagerTest, CallsWithOddTimeLimitsNeverBlockOrThrow)
{
    RuzodaManager &manager = makeManager();
    // The star stands for any command, and the 200 ms delay keeps an answer from arriving before
    // such a limit has run out.
    m_daemon.setScript({ { "replies", { { "*", { { { "delayMs", 200 } } } } } } });
    QElapsedTimer timer;
    timer.start();
    auto negative = manager.call({ { "cmd", "status" } }, -5);
    // Every ordered comparison with this value is false, so a check such as "less than zero" does
    // not catch it the way it catches -5.
    auto notANumber = manager.call({ { "cmd", "status" } }, std::nan(""));
    // This is half the daemon's delay, so a call that waited for its answer would miss it.
    EXPECT_LT(timer.elapsed(), 100) << "the main thread does not wait";
    EXPECT_FALSE(await(negative));
    EXPECT_FALSE(await(notANumber));
}

} // namespace
