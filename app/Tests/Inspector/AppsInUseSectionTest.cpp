// The apps-in-use section over real lsof and real processes holding files open.
#include "Inspector/AppsInUseSection.h"

#include <csignal>

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTest>

#include "Inspector/Views/AppsInUseSectionView.h"
#include "Platform/RunningApps.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// Gives each test a folder with one file in it and owns the processes started to hold that file
// open. The probe helpers turn the asynchronous lsof probe into plain calls by running the event
// loop.
class AppsInUseSectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = home.file(u"Busy folder"_s);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(TreeFiles::writeFile(folder + u"/open.txt"_s, "held\n"));
    }
    void TearDown() override
    {
        // A holder would otherwise sleep for ten minutes. Some tests have already ended theirs,
        // and killing a finished QProcess does nothing.
        for (QProcess *p : holders) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
    }
    // A process that keeps a file of the folder open until it is signalled.
    QProcess *startHolder()
    {
        auto *process = new QProcess;
        // "holder" becomes $0 and the file $1. The shell opens the file as descriptor 3, then exec
        // replaces it with sleep, which inherits the descriptor and keeps the pid. That is why
        // processId() matches the listed entry and the name shown is "sleep".
        process->start(
            u"/bin/bash"_s, { u"-c"_s, u"exec 3<\"$1\"; exec sleep 600"_s, u"holder"_s, folder + u"/open.txt"_s });
        EXPECT_TRUE(process->waitForStarted(5000));
        holders << process;
        return process;
    }
    std::optional<FolderInUseProbe::Entries> probeNow()
    {
        // Both locals are captured by reference, so the function waits for the callback before it
        // returns. An empty result means that the probe could not tell; a timeout looks the same
        // but also records a test failure.
        std::optional<FolderInUseProbe::Entries> result;
        bool done = false;
        QObject context;
        FolderInUseProbe::probe(folder, &context, [&](std::optional<FolderInUseProbe::Entries> r) {
            result = std::move(r);
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
        return result;
    }
    // Probes until the holder shows up (lsof sees the descriptor once the shell has opened it).
    FolderInUseProbe::Entries probeUntilListed(qint64 pid)
    {
        // A probe that could not tell counts as an empty list and is tried again. After 20 seconds
        // the last list is returned as it is, so callers check its size themselves.
        FolderInUseProbe::Entries entries;
        (void)QTest::qWaitFor(
            [&] {
                entries = probeNow().value_or(FolderInUseProbe::Entries());
                return std::any_of(entries.begin(), entries.end(), [&](const FolderInUseEntry &e) {
                    return e.pids.contains(qint32(pid));
                });
            },
            20000);
        return entries;
    }

    TempHome home;
    QString folder;
    QList<QProcess *> holders;
};

TEST_F(AppsInUseSectionTest, AHolderIsListedByNameAndQuitAllReleasesTheFolder)
{
    QProcess *holder = startHolder();
    const FolderInUseProbe::Entries entries = probeUntilListed(holder->processId());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().name, u"sleep"_s);
    // The start times are read while the holder is alive. Pid and start time together identify a
    // process, which a pid alone cannot do once it is reused.
    AppsInUseSection section(folder, entries, AppsInUseSection::readStartTimes(entries));
    EXPECT_EQ(section.shown(), AppsInUseSection::Shown::Section);
    EXPECT_EQ(section.headerText(), u"1 app currently using files in this folder"_s);
    EXPECT_EQ(AppsInUseSection::pidText(entries.first()), u"PID "_s + QString::number(holder->processId()));
    EXPECT_EQ(section.statusText(), std::nullopt);

    section.quitAll();
    EXPECT_TRUE(section.isQuitting());
    EXPECT_EQ(section.statusText(), std::optional(u"Sending quit signal and waiting for apps to exit (≈ 1.5s)…"_s));
    ASSERT_TRUE(holder->waitForFinished(5000));
    // QProcess reports death by a signal as CrashExit, so this shows that sleep was signalled and
    // did not end by itself.
    EXPECT_EQ(holder->exitStatus(), QProcess::CrashExit);
    // The holder's exit is not the end of quitting: the section stays in that state a while
    // longer, and its list is checked after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section.isQuitting(); }, 20000));
    EXPECT_TRUE(section.appsInUse().isEmpty());
    EXPECT_EQ(section.shown(), AppsInUseSection::Shown::Released);
    EXPECT_FALSE(section.lastProbeFailed());
}

