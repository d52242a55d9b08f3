// The colour popover: swatch order and tooltips, the ring on the current choice, and, on a
// real store in real windows, labels and lifetimes chosen from a card's popovers reaching the
// scraps file and surviving a reload.
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "../Junk/JunkStoreFixture.h"
#include "JunkWindow/Views/ColorPickerPopover.h"
#include "JunkWindow/Views/JunkMasonry.h"
#include "JunkWindow/Views/LifetimePopover.h"
#include "JunkWindow/Views/PillButton.h"
#include "Platform/Views/AnchoredPopover.h"
#include "Support/RealPointer.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

// Two tests sit on the shared store fixture. The first builds the popover directly, clicks its
// buttons by code and reads the picks from a callback. The second closes a loop: a choice in a
// card's popover runs an action callback, the callback updates the store, and itemsChanged hands
// the scraps back to the grid. Steps in that loop wait on conditions instead of reading at once.
// The saved file is read before the store is dropped and a second store loads it.
class ColorPickerPopoverTest : public JunkStoreFixture
{
};

TEST_F(ColorPickerPopoverTest, SwatchOrderTooltipsAndRing)
{
    const QStringList tips { u"No colour"_s, u"Red"_s, u"Orange"_s, u"Yellow"_s, u"Green"_s, u"Blue"_s, u"Purple"_s,
        u"Gray"_s };
    // No colour, then the first and last colours of the tips, so an offset of one at either end
    // shows up.
    const std::optional<JunkColor> currents[] = { std::nullopt, JunkColor::Red, JunkColor::Gray };
    for (const std::optional<JunkColor> &current : currents) {
        QList<std::optional<JunkColor>> picks;
        ColorPickerPopover popover(current, [&picks](std::optional<JunkColor> c) { picks.append(c); });
        EXPECT_EQ(popover.width(), ColorPickerPopover::kWidth);
        const auto buttons = popover.buttons();
        // The lines below index up to buttons[7], so a wrong count has to stop the test here.
        ASSERT_EQ(buttons.size(), 8);
        QStringList shown;
        int rings = 0;
        for (QAbstractButton *button : buttons) {
            shown.append(button->toolTip());
            rings += button->property("ringed").toBool() ? 1 : 0;
        }
        EXPECT_EQ(shown, tips);
        EXPECT_EQ(rings, 1);
        // Button 0 is the no-colour swatch, so a colour sits one past its enum value: Red is 0 + 1
        // = 1 and Gray 6 + 1 = 7. This holds only while JunkColor counts up in the order of the
        // tips.
        const int expected = current ? int(*current) + 1 : 0;
        EXPECT_EQ(popover.ringed(), buttons[expected]);
        // Choosing no colour is a pick too: the callback receives nullopt for button 0 and Blue
        // for button 5.
        buttons[0]->click();
        buttons[5]->click();
        EXPECT_EQ(picks, (QList<std::optional<JunkColor>> { std::nullopt, JunkColor::Blue }));
    }
}

