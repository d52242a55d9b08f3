// The installer on a fresh private home: what it writes, how it reports progress and failure,
// and the service it leaves running under the real launchctl stand-in.
#include "Service/Installer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/Launchctl.h"
#include "Foundation/RsyncSupport.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PropertyList.h"
#include "Service/InstallerHarness.h"
#include "Support/AwaitCompletion.h"
#include "Support/FileChecks.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Limit in milliseconds for the waits made directly in this file; the calls through InstallerWait
// have their own limit in the harness.
constexpr int kInstallerWaitMs = 60000;
constexpr auto kLabel = "com.velmora.service"_L1;

// Loads an expected text and fills in what depends on the machine: with the home /tmp/h,
// "@HOME@/.velmora" becomes "/tmp/h/.velmora". The tools path is looked up at the time of the
// call, so the test's bundle must already be in use.
QByteArray golden(const QString &name, const QString &home, const QString &rsync)
{
    QByteArray text = FileChecks::contentOf(QStringLiteral(VELMORA_SERVICE_GOLDEN_DIR) + u'/' + name);
    text.replace("@HOME@", home.toUtf8());
    text.replace("@TOOLS@", PlatformPaths::toolsPath().toUtf8());
    text.replace("@RSYNC@", rsync.toUtf8());
    return text;
}

// The rsync choice stored, as the application makes it at start-up.
QString chosenRsync()
{
    bool stored = false;
    // The choice arrives through a callback, so current() is read only after the wait.
    RsyncSupport::refresh([&] { stored = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored; }, kInstallerWaitMs));
    const std::optional<RsyncSupport> current = RsyncSupport::current();
    // Not fatal: without a GNU rsync the test goes on with an empty path, and this message
    // explains the mismatches that may follow.
    EXPECT_TRUE(current.has_value()) << "no GNU rsync on this machine";
    return current ? current->path : QString();
}

// The tools stay the bundle's linked ones until a test calls fakeLaunchctl, which it has to do
// before the installation.
class InstallerTest : public ::testing::Test
{
protected:
    QString home(const QString &relative) const
    {
        return m_home.file(relative);
    }
    // The file appears with the first call of the fake, so tests read its absence as "launchctl
    // was not run".
    QString callLog() const
    {
        return m_home.file(u"launchctl.calls"_s);
    }
    void fakeLaunchctl(const QString &body = u"exit 0"_s)
    {
        m_bundle.useFakeLaunchctl(callLog(), body);
    }

    TempHome m_home;
    InstallerBundle m_bundle;
};

// With the real launchctl stand-in: whatever a test loaded is unloaded again.
class InstallerServiceTest : public InstallerTest
{
protected:
    void TearDown() override
    {
        // The tests' installers are local and already gone. This one serves only to give the
        // plist's path, which is the same because the home still exists.
        Installer probe;
        awaitCompletion([&](QObject *c, ProcessCompletion done) { launchctlUnload(probe.plistPath(), c, done); });
    }

    // The watch loop runs: launchd's entry for the label names a process.
    static bool serviceRunning()
    {
        QObject context;
        std::optional<ProcessResult> listed;
        runProcess(PlatformPaths::toolsPath() + u"/launchctl"_s,
            { u"list"_s, kLabel },
            10,
            {},
            &context,
            [&](const ProcessResult &r) { listed = r; });
        if (!QTest::qWaitFor([&] { return listed.has_value(); }, kInstallerWaitMs))
            return false;
        // A label can be loaded without having a process, and the listing then succeeds as well;
        // the PID entry is what shows a running one. A listing that does not finish in time counts
        // as not running.
        return listed->status == 0 && listed->output.contains(u"\"PID\" = "_s);
    }
};

