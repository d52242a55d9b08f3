// The curtain's real window and display on the test's X server: the y-up mapping both ways,
// the panel's kind (on top, never focused, taking clicks), its translucency by the compositor,
// and the slide that ends at its frame.
#include "JunkCurtain/Views/CurtainPanelWindow.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QTest>

#include "Platform/Views/PanelWindow.h"
#include "Platform/Views/ScreenColormap.h"
#include "Platform/Views/WindowHints.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/RootWindowPixels.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kPanelWindowWaitMs = 20000;

class CurtainPanelWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the X display";
        if (const auto missing = RealPeer::missingProgram("xdotool"))
            GTEST_SKIP() << *missing;
    }
    TempHome m_home;
};

TEST_F(CurtainPanelWindowTest, TheDisplaySeesScreensAndPointerWithYUpwards)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ScreenCurtainDisplay display;
    ASSERT_FALSE(display.screens().isEmpty());
    ASSERT_EQ(display.mainScreen(), std::optional<qsizetype>(0));
    EXPECT_EQ(display.screens().front().frame, QRectF(0, 0, screen.width(), screen.height()));
    EXPECT_EQ(display.screens().front().safeTopInset, 0) << "no camera housing here";
    EXPECT_TRUE(display.canPoll());
    // The top left pixel is the highest y; the bottom row is 1 above the screen's bottom.
    ASSERT_TRUE(RealPointer::xdotool({ u"mousemove"_s, u"10"_s, u"0"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return display.pointer() == QPointF(10, screen.height()); }, kPanelWindowWaitMs))
        << display.pointer().x() << ',' << display.pointer().y();
    ASSERT_TRUE(RealPointer::xdotool({ u"mousemove"_s, u"30"_s, QString::number(screen.height() - 1) }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return display.pointer() == QPointF(30, 1); }, kPanelWindowWaitMs));
    // A pointer in the bottom row is on the screen; one above the top would not be.
    EXPECT_TRUE(CurtainGeometry::mouseInRect(display.pointer(), display.screens().front().frame));
}

TEST_F(CurtainPanelWindowTest, APanelIsPlacedByYUpFramesAndNeverTakesTheFocus)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    int done = 0;
    CurtainPanelWindow panel({});
    PanelWindow *window = panel.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowTransparentForInput)) << "the chips take clicks";
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(window->testAttribute(Qt::WA_TranslucentBackground), WindowHints::compositingActive());

    // 280 wide along the whole right edge, y upwards from the bottom.
    const QRectF hidden(screen.width(), 0, 280, screen.height());
    const QRectF shown(screen.width() - 280, 0, 280, screen.height());
    panel.setContent(CurtainGeometry::Side::Right, 0);
    panel.setFrame(hidden);
    panel.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window) || window->isVisible());
    EXPECT_EQ(window->geometry(), QRect(screen.width(), 0, 280, screen.height()));
    panel.animate(shown, 240, CurtainPanel::Easing::Out, [&] { ++done; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 1; }, kPanelWindowWaitMs));
    EXPECT_EQ(panel.frame(), shown);
    EXPECT_EQ(window->geometry(), QRect(screen.width() - 280, 0, 280, screen.height()));
    EXPECT_NE(QGuiApplication::focusWindow(), window->windowHandle());

    // A top strip 208 deep hanging 20 below the screen's top: Qt's y is 20.
    panel.setFrame(QRectF(0, screen.height() - 20 - 208, screen.width(), 208));
    EXPECT_EQ(window->geometry(), QRect(0, 20, screen.width(), 208));
    EXPECT_EQ(PanelWindow::fromQtGeometry(window->geometry()), QRectF(0, screen.height() - 228, screen.width(), 208));

    // A slide interrupted by a new frame never reports its end.
    panel.animate(hidden, 5000, CurtainPanel::Easing::In, [&] { ++done; });
    panel.setFrame(shown);
    panel.orderOut();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(done, 1);
}

// Without a compositing manager nothing shows through the panel's clear gutter: the panel leaves
// it out, so the window behind shows there on screen, and the strip itself is painted.
TEST_F(CurtainPanelWindowTest, WithoutACompositorTheGutterLeavesTheDesktopShowing)
{
    ASSERT_FALSE(WindowHints::compositingActive()) << "a compositing manager runs on the test display";
    REQUIRE_REAL_PEER(RealPeer::missingProgram("xwd"));
    QString why;
    ScreenColormap::install();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QWidget behind(nullptr, Qt::Window | Qt::FramelessWindowHint);
    behind.setStyleSheet(u"background: #20c040"_s);
    behind.setGeometry(screen.width() - 400, 0, 400, screen.height());
    behind.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&behind));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return RootWindowPixels::shownPainted(quint32(behind.winId()), &why); }, kPanelWindowWaitMs))
        << why.toStdString();

    CurtainPanelWindow panel({});
    panel.setContent(CurtainGeometry::Side::Right, 0);
    panel.setFrame(QRectF(screen.width() - 280, 0, 280, screen.height()));
    panel.orderFront();
    PanelWindow *window = panel.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window) || window->isVisible());
    const int gutter = int(CurtainGeometry::kZoomGutter);
    const QRect gutterArea(screen.width() - 280 + 4, 100, gutter - 8, screen.height() - 200);
    const QRect stripArea(screen.width() - 280 + gutter + 4, 100, 280 - gutter - 8, screen.height() - 200);
    // The share of the area's pixels that are the window behind's green.
    const auto greenShare = [](const QImage &root, const QRect &area) {
        qint64 green = 0;
        for (int y = area.top(); y <= area.bottom(); y += 4) {
            for (int x = area.left(); x <= area.right(); x += 4)
                green += (root.pixel(x, y) & 0xffffff) == 0x20c040;
        }
        return double(green) / double(((area.height() + 3) / 4) * ((area.width() + 3) / 4));
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage root = RootWindowPixels::capture();
            return !root.isNull() && greenShare(root, stripArea) < 0.1
                && RootWindowPixels::brightness(root, stripArea).blackShare < 0.5;
        },
        kPanelWindowWaitMs))
        << "the strip never showed over the window behind";
    const QImage root = RootWindowPixels::capture();
    EXPECT_GT(greenShare(root, gutterArea), 0.9) << "the gutter covers the desktop";
    panel.orderOut();
}

} // namespace
