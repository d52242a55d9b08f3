/*
 * Runs CloudRoots against a script in a temporary home and checks how its tab-separated output
 * becomes a list of labels and paths, and when a refresh publishes that list. The table cases and
 * the timing tests write small bash scripts with writeScript, while the folder cases install the
 * real service script through ScriptHarness. refreshed() starts a refresh and keeps the event loop
 * running until it ends, so the list, its time and the change signal can be checked right after
 * it. The last two tests take the same listing through the command line tool.
 */
#include "Cloud/CloudRoots.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "CloudFixtures.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"
#include "Support/VelmoraToolRun.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kCloudRootsWaitMs = 30000;

// What one stand-in ~/.velmora/velmora.sh prints, and the list a refresh publishes from it.
struct RootsCase {
    const char *name;
    // A doubled backslash reaches bash as a single one, so it is bash's printf that makes the tab
    // or newline.
    QByteArray body; // bash; empty: no script at all
    // A script that fails, is missing or prints bad UTF-8 still publishes, if need be an empty
    // list. Running past the time limit is the case here that leaves the earlier list in place.
    bool published; // whether the refresh publishes a list (and its time)
    // Not read when published is false: the test then compares with the earlier list.
    std::vector<CloudRoot> expected;
};

const QByteArray kTab = "\t";

// Leading tabs are dropped, the next tab ends the label, and the rest of the line is the path,
// further tabs included. So "\ta\tb" gives a and b, while "a\t\tb" gives a and "\tb". A line left
// without a label or a path is skipped: "\tB\t" loses its first tab and then has an empty path.
// One line that is not UTF-8 empties the whole list, good lines included.
const RootsCase kRootsCases[] = {
    { "OneLabelAndPath",
        "printf 'iCloud Drive\\t/home/u/Library/Mobile Documents/com~apple~CloudDocs\\n'",
        true,
        { { u"iCloud Drive"_s, u"/home/u/Library/Mobile Documents/com~apple~CloudDocs"_s } } },
    { "LineWithoutTabIgnored", "printf 'no tab here\\nA\\t/a\\n'", true, { { u"A"_s, u"/a"_s } } },
    { "TrailingTabIgnored", "printf 'A\\t\\nB\\t/b\\n'", true, { { u"B"_s, u"/b"_s } } },
    { "LeadingTabAndOneFieldIgnored", "printf '\\tA\\n\\tB\\t\\n'", true, {} },
    { "FurtherTabsStayInThePath", "printf 'a\\tb\\tc\\n'", true, { { u"a"_s, u"b\tc"_s } } },
    { "DoubleTabStartsThePath", "printf 'a\\t\\tb\\n'", true, { { u"a"_s, u"\tb"_s } } },
    { "LeadingTabSkipped", "printf '\\ta\\tb\\n'", true, { { u"a"_s, u"b"_s } } },
    { "BlankLinesSkippedOrderKept",
        "printf '\\nZ\\t/z\\n\\n\\nA\\t/a\\n\\n'",
        true,
        { { u"Z"_s, u"/z"_s }, { u"A"_s, u"/a"_s } } },
    { "FailingScriptStillCounts", "printf 'A\\t/a\\n'; exit 3", true, { { u"A"_s, u"/a"_s } } },
    { "NoTrimming", "printf ' A \\t /a \\n'", true, { { u" A "_s, u" /a "_s } } },
    { "QuotesAndNonAscii",
        "printf '\"Dröp\" -box\\t/home/u/-x \"y\"\\n'",
        true,
        { { u"\"Dröp\" -box"_s, u"/home/u/-x \"y\""_s } } },
    { "StandardErrorIsNotRead",
        "echo 'E\\t/e' >&2; head -c 200000 /dev/zero | tr '\\0' x >&2; printf 'A\\t/a\\n'",
        true,
        { { u"A"_s, u"/a"_s } } },
    { "NotUtf8GivesEmpty", "printf 'A\\t/a\\nB\\t/\\xff\\xfe\\n'", true, {} },
    { "NothingPrinted", "exit 0", true, {} },
    { "MissingScript", "", true, {} },
    // 8 s at the test's time scale of 0.05 is 0.4 s.
    { "PastTheTimeLimit", "printf 'A\\t/a\\n'; exec sleep 30", false, {} },
};

