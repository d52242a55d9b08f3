#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "Platform/UserDefaults.h"
#include "Support/TempHome.h"
#include "NamespacedProcess.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

constexpr int kBridgeToolWaitMs = 30000;

// velmora-tool with the build's real ravelind, always inside a network namespace of the test's
// own (only its loopback up): the daemon listens on all interfaces and multicasts.
class BridgeToolEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string whyNot;
        m_ns = ruzoda::p2p::test::NetNamespace::create("bridge-tool", whyNot);
        if (!m_ns)
            GTEST_SKIP() << "skipped: " << whyNot;
    }

    // Starts `velmora-tool bridge <arguments>` in the namespace.
    std::unique_ptr<QProcess> tool(const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        // The tool finds ravelind in the build's bundle, as the application finds it in its own.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"VELMORA_BUNDLE_DIR"_s, QStringLiteral(VELMORA_BUNDLE_DIR));
        process->setProcessEnvironment(env);
        startInNamespace(*process, *m_ns,
            QStringList { qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, u"bridge"_s } + arguments);
        return process;
    }

    QString logPath() const
    {
        return m_home.file(u".velmora/state/ruzoda/ravelind.log"_s);
    }

    QStringList logLines() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    bool logHas(const QString &text) const
    {
        return logLines().filter(text).size() > 0;
    }

    // The ravelind processes that are children of `pid` (the tool under `ip netns exec`
    // replaces that process, so the tool is the namespace command's pid).
    static int daemonChildren(qint64 pid)
    {
        int count = 0;
        for (const QString &task : QDir(u"/proc/%1/task"_s.arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(u"/proc/%1/task/%2/children"_s.arg(pid).arg(task));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &child : children.readAll().split(' ')) {
                QFile comm(u"/proc/%1/comm"_s.arg(QString::fromLatin1(child.trimmed())));
                if (!child.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly)
                    && comm.readAll().trimmed() == "ravelind")
                    ++count;
            }
        }
        return count;
    }

    std::unique_ptr<ruzoda::p2p::test::NetNamespace> m_ns;
    TempHome m_home;
};

TEST_F(BridgeToolEndToEnd, StartWithoutDevicesStartsNoDaemonAndEndsWithItsInput)
{
    std::unique_ptr<QProcess> start = tool({ u"start"_s });
    QTest::qWait(700);
    EXPECT_EQ(daemonChildren(start->processId()), 0);
    start->closeWriteChannel();
    ASSERT_TRUE(start->waitForFinished(kBridgeToolWaitMs));
    EXPECT_EQ(start->exitCode(), 0) << start->readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(logPath())) << "no ravelind ran";
}

TEST_F(BridgeToolEndToEnd, OpenSharingStartsTheDaemonAndALaterLaunchReopensItWithTheSameCode)
{
    std::unique_ptr<QProcess> call = tool({ u"call"_s, uR"({"cmd":"open-sharing"})"_s });
    ASSERT_TRUE(call->waitForFinished(kBridgeToolWaitMs));
    EXPECT_EQ(call->exitCode(), 0) << call->readAllStandardError().toStdString();
    const QByteArray out = call->readAllStandardOutput().trimmed();
    const json reply = json::parse(out.constBegin(), out.constEnd(), nullptr, false);
    ASSERT_TRUE(reply.is_object()) << out.toStdString();
    EXPECT_EQ(reply.value("ok", false), true);
    const QString code = QString::fromStdString(reply.value("code", ""));
    EXPECT_TRUE(QRegularExpression(u"^[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}$"_s)
                    .match(code)
                    .hasMatch())
        << code.toStdString();
    EXPECT_TRUE(logHas(u"ravelind started"_s)) << logLines().join(u'\n').toStdString();
    EXPECT_TRUE(logHas(u"ravelind shutting down"_s)) << "the tool stopped its daemon";

    // The next launch, remembering that sharing was open, reopens it under the same code.
    ASSERT_TRUE(UserDefaults::shared().setValue(u"RuzodaWasSharing"_s, true));
    const int shutdownsBefore = logLines().filter(u"ravelind shutting down"_s).size();
    std::unique_ptr<QProcess> start = tool({ u"start"_s });
    QByteArray changes;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            changes += start->readAllStandardOutput();
            return changes.contains("\"sharingCode\"");
        },
        kBridgeToolWaitMs))
        << changes.toStdString();
    EXPECT_TRUE(changes.contains((u"{\"changed\":\"sharingCode\",\"value\":\""_s + code + u"\"}"_s).toUtf8()))
        << changes.toStdString();
    EXPECT_EQ(daemonChildren(start->processId()), 1);

    // Closing the tool's input ends the daemon within the stop's grace.
    QElapsedTimer timer;
    timer.start();
    start->closeWriteChannel();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return logLines().filter(u"ravelind shutting down"_s).size() > shutdownsBefore; }, kBridgeToolWaitMs));
    EXPECT_LE(timer.elapsed(), 1500);
    ASSERT_TRUE(start->waitForFinished(kBridgeToolWaitMs));
    EXPECT_EQ(start->exitCode(), 0);
}

