// The claim as it runs for the user: the real service script and the bundle's real prep script
// on a loop-mounted drive.
#include <algorithm>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "Drives/InspectModel.h"
#include "Support/DriveFixture.h"
#include "Support/PrivateSessionBus.h"
#include "Support/QtPrinters.h"
#include "Support/RecordingNotifications.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Runs InspectModel's refresh and claim as real processes on a mounted drive, then reads the
// marker file and the drive's tree to confirm what they did. The fixture writes the drive's path
// to the script's config and sets the computer name, which decides the marker's folder and its
// host line. Operations end through a callback, so wait() turns the event loop until it arrives.
// The last test goes through the velmora-tool process instead, with a private bus that records the
// notifications.
constexpr int kInspectClaimDriveWaitMs = 60000;

// The model is declared last and so destroyed first, while the drive, the environment and the
// script it works with still exist.
class InspectClaimDriveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The drive has to be there first, because its mount path goes into the config below.
        VELMORA_REQUIRE_DRIVE(m_drive);
        useComputerName(u"Lab"_s);
        m_script.writeConfig(u"NVMe=\""_s + m_drive.path() + u"\"\n"_s);
        ASSERT_TRUE(m_script.installForApplication(m_environment));
    }
    void useComputerName(const QString &name)
    {
        // Has to be called before the operation that should see the name, since the name reaches
        // it through the environment.
        m_environment.set("VELMORA_TEST_COMPUTER_NAME", name);
    }
    // Takes any InspectModel operation whose one parameter is a completion callback, which lets
    // refresh and claimDrive share one waiting loop.
    void wait(void (InspectModel::*operation)(std::function<void()>))
    {
        // A flag works whether the callback runs inside the call or later from the event loop.
        bool done = false;
        (m_model.*operation)([&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kInspectClaimDriveWaitMs));
    }
    QString marker() const
    {
        // Holds only while the computer name is Lab, as the folder is named after it.
        return m_drive.path() + u"/VELM-Lab/.tandrel-managed"_s;
    }
    QStringList filesUnder(const QString &folder) const
    {
        QStringList files;
        // Hidden entries are included because the marker's name starts with a dot. Without that
        // flag the checks that nothing was written would overlook it.
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    TempHome m_home;
    ScriptHarness m_script { m_home };
    ScopedEnvironment m_environment;
    DriveFixture m_drive;
    InspectModel m_model;
};

TEST_F(InspectClaimDriveTest, MarksAMountedUnmarkedDriveOnceAndTheSecondClaimChangesNothing)
{
    wait(&InspectModel::refresh);
    ASSERT_TRUE(m_model.info()) << "nvme-info was not read";
    ASSERT_TRUE(m_model.info()->mounted);
    // The starting point has to be an unmarked drive, or the first claim would have nothing to do.
    ASSERT_FALSE(m_model.info()->marker_ok);
    ASSERT_TRUE(InspectModel::showsClaimBlock(*m_model.info()));

    wait(&InspectModel::claimDrive);
    EXPECT_EQ(m_model.claimSucceeded(), true) << m_model.claimMessage().toStdString();
    ASSERT_TRUE(QFileInfo::exists(marker()));
    const QString text = m_script.readFile(marker());
    // The prefix stops at the equals sign because the time after it differs on each run.
    EXPECT_TRUE(text.startsWith(u"marker_version=1\ninitialized="_s)) << text.toStdString();
    // The newlines on both sides make this a match of the whole line, so a host such as Lab2 would
    // not pass.
    EXPECT_TRUE(text.contains(u"\nhost=Lab\n"_s)) << text.toStdString();
    ASSERT_TRUE(m_model.info());
    // The test has not refreshed again, so this change from false to true shows that the claim
    // reads the record anew by itself. The validation result below also comes from the claim.
    EXPECT_TRUE(m_model.info()->marker_ok);
    EXPECT_EQ(m_model.info()->marker_host, u"Lab"_s);
    EXPECT_EQ(m_model.validationPassed(), true) << m_model.validationOutput().toStdString();
    EXPECT_TRUE(m_model.validationOutput().startsWith(u"VALID"_s)) << m_model.validationOutput().toStdString();

    // ext4 keeps nanoseconds: a rewrite, however soon, shows in the time.
    const QDateTime written = QFileInfo(marker()).lastModified();
    // The tree, the time and the text each catch something different: an extra file, a rewrite
    // with equal content, and changed content.
    const QStringList layout = filesUnder(m_drive.path());
    wait(&InspectModel::claimDrive);
    EXPECT_EQ(m_model.claimSucceeded(), true);
    EXPECT_EQ(QFileInfo(marker()).lastModified(), written);
    EXPECT_EQ(m_script.readFile(marker()), text);
    EXPECT_EQ(filesUnder(m_drive.path()), layout);
}

