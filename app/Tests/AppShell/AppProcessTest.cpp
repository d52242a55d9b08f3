/*
 * Starts the built application as a separate process in a temporary home and judges it from
 * outside, by its output, its exit code, the volume log and the files it leaves. The wrapper
 * launches the process in its constructor and kills a survivor in its destructor, so a test that
 * stops early leaves no application running. Its waits append what they read to one buffer, which
 * the signal test searches for the order of the shutdown messages. A test waits for a startup
 * mark, sends a signal, and only then reads the exit code and the files.
 */
#include <csignal>
#include <ostream>

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "Support/HomeProcesses.h"
#include "Support/TempHome.h"
#include "Support/VolumeLog.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kAppProcessWaitMs = 30000;

// The application itself, started as a user would, in a home of its own.
class AppProcess
{
public:
    // Returns without waiting for the child to come up, so a failed start shows only when a later
    // wait runs out.
    explicit AppProcess(const QString &home)
    {
        // The machine's environment goes in first and insert() replaces existing names, so the
        // values of the test home win.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : TempHome::layOut(home))
            env.insert(QString::fromLatin1(name), value);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // The splash's manifest requests go nowhere: nothing listens on port 1.
        env.insert(u"VELMORA_TEST_URL_serviceBaseURL"_s, u"http://127.0.0.1:1"_s);
        env.insert(u"VELMORA_TEST_URL_serviceFallbackBaseURL"_s, u"http://127.0.0.1:1"_s);
        m_process.setProcessEnvironment(env);
        // Standard error joins standard output, so one readAll() yields both streams.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/MacOS/Velmora"_s, {});
    }

    ~AppProcess()
    {
        // True when a failed ASSERT left the test before the application ended. The wait lets the
        // child be reaped before QProcess is destroyed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool waitForLine(const QString &text)
    {
        return QTest::qWaitFor(
            [&] {
                // Searches the whole buffer, not just the new bytes: text split between two reads
                // is still found, and so is a line printed before this call.
                m_output += QString::fromUtf8(m_process.readAll());
                return m_output.contains(text);
            },
            kAppProcessWaitMs);
    }

    bool signalAndWait(int signalNumber)
    {
        HomeProcesses::signalChild(m_process, signalNumber);
        const bool ended = m_process.waitForFinished(kAppProcessWaitMs);
        // The last shutdown messages arrive during the wait above, so without this read output()
        // would lack them.
        m_output += QString::fromUtf8(m_process.readAll());
        return ended;
    }

    QString output() const
    {
        return m_output;
    }
    int exitCode() const
    {
        // Holds the application's result only once signalAndWait() has returned true.
        return m_process.exitCode();
    }

private:
    QProcess m_process;
    // The only copy of the text, because readAll() drains the process's own buffer.
    QString m_output;
};

TEST(AppProcessTest, FreshHomeSetsSimpleModeAndRunsNoBringUp)
{
    // Declared before the process, hence destroyed after it: the application has ended before its
    // home is removed.
    QTemporaryDir home;
    AppProcess app(home.path());
    // The volume's start at launch, which finds it switched off.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return volumeLogHasInOrder(home.path(), { u"startIfEnabled: skipped (enabled=false status=off)"_s }); },
        kAppProcessWaitMs))
        << app.output().toStdString();
    ASSERT_TRUE(app.signalAndWait(SIGTERM));
    EXPECT_EQ(app.exitCode(), 0);
    // No installed service: the launch-time upgrade added no script.
    EXPECT_FALSE(QFileInfo::exists(home.path() + u"/.velmora/velmora.sh"_s));
    QFile defaults(home.path() + u"/.config/velmora/defaults.json"_s);
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(defaults.readAll()).object().value(u"UIMode"_s).toString(), u"simple"_s);
}

struct SignalCase {
    const char *name;
    int signalNumber;

    // GoogleTest finds this by argument-dependent lookup and prints "Term" for a case instead of
    // the struct's bytes.
    friend void PrintTo(const SignalCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class AppSignalTest : public ::testing::TestWithParam<SignalCase>
{
};

// Every signal takes the quit path: services stop in order, the stores flush and the agent
// this process loaded is unloaded, its job gone. (The reinstall watch's stop, which prints
// nothing, is checked in process by the delegate's quit test.)
TEST_P(AppSignalTest, QuitPathUnloadsTheOwnedAgent)
{
    QTemporaryDir home;
    const QString pidFile = home.filePath(u"job.pid"_s);
    // Scripts and plist have to be in place before the process is constructed, since its
    // constructor already launches the application.
    installBundledScripts(home.path());
    writeFile(home.filePath(u"Library/LaunchAgents/com.velmora.service.plist"_s),
        agentPlist(u"com.velmora.service"_s, pidFile).toUtf8());
    AppProcess app(home.path());
    ASSERT_TRUE(app.waitForLine(u"Velmora: daemon loaded + kickstarted pre-splash (app-centric lifecycle)"_s))
        << app.output().toStdString();
    // The job's shell may write its file later than the message appears; readPid() gives 0 until
    // then, which keeps the poll going.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readPid(pidFile) > 0; }, kAppProcessWaitMs));
    const qint64 job = readPid(pidFile);
    // Without this check the last expectation would also pass for a job that had never been
    // running.
    ASSERT_TRUE(processAlive(job));

    ASSERT_TRUE(app.signalAndWait(GetParam().signalNumber)) << app.output().toStdString();
    EXPECT_EQ(app.exitCode(), 0);
    const QStringList order {
        u"Velmora: File Provider disableForTerminate: remove FAILED — "_s,
        u"[StorageWarningMonitor] storage warning monitor stopped (warnState="_s,
        u"Velmora: daemon LaunchAgent unloaded (app-centric lifecycle)"_s,
    };
    // The volume's quit path ran after the route's removal.
    EXPECT_TRUE(volumeLogHasInOrder(
        home.path(), { u"[FileProvider] disableForTerminate: remove FAILED — "_s, u"shutdownNow: full teardown"_s }))
        << volumeLogMessages(home.path()).join(u'\n').toStdString();
    // Each search begins where the previous message was found. If that was at 120 and the next
    // message stands only at 80, indexOf() gives -1 and the test fails; max() then keeps the
    // position at 120, so the remaining messages are still checked in order.
    qsizetype at = 0;
    for (const QString &line : order) {
        const qsizetype found = app.output().indexOf(line, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << line.toStdString() << "\n" << app.output().toStdString();
        at = std::max(at, found);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processAlive(job); }, kAppProcessWaitMs))
        << "the agent's job outlived the app";
}

const SignalCase kSignalCases[] = {
    { "Term", SIGTERM },
    { "Int", SIGINT },
    { "Hup", SIGHUP },
};

INSTANTIATE_TEST_SUITE_P(
    Signals, AppSignalTest, ::testing::ValuesIn(kSignalCases), [](const ::testing::TestParamInfo<SignalCase> &info) {
        // Becomes the end of the test's name, as in QuitPathUnloadsTheOwnedAgent/Term, where
        // GoogleTest accepts only letters, digits and underscores.
        return std::string(info.param.name);
    });

} // namespace
