// Notices: the queue lines the application drains, and the fallback through the
// osascript stand-in seen by a recording notification service on a private bus.
#include <sys/time.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "Platform/PlatformPaths.h"
#include "Support/PrivateSessionBus.h"
#include "Support/RecordingNotifications.h"
#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// Creates or empties the file and sets its access and modification times to whole seconds in the
// past. It is closed first, as a later write would bring the time back to now. The folder must
// already exist.
void touchAgo(const QString &path, int seconds)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.close();
    const qint64 when = QDateTime::currentSecsSinceEpoch() - seconds;
    struct timeval times[2] = { { when, 0 }, { when, 0 } };
    ::utimes(QFile::encodeName(path).constData(), times);
}

// Watches the two ways a notice can leave the script: queue() reads the lines meant for the
// application, and fallbacks() the calls made to the fake osascript.
class NoticesTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // No application unless a test says so; the fallback is counted.
        m_script.fakeTool(u"PGREP"_s, u"exit 1"_s);
        m_osascriptLog = m_home.file(u"osascript.log"_s);
        // The log path travels in the environment, so the fake tool's text needs no quoting of the
        // path.
        m_script.setEnv(u"OSA_LOG"_s, m_osascriptLog);
        // "$*" joins the arguments into one line, so one call gives one entry as long as no text
        // holds a line feed.
        m_script.fakeTool(u"OSASCRIPT"_s, u"printf '%s\\n' \"$*\" >>\"$OSA_LOG\""_s);
    }
    QStringList queue() const
    {
        return m_script.readFile(m_script.statePath(u"notifications.queue"_s)).split(u'\n', Qt::SkipEmptyParts);
    }
    // Also empty when the log does not exist, which is how a run without a fallback shows.
    QStringList fallbacks() const
    {
        return m_script.readFile(m_osascriptLog).split(u'\n', Qt::SkipEmptyParts);
    }
    QString m_osascriptLog;
};

TEST_F(NoticesTest, QueueLinesDecodeBackToTheSameTexts)
{
    const QString title = u"Odd \"title\" with \\ back"_s;
    // Passed as a variable, the title reaches the script without another layer of shell quoting;
    // the body and sound test quoting inside the command itself.
    m_script.setEnv(u"T"_s, title);
    m_script.eval(u"note \"$T\" \"Body \\\"quoted\\\"\" 'Fu\"nk'; note plain text; note_dismiss 'id \"1\"'"_s);
    const QStringList lines = queue();
    ASSERT_EQ(lines.size(), 3);
    const auto first = nlohmann::json::parse(lines[0].toStdString(), nullptr, false);
    ASSERT_FALSE(first.is_discarded()) << lines[0].toStdString();
    EXPECT_EQ(first["title"], title.toStdString());
    EXPECT_EQ(first["body"], "Body \"quoted\"");
    EXPECT_EQ(first["sound"], "Fu\"nk");
    // Fields that were not given are still present, as empty strings.
    EXPECT_EQ(first["thread"], "");
    EXPECT_EQ(first["severity"], "");
    // The order of the keys is checked on the text, because the parsed object sorts its keys and
    // no longer shows it.
    EXPECT_TRUE(lines[0].startsWith(u"{\"title\":"_s));
    EXPECT_TRUE(lines[0].contains(u"\",\"body\":\""_s));
    const auto second = nlohmann::json::parse(lines[1].toStdString(), nullptr, false);
    // The second note names no sound and gets this default.
    EXPECT_EQ(second["sound"], "Tink");
    const auto third = nlohmann::json::parse(lines[2].toStdString(), nullptr, false);
    ASSERT_FALSE(third.is_discarded());
    EXPECT_EQ(third.size(), 1u);
    EXPECT_EQ(third["dismiss"], "id \"1\"");
    // The two notes reach the fallback, while the dismissal is only queued.
    EXPECT_EQ(fallbacks().size(), 2);
}

