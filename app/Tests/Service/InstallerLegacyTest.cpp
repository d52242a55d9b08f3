// Moving a legacy installation into place, and removing a legacy drive line from a scratch
// fstab through the administrator session.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "Foundation/FstabAuditor.h"
#include "Foundation/Launchctl.h"
#include "Foundation/PrivilegedSession.h"
#include "Platform/PkexecRunner.h"
#include "Platform/PlatformTools.h"
#include "Service/Installer.h"
#include "Service/InstallerHarness.h"
#include "Support/AwaitCompletion.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Tests that need to see or suppress the launchctl calls put in the fake through the bundle; the
// others work with the tools the bundle links to.
class InstallerLegacyTest : public ::testing::Test
{
protected:
    QString home(const QString &relative) const
    {
        return m_home.file(relative);
    }
    // The file name and the label are separate, because the clean-up deletes by file while
    // launchctl lists by label. The program sleeps for 300 seconds, so a loaded agent has a
    // process that stays for a while and still ends by itself.
    void writeLegacyAgent(const QString &name, const QString &label)
    {
        writeFile(home(u"Library/LaunchAgents/"_s + name),
            (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
             "  <key>Label</key><string>%1</string>\n"
             "  <key>ProgramArguments</key>\n  <array><string>/bin/sleep</string><string>300</string></array>\n"
             "</dict>\n</plist>\n"_s)
                .arg(label)
                .toUtf8());
    }

    TempHome m_home;
    InstallerBundle m_bundle;
};

TEST_F(InstallerLegacyTest, ALegacyFolderBecomesTheInstallation)
{
    // With the fake in place the installation loads no real service, so this fixture needs no
    // unload at the end.
    m_bundle.useFakeLaunchctl(home(u"launchctl.calls"_s));
    writeFile(home(u".tandrel/drevalt.conf"_s), "NVMe=\"/Volumes/Old\"\n");
    writeFile(home(u".tandrel/drevalt.sh"_s), "#!/bin/bash\n# old\n");
    writeFile(home(u".tandrel/drevalt.log"_s), "old log\n");
    writeFile(home(u".tandrel/velmora.log"_s), "newer log\n");
    Installer installer;
    QList<double> fractions;
    // Connected before the installation starts, because the value of interest is passed on the way
    // and is gone by the end.
    QObject::connect(
        &installer, &Installer::fractionCompleteChanged, [&] { fractions.append(installer.fractionComplete()); });

    ASSERT_TRUE(InstallerWait::install(installer)) << installer.log().join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(home(u".tandrel"_s)));
    // The old configuration arrives under its new file name with its bytes unchanged, so the
    // user's drive path survives the move.
    EXPECT_EQ(FileChecks::contentOf(home(u".velmora/velmora.conf"_s)), "NVMe=\"/Volumes/Old\"\n");
    // Unlike the configuration, the script is not carried over: the bundle's version takes the
    // place of the "# old" one.
    EXPECT_EQ(FileChecks::contentOf(home(u".velmora/velmora.sh"_s)),
        FileChecks::contentOf(m_bundle.scripts() + u"/velmora.sh"_s));
    // Both logs existed: both stay as they are.
    EXPECT_EQ(FileChecks::contentOf(home(u".velmora/drevalt.log"_s)), "old log\n");
    EXPECT_EQ(FileChecks::contentOf(home(u".velmora/velmora.log"_s)), "newer log\n");
    // Being the first line shows that the migration ran before any step of the installation
    // proper.
    EXPECT_EQ(installer.log().constFirst(), u"Migrating legacy ~/.tandrel → ~/.velmora"_s);
    // The value 0.1 belongs to the migration. A fresh installation goes from 0 straight to 1 / 9.0
    // * 0.4 + 0.1, about 0.144, for its first copied script.
    EXPECT_TRUE(fractions.contains(0.1));
}

TEST_F(InstallerLegacyTest, LegacyAgentsAreUnloadedThroughLaunchctlAndDeleted)
{
    // Creates the legacy folder, without which there would be nothing to migrate.
    writeFile(home(u".tandrel/drevalt.sh"_s), "#!/bin/bash\n");
    writeLegacyAgent(u"com.tandrel.drevalt.gui.plist"_s, u"com.tandrel.drevalt.gui"_s);
    const QString plist = home(u"Library/LaunchAgents/com.tandrel.drevalt.gui.plist"_s);
    ASSERT_EQ(awaitCompletion([&](QObject *c, ProcessCompletion done) { launchctlReload(plist, c, done); }).status, 0);
    // Proves that the agent was loaded. Otherwise the check that it is no longer listed would pass
    // without the migration having done anything.
    ASSERT_TRUE(awaitLaunchctlList(u"com.tandrel.drevalt.gui"_s));

    Installer installer;
    // An empty optional means that the migration met no failure; a missing completion would come
    // back as one.
    EXPECT_FALSE(InstallerWait::migrateLegacy(installer).has_value());
    EXPECT_FALSE(awaitLaunchctlList(u"com.tandrel.drevalt.gui"_s));
    EXPECT_FALSE(QFile::exists(plist));
    // Compares the whole log, so an additional warning would fail the test as well.
    EXPECT_EQ(installer.log(),
        QStringList(
            { u"Migrating legacy ~/.tandrel → ~/.velmora"_s, u"  unloaded legacy: com.tandrel.drevalt.gui.plist"_s }));
    // Just the migration step was called, so phase and progress stay where that step set them
    // instead of moving on to the copying.
    EXPECT_TRUE(installer.phase() == Installer::Phase(Installer::Phase::Kind::MigratingLegacy));
    EXPECT_DOUBLE_EQ(installer.fractionComplete(), 0.1);
}

