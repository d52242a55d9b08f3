#include "Setup/Uninstaller.h"

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/Launchctl.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/PlatformPaths.h"
#include "Platform/Trash.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/TreeDigest.h"
#include "Support/AwaitCompletion.h"
#include "Support/DriveFixture.h"
#include "Support/RecordedMove.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kRunWaitMs = 60000;

bool plantFile(const QString &path, const QByteArray &content = "data")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool plantLink(const QString &target, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

bool isLink(const QString &path)
{
    struct stat facts {
    };
    return ::lstat(QFile::encodeName(path).constData(), &facts) == 0 && S_ISLNK(facts.st_mode);
}

// A run to its end, with every distinct fraction it published, in order.
struct RunRecord {
    bool finished = false;
    bool result = false;
    std::vector<double> fractions;
};

RunRecord runToEnd(Uninstaller &uninstaller)
{
    RunRecord record;
    QObject::connect(&uninstaller, &Uninstaller::changed, &uninstaller, [&] {
        const double now = uninstaller.fractionComplete();
        if (record.fractions.empty() || record.fractions.back() != now)
            record.fractions.push_back(now);
    });
    uninstaller.run([&](bool ok) {
        record.finished = true;
        record.result = ok;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return record.finished; }, kRunWaitMs));
    QObject::disconnect(&uninstaller, &Uninstaller::changed, &uninstaller, nullptr);
    return record;
}

void expectFractions(const std::vector<double> &seen, const std::vector<double> &expected)
{
    // The run starts at 0.0; the rest must match one for one.
    std::vector<double> steps;
    for (double value : seen) {
        if (value != 0.0)
            steps.push_back(value);
    }
    ASSERT_EQ(steps.size(), expected.size());
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_NEAR(steps[i], expected[i], 1e-9) << "step " << i;
}

class UninstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home.emplace();
        m_env.set("VELMORA_TEST_VOLUME_ROOTS", m_volumes.path());
        // The running bundle stays where it is unless a test sets one of its own.
        PlatformPaths::setSystemRootForTesting(m_system.path());
    }
    void TearDown() override
    {
        PlatformPaths::setSystemRootForTesting(std::nullopt);
        PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
    }

    QString home(const QString &relative) const
    {
        return m_home->file(relative);
    }
    void configureDrive(const QString &drive)
    {
        ASSERT_TRUE(plantFile(home(u".velmora/state/status.json"_s), R"({"nvme_path":")" + drive.toUtf8() + R"("})"));
    }
    static void markDrive(const QString &drive)
    {
        ASSERT_TRUE(plantFile(perMacFolder(drive) + u"/.tandrel-managed"_s, "managed"));
    }

    std::optional<TempHome> m_home;
    ScopedEnvironment m_env;
    QTemporaryDir m_volumes;
    QTemporaryDir m_system;
};