TEST_F(NoticesTest, FallbackOnlyWithoutTheApplication)
{
    struct Case {
        const char *name;
        bool appRunning;
        int aliveAge; // -1: no gui-alive file
        bool fallback;
    };
    // The two heartbeat ages lie on either side of the script's limit: 10 seconds counts as alive,
    // 30 does not. In all four cases the queue line must be written.
    const Case cases[] = {
        { "AppRunning", true, -1, false },
        { "NothingRunning", false, -1, true },
        { "FreshHeartbeat", false, 10, false },
        { "StaleHeartbeat", false, 30, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one home, so what the previous one left would otherwise be counted
        // again.
        QFile::remove(m_osascriptLog);
        QFile::remove(m_script.statePath(u"notifications.queue"_s));
        QFile::remove(m_script.statePath(u"gui-alive"_s));
        // touchAgo() does not create folders, so this one has to exist before it is called.
        QDir().mkpath(m_script.velmoraDir() + u"/state"_s);
        if (c.aliveAge >= 0)
            touchAgo(m_script.statePath(u"gui-alive"_s), c.aliveAge);
        // The fake succeeds for exactly these two arguments, so the case also checks how the
        // script calls pgrep.
        m_script.fakeTool(u"PGREP"_s, c.appRunning ? u"[ \"$1 $2\" = \"-x Velmora\" ]"_s : u"exit 1"_s);
        m_script.eval(u"note 'NVMe restored' 'All systems normal.' Glass"_s);
        EXPECT_EQ(queue().size(), 1);
        EXPECT_EQ(fallbacks().size(), c.fallback ? 1 : 0);
        if (c.fallback) {
            EXPECT_EQ(fallbacks().first(),
                u"-e display notification \"All systems normal.\" with title \"NVMe restored\" sound name \"Glass\""_s);
        }
    }
}

// The real pgrep finds a running process named Velmora.
TEST_F(NoticesTest, RunningApplicationIsFoundByItsName)
{
    // Drops the fake from SetUp, which would report that nothing runs.
    m_script.unsetEnv(u"VL_PGREP"_s);
    const QString velmora = m_home.file(u"bin/Velmora"_s);
    QDir().mkpath(m_home.file(u"bin"_s));
    // A copied program runs under its new file name, and that name is what pgrep compares.
    ASSERT_TRUE(QFile::copy(u"/bin/sleep"_s, velmora));
    QProcess app;
    app.start(velmora, { u"30"_s });
    ASSERT_TRUE(app.waitForStarted());
    m_script.eval(u"note a b"_s);
    app.kill();
    app.waitForFinished();
    EXPECT_EQ(queue().size(), 1);
    EXPECT_TRUE(fallbacks().isEmpty());
}

TEST_F(NoticesTest, StandInPostsTheFallbackOnce)
{
    PrivateSessionBus bus;
    VELMORA_REQUIRE_PRIVATE_BUS(bus);
    RecordingNotifications recorder;
    ASSERT_TRUE(recorder.serveOn(bus));
    m_script.unsetEnv(u"VL_OSASCRIPT"_s);
    m_script.setEnv(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
    // Started directly and not through the harness, so that this thread stays free to answer the
    // notification call.
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, m_home.path());
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
    // The fake pgrep from SetUp is kept, so the application counts as absent and the fallback is
    // taken.
    env.insert(u"VL_PGREP"_s, m_home.file(u"fake-tools/pgrep"_s));
    env.insert(u"PATH"_s, PlatformPaths::toolsPath() + u':' + env.value(u"PATH"_s));
    script.setProcessEnvironment(env);
    // With bash -c, the argument after the code becomes $0 and the next one $1, here the script to
    // source.
    script.start(u"/bin/bash"_s,
        { u"-c"_s,
            u"source \"$1\"; note 'NVMe still missing' 'Plug it back in. \"now\"' Funk"_s,
            u"x"_s,
            ScriptHarness::scriptPath() });
    // The recorder answers on this thread: keep the event loop running meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.state() == QProcess::NotRunning; }, 20000));
    ASSERT_EQ(recorder.shown.size(), 1);
    EXPECT_EQ(recorder.shown[0].app, u"Velmora"_s);
    EXPECT_EQ(recorder.shown[0].summary, u"NVMe still missing"_s);
    // The inner quotes must survive the shell, the display notification text and the bus.
    EXPECT_EQ(recorder.shown[0].body, u"Plug it back in. \"now\""_s);
    EXPECT_EQ(recorder.shown[0].hints.value(u"sound-name"_s).toString(), u"Funk"_s);
    EXPECT_EQ(queue().size(), 1);
}

TEST(OsascriptStandInTest, FailsWithoutANotificationServiceAndRefusesOtherScripts)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No socket exists at this address, so connecting fails at once whatever session the tests run
    // in.
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/velmora-bus"_s);
    process.setProcessEnvironment(env);
    process.start(
        PlatformPaths::toolsPath() + u"/osascript"_s, { u"-e"_s, u"display notification \"b\" with title \"t\""_s });
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 1);
    process.start(PlatformPaths::toolsPath() + u"/osascript"_s, { u"-e"_s, u"do shell script \"rm -rf /\""_s });
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 1);
    // Both calls exit with 1; the message shows that this one was refused for its content and did
    // not fail on the bus.
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(u"is not available on this system"_s));
}

} // namespace
