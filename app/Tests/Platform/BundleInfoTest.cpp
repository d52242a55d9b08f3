/*
 * Builds fixture bundles in a temporary home, reads them back through BundleInfo, and checks the
 * folders that PlatformPaths gives. The first test runs a table whose rows choose the content of
 * Info.plist and state which values must come back. The second asks one binary plist for its keys
 * by the right and the wrong type, through a link. The third moves the system root, a setting
 * shared by the whole process, and puts it back before it ends.
 */
#include "Platform/BundleInfo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Platform/PlatformPaths.h"
#include "Support/FixtureApp.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// One row of the table. The name also names the fixture bundle, and with it the executable, which
// is why the "xml" row expects an executable called "xml".
struct BundleCase {
    const char *name;
    std::optional<QByteArray> raw; // Info.plist bytes instead of the fixture's dictionary
    // These keys go on top of the fixture's own dictionary; a key it already has, such as
    // CFBundleIdentifier, is replaced.
    QVariantMap extra;
    PropertyList::Format format;
    bool valid;
    // An empty optional means that BundleInfo must give no value at all, which is not the same as
    // giving an empty string.
    std::optional<QString> identifier;
    std::optional<QString> executable;
};

// What a bundle yields for each kind of Info.plist: readable ones in both forms, damaged, not
// a dictionary, wrong types, an executable that would lead out of MacOS/.
TEST(BundleInfoTest, ReadsEachKindOfInfoPlist)
{
    TempHome home;
    // From Contents/MacOS, "../../../bin/sh" climbs through Contents and the bundle to the folder
    // that holds it, and ".." names Contents itself. Both are refused as executables while the
    // bundle stays valid. The garbage bytes are given with their length, 12, because the first is
    // a NUL that would otherwise end the string.
    const std::vector<BundleCase> cases {
        { "xml", std::nullopt, {}, PropertyList::Format::Xml, true, u"com.example.fixture"_s, u"xml"_s },
        { "binary", std::nullopt, {}, PropertyList::Format::Binary, true, u"com.example.fixture"_s, u"binary"_s },
        { "garbage",
            QByteArray("\x00\x01not a list", 12),
            {},
            PropertyList::Format::Xml,
            false,
            std::nullopt,
            std::nullopt },
        { "array",
            QByteArray("<plist><array><string>x</string></array></plist>"),
            {},
            PropertyList::Format::Xml,
            false,
            std::nullopt,
            std::nullopt },
        { "wrongTypes",
            std::nullopt,
            { { u"CFBundleIdentifier"_s, QVariant::fromValue<qint64>(7) },
                { u"CFBundleExecutable"_s, QVariantList { u"x"_s } } },
            PropertyList::Format::Binary,
            true,
            std::nullopt,
            std::nullopt },
        { "emptyIdentifier",
            std::nullopt,
            { { u"CFBundleIdentifier"_s, u""_s } },
            PropertyList::Format::Xml,
            true,
            std::nullopt,
            u"emptyIdentifier"_s },
        { "escapingExecutable",
            std::nullopt,
            { { u"CFBundleExecutable"_s, u"../../../bin/sh"_s } },
            PropertyList::Format::Xml,
            true,
            u"com.example.fixture"_s,
            std::nullopt },
        { "dotExecutable",
            std::nullopt,
            { { u"CFBundleExecutable"_s, u".."_s } },
            PropertyList::Format::Xml,
            true,
            u"com.example.fixture"_s,
            std::nullopt },
    };
    for (const BundleCase &c : cases) {
        SCOPED_TRACE(c.name);
        FixtureApp::Options options;
        options.name = QString::fromLatin1(c.name);
        options.rawInfoPlist = c.raw;
        options.extraInfo = c.extra;
        options.infoFormat = c.format;
        const FixtureApp app(home.path(), options);
        // This speaks of the fixture having been built as asked; whether its Info.plist can be
        // read is what info.isValid() tells below.
        ASSERT_TRUE(app.isValid());
        const BundleInfo info(app.path());
        EXPECT_EQ(info.path(), app.path());
        EXPECT_EQ(info.isValid(), c.valid);
        EXPECT_EQ(info.identifier(), c.identifier);
        EXPECT_EQ(info.executableName(), c.executable);
        // A path is expected only where the name was accepted: the "binary" row gives the bundle's
        // path followed by /Contents/MacOS/binary.
        EXPECT_EQ(info.executablePath(),
            c.executable ? std::optional<QString>(app.path() + u"/Contents/MacOS/"_s + *c.executable) : std::nullopt);
    }
    EXPECT_FALSE(BundleInfo(home.file(u"Missing.app"_s)).isValid());
}

