// The uninstaller: the safety check, the leftover search on the macOS and the Linux layout,
// removal into the real Trash, the administrator move as the unprivileged user and quitting
// real fixture apps.
#include "AppCatalogue/AppUninstaller.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "Foundation/PerMacFolder.h"
#include "Foundation/PrivilegedSession.h"
#include "Foundation/ShellQuote.h"
#include "Platform/PkexecRunner.h"
#include "Platform/RunningApps.h"
#include "Platform/Trash.h"
#include "Platform/WellKnownFolders.h"
#include "Support/AppSystemRoot.h"
#include "Support/FixtureApp.h"
#include "Support/RootBroker.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper bound for the waits that pass it. Each wait ends as soon as its answer arrives, so the
// full minute is spent only when a callback never comes.
constexpr int kAppUninstallerWaitMs = 60000;
// Environment variable that carries the path of the pkexec script from the parent test process,
// which sets it in runAsUser, to the child run as the test user, which reads it in
// removeRootedLeftovers.
constexpr auto kPkexecVariable = "VELMORA_TEST_PKEXEC";

// Turns the callback interface of perform into a plain return value. qWaitFor keeps the event loop
// running, so work that is delivered to this thread through events can go on while the test waits.
AppUninstaller::RemovalResult performAndWait(
    const AppUninstaller::Plan &plan, const std::vector<AppUninstaller::Item> &removing)
{
    QObject context;
    std::optional<AppUninstaller::RemovalResult> result;
    AppUninstaller::perform(plan, removing, &context, [&result](AppUninstaller::RemovalResult r) { result = r; });
    // On a timeout the caller gets a result with “<no answer>” in the failed list. A comparison
    // with the expected lists then fails with a readable text, and the empty optional is never
    // dereferenced.
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, kAppUninstallerWaitMs))
        return { {}, { u"<no answer>"_s }, std::nullopt, false };
    return *result;
}

