// The free-space run over stub scripts: outcomes, records and imports, the stream, Cancel.
#include <QTest>

#include <gtest/gtest.h>

#include "Platform/PlatformTools.h"
#include "Space/FreeSpaceResult.h"
#include "Space/FreeSpaceRunner.h"
#include "Space/SpaceRunnerChecks.h"
#include "Space/SpaceStubs.h"

using namespace Qt::StringLiterals;
using SpaceRunnerChecks::jobOf;

namespace
{

constexpr int kRunWaitMs = 30000;

class FreeSpaceRunnerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Undoes the shell path set by the launch failure test, which would leave later runs in
        // this process without a shell.
        PlatformTools::setToolPathForTesting(Tool::Bash, std::nullopt);
    }
    void runToEnd()
    {
        // run() returns while the script is still going. The wait keeps events running until the
        // runner reports its end, and a timeout prints the output so far.
        m_runner.run();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_runner.isRunning(); }, kRunWaitMs)) << m_runner.output().toStdString();
    }

    // The runner holds the addresses of the result and the importer, so both are declared before
    // it and destroyed after it.
    TempHome m_home;
    FreeSpaceResult m_result;
    SpaceRunnerChecks::RecordingImporter m_importer;
    FreeSpaceRunner m_runner { &m_result, &m_importer };
};

// One row: the stub script and the state before the run, then the exit status, the job record it
// leaves and whether restore points are imported. `items` and `bytes` are what this run adds, not
// the totals.
struct RunCase {
    const char *name;
    QString script; // empty: no script installed
    bool priorFile; // an earlier run's summary (files_moved=9) is there
    bool suppress;
    int status;
    JobOutcome outcome;
    QString summary;
    qint64 items;
    qint64 bytes;
    bool imports;
};

class FreeSpaceRunCaseTest : public FreeSpaceRunnerTest, public ::testing::WithParamInterface<RunCase>
{
};

