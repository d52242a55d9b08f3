#include "Platform/Views/ScreenColormap.h"

#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include "Support/RealPeer.h"
#include "Support/RootWindowPixels.h"
#include "Support/RunningDesktop.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kScreenColormapWaitMs = 20000;

struct DesktopCase {
    const char *name;
    bool windowManager;
    bool compositor;

    friend void PrintTo(const DesktopCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const DesktopCase kDesktopCases[] = {
    { "BareServer", false, false },
    { "Openbox", true, false },
    { "Compositor", false, true },
    { "OpenboxAndCompositor", true, true },
};

// A plain top-level window of one colour at `area`.
std::unique_ptr<QWidget> plainWindow(const QRect &area, const char *colour)
{
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
    window->setStyleSheet(QString::fromLatin1("background: %1").arg(QLatin1StringView(colour)));
    window->resize(area.size());
    window->move(area.topLeft());
    return window;
}

quint32 idOf(QWidget &window)
{
    return quint32(window.winId());
}

constexpr QRgb kSmallColour = 0xff3080e0;

// Whether the root window's image shows the small window's colour in the middle of its place
// (under a compositor a window left out shows the one beneath, which is not black either).
bool showsSmallColour(QWidget &small)
{
    const QImage root = RootWindowPixels::capture();
    const QPoint middle = small.mapToGlobal(QPoint(small.width() / 2, small.height() / 2));
    return root.valid(middle) && root.pixel(middle) == kSmallColour;
}

// A small window opened later wholly over a large one of the same application, as a sheet over
// the main window, on desktops with and without a window manager and a compositor: the root
// window's image (what xwd -root reads) shows the small one painted.
class ScreenColormapTest : public ::testing::TestWithParam<DesktopCase>
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        REQUIRE_REAL_PEER(RealPeer::missingProgram("xwd"));
        ScreenColormap::install();
        if (GetParam().windowManager) {
            m_windowManager = std::make_unique<RunningWindowManager>();
            ASSERT_TRUE(m_windowManager->running()) << "openbox did not manage the display";
        }
        if (GetParam().compositor) {
            m_compositor = std::make_unique<RunningCompositor>();
            ASSERT_TRUE(m_compositor->running()) << "xcompmgr did not start";
        }
    }

    // The large window, shown and painted on screen.
    QWidget &showLarge()
    {
        m_large = plainWindow(QRect(100, 60, 1000, 700), "#e8e8e8");
        m_large->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_large.get()));
        QString why;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return RootWindowPixels::shownPainted(idOf(*m_large), &why); }, kScreenColormapWaitMs))
            << "the large window: " << why.toStdString();
        return *m_large;
    }

    std::unique_ptr<RunningWindowManager> m_windowManager;
    std::unique_ptr<RunningCompositor> m_compositor;
    std::unique_ptr<QWidget> m_large;
};

TEST_P(ScreenColormapTest, ASmallWindowOpenedWhollyOverALargerOneShowsPainted)
{
    showLarge();
    auto small = plainWindow(QRect(350, 210, 500, 400), "#3080e0");
    // Stylesheet colours are exact on a 24-bit screen.
    ASSERT_EQ(QColor(u"#3080e0"_s).rgb(), kSmallColour);
    small->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(small.get()));
    QString why;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return RootWindowPixels::shownPaintedOverAnother(idOf(*small), &why); }, kScreenColormapWaitMs))
        << why.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsSmallColour(*small); }, kScreenColormapWaitMs))
        << "the screen shows another window where the small one is";

    // Clicked to the front again after the large one was raised over it.
    m_large->raise();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !RootWindowPixels::shownPainted(idOf(*small)); }, kScreenColormapWaitMs))
        << "the large window never came over the small one";
    small->raise();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return RootWindowPixels::shownPaintedOverAnother(idOf(*small), &why); }, kScreenColormapWaitMs))
        << "raised again: " << why.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsSmallColour(*small); }, kScreenColormapWaitMs))
        << "raised again, the screen shows another window where the small one is";
}

// The check itself: a window that is black on screen fails it.
TEST_P(ScreenColormapTest, AWindowBlackOnScreenFailsTheCheck)
{
    showLarge();
    auto black = plainWindow(QRect(350, 210, 500, 400), "#000000");
    black->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(black.get()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage root = RootWindowPixels::capture();
            return RootWindowPixels::brightness(root, QRect(black->mapToGlobal(QPoint(0, 0)), black->size())).maximum
                == 0;
        },
        kScreenColormapWaitMs));
    QString why;
    EXPECT_FALSE(RootWindowPixels::shownPaintedOverAnother(idOf(*black), &why));
    EXPECT_TRUE(why.startsWith(u"black"_s)) << why.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Desktops,
    ScreenColormapTest,
    ::testing::ValuesIn(kDesktopCases),
    [](const ::testing::TestParamInfo<DesktopCase> &info) { return std::string(info.param.name); });

} // namespace
