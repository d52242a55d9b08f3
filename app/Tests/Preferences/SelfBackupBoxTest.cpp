// The self-backup box over a real loop-mounted drive and the real service script: the empty
// states, a backup made with "Backup now", a failing script, and restores confirmed in the
// box's alert, down to the files set aside in the settings folder.
#include "Preferences/Views/SelfBackupBox.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/PerMacFolder.h"
#include "Platform/Workspace.h"
#include "Relocation/BackupStore.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/PrivateSessionBus.h"
#include "Support/RecordingFileManager.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Two minutes in milliseconds, the upper limit for one backup run. qWaitFor() returns as soon as
// its condition holds, so a quick run costs nothing extra and only a stuck script uses up the
// whole time.
constexpr int kBackupWaitMs = 120000;

// Makes the parent folders first, because QFile::open() does not create them, and replaces any
// earlier content. ASSERT_TRUE returns from this helper alone: when the open fails, the failure is
// recorded but the calling test carries on.
void writeBackupFile(const QString &path, const QByteArray &text, QFile::Permissions mode = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    // An empty mode leaves the permissions the file was created with. A mode that is given
    // replaces the whole set, so a script needs its read and write bits named along with the
    // execute bit.
    if (mode)
        file.setPermissions(mode);
}

// Returns bare names from the top level of the folder. AllEntries is needed because whole folders
// such as state are set aside as well as files, and Hidden because names that begin with a dot
// would otherwise be left out.
QStringList setAside(const QString &folder)
{
    return QDir(folder).entryList({ u"*.pre-restore-*"_s }, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Joins a temporary home, a mounted drive and one store that the box and the tests share: the box
// starts work on the store, and the tests wait on it and read its records.
class SelfBackupBoxTest : public ::testing::Test
{
protected:
    // The computer name is set before perMacFolder() is called, so that whatever reads the
    // environment from then on finds it. The paths kept here are the ones the tests build their
    // backups and expectations from.
    void SetUp() override
    {
        m_environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
        VELMORA_REQUIRE_DRIVE(m_drive);
        // The drive path is joined in between the quotes as it is: /mnt/d gives
        // {"nvme_path":"/mnt/d"}. That works for a path with no quote or backslash in it. Writing
        // this file also creates the state folder, which a later restore finds in its way.
        writeBackupFile(
            m_home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + m_drive.path().toUtf8() + R"("})");
        m_root = perMacFolder(m_drive.path()) + u"/Velmora-Backup"_s;
        m_settings = m_home.file(u".velmora"_s);
    }
    // The faked tool answers with the same name, Lab, that SetUp() puts in the environment. The
    // script and the application each work out the backup folder, and the test compares the
    // script's result with m_root, so both have to arrive at the same place.
    void useRealScript()
    {
        m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
        m_script.writeConfig(u"NVMe=\""_s + m_drive.path() + u"\"\n"_s);
        ScriptHarness::markWorkingFolder(m_drive.path());
        ASSERT_TRUE(m_script.installForApplication(m_environment));
    }
    // The store is refreshed before the box is built, so files a test wants listed from the start
    // must be written before this call; later ones need the Refresh button. The exposure check is
    // an EXPECT because ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<SelfBackupBox> showBox()
    {
        m_store.refresh();
        auto box = std::make_unique<SelfBackupBox>(m_store, m_workspace);
        box->resize(640, 420);
        box->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        return box;
    }
    // The pointer is tested before isVisible(), since there may be no alert yet. After ten seconds
    // the failure is recorded and the current pointer is returned all the same, which can be null.
    static QMessageBox *waitForAlert(const SelfBackupBox &box)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return box.restoreAlert() && box.restoreAlert()->isVisible(); }, 10000));
        return box.restoreAlert();
    }
    // Compares the whole button text, so a changed title fails the test instead of pressing some
    // other button. click() runs directly connected handlers before it returns, which lets callers
    // check the outcome on the next line.
    static void press(QMessageBox *alert, const QString &title)
    {
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text() == title) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString();
    }

    // Members are built in this order and destroyed in reverse. The home must come before the
    // script harness that is built from it, and it outlives the drive and the store.
    TempHome m_home;
    ScopedEnvironment m_environment;
    ScriptHarness m_script { m_home };
    DriveFixture m_drive { { .sizeMiB = 32 } };
    // A box made by a test is a local of that test, so it is gone before this store and the
    // workspace are destroyed.
    BackupStore m_store;
    Workspace m_workspace { QDBusConnection::sessionBus() };
    QString m_root;
    QString m_settings;
};

