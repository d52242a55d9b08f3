/*
 * Runs `velmora-tool collab run` from start to SIGTERM against a scripted fake daemon and follows
 * the traffic both ways. A stored pair has to reach the daemon as commands, and the daemon's
 * events have to end up in the conflict log and the file of inbound requests. The tool is a
 * process of its own, so pairs and script must be in place before `start()`, and the test learns
 * of its work only through files, its output and the requests the fake has recorded.
 */
#include <csignal>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "CollabSync/SealedListFile.h"
#include "CollabSync/SyncPair.h"
#include "CollabSync/SyncPairStore.h"
#include "Support/FakeRavelind.h"
#include "Support/HomeProcesses.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// An upper limit, not a delay: a wait ends as soon as its condition holds.
constexpr int kCollabRunWaitMs = 20000;

// `velmora-tool collab run` in a test HOME over a bundle whose daemon is the scripted fake.
class CollabRunTest : public testing::Test
{
protected:
    QString state(const QString &name) const
    {
        return m_home.file(u".velmora/state/"_s + name);
    }

    // An active pair that sends from a real folder of this home.
    void storeSendingPair()
    {
        ASSERT_TRUE(QDir().mkpath(m_folder));
        SyncPair pair = SyncPair::proposed(u"peer-1"_s, u"Studio"_s, m_folder, SyncDirection::AToB, false, 1700);
        pair.id = u"P"_s;
        // Side A is the sending end of an `AToB` pair; the daemon is told `push`.
        pair.localIsSideA = true;
        pair.grantState = GrantState::Granted;
        pair.remoteRoot = u"/Users/b/Their"_s;
        SyncPairStore store(state(u"collab-sync/pairs.enc"_s));
        store.upsert(pair);
    }

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The bundle folder lies two levels above its resources; `absolutePath()` resolves the
        // `..` parts.
        env.insert(u"VELMORA_BUNDLE_DIR"_s, QDir(m_bundle.resources() + u"/../.."_s).absolutePath());
        m_tool.setProcessEnvironment(env);
        m_tool.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, { u"collab"_s, u"run"_s });
        ASSERT_TRUE(m_tool.waitForStarted());
    }

    // The tool's output lines read so far, parsed.
    QList<json> lines()
    {
        // Reading takes the bytes out of the process, so they are added to `m_out` and the whole
        // text is parsed again at each call. A line that has arrived only in part parses to a
        // discarded value, without an exception, and comes out whole at a later call.
        m_out += m_tool.readAllStandardOutput();
        QList<json> out;
        for (const QByteArray &line : m_out.split('\n')) {
            if (!line.trimmed().isEmpty())
                out << json::parse(line.constBegin(), line.constEnd(), nullptr, false);
        }
        return out;
    }

    bool printed(const char *key, const char *field, const char *value)
    {
        for (const json &line : lines()) {
            // The object checks have to come first, as `value()` throws on anything that is not an
            // object. They also pass over discarded lines.
            if (line.is_object() && line.contains(key) && line[key].is_object()
                && line[key].value(field, "") == value)
                return true;
        }
        return false;
    }

    void terminateAndExpectCleanExit()
    {
        HomeProcesses::signalChild(m_tool, SIGTERM);
        ASSERT_TRUE(m_tool.waitForFinished(kCollabRunWaitMs));
        // A process that SIGTERM itself had ended would report `CrashExit`, so this shows that the
        // tool handled the signal.
        EXPECT_EQ(m_tool.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_tool.exitCode(), 0) << m_tool.readAllStandardError().toStdString();
    }

    ~CollabRunTest() override
    {
        // A failed assertion leaves a test early with the tool still running. The tool is ended
        // and waited for before the daemons, so it cannot react to their end.
        if (m_tool.state() != QProcess::NotRunning) {
            m_tool.kill();
            m_tool.waitForFinished();
        }
        for (const FakeRavelind::Launch &launch : m_daemon.launches())
            m_daemon.kill(launch.pid);
    }

    // The order matters: `m_folder` is derived from `m_home`, and `m_daemon` is built on
    // `m_bundle`.
    TempHome m_home;
    TestBundle m_bundle { u"4.2.0"_s, u"420"_s };
    FakeRavelind m_daemon { m_bundle };
    QString m_folder = m_home.file(u"Shared"_s);
    QProcess m_tool;
    QByteArray m_out;
};

