/*
 * Tests how learning items are grouped into sections, how the bubble outline places its beak, and
 * how a live panel follows its store. The first two are plain tables of input and expected result.
 * The panel tests share a fixture that owns a store in a temporary home, counts close requests and
 * records actions; they apply a feed to the store and then read or click the panel.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "Engagement/EngagementStore.h"
#include "Engagement/Views/LearningBubbleShape.h"
#include "Engagement/Views/LearningCenterPanel.h"
#include "Engagement/Views/LearningItemCard.h"
#include "Platform/UserDefaults.h"
#include "Support/EngagementFeeds.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

LearningItem tip(const QString &id, const QString &category, qint64 order = 0, bool highlight = false)
{
    LearningItem item;
    item.id = id;
    item.title = u"Tip "_s + id;
    item.category = category;
    item.sortOrder = order;
    item.isHighlight = highlight;
    return item;
}

// Flattens sections to "section:item" strings, so one list comparison checks section order, item
// order and membership together. A section without items would leave no trace in the result.
QStringList itemIDs(const QList<LearningCenterPanel::Section> &sections)
{
    QStringList ids;
    for (const auto &section : sections) {
        for (const LearningItem &item : section.items)
            ids << section.name + u':' + item.id;
    }
    return ids;
}

struct SectionCase {
    const char *name;
    QList<LearningItem> content;
    QStringList expected;
};

TEST(LearningCenterSectionsTest, SectionsGroupByExactCategoryWithHighlightsFirst)
{
    // In ByFirstItemOrder, "Later" holds orders 7 and 1 and "Sooner" holds 3. The smallest order
    // places a section, so "Later" comes first with c before a, although a stands first in the
    // content. Items of equal order keep their content order, so the sort has to be stable.
    const SectionCase cases[] = {
        { "CaseCounts", { tip(u"a"_s, u"tips"_s, 1), tip(u"b"_s, u"Tips"_s, 2) }, { u"tips:a"_s, u"Tips:b"_s } },
        { "HighlightWinsOverOrder", { tip(u"a"_s, u"Guides"_s, 0), tip(u"b"_s, u"New"_s, 99, true) },
            { u"New:b"_s, u"Guides:a"_s } },
        { "ByFirstItemOrder", { tip(u"a"_s, u"Later"_s, 7), tip(u"b"_s, u"Sooner"_s, 3), tip(u"c"_s, u"Later"_s, 1) },
            { u"Later:c"_s, u"Later:a"_s, u"Sooner:b"_s } },
        { "EqualOrdersKeepContentOrder", { tip(u"x"_s, u"T"_s, 5), tip(u"y"_s, u"T"_s, 5), tip(u"z"_s, u"T"_s, 4) },
            { u"T:z"_s, u"T:x"_s, u"T:y"_s } },
        { "EmptyCategory", { tip(u"a"_s, u""_s) }, { u":a"_s } },
    };
    for (const SectionCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(itemIDs(LearningCenterPanel::sections(c.content)), c.expected);
    }
}

TEST(LearningBubbleShapeTest, TheBeakStaysClearOfTheCorners)
{
    const QRectF rect(0, 0, 420, 300);
    // The tip keeps 27 from either side, which equals 16 plus half of 22: 5 becomes 27, and 500
    // becomes 420 - 27 = 393. The last rectangle is only 40 wide, so the two limits cross at 27
    // and 13; the expected 100 + 13 = 113 shows that the right-hand limit wins.
    const struct {
        double arrowX;
        QRectF rect;
        double tip;
    } cases[] = { { 5, rect, 27 }, { 500, rect, 393 }, { 210, rect, 210 }, { -40, rect, 27 },
        { 50, QRectF(100, 0, 40, 80), 113 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arrowX);
        const LearningBubbleShape shape { c.arrowX, 22, 11, 16 };
        EXPECT_DOUBLE_EQ(shape.tipX(c.rect), c.tip);
        const QPainterPath path = shape.path(c.rect);
        // The tip is the outline's one point on the rectangle's top edge.
        QList<double> onTop;
        // Path elements include the control points of curves, so a corner curve that touches the
        // top edge would be listed as well. An outline that started at the tip and drew a line
        // back to it would list the tip twice and fail.
        for (int i = 0; i < path.elementCount(); ++i) {
            if (path.elementAt(i).y == c.rect.top())
                onTop << path.elementAt(i).x;
        }
        EXPECT_EQ(onTop, QList<double> { c.tip });
        // The beak takes its height from inside the rectangle and does not stick out of it.
        EXPECT_EQ(path.boundingRect(), c.rect);
    }
}

// Member order matters: the defaults and the store are built from m_home, so it is declared before
// them and destroyed after them.
class LearningCenterPanelTest : public ::testing::Test
{
protected:
    LearningCenterPanelTest()
        : m_store(EngagementStore::Options { .defaults = &m_defaults, .resourcesPath = m_home.path() })
    {
        awaitCacheLoaded(m_store);
    }

    // Both callbacks capture the fixture, so a panel must not outlive it; tests hold the panel in
    // a local variable. The check is an EXPECT because a fatal ASSERT cannot be used in a function
    // that returns a value.
    std::unique_ptr<LearningCenterPanel> makePanel(std::optional<QString> focus = std::nullopt, double maximum = 500)
    {
        auto panel = std::make_unique<LearningCenterPanel>(
            m_store, std::move(focus), 200, maximum, [this] { ++m_closes; },
            [this](const NotifAction &action) { m_actions << action; });
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return panel;
    }

    // Collects labels only, so button texts are left out. A label counts as visible only when its
    // parents are shown too, which makePanel has seen to.
    static QStringList shownTexts(const QWidget &panel)
    {
        QStringList texts;
        for (const QLabel *label : panel.findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty())
                texts << label->text();
        }
        return texts;
    }

    TempHome m_home;
    UserDefaults m_defaults { m_home.file(u"defaults.json"_s) };
    EngagementStore m_store;
    int m_closes = 0;
    QList<NotifAction> m_actions;
};

TEST_F(LearningCenterPanelTest, EmptyContentShowsTheEmptyState)
{
    auto panel = makePanel();
    EXPECT_EQ(panel->list(), nullptr);
    EXPECT_EQ(panel->width(), 420);
    EXPECT_EQ(shownTexts(*panel),
        (QStringList { u"Learning Center"_s, u"Tips, guides, and what's new"_s, u"Nothing here yet"_s,
            u"Tips and highlights will show up here as they become available."_s }));
    EXPECT_EQ(panel->closeButton()->toolTip(), u"Close"_s);
    // Two clicks give two calls: the panel neither hides itself nor blocks a second request.
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    EXPECT_EQ(m_closes, 2);
    EXPECT_TRUE(panel->isVisible()) << "the host removes the panel";
}

TEST_F(LearningCenterPanelTest, SectionsAndCardsFollowTheStore)
{
    EngagementFeed feed;
    LearningItem action = tip(u"go"_s, u"Tips"_s, 3);
    action.ctaAction = u"openTransfers"_s;
    feed.content = { tip(u"a"_s, u"tips"_s, 1), action, tip(u"h"_s, u"New"_s, 50, true) };
    m_store.apply(feed);
    auto panel = makePanel();
    ASSERT_NE(panel->list(), nullptr);
    // Titles are shown in upper case, so the separate categories "tips" and "Tips" both read TIPS.
    // The highlight puts NEW first despite its order of 50, which leaves "go" as the card at index
    // 2.
    EXPECT_EQ(panel->sectionTitles(), (QStringList { u"NEW"_s, u"TIPS"_s, u"TIPS"_s }));
    ASSERT_EQ(panel->cards().size(), 3);
    LearningItemCard *card = panel->cards()[2];
    ASSERT_NE(card->actionButton(), nullptr);
    EXPECT_EQ(card->actionButton()->text(), u"Open Transfers"_s);
    QTest::mouseClick(card->actionButton(), Qt::LeftButton);
    EXPECT_EQ(m_actions, QList<NotifAction> { NotifAction(NotifAction::Kind::OpenTransfers) });
    // The store publishes: the panel follows, down to the empty state.
    m_store.apply(EngagementFeed {});
    EXPECT_EQ(panel->list(), nullptr);
    EXPECT_TRUE(panel->cards().isEmpty());
    EXPECT_TRUE(shownTexts(*panel).contains(u"Nothing here yet"_s));
    EXPECT_LE(panel->height(), 500);
}

TEST_F(LearningCenterPanelTest, TheFocusedItemIsScrolledToTheTop)
{
    EngagementFeed feed;
    for (int i = 0; i < 12; ++i) {
        LearningItem item = tip(u"item-%1"_s.arg(i), u"Guides"_s, i);
        item.bodyMd = u"A longer body so that the list needs to scroll well past its height."_s;
        feed.content << item;
    }
    m_store.apply(feed);
    auto panel = makePanel(u"item-9"_s, 360);
    EXPECT_LE(panel->height(), 360);
    QScrollBar *bar = panel->list()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Ids, orders and card positions all run from 0 to 11 within one category, so the index is
    // also the item number. The position is read anew at each call, so a layout change during the
    // wait is followed.
    const auto cardY = [&](int index) { return panel->cards()[index]->y(); };
    // Item 9 is near the end and may lie too low to reach the top, so the bar's maximum is
    // accepted instead. Scrolling may finish only after events have run, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == std::min(cardY(9), bar->maximum()); }, 5000))
        << bar->value();
    // A new focus scrolls again, up as well as down.
    panel->setFocusID(u"item-3"_s);
    // No limit is needed here, as the eight cards after item 3 are expected to leave enough room
    // to scroll it right to the top.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == cardY(3); }, 5000)) << bar->value();
    EXPECT_EQ(panel->focusID(), u"item-3"_s);
}

} // namespace
