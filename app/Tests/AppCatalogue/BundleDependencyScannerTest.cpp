// The dependency scanner over real bundles whose binaries FixtureMachO writes: which files it
// reads, how it names them, how it classifies each install name, and what it does with files
// planted where binaries belong (scripts, FIFOs, links, empty files, odd names, floods).
#include "AppCatalogue/BundleDependencyScanner.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include "Support/FixtureApp.h"
#include "Support/FixtureMachO.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using Kind = BundleLoadCommand::Kind;

// One row of the classification table. The load path is a plain UTF-16 pointer rather than a
// QString, so the whole table can be constexpr.
struct ClassifyCase {
    const char *name;
    const char16_t *loadPath;
    Kind expected;
};

// Every row is judged against the bundle /Applications/Viewer.app. Several rows are near misses
// that pin where a prefix ends: the bundle path counts only when a slash follows it, and
// /usr/libexec shares its first eight characters with /usr/lib yet must not pass as a system path.
constexpr ClassifyCase kClassifyCases[] = {
    { "ExecutablePath", u"@executable_path/../Frameworks/Engine.framework/Engine", Kind::RelativeOK },
    { "Rpath", u"@rpath/Engine.framework/Engine", Kind::RelativeOK },
    { "LoaderPath", u"@loader_path/libz.dylib", Kind::RelativeOK },
    { "IntoTheBundle", u"/Applications/Viewer.app/Contents/Frameworks/Engine.dylib", Kind::HardcodedAppPath },
    { "IntoABundleWithALongerName", u"/Applications/ViewerHelper.app/Contents/libx.dylib", Kind::UnsupportedAbsolute },
    { "TheBundleItselfWithoutSlash", u"/Applications/Viewer.app", Kind::UnsupportedAbsolute },
    { "SystemFolder", u"/System/Library/Frameworks/AppKit.framework/AppKit", Kind::SystemAbsolute },
    { "LibraryFrameworks", u"/Library/Frameworks/Foo.framework/Foo", Kind::SystemAbsolute },
    { "UsrLib", u"/usr/lib/libSystem.B.dylib", Kind::SystemAbsolute },
    { "UsrLocal", u"/usr/local/lib/libpng.dylib", Kind::SystemAbsolute },
    { "UsrLibexecIsNotUsrLib", u"/usr/libexec/libx.dylib", Kind::UnsupportedAbsolute },
    { "Homebrew", u"/opt/homebrew/lib/libfoo.dylib", Kind::UnsupportedAbsolute },
    { "BareName", u"libfoo.dylib", Kind::UnsupportedAbsolute },
    { "CaseMatters", u"/system/Library/x", Kind::UnsupportedAbsolute },
};

class ClassifyTest : public testing::TestWithParam<ClassifyCase>
{
};

