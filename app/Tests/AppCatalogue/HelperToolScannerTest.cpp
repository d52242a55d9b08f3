// Launchd registrations and privileged helpers that point into a bundle, from real property
// lists in the launchd folders of a test system root and of a test HOME: matching by program
// path, which lists are read at all, and lists that are damaged, of the wrong shape or no
// files at all.
#include "AppCatalogue/HelperToolScanner.h"

#include <sys/stat.h>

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

using Kind = HelperToolReference::Kind;

// The case table names folders by kind because gtest builds it before a fixture exists, when the
// test's HOME and system root are not yet in place. Only inside a running test are kinds turned
// into paths here and "@" expanded by expand(), for the files written and for the references
// expected alike. LaunchAgentUser takes the default branch.
QString folderOf(Kind kind)
{
    switch (kind) {
    case Kind::PrivilegedHelper:
        return PlatformPaths::privilegedHelperToolsFolder();
    case Kind::LaunchDaemon:
        return PlatformPaths::launchDaemonsFolder();
    case Kind::LaunchAgentSystem:
        return PlatformPaths::launchAgentsFolder();
    default:
        return QDir::homePath() + u"/Library/LaunchAgents"_s;
    }
}

// "@" in a value stands for the system root's /Applications.
QVariant expand(const QVariant &value)
{
    // The "@" is replaced wherever it occurs in the text, so no literal "@" can be used in a case.
    if (value.typeId() == QMetaType::QString)
        return value.toString().replace(u'@', PlatformPaths::applicationsFolder());
    // Lists are expanded item by item, which reaches paths in ProgramArguments. Maps are not
    // entered; write() goes through the top-level one itself.
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list;
        for (const QVariant &item : value.toList())
            list << expand(item);
        return list;
    }
    // Numbers pass through with their type kept, so a label of 7 reaches the property list as an
    // integer and not as text.
    return value;
}

// One file to put on disk before the scan. An empty plist without raw is still written, as an
// empty dictionary.
struct PlistFile {
    Kind kind;
    const char16_t *name;
    QVariantMap plist; // written as XML, unless raw is set
    // When set, these bytes become the file and plist is ignored. This is how a case gets a file
    // that the property list writer would not produce.
    std::optional<QByteArray> raw = std::nullopt;
};

// A reference in table form. Its property list path is not spelled out but built from kind and
// name, the same way write() builds it.
struct Expected {
    Kind kind;
    const char16_t *name;
    const char16_t *label;
    const char16_t *programPath;
};

// The order of expected counts, since the test compares it with the report as a sequence. The
// order of files is only the order of writing.
struct Case {
    const char *name;
    std::vector<PlistFile> files;
    const char16_t *app; // "@" as above
    std::vector<Expected> expected;
};

// gtest finds this by argument type and uses it when it prints a parameter; it must therefore stay
// in the same namespace as Case.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// Kept with its "@" unexpanded, because the applications folder is known only once a test runs.
const QString kAgent = u"@/Viewer.app/Contents/MacOS/ViewerAgent"_s;