// Only links into the drive that are ours go back: with a backup from before the move, the
// drive's current copy comes back (the older backup kept beside it); with only this computer's
// marker an empty folder stands in; everything else, and the drive, stays.
TEST_F(UninstallerTest, RevertsOnlyOurLinksAndLeavesTheDriveAsItWas)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    configureDrive(drive.path());
    markDrive(drive.path());
    const QString mine = perMacFolder(drive.path());
    const QString blanks = home(u"Library/Developer/Xcode/iOS DeviceSupport"_s);
    ASSERT_TRUE(plantFile(mine + u"/DeviceSupport/it's \"here\"/a"_s));
    ASSERT_TRUE(plantLink(mine + u"/DeviceSupport"_s, blanks));
    ASSERT_TRUE(plantFile(blanks + u".tandrel-old/local"_s, "local"));
    // A relative link into the drive counts the same.
    ASSERT_TRUE(plantFile(mine + u"/gradle/cache"_s));
    ASSERT_TRUE(plantLink(QDir(m_home->path()).relativeFilePath(mine + u"/gradle"_s), home(u".gradle"_s)));
    ASSERT_TRUE(plantFile(mine + u"/m2/repo"_s));
    ASSERT_TRUE(plantLink(mine + u"/m2"_s, home(u".m2"_s)));
    // Not ours: a real folder, a link elsewhere (even with a backup), a link into another
    // volume without backup or marker, a dangling link there, a plain file.
    ASSERT_TRUE(plantFile(home(u".cargo/bin/cargo"_s)));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(plantLink(elsewhere.path(), home(u".npm"_s)));
    ASSERT_TRUE(plantFile(home(u".npm.tandrel-old/keep"_s)));
    ASSERT_TRUE(plantFile(m_volumes.path() + u"/Other/yarn/x"_s));
    ASSERT_TRUE(plantLink(m_volumes.path() + u"/Other/yarn"_s, home(u".yarn"_s)));
    ASSERT_TRUE(plantLink(m_volumes.path() + u"/Gone/rustup"_s, home(u".rustup"_s)));
    ASSERT_TRUE(plantFile(home(u".orbstack"_s), "a file"));

    const std::vector<Uninstaller::Relocation> found = Uninstaller::findRelocations();
    const std::vector<Uninstaller::Relocation> expected {
        { blanks, mine + u"/DeviceSupport"_s, true },
        { home(u".gradle"_s), mine + u"/gradle"_s, false },
        { home(u".m2"_s), mine + u"/m2"_s, false },
    };
    EXPECT_EQ(found, expected);

    const std::optional<QString> before = treeDigest(drive.path());
    ASSERT_TRUE(before);
    Uninstaller uninstaller;
    uninstaller.removeConfigAndLogs = false;
    uninstaller.moveAppToTrash = false;
    const RunRecord record = runToEnd(uninstaller);
    EXPECT_TRUE(record.result);
    EXPECT_EQ(uninstaller.phase(), Uninstaller::Phase { Uninstaller::Phase::Kind::Done });

    EXPECT_FALSE(isLink(blanks));
    EXPECT_EQ(treeDigest(blanks), treeDigest(mine + u"/DeviceSupport"_s)) << "the folder came back from its stale backup";
    EXPECT_FALSE(QFileInfo::exists(blanks + u"/local"_s));
    EXPECT_TRUE(QFileInfo::exists(blanks + u".tandrel-old/local"_s));
    EXPECT_FALSE(QFileInfo::exists(blanks + u".velmora-incoming"_s));
    for (const QString &empty : { home(u".gradle"_s), home(u".m2"_s) }) {
        EXPECT_FALSE(isLink(empty)) << empty.toStdString();
        EXPECT_TRUE(QFileInfo(empty).isDir());
        EXPECT_TRUE(QDir(empty).isEmpty());
    }
    EXPECT_TRUE(QFileInfo::exists(home(u".cargo/bin/cargo"_s)));
    for (const QString &link : { home(u".npm"_s), home(u".yarn"_s), home(u".rustup"_s) })
        EXPECT_TRUE(isLink(link)) << link.toStdString();
    EXPECT_TRUE(QFileInfo::exists(home(u".npm.tandrel-old/keep"_s)));
    EXPECT_TRUE(QFileInfo(home(u".orbstack"_s)).isFile());
    EXPECT_TRUE(QFileInfo::exists(m_volumes.path() + u"/Other/yarn/x"_s));
    EXPECT_EQ(treeDigest(drive.path()), before);

    EXPECT_EQ(uninstaller.revertSucceeded(), 1);
    EXPECT_EQ(uninstaller.revertWithoutBackup(), 2);
    EXPECT_EQ(uninstaller.revertFailed(), 0);
    const QStringList &log = uninstaller.log();
    EXPECT_TRUE(log.contains(u"Reverting: "_s + blanks));
    EXPECT_TRUE(log.contains(u"  ✓ restored the current data from the external drive ("_s + mine + u"/DeviceSupport)"_s))
        << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(u"  ⓘ the older backup from before the move stays at "_s + blanks + u".tandrel-old"_s));
    EXPECT_EQ(log.count(u"  ⓘ no backup found — data still on external drive; created empty folder here"_s), 2);
    EXPECT_TRUE(log.contains(u"Revert summary — restored: 1, no-backup: 2, failed: 0"_s));
    EXPECT_EQ(log.last(), u"✓ Uninstall complete."_s);
    expectFractions(record.fractions, { 0.15, 0.25, 0.35, 0.45, 0.55, 1.0 });
}

