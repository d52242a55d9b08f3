// The suggestion grid on the Home tab over the home model's first plan: the placeholders, the
// chips and their columns, a chip's tap, and the information bubble that the pointer on an
// info button shows, the button pins and a press outside a pinned one clears.
#include "SimpleHome/Views/SuggestionGrid.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSet>

#include "SimpleHome/InfoBubblePlacement.h"
#include "SimpleHome/SuggestionGridLayout.h"
#include "SimpleHome/Views/CardInfoBubble.h"
#include "SimpleHome/Views/SimpleFeatureChip.h"
#include "Support/QtPrinters.h"
#include "TestHomeView.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

constexpr int kGridWaitMs = 30000;

void gridHover(QWidget *widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

class SuggestionGridTest : public TestHomeView
{
protected:
    SuggestionGrid *grid()
    {
        return child<SuggestionGrid>(u"SuggestionGrid"_s);
    }
    CardInfoBubble *bubble()
    {
        return view().findChild<CardInfoBubble *>();
    }
    // The tab with its first plan's chips on screen.
    void showWithPlan()
    {
        showOver(homeStatusRecord(true, true, false, 200));
        // The first refresh done: the plan and the figures stand still from here.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return m_model.plan().has_value() && !m_model.isRefreshing() && !grid()->chips().empty(); },
            kGridWaitMs));
        QCoreApplication::processEvents();
    }
};

TEST_F(SuggestionGridTest, FivePlaceholdersUntilThePlanThenItsChipsInOrder)
{
    seedHomeStatus(m_home, m_status, homeStatusRecord(true, true, false, 200));
    SuggestionGrid *suggestions = grid();
    ASSERT_NE(suggestions, nullptr);
    EXPECT_EQ(suggestions->placeholderCount(), 5);
    EXPECT_TRUE(suggestions->chips().empty());
    EXPECT_EQ(view().findChildren<QWidget *>(u"SuggestionPlaceholder"_s).size(), 5);

    view().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model.plan().has_value(); }, kGridWaitMs));
    EXPECT_EQ(suggestions->placeholderCount(), 0);
    EXPECT_TRUE(view().findChildren<QWidget *>(u"SuggestionPlaceholder"_s).isEmpty());
    std::vector<SimpleActionID> shown;
    for (const auto &[action, chip] : suggestions->chips()) {
        shown.push_back(action);
        EXPECT_TRUE(chip->isVisible());
        EXPECT_EQ(chip->inputs().infoID, rawKeyword(action));
    }
    EXPECT_EQ(shown, HomeScreen::suggestionCells(m_model.plan()).chips);
    ASSERT_NE(suggestions->chip(SimpleActionID::ReviewApps), nullptr);
    EXPECT_EQ(suggestions->chip(SimpleActionID::ReviewApps)->inputs().title, u"Big Apps"_s);
    EXPECT_EQ(suggestions->chip(SimpleActionID::ReviewApps)->inputs().subtitle, u"Move large apps to your drive"_s);
    EXPECT_FALSE(suggestions->chip(SimpleActionID::ReviewApps)->inputs().badge.has_value());
}

TEST_F(SuggestionGridTest, TheColumnsFollowTheWidthAndTheCardsKeep12PointsBetweenThem)
{
    showWithPlan();
    SuggestionGrid *suggestions = grid();
    // Down to the narrowest the tab's other sections allow.
    const int narrowest = view().minimumSizeHint().width();
    QSet<int> counts;
    for (const int wanted : { 1500, 1300, 1100, 900, 700, 500 }) {
        const int width = std::max(wanted, narrowest);
        SCOPED_TRACE(width);
        view().resize(width, 900);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view().width() == width; }, kGridWaitMs));
        QCoreApplication::processEvents();
        const int inner =
            suggestions->width() - SimpleFeatureChip::kOverhang.left() - SimpleFeatureChip::kOverhang.right();
        const int columns = SuggestionGridLayout::columnCount(inner);
        EXPECT_EQ(suggestions->columnCount(), columns);
        counts.insert(columns);
        // The first row's cards: at least 195 wide, 12 apart.
        const auto &chips = suggestions->chips();
        ASSERT_GE(chips.size(), 2u);
        const QRect first = chips[0].second->geometry().marginsRemoved(SimpleFeatureChip::kOverhang);
        EXPECT_GE(first.width(), 194);
        if (columns > 1) {
            const QRect second = chips[1].second->geometry().marginsRemoved(SimpleFeatureChip::kOverhang);
            EXPECT_EQ(second.top(), first.top());
            EXPECT_NEAR(second.left() - first.right() - 1, 12, 1);
        } else {
            EXPECT_GT(chips[1].second->geometry().top(), chips[0].second->geometry().top());
        }
        EXPECT_GE(suggestions->height(), suggestions->heightForWidth(suggestions->width()));
    }
    EXPECT_GE(counts.size(), 2) << "the column count changed with the width";
}