// One box is taken through its states in sequence: no folder, a folder without usable days, listed
// days, and the drive gone. Each step changes the disk first and then clicks Refresh, so the steps
// depend on the ones before them.
TEST_F(SelfBackupBoxTest, EachEmptyStateHasItsTextSymbolAndButtons)
{
    auto box = showBox();
    EXPECT_EQ(box->emptyText(),
        u"NVMe is mounted but no backup folder exists yet at "_s + m_root
            + u". Click \"Backup now\" to create one, or wait for the next daily snapshot."_s);
    EXPECT_EQ(box->emptySymbol(), u"tray"_s);
    EXPECT_TRUE(box->backupNowButton()->isEnabled());
    EXPECT_FALSE(box->openFolderButton()->isEnabled());

    // Only names that are no day, and a day folder with a damaged manifest.
    for (const QString &name : { u"notes"_s, u"2024-13-40"_s, u"2024-01-05x"_s })
        ASSERT_TRUE(QDir().mkpath(m_root + u'/' + name));
    QTest::mouseClick(box->refreshButton(), Qt::LeftButton);
    EXPECT_EQ(box->emptyText(),
        u"Backup folder "_s + m_root
            + u" exists but contains no dated snapshots. Click \"Backup now\" to write one."_s);
    // The bytes 0xff and 0xfe never occur in valid UTF-8, and the version line has no equals sign.
    // The length is given explicitly: 16 written bytes plus the literal's closing zero byte make
    // 17, so the file ends in a NUL too.
    writeBackupFile(m_root + u"/2026-02-03/manifest.txt"_s, QByteArray("host=\xff\xfe\nversion\n", 17));
    writeBackupFile(m_root + u"/2026-02-04/manifest.txt"_s, "host=lab\nversion=1\n");
    QTest::mouseClick(box->refreshButton(), Qt::LeftButton);
    // A damaged manifest does not cost a day its row: the folder name alone decides that, and the
    // newest day comes first.
    EXPECT_EQ(box->rowDays(), (QStringList { u"2026-02-04"_s, u"2026-02-03"_s }));
    EXPECT_EQ(box->emptyText(), QString());
    EXPECT_TRUE(box->openFolderButton()->isEnabled());

    // The drive pulled: its own text and symbol, and no backup to start.
    ASSERT_TRUE(m_drive.unplug());
    QTest::mouseClick(box->refreshButton(), Qt::LeftButton);
    EXPECT_EQ(box->emptyText(), u"NVMe drive isn't mounted — connect it and click Refresh."_s);
    EXPECT_EQ(box->emptySymbol(), u"externaldrive.badge.xmark"_s);
    EXPECT_FALSE(box->backupNowButton()->isEnabled());
    EXPECT_EQ(box->backupNowButton()->toolTip(), u"NVMe drive isn't mounted — connect it first."_s);
    EXPECT_FALSE(box->openFolderButton()->isEnabled());
}

// Covers the whole path from the click through the script to the new row, with the expected folder
// worked out separately from what the script reports.
TEST_F(SelfBackupBoxTest, BackupNowRunsTheRealScriptOnceAndListsTheNewDay)
{
    useRealScript();
    writeBackupFile(m_settings + u"/state/keep.json"_s, "{}");
    auto box = showBox();
    QTest::mouseClick(box->backupNowButton(), Qt::LeftButton);
    // The busy state is read straight after the click, before qWaitFor() gives the event loop a
    // turn in which the end of the run could be handled.
    EXPECT_EQ(box->backupNowButton()->text(), u"Backing up…"_s);
    EXPECT_FALSE(box->backupNowButton()->isEnabled()) << "a second press starts nothing";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_store.isBackingUpNow(); }, kBackupWaitMs));
    // Day folders are named by the UTC date. At 01:30 on 5 March in a zone two hours ahead of UTC,
    // the folder is still that of 4 March, so a local date would not match here.
    const QString day = QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd"_s);
    EXPECT_EQ(box->manualResult(), u"Self-backup written to: "_s + m_root + u'/' + day);
    EXPECT_EQ(box->manualResultSymbol(), u"checkmark.circle.fill"_s);
    EXPECT_EQ(box->rowDays(), QStringList { day });
    EXPECT_EQ(box->backupNowButton()->text(), u"Backup now"_s);
    // The success text alone would not show that anything was copied. This file sat in the
    // settings folder under state, and must turn up under the day folder with the same relative
    // path.
    EXPECT_TRUE(QFile::exists(m_root + u'/' + day + u"/state/keep.json"_s));
}

