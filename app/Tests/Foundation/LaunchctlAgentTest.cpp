/*
 * Drives the launchctl wrappers through the life of a real process. A test writes an agent plist
 * into its temporary home, reloads it, kickstarts the job and learns its pid from a file the job
 * writes. Unloading must then end that process and remove the label from the list, even when the
 * job ignores TERM; a plist that cannot be parsed must not load at all.
 */
#include <csignal>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTest>

#include "Foundation/Launchctl.h"
#include "Support/AwaitCompletion.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Limit for each single wait, not for a whole test.
constexpr int kLaunchctlAgentWaitMs = 30000;

// The wrappers against the bundle's real launchctl stand-in: a job that writes its pid
// to a file and then waits.
class LaunchctlAgentTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Runs after failed tests too, so a job that is still loaded does not outlive its test.
        // The result is ignored, since the job is often unloaded already.
        run([&](QObject *c, ProcessCompletion done) { launchctlUnload(m_plist, c, done); });
    }

    // Has to come before the wrapper calls, because it sets m_plist. Script and path are escaped
    // to fit into XML: the > of a redirection becomes &gt; in the file. With both RunAtLoad and
    // KeepAlive false, loading just registers the job, and a kickstart is needed to run it.
    void writeAgent(const QString &script)
    {
        m_plist = m_home.file(u"Library/LaunchAgents/com.velmora.test.agent.plist"_s);
        QDir().mkpath(QFileInfo(m_plist).absolutePath());
        QFile file(m_plist);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                   "  <key>Label</key>            <string>com.velmora.test.agent</string>\n"
                   "  <key>ProgramArguments</key>\n  <array>\n    <string>/bin/sh</string>\n"
                   "    <string>-c</string>\n    <string>%1</string>\n  </array>\n"
                   "  <key>RunAtLoad</key>        <false/>\n  <key>KeepAlive</key>        <false/>\n"
                   "  <key>EnvironmentVariables</key>\n  <dict>\n    <key>PID_FILE</key><string>%2</string>\n"
                   "  </dict>\n</dict>\n</plist>"_s.arg(script.toHtmlEscaped(), pidFile().toHtmlEscaped())
                       .toUtf8());
    }

    QString pidFile() const
    {
        return m_home.file(u"job.pid"_s);
    }

    // Gives 0 while the file is missing or still empty, which alive() takes as not running, so the
    // two can be polled together before the job has written its pid.
    qint64 jobPid() const
    {
        QFile file(pidFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }

    static bool alive(qint64 pid)
    {
        // Signal 0 delivers nothing and just tests whether the process exists. The check for a
        // positive pid matters because kill with 0 addresses the caller's own process group and
        // would succeed. An exited process still counts as existing until it is reaped.
        return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
    }

    static ProcessResult run(const std::function<void(QObject *, ProcessCompletion)> &call)
    {
        return awaitCompletion(call, kLaunchctlAgentWaitMs);
    }

    static bool listed()
    {
        return awaitLaunchctlList(u"com.velmora.test.agent"_s, kLaunchctlAgentWaitMs);
    }

    TempHome m_home;
    ScopedEnvironment m_environment;
    QString m_plist;
};

TEST_F(LaunchctlAgentTest, ReloadKickstartRunTheJobAndUnloadStopsIt)
{
    // The exec replaces the shell with sleep under the same pid, so the number written by echo is
    // that of the process that keeps running.
    writeAgent(u"echo $$ > \"$PID_FILE\"; exec sleep 300"_s);
    EXPECT_FALSE(listed());
    // The unload inside the reload fails (nothing loaded yet); the load's result counts.
    const ProcessResult reload = run([&](QObject *c, ProcessCompletion done) { launchctlReload(m_plist, c, done); });
    EXPECT_EQ(reload.status, 0) << reload.output.toStdString();
    EXPECT_TRUE(listed());
    // The job is loaded but must not have started, as RunAtLoad is false.
    EXPECT_FALSE(QFile::exists(pidFile()));

    const ProcessResult kick =
        run([](QObject *c, ProcessCompletion done) { launchctlKickstart(u"com.velmora.test.agent"_s, c, done); });
    EXPECT_EQ(kick.status, 0) << kick.output.toStdString();
    // The kickstart can return before the shell has written its pid, hence the polling.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive(jobPid()); }, kLaunchctlAgentWaitMs));
    // Keeps the pid for the check after the unload, which then no longer depends on the file.
    const qint64 pid = jobPid();
    EXPECT_TRUE(listed());

    const ProcessResult unload = run([&](QObject *c, ProcessCompletion done) { launchctlUnload(m_plist, c, done); });
    EXPECT_EQ(unload.status, 0) << unload.output.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(pid); }, kLaunchctlAgentWaitMs));
    EXPECT_FALSE(listed());
}

TEST_F(LaunchctlAgentTest, UnloadStopsAHangingJob)
{
    // The supervisor reads its grace from the environment it is started with.
    m_environment.set("VELMORA_LAUNCHCTL_KILL_AFTER_MS", u"300"_s);
    // The shell ignores TERM and the sleeps it starts inherit that, so the endless loop goes on
    // until a KILL ends it. There is no exec, as the shell itself must stay and loop.
    writeAgent(u"trap '' TERM; echo $$ > \"$PID_FILE\"; while :; do sleep 1; done"_s);
    ASSERT_EQ(run([&](QObject *c, ProcessCompletion done) { launchctlReload(m_plist, c, done); }).status, 0);
    ASSERT_EQ(run([](QObject *c, ProcessCompletion done) {
        launchctlKickstart(u"com.velmora.test.agent"_s, c, done);
    }).status,
        0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive(jobPid()); }, kLaunchctlAgentWaitMs));
    const qint64 pid = jobPid();
    const ProcessResult unload = run([&](QObject *c, ProcessCompletion done) { launchctlUnload(m_plist, c, done); });
    EXPECT_EQ(unload.status, 0) << unload.output.toStdString();
    EXPECT_FALSE(listed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(pid); }, kLaunchctlAgentWaitMs));
}

TEST_F(LaunchctlAgentTest, AMalformedAgentIsNotLoaded)
{
    // Writes a good agent first to set m_plist and create the folder, then replaces the text with
    // one whose dict and plist are never closed.
    writeAgent(u"exit 0"_s);
    QFile file(m_plist);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<?xml version=\"1.0\"?><plist><dict><key>Label</key><string>com.velmora.test.agent</string>");
    // Flushes the text to disk before launchctl reads it.
    file.close();
    const ProcessResult reload = run([&](QObject *c, ProcessCompletion done) { launchctlReload(m_plist, c, done); });
    EXPECT_EQ(reload.status, 5);
    EXPECT_TRUE(reload.output.startsWith(u"launchctl: "_s + m_plist)) << reload.output.toStdString();
    // One newline means one message, from the load; the unload before it adds nothing.
    EXPECT_EQ(reload.output.count(u'\n'), 1);
    EXPECT_FALSE(listed());
}

} // namespace