TEST_F(AppsInUseSectionTest, APidIsSignalledOnlyWhileItIsTheProcessTheProbeSaw)
{
    QProcess *holder = startHolder();
    const qint32 pid = qint32(holder->processId());
    const std::optional<quint64> started = RunningApps::startTime(pid);
    ASSERT_TRUE(started);
    // Another start time: a later process that took the pid. It is left alone.
    EXPECT_FALSE(RunningApps::terminateIfSame(pid, *started + 1));
    // A signal sent by mistake needs time to arrive, and QProcess needs the event loop to notice
    // the exit. Checked at once, the state would be Running either way.
    QTest::qWait(200);
    EXPECT_EQ(holder->state(), QProcess::Running);
    FolderInUseEntry entry { u"cmd-sleep"_s, u"sleep"_s, std::nullopt, std::nullopt, { pid }, {} };
    // The same rule through the section: its recorded start time is one off the real one, so
    // quit() must not signal the pid.
    AppsInUseSection stale(folder, { entry }, { { pid, *started + 1 } });
    stale.quit(entry);
    QTest::qWait(200);
    EXPECT_EQ(holder->state(), QProcess::Running);
    // Gone: nothing to signal.
    holder->kill();
    ASSERT_TRUE(holder->waitForFinished(5000));
    EXPECT_EQ(RunningApps::startTime(pid), std::nullopt);
    EXPECT_FALSE(RunningApps::terminateIfSame(pid, *started));
}

TEST_F(AppsInUseSectionTest, AProbeThatCannotTellKeepsTheLastList)
{
    QProcess *holder = startHolder();
    const FolderInUseProbe::Entries entries = probeUntilListed(holder->processId());
    ASSERT_EQ(entries.size(), 1);
    // A substitute lsof that sleeps without printing anything. Its 30 seconds outlast the 20
    // second wait below, so done can be set in time only if the probe gives up on it.
    const QString hanging = home.file(u"hanging-lsof"_s);
    ASSERT_TRUE(TreeFiles::writeFile(hanging, "#!/bin/sh\nexec sleep 30\n", 0755));
    FolderInUseProbe::setLsofForTesting(FolderInUseProbe::TestLsof { hanging, 0.3, 0.1 });
    AppsInUseSection section(folder, entries, AppsInUseSection::readStartTimes(entries));
    bool done = false;
    section.reprobe([&] { done = true; });
    EXPECT_EQ(section.statusText(), std::optional(u"Rechecking which apps still have files open…"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    // The substitute is set through a static function, so it would outlive this test and serve the
    // next one's probes.
    FolderInUseProbe::setLsofForTesting(std::nullopt);
    EXPECT_TRUE(section.lastProbeFailed());
    // An unanswered probe must not be taken for an empty list, which would claim that the folder
    // was released while sleep still holds the file.
    EXPECT_EQ(section.appsInUse(), entries);
    EXPECT_EQ(section.shown(), AppsInUseSection::Shown::Section) << "no released notice after a failed probe";
    AppsInUseSectionView view(section);
    EXPECT_TRUE(view.showsSection());
    EXPECT_FALSE(view.showsReleasedNotice());
    EXPECT_EQ(view.statusLine(), AppsInUseSection::kProbeFailedText);
    EXPECT_EQ(view.rowTexts().size(), 1);
}

TEST(AppsInUseTextsTest, HeaderAndPidTexts)
{
    FolderInUseEntry entry;
    // Without pids the text is empty; with several, the first is named and the rest are counted,
    // so 41, 52, 63 gives "PID 41 (+2)".
    EXPECT_EQ(AppsInUseSection::pidText(entry), QString());
    entry.pids = { 41, 52, 63 };
    EXPECT_EQ(AppsInUseSection::pidText(entry), u"PID 41 (+2)"_s);
    AppsInUseSection two(u"/x"_s, { entry, entry }, {});
    EXPECT_EQ(two.headerText(), u"2 apps currently using files in this folder"_s);
    AppsInUseSection none(u"/x"_s, {}, {});
    // A section that starts empty shows nothing at all; the released notice is for a list that
    // became empty.
    EXPECT_EQ(none.shown(), AppsInUseSection::Shown::Nothing);
}

} // namespace