// A drive that is gone leaves dangling links: they go, the backups return, and the copy is
// still whole on the drive when it comes back.
TEST_F(UninstallerTest, PulledDriveKeepsItsCopyWhileBackupsReturn)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    configureDrive(drive.path());
    const QString copy = perMacFolder(drive.path()) + u"/DerivedData"_s;
    const QString folder = home(u"Library/Developer/Xcode/DerivedData"_s);
    ASSERT_TRUE(plantFile(copy + u"/build/log"_s));
    ASSERT_TRUE(plantLink(copy, folder));
    ASSERT_TRUE(plantFile(folder + u".tandrel-old/mine"_s));
    const std::optional<QString> before = treeDigest(drive.path());
    ASSERT_TRUE(drive.unplug());

    Uninstaller uninstaller;
    uninstaller.moveAppToTrash = false;
    const RunRecord record = runToEnd(uninstaller);
    EXPECT_TRUE(record.result) << uninstaller.log().join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + u"/mine"_s));
    // The backup may be older than the copy out of reach: the log says where that is.
    EXPECT_TRUE(uninstaller.log().contains(u"  ⓘ newer data may still be on the external drive at "_s + copy));
    EXPECT_FALSE(QFileInfo::exists(home(u".velmora"_s)));
    ASSERT_TRUE(drive.replug());
    EXPECT_EQ(treeDigest(drive.path()), before);
}

// The agents present are unloaded and deleted in table order, the service stops, and the
// shims and state folders go; skipped steps leave the fraction where it was.
TEST_F(UninstallerTest, RemovesAgentsShimsAndStateFolders)
{
    const QString pidFile = home(u"service.pid"_s);
    const QString service = home(u"Library/LaunchAgents/com.velmora.service.plist"_s);
    ASSERT_TRUE(plantFile(service,
        u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "  <key>Label</key><string>com.velmora.service</string>\n"
        "  <key>ProgramArguments</key>\n  <array><string>/bin/sh</string><string>-c</string>"
        "<string>echo $$ &gt; '%1'; exec sleep 300</string></array>\n"
        "  <key>RunAtLoad</key><true/>\n</dict>\n</plist>"_s.arg(pidFile)
            .toUtf8()));
    ASSERT_EQ(awaitCompletion([&](QObject *c, ProcessCompletion done) { launchctlReload(service, c, done); }).status, 0);
    ASSERT_TRUE(awaitLaunchctlList(u"com.velmora.service"_s));
    ASSERT_TRUE(plantFile(home(u"Library/LaunchAgents/com.tandrel.drevalt.plist"_s), "<plist/>"));
    ASSERT_TRUE(plantFile(home(u".local/bin/vmra"_s)));
    ASSERT_TRUE(plantLink(u"/nonexistent/drvlt"_s, home(u".local/bin/drvlt"_s)));
    ASSERT_TRUE(plantFile(home(u".velmora/state/status.json"_s), "{}"));
    ASSERT_TRUE(plantFile(home(u".tandrel/old.conf"_s)));
    EXPECT_TRUE(Uninstaller::stateFolderExists());

    Uninstaller uninstaller;
    uninstaller.revertRelocations = false;
    uninstaller.removeConfigAndLogs = true;
    uninstaller.moveAppToTrash = false;
    const RunRecord record = runToEnd(uninstaller);
    EXPECT_TRUE(record.result);
    const QStringList expected {
        u"Removed LaunchAgent: com.velmora.service.plist"_s,
        u"Removed LaunchAgent: com.tandrel.drevalt.plist"_s,
        u"Removed CLI shim: "_s + home(u".local/bin/vmra"_s),
        u"Removed legacy CLI shim: "_s + home(u".local/bin/drvlt"_s),
        u"Removed: "_s + home(u".velmora"_s),
        u"Removed: "_s + home(u".tandrel"_s),
        u"✓ Uninstall complete."_s,
    };
    EXPECT_EQ(uninstaller.log(), expected);
    EXPECT_FALSE(awaitLaunchctlList(u"com.velmora.service"_s));
    EXPECT_FALSE(QFileInfo::exists(service));
    EXPECT_FALSE(Uninstaller::stateFolderExists());
    EXPECT_FALSE(QFileInfo::exists(home(u".tandrel"_s)));
    expectFractions(record.fractions, { 0.15, 0.55, 0.75, 1.0 });
    // The application still runs and records: neither its saves nor the quit's flush bring
    // the state folder back.
    BackgroundJobsStore::shared().recordIssue(JobKind::FileMoves, u"Recorded after the uninstall"_s);
    BackgroundJobsStore::shared().recordRun(JobKind::FreeUpSpace, JobOutcome::Ok, u"Freed"_s, 1, 1);
    // Time for the store's save delay to end many times over.
    QTest::qWait(3000);
    BackgroundJobsStore::flushSharedNow();
    EXPECT_FALSE(Uninstaller::stateFolderExists());
    EXPECT_FALSE(QFileInfo::exists(home(u".velmora"_s)));

    // A second run finds nothing: no revert, no state step, only the closing line.
    Uninstaller again;
    again.revertRelocations = false;
    again.removeConfigAndLogs = false;
    again.moveAppToTrash = false;
    const RunRecord second = runToEnd(again);
    EXPECT_TRUE(second.result);
    EXPECT_EQ(again.log(), QStringList { u"✓ Uninstall complete."_s });
    expectFractions(second.fractions, { 0.15, 0.55, 1.0 });
}

