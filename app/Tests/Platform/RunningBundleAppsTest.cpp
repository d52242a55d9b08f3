#include <algorithm>
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "Platform/PlatformTools.h"
#include "Platform/RunningApps.h"
#include "Platform/RunningAppsMonitor.h"
#include "Platform/SystemLog.h"
#include "Support/FixtureApp.h"
#include "Support/HomeProcesses.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

class RunningBundleAppsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // A started application that has ended since gave its pid back.
        for (const qint32 pid : m_started)
            HomeProcesses::signal(pid, SIGKILL, m_home.path());
    }

    // Starts the bundle through the open stand-in, as the user would; its pid.
    std::optional<qint32> start(const FixtureApp &app, const QString &through)
    {
        app.clearMarker();
        QProcess open;
        open.start(PlatformTools::path(Tool::Open), { through });
        if (!open.waitForFinished(30000) || open.exitCode() != 0)
            return std::nullopt;
        const std::optional<qint32> pid = app.waitUntilStarted();
        if (pid)
            m_started.push_back(*pid);
        return pid;
    }

    static bool gone(qint32 pid)
    {
        return QTest::qWaitFor(
            [pid] { return !QFileInfo::exists(u"/proc/"_s + QString::number(pid) + u"/exe"_s); }, 30000);
    }

    TempHome m_home;
    std::vector<qint32> m_started;
};

TEST(RunningAppsBundleTest, TheEnclosingBundleIsTheOneRightAboveTheProgram)
{
    const struct {
        QString exe;
        std::optional<QString> bundle;
    } cases[] = {
        { u"/Applications/Notes.app/Contents/MacOS/Notes"_s, u"/Applications/Notes.app"_s },
        { u"/Applications/Notes.app/Contents/MacOS/Notes (deleted)"_s, u"/Applications/Notes.app"_s },
        { u"/A.app/Contents/Frameworks/Helper.app/Contents/MacOS/Helper"_s,
            u"/A.app/Contents/Frameworks/Helper.app"_s },
        { u"/Applications/Notes.app/Contents/MacOS/sub/tool"_s, std::nullopt },
        { u"/Applications/Notes.app/Contents/Resources/tool"_s, std::nullopt },
        { u"/Applications/Notes.app/Contents/MacOS/"_s, std::nullopt },
        { u"/.app/Contents/MacOS/x"_s, std::nullopt },
        { u"relative.app/Contents/MacOS/x"_s, std::nullopt },
        { u"/usr/bin/sleep"_s, std::nullopt },
        { u""_s, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.exe.toStdString());
        EXPECT_EQ(RunningApps::enclosingBundle(c.exe), c.bundle);
    }
}

// A bundle started through open is found by its identifier, also when it was started through
// a link to its copy elsewhere; terminating it ends it with one notice; a program that ignores
// SIGTERM outlives terminate and ends on forceTerminate.
TEST_F(RunningBundleAppsTest, IsFoundByIdentifierAndEndsWithOneNotice)
{
    const QString apps = m_home.file(u"Applications"_s);
    const QString drive = m_home.file(u"drive"_s);
    ASSERT_TRUE(QDir().mkpath(apps) && QDir().mkpath(drive));
    // Identifiers of this process's own: the list is the whole machine's, and the same test of
    // another run beside this one starts the same apps.
    const QString notesID = u"com.example.notes.%1"_s.arg(::getpid());
    const QString stubbornID = u"com.example.stubborn.%1"_s.arg(::getpid());
    FixtureApp::Options plainOptions;
    plainOptions.name = u"Plain Notes"_s;
    plainOptions.identifier = notesID;
    plainOptions.displayName = u"Notes Display"_s;
    const FixtureApp plain(apps, plainOptions);
    FixtureApp::Options stubbornOptions;
    stubbornOptions.name = u"Stubborn"_s;
    stubbornOptions.identifier = stubbornID;
    stubbornOptions.ignoresTerminate = true;
    stubbornOptions.infoFormat = PropertyList::Format::Binary;
    const FixtureApp stubborn(drive, stubbornOptions);
    ASSERT_TRUE(plain.isValid() && stubborn.isValid());
    ASSERT_TRUE(TreeFiles::makeLink(stubborn.path(), apps + u"/Stubborn.app"_s));

    const std::optional<qint32> plainPid = start(plain, plain.path());
    const std::optional<qint32> stubbornPid = start(stubborn, apps + u"/Stubborn.app"_s);
    ASSERT_TRUE(plainPid && stubbornPid);

    const QList<RunningBundleApplication> notes = RunningApps::bundleApplications(notesID);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].pid, *plainPid);
    EXPECT_EQ(notes[0].bundlePath, plain.path());
    EXPECT_EQ(notes[0].localizedName, u"Notes Display"_s);
    EXPECT_EQ(notes[0].executablePath, plain.executablePath());
    const QList<RunningBundleApplication> stubborns = RunningApps::bundleApplications(stubbornID);
    ASSERT_EQ(stubborns.size(), 1);
    EXPECT_EQ(stubborns[0].pid, *stubbornPid);
    EXPECT_EQ(stubborns[0].bundlePath, stubborn.path());
    EXPECT_TRUE(RunningApps::bundleApplications(u"com.example"_s).isEmpty());
    EXPECT_TRUE(RunningApps::bundleApplications(QString()).isEmpty());
    // The folder-in-use probe's view: a process no desktop entry claims is its bundle's.
    const std::optional<RunningApplication> asApp = RunningApps::applicationFor(*plainPid);
    ASSERT_TRUE(asApp.has_value());
    EXPECT_EQ(asApp->desktopId, notesID);
    EXPECT_EQ(asApp->localizedName, u"Notes Display"_s);

    RunningAppsMonitor monitor;
    QSignalSpy ended(&monitor, &RunningAppsMonitor::applicationTerminated);
    ASSERT_TRUE(monitor.terminate(notes[0]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() >= 1; }, 30000));
    EXPECT_TRUE(gone(*plainPid));
    QTest::qWait(200);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0][0].toString(), notesID);
    EXPECT_TRUE(RunningApps::bundleApplications(notesID).isEmpty());
    // The process is gone: nothing is signalled, whatever took its pid.
    EXPECT_FALSE(RunningApps::terminate(notes[0]));
    EXPECT_FALSE(monitor.watch(notes[0]));

    ASSERT_TRUE(monitor.terminate(stubborns[0]));
    // Given time to act on it, it still runs.
    EXPECT_FALSE(QTest::qWaitFor([&] { return ended.size() > 1; }, 1500));
    EXPECT_EQ(RunningApps::bundleApplications(stubbornID).size(), 1);
    ASSERT_TRUE(monitor.forceTerminate(stubborns[0]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() >= 2; }, 30000));
    EXPECT_TRUE(gone(*stubbornPid));
    QTest::qWait(200);
    ASSERT_EQ(ended.size(), 2);
    EXPECT_EQ(ended[1][0].toString(), stubbornID);
    EXPECT_EQ(monitor.watchedCount(), 0);
}

