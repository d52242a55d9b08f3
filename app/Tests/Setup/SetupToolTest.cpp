// velmora-tool setup drives / setup prepare: the drive page, headless, on real drives.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "Foundation/PerMacFolder.h"
#include "Support/DriveFixture.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
};

ToolRun setupTool(const QStringList &arguments)
{
    QProcess process;
    process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, QStringList { u"setup"_s } + arguments);
    ToolRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    return run;
}

class SetupToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_environment.set("VELMORA_TEST_VOLUME_ROOTS", m_root.path());
        // The build's bundle: its scripts and stand-ins.
        m_environment.set("VELMORA_BUNDLE_DIR", QStringLiteral(VELMORA_BUNDLE_DIR));
    }

    DriveFixture::Options at(const QString &name) const
    {
        DriveFixture::Options options;
        options.mountPath = m_root.path() + u'/' + name;
        options.sizeMiB = 32;
        return options;
    }

    TempHome m_home;
    QTemporaryDir m_root;
    ScopedEnvironment m_environment;
};

TEST_F(SetupToolTest, DrivesListsWhatThePageShowsAndPrepareMarksTheDrive)
{
    DriveFixture drive(at(u"Tab\there"_s));
    VELMORA_REQUIRE_DRIVE(drive);
    DriveFixture hidden(at(u".hidden"_s));
    ASSERT_TRUE(hidden.isAvailable());

    const ToolRun listed = setupTool({ u"drives"_s });
    ASSERT_EQ(listed.exitCode, 0);
    const QList<QByteArray> lines = listed.out.split('\n');
    ASSERT_EQ(lines.size(), 2) << listed.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Tab\\there\t" + m_root.path().toUtf8() + "/Tab\\there\text4 · Disk Image · "))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].isEmpty());

    const ToolRun prepared = setupTool({ u"prepare"_s, drive.path() });
    EXPECT_EQ(prepared.exitCode, 0) << prepared.out.toStdString();
    EXPECT_TRUE(prepared.out.startsWith("Drive ready: ")) << prepared.out.toStdString();
    const QString folder = QString::fromUtf8(prepared.out.mid(13)).trimmed();
    EXPECT_TRUE(folder.startsWith(drive.path() + u"/VELM-"_s)) << folder.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + u"/.tandrel-managed"_s)) << folder.toStdString();
}

TEST_F(SetupToolTest, PrepareFailsOnAPathThatIsNoDriveAndRefusesBadUsage)
{
    const ToolRun failed = setupTool({ u"prepare"_s, m_root.path() + u"/-not mounted"_s });
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_FALSE(failed.out.isEmpty());
    EXPECT_EQ(setupTool({ u"prepare"_s }).exitCode, 64);
    EXPECT_EQ(setupTool({ u"drives"_s, u"extra"_s }).exitCode, 64);
    EXPECT_EQ(setupTool({ u"nothing"_s }).exitCode, 64);
}

} // namespace
