// The drive card's dots and the sheets' close control, shown in a real window.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QTest>
#include <QWidget>

#include "Remotes/Views/MacTrafficLightCloseButton.h"
#include "Remotes/Views/MountingDots.h"

using namespace Qt::StringLiterals;

namespace
{

TEST(MountingDotsTest, TheDotsPulseInOppositePhaseOnceShown)
{
    QWidget window;
    auto *dots = new MountingDots(&window);
    EXPECT_FALSE(dots->isAnimating());
    // At rest the green dot is faint and the yellow one full.
    EXPECT_DOUBLE_EQ(dots->opacities().first, 0.2);
    EXPECT_DOUBLE_EQ(dots->opacities().second, 1.0);
    EXPECT_EQ(dots->size(), QSize(18, 7));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(dots->isAnimating());
    // The green one brightens while the yellow one fades, and they always sum to 1.2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dots->opacities().first > 0.6; }, 5000));
    EXPECT_NEAR(dots->opacities().first + dots->opacities().second, 1.2, 1e-9);
    // And back again: it does not stop at the far end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dots->opacities().first < 0.4; }, 5000));
}

TEST(MacTrafficLightCloseButtonTest, EscapeClickAndHoverAsASheetHeaderUsesThem)
{
    int closed = 0;
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *button = new MacTrafficLightCloseButton([&closed] { ++closed; }, &window);
    row->addWidget(button);
    window.resize(120, 60);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(button->size(), QSize(12, 12));
    EXPECT_EQ(button->accessibleName(), u"Close"_s);
    EXPECT_EQ(button->toolTip(), u"Close (⎋)"_s);

    // A shortcut presses the button as a click would show it: the action follows the release.
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 5000));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(closed, 2);
    // Other keys do nothing.
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Space);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(closed, 3);

    EXPECT_FALSE(button->isHovering());
    QEnterEvent enter(QPointF(6, 6), QPointF(6, 6), button->mapToGlobal(QPointF(6, 6)));
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->isHovering());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->isHovering());
}

} // namespace
