// The launch-time upgrade of installed scripts and the agent migration, with a fake launchctl
// that records every call.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Platform/SystemLog.h"
#include "Service/Installer.h"
#include "Service/InstallerHarness.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Each test gets its own home, bundle and installer, built in declaration order and torn down in
// reverse, so m_home outlives the other two. The fake launchctl writes its calls to one log file,
// which serves two checks: its lines show which calls came in what order, and its absence shows
// that launchctl was not run at all.
class InstallerUpgradeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_bundle.useFakeLaunchctl(callLog());
    }
    QString home(const QString &relative) const
    {
        return m_home.file(relative);
    }
    QString callLog() const
    {
        return m_home.file(u"launchctl.calls"_s);
    }
    // Returns void because ASSERT_TRUE leaves the function it stands in with a plain return. On
    // failure the installer's own log becomes the message.
    void installed()
    {
        ASSERT_TRUE(InstallerWait::install(m_installer)) << m_installer.log().join(u'\n').toStdString();
        // Calls recorded while installing are dropped, so what a test later finds in the log comes
        // from the upgrade or the migration alone.
        QFile::remove(callLog());
    }
    // The exact log lines of one full restart, in order. The last one names the service in the GUI
    // domain of the current user: with user id 501 it reads "kickstart -k
    // gui/501/com.velmora.service".
    QStringList reloadAndKick() const
    {
        const QString plist = m_installer.plistPath();
        return {
            u"unload "_s + plist, u"load "_s + plist, u"kickstart -k gui/%1/com.velmora.service"_s.arg(::getuid())
        };
    }

    TempHome m_home;
    InstallerBundle m_bundle;
    Installer m_installer;
};

TEST_F(InstallerUpgradeTest, WithoutAnInstalledServiceNothingIsTouched)
{
    EXPECT_TRUE(InstallerWait::upgrade(m_installer).isEmpty());
    // The upgrade must not create the service folder as a side effect, or a home without the
    // service would look half installed.
    EXPECT_FALSE(QFileInfo::exists(home(u".velmora"_s)));
    EXPECT_FALSE(QFile::exists(callLog()));
}

TEST_F(InstallerUpgradeTest, EqualScriptsNeedNoLaunchctl)
{
    installed();
    EXPECT_TRUE(InstallerWait::upgrade(m_installer).isEmpty());
    EXPECT_FALSE(QFile::exists(callLog()));
}

