// The drive transfer window over two real loop drives and the real service script, as a user
// sees it: a backup followed to its end and revealed, and a destination pulled mid-copy and
// plugged back while the service's watch loop runs under the launchctl stand-in.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "Drives/DriveTransferModel.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Drives/Views/DriveTransferView.h"
#include "Platform/Workspace.h"
#include "Support/PrivateSessionBus.h"
#include "Support/RecordingFileManager.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"
#include "TransferWindowFixture.h"

using namespace Qt::StringLiterals;
using WidgetChecks::saveScreenshot;

namespace
{

// Drives a DriveTransferView through TransferWindowDriver while one DriveTransferModel polls the
// state of the copy underneath. Both tests pick the second drive, press start and then wait for
// the stage the window shows, so results are judged by the widgets, the files on the drive and
// transfer-job.json. The driver's seen list keeps the stages and titles in the order they
// appeared, which lets a test check the order after the run. The model outlives each window, so
// reopening a window also tests what the model still holds.
constexpr int kDriveTransferWindowWaitMs = TransferWindowDriver::kWaitMs;
constexpr int kCopyMs = TransferWindowDriver::kCopyMs;

// Declaration order matters here: m_transfer is built from m_home and m_second refers into
// m_transfer. Destruction runs backwards, so the driver goes first, then the view, then the model
// and workspace that the view was given as pointers.
class DriveTransferWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(m_transfer.prepare());
        // A skip inside prepare() returns from prepare() alone and is no fatal failure, so the
        // macro above lets it pass. Without this check the setup would go on without its drives.
        if (IsSkipped())
            return;
        VELMORA_REQUIRE_PRIVATE_BUS(m_bus);
        // The recording file manager takes its bus name before the workspace gets a client, so a
        // reveal from the window ends up in m_files.
        ASSERT_TRUE(m_bus.serve(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s, &m_files));
        m_workspace = std::make_unique<Workspace>(m_bus.newClient());
        // A short interval gives the window more chances to show a phase that passes quickly.
        m_model.setPollInterval(std::chrono::milliseconds(100));
    }

    // The window in backup mode unless told, as the delegate sizes it.
    TransferWindowDriver &open(TransferMode mode = TransferMode::Backup)
    {
        // The old driver goes before the view it was built on is replaced by the next line.
        m_driver.reset();
        m_view = std::make_unique<DriveTransferView>(mode, &m_model, m_workspace.get());
        m_view->resize(680, 520);
        // Built before show(), so the driver is in place when the window displays its first stage.
        m_driver = std::make_unique<TransferWindowDriver>(*m_view, m_model);
        m_view->show();
        // An EXPECT, since ASSERT macros return without a value and this function has to return a
        // reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        return *m_driver;
    }
    QString seen() const
    {
        return m_driver->seen.join(u'\n');
    }

    TempHome m_home;
    WatchableTransfer m_transfer { m_home };
    DriveFixture &m_second = m_transfer.drives.second;
    PrivateSessionBus m_bus;
    RecordingFileManager m_files;
    std::unique_ptr<Workspace> m_workspace;
    DriveTransferModel m_model;
    std::unique_ptr<DriveTransferView> m_view;
    std::unique_ptr<TransferWindowDriver> m_driver;
};

// Follows one backup from the pick to Done, then opens the window again in the other mode over the
// same model to see that no finished job comes back.
TEST_F(DriveTransferWindowTest, ABackupRunsToTheEndAndRevealsItsFolder)
{
    TransferWindowDriver &window = open();
    ASSERT_NO_FATAL_FAILURE(window.pick(m_second.path()));
    EXPECT_EQ(window.rowOf(m_transfer.drives.current.path()), -1) << "the current drive is never offered";
    // value(0) gives an empty string when no detail is shown, so the check fails with a message
    // instead of reading out of range.
    EXPECT_EQ(window.detailTexts().value(0), u"This drive looks good."_s)
        << window.detailTexts().join(u'\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(window.pressStart());
    ASSERT_NO_FATAL_FAILURE(window.expectStatistics(u"drive-transfer-backup-copying"_s));
    EXPECT_EQ(window.phaseTitle(), u"Backing up…"_s);
    // Waits that span the copying use kCopyMs, while waits for a single reaction of the window use
    // the general limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.stage() == u"finished"_s; }, kCopyMs)) << seen().toStdString();
    EXPECT_EQ(window.find<QLabel>(u"finishedTitle"_s)->text(), u"Backup complete"_s);
    QPushButton *reveal = window.find<QPushButton>(u"reveal"_s);
    ASSERT_TRUE(reveal->isVisible());
    saveScreenshot(*m_view, u"drive-transfer-backup-done"_s);

    QTest::mouseClick(reveal, Qt::LeftButton);
    const QString folder = m_second.path() + u"/VELM-Lab"_s;
    // The request travels over the bus, so the click returns before the file manager has recorded
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_files.shown.isEmpty(); }, kDriveTransferWindowWaitMs));
    ASSERT_EQ(m_files.shown.front().size(), 1);
    // Compared as a local path, so the way the URL encodes its characters does not matter.
    EXPECT_EQ(QUrl(m_files.shown.front().front()).toLocalFile(), folder);
    // The name holds spaces and double quotes, so it arrives intact only if the script quotes its
    // paths properly.
    EXPECT_TRUE(QFile::exists(folder + u"/Home/Documents/part 5 \"q\".bin"_s));
    EXPECT_EQ(m_transfer.configuration(), m_transfer.config) << "the configured drive is unchanged";
    EXPECT_EQ(m_transfer.configuredDrive(), m_transfer.drives.current.path());
    EXPECT_TRUE(window.seen.contains(u"progress: Backing up…"_s)) << seen().toStdString();

    // Done clears the finished job: the window goes back to the drive list, and so does the
    // next opening in either mode, while the backup stays in the history.
    const auto recorded = [] {
        // Looks the job kind up again on each call and counts a missing entry as 0. The store is
        // shared by the whole process, so the test compares the count before and after Done
        // instead of expecting exactly 1.
        const auto &all = BackgroundJobsStore::shared().jobs();
        const auto found = all.find(JobKind::DriveTransfer);
        return found == all.end() ? 0 : found->second.succeeded;
    };
    const qint64 succeeded = recorded();
    EXPECT_GE(succeeded, 1);
    QPushButton *done = window.find<QPushButton>(u"done"_s);
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(done->isVisible());
    QTest::mouseClick(done, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.stage() == u"picker"_s; }, kDriveTransferWindowWaitMs))
        << seen().toStdString();
    EXPECT_FALSE(QFile::exists(m_transfer.script.statePath(u"transfer-job.json"_s)));
    EXPECT_EQ(recorded(), succeeded);
    EXPECT_TRUE(QFile::exists(folder + u"/Home/Documents/part 5 \"q\".bin"_s)) << "the backup itself stays";
    m_view.reset();
    TransferWindowDriver &again = open(TransferMode::Transfer);
    // Waiting for the drive's row first means the list has been filled by the time the stage is
    // checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.rowOf(m_second.path()) >= 0; }, kDriveTransferWindowWaitMs));
    EXPECT_EQ(again.stage(), u"picker"_s);
    EXPECT_FALSE(again.seen.contains(u"finished: Backup complete"_s)) << again.seen.join(u'\n').toStdString();
}

