// Signals that reach the process meant or none: this process's own child only until it is
// reaped, a checked process only when the check says it is the one.
#include "Platform/ProcessSignal.h"

#include <csignal>

#include <gtest/gtest.h>

#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include "Support/SignalChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kStartMs = 30000;

// A process that blocks SIGTERM, started as this test's own child.
bool startBlocker(QProcess &process)
{
    process.start(u"/usr/bin/perl"_s, { u"-e"_s, SignalChecks::termBlocker() });
    return process.waitForStarted(kStartMs)
        && QTest::qWaitFor([&] { return process.readAllStandardOutput().contains("ready"); }, kStartMs);
}

void end(QProcess &process)
{
    process.kill();
    process.waitForFinished(kStartMs);
}

TEST(ProcessSignalTest, AnOwnChildIsSignalledUntilItIsReaped)
{
    QProcess child;
    ASSERT_TRUE(startBlocker(child));
    const pid_t pid = pid_t(child.processId());
    EXPECT_TRUE(ProcessSignal::toOwnChild(pid, SIGTERM));
    EXPECT_TRUE(SignalChecks::termPending(pid));
    end(child);
    EXPECT_FALSE(ProcessSignal::toOwnChild(pid, SIGTERM)) << "a reaped child's pid is no child of ours";
    EXPECT_FALSE(ProcessSignal::toOwnChild(0, SIGTERM)) << "pid 0 names our own process group";
    EXPECT_FALSE(ProcessSignal::toOwnChild(-pid, SIGTERM)) << "a negative pid names a group";
}

// The blocker here is a shell's child, the shell ours: what a script reports, a pid file or a
// listing names.
TEST(ProcessSignalTest, AProcessThatIsNoChildOfOursIsSignalledOnlyThroughACheck)
{
    QProcess shell;
    shell.start(u"/bin/sh"_s, { u"-c"_s, u"/usr/bin/perl -e \"$0\" & echo $!; wait"_s, SignalChecks::termBlocker() });
    ASSERT_TRUE(shell.waitForStarted(kStartMs));
    QByteArray said;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            said += shell.readAllStandardOutput();
            return said.contains("ready");
        },
        kStartMs));
    bool numeric = false;
    const pid_t pid = pid_t(said.split('\n').value(0).toInt(&numeric));
    ASSERT_TRUE(numeric && pid > 0) << said.constData();
    const auto stop = qScopeGuard([&] {
        ProcessSignal::ifStillTheOne(pid, SIGKILL, [&] { return SignalChecks::parentOf(pid) == shell.processId(); });
        shell.waitForFinished(kStartMs);
    });

    EXPECT_FALSE(ProcessSignal::toOwnChild(pid, SIGTERM));
    EXPECT_FALSE(ProcessSignal::ifStillTheOne(pid, SIGTERM, [] { return false; }));
    EXPECT_FALSE(SignalChecks::termPending(pid)) << "signalled without being the one";
    int asked = 0;
    EXPECT_TRUE(ProcessSignal::ifStillTheOne(pid, SIGTERM, [&] { return ++asked > 0; }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(SignalChecks::termPending(pid));
}

// A process that ends between the check and the signal gets nothing, and nothing else does.
TEST(ProcessSignalTest, AProcessThatEndsAfterItsCheckIsNotSignalled)
{
    QProcess child;
    ASSERT_TRUE(startBlocker(child));
    const pid_t pid = pid_t(child.processId());
    EXPECT_FALSE(ProcessSignal::ifStillTheOne(pid, SIGTERM, [&] {
        end(child);
        return true;
    }));
}

} // namespace