// Classification works on text alone: no bundle exists on disk here, so the result can't depend on
// whether the named library is present.
TEST_P(ClassifyTest, KindOfALoadPath)
{
    const ClassifyCase &c = GetParam();
    EXPECT_EQ(
        BundleDependencyScanner::classify(QString::fromUtf16(c.loadPath), u"/Applications/Viewer.app"_s), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ClassifyTest, testing::ValuesIn(kClassifyCases), [](const testing::TestParamInfo<ClassifyCase> &info) {
        // GoogleTest accepts only letters, digits and underscores here and needs each name to be
        // unique, so a new row must follow both rules.
        return std::string(info.param.name);
    });

// Builds a binary with one load command per name, in the order given. The scan test relies on that
// order when it compares reports.
QByteArray machO(std::initializer_list<QByteArray> names)
{
    FixtureMachO file;
    for (const QByteArray &name : names)
        file.load(name);
    return file.bytes();
}

// GoogleTest constructs this fixture anew for each test, so bundles planted by one test are not
// seen by the next.
class BundleDependencyScannerTest : public testing::Test
{
protected:
    QString folder() const
    {
        return m_home.file(u"Applications"_s);
    }

    TempHome m_home;
};

TEST_F(BundleDependencyScannerTest, ReadsTheExecutablesAndFrameworksAndListsWhatItCannotRead)
{
    // The target lies outside the bundle and is reached only through the link made below. Its load
    // command is expected under the link's name, which shows that links are followed.
    const QString outside = m_home.file(u"outside-binary"_s);
    ASSERT_TRUE(TreeFiles::writeFile(outside, machO({ "@rpath/Linked.framework/Linked" })));
    FixtureApp::Options options { .name = u"Viewer"_s };
    const QString bundlePath = folder() + u"/Viewer.app"_s;
    // Viewer carries one name for each of the four kinds. Four entries must stay out of the
    // listing: a tool in a subfolder of MacOS, a framework with no binary, a Mach-O file whose
    // name is notes.txt, and a plug-in's program. Engine holds only its own ID command, and that
    // name is reported too.
    options.files = {
        { u"Contents/MacOS/Viewer"_s,
            machO({ "@rpath/Engine.framework/Engine",
                (bundlePath + u"/Contents/Frameworks/libB.dylib"_s).toUtf8(),
                "/usr/lib/libSystem.B.dylib",
                "/opt/homebrew/lib/libpng.dylib" }) },
        { u"Contents/MacOS/launcher.sh"_s, "#!/bin/sh\nexec true\n" },
        { u"Contents/MacOS/empty"_s, QByteArray() },
        { u"Contents/MacOS/Tools/inner"_s, machO({ "/never/read" }) },
        { u"Contents/Frameworks/Engine.framework/Engine"_s,
            FixtureMachO().dylib(FixtureMachO::kIdDylib, "@rpath/Engine.framework/Engine").bytes() },
        { u"Contents/Frameworks/Missing.framework/Resources/Info.plist"_s, "<plist/>" },
        { u"Contents/Frameworks/libB.dylib"_s, machO({ "@loader_path/libC.dylib" }) },
        { u"Contents/Frameworks/notes.txt"_s, machO({ "/not/a/dylib/name" }) },
        { u"Contents/PlugIns/Plug.bundle/Contents/MacOS/Plug"_s, machO({ "/never/read/either" }) },
    };
    const FixtureApp app(folder(), options);
    ASSERT_TRUE(app.isValid());
    // The path is kept as bytes because mkfifo needs them and because the odd name added below is
    // not valid UTF-8, so a QString could not carry it.
    const QByteArray macOS = QFile::encodeName(bundlePath + u"/Contents/MacOS"_s);
    // A blocking open of a FIFO for reading waits for a writer, and none ever comes here. A
    // scanner that opened it that way would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo((macOS + "/pipe").constData(), 0644), 0);
    ASSERT_TRUE(TreeFiles::makeLink(outside, bundlePath + u"/Contents/MacOS/linked"_s));
    // Both the file name and the load path hold invalid bytes. Each such byte is expected back as
    // one U+FFFD, so \xff\xfe turns into two of them.
    ASSERT_TRUE(TreeFiles::writeFile(QByteArray(macOS + "/odd-\xff\xfe"), machO({ "/opt/odd/lib\xff.dylib" })));

    const std::vector<BundleDependencyScanner::ScannableBinary> binaries =
        BundleDependencyScanner::scannableBinaries(bundlePath);
    QStringList listed;
    for (const auto &binary : binaries)
        listed << binary.relativePath;
    // Every entry of MacOS but the folder (so the FIFO too), then the frameworks' binaries.
    const QStringList inMacOS { u"Contents/MacOS/Viewer"_s,
        u"Contents/MacOS/launcher.sh"_s,
        u"Contents/MacOS/empty"_s,
        u"Contents/MacOS/pipe"_s,
        u"Contents/MacOS/linked"_s,
        u"Contents/MacOS/odd-\uFFFD\uFFFD"_s };
    const QStringList inFrameworks { u"Contents/Frameworks/Engine.framework/Engine"_s,
        u"Contents/Frameworks/libB.dylib"_s };
    // This must stop the test on a mismatch, since the iterator offsets below would run past the
    // end of a shorter list.
    ASSERT_EQ(listed.size(), inMacOS.size() + inFrameworks.size()) << listed.join(u", "_s).toStdString();
    // Order inside a folder is left open, so each part is compared as a set, but the six MacOS
    // entries must come before the two from Frameworks. With the size already checked, equal sets
    // also rule out duplicates.
    EXPECT_EQ(QSet<QString>(listed.cbegin(), listed.cbegin() + inMacOS.size()),
        QSet<QString>(inMacOS.cbegin(), inMacOS.cend()));
    EXPECT_EQ(QSet<QString>(listed.cbegin() + inMacOS.size(), listed.cend()),
        QSet<QString>(inFrameworks.cbegin(), inFrameworks.cend()));

    // The scan makes its own listing. The comparisons below hold only if it visits the binaries in
    // the same order as the listing above.
    const BundleDependencyReport report = BundleDependencyScanner::scan(bundlePath);
    const std::vector<BundleLoadCommand> expected {
        { u"Contents/MacOS/Viewer"_s, u"@rpath/Engine.framework/Engine"_s, Kind::RelativeOK },
        { u"Contents/MacOS/Viewer"_s, bundlePath + u"/Contents/Frameworks/libB.dylib"_s, Kind::HardcodedAppPath },
        { u"Contents/MacOS/Viewer"_s, u"/usr/lib/libSystem.B.dylib"_s, Kind::SystemAbsolute },
        { u"Contents/MacOS/Viewer"_s, u"/opt/homebrew/lib/libpng.dylib"_s, Kind::UnsupportedAbsolute },
        { u"Contents/MacOS/linked"_s, u"@rpath/Linked.framework/Linked"_s, Kind::RelativeOK },
        { u"Contents/MacOS/odd-\uFFFD\uFFFD"_s, u"/opt/odd/lib\uFFFD.dylib"_s, Kind::UnsupportedAbsolute },
        { u"Contents/Frameworks/Engine.framework/Engine"_s, u"@rpath/Engine.framework/Engine"_s, Kind::RelativeOK },
        { u"Contents/Frameworks/libB.dylib"_s, u"@loader_path/libC.dylib"_s, Kind::RelativeOK },
    };
    // Binaries in listing order, each binary's names in command order.
    std::vector<BundleLoadCommand> inListingOrder;
    // Walking the listing outside and the expected rows inside keeps Viewer's four names in
    // sequence. A binary without rows, such as the script, adds nothing.
    for (const QString &binary : listed) {
        for (const BundleLoadCommand &command : expected) {
            if (command.binaryRelativePath == binary)
                inListingOrder.push_back(command);
        }
    }
    EXPECT_EQ(report.loadCommands, inListingOrder);
    QStringList unreadable;
    // The script, the empty file and the FIFO must be reported as unreadable, not silently
    // dropped.
    for (const QString &binary : listed) {
        if (binary.endsWith(u"launcher.sh"_s) || binary.endsWith(u"/empty"_s) || binary.endsWith(u"/pipe"_s))
            unreadable << binary;
    }
    EXPECT_EQ(report.unreadableBinaries, unreadable);
    EXPECT_TRUE(report.hasHardcodedAppPath());
    EXPECT_TRUE(report.hasUnsupportedAbsolutePath());
    // Three commands remain: Viewer's libB.dylib and libpng.dylib, and the one from the odd-named
    // file.
    std::vector<BundleLoadCommand> problems;
    for (const BundleLoadCommand &command : inListingOrder) {
        if (command.kind == Kind::HardcodedAppPath || command.kind == Kind::UnsupportedAbsolute)
            problems.push_back(command);
    }
    EXPECT_EQ(report.problematicLoadCommands(), problems);
}

TEST_F(BundleDependencyScannerTest, AFullMacOSFolderLeavesTheFrameworksUnread)
{
    FixtureApp::Options options { .name = u"Crowded"_s };
    for (int i = 0; i < 59; ++i)
        options.files.insert(
            u"Contents/MacOS/tool"_s + QString::number(i), machO({ "/opt/t" + QByteArray::number(i) }));
    options.files.insert(u"Contents/Frameworks/libLate.dylib"_s, machO({ "/opt/late" }));
    const FixtureApp app(folder(), options);
    ASSERT_TRUE(app.isValid());
    const auto binaries = BundleDependencyScanner::scannableBinaries(app.path());
    ASSERT_EQ(binaries.size(), std::size_t(BundleDependencyScanner::kMaxBinaries));
    for (const auto &binary : binaries)
        EXPECT_TRUE(binary.relativePath.startsWith(u"Contents/MacOS/"_s)) << binary.relativePath.toStdString();
    // Each tool has exactly one load command, so commands plus unreadable files count the binaries
    // visited: 50 + 0 or 49 + 1, depending on whether the fixture's program made the list.
    const BundleDependencyReport report = BundleDependencyScanner::scan(app.path());
    // The fixture's own program is one of the 60 entries and, not being Mach-O, may be among the 50.
    EXPECT_EQ(report.loadCommands.size() + std::size_t(report.unreadableBinaries.size()), std::size_t(50));
    for (const BundleLoadCommand &command : report.loadCommands)
        EXPECT_NE(command.loadPath, u"/opt/late"_s);
}

TEST_F(BundleDependencyScannerTest, FrameworksFillTheListUpToFifty)
{
    FixtureApp::Options options { .name = u"Split"_s };
    for (int i = 0; i < 44; ++i)
        options.files.insert(u"Contents/MacOS/tool"_s + QString::number(i), machO({ "/t" }));
    // Ten libraries compete for five places, so the limit ends the list and not a lack of files.
    // Which five get in is not checked.
    for (int i = 0; i < 10; ++i)
        options.files.insert(u"Contents/Frameworks/lib"_s + QString::number(i) + u".dylib"_s, machO({ "/f" }));
    const FixtureApp app(folder(), options);
    ASSERT_TRUE(app.isValid());
    const auto binaries = BundleDependencyScanner::scannableBinaries(app.path());
    ASSERT_EQ(binaries.size(), std::size_t(50));
    const auto frameworks = std::count_if(binaries.cbegin(), binaries.cend(), [](const auto &b) {
        return b.relativePath.startsWith(u"Contents/Frameworks/"_s);
    });
    EXPECT_EQ(frameworks, 5); // 44 tools and the fixture's program leave room for five
}

TEST_F(BundleDependencyScannerTest, ABundleWithoutBinariesGivesAnEmptyReport)
{
    const QString bare = folder() + u"/Bare.app"_s;
    ASSERT_TRUE(QDir().mkpath(bare + u"/Contents"_s));
    // A bundle with an empty Contents folder and a path that does not exist give the same empty
    // report, so a caller can't tell them apart from it.
    EXPECT_EQ(BundleDependencyScanner::scan(bare), BundleDependencyReport {});
    EXPECT_EQ(BundleDependencyScanner::scan(folder() + u"/Nothing.app"_s), BundleDependencyReport {});
}

TEST(BundleLoadCommandTest, JsonKeepsTheKindAndReadsNewerKindsAsUnknown)
{
    const BundleLoadCommand command {
        u"Contents/MacOS/Viewer"_s, u"@rpath/Engine.framework/Engine"_s, Kind::RelativeOK
    };
    const nlohmann::json json = command;
    // JSON objects compare by content, so key order and the line break inside the literal don't
    // matter.
    EXPECT_EQ(json, nlohmann::json::parse(R"({"binaryRelativePath":"Contents/MacOS/Viewer",
        "loadPath":"@rpath/Engine.framework/Engine","kind":"relativeOK"})"));
    EXPECT_EQ(json.get<BundleLoadCommand>(), command);
    nlohmann::json newer = json;
    newer["kind"] = "weakSystemPath";
    // A kind string this code doesn't know must still load, as Unknown, while a missing key
    // throws.
    EXPECT_EQ(newer.get<BundleLoadCommand>().kind, Kind::Unknown);
    nlohmann::json partial = json;
    partial.erase("kind");
    EXPECT_THROW((void)partial.get<BundleLoadCommand>(), nlohmann::json::exception);
    EXPECT_EQ(BundleLoadCommand::kindFromRawValue(u"hardcodedAppPath"_s), Kind::HardcodedAppPath);
    // Raw values match exactly, including case. An unknown string gives nullopt here, and only
    // reading from JSON turns it into Unknown.
    EXPECT_EQ(BundleLoadCommand::kindFromRawValue(u"RelativeOK"_s), std::nullopt);
    EXPECT_EQ(BundleLoadCommand::kindFromRawValue(u"weakSystemPath"_s), std::nullopt);
}

} // namespace
