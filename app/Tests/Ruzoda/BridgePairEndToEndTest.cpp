// Two devices as a user has them: each velmora-tool with its own home in a network namespace of
// its own, the two joined by a veth pair, each running the build's real ravelind. A shows its
// code, B pairs with it, both see the link, B disconnects, mounts A's shared folders through
// Debian's rclone and forgets A.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Ruzoda/RuzodaManager.h"
#include "Support/TempHome.h"
#include "BridgeSides.h"
#include "NamespacedProcess.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

constexpr int kBridgePairWaitMs = kBridgeWaitMs;

// Holds the linked namespaces, the two sides and A's long-running tool. The sides keep pointers
// into m_net, which is declared before them and so destroyed after them. m_showing stays running
// through a test, because A's status changes and replies are read from its output.
class BridgePairEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        m_net = std::make_unique<ruzoda::p2p::test::LinkedNamespaces>("bridge-pair");
        if (!m_net->skip().empty())
            GTEST_SKIP() << "skipped: " << m_net->skip();
        ASSERT_TRUE(m_net->error().empty()) << m_net->error();
        m_a.ns = &m_net->a();
        m_b.ns = &m_net->b();
        ASSERT_TRUE(QDir().mkpath(m_a.home()));
        ASSERT_TRUE(QDir().mkpath(m_b.home()));
    }

    void TearDown() override
    {
        // TearDown runs even when SetUp skipped or failed, and then no process was started.
        // Otherwise closing its input is what tells the tool to end.
        if (m_showing.process) {
            m_showing.process->closeWriteChannel();
            m_showing.process->waitForFinished(30000);
        }
    }

    // A runs, shows its code and B pairs with it: B's answer and A's id.
    QString pairBWithA()
    {
        // m_showing is left running after the code is read, so that A is there for B to pair with
        // and rowOnA() can follow its output.
        const QString code = openSharingCode(m_a, m_showing);
        if (code.isEmpty())
            return {};
        const auto [paired, status] = m_b.finish({ u"pair"_s, code });
        // EXPECT and an empty result stand in for ASSERT, which cannot be used in a function that
        // returns a value. Callers assert that the id is not empty.
        EXPECT_EQ(status, 0) << (paired.isEmpty() ? std::string("no output") : paired.first().dump());
        if (paired.isEmpty() || !paired.first().contains("peer"))
            return {};
        return QString::fromStdString(paired.first()["peer"].get<std::string>());
    }

    // A's own view of B once its status lists B (connected, when asked for): B's id and the
    // confirmation code.
    std::pair<QString, QString> rowOnA(bool connected)
    {
        const auto fits = [connected](const json &s) {
            // A row with a confirmation code but no connection fits when `connected` is false and
            // is passed over when it is true. A row without a code does not fit either way.
            return (!connected || s.value("connected", false)) && !s.value("confirm", "").empty();
        };
        const std::optional<json> seen = m_showing.waitLine([&](const json &l) {
            if (l.value("changed", "") != "statuses")
                return false;
            for (const json &s : l["value"])
                if (fits(s))
                    return true;
            return false;
        });
        EXPECT_TRUE(seen) << m_showing.out.toStdString();
        if (!seen)
            return {};
        // waitLine() gives back the whole line, not the row that matched, so the same test picks
        // the row out again.
        for (const json &s : (*seen)["value"])
            if (fits(s))
                return { QString::fromStdString(s["peer"].get<std::string>()),
                    QString::fromStdString(s["confirm"].get<std::string>()) };
        return {};
    }

    std::unique_ptr<ruzoda::p2p::test::LinkedNamespaces> m_net;
    Side m_a;
    Side m_b;
    Running m_showing;
};

