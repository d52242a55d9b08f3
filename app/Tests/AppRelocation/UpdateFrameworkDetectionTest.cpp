// Update-framework detection over fixture bundles in a test system root and HOME: every rule
// in its order with the evidence it reports, the Caskroom token matching, and the fixed names
// and warnings of the twelve kinds.
#include "AppCatalogue/UpdateFrameworkDetection.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Platform/PlatformPaths.h"
#include "Platform/PropertyList.h"
#include "Support/AppSystemRoot.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using Details = QMap<QString, QString>;

// Builds the framework's own Info.plist with a single key, the short version. The rows put these
// bytes at kSparkle, so the version text alone separates the Sparkle 1 rows ("1.27.1") from the
// Sparkle 2 rows ("2.5.1").
QByteArray sparkleInfo(const QString &version)
{
    return PropertyList::serialize(
        QVariantMap { { u"CFBundleShortVersionString"_s, version } }, PropertyList::Format::Xml);
}

// Path relative to the bundle, used as a key of a row's files. The row without a version puts a
// different file in the same framework folder: Sparkle is still recognised there, but its version
// is reported as "unknown".
const QString kSparkle = u"Contents/Frameworks/Sparkle.framework/Resources/Info.plist"_s;

// One row of the table. Rows are filled by position, so a new field belongs at the end with a
// default; put anywhere else it would shift the values of the rows below.
struct Case {
    const char *name;
    FixtureApp::Options app;
    // Folders made under the system root before detection ("/opt/homebrew/Caskroom/x").
    QStringList systemFolders = {};
    // Entries made in the user's caches folder.
    QStringList cacheEntries = {};
    // Chooses the folder the bundle is placed in, Setapp's or the ordinary applications folder.
    // With an identifier that no earlier rule knows, this folder alone has to give the "path"
    // evidence.
    bool inSetapp = false;
    // A row that stops before this field expects no framework and no evidence. That is how the
    // negative rows work, such as Adobe Reader or the feed URL that is a number.
    UpdateFramework expected = UpdateFramework::None;
    // "<bundle>" in a value stands for the bundle's path.
    Details details = {};
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// Shortens the rows. The keys of files are paths inside the bundle, and extra holds further
// entries for its Info.plist, such as SUInstallationType or SUFeedURL. Both are taken by value so
// that they can be moved into the options.
FixtureApp::Options app(
    const QString &name, const QString &identifier, QMap<QString, QByteArray> files = {}, QVariantMap extra = {})
{
    FixtureApp::Options options;
    options.name = name;
    options.identifier = identifier;
    options.files = std::move(files);
    options.extraInfo = std::move(extra);
    return options;
}

// gtest calls this while it registers the tests, before any fixture object exists. A row can
// therefore only describe folders and files; the test body has to create them.
std::vector<Case> cases()
{
    // Shared by the rows that need Sparkle 2, so those differ only in what surrounds it: no
    // install type gives "application", "guided" is reported as it stands and still counts as app
    // mode, and "package" selects the other kind.
    const QMap<QString, QByteArray> sparkle2 { { kSparkle, sparkleInfo(u"2.5.1"_s) } };
    // Rows that satisfy two rules at once fix the order of the rules: a receipt beats Sparkle,
    // Setapp's identifier beats its folder, and a cask beats Sparkle. The Caskroom under
    // /opt/homebrew is searched before the one under /usr/local, so "viewer" is found and
    // "viewer-pro" is not. Reordering the rules in the detection shows up here as a wrong kind or
    // as wrong evidence.
    return {
        { "AppStoreReceiptWinsOverSparkle",
            app(u"Store"_s,
                u"com.example.store"_s,
                { { u"Contents/_MASReceipt/receipt"_s, "r" }, { kSparkle, sparkleInfo(u"2.0"_s) } }),
            {},
            {},
            false,
            UpdateFramework::Mas,
            { { u"receipt_path"_s, u"<bundle>/Contents/_MASReceipt/receipt"_s } } },
        { "SetappIdentifierWinsOverItsFolder",
            app(u"Cleaner"_s, u"com.macpaw.CleanMyMac"_s),
            {},
            {},
            true,
            UpdateFramework::Setapp,
            { { u"detection"_s, u"bundleid"_s } } },
        { "SetappByItsFolder",
            app(u"Notes"_s, u"com.example.notes"_s),
            {},
            {},
            true,
            UpdateFramework::Setapp,
            { { u"detection"_s, u"path"_s } } },
        { "AdobeReaderIsNotCreativeCloud", app(u"Reader"_s, u"com.adobe.Reader"_s) },
        { "AdobeWithoutItsFolder",
            app(u"Photoshop"_s, u"com.adobe.Photoshop"_s),
            {},
            {},
            false,
            UpdateFramework::AdobeCCM,
            { { u"detection"_s, u"bundleid"_s }, { u"ccm_directory_present"_s, u"false"_s } } },
        { "AdobeWithItsFolder",
            app(u"Illustrator"_s, u"com.adobe.illustrator"_s),
            { u"/Library/Application Support/Adobe/Adobe Desktop Common"_s },
            {},
            false,
            UpdateFramework::AdobeCCM,
            { { u"detection"_s, u"bundleid"_s }, { u"ccm_directory_present"_s, u"true"_s } } },
        { "MicrosoftOutsideTheList", app(u"Paint"_s, u"com.microsoft.Paint"_s) },
        { "MicrosoftLowerCasePowerpoint",
            app(u"Slides"_s, u"com.microsoft.Powerpoint"_s),
            {},
            {},
            false,
            UpdateFramework::MicrosoftMAU,
            { { u"detection"_s, u"bundleid"_s }, { u"mau_directory_present"_s, u"false"_s } } },
        { "MicrosoftPowerPointWithAutoUpdate",
            app(u"PowerPoint"_s, u"com.microsoft.PowerPoint"_s),
            { u"/Library/Application Support/Microsoft/MAU2.0"_s },
            {},
            false,
            UpdateFramework::MicrosoftMAU,
            { { u"detection"_s, u"bundleid"_s }, { u"mau_directory_present"_s, u"true"_s } } },
        { "CaskByHyphenatedName",
            app(u"Photo Viewer"_s, u"com.example.pv"_s),
            { u"/opt/homebrew/Caskroom/photo-viewer"_s },
            {},
            false,
            UpdateFramework::BrewCask,
            { { u"cask_token"_s, u"photo-viewer"_s } } },
        { "CaskComesBeforeSparkle",
            app(u"Snap Works"_s, u"com.example.snapworks"_s, sparkle2),
            { u"/usr/local/Caskroom/snap"_s },
            {},
            false,
            UpdateFramework::BrewCask,
            { { u"cask_token"_s, u"snap"_s } } },
        { "CaskByIdentifierKeepsItsCase",
            app(u"MT"_s, u"com.vendor.MegaTool"_s),
            { u"/usr/local/Caskroom/MegaTool-Beta"_s },
            {},
            false,
            UpdateFramework::BrewCask,
            { { u"cask_token"_s, u"MegaTool-Beta"_s } } },
        { "AppleSiliconCaskroomFirst",
            app(u"Viewer"_s, u"com.example.v"_s),
            { u"/opt/homebrew/Caskroom/viewer"_s, u"/usr/local/Caskroom/viewer-pro"_s },
            {},
            false,
            UpdateFramework::BrewCask,
            { { u"cask_token"_s, u"viewer"_s } } },
        { "UnrelatedCasksDoNotMatch",
            app(u"Editor"_s, u"com.example.editor"_s),
            { u"/opt/homebrew/Caskroom/firefox"_s, u"/usr/local/Caskroom/zoom"_s } },
        { "SparkleWithoutAVersion",
            app(u"Old"_s, u"com.example.old"_s, { { u"Contents/Frameworks/Sparkle.framework/Sparkle"_s, "bin" } }),
            {},
            {},
            false,
            UpdateFramework::Sparkle1,
            { { u"sparkle_version"_s, u"unknown"_s } } },
        { "SparkleOne",
            app(u"One"_s, u"com.example.one"_s, { { kSparkle, sparkleInfo(u"1.27.1"_s) } }),
            {},
            {},
            false,
            UpdateFramework::Sparkle1,
            { { u"sparkle_version"_s, u"1.27.1"_s } } },
        { "SparkleTwoAppModeByDefault",
            app(u"Two"_s, u"com.example.two"_s, sparkle2),
            {},
            {},
            false,
            UpdateFramework::Sparkle2App,
            { { u"sparkle_version"_s, u"2.5.1"_s }, { u"install_type"_s, u"application"_s } } },
        { "SparkleTwoOtherInstallType",
            app(u"Guided"_s, u"com.example.guided"_s, sparkle2, { { u"SUInstallationType"_s, u"guided"_s } }),
            {},
            {},
            false,
            UpdateFramework::Sparkle2App,
            { { u"sparkle_version"_s, u"2.5.1"_s }, { u"install_type"_s, u"guided"_s } } },
        { "SparkleTwoPackageMode",
            app(u"Pkg"_s, u"com.example.pkg"_s, sparkle2, { { u"SUInstallationType"_s, u"package"_s } }),
            {},
            {},
            false,
            UpdateFramework::Sparkle2Package,
            { { u"sparkle_version"_s, u"2.5.1"_s }, { u"install_type"_s, u"package"_s } } },
        { "SquirrelFramework",
            app(u"Chat"_s, u"com.example.chat"_s, { { u"Contents/Frameworks/Squirrel.framework/Squirrel"_s, "b" } }),
            {},
            {},
            false,
            UpdateFramework::SquirrelShipIt,
            { { u"detection"_s, u"squirrel_framework"_s } } },
        { "ElectronUpdateYml",
            app(u"Code"_s, u"com.example.code"_s, { { u"Contents/Resources/app-update.yml"_s, "provider: x" } }),
            {},
            {},
            false,
            UpdateFramework::SquirrelShipIt,
            { { u"detection"_s, u"app_update_yml"_s } } },
        { "ShipItInFrameworks",
            app(u"Ship"_s, u"com.example.ship"_s, { { u"Contents/Frameworks/ShipIt"_s, "b" } }),
            {},
            {},
            false,
            UpdateFramework::SquirrelShipIt,
            { { u"detection"_s, u"shipit_helper"_s } } },
        { "ShipItInAutoUpdate",
            app(u"Ship2"_s, u"com.example.ship2"_s, { { u"Contents/Library/AutoUpdate/ShipIt"_s, "b" } }),
            {},
            {},
            false,
            UpdateFramework::SquirrelShipIt,
            { { u"detection"_s, u"shipit_helper"_s } } },
        { "ShipItCacheOfTheIdentifier",
            app(u"Slack"_s, u"com.example.slack"_s),
            {},
            { u"com.example.slack.ShipIt"_s },
            false,
            UpdateFramework::SquirrelShipIt,
            { { u"detection"_s, u"shipit_cache"_s } } },
        { "ShipItCacheNeedsAnIdentifier", app(u"Anon"_s, QString()), {}, { u".ShipIt"_s } },
        { "CustomSparkleFeed",
            app(u"Feed"_s, u"com.example.feed"_s, {}, { { u"SUFeedURL"_s, u"https://x/a.xml"_s } }),
            {},
            {},
            false,
            UpdateFramework::CustomSparkle },
        { "FeedThatIsNoText", app(u"Odd"_s, u"com.example.odd"_s, {}, { { u"SUFeedURL"_s, qint64(1) } }) },
        { "NothingAtAll", app(u"Plain"_s, u"com.example.plain"_s) },
    };
}

// gtest builds a new fixture object for each row, so every row gets its own home and system root
// objects.
class UpdateFrameworkDetectionTest : public testing::TestWithParam<Case>
{
protected:
    TempHome m_home;
    AppSystemRoot m_root;
};

TEST_P(UpdateFrameworkDetectionTest, RulesInOrderWithTheirEvidence)
{
    const Case &c = GetParam();
    // Both loops run before detection, because the folders are what it looks for. The paths in a
    // row are absolute system paths, which systemPath maps into the test root.
    for (const QString &folder : c.systemFolders)
        ASSERT_TRUE(QDir().mkpath(m_root.systemPath(folder)));
    // Cache entries are made as folders. For the Slack row this is
    // .cache/com.example.slack.ShipIt, the bundle identifier with ".ShipIt" added.
    const QString caches = m_home.file(u".cache"_s);
    for (const QString &entry : c.cacheEntries)
        ASSERT_TRUE(QDir().mkpath(caches + u'/' + entry));
    const FixtureApp fixture =
        m_root.add(c.inSetapp ? PlatformPaths::setappFolder() : PlatformPaths::applicationsFolder(), c.app);
    ASSERT_TRUE(fixture.isValid());
    // The bundle's path is known only once it has been added, so the placeholder is filled in
    // here: "<bundle>/Contents/_MASReceipt/receipt" becomes the fixture's path followed by the
    // rest. QString::replace changes the string it is called on, hence the copy of the constant
    // value.
    Details expected;
    for (auto it = c.details.cbegin(); it != c.details.cend(); ++it)
        expected.insert(it.key(), QString(it.value()).replace(u"<bundle>"_s, fixture.path()));
    // An app without an identifier is passed as no value, not as empty text. The row with a cache
    // entry named just ".ShipIt" depends on this: an empty identifier with the suffix added would
    // give exactly that name.
    const std::optional<QString> id = c.app.identifier.isEmpty() ? std::nullopt : std::optional(c.app.identifier);
    const UpdateFrameworkDetection detected = UpdateFrameworkDetection::detect(fixture.path(), id);
    // Raw values stand in for the kinds without loss, since the test of the twelve kinds below
    // checks that each one converts back to its own kind.
    EXPECT_EQ(UpdateFrameworks::rawValue(detected.framework), UpdateFrameworks::rawValue(c.expected));
    // The whole map is compared, so surplus evidence fails a row just as missing evidence does.
    // The custom feed row expects a kind with an empty map.
    EXPECT_EQ(detected.details, expected);
}

// The row's name becomes the end of the test's name, as in
// RulesInOrderWithTheirEvidence/SparkleOne. gtest requires these names to be unique and made of
// letters, digits and underscores, so a row name cannot hold blanks or hyphens.
INSTANTIATE_TEST_SUITE_P(
    Bundles, UpdateFrameworkDetectionTest, testing::ValuesIn(cases()), [](const testing::TestParamInfo<Case> &info) {
        return std::string(info.param.name);
    });

TEST(CaskTokenTest, MatchesByNameByTokenAndByIdentifier)
{
    TempHome home;
    AppSystemRoot root;
    // caskToken receives no folder and finds the Caskroom through the system root, so root has to
    // live until the last call.
    const QString caskroom = root.systemPath(u"/opt/homebrew/Caskroom"_s);
    ASSERT_TRUE(QDir().mkpath(caskroom + u"/pro"_s));
    EXPECT_EQ(UpdateFrameworkDetection::caskToken(u"Affinity Pro.app"_s, std::nullopt), u"pro"_s);
    // The token may stand anywhere in the lower-cased name, without regard to word limits:
    // "product" contains "pro".
    EXPECT_EQ(UpdateFrameworkDetection::caskToken(u"Product.app"_s, std::nullopt), u"pro"_s);
    // After the last dot nothing is left of this identifier. Empty text is contained in every
    // token, so comparing with it would wrongly return "pro".
    EXPECT_EQ(UpdateFrameworkDetection::caskToken(u"Viewer.app"_s, u"com.example."_s), std::nullopt);
    // An identifier without dots is used whole. The name "viewer" does not match "pro", so this
    // result comes from the identifier alone.
    EXPECT_EQ(UpdateFrameworkDetection::caskToken(u"Viewer.app"_s, u"pro"_s), u"pro"_s);
    EXPECT_EQ(UpdateFrameworkDetection::caskToken(u"Viewer.app"_s, u"..."_s), std::nullopt);
    // ".app" goes wherever it stands, so "My.apple.app" is looked up as "myle".
    ASSERT_TRUE(QDir(caskroom).rename(u"pro"_s, u"myle"_s));
    EXPECT_EQ(UpdateFrameworkDetection::caskToken(u"My.apple.app"_s, std::nullopt), u"myle"_s);
    // Many entries, none of them a match: each folder is listed and none is returned.
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(QDir().mkpath(caskroom + u"/zz-cask-"_s + QString::number(i)));
    // The folder "myle" is still there beside the 3000 new ones, and neither it nor names like
    // "zz-cask-42" match "editor".
    EXPECT_EQ(UpdateFrameworkDetection::caskToken(u"Editor.app"_s, u"com.example.editor"_s), std::nullopt);
}

TEST(PlistStringTest, OnlyTextAtTheTopOfADictionary)
{
    TempHome home;
    const QString list = home.file(u"list.plist"_s);
    // The nested dictionary repeats the key A with another text. A lookup that descended into it
    // could return "x" instead of "text".
    ASSERT_TRUE(PropertyList::writeFile(list,
        QVariantMap { { u"A"_s, u"text"_s }, { u"N"_s, qint64(2) }, { u"D"_s, QVariantMap { { u"A"_s, u"x"_s } } } },
        PropertyList::Format::Binary));
    EXPECT_EQ(UpdateFrameworkDetection::plistString(list, u"A"_s), u"text"_s);
    // A number is not converted, so the caller never gets "2" here. The same rule makes a numeric
    // SUFeedURL count as no feed.
    EXPECT_EQ(UpdateFrameworkDetection::plistString(list, u"N"_s), std::nullopt);
    EXPECT_EQ(UpdateFrameworkDetection::plistString(list, u"missing"_s), std::nullopt);
    // A file that does not exist gives the same answer as a missing key; the caller cannot tell
    // the two apart.
    EXPECT_EQ(UpdateFrameworkDetection::plistString(home.file(u"none.plist"_s), u"A"_s), std::nullopt);
    const QString array = home.file(u"array.plist"_s);
    ASSERT_TRUE(PropertyList::writeFile(array, QVariantList { u"A"_s }, PropertyList::Format::Xml));
    // The array holds the very text that is asked for, yet it has no keys, so nothing is found.
    EXPECT_EQ(UpdateFrameworkDetection::plistString(array, u"A"_s), std::nullopt);
}

TEST(UpdateFrameworkTest, TwelveKindsWithTheirNamesAndWarnings)
{
    const auto &all = UpdateFrameworks::allCases();
    // This has to stop the test on failure: the loop below runs over all and indexes raws, which
    // has exactly twelve entries.
    ASSERT_EQ(all.size(), 12u);
    // Same order as allCases(), because the loop pairs the two lists by index. A new kind needs
    // its raw value at the matching place.
    const QStringList raws { u"none"_s,
        u"sparkle1"_s,
        u"sparkle2App"_s,
        u"sparkle2Package"_s,
        u"adobeCCM"_s,
        u"microsoftMAU"_s,
        u"mas"_s,
        u"setapp"_s,
        u"brewCask"_s,
        u"customSparkle"_s,
        u"squirrelShipIt"_s,
        u"unknown"_s };
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(raws.at(qsizetype(i)).toStdString());
        EXPECT_EQ(UpdateFrameworks::rawValue(all[i]), raws.at(qsizetype(i)));
        EXPECT_EQ(UpdateFrameworks::fromRawValue(raws.at(qsizetype(i))), all[i]);
        EXPECT_FALSE(UpdateFrameworks::displayName(all[i]).isEmpty());
        // Only "none" goes without a warning; even "unknown" has to carry one.
        EXPECT_EQ(UpdateFrameworks::relocationWarning(all[i]).has_value(), all[i] != UpdateFramework::None);
    }
    // Raw values are matched with their case: "mas" is known, "Mas" is not.
    EXPECT_EQ(UpdateFrameworks::fromRawValue(u"Mas"_s), std::nullopt);
    EXPECT_EQ(UpdateFrameworks::fromRawValue(u"homebrew"_s), std::nullopt);
    EXPECT_EQ(UpdateFrameworks::displayName(UpdateFramework::SquirrelShipIt), u"Squirrel / ShipIt (Electron)"_s);
    EXPECT_EQ(UpdateFrameworks::relocationWarning(UpdateFramework::BrewCask),
        u"Installed via Homebrew Cask. `brew upgrade --cask` reinstalls to /Applications, but Velmora detects this "
        u"and re-applies the symlink. Optionally install a brew post-merge hook for instant re-application."_s);
    // The two kinds share one sentence, so a change to one of them has to be made to both.
    // Sparkle2Package is not tied to it here.
    EXPECT_EQ(UpdateFrameworks::relocationWarning(UpdateFramework::Sparkle2App),
        UpdateFrameworks::relocationWarning(UpdateFramework::Sparkle1));
}

} // namespace