class CloudRootsCaseTest : public ::testing::TestWithParam<RootsCase>
{
protected:
    TempHome m_home;
    ScopedEnvironment m_environment;
};

// Refreshes `roots` and waits until it has ended.
bool refreshed(CloudRoots &roots)
{
    // qWaitFor handles events while it waits, which QFuture::waitForFinished would not do. The
    // result is false if the refresh is still running at the limit.
    const QFuture<void> done = roots.refresh();
    return QTest::qWaitFor([&done] { return done.isFinished(); }, kCloudRootsWaitMs);
}

void writeScript(const TempHome &home, const QByteArray &body)
{
    const QString path = home.file(u".velmora/velmora.sh"_s);
    QDir().mkpath(QFileInfo(path).path());
    // The guard exits before the body runs unless the first argument is list-cloud-roots, so a
    // call with another argument yields none of the expected rows. A failed ASSERT here ends just
    // this helper, and the calling test goes on.
    ASSERT_TRUE(TreeFiles::writeFile(path, "[ \"$1\" = list-cloud-roots ] || exit 64\n" + body + "\n"));
}

} // namespace

TEST_P(CloudRootsCaseTest, PublishesWhatTheScriptPrints)
{
    const RootsCase &c = GetParam();
    m_environment.set("VELMORA_TEST_TIME_SCALE", u"0.05"_s);
    // An earlier list, so that a refresh that publishes nothing shows.
    writeScript(m_home, "printf 'Earlier\\t/earlier\\n'");
    CloudRoots roots;
    ASSERT_TRUE(refreshed(roots));
    ASSERT_TRUE(roots.lastRefresh());
    const QDateTime earlierTime = *roots.lastRefresh();
    const std::vector<CloudRoot> earlier = roots.roots();

    // An empty body means no file at all, not an empty script. The removal also confirms that
    // scriptPath() names the file writeScript made.
    if (c.body.isEmpty())
        ASSERT_TRUE(QFile::remove(CloudRoots::scriptPath()));
    else
        writeScript(m_home, c.body);
    // Attached after the first refresh, so the count covers the second one alone.
    QSignalSpy changed(&roots, &CloudRoots::rootsChanged);
    QTest::qWait(5); // a later publication has a later time
    ASSERT_TRUE(refreshed(roots));
    if (c.published) {
        EXPECT_EQ(roots.roots(), c.expected);
        ASSERT_TRUE(roots.lastRefresh());
        EXPECT_GT(*roots.lastRefresh(), earlierTime);
        EXPECT_EQ(changed.count(), 1);
    } else {
        // With nothing published, list, time and signal count must all be untouched; a new time
        // beside the old list would be wrong too.
        EXPECT_EQ(roots.roots(), earlier);
        EXPECT_EQ(roots.lastRefresh(), earlierTime);
        EXPECT_EQ(changed.count(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Script, CloudRootsCaseTest, ::testing::ValuesIn(kRootsCases), caseName<RootsCase>);

TEST(CloudRootsTest, TheTimeLimitEndsTheScriptAndItsListIsNotPublished)
{
    TempHome home;
    const QString pidFile = home.file(u"script.pid"_s);
    // The exec makes sleep take over the shell's process, so the number written from $$ still
    // names what is running when the limit strikes. Without it sleep would be a child, and its
    // survival would go unnoticed.
    writeScript(home, "echo $$ > \"$HOME/script.pid\"; printf 'A\\t/a\\n'; exec sleep 30");
    // The row is printed well before the 300 ms are over, yet the result is absent: partial output
    // does not count as a list.
    const auto listed = CloudRoots::listCloudRoots(CloudRoots::scriptPath(), std::chrono::milliseconds(300));
    EXPECT_FALSE(listed);
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString pid = QString::fromLatin1(file.readAll().trimmed());
    // An entry in /proc stays until the ended process has been reaped, so this waits for that as
    // well. Were the number empty, the path would be /proc/ itself and the wait would fail.
    EXPECT_TRUE(QTest::qWaitFor([&pid] { return !QFileInfo::exists(u"/proc/"_s + pid); }, kCloudRootsWaitMs))
        << "the script was left running";
}

TEST(CloudRootsTest, OverlappingRefreshesTheLastToEndWins)
{
    TempHome home;
    // The first call waits for a go file, the second answers at once.
    writeScript(home,
        "if mkdir \"$HOME/first\" 2>/dev/null; then\n"
        "  while [ ! -e \"$HOME/go\" ]; do sleep 0.02; done; printf 'Slow\\t/slow\\n'\n"
        "else printf 'Quick\\t/quick\\n'; fi");
    CloudRoots roots;
    const QFuture<void> slow = roots.refresh();
    // mkdir succeeds for one caller only, so the folder shows that the first script has taken the
    // slow part. If the second refresh started sooner, it could take that part itself and wait for
    // a go file that is not written yet.
    ASSERT_TRUE(QTest::qWaitFor([&home] { return QFileInfo::exists(home.file(u"first"_s)); }, kCloudRootsWaitMs));
    ASSERT_TRUE(refreshed(roots));
    EXPECT_EQ(roots.roots(), (std::vector<CloudRoot> { { u"Quick"_s, u"/quick"_s } }));
    ASSERT_TRUE(TreeFiles::writeFile(home.file(u"go"_s), ""));
    ASSERT_TRUE(QTest::qWaitFor([&slow] { return slow.isFinished(); }, kCloudRootsWaitMs));
    // The refresh that started first ended last, and its list replaces the newer one: the order of
    // ending decides, not the order of starting.
    EXPECT_EQ(roots.roots(), (std::vector<CloudRoot> { { u"Slow"_s, u"/slow"_s } }));
}

namespace
{

// The real service script in the home over the folders a user has; the records hold the
// home written out.
struct FoldersCase {
    const char *name;
    QStringList folders; // made in the home
    // The home differs for each test, so the test puts its path in front when it builds the
    // expected list.
    std::vector<std::pair<QString, QString>> expected; // label, path inside the home
};

const QString kICloud = u"Library/Mobile Documents/com~apple~CloudDocs"_s;

// A plain Documents folder gives no row; it gets one when the iCloud folder holds a Documents too.
// For the providers in the table the part after the dash goes into brackets, so Box-team becomes
// "Box (team)", but Dropbox-Team is just "Dropbox". Other names stay whole. The folders are made
// out of order on purpose of the check: rows follow the names, with a quote sorting before a dash
// and a dash before letters.
const FoldersCase kFoldersCases[] = {
    { "NoCloudFolders", { u"Documents"_s }, {} },
    { "AnEmptyCloudStorageFolder", { u"Library/CloudStorage"_s }, {} },
    { "ICloudDriveWithItsDocumentsAndDesktop",
        { kICloud + u"/Documents"_s, kICloud + u"/Desktop"_s, u"Documents"_s, u"Desktop"_s },
        { { u"iCloud Drive"_s, kICloud },
            { u"iCloud · ~/Documents"_s, u"Documents"_s },
            { u"iCloud · ~/Desktop"_s, u"Desktop"_s } } },
    { "ProvidersInNameOrder",
        { u"Library/CloudStorage/OneDrive-Work"_s,
            u"Library/CloudStorage/Box-team"_s,
            u"Library/CloudStorage/GoogleDrive-a.person@example.com"_s,
            u"Library/CloudStorage/Dropbox-Team"_s,
            u"Library/CloudStorage/Nextcloud"_s },
        { { u"Box (team)"_s, u"Library/CloudStorage/Box-team"_s },
            { u"Dropbox"_s, u"Library/CloudStorage/Dropbox-Team"_s },
            { u"Google Drive (a.person@example.com)"_s, u"Library/CloudStorage/GoogleDrive-a.person@example.com"_s },
            { u"Nextcloud"_s, u"Library/CloudStorage/Nextcloud"_s },
            { u"OneDrive (Work)"_s, u"Library/CloudStorage/OneDrive-Work"_s } } },
    { "OddFolderNamesStayWhole",
        { u"Library/CloudStorage/-dash"_s,
            u"Library/CloudStorage/\"quoted\" 'twice'"_s,
            u"Library/CloudStorage/naïve ü 100%"_s },
        { { u"\"quoted\" 'twice'"_s, u"Library/CloudStorage/\"quoted\" 'twice'"_s },
            { u"-dash"_s, u"Library/CloudStorage/-dash"_s },
            { u"naïve ü 100%"_s, u"Library/CloudStorage/naïve ü 100%"_s } } },
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FoldersCase; otherwise a failing case would be printed as raw bytes.
void PrintTo(const FoldersCase &c, std::ostream *os)
{
    *os << c.name;
}

class CloudRootsFoldersTest : public ::testing::TestWithParam<FoldersCase>
{
};

} // namespace

TEST_P(CloudRootsFoldersTest, TheServiceScriptListsThem)
{
    const FoldersCase &c = GetParam();
    TempHome home;
    ScopedEnvironment environment;
    ScriptHarness script(home);
    ASSERT_TRUE(script.installForApplication(environment));
    for (const QString &folder : c.folders)
        ASSERT_TRUE(QDir().mkpath(home.file(folder)));
    CloudRoots roots;
    ASSERT_TRUE(refreshed(roots));
    std::vector<CloudRoot> expected;
    for (const auto &[label, path] : c.expected)
        expected.push_back({ label, home.file(path) });
    EXPECT_EQ(roots.roots(), expected);
    // Holds for the cases without any cloud folder too: an empty list is a publication and sets
    // the time.
    EXPECT_TRUE(roots.lastRefresh());
}

INSTANTIATE_TEST_SUITE_P(RealScript, CloudRootsFoldersTest, ::testing::ValuesIn(kFoldersCases), caseName<FoldersCase>);

// The real service script in the home, and the provider folders a user has.
TEST(CloudRootsTest, TheServiceScriptsFoldersAsTheToolPrintsThem)
{
    TempHome home;
    ScopedEnvironment environment;
    ScriptHarness script(home);
    ASSERT_TRUE(script.installForApplication(environment));
    QDir().mkpath(home.file(u"Library/CloudStorage/Dropbox"_s));
    QDir().mkpath(home.file(u"Library/CloudStorage/GoogleDrive-me@example.com"_s));

    const VelmoraToolRun run = runVelmoraTool(u"cloud-roots"_s, {});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString cs = home.file(u"Library/CloudStorage/"_s);
    // The tool prints a row in the script's own form: label, tab, full path, newline.
    EXPECT_EQ(QString::fromUtf8(run.out),
        u"Dropbox\t"_s + cs + u"Dropbox\nGoogle Drive (me@example.com)\t"_s + cs + u"GoogleDrive-me@example.com\n"_s);
}

TEST(CloudRootsTest, TheToolFailsWhenTheListingIsAbsent)
{
    TempHome home;
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.05"_s);
    // The row comes out at once but the script then outlasts the scaled limit, so the tool has no
    // list: it exits with 1 and must not print the partial row.
    writeScript(home, "printf 'A\\t/a\\n'; exec sleep 30");
    const VelmoraToolRun run = runVelmoraTool(u"cloud-roots"_s, {});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();

    // A listing that succeeds with no rows is different from an absent one: the output is empty in
    // both, and the exit code alone tells them apart.
    writeScript(home, "exit 0");
    const VelmoraToolRun empty = runVelmoraTool(u"cloud-roots"_s, {});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_TRUE(empty.out.isEmpty());
}