// Covers three ways a script can differ: edited in place, deleted from the home, and newer in the
// bundle. The expected list is not alphabetical, since 0-preflight.sh would then come first, so it
// pins the installer's own order.
TEST_F(InstallerUpgradeTest, ChangedAndAddedScriptsInTableOrderWithOneReload)
{
    installed();
    writeFile(home(u".velmora/velmora.sh"_s), "#!/bin/bash\n# edited by hand\n");
    // Without the execute bit here, the 0700 check below proves that the upgrade sets the mode
    // itself instead of keeping what the old file had.
    QFile::setPermissions(home(u".velmora/velmora.sh"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(home(u".velmora/0-preflight.sh"_s));
    m_bundle.writeScript(u"6-panic-recovery.sh"_s, "#!/bin/bash\necho newer\n");
    // A script the bundle no longer carries stays as installed.
    m_bundle.removeScript(u"3-relocate.sh"_s);
    // The local text differs from what was installed, so either a fresh copy or a removal would
    // show in the content check below.
    writeFile(home(u".velmora/3-relocate.sh"_s), "#!/bin/bash\necho local\n");
    // The user's configuration differs from the bundle's and is not the upgrade's business.
    const QByteArray conf = FileChecks::contentOf(home(u".velmora/velmora.conf"_s));
    m_bundle.writeScript(u"velmora.conf"_s, "# bundled\n");

    EXPECT_EQ(InstallerWait::upgrade(m_installer),
        QStringList({ u"velmora.sh"_s, u"0-preflight.sh"_s, u"6-panic-recovery.sh"_s }));
    for (const QString &name : { u"velmora.sh"_s, u"0-preflight.sh"_s, u"6-panic-recovery.sh"_s }) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(FileChecks::contentOf(home(u".velmora/"_s + name)),
            FileChecks::contentOf(m_bundle.scripts() + u'/' + name));
        EXPECT_EQ(FileChecks::modeOf(home(u".velmora/"_s + name)), 0700);
    }
    EXPECT_EQ(FileChecks::contentOf(home(u".velmora/3-relocate.sh"_s)), "#!/bin/bash\necho local\n");
    EXPECT_EQ(FileChecks::contentOf(home(u".velmora/velmora.conf"_s)), conf);
    // Three scripts changed, yet the log holds a single unload, load and kickstart: the restart
    // belongs to the whole upgrade, not to each file.
    EXPECT_EQ(linesOf(callLog()), reloadAndKick());

    // Idempotent: the next launch finds nothing to do.
    QFile::remove(callLog());
    EXPECT_TRUE(InstallerWait::upgrade(m_installer).isEmpty());
    EXPECT_FALSE(QFile::exists(callLog()));
}

TEST_F(InstallerUpgradeTest, AFailedCopyIsLoggedAndLeftForTheNextLaunch)
{
    installed();
    // A bundle entry that cannot be read as a file counts as different, and its copy fails.
    m_bundle.removeScript(u"4-cleanup-old.sh"_s);
    QDir().mkpath(m_bundle.scripts() + u"/4-cleanup-old.sh"_s);
    // Capturing starts after the installation, so the message can only come from the upgrade. Just
    // its beginning is matched, because the reason after the colon is left open.
    SystemLog::Capture capture;
    EXPECT_TRUE(InstallerWait::upgrade(m_installer).isEmpty());
    EXPECT_TRUE(capture.contains(u"Velmora: failed to upgrade 4-cleanup-old.sh: "_s))
        << capture.lines().join(u'\n').toStdString();
    // The only differing script could not be copied, so nothing new is installed and there is no
    // cause to restart the service.
    EXPECT_FALSE(QFile::exists(callLog()));
}

TEST_F(InstallerUpgradeTest, AFailedReloadIsNotKickstarted)
{
    installed();
    // The second argument is shell code that decides the fake's exit status: "load" fails with 5,
    // every other subcommand succeeds. The failing call is still recorded, as the expected lines
    // show.
    m_bundle.useFakeLaunchctl(callLog(), u"[ \"$1\" = load ] && exit 5; exit 0"_s);
    writeFile(home(u".velmora/velmora.sh"_s), "#!/bin/bash\n");
    // The script counts as upgraded although the reload failed, since the copy itself went
    // through.
    EXPECT_EQ(InstallerWait::upgrade(m_installer), QStringList { u"velmora.sh"_s });
    // mid(0, 2) keeps the unload and load lines, so a kickstart after the failed load would make
    // the lists differ.
    EXPECT_EQ(linesOf(callLog()), reloadAndKick().mid(0, 2));
}

TEST_F(InstallerUpgradeTest, ASelfStartingAgentIsRewrittenOnce)
{
    installed();
    QByteArray old = FileChecks::contentOf(m_installer.plistPath());
    // The search text must match the generated plist to the space, as replace() changes nothing
    // when it finds no match. The new text is spaced differently, so recognising it cannot depend
    // on the generated layout.
    old.replace("<key>KeepAlive</key>        <false/>", "<key>KeepAlive</key>\n    <true/>");
    writeFile(m_installer.plistPath(), old);
    SystemLog::Capture capture;

    EXPECT_TRUE(InstallerWait::migrateAgent(m_installer));
    EXPECT_EQ(FileChecks::contentOf(m_installer.plistPath()), m_installer.launchAgentText());
    // The migration only unloads the old agent. Loading the new one is left to the caller, as the
    // second log message says.
    EXPECT_EQ(linesOf(callLog()), QStringList { u"unload "_s + m_installer.plistPath() });
    EXPECT_TRUE(capture.contains(u"Velmora: migrating LaunchAgent plist to app-centric lifecycle (v3.3.0)"_s));
    EXPECT_TRUE(capture.contains(u"Velmora: LaunchAgent plist rewritten; AppDelegate will reload it"_s));

    QFile::remove(callLog());
    // The rewritten plist no longer asks to be kept alive, so a second pass reports no work and
    // leaves launchctl alone.
    EXPECT_FALSE(InstallerWait::migrateAgent(m_installer));
    EXPECT_FALSE(QFile::exists(callLog()));
}

TEST_F(InstallerUpgradeTest, AnAgentThatDoesNotStartItselfIsLeftAlone)
{
    installed();
    QByteArray plist = FileChecks::contentOf(m_installer.plistPath());
    // The added remark makes the plist differ from launchAgentText(), which shows that a mere
    // difference does not trigger the rewrite.
    plist.append("\n<!-- the user's -->");
    writeFile(m_installer.plistPath(), plist);
    EXPECT_FALSE(InstallerWait::migrateAgent(m_installer));
    EXPECT_EQ(FileChecks::contentOf(m_installer.plistPath()), plist);
    EXPECT_FALSE(QFile::exists(callLog()));
}

TEST_F(InstallerUpgradeTest, AnUnreadableAgentIsNotMigrated)
{
    // The bytes FF and FE never occur in UTF-8. The file therefore holds a self-start key but is
    // not valid text, and the migration has to decline it in spite of that key.
    writeFile(m_installer.plistPath(), "<key>RunAtLoad</key><true/>\xff\xfe");
    EXPECT_FALSE(InstallerWait::migrateAgent(m_installer));
    EXPECT_FALSE(QFile::exists(callLog()));
}

} // namespace
