// The care button on screen over a real care runner on a hand-moved clock: frames only while
// it is shown, the circle that takes the tap, the caption during a run, the eased hover and
// the badge's help text.
#include "SimpleHome/Views/CareButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "SimpleHome/SmartCareRunner.h"
#include "SimpleHome/Views/AssistantBadge.h"
#include "Support/CloudRootsRefresh.h"
#include "Support/QtPrinters.h"
#include "TestHomeScreen.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// An upper limit: qWaitFor returns as soon as its condition holds, so the full 30 seconds pass
// only when a check fails.
constexpr int kButtonWaitMs = 30000;
using Stage = SmartCareRunner::Stage;

// Puts one button in a bare window over the fixture's screen and counts the requests for the care
// sheet. SetUp leaves the window hidden; a test calls show() itself, which lets it look at the
// button before its first appearance.
class CareButtonTest : public CareScreenFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(refreshSharedCloudRoots());
        QDir().mkpath(m_home.file(u".velmora/state"_s));
        writeExecutable(m_home.file(u".velmora/velmora.sh"_s), u"#!/bin/bash\nexit 0\n"_s);
        m_care.measurements({ 1, 1, 1, 1 });
        // Comes before the connection and the button, since both need an existing screen.
        makeScreen(services());
        QObject::connect(m_screen.get(), &HomeScreen::careSheetRequested, [this] { ++m_sheets; });
        m_window = std::make_unique<QWidget>();
        m_button = new CareButton(*m_screen, m_window.get());
        m_button->move(10, 10);
        // With the button at (10, 10), 20 extra pixels each way leave a margin of 10 on every
        // side.
        m_window->resize(m_button->sizeHint() + QSize(20, 20));
    }

    void TearDown() override
    {
        // The button refers to the screen, so it goes first, together with its window. A run still
        // under way is then driven to its end before the fixture comes down.
        m_window.reset();
        if (m_care.runner().isBusy())
            m_care.runUntil([&] { return !m_care.runner().isBusy(); });
    }

    void show()
    {
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void move(const QPointF &at)
    {
        // Sent straight to the button, so the position of the real pointer plays no part.
        QMouseEvent event(QEvent::MouseMove, at, m_button->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_button, &event);
    }

    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its Qt child, so the pointer is dead once TearDown has reset the
    // window.
    CareButton *m_button = nullptr;
    int m_sheets = 0;
};

TEST_F(CareButtonTest, FramesRunOnlyWhileTheButtonIsOnScreen)
{
    EXPECT_FALSE(m_button->isAnimating()) << "not shown yet";
    show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_button->isAnimating(); }, kButtonWaitMs));
    // The tab that holds it is hidden: no more frames.
    m_window->hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_button->isAnimating(); }, kButtonWaitMs));
    // Gives a frame that was already scheduled the time to arrive; it must not start the animation
    // again.
    QTest::qWait(100);
    EXPECT_FALSE(m_button->isAnimating());
    show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_button->isAnimating(); }, kButtonWaitMs));
    // Here the window stays visible and the button alone is hidden, which has to stop the frames
    // too.
    m_button->hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_button->isAnimating(); }, kButtonWaitMs));
}

TEST_F(CareButtonTest, TheCircleTakesTheTapAndTheCaptionFollowsTheRun)
{
    // Without a plan a tap opens the sheet and starts no run.
    loadPlan();
    show();
    EXPECT_EQ(m_button->caption(), u"Run Quillo - Your AI Assistant"_s);
    EXPECT_EQ(m_button->accessibleName(), m_button->caption());

    // The corners of the button are outside the circle.
    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(m_button->width() - 2, m_button->height() - 2));
    EXPECT_EQ(m_care.runner().stage(), Stage::Idle);
    EXPECT_EQ(m_sheets, 0);

    // The stage and the caption are read right after the click with no wait, so both must change
    // within the tap itself.
    QTest::mouseClick(m_button, Qt::LeftButton, {}, m_button->orbCentre().toPoint());
    EXPECT_EQ(m_care.runner().stage(), Stage::Reviewing);
    EXPECT_EQ(m_button->caption(), u"Working\u2026 tap to view"_s);
    EXPECT_EQ(m_sheets, 0);
    // The badge is part of the button: a tap on it during the run shows the sheet.
    QTest::mouseClick(m_button, Qt::LeftButton, {}, m_button->badgeRect().center().toPoint());
    EXPECT_EQ(m_sheets, 1);
    ASSERT_TRUE(m_care.runUntil([&] { return m_care.runner().stage() == Stage::Done; }));
    EXPECT_EQ(m_button->caption(), u"Run Quillo - Your AI Assistant"_s);
}

TEST_F(CareButtonTest, HoverGrowsTheOrbEasedAndOnlyInsideTheCircle)
{
    show();
    move(QPointF(2, 2));
    EXPECT_FALSE(m_screen->isOrbHovered());
    move(m_button->orbCentre());
    EXPECT_TRUE(m_screen->isOrbHovered());
    // The hover scale follows this hand-moved clock, so it can't run on to its end while the test
    // waits in real time for a frame. After 80 ms it has to lie strictly between 1.0 and
    // kHoveredScale.
    m_clock.advance(80ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_button->hoverScale() > 1.0; }, kButtonWaitMs));
    EXPECT_LT(m_button->hoverScale(), CareButton::kHoveredScale) << "half way through its ease";
    // Now 80 + 100 = 180 ms since the pointer entered: the ease is over and the scale is exactly
    // the target, which is why == can be used.
    m_clock.advance(100ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_button->hoverScale() == CareButton::kHoveredScale; }, kButtonWaitMs));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(m_button, &leave);
    EXPECT_FALSE(m_screen->isOrbHovered());
    m_clock.advance(200ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_button->hoverScale() == 1.0; }, kButtonWaitMs));
}

TEST_F(CareButtonTest, TheBadgeSaysItIsPoweredByTheAssistantWhicheverFaceItShows)
{
    show();
    EXPECT_EQ(AssistantBadge::currentFace(), AssistantBadge::Face::Sparkles) << "no on-device model on this system";
    EXPECT_EQ(AssistantBadge::symbolName(AssistantBadge::Face::Sparkles), u"sparkles"_s);
    const QRectF badge = m_button->badgeRect();
    // Up and to the right by 56 each, since y grows downwards.
    EXPECT_EQ(badge.center() - m_button->orbCentre(), QPointF(56, -56));
    const QPoint at = badge.center().toPoint();
    // Sent by hand, so the test doesn't depend on the delay before a tooltip appears.
    QHelpEvent help(QEvent::ToolTip, at, m_button->mapToGlobal(at));
    QApplication::sendEvent(m_button, &help);
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, kButtonWaitMs));
    EXPECT_EQ(QToolTip::text(), u"Powered by Apple Intelligence"_s);
    // The middle of the orb lies outside the badge, so the same kind of event there must take the
    // tip away again.
    const QPoint away = m_button->orbCentre().toPoint();
    QHelpEvent elsewhere(QEvent::ToolTip, away, m_button->mapToGlobal(away));
    QApplication::sendEvent(m_button, &elsewhere);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kButtonWaitMs));
}

} // namespace