TEST_F(InstallerServiceTest, FreshHomeInstallsEverythingAndStartsTheWatchLoop)
{
    // Has to be settled before the installation, because the agent's text names the stored rsync.
    const QString rsync = chosenRsync();
    Installer installer;
    QList<Installer::Phase> phases;
    QList<double> fractions;
    // The signal is used as a mere notice and the value is read from the installer, so the lists
    // keep each step in the order in which it was announced.
    QObject::connect(&installer, &Installer::phaseChanged, [&] { phases.append(installer.phase()); });
    QObject::connect(
        &installer, &Installer::fractionCompleteChanged, [&] { fractions.append(installer.fractionComplete()); });

    ASSERT_TRUE(InstallerWait::install(installer)) << installer.log().join(u'\n').toStdString();

    for (const QString &folder :
        { u".velmora"_s, u".velmora/state"_s, u".velmora/sync"_s, u".local/bin"_s, u"Library/LaunchAgents"_s })
        EXPECT_TRUE(QFileInfo(home(folder)).isDir()) << folder.toStdString();
    for (const QString &name : InstallerBundle::bundledScripts()) {
        SCOPED_TRACE(name.toStdString());
        // Mode 0700: the owner may read, write and run the script, and nobody else has access.
        EXPECT_EQ(FileChecks::modeOf(home(u".velmora/"_s + name)), 0700);
        EXPECT_EQ(FileChecks::contentOf(home(u".velmora/"_s + name)),
            FileChecks::contentOf(m_bundle.scripts() + u'/' + name));
    }
    // Whole files are compared with the expected texts, so a change of wording in the installer
    // needs the same change in the golden files.
    EXPECT_EQ(FileChecks::contentOf(home(u".velmora/velmora.conf"_s)), golden(u"velmora.conf"_s, m_home.path(), rsync));
    EXPECT_EQ(FileChecks::contentOf(home(u".local/bin/vmra"_s)), golden(u"vmra"_s, m_home.path(), rsync));
    EXPECT_EQ(FileChecks::modeOf(home(u".local/bin/vmra"_s)), 0700);
    EXPECT_EQ(FileChecks::contentOf(home(u"Library/LaunchAgents/com.velmora.service.plist"_s)),
        golden(u"com.velmora.service.plist"_s, m_home.path(), rsync));

    // Rows of the deployment table the bundle carries: all but the configuration (row 2).
    QList<double> expected { 0 };
    // The copying stage covers 0.1 to 0.5 in ninths: row 1 gives 1 / 9.0 * 0.4 + 0.1, about 0.144,
    // row 3 about 0.233 and row 9 exactly the end, 0.5. With the leading 0 and the four later
    // steps that makes 13 values.
    for (int row : { 1, 3, 4, 5, 6, 7, 8, 9 })
        expected.append(row / 9.0 * 0.4 + 0.1);
    expected += { 0.7, 0.85, 0.98, 1.0 };
    // Guards the loop below, which indexes both lists.
    ASSERT_EQ(fractions.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(fractions[i], expected[i]) << "step " << i;

    QList<Installer::Phase> expectedPhases;
    // One copying phase per script, in the bundle's order, then the five single phases. A phase
    // that is repeated or out of place makes the lists differ.
    for (const QString &name : InstallerBundle::bundledScripts())
        expectedPhases.append(Installer::Phase::copying(name));
    for (auto kind : { Installer::Phase::Kind::WritingConfig,
             Installer::Phase::Kind::InstallingShim,
             Installer::Phase::Kind::WritingLaunchAgent,
             Installer::Phase::Kind::StartingService,
             Installer::Phase::Kind::Done })
        expectedPhases.append(Installer::Phase(kind));
    EXPECT_TRUE(phases == expectedPhases);
    EXPECT_EQ(installer.log().constLast(), u"✓ Install complete."_s);
    EXPECT_TRUE(installer.log().contains(u"LaunchAgent loaded + kickstarted; watch loop will tick within 30s."_s));

    // Loaded and running: the watch loop's first status file.
    EXPECT_TRUE(QTest::qWaitFor([] { return serviceRunning(); }, kInstallerWaitMs));
    const QString status = home(u".velmora/state/status.json"_s);
    // The installation completes without waiting for the loop's first pass, so the file may still
    // be absent at this point.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(status); }, kInstallerWaitMs));

    // Short ticks, picked up by a restart: the loop keeps renewing the status file.
    QFile conf(home(u".velmora/velmora.conf"_s));
    ASSERT_TRUE(conf.open(QIODevice::Append));
    conf.write("\nREMOUNT_RETRIES=1\nREMOUNT_BACKOFF_SECS=0\nWATCH_INTERVAL_SECS=1\n");
    // Closing writes the buffered lines out. It has to happen before the kickstart, or the
    // restarted loop could read the old settings.
    conf.close();
    ASSERT_EQ(
        awaitCompletion([](QObject *c, ProcessCompletion done) { launchctlKickstart(kLabel, c, done); }).status, 0);
    // Deletes the file and waits for it to come back, twice: one return could be the single write
    // of a starting service, the second shows that the loop goes on.
    for (int renewal = 0; renewal < 2; ++renewal) {
        QFile::remove(status);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(status); }, kInstallerWaitMs)) << "renewal " << renewal;
    }
}