// The running bundle goes to the Trash once even when it is the one in Applications; the
// legacy bundle goes too; each gets its info file.
TEST_F(UninstallerTest, TrashesEachBundleOnce)
{
    const QString applications = PlatformPaths::applicationsFolder();
    ASSERT_TRUE(plantFile(applications + u"/Velmora.app/Contents/Info.plist"_s));
    ASSERT_TRUE(plantFile(applications + u"/Drevalt.app/Contents/Info.plist"_s));
    PlatformPaths::setBundlePath(applications + u"/Velmora.app"_s);

    Uninstaller uninstaller;
    uninstaller.revertRelocations = false;
    uninstaller.removeConfigAndLogs = false;
    const RunRecord record = runToEnd(uninstaller);
    EXPECT_TRUE(record.result) << uninstaller.log().join(u'\n').toStdString();
    EXPECT_EQ(uninstaller.log().count(u"Moved to Trash: "_s + applications + u"/Velmora.app"_s), 1);
    EXPECT_TRUE(uninstaller.log().contains(u"Moved to Trash: "_s + applications + u"/Drevalt.app"_s));
    EXPECT_FALSE(QFileInfo::exists(applications + u"/Velmora.app"_s));
    const QString trash = Trash::homeTrashFolder();
    EXPECT_TRUE(QFileInfo::exists(trash + u"/files/Velmora.app/Contents/Info.plist"_s));
    EXPECT_TRUE(QFileInfo::exists(trash + u"/info/Velmora.app.trashinfo"_s));
    EXPECT_TRUE(QFileInfo::exists(trash + u"/info/Drevalt.app.trashinfo"_s));
    expectFractions(record.fractions, { 0.15, 0.55, 0.95, 1.0 });

    // Nothing left to trash is said, not counted as a problem.
    Uninstaller again;
    again.revertRelocations = false;
    again.removeConfigAndLogs = false;
    const RunRecord second = runToEnd(again);
    EXPECT_TRUE(second.result);
    EXPECT_TRUE(again.log().contains(u"⚠ No app bundle found to trash. (Already removed?)"_s));
}

