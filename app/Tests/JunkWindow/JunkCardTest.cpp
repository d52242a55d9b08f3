// The card on a real store: its buttons by kind, the lifetime badge, the copy flash on a
// clock the test moves, the receive flow, the transfer row and the right-click delete.
#include <QFutureWatcher>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include "../Junk/JunkStoreFixture.h"
#include "Junk/JunkAssistant.h"
#include "JunkCurtain/Views/RightClickCatcher.h"
#include "JunkWindow/JunkCardRules.h"
#include "Platform/UserDefaults.h"
#include "JunkWindow/Views/JunkCard.h"
#include "JunkWindow/Views/JunkMasonry.h"
#include "Support/LocalHttpServer.h"
#include "Support/RealPointer.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// What the card asked of its owner. The fixture holds one, and googletest builds a new fixture for
// each test, so the counts start from zero.
struct JunkCardCalls {
    int copies = 0;
    int deletes = 0;
    QList<JunkItem> fetched;
};

} // namespace

// Runs cards against a real store with a clock that moves only when a test advances it. makeCard
// joins the three: the card's callbacks land in m_calls, its store is m_store and its delayed work
// goes to m_clock. Tests then press the card's buttons, advance the clock and look at the counts,
// the store or the child widgets by object name.
class JunkCardTest : public JunkStoreFixture
{
protected:
    std::unique_ptr<JunkCard> makeCard(const JunkItem &item, bool withEdit = true, bool twoFingerDelete = true)
    {
        JunkCard::Actions actions;
        actions.onCopy = [this] { ++m_calls.copies; };
        actions.onDelete = [this] { ++m_calls.deletes; };
        // With withEdit false the callback stays empty, and the card takes that as a reason to
        // have no edit button.
        if (withEdit)
            actions.onEdit = [] {};
        JunkCard::Services services;
        services.store = m_store.get();
        // Only records the request. No transfer starts, so a test can look at the item exactly as
        // the card passed it on.
        services.fetchFile = [this](const JunkItem &scrap) { m_calls.fetched.append(scrap); };
        services.schedule = m_clock.scheduler();
        services.twoFingerDelete = twoFingerDelete;
        return std::make_unique<JunkCard>(item, m_clock.now, 300, std::move(actions), std::move(services));
    }
    static QString labelText(const JunkCard &card, const QString &name)
    {
        const auto *label = card.findChild<QLabel *>(name);
        return label ? label->text() : u"<none>"_s;
    }

    void SetUp() override
    {
        m_store = makeStore();
    }
    // An assistant whose note application is `penwick`, once it has answered a ping.
    std::unique_ptr<JunkAssistant> assistantAt(LocalHttpServer &penwick)
    {
        // The endpoint and the enabled flag are stored before the assistant is built and
        // refreshed, so its first ping already goes to the local server.
        EXPECT_TRUE(UserDefaults::shared().setValue(
            QString::fromLatin1(JunkAssistant::kEndpointKey), penwick.url(u"/api/notes"_s).toString()));
        EXPECT_TRUE(UserDefaults::shared().setValue(QString::fromLatin1(JunkAssistant::kEnabledKey), true));
        JunkAssistant::Options options;
        // Reads the fixture's clock at each call, so advancing m_clock moves the assistant's time
        // along with the card's.
        options.clock = [this] { return m_clock.now; };
        options.pingTimeout = std::chrono::seconds(30);
        options.postTimeout = std::chrono::seconds(30);
        auto assistant = std::make_unique<JunkAssistant>(options);
        assistant->refresh(true);
        // Waiting runs the event loop that delivers the ping's answer. Any of the statuses the
        // tests use makes the assistant available, 500 and 404 included. ASSERT cannot be used in
        // a function that returns a value, so callers check available() again.
        EXPECT_TRUE(QTest::qWaitFor([&] { return assistant->available(); }, 30000));
        return assistant;
    }

    // Cards get this as a raw pointer and their callbacks capture the fixture. Cards are locals of
    // the test bodies, so they are gone before the store is.
    std::unique_ptr<JunkStore> m_store;
    JunkCardCalls m_calls;
};

