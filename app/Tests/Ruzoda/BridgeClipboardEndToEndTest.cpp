// Two paired devices sharing their clipboards as a user has them: each with its own home, its
// own X display and velmora-tool bridge clipboard inside a network namespace of its own, the two
// joined by a veth pair and each running the build's real ravelind.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include "BridgeSides.h"
#include "Relocation/TreeDigest.h"
#include "Support/ClipboardOffer.h"
#include "Support/XvfbDisplay.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

constexpr int kWaitMs = kBridgeWaitMs;

class BridgeClipboardEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
            GTEST_SKIP() << "skipped: xclip is not installed";
        m_net = std::make_unique<ruzoda::p2p::test::LinkedNamespaces>("bridge-clip");
        if (!m_net->skip().empty())
            GTEST_SKIP() << "skipped: " << m_net->skip();
        ASSERT_TRUE(m_net->error().empty()) << m_net->error();
        m_a.ns = &m_net->a();
        m_b.ns = &m_net->b();
        ASSERT_FALSE(m_displayA.display().isEmpty());
        ASSERT_FALSE(m_displayB.display().isEmpty());
        m_a.extraEnvironment = { { u"DISPLAY"_s, m_displayA.display() }, { u"QT_QPA_PLATFORM"_s, u"xcb"_s } };
        m_b.extraEnvironment = { { u"DISPLAY"_s, m_displayB.display() }, { u"QT_QPA_PLATFORM"_s, u"xcb"_s } };
        ASSERT_TRUE(QDir().mkpath(m_a.home()));
        ASSERT_TRUE(QDir().mkpath(m_b.home()));
    }

    void TearDown() override
    {
        for (Running *running : { &m_onA, &m_onB }) {
            if (!running->process)
                continue;
            running->process->closeWriteChannel();
            if (!running->process->waitForFinished(30000))
                running->process->kill();
        }
        m_holders.clear();
        m_offers.clear();
    }

    // A shows its code and B pairs with it; then each marks the other for its clipboard.
    bool pair(QString &a, QString &b)
    {
        Running showing { m_a.tool({ u"start"_s }), {} };
        showing.send({ { "cmd", "open-sharing" } });
        const std::optional<json> opened =
            showing.waitLine([](const json &l) { return l.contains("reply") && l["reply"].value("code", "") != ""; });
        if (!opened)
            return false;
        const auto [paired, status] =
            m_b.finish({ u"pair"_s, QString::fromStdString((*opened)["reply"]["code"].get<std::string>()) });
        if (status != 0 || paired.isEmpty() || !paired.first().contains("peer"))
            return false;
        a = QString::fromStdString(paired.first()["peer"].get<std::string>());
        const std::optional<json> listed = showing.waitLine([](const json &l) {
            return l.value("changed", "") == "statuses" && !l["value"].empty() && l["value"][0].contains("peer");
        });
        if (!listed)
            return false;
        b = QString::fromStdString((*listed)["value"][0]["peer"].get<std::string>());
        showing.process->closeWriteChannel();
        showing.process->waitForFinished(30000);
        return m_a.finish({ u"set"_s, u"clipboard"_s, b, u"on"_s }).second == 0
            && m_b.finish({ u"set"_s, u"clipboard"_s, a, u"on"_s }).second == 0;
    }

    // xclip holds the copy on the side's display until the test ends.
    void copy(const Side &side, const QByteArray &bytes, const QString &target = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, side.extraEnvironment.at(u"DISPLAY"_s));
        process->setProcessEnvironment(env);
        QStringList args { u"-selection"_s, u"clipboard"_s };
        if (!target.isEmpty())
            args << u"-t"_s << target;
        process->start(u"xclip"_s, args);
        ASSERT_TRUE(process->waitForStarted());
        process->write(bytes);
        process->closeWriteChannel();
        // xclip leaves for the background once it owns the clipboard.
        ASSERT_TRUE(process->waitForFinished(30000));
        m_holders.push_back(std::move(process));
    }

    // Another program offering the parts on the side's display, held until the test ends.
    void offer(const Side &side, const QStringList &parts)
    {
        const QByteArray own = qgetenv("DISPLAY");
        qputenv("DISPLAY", side.extraEnvironment.at(u"DISPLAY"_s).toLocal8Bit());
        m_offers.push_back(std::make_unique<ClipboardOffer>(parts));
        qputenv("DISPLAY", own);
        ASSERT_TRUE(m_offers.back()->isOffering());
    }

    static bool logged(Running &running, const QString &kind, const QString &text, int ms)
    {
        return running
            .waitLine([&](const json &l) { return l.value("kind", "") == kind.toStdString() && l.value("text", "") == text.toStdString(); },
                ms)
            .has_value();
    }

    std::unique_ptr<ruzoda::p2p::test::LinkedNamespaces> m_net;
    XvfbDisplay m_displayA;
    XvfbDisplay m_displayB;
    Side m_a;
    Side m_b;
    Running m_onA;
    Running m_onB;
    std::vector<std::unique_ptr<QProcess>> m_holders;
    std::vector<std::unique_ptr<ClipboardOffer>> m_offers;
};