TEST_P(FreeSpaceRunCaseTest, OutcomeRecordAndImportFollowTheRun)
{
    const RunCase &c = GetParam();
    if (c.priorFile) {
        SpaceStubs::writeBytes(SpaceStubs::summaryPath(m_home), "files_moved=9\nbytes_moved=9000\n");
        // Dated an hour back, so it is clearly older than the run. The reload then makes it the
        // result's latest summary before the run starts.
        SpaceStubs::setModified(SpaceStubs::summaryPath(m_home), (QDateTime::currentSecsSinceEpoch() - 3600) * 1'000'000'000);
        m_result.reload();
    }
    if (!c.script.isEmpty())
        SpaceStubs::installScript(m_home, c.script);
    // The record may already hold earlier runs, so the totals are checked as differences from this
    // reading.
    const BackgroundJob before = jobOf(JobKind::FreeUpSpace);
    m_runner.setSuppressRestorePointImport(c.suppress);
    runToEnd();

    EXPECT_EQ(m_runner.exitCode(), c.status) << m_runner.output().toStdString();
    const BackgroundJob after = jobOf(JobKind::FreeUpSpace);
    EXPECT_EQ(after.totalRuns, before.totalRuns + 1);
    EXPECT_EQ(after.lastOutcome, c.outcome);
    EXPECT_EQ(after.lastSummary, c.summary);
    EXPECT_EQ(after.itemsHandled - before.itemsHandled, c.items);
    EXPECT_EQ(after.bytesHandled - before.bytesHandled, c.bytes);
    EXPECT_FALSE(SpaceRunnerChecks::isRunningKind(JobKind::FreeUpSpace));
    // The request holds for one run: it is gone at the end even in the row that set it.
    EXPECT_FALSE(m_runner.suppressRestorePointImport());
    // Fatal on a wrong count, since calls[0] is read next.
    ASSERT_EQ(m_importer.calls.size(), c.imports ? 1u : 0u);
    if (c.imports) {
        EXPECT_EQ(m_importer.calls[0].trigger, RestoreTrigger::FreeUpSpace);
        // The import covers the run's own span: it starts at startedAt and reaches at least to
        // finishedAt, so a restore point made at the very end still falls inside.
        EXPECT_EQ(m_importer.calls[0].since, m_runner.startedAt());
        ASSERT_TRUE(m_importer.calls[0].until);
        EXPECT_GE(*m_importer.calls[0].until, *m_runner.finishedAt());
    }
}

// Has to stay above the table that copies it, because objects at namespace scope in one file are
// built in the order of their definitions.
const QString kMovedThree = SpaceStubs::writeSummaryLine(u"files_moved=3\ncaches_cleaned=0\nbytes_moved=3000\n"_s);

// Exit status and summary decide together. FailedAfterWriting still counts its 1 file and 500
// bytes, but exit 2 makes it Failed and stops the import. CachesOnly and FreedWithoutMoves succeed
// with files_moved=0, so there is nothing to import. In NegativeBytesCountNone the -5 adds 0
// bytes, and the text takes the form without a size. Exit 0 without a summary of its own is
// Skipped, not Ok.
const RunCase kRunCases[] = {
    { "MovedThree", u"echo moving\n"_s + kMovedThree, false, false, 0, JobOutcome::Ok,
        u"Freed 3 KB \u2014 3 files moved, 0 caches cleaned"_s, 3, 3000, true },
    { "MovedThreeSuppressed", kMovedThree, false, true, 0, JobOutcome::Ok,
        u"Freed 3 KB \u2014 3 files moved, 0 caches cleaned"_s, 3, 3000, false },
    { "NothingToDo", SpaceStubs::writeSummaryLine(u"files_moved=0\ncaches_cleaned=0\nbytes_moved=0\n"_s), false, false, 0,
        JobOutcome::Skipped, u"Already optimized \u2014 nothing to clean up"_s, 0, 0, false },
    { "CachesOnly", SpaceStubs::writeSummaryLine(u"files_moved=0\ncaches_cleaned=2\n"_s), false, false, 0, JobOutcome::Ok,
        u"Cleaned 0 files and 2 caches"_s, 0, 0, false },
    { "FreedWithoutMoves", SpaceStubs::writeSummaryLine(u"files_moved=0\ncaches_cleaned=1\nbytes_cleaned=2000\n"_s), false,
        false, 0, JobOutcome::Ok, u"Freed 2 KB \u2014 0 files moved, 1 caches cleaned"_s, 0, 2000, false },
    { "FailedAfterWriting", SpaceStubs::writeSummaryLine(u"files_moved=1\nbytes_moved=500\n"_s) + u"\nexit 2"_s, false,
        false, 2, JobOutcome::Failed, u"Freed 500 bytes \u2014 1 files moved, 0 caches cleaned"_s, 1, 500, false },
    { "NegativeBytesCountNone", SpaceStubs::writeSummaryLine(u"files_moved=1\nbytes_moved=-5\n"_s), false, false, 0,
        JobOutcome::Ok, u"Cleaned 1 files and 0 caches"_s, 1, 0, true },
    { "RefusedWithoutAFile", u"echo 'Manager is paused.'; exit 1"_s, false, false, 1, JobOutcome::Failed,
        u"Couldn't finish freeing up space."_s, 0, 0, false },
    { "SilentSuccessWithoutAFile", u"exit 0"_s, false, false, 0, JobOutcome::Skipped, u"Finished freeing up space."_s, 0,
        0, false },
    // An earlier run's summary never speaks for this one.
    { "RefusedOverAnEarlierFile", u"echo 'Manager is paused.'; exit 1"_s, true, false, 1, JobOutcome::Failed,
        u"Couldn't finish freeing up space."_s, 0, 0, false },
    { "SuccessOverAnEarlierFile", u"exit 0"_s, true, false, 0, JobOutcome::Skipped, u"Finished freeing up space."_s, 0,
        0, false },
    { "MissingScript", {}, false, false, 127, JobOutcome::Failed, u"Couldn't finish freeing up space."_s, 0, 0, false },
};

INSTANTIATE_TEST_SUITE_P(Stubs, FreeSpaceRunCaseTest, ::testing::ValuesIn(kRunCases),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FreeSpaceRunnerTest, AMissingScriptShowsTheShellsError)
{
    runToEnd();
    // The shell did start here and answered 127 because it found no script. That counts as a run,
    // unlike the launch failure in the next test.
    EXPECT_EQ(m_runner.exitCode(), 127);
    EXPECT_TRUE(m_runner.output().contains(FreeSpaceRunner::scriptPath())) << m_runner.output().toStdString();
    EXPECT_TRUE(m_runner.output().contains(u"No such file or directory"_s)) << m_runner.output().toStdString();
}

TEST_F(FreeSpaceRunnerTest, ALaunchFailureRecordsNothing)
{
    // Here the shell itself is absent, so no process comes into being.
    PlatformTools::setToolPathForTesting(Tool::Bash, m_home.file(u"no-such-shell"_s));
    const BackgroundJob before = jobOf(JobKind::FreeUpSpace);
    m_runner.setSuppressRestorePointImport(true);
    m_runner.run();
    // Checked without waiting: the failure is already settled when run() returns.
    EXPECT_FALSE(m_runner.isRunning());
    EXPECT_FALSE(m_runner.hasProcess());
    EXPECT_EQ(m_runner.exitCode(), -1);
    EXPECT_TRUE(m_runner.finishedAt());
    EXPECT_TRUE(m_runner.output().startsWith(u"Couldn't launch free-space: "_s)) << m_runner.output().toStdString();
    EXPECT_TRUE(m_runner.output().endsWith(u'\n'));
    // The prefix has 28 characters and the line break is one more, so a size above 30 means that a
    // reason stands between them.
    EXPECT_GT(m_runner.output().size(), 30);
    EXPECT_FALSE(SpaceRunnerChecks::isRunningKind(JobKind::FreeUpSpace));
    // Compares the whole record, so neither the run count nor the last outcome may have moved.
    EXPECT_EQ(jobOf(JobKind::FreeUpSpace), before);
    EXPECT_TRUE(m_importer.calls.empty());
}

TEST_F(FreeSpaceRunnerTest, ASecondRunWhileOneGoesStartsNothingAndDropsTheSuppressRequest)
{
    const QString fifo = m_home.file(u"go"_s);
    // Opening a named pipe for reading blocks until a writer opens it, so the script stays alive
    // exactly as long as the test needs, with no sleep to tune.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    SpaceStubs::installScript(m_home, u"echo $$ >> \"$HOME/starts\"; echo first; read -r _ < '"_s + fifo + u"'"_s);
    m_runner.run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_runner.output() == u"first\n"_s; }, kRunWaitMs));
    EXPECT_TRUE(SpaceRunnerChecks::isRunningKind(JobKind::FreeUpSpace));
    const std::optional<QDateTime> started = m_runner.startedAt();
    m_runner.setSuppressRestorePointImport(true);
    // This call must leave the first run's output and start time as they were, and still use up
    // the suppress request.
    m_runner.run();
    EXPECT_EQ(m_runner.output(), u"first\n"_s);
    EXPECT_EQ(m_runner.startedAt(), started);
    EXPECT_FALSE(m_runner.suppressRestorePointImport()) << "a request for a run that did not start outlived it";
    // Gives the waiting read its line, after which the script ends by itself.
    SpaceStubs::writeBytes(fifo, "go\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_runner.isRunning(); }, kRunWaitMs));
    QFile starts(m_home.file(u"starts"_s));
    ASSERT_TRUE(starts.open(QIODevice::ReadOnly));
    // The script logs its pid at each start, so one line proves that the second run() launched
    // nothing, not merely that its output was lost.
    EXPECT_EQ(starts.readAll().count('\n'), 1);
}