TEST_F(JunkCardTest, BadgeAndButtonsByKind)
{
    JunkItem pinned = textScrap(u"pinned note"_s, 0, JunkTTL::d2, true);
    auto card = makeCard(pinned);
    EXPECT_EQ(labelText(*card, u"remaining"_s), u"2d"_s);
    EXPECT_NE(card->findChild<QLabel *>(u"symbol:pin.fill"_s), nullptr);
    EXPECT_NE(card->findChild<QToolButton *>(u"editButton"_s), nullptr);
    // No assistant answers here, so no send button.
    EXPECT_EQ(card->findChild<QToolButton *>(u"sendButton"_s), nullptr);
    EXPECT_TRUE(labelText(*card, u"added"_s).startsWith(u"Added "_s));
    // Moves 172,741 of the 172,800 seconds in two days. The 59 seconds left are under a minute, so
    // the badge changes without a new item being set.
    card->setNow(m_clock.now.addSecs(2 * 86400 - 59));
    EXPECT_EQ(labelText(*card, u"remaining"_s), u"<1m"_s);

    JunkItem plain = textScrap(u"plain"_s, 0, JunkTTL::h3);
    auto noEdit = makeCard(plain, false);
    EXPECT_EQ(noEdit->findChild<QLabel *>(u"symbol:pin.fill"_s), nullptr);
    EXPECT_EQ(noEdit->findChild<QToolButton *>(u"editButton"_s), nullptr);
    EXPECT_EQ(labelText(*noEdit, u"remaining"_s), u"3h"_s);
    // The symbol's name is kept as a property on the button, so the test can compare names instead
    // of pixels. An item without a colour has the dashed circle.
    EXPECT_EQ(noEdit->findChild<QToolButton *>(u"colourButton"_s)->property("symbol").toString(), u"circle.dashed"_s);
    plain.color = JunkColor::Red;
    noEdit->setItem(plain);
    // The button is looked up again after setItem, so the check holds whether the card updates its
    // buttons or builds new ones.
    EXPECT_EQ(noEdit->findChild<QToolButton *>(u"colourButton"_s)->property("symbol").toString(), u"circle.fill"_s);
}

TEST_F(JunkCardTest, TwoCopiesFlashUntilTheFirstReset)
{
    auto card = makeCard(textScrap(u"copy me"_s));
    auto *copy = card->findChild<QToolButton *>(u"copyButton"_s);
    ASSERT_NE(copy, nullptr);
    copy->click();
    EXPECT_TRUE(card->justCopied());
    // scale() is where the card is heading and changes at once; shownScale() is what the animation
    // has reached so far.
    EXPECT_DOUBLE_EQ(card->scale(), 1.03);
    EXPECT_EQ(copy->property("symbol").toString(), u"checkmark.circle.fill"_s);
    m_clock.advance(std::chrono::milliseconds(500));
    copy->click();
    EXPECT_EQ(m_calls.copies, 2);
    // The first press's reset is due 1100 ms after it. 500 + 599 is 1099, still lit, and one more
    // millisecond ends the flash. The second press at 500 ms does not put the end off to 1600.
    m_clock.advance(std::chrono::milliseconds(599));
    EXPECT_TRUE(card->justCopied());
    m_clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(card->justCopied()) << "the first press's reset ends the flash";
    EXPECT_EQ(copy->property("symbol").toString(), u"doc.on.doc"_s);
    EXPECT_DOUBLE_EQ(card->scale(), 1.0);
}

