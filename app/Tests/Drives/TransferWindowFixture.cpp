/*
 * Prepares a real drive-to-drive copy that is slow enough to observe, and drives the transfer
 * window through it with mouse clicks. WatchableTransfer::prepare() installs and configures the
 * script, fills the current drive and makes the slowed rsync the one in use, so it has to succeed
 * before a window is worked. TransferWindowDriver then goes from pick() to pressStart() to
 * expectStatistics(), finding widgets by object name, while each change of the model adds to the
 * list of what was shown.
 */
#include "TransferWindowFixture.h"

#include <csignal>

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "Drives/DriveTransferModel.h"
#include "Drives/DriveTransferPicker.h"
#include "Drives/Views/SwitchConfirmation.h"
#include "Foundation/RsyncSupport.h"
#include "Support/HomeProcesses.h"
#include "Support/TreeFiles.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

WatchableTransfer::WatchableTransfer(const TempHome &home)
    : script(home)
{
}

// The body runs before the members are destroyed, so the pid files can still be read and the
// drives are still there when the processes are killed.
WatchableTransfer::~WatchableTransfer()
{
    RsyncSupport::setSystemCandidatesForTesting(std::nullopt);
    RsyncSupport::resetForTesting();
    // Whatever a test left running stops before its drives go.
    for (const char *name : { "transfer.pid", "transfer-rsync.pid" }) {
        // A pid file the script left behind may name another test's process by now.
        const int pid = script.readFile(script.statePath(QString::fromLatin1(name))).trimmed().toInt();
        HomeProcesses::signal(pid, SIGKILL, script.home());
    }
}

// The ASSERT and skip macros return from this function only, so a caller has to check for a
// failure or a skip before it goes on.
void WatchableTransfer::prepare()
{
    VELMORA_REQUIRE_LISTED_DRIVES(drives);
    // The script's own volume roots, /mnt among them.
    environment.unset("VL_VOLUME_ROOTS");
    // The application takes the computer's name from the environment and the script from the faked
    // tool; both have to say the same.
    environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
    script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
    script.setEnv(u"VL_HOUR"_s, u"12"_s);
    ASSERT_TRUE(script.installForApplication(environment));
    config = u"NVMe=\""_s + drives.current.path() + u"\"\nBENCH_SIZE_MB=4\nWATCH_INTERVAL_SECS=1\n"_s;
    script.writeConfig(config);
    const QString working = ScriptHarness::markWorkingFolder(drives.current.path());
    ASSERT_TRUE(QDir().mkpath(working + u"/Home/Documents"_s));
    // Six files of 1 MiB are 6144 KiB, about six seconds at the 1000 KiB/s set below. The offset i
    // * 7 makes each file's bytes differ: byte 2 of file 1 is (262 + 7) & 0xff = 13. The space and
    // the quotes in the names put the quoting along the way to the test.
    for (int i = 0; i < 6; ++i) {
        QByteArray data(1024 * 1024, '\0');
        for (int j = 0; j < data.size(); ++j)
            data[j] = char((j * 131 + i * 7) & 0xff);
        ASSERT_TRUE(TreeFiles::writeFile(working + u"/Home/Documents/part %1 \"q\".bin"_s.arg(i), data));
    }
    // exec replaces the shell with rsync under the same pid, so a signal sent to that pid reaches
    // the copy itself and not a wrapper.
    const QString slow =
        script.writeExecutable(u"bin/rsync"_s, u"#!/bin/bash\nexec /usr/bin/rsync --bwlimit=1000 \"$@\"\n"_s);
    RsyncSupport::resetForTesting();
    RsyncSupport::setSystemCandidatesForTesting(QStringList { slow });
    // The probe reports through a callback, so the event loop has to run until it has; only then
    // can current() be relied on.
    bool probed = false;
    RsyncSupport::refresh([&probed] { probed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return probed; }, TransferWindowDriver::kWaitMs));
    ASSERT_TRUE(RsyncSupport::current());
}

QString WatchableTransfer::configuredDrive() const
{
    // Lets the script load its own configuration, so this is the value the service would use,
    // whatever the quoting in the file. configuration() gives the raw text instead.
    return script.eval(u"load_cfg; printf '%s' \"$NVMe\""_s).output;
}

