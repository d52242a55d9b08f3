/*
 * Checks what decides whether Ruzoda is on, and what a manager does when one of its settings
 * changes. The gate tests combine manifest flags, a remembered device and a local switch. The
 * settings tests run a manager against the scripted daemon and follow a change from the setter
 * through the restart to the follow-up, which ends in a direct-link request and, with a volume
 * set, a remount. UserDefaults and the cloud mount manager are shared by the process, so stored
 * values have to be in place before the manager that reads them is made.
 */
#include <algorithm>

#include <QElapsedTimer>
#include <QFile>

#include "Cloud/CloudLaunch.h"
#include "Cloud/CloudMountManager.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/UserDefaults.h"
#include "RuzodaFixture.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// One combination of gate inputs with two expected answers: feature is what the manifest flag says
// alone, and open is the final answer once a remembered device or the local switch has had its
// say. An invalid enabledLocally means that nothing is stored.
struct GateCase {
    const char *name;
    std::optional<std::map<QString, bool>> flags; // none: no manifest
    bool device;
    QVariant enabledLocally;
    bool feature;
    bool open;
};

// An absent flag counts as on, so the first three rows are open without naming ruzoda, even where
// another flag is off. Only an explicit false closes the gate, and then a device or a stored true
// reopens it while feature stays false. The text "yes" is not a boolean true and opens nothing.
const std::vector<GateCase> kGates = {
    { "NoManifest", std::nullopt, false, {}, true, true },
    { "EmptyFlags", std::map<QString, bool> {}, false, {}, true, true },
    { "NoRuzodaEntry", std::map<QString, bool> { { u"collab"_s, false } }, false, {}, true, true },
    { "FlagOn", std::map<QString, bool> { { u"ruzoda"_s, true } }, false, {}, true, true },
    { "FlagOffClosesIt", std::map<QString, bool> { { u"ruzoda"_s, false } }, false, {}, false, false },
    { "ARememberedDeviceOpensIt", std::map<QString, bool> { { u"ruzoda"_s, false } }, true, {}, false, true },
    { "EnabledLocallyOpensIt", std::map<QString, bool> { { u"ruzoda"_s, false } }, false, true, false, true },
    { "EnabledLocallyAsTextDoesNot",
        std::map<QString, bool> { { u"ruzoda"_s, false } },
        false,
        u"yes"_s,
        false,
        false },
};

// GoogleTest finds this by argument lookup and prints the case name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const GateCase &c, std::ostream *os)
{
    *os << c.name;
}

class Gate : public RuzodaTest, public testing::WithParamInterface<GateCase>
{
};

TEST_P(Gate, Open)
{
    const GateCase &c = GetParam();
    std::optional<ManifestV2> manifest;
    if (c.flags) {
        manifest.emplace();
        manifest->behaviour.featureFlags = *c.flags;
    }
    // One entry in the device file is enough to count as a remembered device; no daemon has to
    // report it.
    if (c.device)
        writeState(u"ruzoda-devices.json"_s, R"([{"peer":"P","name":"n","addedAt":1,"readWrite":false}])");
    // Validity is tested rather than truth, so a row could also store false, which differs from
    // storing nothing.
    if (c.enabledLocally.isValid())
        UserDefaults::shared().setValue(u"RuzodaEnabledLocally"_s, c.enabledLocally);
    RuzodaManager &manager = makeManager(manifest);
    EXPECT_EQ(manager.ruzodaFeatureEnabled(), c.feature);
    EXPECT_EQ(manager.isRuzodaEnabled(), c.open);
}

// The case name becomes the last part of the test name, as in RuzodaGate/Gate.Open/FlagOn, so
// names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(RuzodaGate, Gate, testing::ValuesIn(kGates), [](const testing::TestParamInfo<GateCase> &info) {
    return std::string(info.param.name);
});

class RuzodaSettings : public RuzodaTest
{
protected:
    QList<qint64> launchPids() const
    {
        QList<qint64> pids;
        for (const FakeRavelind::Launch &launch : m_daemon.launches())
            pids.append(launch.pid);
        return pids;
    }
};