// While anything still lives on the drive the records stay, each item named: an empty
// folder made in a link's place, and a move on record while the drive is away.
TEST_F(UninstallerTest, KeepsTheRecordsWhileDataStaysOnTheDrive)
{
    for (const bool driveAway : { false, true }) {
        SCOPED_TRACE(driveAway ? "recorded move, drive away" : "empty folder in a link's place");
        m_home.emplace();
        DriveFixture drive;
        VELMORA_REQUIRE_DRIVE(drive);
        configureDrive(drive.path());
        markDrive(drive.path());
        QString kept;
        std::optional<QString> record;
        if (!driveAway) {
            kept = home(u".npm"_s);
            ASSERT_TRUE(plantFile(perMacFolder(drive.path()) + u"/npm/cache"_s));
            ASSERT_TRUE(plantLink(perMacFolder(drive.path()) + u"/npm"_s, kept));
        } else {
            kept = home(u"Projects"_s);
            const MoveManifest moved = recordedMove(kept, perMacFolder(drive.path()));
            ASSERT_TRUE(ManifestStore::shared().save(moved).ok());
            record = ManifestStore::url(moved.id);
            ASSERT_TRUE(drive.unplug());
        }

        Uninstaller uninstaller;
        uninstaller.moveAppToTrash = false;
        const RunRecord run = runToEnd(uninstaller);
        EXPECT_FALSE(run.result);
        EXPECT_EQ(uninstaller.phase().kind, Uninstaller::Phase::Kind::Failed);
        EXPECT_TRUE(QFileInfo::exists(home(u".velmora/state/status.json"_s)));
        if (record) {
            EXPECT_TRUE(QFileInfo::exists(*record));
        }
        const QString log = uninstaller.log().join(u'\n');
        EXPECT_TRUE(log.contains(u"⚠ Still on the drive: "_s + kept + u" — "_s)) << log.toStdString();
        EXPECT_FALSE(log.contains(u"Removed: "_s)) << log.toStdString();
        EXPECT_EQ(uninstaller.log().last(), u"⚠ Uninstall finished with 1 problems."_s);
    }
}

// However much is named, the log keeps its last 200 lines, the closing one among them.
TEST_F(UninstallerTest, TheLogKeepsItsLast200Lines)
{
    const QString drive = m_volumes.path() + u"/NVMe"_s;
    configureDrive(drive);
    constexpr int kRecorded = 230;
    for (int i = 0; i < kRecorded; ++i) {
        const MoveManifest moved = recordedMove(home(u"Projects/p%1"_s.arg(i, 3, 10, QChar(u'0'))), perMacFolder(drive));
        ASSERT_TRUE(ManifestStore::shared().save(moved).ok());
    }
    Uninstaller uninstaller;
    uninstaller.moveAppToTrash = false;
    EXPECT_FALSE(runToEnd(uninstaller).result);
    const QStringList &log = uninstaller.log();
    ASSERT_EQ(log.size(), Uninstaller::kLogLimit);
    // Every item is named, the oldest names went first, and the closing lines stay.
    EXPECT_EQ(log.last(), u"⚠ Uninstall finished with 1 problems."_s);
    EXPECT_TRUE(log.at(log.size() - 2).startsWith(u"⚠ Kept "_s)) << log.at(log.size() - 2).toStdString();
    EXPECT_EQ(log.filter(u"⚠ Still on the drive: "_s).size(), Uninstaller::kLogLimit - 2);
}

// A removal the system refuses is reported, not logged as done, and fails the run.
TEST_F(UninstallerTest, ARefusedRemovalFailsTheRun)
{
    if (TestUser::isChild()) {
        const QString agents = QDir::homePath() + u"/Library/LaunchAgents"_s;
        ASSERT_TRUE(plantFile(agents + u"/com.velmora.gui.plist"_s, "<plist/>"));
        ASSERT_TRUE(QFile::setPermissions(agents, QFile::ReadOwner | QFile::ExeOwner));
        Uninstaller uninstaller;
        uninstaller.revertRelocations = false;
        uninstaller.moveAppToTrash = false;
        const RunRecord record = runToEnd(uninstaller);
        QFile::setPermissions(agents, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_FALSE(record.result);
        const QString log = uninstaller.log().join(u'\n');
        EXPECT_TRUE(log.contains(u"✗ could not remove "_s + agents + u"/com.velmora.gui.plist: "_s)) << log.toStdString();
        EXPECT_FALSE(log.contains(u"Removed LaunchAgent"_s));
        EXPECT_EQ(uninstaller.phase().kind, Uninstaller::Phase::Kind::Failed);
        EXPECT_TRUE(uninstaller.phase().text.endsWith(u"problems — see the log."_s));
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home userHome(user);
    const TestUser::Outcome outcome = user.runCurrentTest(userHome);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

} // namespace
