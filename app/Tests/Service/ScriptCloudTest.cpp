// Cloud roots, the eviction tool table, the support probe, the worker's circuit breaker and optimize-cloud.
// This system offers no eviction; fake tools stand in for a platform that does.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "Service/ScriptFiles.h"
#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// Answers like a tool that can evict. Called bare, it prints a usage text with an indented evict
// line and exits 64 before anything is logged. Called with arguments, it appends them to
// tool-calls and exits with FAKE_EVICT_STATUS, or 0 if that is unset. The log therefore holds real
// requests but not the support probe, so tests can count evictions in it.
const QString kEvictingTool =
    uR"(if [ $# -eq 0 ]; then echo "usage: fileproviderctl <command>"; echo "  evict <path>"; exit 64; fi
echo "$*" >>"$HOME/tool-calls"
exit ${FAKE_EVICT_STATUS:-0})"_s;

// Works on folders made under the test's home: dir() and box() create them, and the tests build
// the expected output from the paths these return.
class CloudTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        m_script.writeConfig(u"RULES=()\n"_s);
    }
    // Creates the folder with any missing parents and returns its path, so it serves both as setup
    // and as the expected value.
    QString dir(const QString &relative)
    {
        const QString path = m_home.file(relative);
        QDir().mkpath(path);
        return path;
    }
    // The part after the dash becomes the label's suffix: this folder is listed as "Box (me)".
    QString box()
    {
        return dir(u"Library/CloudStorage/Box-me"_s);
    }
    // Output without the two clock lines, which differ between runs.
    static QString withoutTimes(QString text)
    {
        // Each match includes its newline, so the whole line goes and no blank one is left to
        // upset a comparison.
        return text.remove(QRegularExpression(u"(Started|Finished): [0-9: -]+\n"_s));
    }
};

} // namespace

TEST_F(CloudTest, RootsAreListedInOrderWithTheirLabels)
{
    // The iCloud tree comes first. Its Documents and Desktop folders are reported under the home,
    // as ~/Documents and ~/Desktop, not by their place inside the tree.
    const QString icloud = dir(u"Library/Mobile Documents/com~apple~CloudDocs"_s);
    dir(u"Library/Mobile Documents/com~apple~CloudDocs/Documents"_s);
    dir(u"Library/Mobile Documents/com~apple~CloudDocs/Desktop"_s);
    // Created out of alphabetical order, while the expected list is sorted by folder name, so
    // creation order cannot make the test pass. The names also cover the label forms:
    // "OneDrive-Work" gives "OneDrive (Work)", "Dropbox-Team" gives plain "Dropbox", and
    // "Nextcloud", with no dash, stays as it is.
    for (const char *name : { "OneDrive-Work", "Box-team", "GoogleDrive-a.person", "Dropbox-Team", "Nextcloud" })
        dir(u"Library/CloudStorage/"_s + QString::fromLatin1(name));
    // A plain file beside the provider folders must not be listed as a root.
    ScriptFiles::write(m_home.file(u"Library/CloudStorage/loose-file"_s), 10);
    const QString cs = m_home.file(u"Library/CloudStorage/"_s);
    const auto result = m_script.run({ u"list-cloud-roots"_s });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output,
        u"iCloud Drive\t"_s + icloud + u"\niCloud · ~/Documents\t"_s + m_home.file(u"Documents"_s)
            + u"\niCloud · ~/Desktop\t"_s + m_home.file(u"Desktop"_s) + u"\nBox (team)\t"_s + cs
            + u"Box-team\nDropbox\t"_s + cs + u"Dropbox-Team\nGoogle Drive (a.person)\t"_s + cs
            + u"GoogleDrive-a.person\nNextcloud\t"_s + cs + u"Nextcloud\nOneDrive (Work)\t"_s + cs
            + u"OneDrive-Work\n"_s);
}