// Without a manifest or a value the limit is 5. A given value is held between 1 and INT_MAX: -3
// gives 1, and 2 to the power of 40 gives 2147483647 rather than the zero that cutting it to 32
// bits would leave.
TEST_F(RuzodaSettings, TheDeviceLimitComesFromTheManifestAndIsAtLeastOne)
{
    struct Case {
        const char *name;
        bool manifest;
        std::optional<qint64> maxDevices;
        int limit;
    };
    for (const Case &c : { Case { "no manifest", false, std::nullopt, 5 },
             Case { "absent", true, std::nullopt, 5 },
             Case { "zero", true, 0, 1 },
             Case { "negative", true, -3, 1 },
             Case { "twelve", true, 12, 12 },
             Case { "huge", true, qint64(1) << 40, INT_MAX } }) {
        SCOPED_TRACE(c.name);
        std::optional<ManifestV2> manifest;
        if (c.manifest) {
            manifest.emplace();
            manifest->behaviour.maxDevices = c.maxDevices;
        }
        EXPECT_EQ(makeManager(manifest).pairedDeviceLimit(), c.limit);
    }
}

// No daemon runs when the setter is called, so the change itself has to start one. The path
// checked is setter, stored default, launch with the new environment, then a follow-up of four
// requests in a fixed order.
TEST_F(RuzodaSettings, ASettingChangeStartsAStoppedDaemonWithTheNewEnvironmentThenFollowsUp)
{
    m_daemon.setScript({ { "replies",
        { { "direct-link", { { { "reply", reply({ { "link", "vlb1:abc" }, { "reachable", true } }) } } } } } } });
    RuzodaManager &manager = makeManager();
    manager.setLocalNetworkOnly(true);
    EXPECT_TRUE(manager.localNetworkOnly());
    EXPECT_EQ(UserDefaults::shared().value(u"RuzodaLocalNetworkOnly"_s), QVariant(true));
    // The direct link is the last thing the follow-up asks for, so once its answer is in, the
    // whole command list below has been recorded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.directReachable(); }, 5000));
    EXPECT_EQ(manager.directLink(), u"vlb1:abc"_s);
    ASSERT_TRUE(m_daemon.awaitLaunches(1));
    EXPECT_EQ(m_daemon.launches()[0].env.value("RUZODA_LOCAL_ONLY", ""), "1");
    EXPECT_EQ(m_daemon.commands(),
        (QStringList { u"sharing-status"_s, u"pending-pairings"_s, u"status"_s, u"direct-link"_s }));
}

// Setting false twice must give two restarts: the setter does not compare the new value with the
// old one. The launches are therefore three, one from the first request and one from each change.
TEST_F(RuzodaSettings, ASettingChangeRestartsARunningDaemonEvenWithTheSameValue)
{
    RuzodaManager &manager = makeManager();
    // This request is what brings up the first daemon, so that the setter finds one running.
    ASSERT_TRUE(await(manager.call({ { "cmd", "status" } }, 8)));
    manager.setAutoDetect(false);
    // Each launch is awaited before the next change, which keeps the two restarts apart and lets
    // them be counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_daemon.launches().size() == 2; }, 30000));
    manager.setAutoDetect(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_daemon.launches().size() == 3; }, 30000));
    const QList<FakeRavelind::Launch> launches = m_daemon.launches();
    // On is passed as "1", but off is passed by leaving the variable out, not as "0".
    EXPECT_EQ(launches[0].env.value("RUZODA_AUTODETECT", ""), "1");
    EXPECT_FALSE(launches[1].env.contains("RUZODA_AUTODETECT"));
    EXPECT_FALSE(launches[2].env.contains("RUZODA_AUTODETECT"));
    // Both earlier daemons end: their input is closed and each is signalled while still running,
    // so one that saw the end of its input first quits on that alone. Under load their records
    // come in either order.
    const auto bothEnded = [&] {
        QList<qint64> ended;
        for (const auto &[pid, how] : m_daemon.exits())
            ended.append(pid);
        std::sort(ended.begin(), ended.end());
        QList<qint64> expected { launches[0].pid, launches[1].pid };
        std::sort(expected.begin(), expected.end());
        // Equality also requires the newest daemon to be alive still: its exit would add a third
        // pid.
        return ended == expected;
    };
    EXPECT_TRUE(QTest::qWaitFor(bothEnded, 30000)) << m_daemon.exits().size();
    // Both follow-ups reach the newest daemon.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_daemon.commands().count(u"direct-link"_s) == 2; }, 30000));
    for (const FakeRavelind::Request &request : m_daemon.requests()) {
        if (request.parsed.value("cmd", "") == "direct-link") {
            EXPECT_NE(request.pid, launches[0].pid);
        }
    }
}