// The rows fix how a program is found. A Program outside the bundle does not end the search: with
// /usr/libexec/launcher there and Contents/Helpers/d as first argument, the job counts and the
// argument is the path reported. Later arguments do not count, so /usr/bin/env followed by the
// agent gives nothing. One number among the arguments rules out the list, even when its first
// entry points inside.
std::vector<Case> cases()
{
    // A label that is missing or not text is reported as "(no label)" and does not drop the job.
    // The file name ending is matched by case, so upper.PLIST is passed over while .hidden.plist
    // is read. EverySourceInItsOrder writes its files from user agents up to privileged helpers
    // and expects the reverse, so the report's order comes from the scanner and not from when the
    // files were made.
    return {
        { "AgentProgramInsideTheBundle",
            { { Kind::LaunchAgentUser,
                u"com.viewer.agent.plist",
                { { u"Label"_s, u"com.viewer.agent"_s }, { u"Program"_s, kAgent } } } },
            u"@/Viewer.app",
            { { Kind::LaunchAgentUser,
                u"com.viewer.agent.plist",
                u"com.viewer.agent",
                u"@/Viewer.app/Contents/MacOS/ViewerAgent" } } },
        { "ABundleWhoseNameIsAPrefixDoesNotMatch",
            { { Kind::LaunchAgentUser,
                u"com.viewer.agent.plist",
                { { u"Label"_s, u"com.viewer.agent"_s }, { u"Program"_s, kAgent } } } },
            u"@/View.app",
            {} },
        { "OnlyTheFirstArgumentCounts",
            { { Kind::LaunchAgentSystem,
                  u"late.plist",
                  { { u"Label"_s, u"late"_s },
                      { u"ProgramArguments"_s, QVariantList { u"/usr/bin/env"_s, kAgent } } } },
                { Kind::LaunchAgentSystem,
                    u"first.plist",
                    { { u"Label"_s, u"first"_s },
                        { u"ProgramArguments"_s, QVariantList { kAgent, u"--daemon"_s } } } } },
            u"@/Viewer.app",
            { { Kind::LaunchAgentSystem, u"first.plist", u"first", u"@/Viewer.app/Contents/MacOS/ViewerAgent" } } },
        { "ProgramElsewhereFirstArgumentInside",
            { { Kind::LaunchDaemon,
                u"d.plist",
                { { u"Label"_s, u"d"_s },
                    { u"Program"_s, u"/usr/libexec/launcher"_s },
                    { u"ProgramArguments"_s, QVariantList { u"@/Viewer.app/Contents/Helpers/d"_s } } } } },
            u"@/Viewer.app",
            { { Kind::LaunchDaemon, u"d.plist", u"d", u"@/Viewer.app/Contents/Helpers/d" } } },
        { "EmptyProgramFallsToTheArguments",
            { { Kind::LaunchDaemon,
                u"e.plist",
                { { u"Label"_s, u"e"_s },
                    { u"Program"_s, QString() },
                    { u"ProgramArguments"_s, QVariantList { kAgent } } } } },
            u"@/Viewer.app",
            { { Kind::LaunchDaemon, u"e.plist", u"e", u"@/Viewer.app/Contents/MacOS/ViewerAgent" } } },
        { "MissingOrOddLabel",
            { { Kind::LaunchDaemon, u"nolabel.plist", { { u"Program"_s, kAgent } } },
                { Kind::LaunchAgentSystem,
                    u"numlabel.plist",
                    { { u"Label"_s, qint64(7) }, { u"Program"_s, kAgent } } } },
            u"@/Viewer.app",
            { { Kind::LaunchDaemon, u"nolabel.plist", u"(no label)", u"@/Viewer.app/Contents/MacOS/ViewerAgent" },
                { Kind::LaunchAgentSystem,
                    u"numlabel.plist",
                    u"(no label)",
                    u"@/Viewer.app/Contents/MacOS/ViewerAgent" } } },
        { "OnlyNamesEndingInPlistAreRead",
            { { Kind::LaunchAgentUser, u"upper.PLIST", { { u"Label"_s, u"u"_s }, { u"Program"_s, kAgent } } },
                { Kind::LaunchAgentUser, u"backup.plist.bak", { { u"Label"_s, u"b"_s }, { u"Program"_s, kAgent } } },
                { Kind::LaunchAgentUser, u".hidden.plist", { { u"Label"_s, u"h"_s }, { u"Program"_s, kAgent } } } },
            u"@/Viewer.app",
            { { Kind::LaunchAgentUser, u".hidden.plist", u"h", u"@/Viewer.app/Contents/MacOS/ViewerAgent" } } },
        { "EverySourceInItsOrder",
            { { Kind::LaunchAgentUser, u"u.plist", { { u"Label"_s, u"u"_s }, { u"Program"_s, kAgent } } },
                { Kind::LaunchAgentSystem, u"s.plist", { { u"Label"_s, u"s"_s }, { u"Program"_s, kAgent } } },
                { Kind::LaunchDaemon, u"d.plist", { { u"Label"_s, u"d"_s }, { u"Program"_s, kAgent } } },
                { Kind::PrivilegedHelper, u"p.plist", { { u"Label"_s, u"p"_s }, { u"Program"_s, kAgent } } },
                // A helper program there is not itself inspected, whatever it holds.
                { Kind::PrivilegedHelper, u"com.viewer.helper", {}, QByteArray("@/Viewer.app/Contents/MacOS/x") } },
            u"@/Viewer.app",
            { { Kind::PrivilegedHelper, u"p.plist", u"p", u"@/Viewer.app/Contents/MacOS/ViewerAgent" },
                { Kind::LaunchDaemon, u"d.plist", u"d", u"@/Viewer.app/Contents/MacOS/ViewerAgent" },
                { Kind::LaunchAgentSystem, u"s.plist", u"s", u"@/Viewer.app/Contents/MacOS/ViewerAgent" },
                { Kind::LaunchAgentUser, u"u.plist", u"u", u"@/Viewer.app/Contents/MacOS/ViewerAgent" } } },
        { "DamagedAndWrongShapesAddNothing",
            { { Kind::LaunchDaemon,
                  u"truncated.plist",
                  {},
                  QByteArray("<?xml version=\"1.0\"?><plist><dict><key>Program</key><string>@/Viewer.app/x") },
                { Kind::LaunchDaemon, u"garbage.plist", {}, QByteArray("bplist00\x01\x02garbage@/Viewer.app/x") },
                { Kind::LaunchDaemon,
                    u"array.plist",
                    {},
                    QByteArray("<plist><array><string>@/Viewer.app/x</string></array></plist>") },
                { Kind::LaunchDaemon,
                    u"mixed.plist",
                    { { u"ProgramArguments"_s, QVariantList { kAgent, qint64(1) } } } },
                { Kind::LaunchDaemon, u"number.plist", { { u"Program"_s, qint64(3) } } },
                { Kind::LaunchDaemon, u"empty.plist", {} } },
            u"@/Viewer.app",
            {} },
    };
}