QString WatchableTransfer::configuration() const
{
    return script.readFile(script.velmoraDir() + u"/velmora.conf"_s);
}

TransferWindowDriver::TransferWindowDriver(DriveTransferView &view, DriveTransferModel &model)
    : m_view(&view)
    , m_model(model)
{
    // The connection ends with the view and not with the driver, so the driver must stay alive as
    // long as the model can still report changes to that view.
    QObject::connect(&m_model, &DriveTransferModel::changed, &view, [this] { note(); });
    // The first stage is on show before any change is reported, so it is noted here.
    note();
}

QString TransferWindowDriver::stage() const
{
    // The pages' object names serve as the stage names.
    return find<QStackedWidget>(u"stages"_s)->currentWidget()->objectName();
}

QString TransferWindowDriver::phaseTitle() const
{
    return find<QLabel>(u"phaseTitle"_s)->text();
}

QStringList TransferWindowDriver::detailTexts() const
{
    QStringList rows;
    if (QWidget *panel = find<QWidget>(u"panel"_s)) {
        for (QWidget *row : panel->findChildren<QWidget *>(u"info"_s))
            rows.append(row->findChild<QLabel *>(u"text"_s)->text());
    }
    return rows;
}

int TransferWindowDriver::rowOf(const QString &path) const
{
    QListWidget *list = find<QListWidget>(u"drives"_s);
    // A missing list counts as "not listed", which lets pick() poll this.
    for (int i = 0; list && i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toString() == path)
            return i;
    }
    return -1;
}

void TransferWindowDriver::pick(const QString &path)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(path) >= 0; }, kWaitMs)) << "not listed: " << path.toStdString();
    QListWidget *list = find<QListWidget>(u"drives"_s);
    // The viewport receives an item view's mouse events, and visualItemRect() is in its
    // coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(rowOf(path))).center());
    ASSERT_EQ(m_view->picker().selectedPath(), path);
    // Both conditions are needed: the pre-check and the speed test have to be over before the
    // start button is worth pressing. On a timeout the panel's texts show how far it got.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !m_view->picker().isChecking() && m_view->picker().benchmark().has_value(); }, kWaitMs))
        << detailTexts().join(u'\n').toStdString();
}

void TransferWindowDriver::pressStart()
{
    QPushButton *start = find<QPushButton>(u"start"_s);
    ASSERT_TRUE(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    // The prompt appears only for some drives, so the confirmation is awaited only when the picker
    // says it shows one.
    if (m_view->picker().showsContinuePrompt()) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->confirmation() != nullptr; }, kWaitMs));
        QTest::mouseClick(m_view->confirmation()->confirmButton(), Qt::LeftButton);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage() == u"progress"_s; }, kWaitMs))
        << m_view->picker().startError().value_or(QString()).toStdString();
}

void TransferWindowDriver::expectStatistics(const QString &screenshot)
{
    // All the values have to be there in one and the same state, during the copying phase; an
    // early state with bytes but no rate yet isn't enough.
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
    WidgetChecks::saveScreenshot(*m_view, screenshot);
}

void TransferWindowDriver::note()
{
    // The QPointer turns null once the view is gone.
    if (!m_view)
        return;
    const QString shown = stage();
    QString line = shown;
    if (shown == u"progress"_s) {
        line += u": "_s + phaseTitle();
        QWidget *switchRow = find<QWidget>(u"switchRow"_s);
        // isVisibleTo() asks whether the row would show within the view, so it also works while
        // the window itself is hidden.
        if (switchRow->isVisibleTo(m_view))
            line += u" / "_s + switchRow->findChild<QLabel *>(u"message"_s)->text();
    } else if (shown == u"finished"_s) {
        line += u": "_s + find<QLabel>(u"finishedTitle"_s)->text();
    }
    // The model reports far more often than the title changes. Only a repeat of the last line is
    // dropped: A, A, B, A is kept as A, B, A.
    if (!seen.isEmpty() && seen.last() == line)
        return;
    seen.append(line);
    if (line.startsWith(u"progress: Switching to the new drive…"_s) && !savedSwitch) {
        savedSwitch = true;
        const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
        QDir().mkpath(folder);
        m_view->grab().save(folder + u"/drive-transfer-e2e-switching.png"_s);
    }
}