// A setting change must let a request that has already reached the daemon finish first. The order
// is: the daemon has the pair command, the setter is called, the reply is released, the caller
// gets it, and only then is a second launch awaited.
TEST_F(RuzodaSettings, TheRestartWaitsForTheRequestInFlight)
{
    // The reply is held until the test lets it go: on a loaded machine any fixed delay can pass
    // before the setter is called.
    const QString release = m_home.file(u"release-pair"_s);
    m_daemon.setScript({ { "replies",
        { { "pair", { { { "holdUntil", release.toStdString() }, { "reply", reply({ { "which", "pair" } }) } } } } } } });
    RuzodaManager &manager = makeManager();
    auto pairing = manager.call({ { "cmd", "pair" }, { "code", "ABCD" } }, 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_daemon.commands().contains(u"pair"_s); }, 30000));
    manager.setLocalNetworkOnly(true);
    // The reply is still held here, so a finished future could only mean that the request had been
    // dropped.
    EXPECT_FALSE(pairing.isFinished()) << "the setter returned without waiting for the request in flight";
    // The file's existence is the signal, so it is created empty and closed at once.
    ASSERT_TRUE(QFile(release).open(QIODevice::WriteOnly));
    const std::optional<json> got = await(pairing);
    ASSERT_TRUE(got) << "the restart did not cut the request short";
    // The marker shows that the caller got the scripted pair reply and not some other one.
    EXPECT_EQ(got->value("which", ""), "pair");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_daemon.launches().size() == 2; }, 30000));
}

// Each key is read on its own and only in its own type: a number as link gives an empty link, and
// the text "yes" as reachable gives false. A link without reachable is kept and counts as not
// reachable.
TEST_F(RuzodaSettings, DirectLinkRepliesOfEveryShape)
{
    struct Case {
        const char *name;
        json fields;
        QString link;
        bool reachable;
    };
    for (const Case &c : { Case { "neither key", json::object(), QString(), false },
             Case { "link only", { { "link", "vlb1:x" } }, u"vlb1:x"_s, false },
             Case { "wrong types", { { "link", 5 }, { "reachable", "yes" } }, QString(), false },
             Case { "both", { { "link", "vlb1:y" }, { "reachable", true } }, u"vlb1:y"_s, true } }) {
        SCOPED_TRACE(c.name);
        m_daemon.setScript({ { "replies", { { "direct-link", { { { "reply", reply(c.fields) } } } } } } });
        RuzodaManager &manager = makeManager();
        await(manager.refreshDirectLink());
        EXPECT_EQ(manager.directLink(), c.link);
        EXPECT_EQ(manager.directReachable(), c.reachable);
        // Ending this round's daemon makes the next round's manager talk to one of its own.
        manager.stop();
    }
    // No reply keeps the last values.
    m_daemon.setScript({ { "replies",
        { { "direct-link", { { { "reply", reply({ { "link", "vlb1:z" }, { "reachable", true } }) } } } } } } });
    RuzodaManager &manager = makeManager();
    await(manager.refreshDirectLink());
    // Both steps are needed: a running daemon would still answer after its program is removed, and
    // a stopped one would be started again if the program were there.
    m_daemon.remove();
    manager.stop();
    await(manager.refreshDirectLink());
    EXPECT_EQ(manager.directLink(), u"vlb1:z"_s);
    EXPECT_TRUE(manager.directReachable());
}

TEST_F(RuzodaSettings, ClipboardPeersArePrunedToKnownDevices)
{
    UserDefaults::shared().setValue(u"RuzodaClipboardPeers"_s, QStringList { u"A"_s, u"B"_s });
    // Nothing known yet: nothing pruned.
    EXPECT_EQ(makeManager().clipboardPeers(), (std::set<QString> { u"A"_s, u"B"_s }));

    writeState(u"ruzoda-devices.json"_s, R"([{"peer":"A","name":"a","addedAt":1,"readWrite":false}])");
    m_daemon.setScript({ { "replies",
        { { "status",
            { { { "reply", reply({ { "devices", { { { "peer", "A" } }, { { "peer", "C" } } } } }) } } } } } } });
    // Only A is in the device file, so B, C and D are dropped. C goes even though the scripted
    // status names it, which shows that the pruning at creation uses the remembered devices. The
    // shortened list is also written back to the defaults.
    UserDefaults::shared().setValue(u"RuzodaClipboardPeers"_s, QStringList { u"A"_s, u"B"_s, u"C"_s, u"D"_s });
    RuzodaManager &manager = makeManager();
    EXPECT_EQ(manager.clipboardPeers(), (std::set<QString> { u"A"_s }));
    EXPECT_EQ(UserDefaults::shared().value(u"RuzodaClipboardPeers"_s).toStringList(), QStringList { u"A"_s });
}