// Values come only in the kind asked for; a link to the bundle reads the bundle.
TEST(BundleInfoTest, GivesTypedValuesAndFollowsLinks)
{
    TempHome home;
    FixtureApp::Options options;
    options.name = u"Typed"_s;
    options.displayName = u"Typed Display"_s;
    options.category = u"public.app-category.utilities"_s;
    options.extraInfo = { { u"LSUIElement"_s, true },
        { u"Count"_s, QVariant::fromValue<qint64>(3) },
        { u"Types"_s, QVariantList { u"a"_s, u"b"_s } },
        { u"Mixed"_s, QVariantList { u"a"_s, QVariant::fromValue<qint64>(1) } },
        { u"SUFeed"_s, QVariantMap { { u"URL"_s, u"https://example.invalid/feed"_s } } } };
    options.infoFormat = PropertyList::Format::Binary;
    const FixtureApp app(home.path(), options);
    ASSERT_TRUE(app.isValid());
    ASSERT_TRUE(QFile::link(app.path(), home.file(u"Link.app"_s)));
    // The bundle is opened by the link's path, so every value below has been read through the
    // link.
    const BundleInfo info(home.file(u"Link.app"_s));
    ASSERT_TRUE(info.isValid());
    EXPECT_EQ(info.string(u"CFBundleDisplayName"_s), u"Typed Display"_s);
    EXPECT_EQ(info.string(u"LSApplicationCategoryType"_s), u"public.app-category.utilities"_s);
    EXPECT_EQ(info.boolean(u"LSUIElement"_s), true);
    // The key exists but holds a boolean, so asking for a string gives nothing; no "true" or "1"
    // is made of it. In the same way the integer 3 below is not taken as a boolean.
    EXPECT_EQ(info.string(u"LSUIElement"_s), std::nullopt);
    EXPECT_EQ(info.integer(u"Count"_s), 3);
    EXPECT_EQ(info.boolean(u"Count"_s), std::nullopt);
    EXPECT_EQ(info.strings(u"Types"_s), (QStringList { u"a"_s, u"b"_s }));
    // One integer among the strings makes the whole list unavailable rather than shorter, while
    // array() still gives both elements.
    EXPECT_EQ(info.strings(u"Mixed"_s), std::nullopt);
    EXPECT_EQ(info.array(u"Mixed"_s)->size(), 2);
    EXPECT_EQ(info.dictionary(u"SUFeed"_s)->value(u"URL"_s).toString(), u"https://example.invalid/feed"_s);
    // An absent key gives the same empty result as a key of the wrong type.
    EXPECT_EQ(info.dictionary(u"Missing"_s), std::nullopt);
}

// The application places lie under the system root a test build sets, the user's under HOME;
// a prefix test compares whole path parts.
TEST(BundleInfoTest, SystemPlacesFollowTheTestSystemRoot)
{
    TempHome home;
    PlatformPaths::setSystemRootForTesting(home.file(u"sys"_s));
    EXPECT_EQ(PlatformPaths::applicationsFolder(), home.file(u"sys/Applications"_s));
    // The order counts in this comparison. The second folder is the user's own and lies directly
    // in the home, outside "sys".
    EXPECT_EQ(PlatformPaths::catalogueFolders(),
        (QStringList { home.file(u"sys/Applications"_s),
            home.file(u"Applications"_s),
            home.file(u"sys/Applications/Setapp"_s),
            home.file(u"sys/Applications/Utilities"_s) }));
    EXPECT_EQ(PlatformPaths::systemApplicationsFolder(), home.file(u"sys/System/Applications"_s));
    EXPECT_EQ(PlatformPaths::launchDaemonsFolder(), home.file(u"sys/Library/LaunchDaemons"_s));
    // value(1) is the second folder of the list; if the list were shorter it would give an empty
    // string and the comparison would fail without reading past the end.
    EXPECT_EQ(PlatformPaths::caskroomFolders().value(1), home.file(u"sys/usr/local/Caskroom"_s));
    EXPECT_EQ(PlatformPaths::dockPlistPath(), home.file(u"Library/Preferences/com.apple.dock.plist"_s));
    EXPECT_TRUE(
        PlatformPaths::isInFolder(home.file(u"sys/Applications/Setapp/X.app"_s), PlatformPaths::setappFolder()));
    // "SetappX" begins with the text "Setapp", so a plain comparison of the strings would wrongly
    // count it as inside the folder.
    EXPECT_FALSE(
        PlatformPaths::isInFolder(home.file(u"sys/Applications/SetappX/X.app"_s), PlatformPaths::setappFolder()));
    // With the root moved, the real /Applications is outside the applications folder; the same
    // question gives true at the end, after the reset.
    EXPECT_FALSE(PlatformPaths::isInFolder(u"/Applications/X.app"_s, PlatformPaths::applicationsFolder()));
    // The setting outlives this test's temporary home, so it is cleared here or later tests in the
    // process would look below a folder that is gone.
    PlatformPaths::setSystemRootForTesting(std::nullopt);
    EXPECT_EQ(PlatformPaths::applicationsFolder(), u"/Applications"_s);
    EXPECT_EQ(PlatformPaths::privilegedHelperToolsFolder(), u"/Library/PrivilegedHelperTools"_s);
    EXPECT_TRUE(PlatformPaths::isInFolder(u"/Applications/X.app"_s, PlatformPaths::applicationsFolder()));
}

} // namespace