TEST_F(InspectClaimDriveTest, ADriveUnpluggedAfterTheRefreshFailsAndNothingIsWritten)
{
    wait(&InspectModel::refresh);
    ASSERT_TRUE(m_model.info() && m_model.info()->mounted);
    // The model's record still says mounted, so the claim goes ahead and the failure has to come
    // from the prep script.
    ASSERT_TRUE(m_drive.unplug());
    wait(&InspectModel::claimDrive);
    EXPECT_EQ(m_model.claimSucceeded(), false);
    EXPECT_EQ(
        m_model.claimMessage(), u"Failed to write marker (exit 1). Try Choose Drive\u2026 from the popover instead."_s);
    // The leftover mount-point folder stays empty.
    EXPECT_TRUE(QFileInfo(m_drive.path()).isDir());
    // Once the drive is gone, anything created under this path would land on the disk beneath the
    // mount point.
    EXPECT_EQ(filesUnder(m_drive.path()), QStringList());
    ASSERT_TRUE(m_model.info());
    // A failed claim refreshes the record too: it said mounted before, and no refresh was called
    // here.
    EXPECT_FALSE(m_model.info()->mounted);
}

// The mount path and the computer name reach the shell as values: no quote, dollar or
// backquote in them runs anything.
TEST_F(InspectClaimDriveTest, HostileMountPathsAndComputerNamesRunNothing)
{
    // Relative, so the name holds no slash; a run would leave it where the shell stands.
    const QString name = u"vl-claim-ran"_s;
    // A relative touch leaves its file in the working folder of the shell that ran it, so the
    // likely folders are all checked: the test's own, the home and the drive's root.
    const QStringList witnesses { QDir::current().filePath(name), m_home.file(name), m_drive.path() + u'/' + name };
    const auto ran = [&] {
        return std::ranges::any_of(witnesses, [](const QString &w) { return QFileInfo::exists(w); });
    };
    // Combines command substitution inside double quotes, backquotes, a single-quoted variable and
    // a command after a semicolon, so that different ways of quoting a value are each put to the
    // test.
    const QString payload = u" \"$(touch "_s + name + u")\" `touch "_s + name + u"` '$HOME' ;touch "_s + name;

    // A computer name holding them, on the real drive: the claim succeeds and keeps the name as text.
    useComputerName(u"Ann's \"Mac\""_s + payload);
    wait(&InspectModel::refresh);
    ASSERT_TRUE(m_model.info() && m_model.info()->mounted);
    wait(&InspectModel::claimDrive);
    EXPECT_EQ(m_model.claimSucceeded(), true) << m_model.claimMessage().toStdString();
    EXPECT_FALSE(ran());
    // The folder is found by pattern because the test does not assume how such a name is turned
    // into a folder name, only that exactly one folder results.
    const QStringList folders = QDir(m_drive.path()).entryList({ u"VELM-*"_s }, QDir::Dirs);
    ASSERT_EQ(folders.size(), 1) << folders.join(u' ').toStdString();
    const QString written = m_script.readFile(m_drive.path() + u'/' + folders.first() + u"/.tandrel-managed"_s);
    // The host line keeps the payload character for character, with $HOME not expanded.
    EXPECT_TRUE(written.contains(u"\nhost=Ann's \"Mac\""_s + payload + u'\n')) << written.toStdString();
    EXPECT_TRUE(m_model.info()->marker_ok) << "the inspector reads the folder the prep script made";

    // A mount path holding them: the prep script is asked about that path, finds no drive there.
    const QString hostile = m_home.file(u"drive"_s) + payload;
    // Inside single quotes only the quote itself needs care: it closes the string, adds an escaped
    // quote and opens the string again, so it's becomes 'it'\''s'. The replacement works on a
    // copy, because the checks below need the plain path.
    m_script.writeConfig(u"NVMe='"_s + QString(hostile).replace(u"'"_s, u"'\\''"_s) + u"'\n"_s);
    useComputerName(u"Lab"_s);
    wait(&InspectModel::refresh);
    ASSERT_TRUE(m_model.info());
    // Proves that the path came through the config unchanged. Otherwise the claim below would be
    // tried on some other path.
    ASSERT_EQ(m_model.info()->mount_path, hostile);
    wait(&InspectModel::claimDrive);
    EXPECT_EQ(m_model.claimSucceeded(), false);
    EXPECT_FALSE(ran());
    EXPECT_FALSE(QFileInfo::exists(hostile));
}