TEST_F(JunkCardTest, ReceiveSetsSendingAndAsksForTheFile)
{
    JunkItem offered = textScrap(u"film.mov"_s);
    offered.kind = JunkKind::FileRef;
    offered.fileRefName = u"film.mov"_s;
    // A file ID with no local path is what makes this an incoming file, and the peer says whom to
    // ask for it.
    offered.ruzodaFileID = u"F-7"_s;
    offered.ruzodaPeer = u"peer-1"_s;
    offered.ruzodaState = u"shadow"_s;
    offered.ruzodaSizeBytes = 2'400'000;
    // The item has to be in the store before the press, because the press changes the state of the
    // stored item and not only of the card's copy.
    m_store->add(offered);
    auto card = makeCard(offered, false);
    auto *receive = card->findChild<QToolButton *>(u"receiveButton"_s);
    ASSERT_NE(receive, nullptr);
    EXPECT_EQ(receive->text(), u"Receive (2.4 MB)"_s);
    receive->click();
    ASSERT_EQ(m_calls.fetched.size(), 1);
    EXPECT_EQ(m_calls.fetched.first().ruzodaFileID, u"F-7"_s);
    EXPECT_EQ(m_calls.fetched.first().ruzodaPeer, u"peer-1"_s);
    const JunkItem stored = m_store->items().first();
    EXPECT_EQ(stored.ruzodaState, u"sending"_s);
    // Nothing here links the store's changes to the card, so the test hands the stored item back
    // itself. "sending" without a local path then swaps the button for a progress row, and with no
    // progress set it starts at 0%.
    card->setItem(stored);
    EXPECT_EQ(card->findChild<QToolButton *>(u"receiveButton"_s), nullptr);
    EXPECT_EQ(labelText(*card, u"progressText"_s), u"Receiving… 0%"_s);

    // Without a peer the button does nothing.
    JunkItem lonely = offered;
    // A new id makes this a separate item from the one already in the store.
    lonely.id = QUuid::createUuid();
    lonely.ruzodaPeer.reset();
    // A negative size is unknown, so the title has no size.
    lonely.ruzodaSizeBytes = -1;
    auto other = makeCard(lonely, false);
    auto *lonelyReceive = other->findChild<QToolButton *>(u"receiveButton"_s);
    ASSERT_NE(lonelyReceive, nullptr);
    EXPECT_EQ(lonelyReceive->text(), u"Receive"_s);
    lonelyReceive->click();
    // Still the one request from the first card.
    EXPECT_EQ(m_calls.fetched.size(), 1);
}

TEST_F(JunkCardTest, OutgoingTransferShowsSending)
{
    JunkItem outgoing = textScrap(u"a.pdf"_s);
    outgoing.kind = JunkKind::FileRef;
    // The local path makes this an outgoing transfer, so the same "sending" state reads "Sending…"
    // here. Half a percent rounds up: 12.5 gives 13.
    outgoing.fileRefPath = u"/tmp/a.pdf"_s;
    outgoing.ruzodaState = u"sending"_s;
    outgoing.ruzodaProgress = 0.125;
    auto card = makeCard(outgoing, false);
    EXPECT_EQ(labelText(*card, u"progressText"_s), u"Sending… 13%"_s);
}

TEST_F(JunkCardTest, RightClickDeletesOnlyWhenAllowedAndUnpinned)
{
    // The catcher works only with the setting on and the item unpinned; either one alone is enough
    // to switch it off.
    const struct {
        bool setting;
        bool pinned;
        bool catches;
    } cases[] = { { true, false, true }, { false, false, false }, { true, true, false } };
    for (const auto &c : cases) {
        auto card = makeCard(textScrap(u"x"_s, 0, JunkTTL::d1, c.pinned), true, c.setting);
        card->show();
        // claims() is asked about a point on the screen, so the card must be a shown window with a
        // real position first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get(), 30000));
        const QPoint centre = card->mapToGlobal(card->rect().center());
        EXPECT_EQ(card->catcher()->isCatching(), c.catches) << c.setting << c.pinned;
        EXPECT_EQ(card->catcher()->claims(card.get(), centre), c.catches) << c.setting << c.pinned;
    }
    auto card = makeCard(textScrap(u"x"_s));
    // Stands in for the press itself. The wait allows for a deletion that reaches the owner later
    // through the event loop. The cards above were only asked what they would claim, so the count
    // is still zero before this.
    card->catcher()->fire();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_calls.deletes == 1; }, 30000));
}

