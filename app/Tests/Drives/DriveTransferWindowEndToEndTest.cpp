// The drive transfer window over two real loop drives and the real service script, as a user
// sees it: the configured drive at a folder of its own, the second mounted directly in /mnt,
// the copy slowed to about 1 MB/s so that each stage can be watched; under the watch loop of
// the launchctl stand-in for a pulled and replugged destination.
#include "Drives/Views/DriveTransferView.h"

#include <csignal>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>

#include "Drives/DriveTransferModel.h"
#include "Drives/DriveTransferPicker.h"
#include "Drives/Views/SwitchConfirmation.h"
#include "Foundation/RsyncSupport.h"
#include "Platform/Workspace.h"
#include "Support/DriveFixture.h"
#include "Support/ListedDrives.h"
#include "Support/PrivateSessionBus.h"
#include "Support/RecordingFileManager.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using WidgetChecks::saveScreenshot;

namespace
{

constexpr int kWaitMs = 60000;
// A verify of a passing run can take minutes on a loaded machine.
constexpr int kCopyMs = 300000;

class DriveTransferWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_LISTED_DRIVES(m_drives);
        VELMORA_REQUIRE_PRIVATE_BUS(m_bus);
        ASSERT_TRUE(m_bus.serve(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s, &m_files));
        m_workspace = std::make_unique<Workspace>(m_bus.newClient());
        // The script's own volume roots, /mnt among them.
        m_environment.unset("VL_VOLUME_ROOTS");
        m_environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
        m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
        m_script.setEnv(u"VL_HOUR"_s, u"12"_s);
        m_script.setEnv(u"VL_XFER_CANCEL_WAIT"_s, u"0.2"_s);
        ASSERT_TRUE(m_script.installForApplication(m_environment));
        m_config = u"NVMe=\""_s + m_current.path() + u"\"\nBENCH_SIZE_MB=4\nWATCH_INTERVAL_SECS=1\n"_s;
        m_script.writeConfig(m_config);
        const QString working = ScriptHarness::markWorkingFolder(m_current.path());
        ASSERT_TRUE(QDir().mkpath(working + u"/Home/Documents"_s));
        for (int i = 0; i < 6; ++i) {
            QByteArray data(1024 * 1024, '\0');
            for (int j = 0; j < data.size(); ++j)
                data[j] = char((j * 131 + i * 7) & 0xff);
            ASSERT_TRUE(TreeFiles::writeFile(working + u"/Home/Documents/part %1 \"q\".bin"_s.arg(i), data));
        }
        // The probe finds only an rsync slowed to about 1 MB/s; the model hands it to the script.
        const QString slow =
            m_script.writeExecutable(u"bin/rsync"_s, u"#!/bin/bash\nexec /usr/bin/rsync --bwlimit=1000 \"$@\"\n"_s);
        RsyncSupport::resetForTesting();
        RsyncSupport::setSystemCandidatesForTesting(QStringList { slow });
        bool probed = false;
        RsyncSupport::refresh([&probed] { probed = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return probed; }, kWaitMs));
        ASSERT_TRUE(RsyncSupport::current());
        m_model.setPollInterval(std::chrono::milliseconds(100));
    }

    void TearDown() override
    {
        RsyncSupport::setSystemCandidatesForTesting(std::nullopt);
        RsyncSupport::resetForTesting();
        // Whatever a test left running stops before its drives go.
        for (const char *name : { "transfer.pid", "transfer-rsync.pid" }) {
            const int pid = m_script.readFile(m_script.statePath(QString::fromLatin1(name))).trimmed().toInt();
            if (pid > 0)
                ::kill(pid, SIGKILL);
        }
    }

    void open(TransferMode mode)
    {
        m_view = std::make_unique<DriveTransferView>(mode, &m_model, m_workspace.get());
        m_view->resize(680, 520);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        // Stages and texts as the user meets them, each once, in order.
        QObject::connect(&m_model, &DriveTransferModel::changed, m_view.get(), [this] { note(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(m_second.path()) >= 0; }, kWaitMs))
            << "the script lists: " << m_script.run({ u"list-drives"_s }).output.toStdString();
    }
    void note()
    {
        const QString stage = m_view->findChild<QStackedWidget *>(u"stages"_s)->currentWidget()->objectName();
        QString line = stage;
        if (stage == u"progress"_s) {
            line += u": "_s + find<QLabel>(u"phaseTitle"_s)->text();
            if (find<QWidget>(u"switchRow"_s)->isVisibleTo(m_view.get()))
                line += u" / "_s + find<QWidget>(u"switchRow"_s)->findChild<QLabel *>(u"message"_s)->text();
        } else if (stage == u"finished"_s) {
            line += u": "_s + find<QLabel>(u"finishedTitle"_s)->text();
        }
        if (m_seen.isEmpty() || m_seen.last() != line) {
            m_seen.append(line);
            // The first sight of the switch, grabbed as it is drawn: it may last a moment only.
            if (line.startsWith(u"progress: Switching to the new drive…"_s) && !m_switchShot) {
                m_switchShot = true;
                m_view->grab().save(qEnvironmentVariable("VELMORA_BUILD_DIR")
                    + u"/screenshots/drive-transfer-e2e-switching.png"_s);
            }
        }
    }
    template <typename T> T *find(const QString &name) const
    {
        return m_view->findChild<T *>(name);
    }
    int rowOf(const QString &path) const
    {
        QListWidget *list = find<QListWidget>(u"drives"_s);
        for (int i = 0; list && i < list->count(); ++i) {
            if (list->item(i)->data(Qt::UserRole).toString() == path)
                return i;
        }
        return -1;
    }
    QString stage() const
    {
        return m_view->findChild<QStackedWidget *>(u"stages"_s)->currentWidget()->objectName();
    }
    QString phaseTitle() const
    {
        return find<QLabel>(u"phaseTitle"_s)->text();
    }
    QStringList detailTexts() const
    {
        QStringList rows;
        if (QWidget *panel = find<QWidget>(u"panel"_s)) {
            for (QWidget *row : panel->findChildren<QWidget *>(u"info"_s))
                rows.append(row->findChild<QLabel *>(u"text"_s)->text());
        }
        return rows;
    }
    // Picks the second drive and waits for its pre-check and speed test.
    void pickSecond()
    {
        QListWidget *list = find<QListWidget>(u"drives"_s);
        EXPECT_EQ(rowOf(m_current.path()), -1) << "the current drive is never offered";
        const int row = rowOf(m_second.path());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !m_view->picker().isChecking() && m_view->picker().benchmark().has_value(); }, kWaitMs))
            << detailTexts().join(u'\n').toStdString();
    }
    // Presses the start button, confirming when the drive is slow on this machine.
    void pressStart()
    {
        QPushButton *start = find<QPushButton>(u"start"_s);
        ASSERT_TRUE(start->isEnabled());
        QTest::mouseClick(start, Qt::LeftButton);
        if (m_view->picker().showsContinuePrompt()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->confirmation() != nullptr; }, kWaitMs));
            QTest::mouseClick(m_view->confirmation()->confirmButton(), Qt::LeftButton);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return stage() == u"progress"_s; }, kWaitMs))
            << m_view->picker().startError().value_or(QString()).toStdString();
    }
    // The copy's statistics, once the copy tool has reported a rate and a time left.
    void expectStatistics(const QString &screenshot)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto &job = m_model.state();
                return job && job->phase == u"copying"_s && job->bytesDone > 0 && !job->rate.isEmpty()
                    && job->etaSeconds > 0;
            },
            kCopyMs));
        EXPECT_TRUE(find<QWidget>(u"copied"_s)->isVisible());
        EXPECT_TRUE(find<QWidget>(u"copied"_s)->findChild<QLabel *>(u"value"_s)->text().endsWith(u" GB"_s));
        EXPECT_TRUE(find<QWidget>(u"speed"_s)->isVisible());
        EXPECT_TRUE(find<QWidget>(u"timeLeft"_s)->isVisible());
        EXPECT_FALSE(find<QWidget>(u"timeLeft"_s)->findChild<QLabel *>(u"value"_s)->text().isEmpty());
        saveScreenshot(*m_view, screenshot);
    }
    // The drive the service reads from its configuration.
    QString configuredDrive() const
    {
        return m_script.eval(u"load_cfg; printf '%s' \"$NVMe\""_s).output;
    }
    QString conf() const
    {
        return m_script.readFile(m_script.velmoraDir() + u"/velmora.conf"_s);
    }

    TempHome m_home;
    ScriptHarness m_script { m_home };
    ListedDrives m_drives;
    DriveFixture &m_current = m_drives.current;
    DriveFixture &m_second = m_drives.second;
    ScopedEnvironment m_environment;
    PrivateSessionBus m_bus;
    RecordingFileManager m_files;
    std::unique_ptr<Workspace> m_workspace;
    DriveTransferModel m_model;
    std::unique_ptr<DriveTransferView> m_view;
    QString m_config;
    QStringList m_seen;
    bool m_switchShot = false;
};