// Same pattern for quitApp, whose callback gets true when no instance is left. A timeout is
// recorded as a test failure and returned as false, so it cannot pass for a successful quit.
bool quitAndWait(const std::optional<QString> &bundleID)
{
    QObject context;
    std::optional<bool> quit;
    AppUninstaller::quitApp(bundleID, &context, [&quit](bool none) { quit = none; });
    EXPECT_TRUE(QTest::qWaitFor([&quit] { return quit.has_value(); }, kAppUninstallerWaitMs));
    return quit.value_or(false);
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone. The removal
// tests need this: they delete an app bundle first and then expect the dangling link to be still
// there. Any lstat error reads as “does not exist”.
bool exists(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Sum of st_blocks × 512 of everything but folders, as find reports it.
qint64 findBlocks(const QString &path)
{
    // The arguments go straight to find without a shell, so the exclamation mark needs no quoting.
    // The doubled backslash leaves a literal \n in the format for find itself to turn into a line
    // break.
    QProcess find;
    find.start(u"find"_s, { path, u"!"_s, u"-type"_s, u"d"_s, u"-printf"_s, u"%b\\n"_s });
    find.waitForFinished();
    qint64 blocks = 0;
    // The output ends in a line break, so the last piece is empty and toLongLong makes it 0.
    // Output of 16 and 24 therefore adds up to 40 blocks, or 20480 bytes.
    for (const QByteArray &line : find.readAllStandardOutput().split('\n'))
        blocks += line.toLongLong();
    return blocks * 512;
}

// Returns the original path stored in one info file, or an empty string when the file cannot be
// opened or has no Path line. The value is percent-encoded there: “Path=/home/u/Tool%20Kit” gives
// “/home/u/Tool Kit”.
QString trashInfoPath(const QString &infoFile)
{
    QFile file(infoFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("Path="))
            return QUrl::fromPercentEncoding(line.mid(5));
    }
    return {};
}

// The original paths of everything in a Trash folder, as its info files say.
QStringList trashedFrom(const QString &trash)
{
    QStringList originals;
    // An info file counts only when the item it describes is really under files/. Chopping 10
    // characters removes “.trashinfo”, so “Tool Kit.app.trashinfo” is looked up as “Tool Kit.app”.
    // A path trashed twice appears twice, which lets the tests count moves.
    for (const QString &info : QDir(trash + u"/info"_s).entryList({ u"*.trashinfo"_s }, QDir::Files)) {
        if (exists(trash + u"/files/"_s + info.chopped(10)))
            originals << trashInfoPath(trash + u"/info/"_s + info);
    }
    return originals;
}

// Gives each test its own temporary home and system root, so searches and removals work on folders
// the test has laid out itself.
class UninstallerTest : public ::testing::Test
{
protected:
    // The folder layout and the administrator runner are shared by the whole process. They are
    // reset here, not at the end of a test body, because a failed ASSERT leaves the body early and
    // the next test would otherwise start on the macOS layout.
    void TearDown() override
    {
        WellKnownFolders::setMacLayoutForTesting(false);
        PrivilegedSession::shared().setRunner(nullptr);
    }
    QString h(const QString &relative) const
    {
        return m_home.path() + u'/' + relative;
    }
    // Writes real content so that the allocated size of a candidate is above zero, which the
    // search test checks. A failed ASSERT in here returns from this helper only; the calling test
    // goes on.
    static void makeWithContent(const QString &path, bool folder)
    {
        if (folder) {
            ASSERT_TRUE(TreeFiles::makeFolder(path));
            ASSERT_TRUE(TreeFiles::writeFile(path + u"/data.bin"_s, QByteArray(20000, 'd')));
        } else {
            ASSERT_TRUE(TreeFiles::makeFolder(QFileInfo(path).absolutePath()));
            ASSERT_TRUE(TreeFiles::writeFile(path, QByteArray(5000, 'p')));
        }
    }

    TempHome m_home;
    AppSystemRoot m_system;
};

// ---- The safety check ----

struct SafetyCase {
    const char *name;
    QString path; // "~/" for the home, "/Applications/" for the test's system root
    // Without an identifier, the display name alone has to justify the item.
    std::optional<QString> bundleID;
    QString displayName;
    bool safe;
};

// The identifier must be bounded by dots or by the ends of the file name, ignoring case.
// “com.example.tool.plist” and “TEAMID.com.example.tool” belong to com.example.tool;
// “com.example.toolpro” and “notcom.example.tool” do not. An identifier of one word, or with an
// empty last part, is treated as absent, or “com” would claim “com.other.app”. A right name is not
// enough either: the item must also lie in one of the accepted places.
const SafetyCase kSafetyCases[] = {
    { "IdentifierEquals", u"~/Library/Caches/com.example.tool"_s, u"com.example.tool"_s, u"Tool Kit"_s, true },
    { "IdentifierThenDot", u"~/Library/Preferences/com.example.tool.plist"_s, u"com.example.tool"_s, u"x"_s, true },
    { "TeamBeforeIdentifier",
        u"~/Library/Group Containers/TEAMID.com.example.tool"_s,
        u"com.example.tool"_s,
        u"x"_s,
        true },
    { "IdentifierGluedToMore",
        u"~/Library/Application Support/com.example.toolpro"_s,
        u"com.example.tool"_s,
        u"Tool Kit"_s,
        false },
    { "IdentifierAfterAnotherWord", u"~/Library/Caches/notcom.example.tool"_s, u"com.example.tool"_s, u"x"_s, false },
    { "IdentifierOtherCase", u"~/Library/Caches/COM.Example.TOOL"_s, u"com.example.tool"_s, u"x"_s, true },
    { "OneWordIdentifierIsAbsent", u"~/Library/Caches/com.other.app"_s, u"com"_s, u"x"_s, false },
    { "TrailingDotIdentifierIsAbsent", u"~/Library/Caches/com.other.app"_s, u"com."_s, u"x"_s, false },
    { "ByDisplayName", u"~/Library/Application Support/Tool Kit"_s, std::nullopt, u"Tool Kit"_s, true },
    { "ByDisplayNameLessExtension", u"~/Library/Logs/tool kit.log"_s, std::nullopt, u"Tool Kit"_s, true },
    { "DottedDisplayNameNeverMatches", u"~/Library/Application Support/Tool.io"_s, std::nullopt, u"Tool.io"_s, false },
    { "ShortDisplayName", u"~/Library/Caches/Ab"_s, std::nullopt, u"Ab"_s, false },
    { "LibraryComponent", u"~/Library/Application Support/Library"_s, std::nullopt, u"Library"_s, false },
    { "ApplicationsComponent", u"/Applications/Applications"_s, std::nullopt, u"Applications"_s, false },
    { "TrailingSlash", u"~/Library/Caches/com.example.tool/"_s, u"com.example.tool"_s, u"x"_s, false },
    { "OutsideThePlaces", u"~/Documents/com.example.tool"_s, u"com.example.tool"_s, u"x"_s, false },
    { "ClimbsOutOfTheLibrary", u"~/Library/../Documents/com.example.tool"_s, u"com.example.tool"_s, u"x"_s, false },
    { "BundleInApplications", u"/Applications/Tool Kit.app"_s, u"com.example.tool"_s, u"Tool Kit"_s, true },
    { "BundleFileNameDiffers", u"/Applications/Other.app"_s, u"com.example.tool"_s, u"Tool Kit"_s, false },
    { "BundleInUsersApplications", u"~/Applications/Tool Kit.app"_s, std::nullopt, u"Tool Kit"_s, true },
    { "StateRoot", u"~/.velmora/com.example.tool"_s, u"com.example.tool"_s, u"x"_s, true },
    // Where Linux keeps the Library's data.
    { "LinuxConfig", u"~/.config/com.example.tool"_s, u"com.example.tool"_s, u"x"_s, true },
    { "LinuxData", u"~/.local/share/Tool Kit"_s, std::nullopt, u"Tool Kit"_s, true },
    { "LinuxCache", u"~/.cache/com.example.tool"_s, u"com.example.tool"_s, u"x"_s, true },
    { "LinuxConfigItself", u"~/.config"_s, std::nullopt, u"config"_s, false },
    { "LinuxLookalikeFolder", u"~/.configs/com.example.tool"_s, u"com.example.tool"_s, u"x"_s, false },
};

// Adds only the parameter interface, because the fixture already derives from testing::Test.
// TestWithParam would bring in a second copy of that base.
class SafetyTest : public UninstallerTest, public ::testing::WithParamInterface<SafetyCase>
{
};

TEST_P(SafetyTest, AcceptsOnlyTheAppsOwnItems)
{
    const SafetyCase &c = GetParam();
    // The table is built before any fixture exists, so its paths are expanded here. Dropping just
    // the tilde keeps the slash: “~/Library/Caches/x” becomes the temporary home followed by
    // “/Library/Caches/x”.
    QString path = c.path;
    if (path.startsWith(u"~/"_s))
        path = m_home.path() + path.mid(1);
    else if (path.startsWith(u"/Applications/"_s))
        path = m_system.systemPath(path);
    // None of these paths is created, so the verdict has to come out right for items that do not
    // exist on disk.
    EXPECT_EQ(AppUninstaller::isSafeToRemove(path, c.bundleID, c.displayName), c.safe) << path.toStdString();
}

// The row's name becomes part of the test's name, so a new row needs a unique one made of letters,
// digits or underscores; GoogleTest rejects others.
INSTANTIATE_TEST_SUITE_P(Locations, SafetyTest, ::testing::ValuesIn(kSafetyCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(UninstallerTest, ThisMacsFolderOnTheDriveIsAPlace)
{
    // The prefix already ends in a slash, so the first character of the folder from perMacFolder
    // is dropped. The second check uses another folder name above the same “Apps/Tool Kit.app”,
    // which shows that this ending alone does not make a path acceptable.
    const QString onDrive = h(u"drive/"_s) + perMacFolder(u"Volume"_s).mid(1) + u"/Apps/Tool Kit.app"_s;
    EXPECT_TRUE(AppUninstaller::isSafeToRemove(onDrive, std::nullopt, u"Tool Kit"_s));
    EXPECT_FALSE(
        AppUninstaller::isSafeToRemove(h(u"drive/VELM-Other/Apps/Tool Kit.app"_s), std::nullopt, u"Tool Kit"_s));
}

// ---- The leftover search ----

TEST_F(UninstallerTest, EveryCandidateOfTheMacLayoutInOrder)
{
    WellKnownFolders::setMacLayoutForTesting(true);
    const QString id = u"com.example.tool"_s;
    // The order is part of the check: first the eleven places named by the identifier, then the
    // three named by the display name, then the three found by scanning a folder. The refusal at
    // the end of this test picks its item by index 11, the first display name row, so a row
    // inserted above it would change which item is meant.
    const std::vector<std::pair<QString, QString>> expected = {
        { u"Library/Application Support/com.example.tool"_s, u"Application support files"_s },
        { u"Library/Application Scripts/com.example.tool"_s, u"App scripts"_s },
        { u"Library/Caches/com.example.tool"_s, u"Cached data"_s },
        { u"Library/Preferences/com.example.tool.plist"_s, u"Saved preferences"_s },
        { u"Library/Containers/com.example.tool"_s, u"Sandbox container"_s },
        { u"Library/Saved Application State/com.example.tool.savedState"_s, u"Saved window state"_s },
        { u"Library/Logs/com.example.tool"_s, u"Log files"_s },
        { u"Library/HTTPStorages/com.example.tool"_s, u"Website data"_s },
        { u"Library/HTTPStorages/com.example.tool.binarycookies"_s, u"Cookies"_s },
        { u"Library/WebKit/com.example.tool"_s, u"Web cache"_s },
        { u"Library/Cookies/com.example.tool.binarycookies"_s, u"Cookies"_s },
        { u"Library/Application Support/Tool Kit"_s, u"Application support files"_s },
        { u"Library/Caches/Tool Kit"_s, u"Cached data"_s },
        { u"Library/Logs/Tool Kit"_s, u"Log files"_s },
        { u"Library/Group Containers/TEAMID.com.example.tool"_s, u"Shared app group data"_s },
        { u"Library/LaunchAgents/com.example.tool.helper.plist"_s, u"Background launch item"_s },
        { u"Library/Preferences/ByHost/com.example.tool.0A1B2C.plist"_s, u"Per-device preferences"_s },
    };
    // Rows ending in “.plist” or “cookies” are created as files and the rest as folders, the saved
    // window state among them.
    for (const auto &[relative, label] : expected)
        makeWithContent(h(relative), !relative.endsWith(u".plist"_s) && !relative.endsWith(u"cookies"_s));
    // Others' items and hidden entries the scans pass over.
    for (const QString &decoy : { u"Library/Group Containers/TEAMID.com.example.toolbox"_s,
             u"Library/LaunchAgents/.com.example.tool.hidden.plist"_s,
             u"Library/Caches/com.example.toolpro"_s,
             u"Library/Application Support/Tool Kit Pro"_s,
             u"Library/Preferences/ByHost/org.example.tool.plist"_s })
        makeWithContent(h(decoy), false);

    // The name is passed with blanks and a tab around it, yet the three “Tool Kit” rows must still
    // turn up.
    const std::vector<AppUninstaller::Item> items = AppUninstaller::findLeftovers(u"  Tool Kit\t"_s, id);
    // Must be an ASSERT: the loop indexes both lists with the same counter and would run past the
    // end of the shorter one.
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].first.toStdString());
        EXPECT_EQ(items[i].url, h(expected[i].first));
        EXPECT_EQ(items[i].label, expected[i].second);
        EXPECT_EQ(items[i].sizeBytes, findBlocks(items[i].url));
        EXPECT_GT(items[i].sizeBytes, 0);
        EXPECT_FALSE(items[i].isAppBundle);
        EXPECT_FALSE(items[i].removeDirectly);
    }

    // Trimmed for the search, compared as given in the removal: the name rows are refused.
    AppUninstaller::Plan plan { QUuid::createUuid(), u"  Tool Kit\t"_s, id, std::nullopt, items };
    // Item 11 is the “Tool Kit” folder, whose path does not contain the identifier, so only the
    // name could justify it. The plan still holds the name with its blanks and tab, which does not
    // equal “Tool Kit”, and the whole removal is refused.
    const AppUninstaller::RemovalResult refused = performAndWait(plan, { items[11] });
    EXPECT_EQ(refused.notice, u"“Application support files” was stopped by a safety check, so nothing was removed."_s);
    EXPECT_TRUE(exists(items[11].url));
}

