// The cloud accounts window as a user meets it in the running application: opened from the
// Dock menu's "Cloud Accounts…", its Mounting tab switching the combined volume on over real
// FUSE and rclone, one source hidden, the drive revealed in the file manager, and each tab
// looked at on the X server's screen.
#include <csignal>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <QUrl>

#include "AppShell/AppShellHarness.h"
#include "Cloud/CloudMountManager.h"
#include "Cloud/RemoteManager.h"
#include "CloudFixtures.h"
#include "CloudMountFixtures.h"
#include "Platform/Pasteboard.h"
#include "Platform/PlatformTools.h"
#include "Platform/UserDefaults.h"
#include "Remotes/Views/RemotesWindowView.h"
#include "RemotesDockMenu.h"
#include "SftpServer.h"
#include "Support/DriveFixture.h"
#include "Support/PrivateSessionBus.h"
#include "Support/RealPointer.h"
#include "Support/RecordingFileManager.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper bound for each wait, two minutes. QTest::qWaitFor returns as soon as its condition holds,
// so a passing run does not spend this time; only a failing one does.
constexpr int kRemotesWaitMs = 120000;
const QString kTitle = u"Velmora — Remotes & Accounts"_s;
// The space is carried through every use of the name: the rclone remote, the object name
// "sourceRow.work docs", the folder in the mounted volume and the "work docs:" line that rclone
// lists.
const QString kAccount = u"work docs"_s;

// Each test gets its own drive, bus, home and running application. SetUp builds them from the
// outside in, the tests then act through the pointer and check the result in the widgets and
// outside them, and TearDown takes the application down before the members it ran on are
// destroyed.
class RemotesEndToEndTest : public ::testing::Test
{
protected:
    // The order matters: skip checks first, then bus, environment and rclone configuration, and
    // the application last, so that everything it reads at its start is already in place.
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        if (const auto why = RealPointer::missing())
            GTEST_SKIP() << *why;
        VELMORA_REQUIRE_FUSE();
        VELMORA_REQUIRE_DRIVE(m_drive);
        VELMORA_REQUIRE_PRIVATE_BUS(m_bus);
        // Stands in for the desktop's file manager: requests to this bus name reach m_files, whose
        // `shown` list the reveal step reads.
        ASSERT_TRUE(m_bus.serve(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s, &m_files));
        m_home = std::make_unique<BringUpHome>(m_drive);
        // The application's own volume, switched off until the user turns it on.
        m_home->manager.reset();
        // Written before the harness exists, so the application starts with the volume off and the
        // test can watch the switch turn it on.
        UserDefaults::shared().setValue(u"CloudDriveEnabled"_s, false);
        // The application's session bus is this private one: the process connects to it on its
        // first use, which comes after this (each test runs in a process of its own).
        m_home->cloud.environment.set("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
        pointServicesAtClosedPort(m_home->cloud.environment);
        PlatformTools::setRcloneCandidatesForTesting(QStringList { u"/usr/bin/rclone"_s });
        CloudHome::installHelperScript();
        m_docs = m_home->cloud.folder(u"docs"_s);
        ASSERT_TRUE(CloudHome::writeFile(m_docs + u"/plan.txt"_s, "plan"));
        // An alias remote points at a local folder, so this account needs no server or network.
        m_home->cloud.rclone({ u"config"_s, u"create"_s, kAccount, u"alias"_s, u"remote="_s + m_docs });
        // Both shared stores are dropped once the configuration is written, so the ones the
        // application uses are made after it.
        RemoteManager::resetSharedForTesting();
        CloudMountManager::resetSharedForTesting();
        m_harness = std::make_unique<AppShellHarness>();
    }
    void TearDown() override
    {
        // GoogleTest also calls this when SetUp skipped or failed. The harness is then null, and
        // the helper leaves out the shutdown but still resets the shared stores.
        stopRemotesHarness(m_harness);
    }

    // "Cloud Accounts…" from the Dock menu's "More…"; the view once its window is on screen.
    RemotesWindowView *openFromDockMenu()
    {
        RemotesWindowView *view = openRemotesFromDockMenu(m_harness->delegate(), kRemotesWaitMs);
        // The window is checked only if it exists. A failed opening was already recorded by the
        // helper's EXPECTs and reaches the test as a null view, which it asserts on.
        if (const QWidget *window = m_harness->delegate().remotesWindow()) {
            EXPECT_EQ(window->windowTitle(), kTitle);
            EXPECT_EQ(window->size(), QSize(720, 500));
        }
        return view;
    }

    void screenshot(const QString &name, const QWidget &view)
    {
        // The picture is taken from the screen, not rendered from the widget, so the event loop
        // gets time to paint first. The area is the frame of the view's top-level window, so a
        // dialog shows only where it overlaps that.
        QTest::qWait(400);
        WidgetChecks::saveScreenImage(u"remotes-e2e-"_s + name, view.window()->frameGeometry());
    }