TEST_F(DriveTransferWindowTest, ABackupRunsToTheEndAndRevealsItsFolder)
{
    open(TransferMode::Backup);
    pickSecond();
    EXPECT_EQ(detailTexts().value(0), u"This drive looks good."_s) << detailTexts().join(u'\n').toStdString();
    pressStart();
    expectStatistics(u"drive-transfer-backup-copying"_s);
    EXPECT_EQ(phaseTitle(), u"Backing up…"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage() == u"finished"_s; }, kCopyMs)) << m_seen.join(u'\n').toStdString();
    EXPECT_EQ(find<QLabel>(u"finishedTitle"_s)->text(), u"Backup complete"_s);
    QPushButton *reveal = find<QPushButton>(u"reveal"_s);
    ASSERT_TRUE(reveal->isVisible());
    saveScreenshot(*m_view, u"drive-transfer-backup-done"_s);
    QTest::mouseClick(reveal, Qt::LeftButton);
    const QString folder = m_second.path() + u"/VELM-Lab"_s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_files.shown.isEmpty(); }, kWaitMs));
    ASSERT_EQ(m_files.shown.front().size(), 1);
    EXPECT_EQ(QUrl(m_files.shown.front().front()).toLocalFile(), folder);
    EXPECT_TRUE(QFile::exists(folder + u"/Home/Documents/part 5 \"q\".bin"_s));
    EXPECT_EQ(conf(), m_config) << "the configured drive is unchanged";
    EXPECT_EQ(configuredDrive(), m_current.path());
    EXPECT_TRUE(m_seen.contains(u"progress: Backing up…"_s)) << m_seen.join(u'\n').toStdString();
}