TEST_F(UninstallerTest, CandidatesOfOnePathAreOneItem)
{
    WellKnownFolders::setMacLayoutForTesting(true);
    // With the name equal to the identifier, the search by identifier and the search by name both
    // arrive at this one folder. Listing it twice would count its size twice and try to move it a
    // second time.
    makeWithContent(h(u"Library/Application Support/com.example.tool"_s), true);
    const std::vector<AppUninstaller::Item> items =
        AppUninstaller::findLeftovers(u"com.example.tool"_s, u"com.example.tool"_s);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, u"Application support files"_s);
}

TEST_F(UninstallerTest, TheLinuxPlacesOfTheSameApp)
{
    // The layout is not set here because the Linux one is the default that TearDown restores. Both
    // .config and .local/share stand in for Application Support, so items from either get the same
    // label, and those found by identifier come before the one found by name.
    const QString id = u"com.example.tool"_s;
    makeWithContent(h(u".config/com.example.tool"_s), true);
    makeWithContent(h(u".cache/com.example.tool"_s), true);
    makeWithContent(h(u".local/share/Tool Kit"_s), true);
    // Folders with no place here are not searched, even where a macOS layout exists.
    makeWithContent(h(u"Library/LaunchAgents/com.example.tool.plist"_s), false);
    makeWithContent(h(u"Library/Logs/com.example.tool"_s), true);
    const std::vector<AppUninstaller::Item> items = AppUninstaller::findLeftovers(u"Tool Kit"_s, id);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].url, h(u".config/com.example.tool"_s));
    EXPECT_EQ(items[0].label, u"Application support files"_s);
    EXPECT_EQ(items[1].url, h(u".cache/com.example.tool"_s));
    EXPECT_EQ(items[1].label, u"Cached data"_s);
    EXPECT_EQ(items[2].url, h(u".local/share/Tool Kit"_s));
    EXPECT_EQ(items[2].label, u"Application support files"_s);
}