// watchRunning picks up what runs now, and watching it again is once; a replaced pid is never
// signalled.
TEST_F(RunningBundleAppsTest, WatchRunningSeesEveryBundleAndAStaleRecordSignalsNothing)
{
    const QString watchedID = u"com.example.watched.%1"_s.arg(::getpid()); // of this process's own, as above
    const FixtureApp app(m_home.path(), u"Watched"_s, watchedID);
    ASSERT_TRUE(app.isValid());
    const std::optional<qint32> pid = start(app, app.path());
    ASSERT_TRUE(pid);
    QList<RunningBundleApplication> found = RunningApps::bundleApplications(watchedID);
    ASSERT_EQ(found.size(), 1);
    RunningBundleApplication stale = found[0];
    stale.startTime += 1;
    EXPECT_FALSE(RunningApps::terminate(stale));
    EXPECT_FALSE(RunningApps::forceTerminate(stale));
    EXPECT_EQ(RunningApps::bundleApplications(watchedID).size(), 1);

    RunningAppsMonitor monitor;
    QSignalSpy ended(&monitor, &RunningAppsMonitor::applicationTerminated);
    EXPECT_GE(monitor.watchRunning(), 1);
    const int watched = monitor.watchedCount();
    // Ours only: a second watchRunning() may also find an application another test started
    // in between.
    EXPECT_TRUE(monitor.watch(found[0]));
    EXPECT_EQ(monitor.watchedCount(), watched);
    ::kill(*pid, SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.contains(QVariantList { watchedID }); }, 30000));
}

// Another program's bundle removed while it runs (an uninstaller, an update, a test tidying up)
// is still listed by its pid, and looking at it writes nothing to our log: the tool's commands
// report their own failures there.
TEST_F(RunningBundleAppsTest, ARunningProgramWhoseBundleWasRemovedIsListedWithoutALogLine)
{
    const FixtureApp app(m_home.path(), u"Ending"_s, u"com.example.ending"_s);
    ASSERT_TRUE(app.isValid());
    const std::optional<qint32> pid = start(app, app.path());
    ASSERT_TRUE(pid);
    ASSERT_TRUE(QDir(app.path()).removeRecursively());
    SystemLog::Capture log;
    const QList<RunningBundleApplication> all = RunningApps::bundleApplications();
    const auto ours = std::find_if(all.cbegin(), all.cend(), [&](const auto &a) { return a.pid == *pid; });
    ASSERT_NE(ours, all.cend());
    EXPECT_EQ(ours->bundlePath, app.path());
    EXPECT_EQ(ours->bundleIdentifier, QString());
    EXPECT_EQ(ours->localizedName, u"Ending"_s);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

} // namespace
