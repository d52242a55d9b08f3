// The classifier's rules as one table of real fixture apps in a test system root: each row
// lays out a bundle (Info.plist keys, Mach-O binaries, a signature, updater files) and what
// lies around it (Caskroom entries, launchd lists), and must be decided by the rule it names,
// with that rule's exact text. The rows about bundles the process may not write run again as
// the unprivileged test user over root-owned fixtures, since root may write anything.
#include "AppCatalogue/AppClassifier.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "Platform/PlatformPaths.h"
#include "Platform/PropertyList.h"
#include "Support/AppSystemRoot.h"
#include "Support/FixtureApp.h"
#include "Support/FixtureMachO.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// Carries the system root's path to the child process that runs as the test user. The parent sets
// it beside the fixtures it laid out, and the child reads it to find them.
constexpr char kRootVariable[] = "VELMORA_CLASSIFIER_TEST_ROOT";

// Picks the folder the bundle is laid out in; folderOf maps it to a path under the system root in
// force.
enum class Place { Applications, SystemApplications, Setapp };

// One property list to write: the kind picks its folder, the label gives both its file name and
// its Label value.
struct Helper {
    HelperToolReference::Kind kind;
    QString label;
};

// One row of the table. The name serves as the gtest parameter name, the app's name and, in lower
// case, the default identifier, so it must be unique and hold only ASCII letters, digits and
// underscores. "NothingFound" becomes NothingFound.app with com.example.nothingfound.
struct RuleCase {
    const char *name;
    int tier;
    // "%1" stands for the app's name.
    QString reason;
    // Whether the probes ran (rules 6 on) or the entry alone decided (rules 1 to 5).
    bool probed = true;
    QString identifier = QString(); // empty: com.example.<name>; "-": none
    Place place = Place::Applications;
    // This flag and the next two are only copied into the AppEntry. Nothing on disk matches them:
    // a relocated row still has a real folder, not a link.
    bool appleSigned = false;
    bool running = false;
    bool relocated = false;
    // Counted back from the moment of the check; without a value the entry keeps its default last
    // use.
    std::optional<int> lastUsedDaysAgo = std::nullopt;
    QVariantMap extraInfo = {};
    // Files in the bundle; "<bundle>" in a Mach-O name stands for the bundle's path.
    std::function<QMap<QString, QByteArray>(const QString &bundle)> files = {};
    QVariantMap entitlements = {}; // signed with these when not empty
    // Absolute folder paths, created below the test system root and left empty.
    QStringList caskroom = {};
    std::vector<Helper> helpers = {}; // each a list naming the bundle's executable
    // Puts the row's identifier in the Dock set, so it has no effect on a row whose identifier is
    // "-".
    bool dockPinned = false;
    // The bundle is root's and the classifier runs as the test user.
    bool notWritable = false;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of RuleCase.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const RuleCase &c, std::ostream *os)
{
    *os << c.name;
}

// Expected when no earlier rule applies, so a row with this text shows that every trait it does
// have was passed over.
const QString kSafe =
    u"Safe to relocate. No update-framework caveats, no TCC entitlements, no hardcoded paths, no helpers."_s;
const QString kSystemOwned =
    u"Installed by macOS (system-owned). Moving it needs administrator access, and if it’s a Mac App Store app, App "
    u"Store updates may not follow it to your fast drive. You can override and move it anyway."_s;
const QString kUnsupported = u"Some binaries reference absolute non-system paths. Relocation should work but Velmora "
                             u"will monitor the app for runtime issues post-move."_s;

// The text comes from UpdateFrameworks itself, so these rows check which framework was picked, not
// how its warning is worded. The result is dereferenced unchecked: pass only a kind that has a
// warning.
QString warning(UpdateFramework kind)
{
    return *UpdateFrameworks::relocationWarning(kind);
}

// Paths into the bundle and other absolute non-system paths count together here.
// HardcodedPluralCountsBothKinds has two bundle paths, one Homebrew path and one @rpath name,
// which gives 2 + 1 = 3. HardcodedSingular has one bundle path and one under /usr/lib, which gives
// 1 and no plural "s".
QString hardcoded(int count)
{
    return u"This app has %1 binary load reference%2 that hardcode the /Applications path. Even with a symlink, dyld "
           u"may load the wrong dylib at runtime."_s.arg(count)
               .arg(count == 1 ? QString() : u"s"_s);
}