TEST_F(BridgePairEndToEnd, PairStatusDisconnectAndForgetAsAUserDoes)
{
    const QString a = pairBWithA();
    ASSERT_FALSE(a.isEmpty());
    EXPECT_TRUE(m_b.devicesFile().contains(a.toUtf8())) << m_b.devicesFile().toStdString();
    // A lists B once the pairing is done; B's tool has ended, so its daemon with it.
    const QString b = rowOnA(false).first;
    ASSERT_FALSE(b.isEmpty());

    // B runs again; its daemon finds A, and A sees B connected, under the code B shows.
    Running onB { m_b.tool({ u"start"_s }), {} };
    QString confirmOnA;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Each try asks anew and waits up to a second for a reply that shows B connected. A
            // reply where B is still missing or unconnected does not match, so the next try sends
            // the command again until the outer wait runs out.
            m_showing.send({ { "cmd", "status" } });
            const std::optional<json> answer = m_showing.waitLine(
                [&](const json &l) {
                    if (!l.contains("reply") || !l["reply"].contains("devices"))
                        return false;
                    for (const json &d : l["reply"]["devices"])
                        if (d.value("peer", "") == b.toStdString() && d.value("connected", false)) {
                            // Kept from the very reply that showed the connection, to be compared
                            // with what B reports.
                            confirmOnA = QString::fromStdString(d.value("confirm", ""));
                            return true;
                        }
                    return false;
                },
                1000);
            return answer.has_value();
        },
        kBridgePairWaitMs))
        << "A: " << m_a.daemonLog().toStdString() << "\nB: " << m_b.daemonLog().toStdString()
        << "\nB's run: " << onB.out.toStdString();
    // B's view comes from the changes its tool announces, without asking. The row needs a code as
    // well as a connection, since an early row without one would fail the comparison below.
    const std::optional<json> seenOnB = onB.waitLine([&](const json &l) {
        if (l.value("changed", "") != "statuses")
            return false;
        for (const json &s : l["value"])
            if (s.value("peer", "") == a.toStdString() && s.value("connected", false) && !s.value("confirm", "").empty())
                return true;
        return false;
    });
    ASSERT_TRUE(seenOnB) << onB.out.toStdString();
    for (const json &s : (*seenOnB)["value"]) {
        if (s.value("peer", "") == a.toStdString()) {
            EXPECT_EQ(QString::fromStdString(s.value("confirm", "")), confirmOnA) << "one code on both sides";
        }
    }
    EXPECT_EQ(confirmOnA.size(), 6);
    // This run has to be over before the status command starts, so that the link reported there is
    // not the one held here.
    onB.process->closeWriteChannel();
    ASSERT_TRUE(onB.process->waitForFinished(kBridgePairWaitMs));

    // B's status, as a user asks for it: A connected and ready, under the same code.
    std::unique_ptr<QProcess> statusRun = m_b.tool({ u"status"_s, u"--wait"_s, u"60"_s });
    statusRun->closeWriteChannel();
    EXPECT_EQ(confirmOnA.size(), 6);
    // waitForFinished() returns false for a process that has already ended, so the state is looked
    // at first; a quick run would otherwise count as a failure.
    ASSERT_TRUE(statusRun->state() == QProcess::NotRunning || statusRun->waitForFinished(kBridgePairWaitMs));
    EXPECT_EQ(statusRun->exitCode(), 0);
    const QList<json> status = Side::lines(statusRun->readAllStandardOutput());
    ASSERT_EQ(status.size(), 1);
    ASSERT_EQ(status.first()["statuses"].size(), 1u) << status.first().dump();
    const json row = status.first()["statuses"][0];
    EXPECT_EQ(QString::fromStdString(row.value("peer", "")), a);
    EXPECT_TRUE(row.value("connected", false)) << row.dump();
    EXPECT_TRUE(row.value("linkReady", false)) << row.dump();
    EXPECT_EQ(QString::fromStdString(row.value("confirm", "")), confirmOnA);

    // Disconnect: "Disconnecting…" while the link is up, then A not connected.
    const auto [dropped, droppedExit] = m_b.finish({ u"disconnect"_s, a });
    EXPECT_EQ(droppedExit, 0);
    ASSERT_EQ(dropped.size(), 2) << (dropped.isEmpty() ? std::string() : dropped.first().dump());
    EXPECT_EQ(dropped[0].value("text", ""), "Disconnecting…");
    // The default is true, so a line that lacks the field fails the check instead of passing as
    // disconnected.
    EXPECT_EQ(dropped[1].value("connected", true), false);

    // Forget: A leaves B's devices file.
    const auto [forgot, forgotExit] = m_b.finish({ u"forget"_s, a });
    EXPECT_EQ(forgotExit, 0);
    ASSERT_FALSE(forgot.isEmpty());
    EXPECT_EQ(forgot.first().value("text", ""), "Forgetting…");
    EXPECT_FALSE(m_b.devicesFile().contains(a.toUtf8())) << m_b.devicesFile().toStdString();
    // An empty or missing file would also pass the check above; this one tells them apart from a
    // list that merely lost A.
    EXPECT_TRUE(m_b.devicesFile().startsWith('[')) << "the file is still a list";
}