TEST_F(SelfBackupBoxTest, AFailingScriptShowsItsExitAndOutput)
{
    // useRealScript() is not called here; this small script in the settings folder is the one that
    // runs. It needs the execute bit, and it prints one line before leaving with a code other than
    // zero.
    writeBackupFile(m_settings + u"/velmora.sh"_s,
        "#!/bin/bash\necho 'rsync: write failed: No space left on device'\nexit 23\n",
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto box = showBox();
    QTest::mouseClick(box->backupNowButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_store.isBackingUpNow(); }, kBackupWaitMs));
    // The text combines the exit code with what the script printed, and the line break that echo
    // adds at the end is gone.
    EXPECT_EQ(box->manualResult(), u"Backup failed (exit 23). rsync: write failed: No space left on device"_s);
    EXPECT_EQ(box->manualResultSymbol(), u"exclamationmark.triangle"_s);
}

// Opens the alert twice over the same files. The cancelled round has to leave everything as it
// was, because the confirmed round then counts what was set aside.
TEST_F(SelfBackupBoxTest, ARestoreAsksFirstThenSetsAsideWhatItReplaces)
{
    const QString backup = m_root + u"/2026-03-04"_s;
    writeBackupFile(backup + u"/velmora.conf"_s, "NVMe=\"/Volumes/Fast\"\n");
    writeBackupFile(backup + u"/state/keep.json"_s, "{\"from\":\"backup\"}");
    writeBackupFile(backup + u"/sync/jobs.json"_s, "[]");
    writeBackupFile(backup + u"/manifest.txt"_s, "backup_date=2026-03-04\nhost=lab\nversion=1\n");
    writeBackupFile(m_settings + u"/velmora.conf"_s, "NVMe=/old\n");
    writeBackupFile(m_settings + u"/sync/jobs.json"_s, "[1]");
    auto box = showBox();
    // An ASSERT, because front() on an empty list is undefined and the test could not go on.
    ASSERT_EQ(box->restoreButtons().size(), 1);

    // Cancelled: nothing changes and no text shows.
    QTest::mouseClick(box->restoreButtons().front(), Qt::LeftButton);
    QMessageBox *alert = waitForAlert(*box);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), u"Restore Velmora settings?"_s);
    EXPECT_EQ(alert->informativeText(),
        u"Your current config, state, and Transfers history will be moved aside with a `.pre-restore-<timestamp>` "
        u"suffix, then the 2026-03-04 backup will be copied into place. You can undo by restoring the side files "
        u"manually."_s);
    press(alert, u"Cancel"_s);
    EXPECT_TRUE(setAside(m_settings).isEmpty());
    EXPECT_EQ(FileChecks::contentOf(m_settings + u"/velmora.conf"_s), "NVMe=/old\n");
    EXPECT_EQ(box->restoreMessage(), QString());
    EXPECT_EQ(box->restoreError(), QString());

    // Confirmed: each item in place, each replaced one kept under one timestamp.
    QTest::mouseClick(box->restoreButtons().front(), Qt::LeftButton);
    press(waitForAlert(*box), u"Restore from 2026-03-04"_s);
    // There is no wait between the press and these checks: the restore has to be finished by the
    // time the click returns.
    EXPECT_EQ(box->restoreMessage(),
        u"Restored from 2026-03-04. Pre-restore files were saved alongside with `.pre-restore-<timestamp>` suffixes. "
        u"The daemon will pick up the new config within 30 seconds."_s);
    EXPECT_EQ(FileChecks::contentOf(m_settings + u"/velmora.conf"_s), "NVMe=\"/Volumes/Fast\"\n");
    EXPECT_EQ(FileChecks::contentOf(m_settings + u"/state/keep.json"_s), "{\"from\":\"backup\"}");
    const QStringList aside = setAside(m_settings);
    // Three items are replaced though this test wrote only two of them. The third, the state
    // folder, exists because SetUp() put status.json in it.
    ASSERT_EQ(aside.size(), 3) << aside.join(u", "_s).toStdString();
    // For state.pre-restore-2026-03-04T101530Z the first group is "state" and the second is
    // ".pre-restore-2026-03-04T101530Z". The second group keeps its leading dot, so it can be
    // appended to a file name as it stands.
    const QRegularExpression stamp(u"^(velmora\\.conf|state|sync)(\\.pre-restore-\\d{4}-\\d\\d-\\d\\dT\\d{6}Z)$"_s);
    // A set keeps equal suffixes once. Three names from one restore leave a single entry, while
    // items stamped at different seconds would leave two or more.
    QSet<QString> suffixes;
    for (const QString &name : aside) {
        const QRegularExpressionMatch match = stamp.match(name);
        ASSERT_TRUE(match.hasMatch()) << name.toStdString();
        suffixes.insert(match.captured(2));
    }
    EXPECT_EQ(suffixes.size(), 1);
    EXPECT_EQ(FileChecks::contentOf(m_settings + u"/velmora.conf"_s + *suffixes.begin()), "NVMe=/old\n");
}