// Only 1 is singular: 0 gives "Used 0 days ago", 1 gives "Used 1 day ago".
QString used(int days)
{
    return u"Used %1 day%2 ago — you might still need it. Relocation is safe but the symlink overhead is more "
           u"noticeable for frequent launches."_s.arg(days)
               .arg(days == 1 ? QString() : u"s"_s);
}

// Returns a builder for RuleCase::files that adds a Sparkle framework holding nothing but a
// version. The version is captured by value because the builder runs long after this call has
// returned.
auto sparkle(const QString &version)
{
    return [version](const QString &) {
        return QMap<QString, QByteArray> { { u"Contents/Frameworks/Sparkle.framework/Resources/Info.plist"_s,
            PropertyList::serialize(
                QVariantMap { { u"CFBundleShortVersionString"_s, version } }, PropertyList::Format::Xml) } };
    };
}

// Returns a builder for a Mach-O main executable that loads the given libraries. "<bundle>" can be
// filled in only when the builder runs, because the bundle's path depends on the system root that
// the test sets up.
auto mainExecutable(std::initializer_list<const char *> names)
{
    // Copied because the array behind an initializer_list does not outlive the call, while the
    // lambda does.
    std::vector<QByteArray> list(names.begin(), names.end());
    return [list](const QString &bundle) {
        FixtureMachO file;
        // Taken by value: replace() edits in place, and the captured list is const and may serve
        // again.
        for (QByteArray name : list)
            file.load(name.replace("<bundle>", bundle.toUtf8()));
        // For ".../HardcodedSingular.app" the base name is "HardcodedSingular", so the file lands
        // at Contents/MacOS/HardcodedSingular.
        return QMap<QString, QByteArray> { { u"Contents/MacOS/"_s + QFileInfo(bundle).completeBaseName(),
            file.bytes() } };
    };
}

