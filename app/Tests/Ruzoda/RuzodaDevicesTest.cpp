// Pairing, forgetting and mounting against the scripted daemon, with rclone as a logging
// wrapper around Debian's real one (or a stand-in that fails on purpose).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include "Platform/PlatformTools.h"
#include "Ruzoda/HelperChannel.h"
#include "RuzodaFixture.h"
#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// Runs the manager's pair(), forget() and mountPeer() against scripted daemon replies and checks
// what each leaves behind. Remembered devices are written to the state file before the manager is
// made, and the outcome is read from the manager's properties, the daemon's command log and that
// same file. A mount has two stages: the daemon answers with a port, then rclone is called to
// delete the device's old remote and create a new one. A shell wrapper in the test bundle logs
// those calls, so tests can compare the exact arguments as well as the resulting rclone
// configuration.
constexpr auto once = onceReplying;

// This id and kTwin share their first 12 characters, "12D3KooWLrfc", which is the part of an id
// that the remote name keeps. Their names therefore differ only in the digest at the end.
const QString kPeer = u"12D3KooWLrfc6HsyLd4E3ZBzN4r7VcLMf2jp6P8tApnxk9hy"_s;
// The first 16 hex digits of the SHA-256 of kPeer, worked out apart from the product.
const QString kRemote = u"VLRuzoda_12D3KooWLrfc_0ca0f686b49d7d60"_s;
// Another device whose id begins as kPeer's does, as every id of its key type does.
const QString kTwin = u"12D3KooWLrfcQ9mZ1xTq5oG3Wc8VhN2Jd7KbRfYsLpUeAi4"_s;

class RuzodaDevicesTest : public RuzodaTest
{
protected:
    void TearDown() override
    {
        // The candidate list is set through a static function and outlives the test. Without this
        // reset, the empty list from WithoutRcloneNothingRuns would hide rclone from tests that
        // run later in the same process.
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
    }



    // n remembered devices D0..D(n-1).
    void rememberDevices(int n)
    {
        // Starts as an explicit array so that n = 0 writes "[]"; a default json would be written
        // as null.
        json list = json::array();
        for (int i = 0; i < n; ++i)
            list.push_back({ { "peer", "D" + std::to_string(i) }, { "name", "Mac" }, { "addedAt", 1.5 }, { "readWrite", false } });
        writeState(u"ruzoda-devices.json"_s, QByteArray::fromStdString(list.dump()));
    }

    // bin/rclone of the test bundle: logs its arguments, one line each and a blank line after a
    // call, then runs the real rclone (or exits with `status` for config create).
    void installRclone(std::optional<int> createStatus = std::nullopt)
    {
        m_rcloneLog = m_home.file(u"rclone-calls.log"_s);
        const QString program = m_bundle.resources() + u"/bin/rclone"_s;
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Logging comes before anything else in the script, so a call that is then made to fail is
        // still on record.
        QByteArray body = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + m_rcloneLog.toUtf8()
            + "'; done\necho >> '" + m_rcloneLog.toUtf8() + "'\n";
        // Compares the first two arguments only. "config delete" does not match and still reaches
        // the real rclone, so a failing create can be tested after a real delete.
        if (createStatus)
            body += "[ \"$1 $2\" = 'config create' ] && exit " + QByteArray::number(*createStatus) + "\n";
        // exec replaces the shell, so the caller gets rclone's own output and exit status.
        body += "exec /usr/bin/rclone \"$@\"\n";
        file.write(body);
        // Closing writes out the buffered script before anything can run it.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Every call of the wrapper, as its argument lists.
    QList<QStringList> rcloneCalls() const
    {
        QFile file(m_rcloneLog);
        QList<QStringList> calls;
        // No log means the wrapper never ran, which the tests of refused mounts see as an empty
        // list.
        if (!file.open(QIODevice::ReadOnly))
            return calls;
        QStringList current;
        // A blank line ends a call. "config\ndelete\nX\n\n" splits into config, delete, X and two
        // empty pieces: the first empty piece stores the call, the second finds nothing collected
        // and is passed over.
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty()) {
                if (!current.isEmpty())
                    calls << current;
                current.clear();
            } else {
                current << QString::fromUtf8(line);
            }
        }
        return calls;
    }

    // Asks the real rclone directly, past the wrapper, so reading the configuration adds no entry
    // to the call log.
    QString rcloneConfig() const
    {
        QProcess dump;
        dump.start(u"/usr/bin/rclone"_s, { u"config"_s, u"show"_s });
        dump.waitForFinished(30000);
        return QString::fromUtf8(dump.readAllStandardOutput());
    }

    QString m_rcloneLog;
};