struct HostileCase {
    const char *name;
    QString displayName;
    std::optional<QString> bundleID;
};

// Identifiers and names from some app's Info.plist never reach another app's folders.
TEST_F(UninstallerTest, HostileIdentifiersAndNamesFindNothingElse)
{
    // The home is not cleared between the two rounds, so in the Linux round the whole macOS tree
    // is still there and must not be searched.
    for (const bool macLayout : { true, false }) {
        WellKnownFolders::setMacLayoutForTesting(macLayout);
        const QString support = macLayout ? u"Library/Application Support/"_s : u".config/"_s;
        const QString caches = macLayout ? u"Library/Caches/"_s : u".cache/"_s;
        // Each folder is something a careless match would reach: “com” and “com.other.app” through
        // a one-word identifier, “Documents/Secret” through a climbing path, “Shared” through the
        // quoted name.
        for (const QString &other : { support + u"com.other.app"_s,
                 caches + u"com.example.x"_s,
                 support + u"com"_s,
                 u"Documents/Secret"_s,
                 support + u"Shared"_s })
            makeWithContent(h(other), true);
        // Here “com” stands between two dots, so the boundary rule alone would accept it as an
        // identifier. Only the refusal of one-word identifiers keeps this folder out of the
        // result.
        if (macLayout)
            makeWithContent(h(u"Library/Group Containers/group.com.other"_s), true);
        // Joined to “Library/Application Support/”, the value “../../Documents/Secret” leads back
        // to the home and on to an existing folder. The dotted variant also climbs, but starts
        // like a proper identifier, so looking for a dot is not enough to reject it.
        const HostileCase cases[] = {
            { "OneWordIdentifier", u"Xy"_s, u"com"_s },
            { "EmptyParts", u"Xy"_s, u"com..."_s },
            { "ClimbingIdentifier", u"Xy"_s, u"../../Documents/Secret"_s },
            { "ClimbingDottedIdentifier", u"Xy"_s, u"com.example/../../../Documents"_s },
            { "ClimbingName", u"../../Documents/Secret"_s, std::nullopt },
            { "DotDotName", u".."_s, std::nullopt },
            { "QuotedName", u"'Shared' \"x\""_s, std::nullopt },
        };
        for (const HostileCase &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (macLayout ? " mac" : " linux"));
            EXPECT_TRUE(AppUninstaller::findLeftovers(c.displayName, c.bundleID).empty());
        }
    }
}

// ---- Sizes ----

TEST_F(UninstallerTest, AllocatedSizeWalksWithoutFollowingLinks)
{
    // The tree has two real files, one of them in a hidden folder, a link to a 4 MiB file outside
    // and a link to nothing. The hidden file must be counted and the dangling link must not stop
    // the walk.
    const QString tree = h(u"Tree.app"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(tree + u"/Contents/Resources/.hidden"_s));
    ASSERT_TRUE(TreeFiles::writeFile(tree + u"/Contents/Resources/a.bin"_s, QByteArray(70000, 'a')));
    ASSERT_TRUE(TreeFiles::writeFile(tree + u"/Contents/Resources/.hidden/b.bin"_s, QByteArray(9000, 'b')));
    ASSERT_TRUE(TreeFiles::writeFile(h(u"big.bin"_s), QByteArray(4 * 1024 * 1024, 'c')));
    ASSERT_TRUE(TreeFiles::makeLink(h(u"big.bin"_s), tree + u"/Contents/big"_s));
    ASSERT_TRUE(TreeFiles::makeLink(h(u"nowhere"_s), tree + u"/Contents/dangling"_s));

    EXPECT_EQ(AppUninstaller::allocatedSize(tree), findBlocks(tree));
    // The real files take about 79 KB, so following the link to the 4 MiB file would break this
    // limit. It holds the rule independently of the comparison with find.
    EXPECT_LT(AppUninstaller::allocatedSize(tree), 1024 * 1024);
    EXPECT_EQ(AppUninstaller::allocatedSize(h(u"big.bin"_s)), findBlocks(h(u"big.bin"_s)));
    EXPECT_EQ(AppUninstaller::allocatedSize(h(u"missing"_s)), 0);
}

// ---- Removal ----

