/*
 * Checks how the app's version, build number and display line are read from a bundle's property
 * list. The table cases and the fallback test each put a TestBundle in place first; the last test
 * makes none and compares with values set at compile time.
 */
#include "Foundation/AppVersion.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"
#include "Support/TestBundle.h"

using namespace Qt::StringLiterals;

namespace
{

struct Case {
    const char *name;
    // An empty optional stands for a bundle without that key, which must read as "dev".
    std::optional<QString> shortVersion;
    std::optional<QString> build;
    QString appVersion;
    QString buildNumber;
    QString display;
    // GoogleTest finds this friend by argument-dependent lookup and prints the case's name in
    // failure messages.
    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The display line drops the build when its text equals the version's: with both missing, "dev"
// equals "dev", giving "Velmora dev", while "3.3" and "3.3.0" differ as text, so the build is
// shown.
const Case kCases[] = {
    { "SameVersionAndBuild", u"3.3.0"_s, u"3.3.0"_s, u"3.3.0"_s, u"3.3.0"_s, u"Velmora 3.3.0"_s },
    { "BuildNumberDiffers", u"3.3.0"_s, u"412"_s, u"3.3.0"_s, u"412"_s, u"Velmora 3.3.0 (build 412)"_s },
    { "NoShortVersion", std::nullopt, u"412"_s, u"dev"_s, u"412"_s, u"Velmora dev (build 412)"_s },
    { "NoBuildNumber", u"2.4.1"_s, std::nullopt, u"2.4.1"_s, u"dev"_s, u"Velmora 2.4.1 (build dev)"_s },
    { "Neither", std::nullopt, std::nullopt, u"dev"_s, u"dev"_s, u"Velmora dev"_s },
    { "ComparedAsExactText", u"3.3"_s, u"3.3.0"_s, u"3.3"_s, u"3.3.0"_s, u"Velmora 3.3 (build 3.3.0)"_s },
};

class AppVersionCases : public ::testing::TestWithParam<Case>
{
};

TEST_P(AppVersionCases, ReadsTheBundle)
{
    const Case &c = GetParam();
    TestBundle bundle(c.shortVersion, c.build);
    EXPECT_EQ(AppVersion::currentAppVersion(), c.appVersion);
    EXPECT_EQ(AppVersion::currentBuildNumber(), c.buildNumber);
    EXPECT_EQ(AppVersion::displayVersion(), c.display);
}

INSTANTIATE_TEST_SUITE_P(
    Bundles, AppVersionCases, ::testing::ValuesIn(kCases), [](const ::testing::TestParamInfo<Case> &info) {
        // GoogleTest needs these names unique and made of letters, digits and underscores only.
        return std::string(info.param.name);
    });

TEST(AppVersion, ValuesThatAreNotTextFallBack)
{
    TestBundle bundle(std::nullopt, std::nullopt);
    // The string "9" sits inside a nested dictionary, so a search that ignored depth would return
    // it instead of "dev".
    bundle.writeInfoPlist(u"<key>CFBundleShortVersionString</key><integer>3</integer>"
                          "<key>Nested</key><dict><key>CFBundleVersion</key><string>9</string></dict>"
                          "<key>CFBundleVersion</key><array><string>7</string></array>"_s);
    EXPECT_EQ(AppVersion::currentAppVersion(), u"dev"_s);
    EXPECT_EQ(AppVersion::currentBuildNumber(), u"dev"_s);
    bundle.removeInfoPlist();
    EXPECT_EQ(AppVersion::currentAppVersion(), u"dev"_s);
    EXPECT_EQ(AppVersion::displayVersion(), u"Velmora dev"_s);
}

TEST(AppVersion, TheBuildsBundleCarriesTheConfiguredVersion)
{
    EXPECT_EQ(AppVersion::currentAppVersion(), QStringLiteral(VELMORA_EXPECTED_VERSION));
    EXPECT_EQ(AppVersion::currentBuildNumber(), QStringLiteral(VELMORA_EXPECTED_BUILD));
}

} // namespace
