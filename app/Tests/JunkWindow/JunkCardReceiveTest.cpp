// Receiving a file a paired device offered, from its card in a real window: the scrap turns
// "sending", the request reaches the (fake) bridge daemon with the file's keys, the daemon's
// progress fills the card's transfer row, and a refused fetch brings the Receive button back.
#include <QLabel>
#include <QToolButton>

#include "../Ruzoda/RuzodaFixture.h"
#include "JunkWindow/Views/JunkMasonry.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

// One test drives two offers through a store, a RuzodaManager and a scripted daemon. A click on a
// card's Receive button calls fetchFile, the manager sends the request, and the answer changes the
// scrap, whose itemsChanged signal refreshes the grid. The replies are scripted by command and
// used in order, so the report must be fetched before the refused file. State is read back from
// the store by id, and what the user sees is read from the card.
class JunkCardReceiveTest : public RuzodaTest
{
protected:
    // An offer is a file scrap with no path: the file id and peer say where to fetch it, and the
    // state "shadow" means it has not been asked for. The lifetime agrees with the expiry, one day
    // or 86400 seconds.
    JunkItem offeredScrap(const QString &name, const QString &fileID) const
    {
        JunkItem scrap;
        scrap.id = QUuid::createUuid();
        scrap.kind = JunkKind::FileRef;
        scrap.plainText = name;
        scrap.fileRefName = name;
        scrap.source = JunkSource::Ruzoda;
        scrap.createdAt = now();
        scrap.expiresAt = now().addDays(1);
        scrap.ttlSeconds = 86400;
        scrap.ruzodaFileID = fileID;
        scrap.ruzodaPeer = u"P1"_s;
        scrap.ruzodaSizeBytes = 1'500'000;
        scrap.ruzodaState = u"shadow"_s;
        return scrap;
    }
    // Looks the scrap up afresh on each call and returns a copy, so a wait that calls it again
    // sees the newest state.
    std::optional<JunkItem> stored(const QUuid &id) const
    {
        for (const JunkItem &item : m_junk->items()) {
            if (item.id == id)
                return item;
        }
        return std::nullopt;
    }
    // Keeps only the fetch commands, so any other request the daemon receives does not disturb the
    // counts. Earlier fetches stay in the list.
    QList<json> fetchRequests() const
    {
        QList<json> fetches;
        for (const FakeRavelind::Request &request : m_daemon.requests()) {
            if (request.parsed.value("cmd", "") == "fetch-file")
                fetches.append(request.parsed);
        }
        return fetches;
    }
};

TEST_F(JunkCardReceiveTest, ReceiveAsksTheDaemonAndShowsItsProgress)
{
    RuzodaManager &manager = makeManager();
    // 600000 of 1000000 bytes gives the 60% expected below. The event has no file id; it names the
    // transfer by peer, name and direction.
    const json progress = { { "event", "transfer" },
        { "transfer",
            { { "peer", "P1" }, { "name", "Report.pdf" }, { "dir", "receive" }, { "sent", 600000 },
                { "total", 1000000 }, { "done", false } } } };
    // The first fetch is accepted and followed by the progress event; the second is answered with
    // an error.
    scriptReplies({ { "fetch-file",
        json::array({ { { "reply", reply() }, { "after", json::array({ progress.dump() }) } },
            { { "reply", reply({ { "ok", false }, { "error", "device not connected" } }) } } }) } });
    const JunkItem report = offeredScrap(u"Report.pdf"_s, u"F-report"_s);
    const JunkItem refused = offeredScrap(u"Later.zip"_s, u"F-later"_s);
    m_junk->add(refused);
    m_junk->add(report);

    JunkCard::Services services;
    services.store = m_junk.get();
    services.fetchFile = [&manager](const JunkItem &scrap) {
        manager.fetchOfferedFile(*scrap.ruzodaPeer, *scrap.ruzodaFileID, scrap);
    };
    JunkMasonry grid({}, services);
    QObject::connect(m_junk.get(), &JunkStore::itemsChanged, &grid, [&] { grid.setItems(m_junk->items(), now()); });
    grid.resize(520, 420);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid, 30000));
    // The scraps were added before the connection was made, so the grid is filled once by hand.
    grid.setItems(m_junk->items(), now());

    JunkCard *card = grid.card(report.id);
    ASSERT_NE(card, nullptr);
    auto *receive = card->findChild<QToolButton *>(u"receiveButton"_s);
    ASSERT_NE(receive, nullptr);
    // Sizes count in millions: 1,500,000 bytes is 1.5 MB.
    EXPECT_EQ(receive->text(), u"Receive (1.5 MB)"_s);
    receive->click();
    // No event loop runs between the click and this check, so the state has to change within the
    // click itself.
    EXPECT_EQ(stored(report.id)->ruzodaState, u"sending"_s) << "set before the daemon answers";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fetchRequests().isEmpty(); }, 30000));
    // The whole object is compared, so a missing or extra key fails as well as a wrong value.
    EXPECT_EQ(fetchRequests().first(),
        (json { { "cmd", "fetch-file" }, { "peer", "P1" }, { "id", "F-report" }, { "name", "Report.pdf" },
            { "isDir", false } }));

    // The label is looked up on each call because it may not exist yet; a missing or hidden one
    // reads as empty text, and the wait goes on.
    const auto progressText = [&] {
        const auto *label = grid.card(report.id)->findChild<QLabel *>(u"progressText"_s);
        return label && label->isVisible() ? label->text() : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return progressText() == u"Receiving… 60%"_s; }, 30000)) << progressText().toStdString();
    EXPECT_EQ(grid.card(report.id), card) << "the card lives through the store's updates";
    // findChild also finds hidden widgets, so the button must be gone, not just out of sight.
    EXPECT_EQ(card->findChild<QToolButton *>(u"receiveButton"_s), nullptr);
    EXPECT_TRUE(WidgetChecks::awaitScreenCaughtUp(grid));
    WidgetChecks::saveScreenImage(u"junk-card-receiving"_s, grid.frameGeometry());

    // The daemon refuses the second fetch: the scrap is an offer again and the card asks anew.
    JunkCard *later = grid.card(refused.id);
    ASSERT_NE(later, nullptr);
    later->findChild<QToolButton *>(u"receiveButton"_s)->click();
    // The report's fetch is still in the list, so the second request brings the count to two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetchRequests().size() == 2; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(refused.id)->ruzodaState == u"shadow"_s; }, 30000));
    // The daemon's error text reaches the manager with its first letter made a capital.
    EXPECT_EQ(manager.lastError(), u"Device not connected"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return grid.card(refused.id)->findChild<QToolButton *>(u"receiveButton"_s) != nullptr; }, 30000));
    EXPECT_EQ(stored(report.id)->ruzodaState, u"sending"_s) << "the refusal leaves the other transfer alone";
}