TEST_F(UninstallerTest, RemovalCases)
{
    struct Setup {
        QString bundleName; // in the system root's /Applications
        QStringList leftovers; // below the home, folders
        bool linkItem;
    };
    struct Case {
        const char *name;
        Setup setup;
        // Leaves the link in place, so the removal meets a dangling link and nothing else from its
        // plan.
        bool removeBeforehand; // every selected item gone before the removal
        // The whole result is compared, including the order of labels. A link deleted in place is
        // not reported, so the first row lists three labels for its four items.
        AppUninstaller::RemovalResult expected;
        bool everythingStays;
    };
    const QString gone = u"Nothing was found to remove — it may already be gone."_s;
    const Case cases[] = {
        { "AllMovedToTheTrash",
            { u"Tool Kit.app"_s, { u".config/com.example.tool"_s, u".cache/com.example.tool"_s }, true },
            false,
            { { u"Application — Tool Kit.app"_s, u"Application support files"_s, u"Cached data"_s },
                {},
                std::nullopt,
                false },
            false },
        { "AlreadyGoneLeavesTheLink",
            { u"Tool Kit.app"_s, { u".cache/com.example.tool"_s }, true },
            true,
            { {}, {}, gone, false },
            true },
        { "BundleOfAnotherName",
            { u"Other.app"_s, { u".cache/com.example.tool"_s }, true },
            false,
            { {}, {}, u"“Application — Other.app” was stopped by a safety check, so nothing was removed."_s, false },
            true },
    };
    // In the last row just the bundle has the wrong name, yet the link and the cache folder must
    // stay as well: one refused item stops the removal before anything is touched.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString applications = m_system.systemPath(u"/Applications"_s);
        // The bundle's own identifier deliberately differs from the one in the plan, so its file
        // name has to justify it. FixtureApp adds the extension itself, hence the four characters
        // chopped off “Tool Kit.app”.
        const FixtureApp bundle(applications,
            FixtureApp::Options { .name = c.setup.bundleName.chopped(4), .identifier = u"com.example.unrelated"_s });
        ASSERT_TRUE(bundle.isValid());
        AppUninstaller::Plan plan { QUuid::createUuid(), u"Tool Kit"_s, u"com.example.tool"_s, std::nullopt, {} };
        plan.items.push_back(*AppUninstaller::appBundleItem(bundle.path(), false));
        const QString link = h(u"Applications/Tool Kit link.app"_s);
        if (c.setup.linkItem) {
            ASSERT_TRUE(TreeFiles::makeFolder(h(u"Applications"_s)));
            ASSERT_TRUE(TreeFiles::makeLink(bundle.path(), link));
            // After the label come size 0, “not an app bundle” and “remove directly”, which means
            // deleting in place instead of moving to the Trash. The target is recorded now so that
            // the removal can tell whether the link is still the one that was listed.
            plan.items.push_back({ QUuid::createUuid(),
                link,
                u"Leftover shortcut in /Applications"_s,
                0,
                false,
                true,
                AppUninstaller::linkTarget(link) });
        }
        for (const QString &leftover : c.setup.leftovers)
            makeWithContent(h(leftover), true);
        for (const AppUninstaller::Item &item : AppUninstaller::findLeftovers(plan.appName, plan.bundleID))
            plan.items.push_back(item);
        ASSERT_EQ(plan.items.size(), 1 + (c.setup.linkItem ? 1 : 0) + c.setup.leftovers.size());
        if (c.removeBeforehand) {
            for (const AppUninstaller::Item &item : plan.items) {
                if (!item.removeDirectly)
                    QDir(item.url).removeRecursively();
            }
        }

        const AppUninstaller::RemovalResult result = performAndWait(plan, plan.items);
        EXPECT_EQ(result, c.expected);
        for (const AppUninstaller::Item &item : plan.items) {
            SCOPED_TRACE(item.label.toStdString());
            // In the row with everything gone beforehand, the bundle and the cache folder are
            // expected to be missing although everythingStays is true, and only the link is
            // expected to remain.
            const bool stays = c.everythingStays && !(c.removeBeforehand && !item.removeDirectly);
            EXPECT_EQ(exists(item.url), stays);
        }
        // Being gone from the old place is not enough: each moved item must have exactly one entry
        // in the Trash that names its original path. The link is left out because it is deleted,
        // not moved.
        if (!c.everythingStays) {
            for (const AppUninstaller::Item &item : plan.items) {
                if (!item.removeDirectly) {
                    EXPECT_EQ(trashedFrom(Trash::homeTrashFolder()).count(item.url), 1);
                }
            }
        }
        // Clean slate for the next row.
        QDir(applications).removeRecursively();
        // The Trash is emptied along with the rest because the rows reuse the same paths, and an
        // entry from an earlier row would spoil the count of one.
        QDir(h(u"Applications"_s)).removeRecursively();
        QDir(h(u".cache"_s)).removeRecursively();
        QDir(h(u".config"_s)).removeRecursively();
        QDir(Trash::homeTrashFolder()).removeRecursively();
    }
}

