// A new user's first run: the setup wizard's installer on a fresh home, a plugged-in drive
// prepared through the installer and chosen as the service's drive, then `vmra` typed in a
// terminal.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "Foundation/ConfigFile.h"
#include "Foundation/Launchctl.h"
#include "Service/Installer.h"
#include "Service/InstallerHarness.h"
#include "Support/AwaitCompletion.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TypedCommand.h"

using namespace Qt::StringLiterals;

namespace
{

// Paths are relative to the VELM- folder that a preparation creates on the drive. Parents such as
// Caches and Media have no entries of their own, because the nested paths cannot exist without
// them. The test looks for presence alone, so a folder added by the preparation but absent here
// goes unnoticed.
const QStringList kLayout { u"Caches/Xcode/DerivedData"_s,
    u"Caches/Xcode/Archives"_s,
    u"Caches/Xcode/iOS-DeviceSupport"_s,
    u"Caches/CoreSimulator/Devices"_s,
    u"Caches/JetBrains"_s,
    u"Caches/Android-SDK"_s,
    u"Caches/Homebrew"_s,
    u"Caches/npm"_s,
    u"Caches/pnpm-store"_s,
    u"Caches/yarn"_s,
    u"Caches/gradle"_s,
    u"Caches/m2"_s,
    u"Caches/cargo"_s,
    u"Caches/rustup"_s,
    u"Containers/Docker"_s,
    u"Containers/OrbStack"_s,
    u"Backups/MobileSync"_s,
    u"Media/Photos-Library"_s,
    u"Media/Music"_s,
    u"Media/Movies"_s,
    u"Projects-Archive"_s,
    u"Documents-Archive"_s,
    u"Downloads-Archive"_s,
    u"Desktop-Archive"_s,
    u"AppCache-Archive"_s,
    u"Apps"_s,
    u"_pending-delete"_s };

using Typed = TypedCommand;

Typed type(const QString &program, const QStringList &args)
{
    return TypedCommand::run(program, args);
}

// GoogleTest builds a new fixture for each test, so the two tests share no drive, home, bundle or
// installer object.
class InstallerEndToEndTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Runs even when an ASSERT has ended the test early, and while the members below still
        // exist, so the agent's plist path is still valid. The result is not looked at, so
        // unloading again after the unload inside the first test fails nothing.
        awaitCompletion([&](QObject *c, ProcessCompletion done) { launchctlUnload(m_installer.plistPath(), c, done); });
    }

    // Members are built from top to bottom and destroyed in reverse: the installer comes into
    // being after the home and the bundle, and goes before them.
    DriveFixture m_drive;
    TempHome m_home;
    InstallerBundle m_bundle;
    Installer m_installer;
};