// The shared volume, switched on as a launch finds it, with every repair it starts counted.
// Each repair here finds nothing to mount and ends failed.
class EnabledVolume
{
public:
    // The switch is stored before the reset so that the shared manager meets it already on, and
    // the counter is connected after the reset so that it listens to the manager the test will
    // use.
    EnabledVolume()
    {
        UserDefaults::shared().setValue(QString::fromUtf16(CloudMountManager::kEnabledKey), true);
        CloudMountManager::resetSharedForTesting();
        QObject::connect(&CloudMountManager::shared(), &CloudMountManager::statusChanged, &m_context, [this] {
            // Other status changes arrive here too, such as the end of a repair; only the step
            // into repairing is counted.
            if (CloudMountManager::shared().status() == CloudMountManager::Status::repairing())
                ++repairs;
        });
    }
    // A repair still under way would outlive the test's settings, so it is waited for before the
    // switch is removed and the shared manager reset.
    ~EnabledVolume()
    {
        settle();
        UserDefaults::shared().remove(QString::fromUtf16(CloudMountManager::kEnabledKey));
        CloudMountManager::resetSharedForTesting();
    }
    // Waits until no repair is under way.
    bool settle()
    {
        return QTest::qWaitFor([] { return !CloudMountManager::shared().remounting(); }, 30000);
    }

    CloudLaunch cloud;
    int repairs = 0;

private:
    // The connection is tied to this object. As the last member it is destroyed first, which cuts
    // the connection before the counter it writes to is gone.
    QObject m_context;
};

// The first change ends in one repair. For the second the volume is marked as remounting, so its
// follow-up runs to the end and the count stays at 1.
TEST_F(RuzodaSettings, TheFollowUpStartsOneRemountOfAnEnabledVolume)
{
    EnabledVolume volume;
    ASSERT_TRUE(volume.cloud.enabled());
    RuzodaManager &manager = makeManager();
    manager.setCloudVolume(&volume.cloud);
    manager.setAutoDetect(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return volume.repairs == 1; }, 5000));
    ASSERT_TRUE(volume.settle());

    // A remount already running is left alone.
    volume.cloud.setRemounting(true);
    manager.setAutoDetect(true);
    // The second direct-link request proves that the second follow-up ran; without that, an
    // unchanged count would prove nothing. The short wait after it gives an unwanted repair time
    // to show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_daemon.commands().count(u"direct-link"_s) == 2; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(volume.repairs, 1);
    volume.cloud.setRemounting(false);
    // The volume is a local of this test and dies before the fixture's manager, so the manager has
    // to let go of it first.
    manager.setCloudVolume(nullptr);
}

// Three calls in quick succession must give one repair. Stepping the clock by 0.2 seconds between
// them takes no real time, while the delay itself is measured on a real timer.
TEST_F(RuzodaSettings, LinkChangesCloseTogetherFoldIntoOneRepairASecondLater)
{
    EnabledVolume volume;
    RuzodaManager &manager = makeManager();
    manager.setCloudVolume(&volume.cloud);
    QElapsedTimer timer;
    timer.start();
    for (int n = 0; n < 3; ++n) {
        manager.scheduleVolumeRepair();
        step(0.2);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return volume.repairs == 1; }, 5000));
    // The delay is a second, and the bound leaves 50 ms for a timer that fires early.
    EXPECT_GE(timer.elapsed(), 950);
    QTest::qWait(100);
    EXPECT_EQ(volume.repairs, 1);
    ASSERT_TRUE(volume.settle());

    // Without a volume nothing is scheduled.
    CloudMountManager::shared().setEnabled(false);
    manager.scheduleVolumeRepair();
    // This is longer than the one-second delay, so a repair scheduled by the call above would have
    // been counted by now.
    QTest::qWait(1200);
    EXPECT_EQ(volume.repairs, 1);
    manager.setCloudVolume(nullptr);
}

} // namespace
