// A click on a file a paired device only offered: the scrap turns "sending" and the request
// reaches the (fake) bridge daemon with the file's keys; without a peer nothing happens.
#include "../Ruzoda/RuzodaFixture.h"
#include "CurtainHost.h"
#include "CurtainScraps.h"
#include "JunkCurtain/JunkCurtainSelection.h"
#include "Support/RealPointer.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

// The manager, the fake daemon and the store come from RuzodaTest; this class adds nothing to
// them.
class CurtainOfferedFileTest : public RuzodaTest
{
};

// Follows a real click through the chip, the fetch callback and the manager to the daemon's list
// of requests, then checks that nothing was copied on the way.
TEST_F(CurtainOfferedFileTest, AClickAsksThePeerForTheFileInsteadOfCopying)
{
    if (const auto missing = RealPointer::missing())
        GTEST_SKIP() << *missing;
    RuzodaManager &manager = makeManager();
    // The reply is scripted before the click, so that the daemon has an answer when the request
    // arrives.
    scriptReplies({ { "fetch-file", json::array({ { { "reply", reply() } } }) } });
    JunkItem offered = CurtainScraps::offered(u"Holiday.mov"_s, u"P1"_s);
    // Set here so that isDir in the expected request shows a value carried over from the scrap.
    offered.ruzodaIsDir = true;
    JunkItem peerless = CurtainScraps::offered(u"Nobody.txt"_s, std::nullopt);
    m_junk->add(peerless);
    m_junk->add(offered);
    QList<JunkItem> copied;
    JunkCurtainView::Actions actions;
    actions.onCopy = [&](const JunkItem &item) { copied.append(item); };
    JunkCurtainSelection selection;
    CurtainHost host(JunkCurtain::Edge::Right, 480, 0, actions, *m_junk, selection,
        [&manager](const QString &peer, const QString &fileID, const JunkItem &scrap) {
            manager.fetchOfferedFile(peer, fileID, scrap);
        });
    // The pointer travels along the strip from one chip to the other, so the strip must not scroll
    // under it.
    host.holdStill();
    ASSERT_TRUE(host.showAndWait());

    // Without a peer: no state, no request, no copy.
    CurtainChip *lonely = host.view().chip(peerless.id);
    ASSERT_TRUE(RealPointer::moveTo(*lonely, lonely->faceRect().center().toPoint()));
    ASSERT_TRUE(RealPointer::click());
    CurtainChip *chip = host.view().chip(offered.id);
    ASSERT_TRUE(RealPointer::moveTo(*chip, chip->faceRect().center().toPoint()));
    ASSERT_TRUE(RealPointer::click());
    // Looks the scrap up in the store on every call, so the waits below see changes; an unknown id
    // gives no state.
    const auto stateOf = [&](const QUuid &id) {
        for (const JunkItem &item : m_junk->items()) {
            if (item.id == id)
                return item.ruzodaState;
        }
        return std::optional<QString>();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return stateOf(offered.id) == u"sending"_s; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const FakeRavelind::Request &request : m_daemon.requests()) {
                if (request.parsed.value("cmd", "") == "fetch-file")
                    return true;
            }
            return false;
        },
        30000));
    // The wait above stops at the first match, so the requests are gone through again to count
    // them all.
    QList<json> fetches;
    for (const FakeRavelind::Request &request : m_daemon.requests()) {
        if (request.parsed.value("cmd", "") == "fetch-file")
            fetches.append(request.parsed);
    }
    ASSERT_EQ(fetches.size(), 1) << "the peerless scrap asked for nothing";
    // The id is the name with the "F-" that CurtainScraps::offered puts before it.
    EXPECT_EQ(fetches.first(),
        (json { { "cmd", "fetch-file" }, { "peer", "P1" }, { "id", "F-Holiday.mov" }, { "name", "Holiday.mov" },
            { "isDir", true } }));
    EXPECT_TRUE(copied.isEmpty());
    EXPECT_FALSE(chip->isCopied());
    // The click on the peerless scrap must leave it in the state it was created with.
    EXPECT_EQ(stateOf(peerless.id), u"shadow"_s);
    // The chip shows the arrival starting at 0 per cent.
    EXPECT_EQ(chip->progressCaption(), u"Receiving 0%"_s);
    EXPECT_TRUE(chip->receivingBorder());
}