// The link of a relocated app is listed when the plan is made; by the removal a vendor's
// reinstall may have put a real bundle there, or the link may lead elsewhere.
TEST_F(UninstallerTest, ALinkReplacedAfterListingIsNeverDeletedInPlace)
{
    enum class Swap { None, RealBundle, BundleOfAnotherName, LinkElsewhere };
    struct Case {
        const char *name;
        // Decides whether a replacement passes the check by name. A real bundle at “Tool Kit.app”
        // matches the app's name, while one at “Tool Kit link.app” does not and has to stay.
        QString linkName;
        Swap swap;
        QStringList removed;
        QStringList failed;
        bool replacementTrashed;
    };
    const QString appLabel = u"Application — Tool Kit.app"_s;
    const QString linkLabel = u"Leftover shortcut in /Applications"_s;
    // The link's label shows which way was taken. An unchanged link is deleted without being
    // reported, a replacement moved to the Trash appears under removed, and one that is refused
    // appears under failed.
    const Case cases[] = {
        { "TheSameLinkIsDeleted", u"Tool Kit.app"_s, Swap::None, { appLabel }, {}, false },
        { "ARealBundleGoesToTheTrash", u"Tool Kit.app"_s, Swap::RealBundle, { appLabel, linkLabel }, {}, true },
        { "ABundleTheSafetyCheckRefusesStays",
            u"Tool Kit link.app"_s,
            Swap::BundleOfAnotherName,
            { appLabel },
            { linkLabel },
            false },
        { "ALinkLeadingElsewhereGoesToTheTrash",
            u"Tool Kit.app"_s,
            Swap::LinkElsewhere,
            { appLabel, linkLabel },
            {},
            true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString applications = m_system.systemPath(u"/Applications"_s);
        const FixtureApp relocated(
            applications, FixtureApp::Options { .name = u"Tool Kit"_s, .identifier = u"com.example.unrelated"_s });
        ASSERT_TRUE(relocated.isValid());
        ASSERT_TRUE(TreeFiles::makeFolder(h(u"Applications"_s)));
        const QString link = h(u"Applications/"_s + c.linkName);
        ASSERT_TRUE(TreeFiles::makeLink(relocated.path(), link));
        AppUninstaller::Plan plan { QUuid::createUuid(), u"Tool Kit"_s, u"com.example.tool"_s, std::nullopt, {} };
        plan.items.push_back(*AppUninstaller::appBundleItem(relocated.path(), false));
        plan.items.push_back(
            { QUuid::createUuid(), link, linkLabel, 0, false, true, AppUninstaller::linkTarget(link) });
        // Confirms that the plan holds the target as raw file name bytes before the swap below
        // changes what is at the link's path.
        ASSERT_EQ(plan.items[1].linkTarget, QFile::encodeName(relocated.path()));

        // Between listing and removal.
        std::optional<FixtureApp> replacement;
        const QString elsewhere = h(u"elsewhere/Tool Kit.app"_s);
        switch (c.swap) {
        case Swap::None:
            break;
        // Both swaps take the same steps; the outcome differs only through linkName. The new
        // bundle must land exactly on the link's old path, which the last ASSERT confirms, or the
        // removal would simply find nothing there.
        case Swap::RealBundle:
        case Swap::BundleOfAnotherName:
            ASSERT_TRUE(QFile::remove(link));
            replacement.emplace(h(u"Applications"_s),
                FixtureApp::Options { .name = c.linkName.chopped(4), .identifier = u"com.example.vendor"_s });
            ASSERT_TRUE(replacement->isValid());
            ASSERT_EQ(replacement->path(), link);
            break;
        case Swap::LinkElsewhere:
            // The new target is a real folder with content, so a removal that followed the link
            // would visibly damage it.
            makeWithContent(elsewhere, true);
            ASSERT_TRUE(QFile::remove(link));
            ASSERT_TRUE(TreeFiles::makeLink(elsewhere, link));
            break;
        }

        const AppUninstaller::RemovalResult result = performAndWait(plan, plan.items);
        EXPECT_EQ(result.removed, c.removed);
        EXPECT_EQ(result.failed, c.failed);
        // Unlike a refusal during the check at the start, a replacement refused here fails on its
        // own: the app is still removed and no notice is given.
        EXPECT_FALSE(result.notice.has_value());
        const QStringList trashed = trashedFrom(Trash::homeTrashFolder());
        EXPECT_EQ(trashed.count(relocated.path()), 1);
        EXPECT_EQ(trashed.count(link), c.replacementTrashed ? 1 : 0) << trashed.join(u'\n').toStdString();
        if (c.swap == Swap::None || c.replacementTrashed)
            EXPECT_FALSE(exists(link));
        if (c.swap == Swap::BundleOfAnotherName) {
            // Left exactly where the vendor put it, whole.
            EXPECT_TRUE(QFileInfo(replacement->executablePath()).isExecutable());
        }
        if (c.swap == Swap::RealBundle) {
            // The vendor's bundle is in the Trash whole, not destroyed.
            const QString executable = replacement->executablePath().mid(link.size());
            const QString plist = replacement->infoPlistPath().mid(link.size());
            const QString files = Trash::homeTrashFolder() + u"/files/"_s;
            int whole = 0;
            // The relocated app and the vendor's bundle are both called “Tool Kit.app”, so they
            // cannot keep the same name in the Trash. The vendor's one is recognised by the
            // identifier in its Info.plist, not by its folder name.
            for (const QString &name : QDir(files).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile info(files + name + plist);
                if (QFileInfo(files + name + executable).isExecutable() && info.open(QIODevice::ReadOnly)
                    && info.readAll().contains("com.example.vendor"))
                    ++whole;
            }
            EXPECT_EQ(whole, 1);
        }
        if (c.swap == Swap::LinkElsewhere)
            EXPECT_TRUE(exists(elsewhere + u"/data.bin"_s)) << "the other target is not touched";

        replacement.reset();
        QDir(applications).removeRecursively();
        QDir(h(u"Applications"_s)).removeRecursively();
        QDir(h(u"elsewhere"_s)).removeRecursively();
        QDir(Trash::homeTrashFolder()).removeRecursively();
    }
}

// ---- As the unprivileged user ----

// A quote, a blank and a command substitution stay inside their quoted words of the line.
const QString kRootedID = u"com.example.o'dd $(id)"_s;

// A root-owned folder among the user's leftovers, and an item of its name already in the Trash.
void layOutRootedLeftovers(const TestUser &user, const TestUser::Home &home)
{
    const auto own = [&user](const QString &path) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user.uid(), user.gid()), 0) << path.toStdString();
    };
    // Not handed to the user, unlike the cache folder below. Moving a folder to another parent
    // needs write permission on the folder itself, and mode 0755 gives that to the owner alone, so
    // the user's own attempt to move it must fail.
    const QString config = home.file(u".config/"_s + kRootedID);
    ASSERT_TRUE(TreeFiles::makeFolder(config, 0755));
    ASSERT_TRUE(TreeFiles::writeFile(config + u"/root-owned.db"_s, "root data"));
    const QString cache = home.file(u".cache/"_s + kRootedID);
    ASSERT_TRUE(TreeFiles::makeFolder(cache, 0755));
    ASSERT_TRUE(TreeFiles::writeFile(cache + u"/cache.bin"_s, "cache"));
    own(cache);
    own(cache + u"/cache.bin"_s);
    const QString trashed = home.file(u".local/share/Trash/files/"_s + kRootedID);
    // Parents come before children, and each level is created and handed over separately. A level
    // left to the creating process would, with mode 0700, shut the user out of the user's own
    // Trash.
    for (const QString &folder : { home.file(u".local/share/Trash"_s),
             home.file(u".local/share/Trash/files"_s),
             home.file(u".local/share/Trash/info"_s),
             trashed }) {
        ASSERT_TRUE(TreeFiles::makeFolder(folder, 0700));
        own(folder);
    }
    ASSERT_TRUE(TreeFiles::writeFile(trashed + u"/earlier.txt"_s, "already in the Trash"));
    own(trashed + u"/earlier.txt"_s);
}