// The Linux clients' folders follow the macOS ones: for each client the folders its own settings
// name, then its default folder, each listed once and only while it is a folder.
TEST_F(CloudTest, LinuxSyncClientFoldersFollowFromTheirSettingsAndDefaults)
{
    const QString boxRoot = box();
    const QString dropbox = dir(u"Dropbox"_s);
    const QString team = dir(u"Team Files"_s);
    const QString nextcloud = dir(u"Nextcloud"_s);
    const QString work = dir(u"cloud/work"_s);
    const QString oneDrive = dir(u"Sync/One"_s);
    const QString mega = dir(u"MEGA"_s);
    // Begins with a client's name but is no default folder and is named in no settings, so it must
    // stay out of the list.
    dir(u"Seafile-not-default"_s);
    ScriptFiles::write(m_home.file(u"pCloudDrive"_s), 10); // a file, not a folder
    // Each text mixes usable entries with ones to pass over: a path that is a number, a relative
    // localPath and a commented-out sync_dir. The OneDrive entry also needs its "~" turned into
    // the home folder.
    const struct {
        const char *path;
        QString text;
    } settings[] = {
        { ".dropbox/info.json",
            u"{\"personal\": {\"path\": \""_s + dropbox + u"\"}, \"business\": {\"path\": \""_s + team
                + u"\"}, \"broken\": {\"path\": 3}}"_s },
        // A second account's folder, then the default one with a trailing slash (listed once).
        { ".config/Nextcloud/nextcloud.cfg",
            u"[Accounts]\n0\\Folders\\1\\localPath="_s + work + u"\n1\\FoldersWithPlaceholders\\2\\localPath="_s
                + nextcloud + u"/\n0\\Folders\\3\\localPath=relative/x\n"_s },
        { ".config/onedrive/config", u"# sync_dir = \"~/Elsewhere\"\nsync_dir = \"~/Sync/One\"\n"_s },
    };
    for (const auto &setting : settings) {
        const QString path = m_home.file(QString::fromLatin1(setting.path));
        QDir().mkpath(QFileInfo(path).path());
        // The file is closed, and so flushed, when it goes out of scope at the end of each pass,
        // before the script runs and reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(setting.text.toUtf8()) > 0);
    }
    const auto result = m_script.run({ u"list-cloud-roots"_s });
    EXPECT_EQ(result.status, 0);
    // The personal Dropbox path is also the default folder. It appears once, after the business
    // folder, although the settings name it first. MEGA has no settings here and is found by its
    // default folder alone.
    EXPECT_EQ(result.output,
        u"Box (me)\t"_s + boxRoot + u"\nDropbox\t"_s + team + u"\nDropbox\t"_s + dropbox + u"\nNextcloud\t"_s + work
            + u"\nNextcloud\t"_s + nextcloud + u"\nOneDrive\t"_s + oneDrive + u"\nMEGA\t"_s + mega + u"\n"_s);
}
TEST_F(CloudTest, UsageListsTheRootsWithLabelsPaddedByCharacters)
{
    // With no cloud folder made yet, the usage text ends right after the heading, and the status
    // is 2 all the same.
    auto usage = m_script.run({ u"optimize-cloud"_s });
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(
        usage.output, u"usage: velmora optimize-cloud <cloud-root-path>\n\nAvailable cloud roots on this Mac:\n"_s);

    dir(u"Library/Mobile Documents/com~apple~CloudDocs/Documents"_s);
    usage = m_script.run({ u"optimize-icloud"_s });
    EXPECT_EQ(usage.status, 2);
    // The label has 20 characters, so it gets 10 spaces of padding and then the separating one.
    // Its "·" takes two bytes in UTF-8; padding counted in bytes would come out one space short.
    EXPECT_TRUE(usage.output.endsWith(
        u"  • "_s + u"iCloud · ~/Documents"_s.leftJustified(30) + u' ' + m_home.file(u"Documents"_s) + u'\n'))
        << usage.output.toStdString();
}