TEST_F(JunkCardTest, ARealRightClickDeletesTheUnpinnedScrapFromTheStore)
{
    // Moving the real pointer needs outside tools; without them the test is skipped, not failed.
    if (const auto missing = RealPointer::missing())
        GTEST_SKIP() << *missing;
    const JunkItem pinned = textScrap(u"pinned stays"_s, 0, JunkTTL::d1, true);
    const JunkItem doomed = textScrap(u"right-click me"_s, 10);
    const JunkItem clicked = textScrap(u"left-click me"_s, 20);
    const JunkItem last = textScrap(u"deleted last"_s, 30);
    // The store is filled before its signal is connected, so the grid gets its first items from
    // the direct setItems call further down.
    for (const JunkItem &item : { pinned, doomed, clicked, last })
        m_store->add(item);
    JunkMasonry::Actions actions;
    actions.onDelete = [this](const JunkItem &item) { m_store->remove(item.id); };
    JunkCard::Services services;
    services.store = m_store.get();
    services.schedule = m_clock.scheduler();
    JunkMasonry grid(actions, services);
    // Closes the circle: a card's right click calls onDelete, that removes the item from the
    // store, and the store's signal gives the grid the shorter list.
    QObject::connect(
        m_store.get(), &JunkStore::itemsChanged, &grid, [&] { grid.setItems(m_store->items(), m_clock.now); });
    grid.resize(760, 640);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid, 30000));
    grid.setItems(m_store->items(), m_clock.now);
    const auto stored = [this](const QUuid &id) {
        for (const JunkItem &item : m_store->items()) {
            if (item.id == id)
                return true;
        }
        return false;
    };
    // The body's empty strip under the text, away from every button.
    const auto pressOn = [&grid](const QUuid &id, const char *button) {
        // The card is asked for by id at each press, because the grid drops cards when the list
        // changes and an old pointer might dangle. False means there is no card, it was not placed
        // in time or the pointer could not be moved.
        JunkCard *card = grid.card(id);
        if (!card || !WidgetChecks::awaitPlaced(*card)
            || !RealPointer::moveTo(*card, QPoint(card->width() / 2, card->height() / 2)))
            return false;
        return RealPointer::xdotool({ u"click"_s, QString::fromLatin1(button) });
    };
    // A pinned card and a left click delete nothing; the X server delivers the three presses in
    // order, so once the third one's deletion shows, the first two have been handled.
    ASSERT_TRUE(pressOn(pinned.id, "3"));
    ASSERT_TRUE(pressOn(clicked.id, "1"));
    ASSERT_TRUE(pressOn(doomed.id, "3"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stored(doomed.id); }, 30000));
    EXPECT_TRUE(stored(pinned.id));
    EXPECT_TRUE(stored(clicked.id));
    // The store and the grid are checked apart, since the card may go a little after its item.
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.card(doomed.id) == nullptr; }, 30000));
    // The deletion must have reached the disk as well: the saved text no longer holds the id,
    // written without braces.
    EXPECT_FALSE(savedFile(*m_store).contains(doomed.id.toString(QUuid::WithoutBraces).toLatin1()));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no context menu over a claimed press";

    // With the setting off on one card, its right click deletes nothing; the next card's does.
    grid.card(clicked.id)->setTwoFingerDelete(false);
    ASSERT_TRUE(pressOn(clicked.id, "3"));
    ASSERT_TRUE(pressOn(last.id, "3"));
    // The last card's deletion marks the end again: the press before it has been handled by then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stored(last.id); }, 30000));
    EXPECT_TRUE(stored(clicked.id));
    EXPECT_TRUE(stored(pinned.id));
}

TEST_F(JunkCardTest, SendToPenwickShowsTheCheckFor1400Ms)
{
    LocalHttpServer penwick;
    ASSERT_TRUE(penwick.isListening());
    // Set before assistantAt, because the ping already needs an answer.
    penwick.setFallback({ .status = 200 });
    const auto assistant = assistantAt(penwick);
    ASSERT_TRUE(assistant->available());

    JunkCard::Actions actions;
    JunkCard::Services services;
    // A raw pointer; the assistant is declared before the card, so it is destroyed after it.
    services.assistant = assistant.get();
    services.schedule = m_clock.scheduler();
    JunkCard card(textScrap(u"  a note for later  "_s), m_clock.now, 300, std::move(actions), services);
    auto *send = card.findChild<QToolButton *>(u"sendButton"_s);
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->property("symbol").toString(), u"paperplane.fill"_s);
    // The ping is among the requests too, so the count is taken right before the click to tell the
    // note from it.
    const qsizetype before = penwick.requests().size();
    send->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.justSent(); }, 30000));
    ASSERT_GT(penwick.requests().size(), before);
    EXPECT_TRUE(penwick.requests().last().body.contains("a note for later"));
    EXPECT_EQ(send->property("symbol").toString(), u"checkmark.circle.fill"_s);
    // While the check shows, the button is disabled, so the same note cannot be sent twice in a
    // row by a quick second press.
    EXPECT_FALSE(send->isEnabled());
    // One millisecond short of the limit the check still shows. The real time spent waiting for
    // the server does not count, as the card's timer runs on m_clock.
    m_clock.advance(std::chrono::milliseconds(JunkCard::kSentCheckMs - 1));
    EXPECT_TRUE(card.justSent());
    m_clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(card.justSent());
    EXPECT_TRUE(send->isEnabled());
}

