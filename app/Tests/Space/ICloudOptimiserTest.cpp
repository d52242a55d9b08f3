// The cloud optimiser over stub scripts and the real script: its command line, outcomes,
// records, Cancel and one run at a time.
#include <QTest>

#include <gtest/gtest.h>

#include "Platform/PlatformTools.h"
#include "Space/FreeSpaceRunner.h"
#include "Space/ICloudOptimiser.h"
#include "Space/SpaceRunnerChecks.h"
#include "Space/SpaceStubs.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;
using SpaceRunnerChecks::jobOf;

namespace
{

// Runs an ICloudOptimiser on scripts installed into a temporary home and reads back its output,
// exit code and target, together with the record kept for JobKind::OptimiseCloud. A run goes on in
// the background, so the tests turn the event loop until isRunning() is false or an expected line
// has arrived. The record outlives a single run, which is why its counts are read before and after
// and compared. The last test swaps the stubs for the real script with fake helper tools.
constexpr int kOptimiseWaitMs = 30000;
const QString kIssue = u"Optimising cloud storage didn't finish. Your files are safe; you can try again."_s;

class ICloudOptimiserTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The override is shared by the whole process; left in place, the missing shell of the
        // launch failure test would reach later tests.
        PlatformTools::setToolPathForTesting(Tool::Bash, std::nullopt);
    }
    void runToEnd(const QString &path)
    {
        m_optimiser.run(path);
        // qWaitFor keeps events flowing while it waits and returns as soon as the run has ended. A
        // timeout ends this helper but not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_optimiser.isRunning(); }, kOptimiseWaitMs))
            << m_optimiser.output().toStdString();
    }
    static qsizetype issueCount()
    {
        qsizetype count = 0;
        // Adds up the counts of matching entries instead of counting entries, so a repeat folded
        // into an existing entry shows up too.
        for (const BackgroundIssue &issue : jobOf(JobKind::OptimiseCloud).issues)
            count += issue.message == kIssue ? issue.count : 0;
        return count;
    }

    TempHome m_home;
    // Declared after m_home, so it is destroyed first, while m_home is still alive.
    ICloudOptimiser m_optimiser;
};

TEST_F(ICloudOptimiserTest, TheFolderIsOneArgumentWhateverItHolds)
{
    // printf repeats its format for each argument, so every one lands in its own brackets: for -rf
    // the script prints its path, <2>, <optimize-icloud> and <-rf>. A folder split or expanded on
    // the way would change the count or the text.
    SpaceStubs::installScript(m_home, u"printf '<%s>\\n' \"$0\" \"$#\" \"$@\""_s);
    for (const QString &folder : { u"/tmp/a b/it's \"here\"\nnext $HOME `id`"_s, u"-rf"_s, u"--"_s, u""_s, u"*"_s }) {
        SCOPED_TRACE(folder.toStdString());
        runToEnd(folder);
        EXPECT_EQ(m_optimiser.output(),
            u"<"_s + FreeSpaceRunner::scriptPath() + u">\n<2>\n<optimize-icloud>\n<"_s + folder + u">\n"_s);
        EXPECT_EQ(m_optimiser.targetPath(), folder);
    }
}

TEST_F(ICloudOptimiserTest, EachEndIsRecorded)
{
    struct EndCase {
        const char *name;
        QString script;
        int status;
        JobOutcome outcome;
        QString summary;
        bool issue;
    };
    const std::vector<EndCase> cases {
        { "Completed", u"echo 'evicted: x (5 bytes)'"_s, 0, JobOutcome::Ok,
            u"Made cloud files online-only to free up local space."_s, false },
        { "NotAFolder", u"echo 'ERR: not a folder' >&2; exit 2"_s, 2, JobOutcome::Failed,
            u"Couldn't finish making cloud files online-only."_s, true },
        { "NoTool", u"exit 3"_s, 3, JobOutcome::Failed, u"Couldn't finish making cloud files online-only."_s, true },
        { "Outside", u"exit 4"_s, 4, JobOutcome::Failed, u"Couldn't finish making cloud files online-only."_s, true },
    };
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.name);
        SpaceStubs::installScript(m_home, c.script);
        // Earlier runs stay in the record, so each case measures from where the last one left it.
        const BackgroundJob before = jobOf(JobKind::OptimiseCloud);
        const qsizetype issuesBefore = issueCount();
        runToEnd(m_home.path());
        EXPECT_EQ(m_optimiser.exitCode(), c.status);
        const BackgroundJob after = jobOf(JobKind::OptimiseCloud);
        EXPECT_EQ(after.totalRuns, before.totalRuns + 1);
        EXPECT_EQ(after.lastOutcome, c.outcome);
        EXPECT_EQ(after.lastSummary, c.summary);
        // Unchanged even for the script that prints an evicted line of 5 bytes: the optimiser
        // doesn't take tallies from the output.
        EXPECT_EQ(after.itemsHandled, before.itemsHandled);
        EXPECT_EQ(after.bytesHandled, before.bytesHandled);
        EXPECT_EQ(issueCount(), issuesBefore + (c.issue ? 1 : 0));
        EXPECT_FALSE(SpaceRunnerChecks::isRunningKind(JobKind::OptimiseCloud));
    }
}

TEST_F(ICloudOptimiserTest, ALaunchFailureRecordsNothing)
{
    PlatformTools::setToolPathForTesting(Tool::Bash, m_home.file(u"no-such-shell"_s));
    const BackgroundJob before = jobOf(JobKind::OptimiseCloud);
    m_optimiser.run(u"/x"_s);
    // No waiting: a failed launch is over by the time run() returns.
    EXPECT_FALSE(m_optimiser.isRunning());
    EXPECT_EQ(m_optimiser.exitCode(), -1);
    EXPECT_TRUE(m_optimiser.output().startsWith(u"Couldn't launch optimize-icloud: "_s));
    EXPECT_TRUE(m_optimiser.output().endsWith(u'\n'));
    EXPECT_FALSE(SpaceRunnerChecks::isRunningKind(JobKind::OptimiseCloud));
    EXPECT_EQ(jobOf(JobKind::OptimiseCloud), before);
}