TEST_F(CloudTest, ExitStatusesOfOptimizeCloud)
{
    const QString file = ScriptFiles::write(m_home.file(u"plain.txt"_s), 10);
    const QString downloads = dir(u"Downloads"_s);
    const QString root = box();
    const QString docs = dir(u"Documents"_s);

    // The tail is the expected end of the output, except for status 3, where it may stand
    // anywhere.
    struct Case {
        const char *name;
        QString root;
        bool withTool;
        int status;
        QString tail;
    };
    // The rows also fix the order of the checks. A missing folder without a tool gives 2, so the
    // directory test precedes the tool test. Downloads without a tool gives 3, not 4, so the tool
    // test precedes the question whether the folder is in a cloud tree. Documents gives 4 because
    // iCloud holds no Documents folder here.
    const Case cases[] = {
        { "File", file, false, 2, u"ERR: not a directory: "_s + file + u'\n' },
        { "Missing", m_home.file(u"nope"_s), false, 2, u"ERR: not a directory: "_s + m_home.file(u"nope"_s) + u'\n' },
        { "NotCloudNoTool",
            downloads,
            false,
            3,
            u"ERR: no eviction tool available for "_s + downloads
                + u"\n     Cloud-file eviction is not available on this system: it has no\n"
                  "     cloud-only placeholder files and no tool that drops a synced file's\n"
                  "     local copy while keeping it in the cloud. Nothing was changed.\n"_s },
        { "CloudRootNoTool", root, false, 3, u"ERR: no eviction tool available for "_s + root + u'\n' },
        { "DocumentsWithoutICloud",
            docs,
            true,
            4,
            u"Eviction tool: fileproviderctl\nERR: "_s + docs
                + u" is not under any cloud storage tree — nothing to optimise.\n"_s },
        { "Done", root, true, 0, u"Local space freed: 0 MB (0 bytes)\n\n"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one harness, so each sets its own tool state instead of relying on the
        // order of the table.
        if (c.withTool)
            m_script.fakeTool(u"FILEPROVIDERCTL"_s, kEvictingTool);
        else
            m_script.setEnv(u"VL_FILEPROVIDERCTL"_s, QString());
        const auto result = m_script.run({ u"optimize-cloud"_s, c.root });
        EXPECT_EQ(result.status, c.status) << result.output.toStdString();
        // The heading and its rule of 40 dashes are expected before errors too, not just before a
        // successful walk.
        EXPECT_TRUE(result.output.startsWith(
            u"Optimising cloud storage locally — walking: "_s + c.root + u'\n' + QString(40, u'-') + u'\n'))
            << result.output.toStdString();
        // The explanation follows the ERR line, and the CloudRootNoTool row names only that first
        // line, so an end-of-output match would not fit it.
        if (c.status == 3)
            EXPECT_TRUE(result.output.contains(c.tail)) << result.output.toStdString();
        else
            EXPECT_TRUE(result.output.endsWith(c.tail)) << result.output.toStdString();
        // The older command name must act the same. Running twice is harmless to the comparison
        // because the Box folder is empty and the totals stay at zero.
        const auto alias = m_script.run({ u"optimize-icloud"_s, c.root });
        EXPECT_EQ(alias.status, result.status);
        EXPECT_EQ(withoutTimes(alias.output), withoutTimes(result.output));
    }
}

TEST_F(CloudTest, EvictsFilesAndCountsPlaceholders)
{
    const QString root = box();
    // 3 << 20 is 3145728 bytes. With the 1000 bytes of b.bin the total is 3146728, which is
    // reported as 3 MB, the remainder dropped.
    const QString a = ScriptFiles::write(root + u"/a.bin"_s, 3 << 20);
    ScriptFiles::write(root + u"/sub/b.bin"_s, 1000);
    ScriptFiles::write(root + u"/sub/placeholder"_s, 0);
    m_script.fakeTool(u"FILEPROVIDERCTL"_s, kEvictingTool);
    const auto result = m_script.run({ u"optimize-cloud"_s, root });
    EXPECT_EQ(result.status, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(u"\nEviction tool: fileproviderctl\nStarted: "_s));
    EXPECT_TRUE(result.output.contains(u"evicted: "_s + a + u" (3145728 bytes)\n"_s)) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(u"\nEvicted:           2 files\nAlready cloud-only: 1 files\n"
                                       "Skipped (in use):  0 files\nSkipped (other):   0 files\n"
                                       "Local space freed: 3 MB (3146728 bytes)\n\n"
                                       "All files remain in the cloud and re-download on demand when opened.\n"_s))
        << result.output.toStdString();
    // Two requests for three files: the zero-byte placeholder is counted as cloud-only without
    // being handed to the tool.
    EXPECT_EQ(m_script.readFile(m_home.file(u"tool-calls"_s)).count(u"evict "_s), 2);
    EXPECT_TRUE(QFile::exists(m_script.statePath(u"status.json"_s)));
}

TEST_F(CloudTest, OnlyPlaceholdersLeaveNothingToEvict)
{
    // With nothing but zero-byte files the run still succeeds, but it closes with its own message.
    const QString root = box();
    ScriptFiles::write(root + u"/p1"_s, 0);
    ScriptFiles::write(root + u"/p2"_s, 0);
    m_script.fakeTool(u"FILEPROVIDERCTL"_s, kEvictingTool);
    const auto result = m_script.run({ u"optimize-cloud"_s, root });
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(
        result.output.endsWith(u"Nothing to evict — every file under "_s + root + u" is already cloud-only.\n"_s))
        << result.output.toStdString();
}

TEST_F(CloudTest, AToolWithoutEvictIsProbedOnceAndTouchesNoFile)
{
    const QString root = box();
    ScriptFiles::write(root + u"/a"_s, 100);
    // "evictable-list" starts with "evict" but is another subcommand, so a loose text match would
    // wrongly accept this tool. Unlike kEvictingTool, this one logs bare calls too, so a single
    // "called" proves one probe and no call for the file.
    m_script.fakeTool(u"FILEPROVIDERCTL"_s,
        u"echo called >>\"$HOME/tool-calls\"; echo 'usage: fileproviderctl dump | check'; echo '  evictable-list'; exit 64"_s);
    const auto result = m_script.run({ u"optimize-cloud"_s, root });
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.output.contains(u"skip ("_s + root
        + u"): fileproviderctl does not advertise an 'evict' subcommand on this macOS version.\n"
          "  → To evict manually, right-click the folder in Finder and choose Remove Download.\n"_s))
        << result.output.toStdString();
    EXPECT_EQ(m_script.readFile(m_home.file(u"tool-calls"_s)), u"called\n"_s);
}

