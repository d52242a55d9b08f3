/*
 * Checks which launchctl commands the wrappers issue and how they pass on the results, with a
 * shell script in place of the tool. SetUp builds a temporary bundle around the script and points
 * PlatformPaths at it. The script appends each call to a log, which the tests compare with the
 * exact arguments and order they expect. TearDown sets the bundle path back.
 */
#include "Foundation/Launchctl.h"

#include <optional>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include "Platform/PlatformPaths.h"
#include "Support/AwaitCompletion.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kLaunchctlWaitMs = 60000;

// A bundle whose launchctl records each call's arguments, one line per call, and answers
// like launchctl: unload of a job that is not loaded fails, list is 0 only for a loaded label.
class LaunchctlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString tools = m_bundle.path() + u"/Contents/Resources/tools"_s;
        ASSERT_TRUE(QDir().mkpath(tools));
        m_log = m_bundle.path() + u"/calls.log"_s;
        QFile fake(tools + u"/launchctl"_s);
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        // The shell's printf repeats its format for each argument, so "unload x" is logged as
        // unload|x| and the echo ends the line. QString::arg replaces %1 and leaves %s alone. A
        // command without a branch, such as kickstart, exits 0 with no output.
        fake.write(QStringLiteral("#!/bin/sh\n"
                                  "printf '%s|' \"$@\" >> '%1'; echo >> '%1'\n"
                                  "case \"$1\" in\n"
                                  "  unload) echo 'Unload failed: 5: Input/output error'; exit 5 ;;\n"
                                  "  load) echo loaded ;;\n"
                                  "  list) [ \"$2\" = com.velmora.service ] || exit 113 ;;\n"
                                  "esac\n")
                       .arg(m_log)
                       .toUtf8());
        // The script must be fully written before a test runs it, and it needs the execute
        // permission to start.
        fake.close();
        fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        PlatformPaths::setBundlePath(m_bundle.path());
    }
    void TearDown() override
    {
        // The bundle path is shared by the whole process and the temporary bundle is deleted after
        // this, so later tests need the real one back.
        PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
    }

    QStringList calls() const
    {
        QFile log(m_log);
        // No log means that nothing was called, which reads as an empty list.
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    ProcessResult wait(const std::function<void(QObject *, ProcessCompletion)> &call)
    {
        return awaitCompletion(call, kLaunchctlWaitMs);
    }

    bool listed(const QString &label)
    {
        return awaitLaunchctlList(label, kLaunchctlWaitMs);
    }

    TempHome m_home;
    QTemporaryDir m_bundle;
    QString m_log;
};

// No such file is created: the script logs the path and never opens it.
const QString kPlist = u"/home/someone/Library/LaunchAgents/com.velmora.service.plist"_s;

// Reload is unload then load; the failed unload is ignored and the load's result returned.
TEST_F(LaunchctlTest, ReloadUnloadsThenLoadsAndReturnsTheLoad)
{
    const ProcessResult result = wait([](QObject *c, ProcessCompletion done) { launchctlReload(kPlist, c, done); });
    EXPECT_EQ(result.status, 0);
    // The failure text of the unload must not be mixed into the output. The log then shows that
    // both commands ran, in this order.
    EXPECT_EQ(result.output, u"loaded\n"_s);
    EXPECT_EQ(calls(), QStringList({ u"unload|"_s + kPlist + u'|', u"load|"_s + kPlist + u'|' }));
}

TEST_F(LaunchctlTest, UnloadReturnsItsOwnResult)
{
    const ProcessResult result = wait([](QObject *c, ProcessCompletion done) { launchctlUnload(kPlist, c, done); });
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.output, u"Unload failed: 5: Input/output error\n"_s);
    EXPECT_EQ(calls(), QStringList({ u"unload|"_s + kPlist + u'|' }));
}

TEST_F(LaunchctlTest, KickstartTargetsTheUsersDomain)
{
    const ProcessResult result =
        wait([](QObject *c, ProcessCompletion done) { launchctlKickstart(u"com.velmora.service"_s, c, done); });
    EXPECT_EQ(result.status, 0);
    // For user id 1000 the target reads gui/1000/com.velmora.service.
    EXPECT_EQ(calls(), QStringList({ u"kickstart|-k|gui/%1/com.velmora.service|"_s.arg(getuid()) }));
}

TEST_F(LaunchctlTest, ListIsTrueExactlyWhenLoaded)
{
    EXPECT_TRUE(listed(u"com.velmora.service"_s));
    // The script answers this label with exit code 113, which has to come out as false.
    EXPECT_FALSE(listed(u"com.velmora.other"_s));
    EXPECT_EQ(calls(), QStringList({ u"list|com.velmora.service|"_s, u"list|com.velmora.other|"_s }));
}

TEST_F(LaunchctlTest, ListIsFalseWhenLaunchctlCannotStart)
{
    // SetUp has already put the script in place, so it is removed here. A tool that does not start
    // must give the same answer as a job that is not loaded.
    QFile::remove(m_bundle.path() + u"/Contents/Resources/tools/launchctl"_s);
    EXPECT_FALSE(listed(u"com.velmora.service"_s));
}

} // namespace
