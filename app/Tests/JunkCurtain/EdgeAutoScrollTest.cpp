// The strip's self-scrolling bound to a real window: the edge push through the timer, the
// pause after any wheel event of the application, and the speed-scaled wheel step, with
// wheel input from the X server.
#include <QScrollArea>
#include <QScrollBar>

#include "CurtainViewTestFixture.h"
#include "JunkCurtain/Views/CurtainFilterBar.h"
#include "JunkCurtain/Views/CurtainScroll.h"
#include "JunkCurtain/Views/EdgeAutoScroll.h"
#include "Platform/UserDefaults.h"
#include "Support/RealPointer.h"

using namespace Qt::StringLiterals;

namespace
{

// Counts the wheel events the application is given.
struct WheelCounter final : QObject {
    WheelCounter() { qApp->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        seen += event->type() == QEvent::Wheel;
        return false;
    }
    int seen = 0;
};

} // namespace

class EdgeAutoScrollTest : public CurtainViewTest
{
protected:
    void SetUp() override
    {
        CurtainViewTest::SetUp();
        if (const auto missing = RealPointer::missing())
            GTEST_SKIP() << *missing;
        QList<JunkItem> items;
        for (int i = 0; i < 30; ++i)
            items.append(CurtainScraps::text(u"scrap %1"_s.arg(i)));
        addAll(items);
    }

    QScrollBar *bar() const { return view().scroll()->area()->verticalScrollBar(); }
    EdgeAutoScroll *autoScroll() const { return view().scroll()->autoScroll(); }
};

TEST_F(EdgeAutoScrollTest, RestingAtTheEndScrollsTowardsItAndTheWheelPausesIt)
{
    host(JunkCurtain::Edge::Right, 480, 0, true);
    ASSERT_TRUE(autoScroll()->running());
    QScrollArea *area = view().scroll()->area();
    // The pointer on the strip's last row: the bottom end.
    ASSERT_TRUE(RealPointer::moveTo(*area, QPoint(area->width() / 2, area->height() - 1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar()->value() > 40; }, 10000));
    EXPECT_GT(autoScroll()->state().velocity, 0);

    // A wheel turned anywhere in the application (here over another window) stops it at once.
    QWidget other;
    other.setFixedSize(200, 200);
    other.move(600, 20);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    ASSERT_TRUE(RealPointer::moveTo(other, QPoint(100, 100)));
    ASSERT_TRUE(RealPointer::wheel(RealPointer::Wheel::Up));
    ASSERT_TRUE(RealPointer::moveTo(*area, QPoint(area->width() / 2, area->height() - 1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return autoScroll()->state().velocity == 0; }, 5000));
    // Then the push resumes by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return autoScroll()->state().velocity > 0; }, 10000));

    // Hidden, the strip ticks on and only resets.
    m_host->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return autoScroll()->state().velocity == 0; }, 5000));
    EXPECT_TRUE(autoScroll()->running());
}

TEST_F(EdgeAutoScrollTest, TheWheelSpeedScalesLineStepsOverTheStripOnly)
{
    const QString key = QString::fromLatin1(EdgeScrollStep::kWheelSpeedKey);
    ASSERT_TRUE(UserDefaults::shared().setValue(key, 2.0));
    host(JunkCurtain::Edge::Right, 480, 0, true);
    QScrollArea *area = view().scroll()->area();
    // The pointer in the middle of the strip: no edge push.
    ASSERT_TRUE(RealPointer::moveTo(*area, QPoint(area->width() / 2, area->height() / 2)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return autoScroll()->state().velocity == 0; }, 5000));
    const int before = bar()->value();
    ASSERT_TRUE(RealPointer::wheel(RealPointer::Wheel::Down));
    // One line at twice the speed: 2 × 16.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar()->value() != before; }, 10000));
    EXPECT_EQ(bar()->value(), before + 32);
    ASSERT_TRUE(RealPointer::wheel(RealPointer::Wheel::Up));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar()->value() == before; }, 10000));

    // At exactly 1 Qt's own scrolling runs: its step, not ours.
    ASSERT_TRUE(UserDefaults::shared().setValue(key, 1.0));
    ASSERT_TRUE(RealPointer::wheel(RealPointer::Wheel::Down));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar()->value() != before; }, 10000));
    EXPECT_EQ(bar()->value(), before + QApplication::wheelScrollLines() * bar()->singleStep());
}

TEST_F(EdgeAutoScrollTest, APlainWheelScrollsTheTopRowAlongItsAxis)
{
    ASSERT_TRUE(UserDefaults::shared().setValue(QString::fromLatin1(EdgeScrollStep::kWheelSpeedKey), 2.0));
    host(JunkCurtain::Edge::Top, 1000, 0, true);
    QScrollArea *area = view().scroll()->area();
    QScrollBar *row = area->horizontalScrollBar();
    ASSERT_GT(row->maximum(), 100);
    ASSERT_TRUE(RealPointer::moveTo(*area, QPoint(area->width() / 2, area->height() / 4)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return autoScroll()->state().velocity == 0; }, 5000));
    const int before = row->value();
    ASSERT_TRUE(RealPointer::wheel(RealPointer::Wheel::Down));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->value() != before; }, 10000));
    EXPECT_EQ(row->value(), before + 32);
    // Outside the strip (over the filter bar) the wheel is left alone.
    QWidget *bar = view().filterBar();
    WheelCounter wheels;
    ASSERT_TRUE(RealPointer::moveTo(*bar, QPoint(bar->width() / 2, 10)));
    ASSERT_TRUE(RealPointer::wheel(RealPointer::Wheel::Down));
    ASSERT_TRUE(QTest::qWaitFor([&] { return wheels.seen > 0; }, 10000));
    QApplication::processEvents();
    EXPECT_EQ(row->value(), before + 32);
}