TEST_F(InstallerLegacyTest, WithBothFoldersNothingMoves)
{
    const QString calls = home(u"launchctl.calls"_s);
    m_bundle.useFakeLaunchctl(calls);
    writeFile(home(u".tandrel/drevalt.conf"_s), "old\n");
    writeFile(home(u".velmora/velmora.conf"_s), "current\n");
    writeLegacyAgent(u"com.tandrel.drevalt.plist"_s, u"com.tandrel.drevalt"_s);
    Installer installer;
    // Finding both folders is not an error: the step ends without a failure and leaves everything
    // in place.
    EXPECT_FALSE(InstallerWait::migrateLegacy(installer).has_value());
    EXPECT_TRUE(QFile::exists(home(u".tandrel/drevalt.conf"_s)));
    EXPECT_EQ(FileChecks::contentOf(home(u".velmora/velmora.conf"_s)), "current\n");
    // The agent is kept too, since unloading and deleting agents is part of a migration that does
    // not take place here.
    EXPECT_TRUE(QFile::exists(home(u"Library/LaunchAgents/com.tandrel.drevalt.plist"_s)));
    EXPECT_TRUE(installer.log().isEmpty());
    // The fake creates this file on its first call, so its absence proves that launchctl was not
    // run at all.
    EXPECT_FALSE(QFile::exists(calls));
}

// The fstab clean-up against a scratch fstab, run by the real pkexec backend with pkexec
// replaced by a program that runs the command as this user (root in CI), or answers as a
// dismissed prompt does.
class FstabCleanupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only the path is set here. The file does not exist until a test writes it, which is what
        // the test of a missing fstab relies on.
        m_fstab = m_home.file(u"etc/fstab"_s);
        PlatformTools::setFstabPathForTesting(m_fstab);
        // Notes the call in a file beside itself, then replaces itself with the requested command,
        // so the command's own exit status reaches the runner.
        usePkexec("#!/bin/sh\necho ran >> \"$(dirname \"$0\")/pkexec.calls\"\nexec \"$@\"\n");
    }
    void TearDown() override
    {
        // The runner belongs to the shared session and the path is set through a static function,
        // so neither goes away with the fixture. Left in place, they would point later tests into
        // a deleted home.
        PrivilegedSession::shared().setRunner(nullptr);
        PlatformTools::setFstabPathForTesting(std::nullopt);
    }
    // May be called again within a test: the program's text is overwritten and a new runner takes
    // the place of the one from SetUp.
    void usePkexec(const QByteArray &text)
    {
        const QString path = m_home.file(u"pkexec"_s);
        writeFile(path, text);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(path));
    }
    // Writes a status file with one entry, the path under which the service is supposed to have
    // seen the drive.
    void reportDrive(const QString &path)
    {
        writeFile(
            m_home.file(u".velmora/state/status.json"_s), QByteArray("{\"nvme_path\":") + QJsonValueText(path) + "}");
    }
    // Returns the text as a quoted JSON string, with a backslash before quotes and backslashes:
    // a"b becomes "a\"b". Other characters pass unchanged, so the paths must not contain control
    // characters.
    static QByteArray QJsonValueText(const QString &text)
    {
        QByteArray out = "\"";
        for (const QChar c : text) {
            if (c == u'"' || c == u'\\')
                out += '\\';
            out += QString(c).toUtf8();
        }
        return out + '"';
    }
    // Meaningful only with the program from SetUp, which writes this file. A program given to
    // usePkexec by a test leaves no trace unless its text does so.
    bool promptShown() const
    {
        return QFile::exists(m_home.file(u"pkexec.calls"_s));
    }
    // Looks in the folder of the scratch fstab; without that folder the list is empty.
    QStringList backups() const
    {
        return QDir(QFileInfo(m_fstab).absolutePath()).entryList({ u"fstab.velmora-backup-*"_s }, QDir::Files);
    }

    TempHome m_home;
    QString m_fstab;
};

