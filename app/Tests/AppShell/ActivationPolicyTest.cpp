#include "Platform/Views/ActivationPolicy.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kSkipTaskbar = u"_NET_WM_STATE_SKIP_TASKBAR"_s;

bool skipsTaskbar(QWidget &window)
{
    return XServerFacts::netWmState(quint32(window.winId())).contains(kSkipTaskbar);
}

class ActivationPolicyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "the taskbar hint is the X server's";
    }
};

// The hint goes on and off in place: no window changes its type, none is re-created or hidden
// on the way, since a re-created window shows black and a re-created tray icon leaves its tray.
TEST_F(ActivationPolicyTest, AccessoryWindowsSkipTheTaskbarAndRegularGivesThemBack)
{
    // The one the application has: its show filter is the one that acts.
    ActivationPolicy &policy = ActivationPolicy::shared();
    policy.setPolicy(ActivationPolicy::Policy::Regular);
    QWidget shown;
    shown.resize(200, 100);
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    const WId native = shown.winId();
    QWidget dialog(nullptr, Qt::Dialog);
    policy.setPolicy(ActivationPolicy::Policy::Accessory);
    EXPECT_TRUE(skipsTaskbar(shown));
    EXPECT_EQ(shown.windowType(), Qt::Window);
    EXPECT_EQ(shown.winId(), native) << "the shown window was re-created";
    EXPECT_TRUE(shown.isVisible()) << "a shown window was hidden";
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_FALSE(skipsTaskbar(dialog)) << "dialogs keep their own hints";
    EXPECT_EQ(dialog.windowType(), Qt::Dialog);

    // A window shown later carries the hint from its first appearance.
    QWidget later;
    later.resize(200, 100);
    later.show();
    EXPECT_TRUE(skipsTaskbar(later));

    policy.setPolicy(ActivationPolicy::Policy::Regular);
    EXPECT_FALSE(skipsTaskbar(shown));
    EXPECT_FALSE(skipsTaskbar(later));
    EXPECT_EQ(shown.winId(), native);
    EXPECT_TRUE(shown.isVisible());
    // Shown again under regular, a hidden window has its taskbar entry.
    later.hide();
    policy.setPolicy(ActivationPolicy::Policy::Accessory);
    policy.setPolicy(ActivationPolicy::Policy::Regular);
    later.show();
    EXPECT_FALSE(skipsTaskbar(later));
}

TEST_F(ActivationPolicyTest, ToolWindowsAndWindowsOutsideTheWindowManagerAreLeftAlone)
{
    ActivationPolicy &policy = ActivationPolicy::shared();
    policy.setPolicy(ActivationPolicy::Policy::Regular);
    QWidget tool(nullptr, Qt::Tool);
    QWidget bypassing(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    for (QWidget *window : { &tool, &bypassing }) {
        window->resize(40, 40);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    const WId native = bypassing.winId();
    policy.setPolicy(ActivationPolicy::Policy::Accessory);
    policy.setPolicy(ActivationPolicy::Policy::Regular);
    EXPECT_EQ(tool.windowType(), Qt::Tool);
    EXPECT_FALSE(skipsTaskbar(bypassing));
    EXPECT_EQ(bypassing.winId(), native);
}

} // namespace