// Lays out the leftovers and runs the current test again as the user, with `pkexec` as its
// administrator backend.
void runAsUser(const TestUser &user, const TestUser::Home &home, const QByteArray &pkexec)
{
    // Everything is laid out before the child starts, because the child, running as the user,
    // could not create files that belong to someone else.
    layOutRootedLeftovers(user, home);
    QTemporaryDir tools;
    // QTemporaryDir creates its folder for the owner alone. Without this the test user could not
    // reach the pkexec script inside, whatever the mode of the script itself.
    ASSERT_TRUE(::chmod(QFile::encodeName(tools.path()).constData(), 0755) == 0);
    const QString program = tools.path() + u"/pkexec"_s;
    ASSERT_TRUE(TreeFiles::writeFile(program, pkexec, 0755));
    QProcessEnvironment extra;
    extra.insert(QString::fromLatin1(kPkexecVariable), program);
    // Starts the same test once more under the other account, where isChild is true and the other
    // branch runs. Its failures reach this process through the exit code, and its output is shown
    // with them.
    const TestUser::Outcome outcome = user.runCurrentTest(home, extra);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

AppUninstaller::RemovalResult removeRootedLeftovers()
{
    PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(qEnvironmentVariable(kPkexecVariable)));
    const std::vector<AppUninstaller::Item> items = AppUninstaller::findLeftovers(u"Rooted"_s, kRootedID);
    // The name “Rooted” matches no folder, so the two items are the .config and the .cache folder
    // of the identifier.
    EXPECT_EQ(items.size(), 2u);
    const AppUninstaller::Plan plan { QUuid::createUuid(), u"Rooted"_s, kRootedID, std::nullopt, items };
    return performAndWait(plan, items);
}

