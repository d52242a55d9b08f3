/*
 * Exercises a menu action that carries its own handler, and two helpers that scale a widget while
 * it is pressed or hovered. The scale tests wait for the widget's window to be exposed, send it
 * mouse or hover events, and then poll the helper until its scale arrives. They compare resting
 * values and not the steps between, so they do not depend on the shape of the easing.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "SimpleRoot/Views/ClosureMenuItem.h"
#include "Foundation/Views/HoverScale.h"
#include "Foundation/Views/PressBounceStyle.h"

using namespace Qt::StringLiterals;

namespace
{

// An upper limit in milliseconds: qWaitFor returns as soon as its condition holds, so a passing
// check does not use it up.
constexpr int kSettleMs = 2000;

TEST(ClosureMenuItemTest, RunsItsHandlerOncePerChoice)
{
    // Two counters, so that a handler left from the first menu would show as `first` going past 2.
    int first = 0;
    int second = 0;
    {
        QMenu menu;
        auto *item = new ClosureMenuItem(
            u"Run"_s, [&first] { ++first; }, &menu);
        menu.addAction(item);
        EXPECT_TRUE(item->shortcut().isEmpty());
        item->trigger();
        item->trigger();
        EXPECT_EQ(first, 2);
    }
    // A menu built again has fresh handlers of its own.
    QMenu rebuilt;
    auto *item = new ClosureMenuItem(
        u"Run"_s, [&second] { ++second; }, &rebuilt);
    item->trigger();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
}

class PressBounceStyleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_button.resize(80, 30);
        m_button.show();
        // A fatal failure here keeps the test body from running, so no press is sent to a window
        // that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_button));
    }

    bool settlesAt(double scale)
    {
        // Waiting this way keeps events running, which a plain sleep would not, so the scale can
        // move between two polls.
        return QTest::qWaitFor([&] { return std::abs(m_bounce->currentScale() - scale) < 1e-6; }, kSettleMs);
    }

    // Declared before m_bounce, whose initializer takes the button's address.
    QPushButton m_button { u"Go"_s };
    PressBounceStyle *m_bounce = new PressBounceStyle(&m_button);
};

TEST_F(PressBounceStyleTest, ShrinksWhilePressedAndComesBackToFullSize)
{
    EXPECT_DOUBLE_EQ(m_bounce->pressedScale(), 0.94);
    EXPECT_EQ(m_button.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_DOUBLE_EQ(m_bounce->currentScale(), 1.0);
    QTest::mousePress(&m_button, Qt::LeftButton);
    EXPECT_TRUE(settlesAt(0.94));
    QTest::mouseRelease(&m_button, Qt::LeftButton);
    EXPECT_TRUE(settlesAt(1.0));
}

TEST_F(PressBounceStyleTest, QuickPressesNeverLeaveItShrunk)
{
    // Each press is held for about 15 ms, so a release can arrive before the shrink has ended;
    // only the resting scale is checked.
    for (int i = 0; i < 6; ++i) {
        QTest::mousePress(&m_button, Qt::LeftButton);
        QTest::qWait(15);
        QTest::mouseRelease(&m_button, Qt::LeftButton);
    }
    EXPECT_TRUE(settlesAt(1.0));
}

// A press that ends outside the button: the button is no longer down, the label full size.
TEST_F(PressBounceStyleTest, APressDraggedOutsideReturnsToFullSize)
{
    QTest::mousePress(&m_button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(settlesAt(0.94));
    // Built by hand to name the left button as still held during the move: QAbstractButton gives
    // up its down state only on a move with the button held. The point (300, 300) lies well
    // outside the 80 by 30 button.
    QMouseEvent away(QEvent::MouseMove,
        QPointF(300, 300),
        m_button.mapToGlobal(QPointF(300, 300)),
        Qt::NoButton,
        Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(&m_button, &away);
    EXPECT_FALSE(m_button.isDown());
    EXPECT_TRUE(settlesAt(1.0));
    QTest::mouseRelease(&m_button, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_TRUE(settlesAt(1.0));
}

TEST(HoverScaleTest, GrowsWhileHoveredAndLeavesWithinItsEase)
{
    QWidget target;
    target.resize(60, 40);
    auto *hover = new HoverScale(&target, 1.12);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    EXPECT_FALSE(hover->isHovered());
    EXPECT_DOUBLE_EQ(hover->currentScale(), 1.0);
    EXPECT_EQ(target.cursor().shape(), Qt::PointingHandCursor);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), target.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&target, &enter);
    EXPECT_TRUE(hover->isHovered());
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(hover->currentScale() - 1.12) < 1e-6; }, kSettleMs));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&target, &leave);
    QElapsedTimer clock;
    clock.start();
    // Compared exactly, unlike the growth above: the scale has to land on 1.0 itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hover->currentScale() == 1.0; }, kSettleMs));
    // The wait alone would accept up to 2000 ms, so this is the check that keeps the way back
    // under a second.
    EXPECT_LT(clock.elapsed(), 1000);
    // A new instance starts at full size, unhovered.
    QWidget other;
    HoverScale fresh(&other, 1.12);
    EXPECT_FALSE(fresh.isHovered());
    EXPECT_DOUBLE_EQ(fresh.currentScale(), 1.0);
}

} // namespace