TEST_F(DriveTransferWindowTest, APulledDestinationWaitsAndTheServiceResumesIt)
{
    open(TransferMode::Backup);
    pickSecond();
    pressStart();
    expectStatistics(u"drive-transfer-before-unplug"_s);
    ASSERT_TRUE(m_second.unplug());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage() == u"progress"_s && phaseTitle() == u"Waiting for the drive…"_s; },
        kWaitMs))
        << m_seen.join(u'\n').toStdString();
    QWidget *problem = find<QWidget>(u"problem"_s);
    QWidget *row = problem->findChild<QWidget *>(u"info"_s);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("symbol").toString(), u"bolt.horizontal.circle"_s);
    ASSERT_TRUE(m_model.state());
    EXPECT_EQ(row->findChild<QLabel *>(u"text"_s)->text(), m_model.state()->lastError);
    EXPECT_FALSE(m_model.state()->lastError.isEmpty());
    EXPECT_TRUE(find<QPushButton>(u"pause"_s)->isVisible());
    EXPECT_TRUE(find<QPushButton>(u"cancel"_s)->isVisible());
    EXPECT_FALSE(find<QPushButton>(u"resume"_s)->isVisible());
    saveScreenshot(*m_view, u"drive-transfer-waiting-for-drive"_s);

    // The service's watch loop, under the launchctl stand-in, resumes once the drive is back.
    const LoadedService service(m_script.writeServicePlist());
    ASSERT_TRUE(service.isRunning());
    ASSERT_TRUE(m_second.replug());
    ASSERT_TRUE(QTest::qWaitFor([&] { return phaseTitle() == u"Backing up…"_s || stage() == u"finished"_s; }, kWaitMs))
        << m_seen.join(u'\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage() == u"finished"_s; }, kCopyMs)) << m_seen.join(u'\n').toStdString();
    EXPECT_EQ(find<QLabel>(u"finishedTitle"_s)->text(), u"Backup complete"_s);
    const nlohmann::json job = nlohmann::json::parse(
        m_script.readFile(m_script.statePath(u"transfer-job.json"_s)).toStdString(), nullptr, false);
    ASSERT_TRUE(job.is_object());
    EXPECT_GE(job.value("resumeCount", 0), 1);
    const int waiting = int(m_seen.indexOf(u"progress: Waiting for the drive…"_s));
    EXPECT_GE(waiting, 0);
    EXPECT_GT(int(m_seen.lastIndexOf(u"progress: Backing up…"_s)), waiting) << m_seen.join(u'\n').toStdString();
}