TEST_F(BridgePairEndToEnd, BMountsTheFoldersAShares)
{
    const QString a = pairBWithA();
    ASSERT_FALSE(a.isEmpty());
    // A grants folders per device, so it needs B's id, which A's own status supplies.
    const QString b = rowOnA(false).first;
    ASSERT_FALSE(b.isEmpty());
    for (const char *folder : { "Docs/Plans", "Photos" })
        ASSERT_TRUE(QDir().mkpath(m_a.home() + u"/Shared/"_s + QString::fromLatin1(folder)));
    m_showing.send({ { "cmd", "set-device-shares" }, { "peer", b.toStdString() },
        { "folders",
            { { { "name", "Docs" }, { "path", (m_a.home() + u"/Shared/Docs"_s).toStdString() }, { "rw", false } },
                { { "name", "Photos" }, { "path", (m_a.home() + u"/Shared/Photos"_s).toStdString() }, { "rw", false } } } } });
    // The reply that showed A's code is ruled out by its "code" field, leaving the answer to the
    // folder command.
    ASSERT_TRUE(m_showing.waitLine([](const json &l) { return l.contains("reply") && l["reply"].value("ok", false) && !l["reply"].contains("code"); }))
        << m_showing.out.toStdString();

    std::unique_ptr<QProcess> mount = m_b.tool({ u"mount"_s, a });
    // The mount tool keeps running with its input open while rclone is used below; closing that
    // input at the end is what stops it.
    Running mounting { std::move(mount), {} };
    const std::optional<json> mounted = mounting.waitLine([](const json &l) { return l.contains("remote"); });
    ASSERT_TRUE(mounted) << mounting.out.toStdString();
    // Derived from A's id by the app's own function, so the name the tool reports is checked
    // against the one the app would use.
    const QString remote = RuzodaManager::remoteName(a);
    ASSERT_EQ(QString::fromStdString(mounted->value("remote", "")), remote)
        << mounted->dump() << "\n" << mounting.out.toStdString();

    std::unique_ptr<QProcess> config = m_b.run(u"/usr/bin/rclone"_s, { u"config"_s, u"show"_s, remote });
    ASSERT_TRUE(config->waitForFinished(kBridgePairWaitMs));
    const QString shown = QString::fromUtf8(config->readAllStandardOutput());
    EXPECT_TRUE(shown.contains(u"type = webdav"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"pass = "_s)) << "the relay's password, obscured: " << shown.toStdString();

    // The bare remote name with a colon is its root. lsf does not descend by default and ends
    // directories with a slash, so Docs/Plans shows up just as Docs/.
    std::unique_ptr<QProcess> list = m_b.run(u"/usr/bin/rclone"_s, { u"lsf"_s, remote + u":"_s });
    ASSERT_TRUE(list->waitForFinished(kBridgePairWaitMs));
    EXPECT_EQ(list->exitCode(), 0) << list->readAllStandardError().toStdString();
    QStringList names = QString::fromUtf8(list->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The order in which the folders are listed is not part of what is tested.
    names.sort();
    EXPECT_EQ(names, (QStringList { u"Docs/"_s, u"Photos/"_s }));

    mounting.process->closeWriteChannel();
    EXPECT_TRUE(mounting.process->waitForFinished(30000));
    EXPECT_EQ(mounting.process->exitCode(), 0);
}

} // namespace
