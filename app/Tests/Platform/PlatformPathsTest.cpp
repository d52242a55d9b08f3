/*
 * Checks which folder the app group gets for different values of XDG_DATA_HOME, with HOME fixed so
 * that the fallback is predictable.
 */
#include "Platform/PlatformPaths.h"

#include <gtest/gtest.h>

#include "Foundation/ProductSettings.h"
#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;

namespace
{

// The application writes where its file-provider extension reads: the same rule, one header.
TEST(PlatformPathsTest, AppGroupFolderFollowsTheDataHome)
{
    const QString group = QString::fromLatin1(ProductSettings::kAppGroup);
    // A relative value counts as unset: "data" leads to the folder under HOME, as the XDG rules
    // ask. A trailing slash on the value must not be doubled in the result.
    const struct {
        const char *name;
        std::optional<QString> dataHome;
        QString expected;
    } cases[] = {
        { "DataHome", u"/data/home"_s, u"/data/home/Velmora/group/"_s + group + u"/"_s },
        { "DataHomeWithSlash", u"/data/home/"_s, u"/data/home/Velmora/group/"_s + group + u"/"_s },
        { "Unset", std::nullopt, u"/home/someone/.local/share/Velmora/group/"_s + group + u"/"_s },
        { "Relative", u"data"_s, u"/home/someone/.local/share/Velmora/group/"_s + group + u"/"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment;
        environment.set("HOME", u"/home/someone"_s);
        // The unset call matters: a value inherited from the user's session would otherwise
        // replace the fallback under test.
        if (c.dataHome)
            environment.set("XDG_DATA_HOME", *c.dataHome);
        else
            environment.unset("XDG_DATA_HOME");
        EXPECT_EQ(PlatformPaths::appGroupFolder(), c.expected);
    }
}

} // namespace