// gtest makes a new fixture for each row, so files written for one case are not there for the
// next.
class HelperToolScannerTest : public testing::TestWithParam<Case>
{
protected:
    // The checks here are EXPECT, because gtest's ASSERT macros work only in functions that return
    // void.
    QString write(const PlistFile &file) const
    {
        const QString folder = folderOf(file.kind);
        // This also succeeds when the folder exists, which cases with several files of one kind
        // rely on.
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString path = folder + u'/' + QString::fromUtf16(file.name);
        if (file.raw) {
            // replace() changes the array in place, so it works on a copy and the shared parameter
            // stays as it was.
            EXPECT_TRUE(TreeFiles::writeFile(
                path, QByteArray(*file.raw).replace('@', PlatformPaths::applicationsFolder().toUtf8())));
        } else {
            // Values are expanded one key at a time, since expand() returns a map unchanged. Keys
            // are written as they are.
            QVariantMap plist;
            for (auto it = file.plist.cbegin(); it != file.plist.cend(); ++it)
                plist.insert(it.key(), expand(it.value()));
            EXPECT_TRUE(PropertyList::writeFile(path, plist, PropertyList::Format::Xml));
        }
        return path;
    }

    TempHome m_home;
    AppSystemRoot m_root;
};

TEST_P(HelperToolScannerTest, ReferencesIntoTheBundle)
{
    const Case &c = GetParam();
    // All files have to be on disk before the scan below.
    for (const PlistFile &file : c.files)
        write(file);
    std::vector<HelperToolReference> expected;
    // Expected paths are made with the same folderOf() and expand() as the files, so both sides
    // share the same roots.
    for (const Expected &e : c.expected)
        expected.push_back({ folderOf(e.kind) + u'/' + QString::fromUtf16(e.name),
            QString::fromUtf16(e.label),
            expand(QString::fromUtf16(e.programPath)).toString(),
            e.kind });
    const HelperScanReport report = HelperToolScanner::scan(expand(QString::fromUtf16(c.app)).toString());
    EXPECT_EQ(report.references, expected);
    // Only a reference found in the helper tools folder makes this true. Among the rows, that
    // happens in EverySourceInItsOrder alone, and every other row checks for false.
    EXPECT_EQ(report.hasPrivilegedHelper(), std::any_of(expected.cbegin(), expected.cend(), [](const auto &r) {
        return r.kind == Kind::PrivilegedHelper;
    }));
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, HelperToolScannerTest, testing::ValuesIn(cases()), [](const testing::TestParamInfo<Case> &info) {
        return std::string(info.param.name);
    });