// Called while gtest registers the tests, before any row has its system root. Rows therefore hold
// no finished paths: bundle files come from functions, and caskroom folders are mapped in layOut.
std::vector<RuleCase> cases()
{
    // CameraInBothSources pairs this key with the camera entitlement and expects "Camera" to be
    // named once.
    const QVariantMap camera { { u"NSCameraUsageDescription"_s, u"Scans documents"_s } };
    // Separates two rows that share Sparkle 2.6.0: with this key the package warning is expected
    // at tier 3, without it the app-mode one at tier 2.
    const QVariantMap sparklePackage { { u"SUInstallationType"_s, u"package"_s } };
    const QString own = u"Velmora cannot relocate itself. Use the Uninstall wizard to remove Velmora cleanly."_s;
    // Rows with two traits pin the order of the rules. An own identifier wins over the system
    // folder, an Apple signature over running, Setapp over a bundle that is not writable, that
    // over Sparkle's package mode, a privileged helper over an agent listed before it, Homebrew
    // over permissions, and a Dock pin over recent use. Seven days is the edge of recent use: that
    // row must fall through to the unsupported paths text. When adding a rule, add a row that also
    // meets its neighbour's condition.
    return {
        { .name = "OwnIdentifierUnderTheSystemRoot",
            .tier = 4,
            .reason = own,
            .probed = false,
            .identifier = u"com.velmora.app"_s,
            .place = Place::SystemApplications },
        { .name = "OtherOwnIdentifier",
            .tier = 4,
            .reason = own,
            .probed = false,
            .identifier = u"com.kestrune.velmora"_s },
        { .name = "SystemApp",
            .tier = 4,
            .reason = u"System app — protected by macOS SIP and cannot be relocated."_s,
            .probed = false,
            .place = Place::SystemApplications },
        { .name = "AlreadyRelocated",
            .tier = 4,
            .reason = u"Already relocated to NVMe. Use the Moved tab to bring it back."_s,
            .probed = false,
            .relocated = true },
        { .name = "AppleSignedAndRunning",
            .tier = 4,
            .reason = u"Apple-signed app — macOS or Mac App Store may auto-update it at the original /Applications "
                      u"path."_s,
            .probed = false,
            .appleSigned = true,
            .running = true },
        { .name = "Running",
            .tier = 4,
            .reason = u"Currently running. Quit %1 and refresh, then try again."_s,
            .probed = false,
            .running = true },
        { .name = "SetappWritable", .tier = 4, .reason = warning(UpdateFramework::Setapp), .place = Place::Setapp },
        { .name = "SetappNotWritable",
            .tier = 4,
            .reason = warning(UpdateFramework::Setapp),
            .place = Place::Setapp,
            .notWritable = true },
        { .name = "SparkleTwoPackageNotWritable",
            .tier = 3,
            .reason = kSystemOwned,
            .extraInfo = sparklePackage,
            .files = sparkle(u"2.6.0"_s),
            .notWritable = true },
        { .name = "PlainNotWritable", .tier = 3, .reason = kSystemOwned, .notWritable = true },
        { .name = "SparkleTwoPackage",
            .tier = 3,
            .reason = warning(UpdateFramework::Sparkle2Package),
            .extraInfo = sparklePackage,
            .files = sparkle(u"2.6.0"_s) },
        { .name = "AppStore",
            .tier = 3,
            .reason = warning(UpdateFramework::Mas),
            .files =
                [](const QString &) {
                    // The content is a plain word: the row expects the receipt's presence at this
                    // path to be enough.
                    return QMap<QString, QByteArray> { { u"Contents/_MASReceipt/receipt"_s, "receipt" } };
                } },
        { .name = "CreativeCloud",
            .tier = 3,
            .reason = warning(UpdateFramework::AdobeCCM),
            .identifier = u"com.adobe.Photoshop"_s },
        { .name = "MicrosoftAutoUpdate",
            .tier = 3,
            .reason = warning(UpdateFramework::MicrosoftMAU),
            .identifier = u"com.microsoft.Word"_s },
        { .name = "CustomSparkle",
            .tier = 3,
            .reason = warning(UpdateFramework::CustomSparkle),
            .extraInfo = { { u"SUFeedURL"_s, u"https://example.com/feed.xml"_s } } },
        { .name = "Squirrel",
            .tier = 3,
            .reason = warning(UpdateFramework::SquirrelShipIt),
            .files =
                [](const QString &) {
                    // This one file is the row's only sign of the framework.
                    return QMap<QString, QByteArray> { { u"Contents/Resources/app-update.yml"_s, "provider: github" } };
                } },
        { .name = "HardcodedPluralCountsBothKinds",
            .tier = 3,
            .reason = hardcoded(3),
            .files = mainExecutable({ "<bundle>/Contents/Frameworks/A.dylib",
                "@rpath/B.framework/B",
                "<bundle>/Contents/Frameworks/C.dylib",
                "/opt/homebrew/lib/libd.dylib" }) },
        { .name = "HardcodedSingular",
            .tier = 3,
            .reason = hardcoded(1),
            .files = mainExecutable({ "<bundle>/Contents/Frameworks/A.dylib", "/usr/lib/libSystem.B.dylib" }) },
        { .name = "PrivilegedHelperAfterAnAgent",
            .tier = 3,
            .reason = u"This app uses a privileged helper (`com.example.helper`) installed under "
                      u"/Library/PrivilegedHelperTools. Moving the parent app may break the helper trust relationship "
                      u"on next reinstall."_s,
            .helpers = { { HelperToolReference::Kind::LaunchAgentSystem, u"com.example.agent"_s },
                { HelperToolReference::Kind::PrivilegedHelper, u"com.example.helper"_s } } },
        { .name = "LaunchAgent",
            .tier = 3,
            .reason = u"An installed launchd registration (`com.example.agent`) references this app's exact location. "
                      u"Move may work but auto-start could fail at early boot if the NVMe isn't mounted yet."_s,
            .helpers = { { HelperToolReference::Kind::LaunchAgentUser, u"com.example.agent"_s } } },
        { .name = "HomebrewWithPermissionsGivesTheHomebrewTextOnly",
            .tier = 2,
            .reason = warning(UpdateFramework::BrewCask),
            .extraInfo = camera,
            .caskroom = { u"/opt/homebrew/Caskroom/homebrewwithpermissionsgivesthehomebrewtextonly"_s } },
        { .name = "CameraInBothSources",
            .tier = 2,
            .reason =
                u"After relocation, macOS may re-prompt for permissions: Camera. Click Allow when prompted — this "
                u"is normal."_s,
            .extraInfo = camera,
            .entitlements = { { u"com.apple.security.device.camera"_s, true } } },
        { .name = "SparkleOne",
            .tier = 2,
            .reason = warning(UpdateFramework::Sparkle1),
            .files = sparkle(u"1.27.1"_s) },
        { .name = "SparkleTwoAppMode",
            .tier = 2,
            .reason = warning(UpdateFramework::Sparkle2App),
            .files = sparkle(u"2.6.0"_s) },
        { .name = "DockPinnedAndUsedYesterday",
            .tier = 2,
            .reason = u"Pinned to your Dock — the icon may briefly show a placeholder after the move while "
                      u"LaunchServices reconciles."_s,
            .lastUsedDaysAgo = 1,
            .dockPinned = true },
        { .name = "NoIdentifierIsNeverPinned", .tier = 1, .reason = kSafe, .identifier = u"-"_s, .dockPinned = true },
        { .name = "UsedToday", .tier = 2, .reason = used(0), .lastUsedDaysAgo = 0 },
        { .name = "UsedYesterday", .tier = 2, .reason = used(1), .lastUsedDaysAgo = 1 },
        { .name = "UsedExactlySevenDaysAgoFallsThrough",
            .tier = 2,
            .reason = kUnsupported,
            .lastUsedDaysAgo = 7,
            .files = mainExecutable({ "/opt/homebrew/lib/libpng.dylib" }) },
        { .name = "OnlyUnsupportedPaths",
            .tier = 2,
            .reason = kUnsupported,
            .files = mainExecutable({ "/opt/homebrew/lib/libpng.dylib", "libbare.dylib", "@rpath/X.framework/X" }) },
        { .name = "NothingFound",
            .tier = 1,
            .reason = kSafe,
            .lastUsedDaysAgo = 30,
            .files = mainExecutable({ "@rpath/X.framework/X", "/usr/lib/libSystem.B.dylib" }) },
    };
}