    // Members are destroyed in reverse order, so the drive declared here outlives m_home, which is
    // built on it.
    DriveFixture m_drive;
    PrivateSessionBus m_bus;
    RecordingFileManager m_files;
    std::unique_ptr<BringUpHome> m_home;
    QString m_docs;
    std::unique_ptr<AppShellHarness> m_harness;
};

TEST_F(RemotesEndToEndTest, TheMountingTabMountsTheDriveHidesASourceAndRevealsIt)
{
    RemotesWindowView *view = openFromDockMenu();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selectedTab(), RemotesWindowView::CloudTab::Accounts);
    EXPECT_FALSE(view->findChild<QWidget *>(u"rcloneBanner"_s)->isVisible());
    screenshot(u"accounts"_s, *view);

    auto *mounting = view->findChild<QWidget *>(u"segment.Mounting"_s);
    ASSERT_NE(mounting, nullptr);
    ASSERT_TRUE(clickOn(*mounting));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->selectedTab() == RemotesWindowView::CloudTab::Mounting; }, kRemotesWaitMs));
    // Looks the row up afresh on each call and gives null while there is none, so it can serve as
    // a wait condition and does not hold on to a row that was replaced.
    const auto row = [&](const QString &id) {
        return view->findChild<QWidget *>(u"sourceRow."_s + id);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(kAccount) && row(u"Home"_s); }, kRemotesWaitMs));
    CloudMountManager &mount = CloudMountManager::shared();
    EXPECT_FALSE(mount.enabled());
    EXPECT_EQ(view->findChild<QLabel *>(u"driveStatus"_s)->text(), u"Off"_s);
    // While the volume is off, the counts line does not exist at all, rather than being empty.
    EXPECT_EQ(view->findChild<QLabel *>(u"countsLine"_s), nullptr);

    // The switch brings the volume up: FUSE shows it, the card says so.
    auto *driveSwitch = view->findChild<QCheckBox *>(u"driveSwitch"_s);
    ASSERT_NE(driveSwitch, nullptr);
    ASSERT_TRUE(clickOn(*driveSwitch));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *status = view->findChild<QLabel *>(u"driveStatus"_s);
            return status && status->text() == u"Mounted as “Velmora”"_s;
        },
        kRemotesWaitMs))
        << m_home->logText();
    EXPECT_TRUE(UserDefaults::shared().value(u"CloudDriveEnabled"_s).toBool());
    ASSERT_TRUE(mount.mountPoint());
    const QString point = *mount.mountPoint();
    QString type;
    // Looks beyond the application's own state: the mount must be listed by the system, with the
    // type an rclone mount has.
    ASSERT_TRUE(isListedMount(point, &type));
    EXPECT_EQ(type, u"fuse.rclone"_s);
    // QDir sorts by name by default, so "Home" comes before "work docs". The root holds one folder
    // per shown source.
    EXPECT_EQ(QDir(point).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList { u"Home"_s, kAccount }));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *counts = view->findChild<QLabel *>(u"countsLine"_s);
            return counts && counts->text() == u"2 mounted · 0 unavailable · 2 of 2 sources shown"_s;
        },
        kRemotesWaitMs));
    screenshot(u"mounting"_s, *view);

    // Hiding the account rebuilds the volume once, without it.
    int repairs = 0;
    QObject::connect(&mount, &CloudMountManager::statusChanged, view, [&] {
        repairs += mount.status() == CloudMountManager::Status::repairing();
    });
    auto *shown = row(kAccount)->findChild<QCheckBox *>(u"sourceSwitch"_s);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(clickOn(*shown));
    // The status alone would not do, as it is still mounted right after the click. One repair must
    // have been seen and all work finished. A second repair would make the count 2, and this
    // condition could not hold.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return repairs == 1 && !mount.remounting() && !mount.operationsPending(); }, kRemotesWaitMs))
        << m_home->logText();
    EXPECT_EQ(mount.status(), CloudMountManager::Status::mounted()) << m_home->logText();
    EXPECT_EQ(QDir(point).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { u"Home"_s });
    // The preference stores the hidden sources, not the shown ones.
    EXPECT_EQ(UserDefaults::shared().value(u"CloudDriveExcludedRemotes"_s).toStringList(), QStringList { kAccount });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *counts = view->findChild<QLabel *>(u"countsLine"_s);
            // The total still includes the hidden source, so "2 of 2" becomes "1 of 2" while the
            // mounted count drops to 1.
            return counts && counts->text() == u"1 mounted · 0 unavailable · 1 of 2 sources shown"_s;
        },
        kRemotesWaitMs));
    // Checked again after the wait for the counts, to catch a second rebuild that started late.
    EXPECT_EQ(repairs, 1);
    screenshot(u"mounting-one-hidden"_s, *view);

    // "Reveal in Finder" shows the mount point in the file manager.
    QPushButton *reveal = nullptr;
    // The condition assigns `reveal` on each poll, so after the wait it points to the button that
    // was last found visible.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            reveal = view->findChild<QPushButton *>(u"revealButton"_s);
            return reveal && reveal->isVisible();
        },
        kRemotesWaitMs));
    ASSERT_TRUE(clickOn(*reveal));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_files.shown.isEmpty(); }, kRemotesWaitMs));
    // The first request must name exactly one item, a URL that is turned back into a local path
    // for the comparison.
    ASSERT_EQ(m_files.shown.front().size(), 1);
    EXPECT_EQ(QUrl(m_files.shown.front().front()).toLocalFile(), point);

    auto *devices = view->findChild<QWidget *>(u"segment.Devices"_s);
    ASSERT_NE(devices, nullptr);
    ASSERT_TRUE(clickOn(*devices));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->selectedTab() == RemotesWindowView::CloudTab::Devices; }, kRemotesWaitMs));
    screenshot(u"devices"_s, *view);
}

