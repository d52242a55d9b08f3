// velmora-tool prefs: the thirteen settings as the window reads them, and changes written
// through its model with the footer's outcome.
#include <gtest/gtest.h>

#include <QDir>

#include "Foundation/ConfigFile.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"
#include "Support/VelmoraToolRun.h"

using namespace Qt::StringLiterals;

namespace
{

// Gives each test its own home folder. The tests put a config file in it, run the tool, and
// compare the exit code, the output and the bytes left on disk.
class PreferencesToolTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The folder has to exist before a test writes to path(), because the tests go straight to
        // the file.
        QDir(m_home.path()).mkpath(u".velmora"_s);
    }
    QString path() const
    {
        return m_home.file(u".velmora/velmora.conf"_s);
    }

    TempHome m_home;
};

TEST_F(PreferencesToolTest, ShowPrintsTheValuesAsReadAndWritesNothing)
{
    // Each line tries one reading rule. The quotes and the trailing comment are dropped, 90s is
    // not a whole number and gives 600, TRUE counts as 1, and yes counts as 0. Keys left out of
    // the file still print a value, such as 9-19.
    const QByteArray config = "QUIET_MODE='smart' # mine\nIDLE_THRESHOLD_SECS=90s\nMIN_AGE_HARD_FLOOR_DAYS=0\n"
                              "INCLUDE_CLOUD_EVICT=TRUE\nSMART_RESPECT_MEETINGS=yes\n";
    ASSERT_TRUE(TreeFiles::writeFile(path(), config, 0600));
    const VelmoraToolRun run = runVelmoraTool(u"prefs"_s, { u"show"_s });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Key and value are separated by one tab, and an empty provider list still prints its tab.
    EXPECT_EQ(run.out,
        "QUIET_MODE\tsmart\n"
        "QUIET_HOURS_BLOCKED\t9-19\n"
        "IDLE_THRESHOLD_SECS\t600\n"
        "SMART_IDLE_MINUTES\t5\n"
        "SMART_MIN_BATTERY\t30\n"
        "SMART_RESPECT_MEETINGS\t0\n"
        "NOTIFY_ON_OK_RUN\t0\n"
        "DISABLE_DELETE\t0\n"
        "MIN_ARCHIVE_DAYS\t0\n"
        "MIN_DELETE_DAYS\t0\n"
        "MIN_AGE_HARD_FLOOR_DAYS\t0\n"
        "OPTIMISE_CLOUD_PROVIDERS\t\n"
        "INCLUDE_CLOUD_EVICT\t1\n");
    // Comparing the raw bytes shows that the comment, the odd spellings and the floor of 0 all
    // survive a show.
    EXPECT_EQ(FileChecks::contentOf(path()), config);
}

TEST_F(PreferencesToolTest, SetWritesThroughTheModelAndPrintsTheOutcome)
{
    ASSERT_TRUE(TreeFiles::writeFile(path(), "# mine\nQUIET_MODE=smart\n", 0600));
    // These arguments are changed on their way to the file: "B, A" is stored trimmed and sorted as
    // A,B, a floor of 0 is raised to 1, and INCLUDE_CLOUD_EVICT becomes 1 although nobody passed
    // it.
    const VelmoraToolRun run = runVelmoraTool(u"prefs"_s,
        { u"set"_s, u"QUIET_MODE=always-on"_s, u"OPTIMISE_CLOUD_PROVIDERS=B, A"_s, u"MIN_AGE_HARD_FLOOR_DAYS=0"_s });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Saved · daemon picks this up within 30s\n");
    const ConfigFile config(path());
    // Only the start is compared, since the save adds further keys below these two lines.
    EXPECT_TRUE(FileChecks::contentOf(path()).startsWith("# mine\nQUIET_MODE='always-on'\n"));
    EXPECT_EQ(config.value(u"OPTIMISE_CLOUD_PROVIDERS"_s), u"A,B"_s);
    EXPECT_EQ(config.value(u"INCLUDE_CLOUD_EVICT"_s), u"1"_s);
    EXPECT_EQ(config.value(u"MIN_AGE_HARD_FLOOR_DAYS"_s), u"1"_s);

    struct Refused {
        const char *name;
        QStringList arguments;
    };
    // The "not a number" case puts a valid change first, so it fails if pairs are written one by
    // one before all of them are checked.
    const Refused refused[] = {
        { "unknown key", { u"set"_s, u"NVMe=/tmp"_s } },
        { "not a number", { u"set"_s, u"QUIET_MODE=smart"_s, u"SMART_MIN_BATTERY=lots"_s } },
        { "derived key", { u"set"_s, u"INCLUDE_CLOUD_EVICT=1"_s } },
        { "no equals", { u"set"_s, u"QUIET_MODE"_s } },
        { "nothing to set", { u"set"_s } },
        { "no verb", {} },
    };
    // Taken after the successful set above, so the refused runs are measured against the saved
    // file.
    const QByteArray before = FileChecks::contentOf(path());
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.name);
        const VelmoraToolRun bad = runVelmoraTool(u"prefs"_s, r.arguments);
        ASSERT_TRUE(bad.finished);
        EXPECT_EQ(bad.exitCode, 64);
        EXPECT_EQ(FileChecks::contentOf(path()), before) << "nothing is written";
    }
}

TEST_F(PreferencesToolTest, AFailedSavePrintsTheErrorAndKeepsTheFile)
{
    // The byte 0xff can't occur in UTF-8, so the file can't be saved as text. The exit code is
    // then 1, while refused arguments give 64.
    ASSERT_TRUE(TreeFiles::writeFile(path(), "QUIET_MODE=smart\nX=\xff\n", 0600));
    const VelmoraToolRun run = runVelmoraTool(u"prefs"_s, { u"set"_s, u"QUIET_MODE=always-on"_s });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, message(ConfigFileError::NotUtf8).toUtf8() + '\n');
    EXPECT_EQ(FileChecks::contentOf(path()), "QUIET_MODE=smart\nX=\xff\n");
}

} // namespace