QString appName(const RuleCase &c)
{
    return QString::fromLatin1(c.name);
}

// Three cases: "-" gives no identifier, an empty field gives the default, such as
// com.example.running for "Running", and anything else is used as it stands.
std::optional<QString> identifierOf(const RuleCase &c)
{
    if (c.identifier == u"-"_s)
        return std::nullopt;
    return c.identifier.isEmpty() ? u"com.example."_s + appName(c).toLower() : c.identifier;
}

// Resolved at each call against the system root in force, so call it only after the root is set.
QString folderOf(const RuleCase &c)
{
    switch (c.place) {
    case Place::SystemApplications:
        return PlatformPaths::systemApplicationsFolder();
    case Place::Setapp:
        return PlatformPaths::setappFolder();
    default:
        return PlatformPaths::applicationsFolder();
    }
}

// Parent and child both compute the path this way, so under the same root they agree without
// passing it along.
QString bundleOf(const RuleCase &c)
{
    return folderOf(c) + u'/' + appName(c) + u".app"_s;
}

// Lays the row out under the system root now in force.
void layOut(const RuleCase &c)
{
    FixtureApp::Options options;
    options.name = appName(c);
    options.identifier = identifierOf(c).value_or(QString());
    options.extraInfo = c.extraInfo;
    // Most rows leave this unset, and calling an empty std::function would throw.
    if (c.files)
        options.files = c.files(bundleOf(c));
    ASSERT_TRUE(QDir().mkpath(folderOf(c)));
    const FixtureApp app(folderOf(c), options);
    ASSERT_TRUE(app.isValid());
    // The check later builds its entry from bundleOf, not from the fixture, so the two paths must
    // be the same.
    ASSERT_EQ(app.path(), bundleOf(c));
    // Done once the fixture's files are in place, since a code signature covers the bundle's
    // contents.
    if (!c.entitlements.isEmpty()) {
        QString error;
        ASSERT_TRUE(app.sign(u"-"_s, c.entitlements, &error)) << error.toStdString();
    }
    for (const QString &cask : c.caskroom)
        ASSERT_TRUE(QDir().mkpath(PlatformPaths::systemPath(cask)));
    for (const Helper &helper : c.helpers) {
        // Any kind other than the two named here goes to the user's own LaunchAgents below
        // QDir::homePath(). The branch for bundles that are not writable lays out without a
        // TempHome, so keep helpers out of those rows.
        const QString folder = helper.kind == HelperToolReference::Kind::PrivilegedHelper
            ? PlatformPaths::privilegedHelperToolsFolder()
            : helper.kind == HelperToolReference::Kind::LaunchAgentSystem
            ? PlatformPaths::launchAgentsFolder()
            : QDir::homePath() + u"/Library/LaunchAgents"_s;
        ASSERT_TRUE(QDir().mkpath(folder));
        // Program is what ties the list to this app: it names the fixture's executable by its full
        // path.
        ASSERT_TRUE(PropertyList::writeFile(folder + u'/' + helper.label + u".plist"_s,
            QVariantMap { { u"Label"_s, helper.label }, { u"Program"_s, app.executablePath() } },
            PropertyList::Format::Xml));
    }
}

