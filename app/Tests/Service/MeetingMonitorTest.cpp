// The meeting monitor against real child processes holding a test device node open, as /proc
// shows them, and a stand-in sound server.
#include "Service/MeetingMonitor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <cstdlib>

#include "Platform/CaptureDevices.h"
#include "Platform/PlatformTools.h"
#include "Service/InstallerHarness.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// An upper limit for slow machines, not a delay: the waits below return as soon as their condition
// holds.
constexpr int kMeetingMonitorWaitMs = 30000;

// Plain files in a temporary home stand in for the camera and microphone nodes. A test opens one
// from a child process, runs the monitor once with tick(), and then looks at the flag file and at
// lastWroteAt().
class MeetingMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(m_home.file(u"dev"_s));
        writeFile(m_home.file(u"dev/video0"_s), "");
        // The camera pattern comes first, the microphone pattern second. The home path is escaped
        // because characters such as a dot have a meaning in a regular expression; the unescaped
        // tails then match video0 or video12, and pcmC0D0c.
        CaptureDevices::setPatternsForTesting(CaptureDevices::Patterns {
            QRegularExpression::escape(m_home.file(u"dev/video"_s)) + u"[0-9]+"_s,
            QRegularExpression::escape(m_home.file(u"dev/pcmC0D0"_s)) + u"c"_s });
        // No sound server unless a test brings one.
        PlatformTools::setToolPathForTesting(Tool::Pactl, m_home.file(u"no-pactl"_s));
    }

    void TearDown() override
    {
        // The child goes first, so it no longer holds a node when the temporary home is removed.
        // The two overrides are static and would otherwise reach into the next test.
        release();
        CaptureDevices::setPatternsForTesting(std::nullopt);
        PlatformTools::setToolPathForTesting(Tool::Pactl, std::nullopt);
    }

    // A child that holds the node open until released.
    void hold(const QString &node)
    {
        // The word "hold" fills $0, which makes the node $1. Descriptor 3 is opened before "held"
        // is printed, and exec turns the shell into sleep without closing it, so one process holds
        // the node and killing that process frees it.
        m_holder.start(u"/bin/bash"_s, { u"-c"_s, u"exec 3<\"$1\"; echo held; exec sleep 60"_s, u"hold"_s, node });
        // Output can arrive only once the node is open, so a tick after this call cannot come too
        // early.
        ASSERT_TRUE(m_holder.waitForReadyRead(kMeetingMonitorWaitMs));
    }
    void release()
    {
        // Tests call this themselves and TearDown calls it again, so a child that has already
        // ended must be accepted. Waiting after the kill ensures that the next tick no longer
        // finds the process.
        if (m_holder.state() != QProcess::NotRunning) {
            m_holder.kill();
            m_holder.waitForFinished();
        }
    }
    void tick()
    {
        bool done = false;
        // The monitor reports completion through the callback, so the helper runs the event loop
        // until that has happened. Checks after tick() then see the finished result.
        m_monitor.tick([&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kMeetingMonitorWaitMs));
    }
    QString flag() const
    {
        return m_home.file(u".velmora/state/meeting.flag"_s);
    }

    TempHome m_home;
    QProcess m_holder;
    MeetingMonitor m_monitor;
};

TEST_F(MeetingMonitorTest, ACameraInUseKeepsTheFlagFreshAndReleasingItRemovesTheFlag)
{
    // These tests call tick() directly and make the state folder themselves; start() would create
    // it.
    QDir().mkpath(m_home.file(u".velmora/state"_s));
    hold(m_home.file(u"dev/video0"_s));
    tick();
    ASSERT_TRUE(QFileInfo::exists(flag()));
    EXPECT_EQ(FileChecks::contentOf(flag()), QByteArray("meeting\n"));
    ASSERT_TRUE(m_monitor.lastWroteAt());
    const QDateTime first = QFileInfo(flag()).lastModified();
    EXPECT_LE(std::abs(first.secsTo(QDateTime::currentDateTime())), 2);

    // Still in use: only the time moves.
    QFile file(flag());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Moves the file 20 seconds into the past. If the next tick left the time alone, it would read
    // first minus 20 and fail the comparison with first below.
    ASSERT_TRUE(file.setFileTime(first.addSecs(-20), QFileDevice::FileModificationTime));
    file.close();
    tick();
    EXPECT_EQ(FileChecks::contentOf(flag()), QByteArray("meeting\n"));
    EXPECT_GE(QFileInfo(flag()).lastModified(), first);

    release();
    tick();
    EXPECT_FALSE(QFileInfo::exists(flag()));
    // Removing its flag also clears the monitor's memory of having written one.
    EXPECT_EQ(m_monitor.lastWroteAt(), std::nullopt);
}

TEST_F(MeetingMonitorTest, ALeftoverFlagIsLeftToExpireAndOwnUseDoesNotCount)
{
    QDir().mkpath(m_home.file(u".velmora/state"_s));
    // Written by the test and not by the monitor, so lastWroteAt() stays empty and an idle tick
    // has no claim to delete the file.
    writeFile(flag(), "meeting\n");
    // This process holding the node is not another application.
    QFile own(m_home.file(u"dev/video0"_s));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    tick();
    EXPECT_TRUE(QFileInfo::exists(flag()));
    EXPECT_EQ(m_monitor.lastWroteAt(), std::nullopt);
}

TEST_F(MeetingMonitorTest, StartMakesTheStateFolderThenTicks)
{
    ASSERT_FALSE(QFileInfo::exists(m_home.file(u".velmora/state"_s)));
    hold(m_home.file(u"dev/video0"_s));
    m_monitor.start();
    // The folder exists as soon as start() returns, while the flag needs the event loop to run and
    // is therefore waited for.
    EXPECT_TRUE(QFileInfo(m_home.file(u".velmora/state"_s)).isDir());
    EXPECT_TRUE(m_monitor.isTimerRunning());
    EXPECT_EQ(m_monitor.pollInterval(), 10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(flag()); }, kMeetingMonitorWaitMs));
}

TEST_F(MeetingMonitorTest, TheMicrophoneCountsThroughItsNodeOrTheSoundServer)
{
    QDir().mkpath(m_home.file(u".velmora/state"_s));
    // SetUp creates only the camera node, so the microphone node is added here.
    writeFile(m_home.file(u"dev/pcmC0D0c"_s), "");
    hold(m_home.file(u"dev/pcmC0D0c"_s));
    tick();
    EXPECT_TRUE(QFileInfo::exists(flag()));
    release();
    tick();
    EXPECT_FALSE(QFileInfo::exists(flag()));

    // A recording stream alone, as PipeWire's pactl lists it.
    const QString pactl = m_home.file(u"bin/pactl"_s);
    // Answers only the exact query for recording streams and fails on any other arguments. The
    // doubled backslashes leave \t and \n for the shell's printf to expand into a tab-separated
    // line. No node is held at this point, so this line alone must raise the flag.
    writeFile(pactl,
        "#!/bin/bash\n[ \"$*\" = 'list short source-outputs' ] || exit 1\n"
        "printf '42\\t55\\t87\\tfloat32le 1ch 48000Hz\\n'\n");
    QFile::setPermissions(pactl, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    PlatformTools::setToolPathForTesting(Tool::Pactl, pactl);
    tick();
    EXPECT_TRUE(QFileInfo::exists(flag()));

    // A sound server with nothing recording.
    writeFile(pactl, "#!/bin/bash\nexit 0\n");
    // The query now succeeds with no output, which has to count as no recording and take the flag
    // away.
    tick();
    EXPECT_FALSE(QFileInfo::exists(flag()));
}

} // namespace
