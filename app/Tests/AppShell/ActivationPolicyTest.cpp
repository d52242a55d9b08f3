#include "Platform/Views/ActivationPolicy.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

namespace
{

TEST(ActivationPolicyTest, AccessoryWindowsSkipTheTaskbarAndRegularGivesThemBack)
{
    ActivationPolicy policy;
    QWidget shown;
    shown.resize(200, 100);
    shown.show();
    QWidget dialog(nullptr, Qt::Dialog);
    policy.setPolicy(ActivationPolicy::Policy::Accessory);
    EXPECT_EQ(shown.windowType(), Qt::Tool);
    EXPECT_TRUE(shown.isVisible()) << "changing the type hid a shown window";
    policy.apply(&dialog);
    EXPECT_EQ(dialog.windowType(), Qt::Dialog) << "dialogs keep their type";

    QWidget later;
    policy.apply(&later);
    EXPECT_EQ(later.windowType(), Qt::Tool);

    policy.setPolicy(ActivationPolicy::Policy::Regular);
    policy.apply(&later);
    EXPECT_EQ(shown.windowType(), Qt::Window);
    EXPECT_EQ(later.windowType(), Qt::Window);
    EXPECT_TRUE(shown.isVisible());
}

TEST(ActivationPolicyTest, ToolWindowsOfTheirOwnStayToolsUnderRegular)
{
    ActivationPolicy policy;
    QWidget tool(nullptr, Qt::Tool);
    policy.setPolicy(ActivationPolicy::Policy::Accessory);
    policy.setPolicy(ActivationPolicy::Policy::Regular);
    policy.apply(&tool);
    EXPECT_EQ(tool.windowType(), Qt::Tool);
}

} // namespace