// Builds the entry by hand from the row, classifies it and compares the result. It needs the
// bundle laid out and the system root set, and runs in the parent or, for bundles that are not
// writable, in the child.
void classifyAndCheck(const RuleCase &c)
{
    AppEntry entry;
    entry.path = bundleOf(c);
    entry.name = appName(c);
    entry.bundleID = identifierOf(c);
    // Without an identifier the path stands in as the id, which matters for the Dock set below.
    entry.id = entry.bundleID.value_or(entry.path);
    entry.isAppleSigned = c.appleSigned;
    entry.isRunning = c.running;
    entry.isSymlink = c.relocated;
    // A moment passes before the classifier looks, so 7 means seven full days or slightly more.
    if (c.lastUsedDaysAgo)
        entry.lastUsed = QDateTime::currentDateTime().addDays(-*c.lastUsedDaysAgo);
    // Holds a foreign identifier and this app's path in every row, so neither a filled set nor a
    // path in it may count as a pin. In NoIdentifierIsNeverPinned the entry's id is that very
    // path, and tier 1 is still expected.
    QSet<QString> dock { u"com.example.elsewhere"_s, entry.path };
    if (c.dockPinned && entry.bundleID)
        dock.insert(*entry.bundleID);
    // Lower bound for classifiedAt, so it must be taken before the call.
    const QDateTime before = QDateTime::currentDateTime();
    const AppClassificationResult result = classifyApp({ entry, entry.path, dock });
    EXPECT_EQ(result.tier, c.tier);
    // Works on a copy, as the row is const. replace() leaves a text without "%1" unchanged, where
    // arg() would print a warning.
    EXPECT_EQ(result.reason, QString(c.reason).replace(u"%1"_s, entry.name));
    EXPECT_EQ(result.bundleID, entry.bundleID);
    EXPECT_EQ(result.displayName, entry.name);
    EXPECT_GE(result.classifiedAt, before);
    // Rules 1 to 5 decide from the entry alone, so all four reports must still be in their default
    // state.
    if (!c.probed) {
        EXPECT_EQ(result.updateFramework, UpdateFrameworkDetection {});
        EXPECT_TRUE(result.tccEntitlements.entitlements.empty());
        EXPECT_EQ(result.dependencyReport, BundleDependencyReport {});
        EXPECT_TRUE(result.helperReport.references.empty());
    } else {
        // The fixture's own program is no Mach-O file: a sign that the scan ran.
        EXPECT_FALSE(
            result.dependencyReport.unreadableBinaries.isEmpty() && result.dependencyReport.loadCommands.empty());
    }
}

// Empty because the setup depends on the row: the test body chooses between a temporary home and a
// second run as the test user.
class ClassifierRulesTest : public testing::TestWithParam<RuleCase>
{
};

