#pragma once

#include <cmath>
#include <csignal>
#include <map>

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QTest>

#include "AppCatalogue/AppDiscovery.h"
#include "AppShell/AppShellHarness.h"
#include "Foundation/Launchctl.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/Views/PopoverWindow.h"
#include "Platform/Views/StatusItem.h"
#include "Popover/Views/ActionsSection.h"
#include "Popover/Views/ContentView.h"
#include "Popover/Views/PopoverButton.h"
#include "Support/AppSystemRoot.h"
#include "Support/AwaitCompletion.h"
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/HomeProcesses.h"
#include "Support/PrivateSessionBus.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/RecordingFileManager.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/WidgetChecks.h"
#include "Support/XServerFacts.h"

// The application on the private X display with a tray, an installed and loaded service (the
// launch has no scripts to write) reporting a loop-mounted drive with its Apps folder, and this
// computer's apps under a system root of the test's own. Its session bus is a private one where
// a recording file manager answers.
class AppsEndToEndFixture : public ::testing::Test
{
public:
    // What the display shows once a moment's drawing has settled, as screenshots/<name>.png.
    static void screenshot(const QString &name)
    {
        QTest::qWait(150);
        WidgetChecks::saveScreenImage(name);
    }

protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs the private X display";
        // The user's clicks are the X server's pointer.
        REQUIRE_REAL_PEER(RealPointer::missing());
        VELMORA_REQUIRE_DRIVE(m_drive);
        VELMORA_REQUIRE_PRIVATE_BUS(m_bus);
        ASSERT_TRUE(m_fileManagerServed);
        QString why;
        if (!m_tray.start(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(m_system.isValid());
        pointServicesAtClosedPort(m_env);
        // Loaded as set-up leaves it: the popover shows its actions, the Apps tile among them,
        // only for a loaded service.
        m_agentPidFile = installReturningUsersService(m_home.path());
        ASSERT_EQ(awaitCompletion([&](QObject *c, ProcessCompletion done) { launchctlReload(agentPath(), c, done); })
                      .status,
            0);
        ASSERT_TRUE(awaitLaunchctlList(QStringLiteral("com.velmora.service")));
        AppDiscovery::resetCacheForTesting();
        reportDrive(m_drive.path());
        ASSERT_TRUE(QDir().mkpath(perMacFolder(m_drive.path()) + QStringLiteral("/Apps")));
    }
    void TearDown() override
    {
        AppDiscovery::resetCacheForTesting();
        if (m_agentPidFile.isEmpty())
            return;
        awaitCompletion([&](QObject *c, ProcessCompletion done) { launchctlUnload(agentPath(), c, done); });
        HomeProcesses::signal(readPid(m_agentPidFile), SIGKILL, m_home.path());
    }
    QString agentPath() const
    {
        return m_home.file(QStringLiteral("Library/LaunchAgents/com.velmora.service.plist"));
    }
    // A click of the X server's pointer in the middle of `widget` once the X server shows its
    // window uppermost there, where Qt has it, and Qt has seen the pointer come in, as a user's
    // click follows the pointer's arrival. A window that grows to fit its content moves the
    // widget under the pointer: then the pointer follows it. A widget Qt holds but does not
    // show (a section the popover hides) is never clicked: a click given to it through Qt alone
    // would do what no user can.
    static bool clickOnScreen(const QWidget &widget, int timeoutMs)
    {
        const QPointer<const QWidget> target(&widget);
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const auto shown = [&] {
                if (!target || !target->isVisible())
                    return false;
                const QWidget *window = target->window();
                const quint32 id = quint32(window->winId());
                return XServerFacts::windowState(id).geometry == window->geometry()
                    && XServerFacts::uppermostAt(id, target->mapToGlobal(target->rect().center()));
            };
            if (!QTest::qWaitFor(shown, int(deadline.remainingTime())) || !target)
                return false;
            if (!RealPointer::moveTo(*target, target->rect().center()))
                return false;
            if (QTest::qWaitFor([&] { return !target || target->underMouse(); }, 2000))
                return target && RealPointer::click();
        }
        return false;
    }
    // The user clicks the tray icon once the tray has docked it; false, with the failed step
    // reported, when that cannot be done.
    bool clickTrayIcon(int timeoutMs)
    {
        AppDelegate &delegate = m_harness.delegate();
        delegate.setUpMainUI();
        QWidget *icon = nullptr;
        if (!QTest::qWaitFor([&] { return (icon = WidgetChecks::trayIconWindow()) != nullptr; }, timeoutMs)
            || !QTest::qWaitFor([&] { return delegate.statusItem()->geometry().isValid(); }, timeoutMs)) {
            ADD_FAILURE() << "no tray icon";
            return false;
        }
        // The tray embeds the icon's window: Qt does not know where that puts it on the screen,
        // the X server does.
        XServerFacts::WindowState docked;
        if (!QTest::qWaitFor([&] {
                docked = XServerFacts::windowState(quint32(icon->winId()));
                return docked.embedded && docked.viewable && docked.geometry.isValid();
            }, timeoutMs)) {
            ADD_FAILURE() << "the tray did not dock the icon";
            return false;
        }
        const QPoint centre = docked.geometry.center();
        return RealPointer::xdotool({ QStringLiteral("mousemove"), QString::number(centre.x()),
            QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1") });
    }
    // The user clicks the tray icon for the popover; its content once the service's running
    // area shows, else none (the failed step is reported).
    ContentView *openPopoverByClick(int timeoutMs)
    {
        AppDelegate &delegate = m_harness.delegate();
        if (!clickTrayIcon(timeoutMs))
            return nullptr;
        if (!QTest::qWaitFor([&] { return delegate.popover()->isShown(); }, timeoutMs)) {
            ADD_FAILURE() << "the icon's click opened no popover";
            return nullptr;
        }
        auto *content = qobject_cast<ContentView *>(delegate.popover()->content());
        if (!content
            || !QTest::qWaitFor([&] { return content->serviceArea() == ContentView::ServiceArea::Running; }, timeoutMs)) {
            ADD_FAILURE() << "the popover shows no running service";
            return nullptr;
        }
        return content;
    }
    // Then its Apps tile, clicked once the popover has grown to fit the running area, which
    // moves the tile.
    bool clickAppsTile(ContentView &content, int timeoutMs)
    {
        PopoverButton *tile = content.actionsSection()->button(QStringLiteral("Apps"));
        EXPECT_NE(tile, nullptr);
        auto *popover = qobject_cast<PopoverWindow *>(content.window());
        const auto fitted = [&] {
            const std::optional<QRect> area = popover->availableGeometry(m_harness.delegate().statusItem()->geometry());
            const double maximum = PopoverWindow::maximumHeight(area ? std::optional<double>(area->height()) : std::nullopt);
            return std::abs(content.reportedHeight() - content.naturalHeight()) < 0.5
                && std::abs(popover->height() - PopoverWindow::fittedHeight(content.naturalHeight(), maximum)) <= 1;
        };
        EXPECT_TRUE(popover && QTest::qWaitFor(fitted, timeoutMs)) << "the popover did not fit its content";
        screenshot(QStringLiteral("apps-e2e-popover"));
        return tile && clickOnScreen(*tile, timeoutMs);
    }
    // Whether the process's session bus, which the shared workspace uses, is the private one:
    // it is the bus the process first connected to, so a second test in the same process has
    // the first one's (ctest gives each test a process of its own).
    bool onThePrivateBus() const
    {
        const QDBusConnection process = QDBusConnection::sessionBus();
        return process.isConnected() && m_bus.connection().interface()->isServiceRegistered(process.baseService());
    }
    // A fixture app in the home's Applications folder, "com.example." and its name in lower
    // case, blanks left out, as its identifier; kept for the test's length.
    FixtureApp &addApp(const QString &name, int fillerFiles = 40, qint64 fillerBytes = 64 * 1024)
    {
        FixtureApp::Options options;
        options.name = name;
        options.identifier = QStringLiteral("com.example.") + QString(name).remove(u' ').toLower();
        options.fillerFiles = fillerFiles;
        options.fillerBytes = fillerBytes;
        auto [at, added] = m_apps.try_emplace(name, m_home.file(QStringLiteral("Applications")), options);
        EXPECT_TRUE(at->second.isValid());
        return at->second;
    }
    bool serveFileManager()
    {
        if (!m_bus.ready())
            return false;
        m_env.set("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
        return m_bus.serve(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"), &m_fileManager);
    }
    // The service's status file, naming `drive` mounted and marked.
    void reportDrive(const QString &drive)
    {
        writeFile(m_home.file(QStringLiteral(".velmora/state/status.json")), statusFile(drive, true, true));
    }

    TrayHost m_tray;
    // The offloader keeps 200 MB free beyond what it archives.
    DriveFixture m_drive { DriveFixture::Options { .sizeMiB = 400 } };
    AppSystemRoot m_system;
    TempHome m_home;
    PrivateSessionBus m_bus;
    RecordingFileManager m_fileManager;
    ScopedEnvironment m_env;
    QString m_agentPidFile;
    // Before the harness is made: the process's session bus, and with it the shared workspace's,
    // is the one the application first connects to.
    bool m_fileManagerServed = serveFileManager();
    AppShellHarness m_harness;
    std::map<QString, FixtureApp> m_apps;
};