TEST_F(RemotesEndToEndTest, AnSftpAccountIsTestedExplainedCopiedAndRemoved)
{
    // rclone's own SFTP server on 127.0.0.1, the account pointing at it.
    SftpServer server(m_home->cloud, u"box"_s);
    // Read while the server runs, because the refusal message is compared with it after the server
    // has stopped.
    const QString port = server.port();
    ASSERT_FALSE(port.isEmpty());

    RemotesWindowView *view = openFromDockMenu();
    ASSERT_NE(view, nullptr);
    const auto widget = [&](const QString &name) {
        return view->findChild<QWidget *>(name);
    };
    // Waits until the named widget can be used, scrolls it into view and clicks it. If the wait
    // runs out with the widget present but hidden or disabled, the failure is recorded and the
    // click is still tried; without a widget the result is false.
    const auto clickNamed = [&](const QString &name) {
        QWidget *target = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                target = widget(name);
                return target && target->isVisible() && target->isEnabled();
            },
            kRemotesWaitMs))
            << name.toStdString();
        if (!target)
            return false;
        // Scrolled into view first, as the user would.
        for (QWidget *up = target->parentWidget(); up; up = up->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                // Only the nearest enclosing scroll area is moved.
                scroll->ensureWidgetVisible(target);
                break;
            }
        }
        // Lets the scrolling take effect before clickOn works out where the middle of the widget
        // lies on the screen.
        QTest::qWait(100);
        return clickOn(*target);
    };
    ASSERT_TRUE(clickNamed(u"accountRow.box"_s));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *name = view->findChild<QLabel *>(u"detailsName"_s);
            return name && name->text() == u"box"_s;
        },
        kRemotesWaitMs));
    ASSERT_TRUE(clickNamed(u"testConnectionButton"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->testResult().has_value() && !view->isTesting(); }, kRemotesWaitMs));
    EXPECT_EQ(view->testResult(), (RemotesWindowView::TestResult { true, u"Connected to box."_s }));
    screenshot(u"sftp-ok"_s, *view);

    // The server goes away: the box explains the refused dial to this machine.
    server.stop();
    ASSERT_TRUE(clickNamed(u"testConnectionButton"_s));
    // The earlier success may still be there just after the click, so the wait asks for a result
    // that is not ok; having any result would not prove that the second test had run.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->testResult().has_value() && !view->testResult()->ok && !view->isTesting(); },
            kRemotesWaitMs));
    const QString message = view->testResult()->message;
    EXPECT_TRUE(message.startsWith(u"Nothing's listening on 127.0.0.1:"_s + port + u"."_s)) << message.toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *shown = view->findChild<QLabel *>(u"testMessage"_s);
            return shown && shown->text() == message;
        },
        kRemotesWaitMs));
    screenshot(u"sftp-refused"_s, *view);
    ASSERT_TRUE(clickNamed(u"copyErrorButton"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->justCopied(); }, kRemotesWaitMs));
    // The clipboard must hold the whole message, not just the start checked above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pasteboard::string() == message; }, kRemotesWaitMs));
    screenshot(u"sftp-copied"_s, *view);

    // Removed after the confirmation; the other account stays.
    ASSERT_TRUE(clickNamed(u"removeButton"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->removeConfirmDialog() != nullptr; }, kRemotesWaitMs));
    QDialog *dialog = view->removeConfirmDialog();
    // The confirming click uses the real pointer, so the dialog has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->findChild<QLabel *>(u"removeConfirmTitle"_s)->text(), u"Remove “box”?"_s);
    screenshot(u"remove-confirm"_s, *view);
    auto *confirm = dialog->findChild<QPushButton *>(u"removeConfirmButton"_s);
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(clickOn(*confirm));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !view->selectedRemoteName() && !widget(u"accountRow.box"_s); }, kRemotesWaitMs));
    // Asks rclone itself, so the removal is proved in its configuration and not just in the
    // window. It prints one name per line, each with a colon; the empty part after the last line
    // break is skipped.
    const QStringList listed = m_home->cloud.rclone({ u"listremotes"_s }).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(listed, QStringList { kAccount + u':' });
    screenshot(u"removed"_s, *view);
}

} // namespace