TEST_F(DriveTransferWindowTest, ATransferCopiesSwitchesAndUsesTheNewDrive)
{
    open(TransferMode::Transfer);
    saveScreenshot(*m_view, u"drive-transfer-e2e-picker"_s);
    pickSecond();
    const QStringList rows = detailTexts();
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows.value(0), u"This drive looks good."_s);
    EXPECT_TRUE(rows.value(1).startsWith(u"Speed: "_s)) << rows.join(u'\n').toStdString();
    EXPECT_TRUE(rows.last().startsWith(u"Needs about "_s));
    saveScreenshot(*m_view, u"drive-transfer-e2e-checked"_s);
    EXPECT_EQ(find<QPushButton>(u"start"_s)->text(), u"Transfer…"_s);
    pressStart();
    expectStatistics(u"drive-transfer-e2e-copying"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage() == u"finished"_s; }, kCopyMs)) << m_seen.join(u'\n').toStdString();
    EXPECT_EQ(find<QLabel>(u"finishedTitle"_s)->text(), u"Now using the new drive"_s);
    EXPECT_FALSE(find<QPushButton>(u"reveal"_s)->isVisible());
    saveScreenshot(*m_view, u"drive-transfer-e2e-done"_s);

    // What the user saw, in order: the copy, the switch with its lines, the new drive.
    const auto at = [&](const QString &line) { return int(m_seen.indexOf(line)); };
    const int copying = at(u"progress: Copying to the new drive…"_s);
    const int switching = at(u"progress: Switching to the new drive… / Updating links to the new drive…"_s);
    const int done = at(u"finished: Now using the new drive"_s);
    EXPECT_GE(copying, 0) << m_seen.join(u'\n').toStdString();
    EXPECT_GT(switching, copying) << m_seen.join(u'\n').toStdString();
    EXPECT_GT(done, switching) << m_seen.join(u'\n').toStdString();
    EXPECT_TRUE(m_switchShot);
    EXPECT_EQ(configuredDrive(), m_second.path()) << conf().toStdString();
    EXPECT_FALSE(m_model.isSwitching());
    EXPECT_FALSE(m_model.switchError()) << m_model.switchError().value_or(QString()).toStdString();
}

} // namespace
