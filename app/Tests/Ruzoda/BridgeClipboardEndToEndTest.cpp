// Two paired devices sharing their clipboards as a user has them: each with its own home, its
// own X display and velmora-tool bridge clipboard inside a network namespace of its own, the two
// joined by a veth pair and each running the build's real ravelind. Each case runs on an open link
// and again with every TCP packet between the namespaces dropped, so the devices must use QUIC.
#include <algorithm>
#include <cstdlib>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "BridgeSides.h"
#include "Relocation/TreeDigest.h"
#include "Support/ClipboardOffer.h"
#include "Support/XClipboard.h"
#include "Support/XvfbDisplay.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

constexpr int kBridgeClipboardWaitMs = kBridgeWaitMs;

// What may pass between the two namespaces.
enum class Links { Open, QuicOnly };

void PrintTo(Links links, std::ostream *out)
{
    *out << (links == Links::QuicOnly ? "QuicOnly" : "Open");
}

class BridgeClipboardEndToEnd : public testing::TestWithParam<Links>
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
            GTEST_SKIP() << "skipped: xclip is not installed";
        // Named after the test, so the cases can run side by side and a leftover says whose it is.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        m_net = std::make_unique<ruzoda::p2p::test::LinkedNamespaces>("bclip-" + name);
        if (!m_net->skip().empty())
            GTEST_SKIP() << "skipped: " << m_net->skip();
        ASSERT_TRUE(m_net->error().empty()) << m_net->error();
        if (GetParam() == Links::QuicOnly) {
            for (ruzoda::p2p::test::NetNamespace *ns : { &m_net->a(), &m_net->b() }) {
                const std::string drop = "ip netns exec " + ns->name()
                    + " nft 'add table ip notcp; add chain ip notcp in { type filter hook input priority 0; }; "
                      "add rule ip notcp in iifname != \"lo\" ip protocol tcp drop'";
                ASSERT_EQ(std::system(drop.c_str()), 0) << drop;
            }
        }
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

    // Pairs the two and starts each side's clipboard session.
    void startSessions()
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
    }

    // With TCP dropped, each side's status names the other connected over QUIC.
    void expectTransport()
    {
        if (GetParam() != Links::QuicOnly)
            return;
        for (const Side *side : { &m_a, &m_b }) {
            const auto [status, exit] = side->finish({ u"status"_s, u"--wait"_s, u"60"_s });
            ASSERT_EQ(exit, 0);
            ASSERT_EQ(status.size(), 1);
            const json rows = status.first()["statuses"];
            ASSERT_EQ(rows.size(), 1u) << rows.dump();
            EXPECT_TRUE(rows[0].value("connected", false)) << rows[0].dump();
            EXPECT_EQ(rows[0].value("transport", ""), "QUIC") << rows[0].dump();
        }
    }

    // Both sessions' output and both daemons' logs, for a failure's message: a copy that did
    // not arrive may have been missed by the sender's watch, dropped on the way or not shown.
    std::string bothSides() const
    {
        return "A: " + m_onA.out.toStdString() + "\nB: " + m_onB.out.toStdString()
            + "\nA's daemon: " + m_a.daemonLog().toStdString() + "\nB's daemon: " + m_b.daemonLog().toStdString();
    }

    // What the side's clipboard gives for `target`, read there by xclip as any program would.
    static QByteArray clipboardOf(const Side &side, const QString &target)
    {
        const QByteArray own = qgetenv("DISPLAY");
        qputenv("DISPLAY", side.extraEnvironment.at(u"DISPLAY"_s).toLocal8Bit());
        const std::optional<QByteArray> pasted = XClipboard::paste(target);
        qputenv("DISPLAY", own);
        return pasted.value_or(QByteArray()).trimmed();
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

TEST_P(BridgeClipboardEndToEnd, CopiesTravelBetweenTwoPairedDevices)
{
    ASSERT_NO_FATAL_FAILURE(startSessions());

    // A text copied on A arrives on B once the two have found each other again; each try is a
    // new text, so only one that was really sent can arrive.
    QString arrived;
    for (int attempt = 0; attempt < 30 && arrived.isEmpty(); ++attempt) {
        const QString text = u"hello from A "_s + QString::number(attempt);
        copy(m_a, text.toUtf8());
        if (logged(m_onB, u"received"_s, u"Received “"_s + text + u"”"_s, 4000))
            arrived = text;
    }
    ASSERT_FALSE(arrived.isEmpty()) << bothSides();
    EXPECT_TRUE(logged(m_onA, u"sent"_s, u"Sent “"_s + arrived + u"”"_s, kBridgeClipboardWaitMs));
    // It arrived as a scrap; copied from there as the user does, it pastes on B as any program reads it.
    const QString tool = qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s;
    // B's session writes its scraps' file a moment after it logs the arrival: list until it has.
    QString scrap;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::unique_ptr<QProcess> listing = m_b.run(tool, { u"junk"_s, u"list"_s });
            if (!listing->waitForFinished(kBridgeClipboardWaitMs))
                return false;
            for (const json &line : Side::lines(listing->readAllStandardOutput()))
                if (line.value("plainText", "") == arrived.toStdString())
                    scrap = QString::fromStdString(line.value("id", ""));
            return !scrap.isEmpty();
        },
        kBridgeClipboardWaitMs))
        << "no scrap of the received text on B";
    m_holders.push_back(m_b.run(tool, { u"junk"_s, u"copy"_s, scrap, u"--hold"_s, u"60"_s }));
    QByteArray pasted;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return (pasted = clipboardOf(m_b, {})) == arrived.toUtf8(); }, kBridgeClipboardWaitMs))
        << pasted.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectTransport());

    // B copying what it received shares nothing back; a new text of B's goes.
    copy(m_b, arrived.toUtf8());
    copy(m_b, "B's own words");
    ASSERT_TRUE(logged(m_onA, u"received"_s, u"Received “B's own words”"_s, kBridgeClipboardWaitMs)) << bothSides();
    EXPECT_FALSE(logged(m_onA, u"received"_s, u"Received “"_s + arrived + u"”"_s, 0));
    ASSERT_TRUE(logged(m_onB, u"sent"_s, u"Sent “B's own words”"_s, kBridgeClipboardWaitMs)) << m_onB.out.toStdString();
    // The watch reads the clipboard as it is when it looks: when it looks at the first copy only
    // after the second, it sends the second twice. Sending the received text back is the fault.
    EXPECT_FALSE(logged(m_onB, u"sent"_s, u"Sent “"_s + arrived + u"”"_s, 0)) << bothSides();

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
    ASSERT_TRUE(logged(m_onB, u"received"_s, u"Received Trip.zip"_s, kBridgeClipboardWaitMs)) << bothSides();
    const QString received = m_b.home() + u"/.velmora/state/ruzoda-received"_s;
    QString unpacked;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QDirIterator it(received, { u"Trip"_s }, QDir::Dirs, QDirIterator::Subdirectories);
            unpacked = it.hasNext() ? it.next() : QString();
            return !unpacked.isEmpty() && treeDigest(unpacked) == treeDigest(folder);
        },
        kBridgeClipboardWaitMs));
    EXPECT_EQ(QFileInfo(QFileInfo(unpacked).path()).path(), received);

    // A password copied with the password manager's hint never leaves A.
    m_onA.out.clear();
    offer(m_a, { u"text/plain;charset=utf-8=hunter2 secret"_s, u"x-kde-passwordManagerHint=secret"_s });
    copy(m_a, "after the password");
    ASSERT_TRUE(logged(m_onB, u"received"_s, u"Received “after the password”"_s, kBridgeClipboardWaitMs));
    EXPECT_FALSE(m_onB.out.contains("hunter2"));
    EXPECT_FALSE(m_onA.out.contains("hunter2"));
}