TEST_F(BridgeClipboardEndToEnd, CopiesTravelBetweenTwoPairedDevices)
{
    QString a;
    QString b;
    ASSERT_TRUE(pair(a, b)) << "A: " << m_a.daemonLog().toStdString() << "\nB: " << m_b.daemonLog().toStdString();

    m_onA.process = m_a.tool({ u"clipboard"_s });
    m_onB.process = m_b.tool({ u"clipboard"_s });
    for (Running *running : { &m_onA, &m_onB }) {
        ASSERT_TRUE(running->waitLine([](const json &l) { return l.value("watching", false); }))
            << running->out.toStdString() << running->process->readAllStandardError().toStdString();
    }

    // A text copied on A arrives on B once the two have found each other again; each try is a
    // new text, so only one that was really sent can arrive.
    QString arrived;
    for (int attempt = 0; attempt < 30 && arrived.isEmpty(); ++attempt) {
        const QString text = u"hello from A "_s + QString::number(attempt);
        copy(m_a, text.toUtf8());
        if (logged(m_onB, u"received"_s, u"Received “"_s + text + u"”"_s, 4000))
            arrived = text;
    }
    ASSERT_FALSE(arrived.isEmpty()) << "A: " << m_onA.out.toStdString() << "\nB: " << m_onB.out.toStdString();
    EXPECT_TRUE(logged(m_onA, u"sent"_s, u"Sent “"_s + arrived + u"”"_s, kWaitMs));

    // B copying what it received shares nothing back; a new text of B's goes.
    copy(m_b, arrived.toUtf8());
    copy(m_b, "B's own words");
    ASSERT_TRUE(logged(m_onA, u"received"_s, u"Received “B's own words”"_s, kWaitMs)) << m_onA.out.toStdString();
    EXPECT_FALSE(logged(m_onA, u"received"_s, u"Received “"_s + arrived + u"”"_s, 0));
    ASSERT_TRUE(logged(m_onB, u"sent"_s, u"Sent “B's own words”"_s, kWaitMs)) << m_onB.out.toStdString();
    EXPECT_EQ(m_onB.out.count("\"kind\":\"sent\""), 1) << m_onB.out.toStdString();

    // A small folder copied on A lands unpacked on B, the same tree.
    const QString folder = m_a.home() + u"/Trip"_s;
    ASSERT_TRUE(QDir().mkpath(folder + u"/day 1"_s));
    for (const auto &[name, bytes] : { std::pair { u"/day 1/a.jpg"_s, QByteArray(5000, 'a') },
             std::pair { u"/notes.txt"_s, QByteArray("notes") } }) {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    copy(m_a, QUrl::fromLocalFile(folder).toEncoded(), u"text/uri-list"_s);
    ASSERT_TRUE(logged(m_onB, u"received"_s, u"Received Trip.zip"_s, kWaitMs)) << m_onB.out.toStdString();
    const QString received = m_b.home() + u"/.velmora/state/ruzoda-received"_s;
    QString unpacked;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QDirIterator it(received, { u"Trip"_s }, QDir::Dirs, QDirIterator::Subdirectories);
            unpacked = it.hasNext() ? it.next() : QString();
            return !unpacked.isEmpty() && treeDigest(unpacked) == treeDigest(folder);
        },
        kWaitMs));
    EXPECT_EQ(QFileInfo(QFileInfo(unpacked).path()).path(), received);

    // A password copied with the password manager's hint never leaves A.
    m_onA.out.clear();
    offer(m_a, { u"text/plain;charset=utf-8=hunter2 secret"_s, u"x-kde-passwordManagerHint=secret"_s });
    copy(m_a, "after the password");
    ASSERT_TRUE(logged(m_onB, u"received"_s, u"Received “after the password”"_s, kWaitMs));
    EXPECT_FALSE(m_onB.out.contains("hunter2"));
    EXPECT_FALSE(m_onA.out.contains("hunter2"));
}

} // namespace
