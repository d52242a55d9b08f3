// Where an app is installed, from its path alone: the four folders, their order, and every
// path that is none of them.
#include "AppsWindow/InstallLocation.h"

#include <gtest/gtest.h>

#include <QDir>

#include "Platform/PlatformPaths.h"
#include "Support/AppSystemRoot.h"

using namespace Qt::StringLiterals;

namespace
{

// Each path is built so that one rule decides it. A path under Setapp also lies under
// /Applications, so it shows that the narrower folder is tried before the wider one; the same
// holds for Utilities.
TEST(InstallLocationTest, FirstMatchingFolderDecides)
{
    AppSystemRoot system;
    ASSERT_TRUE(system.isValid());
    // The system folders sit under the test's own root, so the literal /Applications/Editor.app
    // further down matches none of them and gets the question mark.
    const QString apps = system.systemPath(u"/Applications"_s);
    const QString home = QDir::homePath();
    const QString perUser = u"~/Applications — installed for this user only (typical for Quillpad's \"Install for me "
                            u"only\" option)"_s;
    struct Case {
        QString path;
        QString symbol;
        InstallLocationTint tint;
        QString description; // empty: "Install location: " and the path
    };
    // Matching goes by whole path components and minds case: Setappish is not inside Setapp and
    // falls through to /Applications, and /applications matches nothing. A folder is not inside
    // itself either, so the bare Setapp folder counts as an entry of /Applications, while the bare
    // /Applications is unknown.
    const std::vector<Case> cases = {
        { home + u"/Applications/Notes.app"_s, u"person.fill"_s, InstallLocationTint::Green, perUser },
        { apps + u"/Setapp/Tool.app"_s, u"s.circle.fill"_s, InstallLocationTint::Purple,
            u"/Applications/Setapp — managed by Setapp"_s },
        { apps + u"/Utilities/Disk.app"_s, u"wrench.fill"_s, InstallLocationTint::Grey,
            u"/Applications/Utilities — legacy utilities folder"_s },
        { apps + u"/Editor.app"_s, u"building.2.fill"_s, InstallLocationTint::Blue,
            u"/Applications — installed system-wide (available to all users on this Mac)"_s },
        { apps + u"/Setappish/X.app"_s, u"building.2.fill"_s, InstallLocationTint::Blue,
            u"/Applications — installed system-wide (available to all users on this Mac)"_s },
        { apps, u"questionmark.diamond"_s, InstallLocationTint::Secondary, {} },
        { apps + u"/Setapp"_s, u"building.2.fill"_s, InstallLocationTint::Blue,
            u"/Applications — installed system-wide (available to all users on this Mac)"_s },
        { system.systemPath(u"/applications/Editor.app"_s), u"questionmark.diamond"_s, InstallLocationTint::Secondary, {} },
        { u"/home/someoneelse/Applications/Notes.app"_s, u"questionmark.diamond"_s, InstallLocationTint::Secondary, {} },
        { u"/Volumes/NVMe/VELM-Mac/Apps/Editor.app"_s, u"questionmark.diamond"_s, InstallLocationTint::Secondary, {} },
        { u"/Applications/Editor.app"_s, u"questionmark.diamond"_s, InstallLocationTint::Secondary, {} },
        { QString(), u"questionmark.diamond"_s, InstallLocationTint::Secondary, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const InstallLocation location = installLocation(c.path);
        EXPECT_EQ(location.symbolName, c.symbol);
        EXPECT_EQ(location.tint, c.tint);
        // An empty description stands for the fallback text, so for the empty path the expected
        // text is the prefix alone.
        EXPECT_EQ(location.description, c.description.isEmpty() ? u"Install location: "_s + c.path : c.description);
    }
}

// With no root override the same literal path that was unknown in the table above is recognised,
// which ties the lookup to the current system root rather than to a fixed string.
TEST(InstallLocationTest, TheSystemRootIsSlashInARelease)
{
    PlatformPaths::setSystemRootForTesting(std::nullopt);
    EXPECT_EQ(installLocation(u"/Applications/Editor.app"_s).symbolName, u"building.2.fill"_s);
    EXPECT_EQ(installLocation(u"/Applications/Utilities/Disk.app"_s).symbolName, u"wrench.fill"_s);
}

} // namespace