TEST_F(FreeSpaceRunnerTest, TheOutputKeepsItsLast32000Characters)
{
    SpaceStubs::installScript(m_home, u"for i in $(seq 1 4000); do printf '%09d\\n' $i; done"_s);
    runToEnd();
    QString all;
    for (int i = 1; i <= 4000; ++i)
        all += QString::number(i).rightJustified(9, u'0') + u'\n';
    ASSERT_EQ(all.size(), 40000);
    EXPECT_EQ(m_runner.output(), all.right(32000));
}

TEST_F(FreeSpaceRunnerTest, SplitCharactersArriveWholeAndThePipesInterleave)
{
    const QString fifo = m_home.file(u"go"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // "€" is e2 82 ac: its first two bytes go out before the test lets the rest follow.
    SpaceStubs::installScript(m_home,
        u"exec 3<'"_s + fifo + u"'\nprintf 'a\\xe2\\x82'\nread -r _ <&3\nprintf '[e]\\n' >&2\nread -r _ <&3\nprintf '\\xacb\\n'"_s);
    m_runner.run();
    QFile go(fifo);
    // This open blocks until the script has opened the pipe for reading. Unbuffered, so that each
    // write reaches it at once. The file stays open between the two writes, since the script's
    // second read would otherwise meet the end of the pipe instead of waiting.
    ASSERT_TRUE(go.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_runner.output() == u"a"_s; }, kRunWaitMs)) << m_runner.output().toStdString();
    go.write("1\n");
    // The error text gets through while the other pipe's character is still incomplete. One
    // decoder for both pipes would see "[" after e2 82 and drop the read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_runner.output() == u"a[e]\n"_s; }, kRunWaitMs)) << m_runner.output().toStdString();
    go.write("2\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_runner.isRunning(); }, kRunWaitMs));
    EXPECT_EQ(m_runner.output(), u"a[e]\n\u20acb\n"_s);
}