TEST_F(InstallerEndToEndTest, InstallPrepareThenValidateAndStatusInATerminal)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    ASSERT_TRUE(InstallerWait::install(m_installer)) << m_installer.log().join(u'\n').toStdString();

    const Installer::DrivePreparation prepared = InstallerWait::prepareDrive(m_installer, m_drive.path());
    ASSERT_TRUE(prepared.succeeded) << prepared.output.toStdString();
    ASSERT_TRUE(prepared.output.startsWith(u"Drive ready: "_s + m_drive.path() + u"/VELM-"_s))
        << prepared.output.toStdString();
    // Cuts the 13 characters of the prefix and the line end: "Drive ready: /x/VELM-a\n" becomes
    // "/x/VELM-a", the folder that the checks below look into.
    const QString folder = prepared.output.mid(QStringLiteral("Drive ready: ").size()).trimmed();
    for (const QString &sub : kLayout)
        EXPECT_TRUE(QFileInfo(folder + u'/' + sub).isDir()) << sub.toStdString();
    const QStringList marker = linesOf(folder + u"/.tandrel-managed"_s);
    // Has to stop the test on a mismatch, since the lines below index entries 0 to 4. linesOf
    // drops blank lines, so they do not count here.
    ASSERT_EQ(marker.size(), 5) << marker.join(u'\n').toStdString();
    EXPECT_EQ(marker[0], u"marker_version=1"_s);
    EXPECT_TRUE(marker[1].startsWith(u"initialized="_s));
    EXPECT_TRUE(marker[2].startsWith(u"host="_s));
    EXPECT_TRUE(marker[3].startsWith(u"user="_s));
    EXPECT_TRUE(marker[4].startsWith(u"volume_uuid="_s));
    // The prefix check above would also accept "unknown"; this one demands that the volume's
    // identifier was really found.
    EXPECT_NE(marker[4], u"volume_uuid=unknown"_s);

    // A second preparation keeps the marker as it is.
    const QByteArray first = FileChecks::contentOf(folder + u"/.tandrel-managed"_s);
    ASSERT_TRUE(InstallerWait::prepareDrive(m_installer, m_drive.path()).succeeded);
    // Compares the whole content, so even a renewed initialized= value would show.
    EXPECT_EQ(FileChecks::contentOf(folder + u"/.tandrel-managed"_s), first);

    // The drive the user chose, as the wizard's drive switch writes it.
    const QString conf = m_home.file(u".velmora/velmora.conf"_s);
    QByteArray text = FileChecks::contentOf(conf);
    // QByteArray's replace does nothing, silently, when the text is not found. Without this check
    // a changed default line would leave the old path in place and make the later checks fail for
    // an unclear reason.
    ASSERT_TRUE(text.contains("NVMe=\"/Volumes/NVMe\"\n"));
    text.replace("NVMe=\"/Volumes/NVMe\"\n", "NVMe=\"" + m_drive.path().toUtf8() + "\"\n");
    writeFile(conf, text);

    const QString vmra = m_home.file(u".local/bin/vmra"_s);
    const Typed validate = type(vmra, { u"validate"_s });
    EXPECT_EQ(validate.status, 0) << validate.output.toStdString();
    // Exact equality, so one more line of output, such as a further warning, would fail the test.
    EXPECT_EQ(validate.output, u"VALID  — "_s + m_drive.path() + u" is mounted, marker matches, no duplicates.\n"_s);

    const Typed status = type(vmra, { u"status"_s });
    EXPECT_EQ(status.status, 0) << status.output.toStdString();
    // Stops at "(free ", because the amount of free space differs between machines and runs.
    EXPECT_TRUE(status.output.contains(u"NVMe:     mounted at "_s + m_drive.path() + u"  (free "_s))
        << status.output.toStdString();

    // Unplugged, the same command says so (the service stopped first, so that its remount
    // attempts leave the drive unplugged).
    awaitCompletion([&](QObject *c, ProcessCompletion done) { launchctlUnload(m_installer.plistPath(), c, done); });
    ASSERT_TRUE(m_drive.unplug());
    const Typed gone = type(vmra, { u"validate"_s });
    EXPECT_EQ(gone.status, 1);
    // Pins the heading and the first problem; further problems may follow it.
    EXPECT_TRUE(gone.output.startsWith(u"INVALID:\n  • NVMe not mounted at "_s + m_drive.path() + u'\n'))
        << gone.output.toStdString();
}

TEST_F(InstallerEndToEndTest, AShellWithoutTheStandInsReadsTheFolderTheWizardPrepared)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    // A pretty computer name unlike `hostname -s`: only the scutil stand-in knows it.
    ScopedEnvironment environment;
    // Set before the drive is prepared, so that the preparation sees this name. It stays set
    // during the status call as well; what changes there is PATH.
    environment.set("VELMORA_TEST_COMPUTER_NAME", u"Anna's Lab Machine"_s);
    ASSERT_TRUE(InstallerWait::install(m_installer)) << m_installer.log().join(u'\n').toStdString();
    ASSERT_TRUE(InstallerWait::prepareDrive(m_installer, m_drive.path()).succeeded);
    const QString conf = m_home.file(u".velmora/velmora.conf"_s);
    ASSERT_TRUE(ConfigFile(conf).save({ { u"NVMe"_s, m_drive.path() } }));

    // The user's terminal: the system's own folders on PATH, nothing of the bundle.
    environment.set("PATH", u"/usr/local/bin:/usr/bin:/bin"_s);
    // The command is started by its full path, so the reduced PATH affects what the script finds,
    // not whether vmra itself is found.
    const Typed status = type(m_home.file(u".local/bin/vmra"_s), { u"status"_s });
    EXPECT_EQ(status.status, 0) << status.output.toStdString();
    EXPECT_TRUE(status.output.contains(u"NVMe:     mounted at "_s + m_drive.path()))
        << status.output.toStdString();
    // The mounted line above speaks of the drive alone; this check covers the marker file, which
    // the preparation wrote into its own folder on that drive.
    EXPECT_FALSE(status.output.contains(u"MARKER MISSING"_s)) << status.output.toStdString();
}

} // namespace