// A folder too large to travel with the copy becomes a placeholder on B; fetching it brings
// the folder's zip into the daemon's pulled files and puts that file on B's clipboard.
TEST_P(BridgeClipboardEndToEnd, LargeFolderArrivesWhenFetched)
{
    ASSERT_NO_FATAL_FAILURE(startSessions());

    // 100 MiB, most of it a sparse file with real bytes in its middle, beside a small file.
    const QString folder = m_a.home() + u"/Footage"_s;
    ASSERT_TRUE(QDir().mkpath(folder + u"/raw"_s));
    {
        QFile big(folder + u"/raw/take 1.mov"_s);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(100LL * 1024 * 1024 - 4096));
        ASSERT_TRUE(big.seek(50LL * 1024 * 1024));
        ASSERT_EQ(big.write(QByteArray(4096, 'm')), 4096);
        QFile notes(folder + u"/notes.txt"_s);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        QByteArray bytes;
        for (int i = 0; i < 4096; ++i)
            bytes.append(char('a' + i * 7 % 26));
        ASSERT_EQ(notes.write(bytes), 4096);
    }

    // Each copy is offered anew until B has heard one.
    std::optional<json> offered;
    for (int attempt = 0; attempt < 12 && !offered; ++attempt) {
        copy(m_a, QUrl::fromLocalFile(folder).toEncoded(), u"text/uri-list"_s);
        offered = m_onB.waitLine([](const json &l) { return l.contains("offered"); }, 10000);
    }
    ASSERT_TRUE(offered) << bothSides();
    const json &placeholder = (*offered)["offered"];
    EXPECT_EQ(placeholder.value("name", ""), "Footage") << placeholder.dump();
    EXPECT_TRUE(placeholder.value("isDir", false)) << placeholder.dump();
    EXPECT_EQ(placeholder.value("size", 0LL), 100LL * 1024 * 1024) << placeholder.dump();
    const std::string fileID = placeholder.value("fileID", "");
    ASSERT_FALSE(fileID.empty());
    EXPECT_TRUE(m_onB.waitLine([](const json &l) {
        const std::string text = l.value("text", "");
        return l.value("category", "") == "files" && text.ends_with(" offered Footage — open to receive");
    })) << m_onB.out.toStdString();

    // Nothing of it was written on B before the fetch: not inline, not pulled.
    const QString pulled = m_b.home() + u"/.velmora/state/ruzoda/ruzoda-received/pulled"_s;
    EXPECT_TRUE(QDir(pulled).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QDirIterator sent(m_b.home() + u"/.velmora/state/ruzoda-received"_s,
        { u"Footage*"_s },
        QDir::AllEntries,
        QDirIterator::Subdirectories);
    EXPECT_FALSE(sent.hasNext()) << sent.next().toStdString();

    // A fetch of an ID no device offered is refused without asking anyone.
    m_onB.process->write("fetch NOT-OFFERED\n");
    const std::optional<json> refused =
        m_onB.waitLine([](const json &l) { return l.value("fetch", "") == "NOT-OFFERED"; });
    ASSERT_TRUE(refused) << m_onB.out.toStdString();
    EXPECT_TRUE((*refused)["error"].is_string()) << refused->dump();

    m_onB.process->write(QByteArray("fetch ") + QByteArray::fromStdString(fileID) + "\n");
    const std::optional<json> fetched =
        m_onB.waitLine([&](const json &l) { return l.value("fetched", "") == fileID; }, 3 * kBridgeClipboardWaitMs);
    ASSERT_TRUE(fetched) << "B: " << m_onB.out.toStdString() << "\n" << m_b.daemonLog().toStdString();
    ASSERT_TRUE(fetched->value("ok", false)) << fetched->dump() << m_b.daemonLog().toStdString();
    const std::optional<json> asked = m_onB.waitLine([&](const json &l) { return l.value("fetch", "") == fileID; });
    ASSERT_TRUE(asked) << m_onB.out.toStdString();
    EXPECT_TRUE((*asked)["error"].is_null()) << asked->dump();

    // The folder arrives as its zip, one file under the offer's name in the daemon's pulled files.
    const QString zip = QString::fromStdString(fetched->value("path", ""));
    EXPECT_EQ(QFileInfo(zip).fileName(), u"Footage"_s);
    EXPECT_EQ(QFileInfo(QFileInfo(zip).path()).canonicalFilePath(), QFileInfo(pulled).canonicalFilePath());
    ASSERT_TRUE(QFileInfo(zip).isFile() && !QFileInfo(zip).isSymLink()) << zip.toStdString();
    EXPECT_EQ(
        QDir(pulled).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList { u"Footage"_s });

    // That zip holds the folder as it is on A, under its own name.
    QTemporaryDir unpacked;
    ASSERT_TRUE(unpacked.isValid());
    QProcess unzip;
    unzip.start(u"unzip"_s, { u"-q"_s, zip, u"-d"_s, unpacked.path() });
    ASSERT_TRUE(unzip.waitForFinished(120000));
    ASSERT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
    EXPECT_EQ(QDir(unpacked.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { u"Footage"_s });
    EXPECT_EQ(treeDigest(unpacked.path() + u"/Footage"_s), treeDigest(folder));

    // B's clipboard holds that file.
    QByteArray onClipboard;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            onClipboard = clipboardOf(m_b, u"text/uri-list"_s);
            return QUrl(QString::fromUtf8(onClipboard)).toLocalFile() == zip;
        },
        kBridgeClipboardWaitMs))
        << onClipboard.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectTransport());
}

INSTANTIATE_TEST_SUITE_P(Links,
    BridgeClipboardEndToEnd,
    testing::Values(Links::Open, Links::QuicOnly),
    [](const testing::TestParamInfo<Links> &info) { return info.param == Links::QuicOnly ? "QuicOnly" : "Open"; });

} // namespace