// velmora-tool over the same model and notifier, as the tests of other parts drive them.
TEST_F(InspectClaimDriveTest, HeadlessCommandsReadClaimAndAnnounce)
{
    PrivateSessionBus bus;
    VELMORA_REQUIRE_PRIVATE_BUS(bus);
    RecordingNotifications server;
    ASSERT_TRUE(server.serveOn(bus));
    // The child gets this process's environment, plus the bundle folder and the private bus. Its
    // error output is merged into the normal output, so failure messages show both.
    const auto start = [&](QProcess &process, const QString &command) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"VELMORA_BUNDLE_DIR"_s, QStringLiteral(VELMORA_BUNDLE_DIR));
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, { command });
    };
    // For commands that end by themselves. The notices command keeps running, so it uses start()
    // directly.
    const auto run = [&](const QString &command) {
        QProcess process;
        start(process, command);
        EXPECT_TRUE(process.waitForFinished(kInspectClaimDriveWaitMs));
        return std::pair { process.exitCode(), QString::fromUtf8(process.readAll()) };
    };

    auto [status, text] = run(u"nvme-info"_s);
    EXPECT_EQ(status, 0) << text.toStdString();
    // Splitting also yields the empty piece after a final newline, so three full lines already
    // count as four entries.
    QStringList lines = text.split(u'\n');
    ASSERT_GE(lines.size(), 4) << text.toStdString();
    EXPECT_EQ(lines.at(0), u"Mounted, marker missing"_s);
    EXPECT_EQ(lines.at(1), u"Disk at "_s + m_drive.path() + u" is not the prepped NVMe"_s);
    EXPECT_EQ(lines.at(2), u"Mount path\t"_s + m_drive.path());
    EXPECT_TRUE(lines.contains(u"Marker file\tMissing"_s)) << text.toStdString();
    // The disk facts come from the diskutil stand-in, which the application puts on the script's PATH.
    EXPECT_TRUE(lines.contains(u"Filesystem\text4"_s)) << text.toStdString();

    std::tie(status, text) = run(u"claim"_s);
    EXPECT_EQ(status, 0) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u"Marker written. The daemon will pick it up on its next tick (\u226430s).\n"_s))
        << text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(marker()));
    // A new process has no memory of the claim, so Verified has to come from the marker on the
    // drive.
    std::tie(status, text) = run(u"nvme-info"_s);
    EXPECT_TRUE(text.startsWith(u"Verified\n"_s)) << text.toStdString();

    // The notices follow the service's status until SIGTERM.
    ASSERT_EQ(m_script.run({ u"json"_s }).status, 0);
    QProcess notices;
    start(notices, u"drive-notices"_s);
    QByteArray seen;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Output arrives in pieces that may split a word, so each read is appended before the
            // search.
            seen += notices.readAll();
            return seen.contains("watching");
        },
        kInspectClaimDriveWaitMs));
    // Unplugged only after the tool says it is watching, so the change happens while something is
    // there to notice it.
    ASSERT_TRUE(m_drive.unplug());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.shown.isEmpty(); }, kInspectClaimDriveWaitMs))
        << seen.toStdString();
    EXPECT_EQ(server.shown.first().summary, u"External drive disconnected"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            seen += notices.readAll();
            return seen.contains("External drive disconnected\t");
        },
        kInspectClaimDriveWaitMs));
    // Sends SIGTERM on Unix. A process that did not handle the signal would be reported as a crash
    // exit, so a normal exit with 0 shows an orderly stop.
    notices.terminate();
    ASSERT_TRUE(notices.waitForFinished(kInspectClaimDriveWaitMs));
    EXPECT_EQ(notices.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(notices.exitCode(), 0);
}

} // namespace