TEST(HelperToolScannerFilesTest, FifosAndLinksAreNoTroubleAndALinkedBundlePathMatchesNothing)
{
    TempHome home;
    AppSystemRoot root;
    const QString agents = PlatformPaths::launchAgentsFolder();
    ASSERT_TRUE(QDir().mkpath(agents));
    const QString apps = PlatformPaths::applicationsFolder();
    // Opening a FIFO to read normally blocks until a writer comes, and none does here. A scanner
    // that simply opened each listed name would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(agents + u"/fifo.plist"_s).constData(), 0644), 0);
    const QVariantMap job { { u"Label"_s, u"linked"_s },
        { u"Program"_s, apps + u"/Viewer.app/Contents/MacOS/agent"_s } };
    // The job lies outside the launchd folders and is reached only through the link. It is in the
    // binary format, while the table's cases use XML.
    const QString real = home.file(u"real-job.plist"_s);
    ASSERT_TRUE(PropertyList::writeFile(real, job, PropertyList::Format::Binary));
    ASSERT_TRUE(TreeFiles::makeLink(real, agents + u"/linked.plist"_s));
    // The bundle itself is never created here: the job's path is enough for a match.
    ASSERT_TRUE(TreeFiles::makeLink(apps + u"/Viewer.app"_s, apps + u"/Shortcut.app"_s));
    const HelperScanReport report = HelperToolScanner::scan(apps + u"/Viewer.app"_s);
    // This has to stop the test when it fails, because front() on an empty vector is undefined.
    ASSERT_EQ(report.references.size(), 1u);
    // The path reported is the link in the launchd folder, not the file it leads to.
    EXPECT_EQ(report.references.front().plistPath, agents + u"/linked.plist"_s);
    // The bundle path is compared as given, without following the link. The job names Viewer.app,
    // so asking for Shortcut.app finds nothing.
    EXPECT_TRUE(HelperToolScanner::scan(apps + u"/Shortcut.app"_s).references.empty());
    // The listing goes by name alone and so includes the FIFO; leaving it out is up to the scan.
    // Sets are compared because the order of the listing is not promised.
    const QStringList files = HelperToolScanner::plistFiles(agents);
    EXPECT_EQ(QSet<QString>(files.cbegin(), files.cend()),
        (QSet<QString> { agents + u"/fifo.plist"_s, agents + u"/linked.plist"_s }));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(HelperToolScanner::plistFiles(home.file(u"nowhere"_s)).isEmpty());
}

// No launchd folder is made here, so the scan must take missing folders as holding no jobs.
TEST(HelperToolScannerFilesTest, OnThisSystemWithoutLaunchdFoldersTheReportIsEmpty)
{
    TempHome home;
    AppSystemRoot root;
    EXPECT_TRUE(HelperToolScanner::scan(PlatformPaths::applicationsFolder() + u"/Viewer.app"_s).references.empty());
}

TEST(HelperToolReferenceTest, JsonKeepsTheFourKeysAndReadsNewerKindsAsUnknown)
{
    const HelperToolReference reference {
        u"/Library/LaunchDaemons/d.plist"_s, u"d"_s, u"/Applications/V.app/x"_s, Kind::LaunchDaemon
    };
    const nlohmann::json json = reference;
    // JSON objects compare without regard to key order, so this fixes the four keys and their
    // values but not the layout.
    EXPECT_EQ(json, nlohmann::json::parse(R"({"plistPath":"/Library/LaunchDaemons/d.plist","label":"d",
        "programPath":"/Applications/V.app/x","kind":"launchDaemon"})"));
    EXPECT_EQ(json.get<HelperToolReference>(), reference);
    nlohmann::json newer = json;
    // A kind this code does not know still gives a reference, marked Unknown, so one new value
    // does not make the rest unreadable.
    newer["kind"] = "loginItem";
    EXPECT_EQ(newer.get<HelperToolReference>().kind, Kind::Unknown);
    // A missing key is treated more strictly than an unknown kind: reading throws.
    newer.erase("label");
    EXPECT_THROW((void)newer.get<HelperToolReference>(), nlohmann::json::exception);
    // The stored spelling is "launchDaemon", and the lookup heeds case. It answers with no value
    // here, not with Unknown.
    EXPECT_EQ(HelperToolReference::kindFromRawValue(u"LaunchDaemon"_s), std::nullopt);
}

} // namespace