TEST_F(JunkCardTest, ARefusedSendShowsNothing)
{
    // A redirect counts as a refusal just like an error. The last row answers the ping with 200
    // and is then stopped, so the note meets a closed port.
    const struct {
        int status;
        bool stopped;
    } cases[] = { { 500, false }, { 404, false }, { 302, false }, { 200, true } };
    for (const auto &c : cases) {
        // Each case has its own server, assistant and card, so nothing is carried over from the
        // case before.
        LocalHttpServer penwick;
        ASSERT_TRUE(penwick.isListening());
        penwick.setFallback({ .status = c.status });
        const auto assistant = assistantAt(penwick);
        ASSERT_TRUE(assistant->available()) << c.status;
        JunkCard::Services services;
        services.assistant = assistant.get();
        services.schedule = m_clock.scheduler();
        JunkCard card(textScrap(u"not wanted"_s), m_clock.now, 300, {}, services);
        auto *send = card.findChild<QToolButton *>(u"sendButton"_s);
        ASSERT_NE(send, nullptr);
        const qsizetype before = penwick.requests().size();
        // Stopped only after the card is built: without an answered ping the assistant would not
        // be available and there would be no send button to press.
        if (c.stopped)
            penwick.stop();
        send->click();
        // The answer (or the refused connection) has been handled once the send's watcher is gone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return card.findChildren<QFutureWatcherBase *>().isEmpty(); }, 60000))
            << c.status << c.stopped;
        if (!c.stopped) {
            EXPECT_GT(penwick.requests().size(), before) << "the note reached the server";
        }
        EXPECT_FALSE(card.justSent()) << c.status << c.stopped;
        EXPECT_EQ(send->property("symbol").toString(), u"paperplane.fill"_s);
        EXPECT_TRUE(send->isEnabled());
        // Runs the clock through the whole check time to show that no late check turns up and no
        // leftover timer changes the state.
        m_clock.advance(std::chrono::milliseconds(JunkCard::kSentCheckMs));
        EXPECT_FALSE(card.justSent());
    }
}

TEST_F(JunkCardTest, TheFlashSpringsAndHoverEasesOut)
{
    if (const auto missing = RealPointer::missing())
        GTEST_SKIP() << *missing;
    QWidget window;
    window.resize(400, 300);
    auto card = makeCard(textScrap(u"bounce"_s));
    // The window becomes the card's parent while the unique_ptr still owns it. The card is
    // declared after the window, so it is deleted first and leaves its parent's list; the other
    // order would delete it twice.
    card->setParent(&window);
    card->move(60, 60);
    // Shown after the card has been added, so the card appears along with its window.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
    ASSERT_TRUE(WidgetChecks::awaitPlaced(*card));
    QVariantAnimation *animation = card->scaleAnimation();
    // Both conditions are needed: before an animation starts it is also stopped, but at the old
    // scale. The exact comparison works because a finished animation stands on its end value.
    const auto settledAt = [&](double scale) {
        return QTest::qWaitFor(
            [&] { return animation->state() == QAbstractAnimation::Stopped && card->shownScale() == scale; }, 30000);
    };

    ASSERT_TRUE(RealPointer::moveTo(*card, QPoint(card->width() / 2, card->height() - 8)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->isHovering(); }, 30000));
    EXPECT_EQ(animation->duration(), JunkCardRules::kHoverEaseMs);
    ASSERT_TRUE(settledAt(1.02));

    // The copy flash springs past 1.03 before it settles there. The animation is put at chosen
    // times, so the check does not depend on how fast the machine runs it.
    card->runCopy();
    EXPECT_EQ(animation->duration(), JunkCardRules::kSpringSettleMs);
    // At the spring's peak of about 1.126 the scale is 1.02 + 0.01 × 1.126, about 1.0313, which is
    // past the 1.03 it settles at.
    animation->setCurrentTime(168);
    EXPECT_NEAR(card->shownScale(), 1.02 + 0.01 * JunkCardRules::springProgress(0.168), 1e-6);
    EXPECT_GT(card->shownScale(), 1.031);
    // Back in time to 40 ms, where the spring has not reached its target yet.
    animation->setCurrentTime(40);
    EXPECT_LT(card->shownScale(), 1.03);
    ASSERT_TRUE(settledAt(1.03));
    // The flash ends on the test's clock, while the way back to 1.02 is animated in real time,
    // hence the wait below.
    m_clock.advance(std::chrono::milliseconds(JunkCard::kCopyFlashMs));
    EXPECT_FALSE(card->justCopied());
    ASSERT_TRUE(settledAt(1.02)) << "back to the hover scale while the pointer stays";

    // Leaving eases out to 1: more than half the way in the first half of the time.
    ASSERT_TRUE(RealPointer::moveTo(window, QPoint(5, 5)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card->isHovering(); }, 30000));
    EXPECT_EQ(animation->duration(), JunkCardRules::kHoverEaseMs);
    // Half the time covers about 0.68 of the way, so the scale has dropped from 1.02 to about
    // 1.006. A straight line would be at 1.01.
    animation->setCurrentTime(JunkCardRules::kHoverEaseMs / 2);
    EXPECT_LT(card->shownScale(), 1.01);
    EXPECT_GT(card->shownScale(), 1.0);
    ASSERT_TRUE(settledAt(1.0));
}