TEST_F(FreeSpaceRunnerTest, CancelStopsTheWholeGroupAndImportsNothing)
{
    const QString pidFile = m_home.file(u"sleeper"_s);
    // The summary is written first, so a normal end would import and the empty importer below
    // means something. The pid goes to a .tmp name and is then renamed, so once pidFile exists its
    // contents are complete.
    SpaceStubs::installScript(m_home,
        kMovedThree + u"\nsleep 600 & echo $! > '"_s + pidFile + u".tmp'; mv '"_s + pidFile + u".tmp' '"_s + pidFile
            + u"'\necho started\nwait"_s);
    const BackgroundJob before = jobOf(JobKind::FreeUpSpace);
    m_runner.run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_runner.output() == u"started\n"_s && QFile::exists(pidFile); }, kRunWaitMs));
    QFile pids(pidFile);
    ASSERT_TRUE(pids.open(QIODevice::ReadOnly));
    const qint64 sleeper = pids.readAll().trimmed().toLongLong();
    ASSERT_GT(sleeper, 0);
    // The script leads its own group, which its sleeper belongs to.
    qint64 group = 0;
    {
        QFile stat(u"/proc/%1/stat"_s.arg(sleeper));
        ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
        const QByteArray line = stat.readAll();
        // The command name in this line stands in parentheses and may hold spaces, so the split
        // starts after the last one. What follows is the state, the parent and the group, hence
        // index 2.
        group = line.mid(line.lastIndexOf(')') + 2).split(' ').value(2).toLongLong();
    }
    // In a shared group, a signal sent to the whole group would reach the test process too.
    EXPECT_NE(group, ::getpgrp());
    // The two are the script's shell and its sleep.
    EXPECT_EQ(SpaceRunnerChecks::livingInGroup(group), 2);

    m_runner.cancel();
    EXPECT_TRUE(m_runner.isRunning()) << "the run ends through its completion, not at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_runner.isRunning(); }, kRunWaitMs));
    // The bare number, 15, and not the 128 + 15 that a shell would report.
    EXPECT_EQ(m_runner.exitCode(), SIGTERM) << "a signal's number";
    EXPECT_EQ(jobOf(JobKind::FreeUpSpace).lastOutcome, JobOutcome::Failed);
    EXPECT_EQ(jobOf(JobKind::FreeUpSpace).totalRuns, before.totalRuns + 1);
    EXPECT_TRUE(m_importer.calls.empty());
    // Polled, because the run's end and the disappearance of the last group member need not fall
    // together.
    EXPECT_TRUE(QTest::qWaitFor([&] { return SpaceRunnerChecks::livingInGroup(group) == 0; }, kRunWaitMs))
        << "the sleeper outlived the cancel";
}

TEST_F(FreeSpaceRunnerTest, TheScriptIgnoresSigpipeAndLeadsItsGroup)
{
    // The fifth field of the stat line is the process group. grep is given the shell's own status
    // file through $$, since /proc/self would describe grep.
    SpaceStubs::installScript(m_home,
        uR"(read -r _ _ _ _ group _ < /proc/$$/stat
echo "pid=$$ group=$group"
grep '^SigIgn:' /proc/$$/status)"_s);
    runToEnd();
    const QStringList lines = m_runner.output().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << m_runner.output().toStdString();
    const QStringList ids = lines[0].split(u' ');
    // A process whose pid equals its group number leads that group.
    EXPECT_EQ(ids.value(0).section(u'=', 1), ids.value(1).section(u'=', 1));
    bool ok = false;
    // SigIgn is a hexadecimal mask in which signal n is bit n - 1. SIGPIPE is 13, so bit 12 must
    // be set, which is 1000 in the mask. An ignored signal stays ignored across exec, so the
    // script can have inherited this.
    const qulonglong ignored = lines[1].section(u'\t', 1).trimmed().toULongLong(&ok, 16);
    ASSERT_TRUE(ok) << lines[1].toStdString();
    EXPECT_TRUE(ignored & (1ULL << (SIGPIPE - 1)));
}

TEST_F(FreeSpaceRunnerTest, AScriptEndedByASignalReportsItsNumber)
{
    // KILL cannot be caught, so the shell ends right there with no exit status of its own.
    SpaceStubs::installScript(m_home, u"echo going; kill -KILL $$"_s);
    runToEnd();
    EXPECT_EQ(m_runner.exitCode(), SIGKILL);
    // Text written before the kill still has to arrive, so the end of the process must not cut off
    // what is left in the pipe.
    EXPECT_EQ(m_runner.output(), u"going\n"_s);
}

} // namespace