TEST_F(BridgeToolEndToEnd, ARememberedDeviceStartsTheDaemonAtLaunch)
{
    QDir().mkpath(m_home.file(u".velmora/state"_s));
    QFile devices(m_home.file(u".velmora/state/ruzoda-devices.json"_s));
    ASSERT_TRUE(devices.open(QIODevice::WriteOnly));
    devices.write(R"([{"peer":"12D3KooWPeer","name":"Studio","addedAt":800000000.5,"readWrite":false}])");
    devices.close();
    std::unique_ptr<QProcess> start = tool({ u"start"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return logHas(u"ravelind started"_s); }, kBridgeToolWaitMs))
        << logLines().join(u'\n').toStdString();
    EXPECT_EQ(daemonChildren(start->processId()), 1);
    start->closeWriteChannel();
    ASSERT_TRUE(start->waitForFinished(kBridgeToolWaitMs));
    EXPECT_TRUE(logHas(u"ravelind shutting down"_s));
}

TEST_F(BridgeToolEndToEnd, ACallWithoutReplyAndABadRequest)
{
    // A zero time limit gives the daemon no time to answer.
    std::unique_ptr<QProcess> call = tool({ u"call"_s, uR"({"cmd":"status"})"_s, u"--timeout"_s, u"0"_s });
    ASSERT_TRUE(call->waitForFinished(kBridgeToolWaitMs));
    EXPECT_EQ(call->exitCode(), 1);
    EXPECT_EQ(call->readAllStandardOutput(), "no reply\n");
    std::unique_ptr<QProcess> bad = tool({ u"call"_s, u"[1,2]"_s });
    ASSERT_TRUE(bad->waitForFinished(kBridgeToolWaitMs));
    EXPECT_EQ(bad->exitCode(), 64);
}

// Two folders shared with a device at once: each edit waits for the one before it, so both
// reach the daemon, which keeps them across its restart.
TEST_F(BridgeToolEndToEnd, TwoFoldersSharedAtOnceAreBothKeptAcrossARestart)
{
    // A paired device that is never online: the daemon lists it among its share devices.
    const QString peer = u"12D3KooWMe3kohVF5mtbEJMViC4etKK3nDD2Mf7Jxr5hwk7jyR5B"_s;
    const QString state = m_home.file(u".velmora/state/ruzoda"_s);
    ASSERT_TRUE(QDir().mkpath(state));
    QFile pinned(state + u"/pinned.json"_s);
    ASSERT_TRUE(pinned.open(QIODevice::WriteOnly));
    pinned.write("[\"" + peer.toUtf8() + "\"]");
    pinned.close();
    const QString docs = m_home.file(u"Docs"_s);
    const QString plans = m_home.file(u"Work/Plans"_s);
    ASSERT_TRUE(QDir().mkpath(docs) && QDir().mkpath(plans));

    const auto foldersOf = [](const json &list) {
        QStringList paths;
        if (!list.is_array())
            return paths;
        for (const json &folder : list)
            paths << QString::fromStdString(folder.value("path", ""))
                    + (folder.value("rw", true) ? u" rw"_s : u" ro"_s);
        return paths;
    };
    // Sharing is open, as while the Devices tab shares folders: a new daemon resumes it, with
    // each device's folders, from its state.
    std::unique_ptr<QProcess> open = tool({ u"call"_s, uR"({"cmd":"open-sharing"})"_s });
    ASSERT_TRUE(open->waitForFinished(kBridgeToolWaitMs));
    ASSERT_TRUE(open->readAllStandardOutput().contains("\"ok\":true"));

    std::unique_ptr<QProcess> share = tool({ u"share"_s, peer, docs, plans });
    ASSERT_TRUE(share->waitForFinished(kBridgeToolWaitMs));
    const QByteArray out = share->readAllStandardOutput().trimmed();
    EXPECT_EQ(share->exitCode(), 0) << out.toStdString() << share->readAllStandardError().toStdString();
    const json shared = json::parse(out.constBegin(), out.constEnd(), nullptr, false);
    ASSERT_TRUE(shared.is_object()) << out.toStdString();
    // After the last refresh, as the manager publishes them.
    EXPECT_EQ(foldersOf(shared.value("folders", json())), (QStringList { docs + u" ro"_s, plans + u" ro"_s }));
    EXPECT_TRUE(logHas(u"ravelind shutting down"_s)) << "the tool stopped its daemon";

    // A new daemon reads them back from its state.
    std::unique_ptr<QProcess> status = tool({ u"call"_s, uR"({"cmd":"sharing-status"})"_s });
    ASSERT_TRUE(status->waitForFinished(kBridgeToolWaitMs));
    const QByteArray reply = status->readAllStandardOutput().trimmed();
    const json parsed = json::parse(reply.constBegin(), reply.constEnd(), nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << reply.toStdString();
    QStringList listed;
    for (const json &device : parsed.value("shareDevices", json::array())) {
        if (device.value("peer", "") == peer.toStdString())
            listed = foldersOf(device.value("folders", json()));
    }
    EXPECT_EQ(listed, (QStringList { docs + u" ro"_s, plans + u" ro"_s })) << reply.toStdString();
}

} // namespace