TEST_F(DriveTransferWindowTest, APulledDestinationWaitsAndTheServiceResumesIt)
{
    TransferWindowDriver &window = open();
    ASSERT_NO_FATAL_FAILURE(window.pick(m_second.path()));
    ASSERT_NO_FATAL_FAILURE(window.pressStart());
    // Statistics on screen show that the copy is under way, so the unplug below interrupts real
    // work.
    ASSERT_NO_FATAL_FAILURE(window.expectStatistics(u"drive-transfer-before-unplug"_s));
    ASSERT_TRUE(m_second.unplug());
    // Waiting still belongs to the progress stage, so the title is needed to tell it from copying.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.stage() == u"progress"_s && window.phaseTitle() == u"Waiting for the drive…"_s; },
        kDriveTransferWindowWaitMs))
        << seen().toStdString();
    QWidget *row = window.find<QWidget>(u"problem"_s)->findChild<QWidget *>(u"info"_s);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("symbol").toString(), u"bolt.horizontal.circle"_s);
    ASSERT_TRUE(m_model.state());
    EXPECT_FALSE(m_model.state()->lastError.isEmpty());
    EXPECT_EQ(row->findChild<QLabel *>(u"text"_s)->text(), m_model.state()->lastError);
    // A job that waits for its drive is not a paused one: it can still be paused or cancelled, and
    // Resume stays hidden.
    EXPECT_TRUE(window.find<QPushButton>(u"pause"_s)->isVisible());
    EXPECT_TRUE(window.find<QPushButton>(u"cancel"_s)->isVisible());
    EXPECT_FALSE(window.find<QPushButton>(u"resume"_s)->isVisible());
    saveScreenshot(*m_view, u"drive-transfer-waiting-for-drive"_s);

    // The service's watch loop, under the launchctl stand-in, resumes once the drive is back.
    const LoadedService service(m_transfer.script.writeServicePlist());
    // The service is started only after the waiting state has been checked, so its loop cannot
    // resume the job during those checks. It stays loaded until the test's scope ends.
    ASSERT_TRUE(service.isRunning());
    ASSERT_TRUE(m_second.replug());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.stage() == u"finished"_s; }, kCopyMs)) << seen().toStdString();
    EXPECT_EQ(window.find<QLabel>(u"finishedTitle"_s)->text(), u"Backup complete"_s);
    // With exceptions turned off, bad JSON gives a discarded value, which the is_object check
    // below rejects.
    const nlohmann::json job = nlohmann::json::parse(
        m_transfer.script.readFile(m_transfer.script.statePath(u"transfer-job.json"_s)).toStdString(), nullptr, false);
    ASSERT_TRUE(job.is_object());
    EXPECT_GE(job.value("resumeCount", 0), 1);
    // The window followed the resumed copy: back to its title after the wait, then the end.
    const int waiting = int(window.seen.indexOf(u"progress: Waiting for the drive…"_s));
    // The first wait is compared with the last copying title. With copying at 0, waiting at 1,
    // copying at 2 and finished at 3, the test sees 2 > 1. A window that never returned to copying
    // would give 0 and fail.
    ASSERT_GE(waiting, 0) << seen().toStdString();
    EXPECT_GT(int(window.seen.lastIndexOf(u"progress: Backing up…"_s)), waiting) << seen().toStdString();
    EXPECT_EQ(window.seen.last(), u"finished: Backup complete"_s);
}

} // namespace