TEST_F(CloudTest, TheSupportStateCanBePresetAndAnUnknownToolFails)
{
    const QString root = box();
    ScriptFiles::write(root + u"/a"_s, 100);
    m_script.fakeTool(u"FILEPROVIDERCTL"_s, kEvictingTool);
    m_script.setEnv(u"EVICT_FPCTL_SUPPORTED"_s, u"no"_s);
    // A preset "no" survives the probe, and the request returns 99 without reaching the tool. An
    // unknown tool name returns 1. Only the last request, made after the state is set to "yes",
    // appears in the log.
    const auto result = m_script.eval(uR"(probe_eviction_support
evict_one_file fileproviderctl "$HOME/x"; echo "preset=$?"
evict_one_file rclone "$HOME/x"; echo "other=$?"
_EVICT_FPCTL_SUPPORTED=yes
evict_one_file fileproviderctl "$HOME/x"; echo "yes=$?")"_s);
    EXPECT_EQ(result.output, u"preset=99\nother=1\nyes=0\n"_s);
    EXPECT_EQ(m_script.readFile(m_home.file(u"tool-calls"_s)), u"evict "_s + m_home.file(u"x"_s) + u'\n');
}

// Every eviction is refused; a fake lsof reports the Nth file it is asked about as open.
struct BreakerCase {
    const char *name;
    int files;
    // Counted from 1, in the order in which lsof is asked.
    int openAt; // 0: none
    bool trips;
    // Expected "Skipped (other)" count; the file that is in use is not part of it.
    int refused;
    // GoogleTest finds this by argument-dependent lookup and shows the case name in messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const BreakerCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class BreakerTest : public ScriptCaseTest<BreakerCase>
{
};

TEST_P(BreakerTest, EndsTheRootAfterTheLimitOfFailuresInARow)
{
    const BreakerCase &c = GetParam();
    m_script.writeConfig(u"CLOUD_EVICT_FAIL_BREAKER_LIMIT=10\n"_s);
    const QString root = m_home.file(u"Library/CloudStorage/OneDrive-Work"_s);
    for (int i = 0; i < c.files; ++i)
        ScriptFiles::write(root + u"/f"_s + QString::number(i), 100);
    m_script.fakeTool(u"FILEPROVIDERCTL"_s, kEvictingTool);
    // Affects requests with arguments only. The bare probe exits 64 before the status is read, so
    // the tool still counts as able to evict.
    m_script.setEnv(u"FAKE_EVICT_STATUS"_s, u"1"_s);
    // Each call is a new process, so the count is kept in a file. It starts at 1, which is why an
    // openAt of 0 never matches.
    m_script.fakeTool(u"LSOF"_s,
        u"n=$(( $(cat \"$HOME/lsof-n\" 2>/dev/null || echo 0) + 1 )); echo $n >\"$HOME/lsof-n\"\n"
        "if [ \"$n\" = \""_s
            + QString::number(c.openAt) + u"\" ]; then echo \"bash 1 user 3r REG $2\"; exit 0; fi\nexit 1"_s);
    const auto result = m_script.run({ u"optimize-cloud"_s, root });
    EXPECT_EQ(result.status, 0);
    const QString breaker = u"circuit-breaker: 10 consecutive eviction failures — aborting "_s + root
        + u".\n  Likely cause: fileproviderctl's behaviour changed on this macOS version, or the provider\n"
          "  has restrictions we don't model. Other Free Up Space steps were unaffected.\n"_s;
    EXPECT_EQ(result.output.contains(breaker), c.trips) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(u"Skipped (other):   "_s + QString::number(c.refused) + u" files\n"_s))
        << result.output.toStdString();
    EXPECT_EQ(result.output.count(u"skip (in use): "_s), c.openAt > 0 ? 1 : 0);
}

// With the 10th of 19 files in use there are 9 refusals, a reset and 9 more: 18 refused, no trip.
// With 25 files the second run reaches 10, so it trips at 9 + 10 = 19 refusals and the last 5
// files are not tried.
INSTANTIATE_TEST_SUITE_P(Service,
    BreakerTest,
    ::testing::Values(BreakerCase { "TenRefusalsTrip", 15, 0, true, 10 },
        BreakerCase { "NineRefusalsDoNot", 9, 0, false, 9 },
        BreakerCase { "AnInUseFileResetsTheCount", 19, 10, false, 18 },
        BreakerCase { "AfterTheResetTenMoreTrip", 25, 10, true, 19 }),
    CaseName {});
