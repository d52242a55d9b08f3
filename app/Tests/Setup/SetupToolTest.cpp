// velmora-tool setup drives / setup prepare: the drive page, headless, on real drives.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "Foundation/PerMacFolder.h"
#include "Support/DriveFixture.h"
#include "Support/RecordedMove.h"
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

namespace
{

bool plantToolFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// The uninstall run, headless: its log on standard output, exit 0 only without a problem.
TEST_F(SetupToolTest, UninstallPrintsTheLogAndFailsWhileDataStaysOnTheDrive)
{
    const QString drive = m_root.path() + u"/NVMe"_s;
    ASSERT_TRUE(plantToolFile(perMacFolder(drive) + u"/.tandrel-managed"_s));
    ASSERT_TRUE(plantToolFile(m_home.file(u".local/bin/vmra"_s)));
    QFile status(m_home.file(u".velmora/state/status.json"_s));
    QDir().mkpath(QFileInfo(status).path());
    ASSERT_TRUE(status.open(QIODevice::WriteOnly));
    status.write(R"({"nvme_path":")" + drive.toUtf8() + R"("})");
    status.close();
    ASSERT_TRUE(plantToolFile(perMacFolder(drive) + u"/m2/repo"_s));
    ASSERT_TRUE(QFile::link(perMacFolder(drive) + u"/m2"_s, m_home.file(u".m2"_s)));

    const ToolRun kept = setupTool({ u"uninstall"_s, u"--keep-app"_s });
    EXPECT_EQ(kept.exitCode, 1) << kept.out.toStdString();
    EXPECT_TRUE(kept.out.contains("Removed CLI shim: " + m_home.file(u".local/bin/vmra"_s).toUtf8()));
    EXPECT_TRUE(kept.out.contains("⚠ Still on the drive: " + m_home.file(u".m2"_s).toUtf8()));
    EXPECT_TRUE(kept.out.endsWith("⚠ Uninstall finished with 1 problems.\n")) << kept.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(status.fileName()));
    EXPECT_TRUE(QFileInfo::exists(perMacFolder(drive) + u"/m2/repo"_s));

    // A later run knows nothing of the folder made in the link's place; the drive's copy stays.
    const ToolRun clean = setupTool({ u"uninstall"_s, u"--keep-app"_s, u"--no-revert"_s });
    EXPECT_EQ(clean.exitCode, 0) << clean.out.toStdString();
    EXPECT_TRUE(clean.out.contains("Removed: " + m_home.file(u".velmora"_s).toUtf8())) << clean.out.toStdString();
    EXPECT_TRUE(clean.out.endsWith("✓ Uninstall complete.\n"));
    EXPECT_TRUE(QFileInfo::exists(perMacFolder(drive) + u"/m2/repo"_s));
    EXPECT_EQ(setupTool({ u"uninstall"_s, u"--everything"_s }).exitCode, 64);
}

// A recorded name that holds control bytes prints escaped: it cannot clear or move the
// user's terminal, nor pass for a line of its own.
TEST_F(SetupToolTest, UninstallPrintsRecordedNamesWithTheirControlBytesEscaped)
{
    const QString drive = m_root.path() + u"/NVMe"_s;
    QFile status(m_home.file(u".velmora/state/status.json"_s));
    QDir().mkpath(QFileInfo(status).path());
    ASSERT_TRUE(status.open(QIODevice::WriteOnly));
    status.write(R"({"nvme_path":")" + drive.toUtf8() + R"("})");
    status.close();
    const MoveManifest moved = recordedMove(m_home.file(u"odd\x1b[2J\n✓ Uninstall complete."_s), perMacFolder(drive));
    ASSERT_TRUE(ManifestStore::shared().save(moved).ok());

    const ToolRun run = setupTool({ u"uninstall"_s, u"--keep-app"_s });
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains('\x1b'));
    EXPECT_TRUE(run.out.contains("odd\\x1b[2J\\n✓ Uninstall complete.")) << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith("⚠ Uninstall finished with 1 problems.\n")) << run.out.toStdString();
}

} // namespace