TEST(UninstallerAsUserTest, ARootOwnedLeftoverGoesThroughOneAdministratorLine)
{
    // One test body serves two processes. The parent lays out the home and later inspects the
    // administrator line; the child does the removal and checks the result from the user's side.
    if (TestUser::isChild()) {
        const QString config = QDir::homePath() + u"/.config/"_s + kRootedID;
        const AppUninstaller::RemovalResult result = removeRootedLeftovers();
        // What the user could move first, then what the administrator line moved.
        EXPECT_EQ(result.removed, (QStringList { u"Cached data"_s, u"Application support files"_s }));
        EXPECT_TRUE(result.failed.isEmpty());
        EXPECT_TRUE(result.neededAdministrator);
        EXPECT_FALSE(exists(config));
        // The earlier item is untouched; the root-owned folder sits beside it, with the user's info file.
        const QString trash = Trash::homeTrashFolder();
        QFile earlier(trash + u"/files/"_s + kRootedID + u"/earlier.txt"_s);
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_EQ(earlier.readAll(), "already in the Trash");
        int found = 0;
        for (const QString &info : QDir(trash + u"/info"_s).entryList({ u"*.trashinfo"_s }, QDir::Files)) {
            if (trashInfoPath(trash + u"/info/"_s + info) != config)
                continue;
            ++found;
            const QString name = info.chopped(10);
            // That name is already taken in the Trash by the earlier item, so the moved folder
            // must have received another one. Moving onto the taken name would have put it inside
            // the earlier folder.
            EXPECT_NE(name, kRootedID);
            EXPECT_TRUE(exists(trash + u"/files/"_s + name + u"/root-owned.db"_s)) << name.toStdString();
            struct stat facts {
            };
            // The administrator line may move the folder, but the info file has to belong to the
            // user, who could otherwise not manage the entry.
            ASSERT_EQ(::stat(QFile::encodeName(trash + u"/info/"_s + info).constData(), &facts), 0);
            EXPECT_EQ(facts.st_uid, ::getuid());
        }
        EXPECT_EQ(found, 1);
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    QTemporaryDir brokerDir;
    // The child runs under another account and its pkexec script works with this folder, so that
    // account needs to be able to write here.
    ASSERT_TRUE(::chmod(QFile::encodeName(brokerDir.path()).constData(), 0777) == 0);
    RootBroker broker(brokerDir.path());
    TestUser::Home home(user);
    runAsUser(user, home, RootBroker::pkexec(brokerDir.path()));
    const QStringList lines = broker.lines();
    // One line for the whole removal means a single prompt. The quoted path is compared as a whole
    // because the identifier contains a quote, a blank and a command substitution that the shell
    // must take literally.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].count(u"/bin/mv -f "_s), 1);
    EXPECT_TRUE(lines[0].contains(shellQuote(home.file(u".config/"_s + kRootedID)))) << lines[0].toStdString();
}

TEST(UninstallerAsUserTest, ADismissedPromptLeavesTheRootOwnedLeftoverInFailed)
{
    if (TestUser::isChild()) {
        // A dismissed prompt does not undo what the user could do alone: the cache folder stays
        // removed, and only the root-owned one is reported as failed.
        const AppUninstaller::RemovalResult result = removeRootedLeftovers();
        EXPECT_EQ(result.removed, QStringList { u"Cached data"_s });
        EXPECT_EQ(result.failed, QStringList { u"Application support files"_s });
        EXPECT_TRUE(result.neededAdministrator);
        EXPECT_EQ(result.notice, std::nullopt);
        EXPECT_TRUE(exists(QDir::homePath() + u"/.config/"_s + kRootedID + u"/root-owned.db"_s));
        // No info file is left for a move that never happened.
        const QString trash = Trash::homeTrashFolder();
        for (const QString &info : QDir(trash + u"/info"_s).entryList({ u"*.trashinfo"_s }, QDir::Files))
            EXPECT_NE(QFileInfo(trash + u"/info/"_s + info).size(), 0) << info.toStdString();
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    // Exit code 126 is what pkexec returns when the authentication dialog is dismissed, so the
    // script refuses without running the command it was given.
    runAsUser(
        user, home, "#!/bin/sh\necho 'Error executing command as another user: Request dismissed' >&2\nexit 126\n");
}

// ---- Quitting ----

TEST_F(UninstallerTest, QuittingRealApps)
{
    // No identifier, an empty one and one that nothing runs are all answered with true, since no
    // instance is left to wait for. The process number keeps the last one from matching a real
    // app.
    EXPECT_TRUE(quitAndWait(std::nullopt));
    EXPECT_TRUE(quitAndWait(QString()));
    EXPECT_TRUE(quitAndWait(u"com.example.nothing-runs-this.%1"_s.arg(::getpid())));

    struct Case {
        const char *name;
        bool ignoresTerminate;
        // The lower bound shows that a stubborn app was given its time before being forced; 2900
        // leaves a little play below three seconds. The upper bounds are generous so that a busy
        // machine does not fail the test.
        qint64 atLeastMs;
        qint64 atMostMs;
    };
    const Case cases[] = {
        { "QuitsWhenAsked", false, 0, 2000 },
        { "ForcedAfterAboutThreeSeconds", true, 2900, 8000 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The bool is formatted as 0 or 1, so the two rows get different identifiers and the
        // second cannot pick up an instance of the first.
        const QString id = u"com.example.quit.%1.%2"_s.arg(c.ignoresTerminate).arg(::getpid());
        const FixtureApp app(m_home.path(),
            FixtureApp::Options { .name = u"Quit%1"_s.arg(c.ignoresTerminate),
                .identifier = id,
                .ignoresTerminate = c.ignoresTerminate });
        ASSERT_TRUE(app.isValid());
        QProcess process;
        process.start(app.executablePath(), {});
        // Without this wait quitApp could look before the app is running, find nothing and report
        // success at once.
        ASSERT_TRUE(app.waitUntilStarted().has_value());

        QElapsedTimer timer;
        timer.start();
        QObject context;
        std::optional<bool> quit;
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(50);
        AppUninstaller::quitApp(id, &context, [&quit](bool none) { quit = none; });
        ASSERT_TRUE(QTest::qWaitFor([&quit] { return quit.has_value(); }, kAppUninstallerWaitMs));
        EXPECT_TRUE(*quit);
        EXPECT_GE(timer.elapsed(), c.atLeastMs);
        EXPECT_LE(timer.elapsed(), c.atMostMs);
        // waitForFinished returns false for a process that has already ended, so the state has to
        // be asked first.
        EXPECT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(5000));
        // The main thread kept running its timers through the waits.
        EXPECT_GE(ticks, static_cast<int>(timer.elapsed() / 50 / 2));
    }
}

TEST(UninstallerAsUserTest, AnotherUsersInstanceIsNotQuit)
{
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    ASSERT_TRUE(home.isValid());
    const QString id = u"com.example.theirs.%1"_s.arg(::getpid());
    const FixtureApp app(home.path(), FixtureApp::Options { .name = u"Theirs"_s, .identifier = id });
    ASSERT_TRUE(app.isValid());
    QProcess theirs;
    // Sets the process up to run as the test user, so it has to come before start.
    user.prepare(theirs, home);
    theirs.start(app.executablePath(), {});
    const std::optional<qint32> pid = app.waitUntilStarted();
    ASSERT_TRUE(pid.has_value()) << theirs.readAllStandardError().toStdString();
    // Proves that the foreign instance is visible and that its owner is known. Otherwise the quit
    // below could succeed merely because the search had missed it.
    const QList<RunningBundleApplication> seen = RunningApps::bundleApplications(id);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first().ownerID, qint64(user.uid()));

    // Nothing of this user's runs it: the quit is done at once and theirs goes on.
    EXPECT_TRUE(quitAndWait(id));
    EXPECT_EQ(theirs.state(), QProcess::Running);
    // False is the good outcome here: the app was still running after half a second, which also
    // leaves time for a late signal to show its effect.
    EXPECT_FALSE(theirs.waitForFinished(500)) << "another user's instance was ended";
    // The app was deliberately left running, so the test has to end it itself before its home is
    // removed.
    theirs.kill();
    theirs.waitForFinished(5000);
}

} // namespace