TEST_F(ICloudOptimiserTest, OnlyTheFirstOfSeveralFoldersRuns)
{
    const QString fifo = m_home.file(u"go"_s);
    // A FIFO makes the script's read block until the test writes, which holds the first run open
    // for as long as the test needs.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    SpaceStubs::installScript(m_home, u"echo \"walking $2\"; read -r _ < '"_s + fifo + u"'"_s);
    m_optimiser.run(u"/first"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_optimiser.output() == u"walking /first\n"_s; }, kOptimiseWaitMs));
    EXPECT_TRUE(SpaceRunnerChecks::isRunningKind(JobKind::OptimiseCloud));
    const std::optional<QDateTime> started = m_optimiser.startedAt();
    // Both calls come while /first is still blocked; they must leave its target, output and start
    // time alone.
    m_optimiser.run(u"/second"_s);
    m_optimiser.run(u"/third"_s);
    EXPECT_EQ(m_optimiser.targetPath(), u"/first"_s);
    EXPECT_EQ(m_optimiser.output(), u"walking /first\n"_s);
    EXPECT_EQ(m_optimiser.startedAt(), started);
    SpaceStubs::writeBytes(fifo, "go\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_optimiser.isRunning(); }, kOptimiseWaitMs));
    // Also shows that nothing was queued: a later run would have printed its own walking line.
    EXPECT_EQ(m_optimiser.output(), u"walking /first\n"_s);
}

TEST_F(ICloudOptimiserTest, CancelStopsTheGroupAndRecordsAFailure)
{
    const QString pidFile = m_home.file(u"sleeper"_s);
    // The pid is written to a temporary name and then moved, so the file is complete whenever it
    // exists, and walking is printed only after that. The sleep far outlasts the 30 s wait, so it
    // can't pass for stopped by ending on its own.
    SpaceStubs::installScript(m_home,
        u"sleep 600 & echo $! > '"_s + pidFile + u".tmp'; mv '"_s + pidFile + u".tmp' '"_s + pidFile + u"'\necho walking\nwait"_s);
    const qsizetype issuesBefore = issueCount();
    m_optimiser.run(m_home.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_optimiser.output() == u"walking\n"_s; }, kOptimiseWaitMs));
    QFile pids(pidFile);
    ASSERT_TRUE(pids.open(QIODevice::ReadOnly));
    const qint64 sleeper = pids.readAll().trimmed().toLongLong();
    m_optimiser.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_optimiser.isRunning(); }, kOptimiseWaitMs));
    EXPECT_NE(m_optimiser.exitCode(), 0);
    EXPECT_EQ(jobOf(JobKind::OptimiseCloud).lastOutcome, JobOutcome::Failed);
    EXPECT_EQ(issueCount(), issuesBefore + 1);
    // Signal 0 only asks whether the process exists. A killed process not yet reaped still
    // answers, so an empty group counts as stopped too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(static_cast<pid_t>(sleeper), 0) != 0 || SpaceRunnerChecks::livingInGroup(sleeper) == 0; }, kOptimiseWaitMs));
}

// The real script: without an eviction tool here it refuses with 3; with the fake tool the
// space commands' tests use, it completes.
TEST_F(ICloudOptimiserTest, TheRealScriptEvictsThroughTheFakeTool)
{
    ScriptHarness script(m_home);
    script.writeConfig(u"RULES=()\n"_s);
    const QString root = m_home.file(u"Library/CloudStorage/Box-me"_s);
    SpaceStubs::writeBytes(root + u"/a.bin"_s, QByteArray(4096, 'a'));
    {
        // This environment ends with the block, before the tool is added and the script is
        // installed a second time.
        ScopedEnvironment env;
        ASSERT_TRUE(script.installForApplication(env));
        runToEnd(root);
        EXPECT_EQ(m_optimiser.exitCode(), 3) << m_optimiser.output().toStdString();
        EXPECT_TRUE(m_optimiser.output().contains(u"no eviction tool available"_s)) << m_optimiser.output().toStdString();
    }
    // Without arguments the fake prints usage that lists evict; with them it logs the call and
    // succeeds, leaving a.bin as it is.
    script.fakeTool(u"FILEPROVIDERCTL"_s,
        uR"(if [ $# -eq 0 ]; then echo "usage: fileproviderctl <command>"; echo "  evict <path>"; exit 64; fi
echo "$*" >>"$HOME/tool-calls")"_s);
    // Nobody holds the file: a real lsof on a loaded machine can outlast the in-use probe's 3 s, and a
    // probe that cannot answer keeps the file (the script's own tests check that answer).
    script.fakeTool(u"LSOF"_s, u"exit 1"_s);
    ScopedEnvironment env;
    ASSERT_TRUE(script.installForApplication(env));
    const BackgroundJob before = jobOf(JobKind::OptimiseCloud);
    runToEnd(root);
    EXPECT_EQ(m_optimiser.exitCode(), 0) << m_optimiser.output().toStdString();
    EXPECT_TRUE(m_optimiser.output().contains(u"evicted: "_s + root + u"/a.bin (4096 bytes)\n"_s))
        << m_optimiser.output().toStdString();
    EXPECT_EQ(jobOf(JobKind::OptimiseCloud).succeeded, before.succeeded + 1);
}

} // namespace