TEST_F(InstallerServiceTest, AnUpgradeLeavesTheServiceRunning)
{
    Installer installer;
    ASSERT_TRUE(InstallerWait::install(installer)) << installer.log().join(u'\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return serviceRunning(); }, kInstallerWaitMs));
    // Makes one installed script differ from the bundle's, so that the upgrade has something to
    // replace.
    QFile script(home(u".velmora/velmora.sh"_s));
    ASSERT_TRUE(script.open(QIODevice::Append));
    script.write("\n# edited by hand\n");
    script.close();

    // Just the changed script is reported; the seven that already match the bundle are not in the
    // list.
    EXPECT_EQ(InstallerWait::upgrade(installer), QStringList { u"velmora.sh"_s });
    EXPECT_EQ(FileChecks::contentOf(home(u".velmora/velmora.sh"_s)),
        FileChecks::contentOf(m_bundle.scripts() + u"/velmora.sh"_s));
    // The reload stopped the old loop; the upgrade started a new one.
    EXPECT_TRUE(QTest::qWaitFor([] { return serviceRunning(); }, kInstallerWaitMs));
}

TEST_F(InstallerTest, TheShimHandsEveryArgumentToTheScriptUnchanged)
{
    fakeLaunchctl();
    Installer installer;
    ASSERT_TRUE(InstallerWait::install(installer));
    // Replaces the installed script by one that prints each argument on its own line between angle
    // brackets, which makes blanks and empty arguments visible.
    writeFile(home(u".velmora/velmora.sh"_s), "#!/bin/bash\nfor a in \"$@\"; do printf '<%s>\\n' \"$a\"; done\n");
    // Each value would be damaged by a shim that passes its arguments unquoted: the double blank
    // would be split, the star expanded to file names and the empty argument dropped. The empty
    // one must come out as "<>".
    const QStringList args { u"status"_s, u"two  words"_s, u"$HOME"_s, u"*"_s, QString(), u"a\"b'c"_s, u"--yes"_s };
    const ProcessResult result = InstallerWait::run(installer, home(u".local/bin/vmra"_s), args);
    EXPECT_EQ(result.status, 0);
    QString expected;
    for (const QString &arg : args)
        expected += u'<' + arg + u">\n"_s;
    EXPECT_EQ(result.output, expected);
}

TEST_F(InstallerTest, ASecondRunKeepsTheUsersConfigurationAndReplacesTheScripts)
{
    fakeLaunchctl();
    Installer installer;
    ASSERT_TRUE(InstallerWait::install(installer));
    const QByteArray edited = "# mine\nNVMe=\"/media/me/Fast\"\nWATCH_INTERVAL_SECS=5\n";
    // Written after the first installation, so the second one meets a file the user has edited.
    writeFile(home(u".velmora/velmora.conf"_s), edited);
    // Unreadable to the user: still the user's file, never replaced.
    QFile::setPermissions(home(u".velmora/velmora.conf"_s), {});
    writeFile(home(u".velmora/3-relocate.sh"_s), "#!/bin/bash\necho old\n");
    // Even a configuration lying among the bundle's scripts must not be copied over the user's.
    m_bundle.writeScript(u"velmora.conf"_s, "# bundled\n");

    ASSERT_TRUE(InstallerWait::install(installer)) << installer.log().join(u'\n').toStdString();
    // The owner's access has to be restored before the test itself can read the file.
    QFile::setPermissions(home(u".velmora/velmora.conf"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(FileChecks::contentOf(home(u".velmora/velmora.conf"_s)), edited);
    EXPECT_EQ(FileChecks::contentOf(home(u".velmora/3-relocate.sh"_s)),
        FileChecks::contentOf(m_bundle.scripts() + u"/3-relocate.sh"_s));
    // The same installer made both runs and keeps its log, so neither of them may have mentioned
    // the configuration.
    EXPECT_FALSE(installer.log().join(u'\n').contains(u"velmora.conf"_s));
}

// Two ways to break the bundle: the whole Scripts folder is gone, or just the service script
// velmora.sh. Both must end in the same message.
struct MissingBundle {
    const char *name;
    bool withoutFolder;
    friend void PrintTo(const MissingBundle &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class InstallerMissingBundleTest : public InstallerTest, public ::testing::WithParamInterface<MissingBundle>
{
};

TEST_P(InstallerMissingBundleTest, FailsWithTheReinstallMessageAndCopiesNothing)
{
    fakeLaunchctl();
    if (GetParam().withoutFolder)
        QDir(m_bundle.scripts()).removeRecursively();
    else
        m_bundle.removeScript(u"velmora.sh"_s);
    Installer installer;
    EXPECT_FALSE(InstallerWait::install(installer));
    const QString text = u"The app bundle is missing its Scripts folder. Reinstall the app from a fresh build."_s;
    EXPECT_TRUE(installer.phase() == Installer::Phase::failed(text));
    // The phase carries the bare text, while the log puts the cross and "Install failed:" before
    // it.
    EXPECT_EQ(installer.log().constLast(), u"✗ Install failed: "_s + text);
    // The folder itself may exist, but no file may be in it: the check for the bundle's scripts
    // must come before the first copy.
    EXPECT_TRUE(QDir(home(u".velmora"_s)).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(QFile::exists(home(u".local/bin/vmra"_s)));
    // No call of any kind, so a service that is already loaded is not disturbed by an installation
    // that cannot succeed.
    EXPECT_FALSE(QFile::exists(callLog()));
}

INSTANTIATE_TEST_SUITE_P(Bundles,
    InstallerMissingBundleTest,
    ::testing::Values(MissingBundle { "NoScriptsFolder", true }, MissingBundle { "NoServiceScript", false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(InstallerTest, AMissingOptionalScriptIsAWarningOnly)
{
    fakeLaunchctl();
    // Any of the other scripts may be absent without stopping the installation, unlike velmora.sh
    // in the test above.
    m_bundle.removeScript(u"rclone-helper.sh"_s);
    Installer installer;
    EXPECT_TRUE(InstallerWait::install(installer));
    EXPECT_TRUE(installer.log().contains(u"⚠ Optional bundled script missing: rclone-helper.sh"_s));
    EXPECT_FALSE(QFile::exists(home(u".velmora/rclone-helper.sh"_s)));
    // The name after the missing one in the bundle's order: the copying goes on past the gap.
    EXPECT_TRUE(QFile::exists(home(u".velmora/0-preflight.sh"_s)));
}

TEST_F(InstallerTest, ALoadErrorFailsWithItsFirst400Characters)
{
    // Prints 1000 times x and exits with 5, but only for load; the unload that comes first still
    // succeeds.
    fakeLaunchctl(u"if [ \"$1\" = load ]; then head -c 1000 /dev/zero | tr '\\0' x; exit 5; fi"_s);
    Installer installer;
    EXPECT_FALSE(InstallerWait::install(installer));
    const QString text = u"launchctl could not load the service:\n"_s + QString(400, u'x');
    EXPECT_TRUE(installer.phase() == Installer::Phase::failed(text)) << installer.phase().text().size();
    EXPECT_EQ(installer.log().constLast(), u"✗ Install failed: "_s + text);
    // The progress stays at the value reached before the load, instead of going back to 0 or on to
    // 1.
    EXPECT_DOUBLE_EQ(installer.fractionComplete(), 0.85);
    // A service that could not be loaded must not be started afterwards.
    EXPECT_FALSE(linesOf(callLog()).join(u'\n').contains(u"kickstart"_s));
}

TEST_F(InstallerTest, AFailedKickstartIsLoggedAndTheInstallStillSucceeds)
{
    // The output has a blank before it and a line end after it; the expected warning has neither,
    // so the installer has to trim it.
    fakeLaunchctl(u"if [ \"$1\" = kickstart ]; then printf ' not running\\n'; exit 3; fi"_s);
    Installer installer;
    EXPECT_TRUE(InstallerWait::install(installer));
    const QStringList log = installer.log();
    // Looks for the complete line; an absent one gives -1, which the ASSERT below catches.
    const qsizetype warning = log.indexOf(u"⚠ launchctl kickstart returned 3: not running"_s);
    ASSERT_GE(warning, 0) << log.join(u'\n').toStdString();
    EXPECT_EQ(log.value(warning + 1), u"LaunchAgent loaded; SelfHealAudit will retry kickstart."_s);
    EXPECT_DOUBLE_EQ(installer.fractionComplete(), 1.0);
    EXPECT_TRUE(installer.phase() == Installer::Phase(Installer::Phase::Kind::Done));
    const QString plist = installer.plistPath();
    // The full list of calls, in order: an old agent is unloaded before the new one is loaded, and
    // the kickstart follows the load. The service is addressed in the domain of the current user,
    // hence the user id.
    EXPECT_EQ(linesOf(callLog()),
        QStringList({ u"unload "_s + plist,
            u"load "_s + plist,
            u"kickstart -k gui/%1/com.velmora.service"_s.arg(::getuid()) }));
}

TEST_F(InstallerTest, WithoutAnRsyncChoiceTheAgentNamesTheBundlesOwn)
{
    // The choice outlives a single installer object, so one stored by an earlier test has to be
    // cleared first.
    RsyncSupport::resetForTesting();
    Installer installer;
    const QStringList lines = QString::fromUtf8(installer.launchAgentText()).split(u'\n');
    // The checks go by line position, so a line added to the agent's text above them shifts the
    // indexes 19 and 20.
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[19],
        u"    <key>RSYNC</key><string>"_s + PlatformPaths::bundlePath() + u"/Contents/Resources/bin/rsync</string>"_s);
    // Index 20 is the place of the rclone entry; without an rclone just its indentation remains.
    EXPECT_EQ(lines[20], u"    "_s);
}

TEST_F(InstallerTest, AnExecutableBundledRcloneTravelsInTheAgentsEnvironment)
{
    const QString rclone = PlatformPaths::binPath() + u"/rclone"_s;
    // Written without the right to execute it, so at first the file exists but does not count as
    // usable.
    writeFile(rclone, "#!/bin/sh\n");
    Installer installer;
    EXPECT_EQ(QString::fromUtf8(installer.launchAgentText()).split(u'\n').value(20), u"    "_s);
    QFile::setPermissions(rclone, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The same installer now gives another text, so the file is examined at each call and not just
    // once.
    EXPECT_EQ(QString::fromUtf8(installer.launchAgentText()).split(u'\n').value(20),
        u"    <key>RCLONE</key><string>"_s + rclone + u"</string>"_s);
    EXPECT_TRUE(installer.rcloneAvailable());
}

TEST_F(InstallerTest, AHomeWithShellAndXmlCharactersStillGivesWorkingTexts)
{
    fakeLaunchctl();
    // The ampersand and angle brackets have a meaning in the plist's XML; the quote, dollar sign,
    // backtick and backslash have one inside double quotes in the shell. The installer writes this
    // path into both kinds of file.
    const QString odd = m_home.path() + u"/Tom & <Jerry> \"q\" $USER `x` back\\slash"_s;
    ASSERT_TRUE(QDir().mkpath(odd));
    ScopedEnvironment environment;
    // Set before the installer is created, so that its paths lie in the odd folder.
    environment.set("HOME", odd);
    Installer installer;
    ASSERT_TRUE(InstallerWait::install(installer)) << installer.log().join(u'\n').toStdString();

    // Read back through a parser rather than compared as text: the values must be the original
    // path again once the escapes are resolved.
    const auto plist = PropertyList::readFile(installer.plistPath());
    ASSERT_TRUE(plist.ok());
    const QVariantMap agent = plist.value().toMap();
    // The script's path is the second entry of the argument list, index 1.
    EXPECT_EQ(agent.value(u"ProgramArguments"_s).toList().value(1).toString(), odd + u"/.velmora/velmora.sh"_s);
    EXPECT_EQ(agent.value(u"StandardOutPath"_s).toString(), odd + u"/.velmora/velmora.launchd.log"_s);

    writeFile(odd + u"/.velmora/velmora.sh"_s, "#!/bin/bash\nprintf 'ran %s\\n' \"$*\"\n");
    QFile::setPermissions(odd + u"/.velmora/velmora.sh"_s, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Runs the shim for real, since only a shell can show that the path inside it is quoted
    // correctly.
    const ProcessResult shim = InstallerWait::run(installer, odd + u"/.local/bin/vmra"_s, { u"status"_s });
    EXPECT_EQ(shim.status, 0) << shim.output.toStdString();
    EXPECT_EQ(shim.output, u"ran status\n"_s);
}

TEST(InstallerLogTest, KeepsTheNewest200Lines)
{
    Installer installer;
    QSignalSpy changed(&installer, &Installer::logChanged);
    // Appends "0" to "249". With room for 200 lines the oldest 50 go, so "50" is first and "249"
    // last.
    for (int i = 0; i < 250; ++i)
        installer.appendLog(QString::number(i));
    ASSERT_EQ(installer.log().size(), 200);
    EXPECT_EQ(installer.log().constFirst(), u"50"_s);
    EXPECT_EQ(installer.log().constLast(), u"249"_s);
    // One signal per appended line, also once the log is full and its size no longer changes.
    EXPECT_EQ(changed.count(), 250);
}

TEST_F(InstallerTest, PreparingADriveWithoutAResourceFolderStartsNothing)
{
    // Takes away the whole resource folder, not just Scripts. The links in it are removed as
    // links, so the build's files stay.
    QDir(m_bundle.resources()).removeRecursively();
    Installer installer;
    // The refusal also arrives through the completion; without it the wait would run into its
    // limit.
    const Installer::DrivePreparation result = InstallerWait::prepareDrive(installer, u"/Volumes/NVMe"_s);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.output, u"Bundle missing Scripts directory."_s);
}

TEST_F(InstallerTest, APreparationOfAnUnmountedPathSaysWhy)
{
    Installer installer;
    const QString path = m_home.file(u"not-a-drive"_s);
    // The folder exists but nothing is mounted there, so a check for mere existence would wrongly
    // accept it.
    QDir().mkpath(path);
    const Installer::DrivePreparation result = InstallerWait::prepareDrive(installer, path);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.output, u"No drive is mounted at "_s + path + u". Plug the drive in and try again.\n"_s);
    // Nothing may be written into the folder, or the files would end up on the internal disk under
    // the drive's path.
    EXPECT_TRUE(QDir(path).isEmpty());
    // Run before the installation, it must not create the folder whose absence lets a legacy
    // installation be migrated.
    EXPECT_FALSE(QFileInfo::exists(home(u".velmora"_s)));
}

TEST_F(InstallerTest, AProgramThatCannotStartReportsMinusOne)
{
    Installer installer;
    const ProcessResult result = InstallerWait::run(installer, m_home.file(u"missing-program"_s), {});
    // A real exit status is not negative, so -1 cannot be confused with a result of the program.
    // The output must say something about the failure.
    EXPECT_EQ(result.status, -1);
    EXPECT_FALSE(result.output.isEmpty());
}

TEST_F(InstallerTest, TheRunnerHasNoLimitAndDrainsLargeOutput)
{
    Installer installer;
    // 300000 bytes are more than a pipe usually holds. A runner that read only after the program's
    // end would wait forever, since the program could not finish writing. The line on standard
    // error must appear in the same output, after the rest.
    const ProcessResult result = InstallerWait::run(
        installer, u"/bin/bash"_s, { u"-c"_s, u"head -c 300000 /dev/zero | tr '\\0' a; echo err >&2"_s });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, QString(300000, u'a') + u"err\n"_s);
}

} // namespace