// One pairing attempt with the state before it and everything expected after it. A lastError of
// nullopt means that no error may be shown, and commands is the complete list the daemon may
// receive.
struct PairCase {
    const char *name;
    QString code;
    json script; // the pair replies; null: no daemon
    int stored; // devices already remembered
    int limit; // the manifest's limit, 0: none
    bool paired;
    std::optional<QString> lastError;
    QStringList commands;
    int devicesAfter;
};

// The limit of 5 applies when there is no manifest: the case that expects this text has 5 devices
// stored and a limit of 0.
const QString kLimitPlural = u"You can pair up to 5 devices with this Mac. Remove one first."_s;

std::vector<PairCase> pairCases()
{
    const json ok = { { "ok", true }, { "peer", "NEW" }, { "name", "Studio" } };
    // The limit is enforced after the daemon has paired. With 5 stored, the daemon gets pair and
    // then forget, and the list stays at 5; with 4 stored, the new device becomes the fifth and
    // stays. A code of blanks ends before the daemon is asked and sets no error.
    return {
        { "BlanksOnlySendNothing", u"  \n\t"_s, nullptr, 0, 0, false, std::nullopt, {}, 0 },
        { "NoDaemon", u"ABCD-EFGH-JKMN"_s, nullptr, 0, 0, false, u"Couldn't reach the Ruzoda helper."_s, {}, 0 },
        { "Paired", u" ABCD-EFGH-JKMN "_s, { { "pair", once(ok) } }, 0, 0, true, std::nullopt, { u"pair"_s }, 1 },
        { "WithoutNameIsDevice", u"ABCD"_s, { { "pair", once({ { "ok", true }, { "peer", "NEW" } }) } }, 0, 0, true,
            std::nullopt, { u"pair"_s }, 1 },
        { "AnErrorIsCapitalised", u"ABCD"_s,
            { { "pair", once({ { "ok", false }, { "error", "wrong connecting code — re-check it" }, { "reason", "wrong-code" } }) } },
            0, 0, false, u"Wrong connecting code — re-check it"_s, { u"pair"_s }, 0 },
        { "ABlankError", u"ABCD"_s, { { "pair", once({ { "ok", false }, { "error", " \n" } }) } }, 0, 0, false,
            u"Pairing didn't complete. Please try again."_s, { u"pair"_s }, 0 },
        { "NoPeer", u"ABCD"_s, { { "pair", once({ { "ok", true } }) } }, 0, 0, false, u"Pairing didn't complete."_s,
            { u"pair"_s }, 0 },
        { "PeerNotText", u"ABCD"_s, { { "pair", once({ { "ok", true }, { "peer", 5 } }) } }, 0, 0, false,
            u"Pairing didn't complete."_s, { u"pair"_s }, 0 },
        { "TheLimitUndoesThePairingPlural", u"ABCD"_s, { { "pair", once(ok) } }, 5, 0, false, kLimitPlural,
            { u"pair"_s, u"forget"_s }, 5 },
        { "TheLimitSingular", u"ABCD"_s, { { "pair", once(ok) } }, 1, 1, false,
            u"You can pair up to 1 device with this Mac. Remove one first."_s, { u"pair"_s, u"forget"_s }, 1 },
        { "BelowTheLimit", u"ABCD"_s, { { "pair", once(ok) } }, 4, 0, true, std::nullopt, { u"pair"_s }, 5 },
        { "TheDaemonDiesMidPairing", u"ABCD"_s, { { "pair", { { { "noReply", true }, { "exit", 1 } } } } }, 0, 0,
            false, u"Couldn't reach the Ruzoda helper."_s, { u"pair"_s }, 0 },
    };
}

void PrintTo(const PairCase &c, std::ostream *os)
{
    *os << c.name;
}

class Pairing : public RuzodaDevicesTest, public testing::WithParamInterface<PairCase>
{
};

