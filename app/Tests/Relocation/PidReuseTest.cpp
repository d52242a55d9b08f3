// A pid handed out again: the signal helpers (which the copy's kill, the file provider's stop and
// the bridge's stop use) never reach the process that took an ended process's pid. Needs the test
// program's own process namespace, whose next pid the test may set.
#include <csignal>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "Platform/ProcessSignal.h"
#include "Support/SignalChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kStartMs = 30000;

class PidReuseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile init(u"/proc/1/cmdline"_s);
        if (!init.open(QIODevice::ReadOnly) || !init.readAll().contains("private-processes")
            || !QFileInfo(u"/proc/sys/kernel/ns_last_pid"_s).isWritable())
            GTEST_SKIP() << "needs a process namespace of its own";
    }

    void TearDown() override
    {
        for (const auto &[shell, pid] : m_strangers) {
            const qint64 parent = shell->processId();
            ProcessSignal::ifStillTheOne(
                pid, SIGKILL, [pid = pid, parent] { return SignalChecks::parentOf(pid) == parent; });
            shell->waitForFinished(kStartMs);
        }
    }

    // A SIGTERM blocker that is no child of ours (a shell's, which waits for it) started with
    // `wanted` as its pid; false when the namespace would not hand that pid out. The shell sets
    // the namespace's last pid itself, just before it starts the blocker.
    bool startStrangerAt(pid_t wanted)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            auto shell = std::make_unique<QProcess>();
            shell->start(u"/bin/sh"_s,
                { u"-c"_s,
                    u"echo \"$1\" >/proc/sys/kernel/ns_last_pid && { /usr/bin/perl -e \"$0\" & echo $!; wait; }"_s,
                    SignalChecks::termBlocker(), QString::number(wanted - 1) });
            if (!shell->waitForStarted(kStartMs))
                return false;
            QByteArray said;
            const bool ready = QTest::qWaitFor(
                [&] {
                    said += shell->readAllStandardOutput();
                    return said.contains("ready") || shell->state() == QProcess::NotRunning;
                },
                kStartMs);
            const pid_t got = pid_t(said.split('\n').value(0).toInt());
            m_strangers.emplace_back(std::move(shell), got);
            if (ready && got == wanted && said.contains("ready"))
                return true;
        }
        return false;
    }

    std::vector<std::pair<std::unique_ptr<QProcess>, pid_t>> m_strangers;
};

TEST_F(PidReuseTest, AReapedChildsPidIsNoChildOfOursWhoeverHasItNow)
{
    QProcess child;
    child.start(u"/bin/true"_s, {});
    ASSERT_TRUE(child.waitForStarted(kStartMs));
    const pid_t pid = pid_t(child.processId());
    ASSERT_TRUE(child.waitForFinished(kStartMs));
    ASSERT_TRUE(startStrangerAt(pid)) << "the ended child's pid was never handed out again";
    EXPECT_FALSE(ProcessSignal::toOwnChild(pid, SIGTERM));
    EXPECT_FALSE(SignalChecks::termPending(pid)) << "the process that took the pid was signalled";
}

TEST_F(PidReuseTest, ACheckedProcessThatEndsLeavesItsPidsNextOwnerAlone)
{
    QProcess child;
    child.start(u"/usr/bin/perl"_s, { u"-e"_s, SignalChecks::termBlocker() });
    ASSERT_TRUE(child.waitForStarted(kStartMs));
    const pid_t pid = pid_t(child.processId());
    bool taken = false;
    // The check passes on the process it looked at, which then ends; a newcomer takes its pid
    // before the signal goes.
    EXPECT_FALSE(ProcessSignal::ifStillTheOne(pid, SIGTERM, [&] {
        child.kill();
        child.waitForFinished(kStartMs);
        taken = startStrangerAt(pid);
        return true;
    }));
    ASSERT_TRUE(taken) << "the ended process's pid was never handed out again";
    EXPECT_FALSE(SignalChecks::termPending(pid)) << "the process that took the pid was signalled";
}

} // namespace