TEST_F(SuggestionGridTest, AChipsTapPerformsItsAction)
{
    showWithPlan();
    SimpleFeatureChip *apps = grid()->chip(SimpleActionID::ReviewApps);
    ASSERT_NE(apps, nullptr);
    QTest::mouseClick(apps, Qt::LeftButton, {}, apps->cardRect().center().toPoint() - QPoint(30, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_host.calls.contains(u"openAppsWindow"_s); }, kGridWaitMs));
}

TEST_F(SuggestionGridTest, TheInfoButtonShowsTheBubbleAboveItAndPinsItUntilAPressOutside)
{
    showWithPlan();
    SimpleFeatureChip *history = grid()->chip(SimpleActionID::UsageHistory);
    SimpleFeatureChip *apps = grid()->chip(SimpleActionID::ReviewApps);
    ASSERT_TRUE(history && apps);
    CardInfoBubble *info = bubble();
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->isVisible());

    // The pointer on the info button: the bubble at once, over the button, 8 points above it.
    gridHover(history->infoButton(), true);
    ASSERT_TRUE(info->isVisible());
    EXPECT_EQ(info->title(), u"Usage Over Time"_s);
    EXPECT_TRUE(info->text().startsWith(u"A history of your storage"_s));
    EXPECT_FALSE(info->isPinned());
    const QRectF anchor = history->infoAnchor(view()).at(u"usageHistory"_s);
    const InfoBubblePlacement place = InfoBubblePlacement::place(anchor, QSizeF(view().size()));
    const QRect shown = info->bubbleGeometry();
    EXPECT_EQ(shown.width(), 250);
    EXPECT_NEAR(shown.x(), place.x, 1);
    EXPECT_NEAR(shown.bottom() + 1, place.bottom, 1);
    EXPECT_NEAR(info->tailX(), anchor.center().x() - shown.x(), 1);
    EXPECT_TRUE(history->inputs().isInfoOpen);

    // Off the button and onto the bubble within 0.6 s keeps it; leaving both hides it.
    gridHover(history->infoButton(), false);
    m_clock.advance(300ms);
    gridHover(info, true);
    m_clock.advance(2s);
    EXPECT_TRUE(info->isVisible());
    gridHover(info, false);
    m_clock.advance(599ms);
    EXPECT_TRUE(info->isVisible());
    m_clock.advance(1ms);
    EXPECT_FALSE(info->isVisible());
    EXPECT_FALSE(history->inputs().isInfoOpen);

    // Pinned with the button: it stays, with Close, while the pointer shows another card.
    QTest::mouseClick(history->infoButton(), Qt::LeftButton);
    ASSERT_TRUE(info->isVisible());
    EXPECT_TRUE(info->isPinned());
    gridHover(apps->infoButton(), true);
    EXPECT_EQ(info->title(), u"Usage Over Time"_s);
    gridHover(apps->infoButton(), false);
    m_clock.advance(1s);
    EXPECT_TRUE(info->isVisible());
    QTest::qWait(300);
    const QRect area(view().mapToGlobal(QPoint(0, grid()->mapTo(&view(), QPoint(0, 0)).y() - 200)),
        QSize(view().width(), grid()->height() + 200));
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    EXPECT_TRUE(QGuiApplication::primaryScreen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(folder + u"/home-suggestions-bubble.png"_s));

    // A press outside it closes it and reaches nothing beneath: the chip under it stays untapped.
    const QPoint onApps = apps->mapTo(&view(), apps->cardRect().center().toPoint());
    QTest::mouseClick(view().windowHandle(), Qt::LeftButton, {}, onApps);
    EXPECT_FALSE(info->isVisible());
    EXPECT_EQ(view().screen().pinnedAction(), std::nullopt);
    QTest::qWait(200);
    EXPECT_FALSE(m_host.calls.contains(u"openAppsWindow"_s));
    // Unpinned, the chips take clicks again.
    QTest::mouseClick(view().windowHandle(), Qt::LeftButton, {}, onApps - QPoint(30, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_host.calls.contains(u"openAppsWindow"_s); }, kGridWaitMs));

    // Pinned again, its Close button clears it.
    QTest::mouseClick(history->infoButton(), Qt::LeftButton);
    ASSERT_TRUE(info->isPinned() && info->isVisible());
    QTest::mouseClick(history->infoButton(), Qt::LeftButton);
    EXPECT_FALSE(info->isVisible()) << "a second press unpins it";
}

} // namespace
