// As a user meets the strip: another program's copy arrives as the first chip through the real
// clipboard watcher, a click on a text chip puts its text back on the clipboard, and a right
// click on another chip removes its line from the store file.
#include <QFile>

#include "CurtainHost.h"
#include "CurtainScraps.h"
#include "Junk/ClipboardCapture.h"
#include "Junk/JunkClipboardWatcher.h"
#include "Junk/JunkStore.h"
#include "JunkCurtain/JunkCurtainSelection.h"
#include "Foundation/NotificationDrain.h"
#include "Platform/Pasteboard.h"
#include "Platform/UserDefaults.h"
#include "Ruzoda/RuzodaManager.h"
#include "Support/ClipboardOffer.h"
#include "Support/RealPointer.h"
#include "Support/TempHome.h"
#include "Support/XClipboard.h"

using namespace Qt::StringLiterals;

TEST(CurtainEndToEnd, CopiesArriveAndGoBackAndRightClicksDelete)
{
    if (const auto missing = XClipboard::missing())
        GTEST_SKIP() << *missing;
    if (const auto missing = RealPointer::missing())
        GTEST_SKIP() << *missing;
    TempHome home;
    JunkStore store(JunkStore::Options::standard());
    ClipboardCapture capture(UserDefaults::shared());
    NotificationDrain::Options drainOptions = NotificationDrain::Options::standard();
    drainOptions.stateFolder = home.file(u".velmora/state"_s);
    NotificationDrain drain(drainOptions);
    RuzodaManager::Options bridgeOptions;
    bridgeOptions.junk = &store;
    bridgeOptions.capture = &capture;
    bridgeOptions.notifications = &drain;
    RuzodaManager bridge(bridgeOptions);
    JunkClipboardWatcher::Services services;
    services.store = &store;
    services.capture = &capture;
    services.bridge = &bridge;
    services.junkInEffect = [] { return true; };
    JunkClipboardWatcher watcher(services);

    const JunkItem older = CurtainScraps::text(u"an older scrap"_s);
    store.add(older);
    JunkCurtainSelection selection;
    JunkCurtainView::Actions actions;
    // The panel's copy action writes through the watcher, marked as the application's own.
    QList<JunkItem> copies;
    actions.onCopy = [&](const JunkItem &item) {
        copies.append(item);
        watcher.copyScrap(item);
    };
    CurtainHost host(JunkCurtain::Edge::Right, 480, 0, actions, store, selection);
    host.holdStill();
    ASSERT_TRUE(host.showAndWait());
    watcher.start();
    ASSERT_TRUE(watcher.isRunning());

    // Copied in another program: the first chip.
    {
        ClipboardOffer offer({ u"text/plain=Copied elsewhere"_s, u"UTF8_STRING=Copied elsewhere"_s });
        ASSERT_TRUE(offer.isOffering());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !host.view().chips().isEmpty() && host.view().chips().first()->item().plainText == u"Copied elsewhere"_s; },
            30000));
    }
    ASSERT_EQ(host.view().chips().size(), 2);

    // A click on the older chip puts its text on the clipboard, as other programs read it.
    CurtainChip *olderChip = host.view().chip(older.id);
    // The arrival has pushed it down the strip.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.view().chips().first()->geometry().bottom() < olderChip->y(); }, 10000));
    ASSERT_TRUE(RealPointer::moveTo(*olderChip, olderChip->faceRect().center().toPoint()));
    ASSERT_TRUE(RealPointer::click());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !copies.isEmpty(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return XClipboard::paste().value_or(QByteArray()) == "an older scrap"; }, 30000))
        << XClipboard::paste().value_or("(none)").toStdString();
    // The watcher does not capture the application's own copy.
    const qint64 seen = Pasteboard::changeCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.lastChangeCount() >= seen; }, 30000));
    EXPECT_EQ(store.items().size(), 2);

    // A right click on the arrived chip removes its line from the store file.
    CurtainChip *arrived = host.view().chips().first();
    const QUuid arrivedID = arrived->item().id;
    ASSERT_TRUE(RealPointer::xdotool({ u"mousemove"_s, u"1270"_s, u"790"_s }));
    ASSERT_TRUE(RealPointer::moveTo(*arrived, arrived->faceRect().center().toPoint()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived->isHovering(); }, 10000));
    ASSERT_TRUE(RealPointer::xdotool({ u"click"_s, u"3"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.items().size() == 1; }, 10000));
    ASSERT_TRUE(store.flushNow(std::chrono::seconds(30)));
    QFile file(home.file(u".velmora/state/junk-items.ndjson"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray lines = file.readAll();
    EXPECT_FALSE(lines.contains(JunkItem::idText(arrivedID).toUtf8()));
    EXPECT_TRUE(lines.contains(JunkItem::idText(older.id).toUtf8()));
    EXPECT_EQ(lines.count('\n'), 1);
    watcher.stop();
    saveServerScreenshot(host, u"CurtainEndToEnd"_s);
}