std::string eventLine(const char *name, const char *payloadKey, json payload)
{
    // `dump()` without an indent gives a single line, one event per line.
    return json { { "event", name }, { payloadKey, std::move(payload) } }.dump();
}

TEST_F(CollabRunTest, RegistersThePairsHandlesTheDaemonsEventsAndEndsCleanlyOnSigterm)
{
    storeSendingPair();
    // A partner's share request as soon as the daemon runs; a conflict once the pair is known.
    m_daemon.setScript({
        { "atStart",
            { eventLine("sync-share-request", "shareRequest",
                { { "pairId", "Q" }, { "peer", "peer-2" }, { "fromName", "Laptop" }, { "sourceRoot", "/Users/c/Docs" },
                    { "name", "Docs" }, { "direction", "twoWay" }, { "createdUnix", 1700 } }) } },
        { "replies",
            { { "sync-pair-add",
                { { { "after",
                    { eventLine("sync-conflict", "syncConflict",
                        { { "pairId", "P" }, { "rel", "notes.txt" }, { "keptSide", "remote" },
                            { "conflictCopyPath", (m_folder + u"/notes (conflict).txt"_s).toStdString() } }) } } } } } } },
    });
    start();

    // The commands reach the daemon, the pair as it is stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_daemon.commands().contains(u"sync-reconcile"_s); }, kCollabRunWaitMs))
        << m_daemon.commands().join(u' ').toStdString() << m_tool.readAllStandardError().toStdString();
    const QList<FakeRavelind::Request> requests = m_daemon.requests();
    const auto add = std::find_if(requests.cbegin(), requests.cend(),
        [](const FakeRavelind::Request &r) { return r.parsed.value("cmd", "") == "sync-pair-add"; });
    ASSERT_NE(add, requests.cend());
    EXPECT_EQ(add->parsed.value("pairId", ""), "P");
    EXPECT_EQ(add->parsed.value("localRoot", ""), m_folder.toStdString());
    EXPECT_EQ(add->parsed.value("direction", ""), "push");
    // Counted after the reconcile request has come in, so a second registration sent ahead of it
    // would show up here.
    EXPECT_EQ(m_daemon.commands().count(u"sync-pair-add"_s), 1);
    EXPECT_EQ(m_daemon.launches().size(), 1);

    // The conflict reaches the engine, which writes it to the conflict log.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile log(state(u"collab-sync/conflict-log.json"_s));
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("notes.txt");
        },
        kCollabRunWaitMs));
    // The share request reaches the broker, which seals it into its file.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            bool unreadable = false;
            const QList<json> kept = SealedListFile::load(state(u"collab-sync/inbound-requests.enc"_s), unreadable);
            // The event spells the key `pairId`, the sealed record `pairID`. Until the file holds
            // a record the list may be empty, so the size is checked before `first()`.
            return kept.size() == 1 && kept.first().value("pairID", "") == "Q";
        },
        kCollabRunWaitMs));

    // Each command sent and each event handled is printed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return printed("handled", "event", "sync-conflict"); }, kCollabRunWaitMs));
    // No wait is needed: the script sends this event at the start, ahead of the conflict whose
    // line has just been seen.
    EXPECT_TRUE(printed("handled", "event", "sync-share-request"));
    EXPECT_TRUE(printed("sent", "cmd", "sync-pair-add"));
    EXPECT_TRUE(printed("sent", "cmd", "sync-reconcile"));

    terminateAndExpectCleanExit();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_daemon.exits().size() == 1; }, kCollabRunWaitMs))
        << "the daemon stops with the tool";
}

TEST_F(CollabRunTest, WithoutPairsStartsTheDaemonSendsNothingAndEndsOnSigterm)
{
    start();
    // The launch has to be seen first; with no daemon running, an empty command list would prove
    // nothing.
    ASSERT_TRUE(m_daemon.awaitLaunches(1, kCollabRunWaitMs)) << m_tool.readAllStandardError().toStdString();
    // A status refresh of its own would be the first request; none comes without pairs.
    QTest::qWait(300);
    EXPECT_EQ(m_daemon.commands(), QStringList());
    EXPECT_TRUE(lines().isEmpty());
    terminateAndExpectCleanExit();
}

} // namespace