TEST_F(ColorPickerPopoverTest, LabelAndLifetimeFromTheCardReachTheStore)
{
    if (const auto missing = RealPointer::missing())
        GTEST_SKIP() << *missing;
    // The chain stops at its first failure, and a null widget gives false, so a findChild that
    // finds nothing fails the ASSERT_TRUE around it.
    const auto clickOn = [](QWidget *widget) {
        return widget && WidgetChecks::awaitPlaced(*widget) && RealPointer::moveTo(*widget, widget->rect().center())
            && RealPointer::click();
    };
    auto store = makeStore();
    JunkItem note = textScrap(u"Remember the milk"_s, 0, JunkTTL::h3);
    store->add(note);
    // The second scrap is a control: its green label and one-week lifetime must come through
    // unchanged.
    JunkItem other = textScrap(u"https://example.com/a-link"_s, 60, JunkTTL::w1);
    other.color = JunkColor::Green;
    store->add(other);

    JunkMasonry::Actions actions;
    // The scrap arrives const, so the callback changes a copy with the same id and hands the whole
    // record to update.
    actions.onSetColor = [&store](const JunkItem &item, std::optional<JunkColor> colour) {
        JunkItem copy = item;
        copy.color = colour;
        store->update(copy);
    };
    actions.onSetLifetime = [&store](const JunkItem &item, JunkTTL ttl) {
        JunkItem copy = item;
        copy.setTTL(ttl);
        store->update(copy);
    };
    JunkCard::Services services;
    services.store = store.get();
    services.schedule = m_clock.scheduler();
    JunkMasonry grid(actions, services);
    QObject::connect(store.get(), &JunkStore::itemsChanged, &grid, [&] { grid.setItems(store->items(), m_clock.now); });
    grid.resize(700, 500);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid, 30000));
    // Both scraps were added before itemsChanged was connected, so the first fill is done by hand.
    grid.setItems(store->items(), m_clock.now);
    JunkCard *card = grid.card(note.id);
    ASSERT_NE(card, nullptr);

    ASSERT_TRUE(clickOn(card->findChild<QToolButton *>(u"colourButton"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->showColors(); }, 30000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card->colourPopover(), 30000));
    WidgetChecks::saveScreenImage(u"junk-colour-popover"_s);
    auto *colours = qobject_cast<ColorPickerPopover *>(card->colourPopover()->content());
    ASSERT_NE(colours, nullptr);
    ASSERT_TRUE(clickOn(colours->buttons()[1]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card->showColors(); }, 30000));

    // The popover closing does not prove that the card holds the new colour. The lifetime callback
    // writes back a whole scrap, so going on with the old one could undo the red label.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->item().color == JunkColor::Red; }, 30000));
    ASSERT_TRUE(clickOn(card->findChild<QToolButton *>(u"lifetimeBadge"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->showLifetime(); }, 30000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card->lifetimePopover(), 30000));
    WidgetChecks::saveScreenImage(u"junk-lifetime-popover"_s);
    auto *lifetimes = qobject_cast<LifetimePopover *>(card->lifetimePopover()->content());
    ASSERT_NE(lifetimes, nullptr);
    ASSERT_TRUE(clickOn(lifetimes->lifetimePill(JunkTTL::d1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card->showLifetime(); }, 30000));

    // Pointer equality: a card rebuilt under the same id would fail, and the pointers held since
    // the start would be stale.
    EXPECT_EQ(grid.card(note.id), card) << "the card lives through the store's updates";
    EXPECT_EQ(card->item().color, JunkColor::Red);
    // One day is 24 * 3600 = 86400 seconds; the control's week, checked below, is 7 * 86400 =
    // 604800.
    EXPECT_EQ(card->item().ttlSeconds, 86400);
    EXPECT_EQ(card->findChild<QLabel *>(u"remaining"_s)->text(), u"1d"_s);
    EXPECT_TRUE(WidgetChecks::awaitScreenCaughtUp(grid)) << "the screen shows the badge's new text";
    WidgetChecks::saveScreenImage(u"junk-grid-labelled"_s, grid.frameGeometry());

    const QByteArray saved = savedFile(*store);
    int records = 0;
    // Each line is parsed as a record of its own. An empty piece after a final newline parses to
    // an empty object with a null id and matches neither scrap.
    for (const QByteArray &line : saved.split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (QUuid(record.value(u"id"_s).toString()) == note.id) {
            ++records;
            EXPECT_EQ(record.value(u"color"_s).toString(), u"red"_s) << line.toStdString();
            EXPECT_EQ(record.value(u"ttlSeconds"_s).toDouble(), 86400) << line.toStdString();
        } else if (QUuid(record.value(u"id"_s).toString()) == other.id) {
            EXPECT_EQ(record.value(u"color"_s).toString(), u"green"_s) << "the other scrap is untouched";
            EXPECT_EQ(record.value(u"ttlSeconds"_s).toDouble(), 604800);
        }
    }
    // Two updates must still leave one record for the scrap, not one for each change.
    EXPECT_EQ(records, 1) << saved.toStdString();
    // The first store goes before the second is made, so the reloaded scraps come from what was
    // saved.
    store.reset();
    auto reloaded = makeStore();
    bool found = false;
    for (const JunkItem &item : reloaded->items()) {
        if (item.id != note.id)
            continue;
        found = true;
        EXPECT_EQ(item.color, JunkColor::Red);
        EXPECT_EQ(item.ttlSeconds, 86400);
    }
    EXPECT_TRUE(found);
}
