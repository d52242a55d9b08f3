// The inspector window grows by the panel's width on the house's 1280×800 Xvfb screen, but only
// where it fits, and shrinks back only when it grew.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "Inspector/StorageScan.h"
#include "Inspector/Views/DraggableDivider.h"
#include "Inspector/Views/StorageInspectorView.h"
#include "Inspector/Views/WindowSizeController.h"
#include "InspectorTestSupport.h"
#include "Service/StatusModel.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Drives a real inspector window and checks its width. A test places the window with showAt(),
// flips the panel with toggleAndSettle() and compares the width that comes back. The home, the
// status model and the view are fresh for each test, and tests that loop over cases also build a
// new view per case so that one case's growth can't affect the next.
class WindowSizeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp here, so view stays null. The test body is skipped too and
        // never touches it.
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "window geometry needs the house's Xvfb, not "
                         << QGuiApplication::platformName().toStdString();
        InspectorTestSupport::writeStandInScript(home, u"exit 0"_s);
        view = std::make_unique<StorageInspectorView>(status, [] {});
        screen = QGuiApplication::primaryScreen()->availableGeometry();
    }

    // A 760×580 window at x, shown, its first state applied.
    void showAt(int x, Qt::WindowState state = Qt::WindowNoState)
    {
        view->resize(760, 580);
        view->move(x, 30);
        view->setWindowState(state);
        view->show();
        // A failed ASSERT leaves only this helper; the calling test carries on with its own
        // checks.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QTest::qWait(50);
    }

    // Flips the panel and waits for the size to settle.
    int toggleAndSettle(bool open)
    {
        view->setShowRelocatedPanel(open);
        // Queued work runs before polling, because isAnimating() is also false before a resize has
        // begun and the wait below could pass too early.
        QTest::qWait(30);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->windowSizeController()->isAnimating(); }, 3000));
        QTest::qWait(30);
        return view->width();
    }

    // Members are destroyed in reverse order, so the view goes before the status model it was
    // built with, and the home goes last.
    TempHome home;
    StatusModel status;
    std::unique_ptr<StorageInspectorView> view;
    QRect screen;
};

} // namespace

TEST_F(WindowSizeTest, OpeningWidensByThePanelAndClosingRestores)
{
    // The expected widths rest on this screen: from x 20 the widened window ends at 20 + 1120 =
    // 1140, well inside 1280.
    ASSERT_EQ(screen.width(), 1280);
    showAt(20);
    EXPECT_EQ(view->width(), 760);
    EXPECT_EQ(toggleAndSettle(true), 760 + 360);
    EXPECT_EQ(view->x(), 20);
    EXPECT_EQ(view->height(), 580);
    EXPECT_EQ(toggleAndSettle(false), 760);
}

TEST_F(WindowSizeTest, TheOnePixelRuleAtTheRightEdge)
{
    const struct {
        const char *name;
        int overhang;
        int opened;
    } cases[] = {
        { "EndsExactlyOnePixelPast", 1, 760 + 360 },
        { "EndsTwoPixelsPast", 2, 760 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        view = std::make_unique<StorageInspectorView>(status, [] {});
        // Places the window so that its widened right edge would lie overhang pixels past the
        // available area. With that area starting at 0 and 1280 wide, an overhang of 1 gives x 161
        // and an edge at 1281, which still grows; 2 gives 1282, which doesn't.
        showAt(screen.x() + screen.width() + c.overhang - 760 - 360);
        EXPECT_EQ(toggleAndSettle(true), c.opened);
        EXPECT_EQ(toggleAndSettle(false), 760);
    }
}

TEST_F(WindowSizeTest, AMaximisedOrFullScreenWindowIsNeverResized)
{
    for (const Qt::WindowState state : { Qt::WindowMaximized, Qt::WindowFullScreen }) {
        SCOPED_TRACE(int(state));
        view = std::make_unique<StorageInspectorView>(status, [] {});
        showAt(20, state);
        const int width = view->width();
        EXPECT_EQ(toggleAndSettle(true), width);
        EXPECT_FALSE(view->windowSizeController()->didGrowLastOpen());
        // Back to normal, closing does not shrink a window that did not grow.
        view->setWindowState(Qt::WindowNoState);
        // 900 leaves room to shrink above the 640 floor, so an unchanged width shows that closing
        // did nothing.
        view->resize(900, 580);
        QTest::qWait(50);
        EXPECT_EQ(toggleAndSettle(false), 900);
    }
}

TEST_F(WindowSizeTest, ClosingAfterADragShrinksByTheCurrentWidthButNotBelow640)
{
    showAt(20);
    ASSERT_EQ(toggleAndSettle(true), 1120);
    DraggableDivider *divider = view->divider();
    const QPoint start(divider->width() / 2, divider->height() / 2);
    QTest::mousePress(divider, Qt::LeftButton, {}, start);
    QTest::mouseMove(divider, start + QPoint(-300, 0));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, start + QPoint(-300, 0));
    // Dragging left widens the panel: 360 + 300 would be 660, but the width stops at 600. The
    // window itself keeps its 1120.
    ASSERT_EQ(view->relocatedPanelWidth(), 600);
    EXPECT_EQ(view->width(), 1120);
    // Taking off the current 600 rather than the original 360 would leave 520, so the floor of 640
    // applies.
    EXPECT_EQ(toggleAndSettle(false), 640);
}

TEST_F(WindowSizeTest, ThePanelsFirstStateResizesNothing)
{
    // Set before the window is shown, the open panel counts as the starting state. The window
    // stays at 760, closing has no growth to undo, and the next opening widens as usual.
    view->setShowRelocatedPanel(true);
    showAt(20);
    EXPECT_EQ(view->width(), 760);
    EXPECT_EQ(toggleAndSettle(false), 760);
    EXPECT_EQ(toggleAndSettle(true), 1120);
}