// Takes one of three paths. A writable row is laid out and checked in this process. For the others
// the parent lays out the fixture, fixes its modes and starts this same test as the test user;
// that child enters at the first branch and does the checking.
TEST_P(ClassifierRulesTest, TheRuleDecidesWithItsText)
{
    const RuleCase &c = GetParam();
    // Must come first: the child would otherwise lay out a fixture of its own instead of using the
    // parent's.
    if (TestUser::isChild()) {
        PlatformPaths::setSystemRootForTesting(qEnvironmentVariable(kRootVariable));
        // Checks the premise of the row. If the bundle were writable, a later rule would decide
        // and the mismatch would be harder to explain.
        ASSERT_NE(::access(QFile::encodeName(bundleOf(c)).constData(), W_OK), 0)
            << "the test user may write the bundle";
        classifyAndCheck(c);
        PlatformPaths::setSystemRootForTesting(std::nullopt);
        return;
    }
    // Home and root are locals, so they last through the check and go in reverse order when the
    // branch returns.
    if (!c.notWritable) {
        TempHome home;
        AppSystemRoot root;
        layOut(c);
        classifyAndCheck(c);
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    QTemporaryDir root;
    // QTemporaryDir creates its folder with access for the owner only; without this the test user
    // could not reach anything below it.
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    // The root is needed here only for layOut, which resolves its folders through PlatformPaths.
    // It is cleared right after, and the child sets it again from the environment.
    PlatformPaths::setSystemRootForTesting(root.path());
    layOut(c);
    PlatformPaths::setSystemRootForTesting(std::nullopt);
    // Root's, readable by all, writable by none but root.
    QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Fixed modes make the outcome independent of the umask. Folders keep the execute bit,
        // which is needed to enter them, while files lose theirs, the app's executable included.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), it.fileInfo().isDir() ? 0755 : 0644), 0);
    }
    TestUser::Home home(user);
    QProcessEnvironment extra;
    extra.insert(QString::fromLatin1(kRootVariable), root.path());
    // The child's expectations reach this process only as its exit code, so its output is attached
    // to explain a failure.
    const TestUser::Outcome outcome = user.runCurrentTest(home, extra);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

// Names each test after its row, for example
// Rules/ClassifierRulesTest.TheRuleDecidesWithItsText/Running, so that a single row can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(
    Rules, ClassifierRulesTest, testing::ValuesIn(cases()), [](const testing::TestParamInfo<RuleCase> &info) {
        return std::string(info.param.name);
    });

// Covers both sources of an own identifier: the fixed ones, which hold whatever bundle is running,
// and the one in the running bundle's Info.plist.
TEST(OwnBundleIdentifierTest, FixedIdentifiersAndTheRunningBundlesOwn)
{
    for (const QString &own : { u"com.velmora.app"_s, u"com.velmora.service"_s, u"com.kestrune.velmora"_s })
        EXPECT_TRUE(isOwnBundleIdentifier(own)) << own.toStdString();
    // Differs from a fixed identifier only in the capital A, so the comparison must respect case.
    EXPECT_FALSE(isOwnBundleIdentifier(u"com.velmora.App"_s));
    // Checked before the bundle exists, so that the later match can come only from its Info.plist.
    EXPECT_FALSE(isOwnBundleIdentifier(u"com.example.running"_s));
    {
        TestBundle bundle(u"1.0"_s, u"1"_s);
        bundle.writeInfoPlist(u"<key>CFBundleIdentifier</key><string>com.example.running</string>"_s);
        // Read at each call: the new identifier counts at once.
        EXPECT_TRUE(isOwnBundleIdentifier(u"com.example.running"_s));
        // With the list gone the running bundle has no identifier. A null one must not match that
        // absence, and the fixed identifiers must still count.
        bundle.removeInfoPlist();
        EXPECT_FALSE(isOwnBundleIdentifier(u"com.example.running"_s));
        EXPECT_FALSE(isOwnBundleIdentifier(QString()));
        EXPECT_TRUE(isOwnBundleIdentifier(u"com.velmora.service"_s));
    }
}

} // namespace