// The stamp counts whole seconds, so a second restore within the same second wants a side name
// that is already taken. It must then report an error and not overwrite the earlier side file.
TEST_F(SelfBackupBoxTest, ASecondRestoreInTheSameSecondCannotSetAsideAndSaysSo)
{
    const QString backup = m_root + u"/2026-03-04"_s;
    writeBackupFile(backup + u"/velmora.conf"_s, "NVMe=\"/Volumes/Fast\"\n");
    auto box = showBox();
    ASSERT_EQ(box->restoreButtons().size(), 1);
    // Held as a copy, so that the loop does not depend on the store's list staying unchanged
    // through the restores.
    const BackupRecord record = m_store.records().front();
    // Both restores must fall in one second; a run that straddles one is tried again.
    bool sameSecond = false;
    for (int attempt = 0; attempt < 5 && !sameSecond; ++attempt) {
        writeBackupFile(m_settings + u"/velmora.conf"_s, "NVMe=/old\n");
        // Starting in the first 200 ms of a second leaves about 800 ms for both restores. The 2000
        // ms limit spans more than one full second, so the window is sure to come round.
        ASSERT_TRUE(QTest::qWaitFor([] { return QDateTime::currentMSecsSinceEpoch() % 1000 < 200; }, 2000));
        // The suffix serves as the clock. If it is the same before the first restore and after the
        // second, everything in between happened within one second.
        const QString before = BackupStore::stashSuffix(QDateTime::currentDateTimeUtc());
        box->requestRestore(record);
        press(waitForAlert(*box), u"Restore from 2026-03-04"_s);
        // The first restore has to succeed on every attempt, as it makes the side file that the
        // second one collides with. Later attempts begin in a new second, so their side name is
        // free again.
        ASSERT_FALSE(box->restoreMessage().isEmpty()) << box->restoreError().toStdString();
        box->requestRestore(record);
        press(waitForAlert(*box), u"Restore from 2026-03-04"_s);
        sameSecond = BackupStore::stashSuffix(QDateTime::currentDateTimeUtc()) == before;
        if (sameSecond) {
            EXPECT_TRUE(box->restoreError().startsWith(u"Could not stash existing velmora.conf: "_s))
                << box->restoreError().toStdString();
            // The reason after the prefix is only required to be there; its wording is not fixed
            // by the test.
            EXPECT_GT(box->restoreError().size(), QString(u"Could not stash existing velmora.conf: "_s).size());
            EXPECT_EQ(box->restoreMessage(), QString());
        }
    }
    EXPECT_TRUE(sameSecond) << "no two restores fell in one second";
}

// Needs a workspace on a bus of its own, so it builds its box by hand: showBox() would use the one
// on the session bus.
TEST_F(SelfBackupBoxTest, OpenBackupFolderShowsTheNewestBackupInTheFileManager)
{
    PrivateSessionBus bus;
    VELMORA_REQUIRE_PRIVATE_BUS(bus);
    RecordingFileManager fileManager;
    ASSERT_TRUE(bus.serve(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s, &fileManager));
    Workspace workspace(bus.newClient());
    // Created out of order and across a year's end, so the expected list cannot come from creation
    // order. These folders have no manifest and are listed all the same.
    for (const QString &day : { u"2026-01-09"_s, u"2026-01-10"_s, u"2025-12-31"_s })
        ASSERT_TRUE(QDir().mkpath(m_root + u'/' + day));
    m_store.refresh();
    SelfBackupBox box(m_store, workspace);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.rowDays(), (QStringList { u"2026-01-10"_s, u"2026-01-09"_s, u"2025-12-31"_s }));
    QSignalSpy revealed(&workspace, &Workspace::revealFinished);
    QTest::mouseClick(box.openFolderButton(), Qt::LeftButton);
    // An answer that is ready at once comes inside the click: wait for it, not for one after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !revealed.isEmpty(); }, 10000));
    // One call carrying one address is expected. Both sizes are asserted before first() is used,
    // which needs a list that is not empty.
    ASSERT_EQ(fileManager.shown.size(), 1);
    ASSERT_EQ(fileManager.shown.first().size(), 1);
    // The file manager receives a URI, so it is turned back into a path for the comparison. The
    // newest day folder is shown, not the folder that holds all the days.
    EXPECT_EQ(QUrl(fileManager.shown.first().first()).toLocalFile(), m_root + u"/2026-01-10"_s);
}

} // namespace