TEST_F(JunkCardTest, TheOriginTakesTheRoomTheHeaderHas)
{
    // The line break is there on purpose: the header has one line and must show it as a space.
    const QString longName = u"Anna’s phone in the kitchen drawer\nsecond line"_s;
    // The short name fits the narrow card. The long one is cut at 230 and whole at 900, so the
    // width alone decides between those two.
    const struct {
        QString origin;
        int width;
        bool whole;
    } cases[] = { { u"Phone"_s, 230, true }, { longName, 230, false }, { longName, 900, true } };
    QList<int> shownLengths;
    for (const auto &c : cases) {
        JunkItem item = textScrap(u"shared"_s);
        item.origin = c.origin;
        auto card = makeCard(item, false);
        card->setCardWidth(c.width);
        // The height is read after the width is set, so the hint belongs to the width under test.
        card->resize(c.width, card->sizeHint().height());
        card->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get(), 30000));
        auto *text = card->findChild<QLabel *>(u"originText"_s);
        ASSERT_NE(text, nullptr);
        ASSERT_TRUE(WidgetChecks::awaitPlaced(*text));
        const QString flat = QString(c.origin).replace(u'\n', u' ');
        EXPECT_FALSE(text->text().contains(u'\n'));
        // The tooltip keeps the name in full, with its line break, however much of it the header
        // shows.
        EXPECT_EQ(card->findChild<QWidget *>(u"origin"_s)->toolTip(), u"Shared from "_s + c.origin);
        if (c.whole) {
            EXPECT_EQ(text->text(), flat) << c.width;
        } else {
            EXPECT_TRUE(text->text().endsWith(u'…')) << text->text().toStdString();
            // Without the final ellipsis the text must be the start of the name, so the cut is at
            // the end and not in the middle.
            EXPECT_TRUE(flat.startsWith(text->text().chopped(1))) << text->text().toStdString();
            // The buttons keep their place at the trailing edge.
            const auto *trash = card->findChild<QToolButton *>(u"deleteButton"_s);
            ASSERT_NE(trash, nullptr);
            // Both edges are converted to the card's coordinates, as the label and the button may
            // have different parents.
            EXPECT_LE(text->mapTo(card.get(), QPoint(text->width(), 0)).x(), trash->mapTo(card.get(), QPoint(0, 0)).x());
        }
        // The text must fit the label it is in; otherwise the label would clip it without an
        // ellipsis.
        EXPECT_LE(text->fontMetrics().horizontalAdvance(text->text()), text->width());
        shownLengths.append(int(text->text().size()));
        // The pictures are taken from the screen, so the card's latest drawing has to be there
        // first.
        EXPECT_TRUE(WidgetChecks::awaitScreenCaughtUp(*card));
        if (c.width == 900)
            WidgetChecks::saveScreenImage(u"junk-card-origin-wide"_s, card->frameGeometry());
        else if (!c.whole)
            WidgetChecks::saveScreenImage(u"junk-card-origin-cut"_s, card->frameGeometry());
    }
    // Entries 1 and 2 are the same long name at 230 and 900.
    EXPECT_GT(shownLengths[2], shownLengths[1]) << "a wider card shows more of the name";
}