// An empty remaining text stands for "unchanged", so a case in which every line is removed cannot
// be expressed; keep at least one line in each removal case. The name becomes part of the test's
// name and must consist of letters, digits or underscores.
struct FstabCase {
    const char *name;
    QString reported; // nvme_path of the status file; empty: no status file
    QByteArray fstab;
    QByteArray remaining; // empty: nothing to remove
    friend void PrintTo(const FstabCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Lines the earlier installation wrote (for a Mac volume: apfs, hfs) go; the user's own lines
// that mount the drive here, of any other type, stay, or the drive would no longer mount at boot.
const FstabCase kFstabCases[] = {
    { "OnlyTheExactMountPoint",
        {},
        "# /etc/fstab\nUUID=a /Volumes/NVMe apfs rw 0 2\nUUID=b /Volumes/NVMe2 apfs rw 0 2\n"
        "#UUID=a /Volumes/NVMe apfs rw 0 2\nUUID=c /Volumes/NVMe/sub apfs rw 0 2\n"
        "\tLABEL=x\t/Volumes/NVMe\thfs\trw\n",
        "# /etc/fstab\nUUID=b /Volumes/NVMe2 apfs rw 0 2\n#UUID=a /Volumes/NVMe apfs rw 0 2\n"
        "UUID=c /Volumes/NVMe/sub apfs rw 0 2\n" },
    { "ACommentedLineOnly", {}, "# UUID=a /Volumes/NVMe apfs rw 0 2\nUUID=r / ext4 defaults 0 1\n", {} },
    { "TheUsersOwnLineStays", {}, "UUID=r / ext4 defaults 0 1\nUUID=a /Volumes/NVMe ext4 defaults,nofail 0 2\n", {} },
    { "TheUsersOwnLineStaysBesideALegacyOne",
        u"/mnt/fast"_s,
        "UUID=a /mnt/fast ext4 defaults,nofail 0 2\nUUID=b /Volumes/NVMe apfs rw\nUUID=c /mnt/fast apfsx rw 0 0\n",
        "UUID=a /mnt/fast ext4 defaults,nofail 0 2\nUUID=c /mnt/fast apfsx rw 0 0\n" },
    { "TheReportedDriveWithBlanksAndRegexCharacters",
        u"/media/me/My Drive.x[1]*"_s,
        "UUID=a /media/me/My\\040Drive.x[1]* apfs rw 0 2\nUUID=b /media/me/My\\040DriveAx[1]* apfs 0 0\n"
        "UUID=c /media/me/My\\040Drive.x1 apfs 0 0\n",
        "UUID=b /media/me/My\\040DriveAx[1]* apfs 0 0\nUUID=c /media/me/My\\040Drive.x1 apfs 0 0\n" },
    { "TheDefaultPathBesideAReportedOne",
        u"/mnt/fast"_s,
        "UUID=a /Volumes/NVMe apfs 0 0\nUUID=b /mnt/fast hfs 0 0\nUUID=c /mnt/faster apfs 0 0\n",
        "UUID=c /mnt/faster apfs 0 0\n" },
};

class FstabCaseTest : public FstabCleanupTest, public ::testing::WithParamInterface<FstabCase>
{
};

// In OnlyTheExactMountPoint, the UUID=a line and the tab-separated LABEL=x line go, while the
// header, NVMe2, the commented line and NVMe/sub stay. In the case with regex characters, \040 in
// the fstab matches the blank in the reported path. The lines with DriveAx[1]* and Drive.x1 stay,
// although a path used as an unescaped pattern could match them.
TEST_P(FstabCaseTest, RemovesOnlyLiveLinesMountingADrivePath)
{
    const FstabCase &c = GetParam();
    // Without a status file just the default path /Volumes/NVMe counts as a drive path.
    if (!c.reported.isEmpty())
        reportDrive(c.reported);
    writeFile(m_fstab, c.fstab);
    Installer installer;
    const bool expectRemoval = !c.remaining.isEmpty();
    EXPECT_EQ(installer.hasProblematicFstabEntry(), expectRemoval);
    // The pane offers the removal exactly when the installer would remove something.
    EXPECT_EQ(FstabAuditor::detectLegacyEntry(), expectRemoval);

    const Installer::CommandReport report = InstallerWait::removeFstabEntry(installer);
    EXPECT_TRUE(report.succeeded) << report.message.value_or(QString()).toStdString();
    EXPECT_FALSE(report.message.has_value());
    // With nothing to remove the call still reports success, but the user must not be asked for a
    // password.
    EXPECT_EQ(promptShown(), expectRemoval);
    EXPECT_EQ(FileChecks::contentOf(m_fstab), expectRemoval ? c.remaining : c.fstab);
    if (!expectRemoval) {
        EXPECT_TRUE(backups().isEmpty());
        return;
    }
    ASSERT_EQ(backups().size(), 1);
    // The time in the name has the form of a hyphenated day, T, six digits for the time and Z for
    // UTC, without colons.
    EXPECT_TRUE(
        QRegularExpression(uR"(^fstab\.velmora-backup-\d{4}-\d\d-\d\dT\d{6}Z$)"_s).match(backups().value(0)).hasMatch())
        << backups().value(0).toStdString();
    // The backup holds the text from before the removal, including the lines that were taken out.
    EXPECT_EQ(FileChecks::contentOf(QFileInfo(m_fstab).absolutePath() + u'/' + backups().value(0)), c.fstab);
    // Asked of the same installer object, so the answer must come from the file as it is now, not
    // from the first check.
    EXPECT_FALSE(installer.hasProblematicFstabEntry());
}

INSTANTIATE_TEST_SUITE_P(Fstabs, FstabCaseTest, ::testing::ValuesIn(kFstabCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(FstabCleanupTest, AMissingFstabHasNoEntryAndNeedsNoPrompt)
{
    // Neither the fstab nor its etc folder exists in this home. That counts as nothing to do, not
    // as a failure to read.
    Installer installer;
    EXPECT_FALSE(installer.hasProblematicFstabEntry());
    const Installer::CommandReport report = InstallerWait::removeFstabEntry(installer);
    EXPECT_TRUE(report.succeeded);
    EXPECT_FALSE(promptShown());
}

TEST_F(FstabCleanupTest, UnusableCharactersAreRefusedWithoutRunningAnything)
{
    // The apostrophe would end a single-quoted shell word, and the rest would then run as a
    // command.
    reportDrive(u"/media/me/Bob's $(touch pwned)"_s);
    // This line for the default path could be removed, so the refusal below is due to the reported
    // path and not to a lack of work.
    const QByteArray fstab = "UUID=a /Volumes/NVMe apfs rw 0 2\n";
    writeFile(m_fstab, fstab);
    Installer installer;
    const Installer::CommandReport report = InstallerWait::removeFstabEntry(installer);
    EXPECT_FALSE(report.succeeded);
    EXPECT_EQ(report.message.value_or(QString()),
        u"Couldn't clean up the fstab entry: the drive's mount path contains unexpected characters. Please rename the drive to letters/numbers and try again."_s);
    // The refusal comes before pkexec is started, so the user sees no prompt for a command that
    // will not run.
    EXPECT_FALSE(promptShown());
    EXPECT_EQ(FileChecks::contentOf(m_fstab), fstab);
    EXPECT_TRUE(backups().isEmpty());
}

TEST_F(FstabCleanupTest, ADismissedPromptIsCancelledAndChangesNothing)
{
    // pkexec exits with 126 when the user dismisses the authentication dialog. This program never
    // runs its command, so the fstab and its folder must stay as they were.
    usePkexec("#!/bin/sh\nexit 126\n");
    const QByteArray fstab = "UUID=a /Volumes/NVMe apfs rw 0 2\n";
    writeFile(m_fstab, fstab);
    Installer installer;
    const Installer::CommandReport report = InstallerWait::removeFstabEntry(installer);
    EXPECT_FALSE(report.succeeded);
    EXPECT_EQ(report.message.value_or(QString()), u"Cancelled."_s);
    EXPECT_EQ(FileChecks::contentOf(m_fstab), fstab);
    EXPECT_TRUE(backups().isEmpty());
}

TEST(FstabStatusFileTest, OnlyATextDrivePathCounts)
{
    struct Case {
        const char *name;
        // An empty optional means that no file is written, which differs from a file with useless
        // content.
        std::optional<QByteArray> status;
        QStringList paths;
    };
    // The default path is expected in each case and comes first; a usable reported path is added
    // after it. Text that is not JSON, a number and an empty string add nothing, and none of them
    // removes the default.
    const Case cases[] = {
        { "Missing", std::nullopt, { u"/Volumes/NVMe"_s } },
        { "NotJson", QByteArray("nvme_path=/x"), { u"/Volumes/NVMe"_s } },
        { "NotText", QByteArray("{\"nvme_path\":7}"), { u"/Volumes/NVMe"_s } },
        { "Empty", QByteArray("{\"nvme_path\":\"\"}"), { u"/Volumes/NVMe"_s } },
        { "Text", QByteArray("{\"nvme_path\":\"/mnt/x\"}"), { u"/Volumes/NVMe"_s, u"/mnt/x"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so the status file of one case cannot be read in the next.
        TempHome home;
        if (c.status)
            writeFile(home.file(u".velmora/state/status.json"_s), *c.status);
        Installer installer;
        EXPECT_EQ(installer.fstabMountPaths(), c.paths);
    }
}

} // namespace