TEST_P(Pairing, ByCode)
{
    const PairCase &c = GetParam();
    // A null script takes the daemon away. The case with a blank code also runs this way, which
    // shows that it ends without needing a daemon.
    if (c.script.is_null())
        m_daemon.remove();
    else
        scriptReplies(c.script);
    rememberDevices(c.stored);
    // Stays empty for a limit of 0, so those cases test the manager without any manifest rather
    // than with a manifest that says 0.
    std::optional<ManifestV2> manifest;
    if (c.limit) {
        manifest.emplace();
        manifest->behaviour.maxDevices = c.limit;
    }
    RuzodaManager &manager = makeManager(manifest);
    // Attached after the manager is made, so it counts only the changes that pair() causes.
    QSignalSpy pairing(&manager, &RuzodaManager::pairingChanged);
    const std::optional<QString> peer = await(manager.pair(c.code));
    EXPECT_EQ(peer.has_value(), c.paired);
    if (c.paired) {
        EXPECT_EQ(*peer, u"NEW"_s);
    }
    EXPECT_EQ(manager.lastError(), c.lastError);
    EXPECT_FALSE(manager.pairing());
    // A code that is empty after trimming returns before the flag is raised, hence no signal at
    // all instead of the usual two.
    EXPECT_EQ(pairing.size(), c.code.trimmed().isEmpty() ? 0 : 2) << "true while it runs, then false";
    EXPECT_EQ(manager.devices().size(), c.devicesAfter);
    // Leaves a late command time to reach the daemon's log, because the next check compares the
    // whole list.
    QTest::qWait(50);
    EXPECT_EQ(m_daemon.commands(), c.commands);
    if (c.paired) {
        // With exceptions turned off, a missing or broken file parses to a discarded value. That
        // fails the is_array() check instead of throwing out of the test.
        const json file = json::parse(readState(u"ruzoda-devices.json"_s).toStdString(), nullptr, false);
        ASSERT_TRUE(file.is_array());
        EXPECT_EQ(file.back().value("peer", ""), "NEW");
        // Wrapping the literal in std::string compares the text; two plain C strings would compare
        // as pointers. Without a name in the reply, the device is stored as "Device".
        EXPECT_EQ(file.back().value("name", ""), c.name == std::string("WithoutNameIsDevice") ? "Device" : "Studio");
    }
    // The NoDaemon case gets in here too, but no request was received, so its loop has nothing to
    // visit.
    if (c.code == u"ABCD-EFGH-JKMN"_s || c.code == u" ABCD-EFGH-JKMN "_s) {
        for (const FakeRavelind::Request &r : m_daemon.requests()) {
            if (r.parsed.value("cmd", "") == "pair") {
                EXPECT_EQ(r.parsed.value("code", ""), "ABCD-EFGH-JKMN") << "trimmed, hyphens kept";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RuzodaDevices, Pairing, testing::ValuesIn(pairCases()),
    [](const testing::TestParamInfo<PairCase> &info) { return std::string(info.param.name); });

TEST_F(RuzodaDevicesTest, PairingAgainOnlyRenamesAndDoesNotCountAgainstTheLimit)
{
    // Five devices already fill the limit, so a success shows that D3 was recognised as known
    // before the limit was applied.
    rememberDevices(5);
    scriptReplies({ { "pair", once({ { "ok", true }, { "peer", "D3" }, { "name", "Renamed" } }) } });
    RuzodaManager &manager = makeManager();
    const double addedAt = manager.devices()[3].addedAt;
    EXPECT_EQ(await(manager.pair(u"CODE"_s)), std::optional<QString>(u"D3"_s));
    ASSERT_EQ(manager.devices().size(), 5);
    EXPECT_EQ(manager.devices()[3].name, u"Renamed"_s);
    EXPECT_EQ(manager.devices()[3].addedAt, addedAt);
    EXPECT_FALSE(manager.lastError());
}

TEST_F(RuzodaDevicesTest, AnUnreachableDeviceOpensThisMacsSharingAndShowsTheReverseAdvice)
{
    // The reason "unreachable" makes the manager open sharing on this side, so that the other
    // device can connect the other way round. The replies after the first serve that second step.
    scriptReplies({ { "pair", once({ { "ok", false }, { "error", "found the device with that code, but couldn't connect" },
                                     { "reason", "unreachable" } }) },
        { "open-sharing", once({ { "ok", true }, { "code", "WXYZ-WXYZ-WXYZ" } }) },
        { "sharing-status", once({ { "ok", true }, { "sharing", true }, { "pairingOpen", true }, { "code", "WXYZ-WXYZ-WXYZ" } }) } });
    RuzodaManager &manager = makeManager();
    EXPECT_FALSE(await(manager.pair(u"CODE"_s)));
    EXPECT_TRUE(manager.reverseConnectGuidance());
    EXPECT_EQ(manager.sharingCode(), u"WXYZ-WXYZ-WXYZ"_s);
    EXPECT_TRUE(manager.pairingOpen());
    EXPECT_EQ(manager.lastError(), u"Found the device with that code, but couldn't connect"_s);
    // Only the first two commands are compared; how many status queries follow is left open.
    EXPECT_EQ(m_daemon.commands().mid(0, 2), (QStringList { u"pair"_s, u"open-sharing"_s }));
}

TEST_F(RuzodaDevicesTest, ForgetDropsTheDeviceEverywhereEvenWithoutAReply)
{
    rememberDevices(2);
    scriptReplies({ { "status", once({ { "ok", true }, { "devices", { { { "peer", "D1" }, { "connected", true } } } } }) },
        { "forget", { { { "noReply", true }, { "exit", 0 } } } } });
    RuzodaManager &manager = makeManager();
    // Gives the manager a status entry for D1. Without it, the later check for empty statuses
    // would pass even if forget() left them alone.
    await(manager.refreshStatus());
    // The mark is set by hand so that the test can see forget() clear it, even though the daemon
    // exits without a reply.
    manager.beginInFlight(RuzodaManager::RuzodaAction::Forget, u"D1"_s);
    await(manager.forget(u"D1"_s), 15000);
    EXPECT_EQ(manager.devices().size(), 1);
    EXPECT_EQ(manager.devices()[0].peer, u"D0"_s);
    EXPECT_TRUE(manager.statuses().isEmpty());
    EXPECT_FALSE(manager.inFlight().count(u"D1"_s));
    EXPECT_FALSE(readState(u"ruzoda-devices.json"_s).contains("D1"));

    // A peer that is not in the list still goes to the daemon, and the file is rewritten.
    scriptReplies({});
    // The space after the list is a marker: it survives if the file is left alone and disappears
    // when the list is written out again.
    writeState(u"ruzoda-devices.json"_s, R"([{"peer":"D0","name":"Mac","addedAt":1.5,"readWrite":false}] )");
    await(manager.forget(u"UNKNOWN"_s));
    // Counts the forget of D1 as well as this one, so the unknown peer was passed on to the
    // daemon.
    EXPECT_EQ(m_daemon.commands().count(u"forget"_s), 2);
    EXPECT_FALSE(readState(u"ruzoda-devices.json"_s).endsWith(' ')) << "written anew from the list";
}

TEST_F(RuzodaDevicesTest, TheRemoteNameIsThePrefixTheStartAndADigestOfTheWholeId)
{
    EXPECT_EQ(RuzodaManager::remoteName(kPeer), kRemote);
    // An id shorter than 12 characters is kept whole and still gets its own digest.
    EXPECT_EQ(RuzodaManager::remoteName(u"short"_s), u"VLRuzoda_short_f9b0078b5df596d2"_s);
    EXPECT_NE(RuzodaManager::remoteName(kTwin), RuzodaManager::remoteName(kPeer));
    EXPECT_TRUE(RuzodaManager::remoteName(kTwin).startsWith(u"VLRuzoda_12D3KooWLrfc_"_s));
}

// Two devices whose ids begin alike each keep a remote of their own: mounting the second
// leaves the first one's in place.
TEST_F(RuzodaDevicesTest, TwoDevicesWhoseIdsBeginAlikeKeepTwoRemotes)
{
    installRclone();
    // Two replies used in turn: the first mount gets port 4040, the second 4141, so each remote
    // can be recognised by its address.
    scriptReplies({ { "mount",
        json::array({ { { "reply", { { "ok", true }, { "port", 4040 } } } },
            { { "reply", { { "ok", true }, { "port", 4141 } } } } }) } });
    RuzodaManager &manager = makeManager();
    const std::optional<QString> first = await(manager.mountPeer(kPeer), 60000);
    const std::optional<QString> second = await(manager.mountPeer(kTwin), 60000);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    const QString config = rcloneConfig();
    // Finds the "[remote]" heading, then the next "url = " after it, and returns the rest of that
    // line. The 6 is the length of "url = ". A remote that is not in the configuration gives an
    // empty string, which fails the comparisons below.
    const auto urlOf = [&](const QString &remote) {
        const qsizetype at = config.indexOf(u'[' + remote + u']');
        if (at < 0)
            return QString();
        const qsizetype url = config.indexOf(u"url = "_s, at);
        return url < 0 ? QString() : config.mid(url + 6, config.indexOf(u'\n', url) - url - 6);
    };
    EXPECT_EQ(urlOf(*first), u"http://127.0.0.1:4040"_s) << config.toStdString();
    EXPECT_EQ(urlOf(*second), u"http://127.0.0.1:4141"_s) << config.toStdString();
}

// The mount replies that run nothing: no remote, and rclone never called.
struct NoMountCase {
    const char *name;
    json script;
    QString peer;
};

// The port must be a JSON integer within the range of TCP ports, so "4040", 4040.5 and 70000 are
// refused. The last two cases come with a good reply, which leaves the peer id as the reason for
// the refusal.
const std::vector<NoMountCase> kNoMounts = {
    { "NoReply", { { "mount", { { { "noReply", true }, { "exit", 1 } } } } }, kPeer },
    { "NotOk", { { "mount", once({ { "ok", false }, { "error", "device isn't reachable on this network" } }) } }, kPeer },
    { "OkWithoutPort", { { "mount", once({ { "ok", true } }) } }, kPeer },
    { "PortAsText", { { "mount", once({ { "ok", true }, { "port", "4040" } }) } }, kPeer },
    { "PortAsAFraction", { { "mount", once({ { "ok", true }, { "port", 4040.5 } }) } }, kPeer },
    { "PortOutOfRange", { { "mount", once({ { "ok", true }, { "port", 70000 } }) } }, kPeer },
    // A peer id that is no base58 text never becomes part of an rclone argument.
    { "PeerWithAnOption", { { "mount", once({ { "ok", true }, { "port", 4040 } }) } }, u"--config=/tmp/x"_s },
    { "PeerWithAColon", { { "mount", once({ { "ok", true }, { "port", 4040 } }) } }, u"abc:/etc"_s },
};

void PrintTo(const NoMountCase &c, std::ostream *os)
{
    *os << c.name;
}

class MountsThatRunNothing : public RuzodaDevicesTest, public testing::WithParamInterface<NoMountCase>
{
};

TEST_P(MountsThatRunNothing, GiveNone)
{
    // The wrapper is installed although no call is expected: it is what would record one.
    installRclone();
    scriptReplies(GetParam().script);
    RuzodaManager &manager = makeManager();
    EXPECT_FALSE(await(manager.mountPeer(GetParam().peer), 15000));
    EXPECT_TRUE(rcloneCalls().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(RuzodaDevices, MountsThatRunNothing, testing::ValuesIn(kNoMounts),
    [](const testing::TestParamInfo<NoMountCase> &info) { return std::string(info.param.name); });

TEST_F(RuzodaDevicesTest, WithoutRcloneNothingRuns)
{
    scriptReplies({ { "mount", once({ { "ok", true }, { "port", 4040 } }) } });
    ScopedEnvironment env;
    // Closes both ways of finding rclone: the search path leads to a place without it, and the
    // candidate list is empty. An empty list is not the same as nullopt, which TearDown uses to
    // restore the default.
    env.set("PATH", m_home.file(u"empty-path"_s));
    PlatformTools::setRcloneCandidatesForTesting(QStringList());
    RuzodaManager &manager = makeManager();
    EXPECT_FALSE(await(manager.mountPeer(kPeer)));
    // The daemon is asked first, and the missing rclone is noticed only afterwards.
    EXPECT_EQ(m_daemon.commands(), QStringList { u"mount"_s });
}

TEST_F(RuzodaDevicesTest, AReplyWithoutPassCreatesThePlainRemoteAndASecondMountReplacesIt)
{
    installRclone();
    scriptReplies({ { "mount",
        json::array({ { { "reply", { { "ok", true }, { "port", 4040 } } } },
            { { "reply", { { "ok", true }, { "port", 4141 } } } } }) } });
    RuzodaManager &manager = makeManager();
    EXPECT_EQ(await(manager.mountPeer(kPeer), 60000), std::optional<QString>(kRemote));
    EXPECT_EQ(await(manager.mountPeer(kPeer), 60000), std::optional<QString>(kRemote));
    // The delete runs before every create, also on the first mount when there is no remote yet.
    const QStringList deleteCall { u"config"_s, u"delete"_s, kRemote };
    const auto createCall = [](const char *port) {
        return QStringList { u"config"_s, u"create"_s, kRemote, u"webdav"_s,
            u"url=http://127.0.0.1:"_s + QString::fromLatin1(port), u"vendor=other"_s, u"--non-interactive"_s };
    };
    EXPECT_EQ(rcloneCalls(), (QList<QStringList> { deleteCall, createCall("4040"), deleteCall, createCall("4141") }));
    const QString config = rcloneConfig();
    EXPECT_TRUE(config.contains(u'[' + kRemote + u']')) << config.toStdString();
    EXPECT_TRUE(config.contains(u"url = http://127.0.0.1:4141"_s)) << config.toStdString();
    // The first port must be gone, which shows that the remote was replaced and not added to.
    EXPECT_FALSE(config.contains(u"4040"_s));
}

TEST_F(RuzodaDevicesTest, AFailedCreateGivesNoneAfterTheOldRemoteWasDeleted)
{
    // The wrapper ends "config create" with status 3, while the delete before it is carried out.
    installRclone(3);
    scriptReplies({ { "mount", once({ { "ok", true }, { "port", 4040 } }) } });
    RuzodaManager &manager = makeManager();
    EXPECT_FALSE(await(manager.mountPeer(kPeer), 60000));
    // One delete and one create: the failed create is not tried again.
    ASSERT_EQ(rcloneCalls().size(), 2);
    EXPECT_EQ(rcloneCalls()[0].mid(0, 2), (QStringList { u"config"_s, u"delete"_s }));
}

// With the relay's password the remote carries user and password, and the password is on no
// command line: not on rclone's, not in what its wrapper logged, only obscured in its file.
TEST_F(RuzodaDevicesTest, AReplyWithPassCreatesTheRemoteWithTheSecretOffTheCommandLine)
{
    installRclone();
    const std::string secret = "s3cr3t-relay-pass";
    scriptReplies({ { "mount", once({ { "ok", true }, { "port", 4040 }, { "pass", secret } }) } });
    RuzodaManager &manager = makeManager();
    EXPECT_EQ(await(manager.mountPeer(kPeer), 60000), std::optional<QString>(kRemote));
    const QList<QStringList> calls = rcloneCalls();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first(), (QStringList { u"config"_s, u"delete"_s, kRemote }));
    // Looks at each logged call as one joined line, so the password would be found inside a longer
    // argument such as "pass=..." too.
    for (const QStringList &call : calls) {
        EXPECT_FALSE(call.join(u' ').contains(QString::fromStdString(secret))) << call.join(u' ').toStdString();
    }
    const QString config = rcloneConfig();
    EXPECT_TRUE(config.contains(u"type = webdav"_s)) << config.toStdString();
    EXPECT_TRUE(config.contains(u"vendor = other"_s));
    EXPECT_TRUE(config.contains(u"user = ruzoda"_s));
    EXPECT_TRUE(config.contains(u"pass = "_s));
    EXPECT_FALSE(config.contains(QString::fromStdString(secret))) << "stored obscured";
    QProcess reveal;
    // The first section() keeps everything after the first "pass = ", the second cuts that at the
    // end of the line.
    const QString obscured = config.section(u"pass = "_s, 1).section(u'\n', 0, 0).trimmed();
    // The "--" ends the options: obscured text is URL-safe base64 and may begin with a hyphen,
    // which rclone would otherwise read as an option.
    reveal.start(u"/usr/bin/rclone"_s, { u"reveal"_s, u"--"_s, obscured });
    ASSERT_TRUE(reveal.waitForFinished(30000));
    // rclone obscures with a random start value, so the stored text differs from run to run.
    // Revealing it is the way to check that the password arrived whole.
    EXPECT_EQ(reveal.readAllStandardOutput().trimmed().toStdString(), secret);
}

} // namespace
