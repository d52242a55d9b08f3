#pragma once

#include <map>

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QTest>

#include "AppCatalogue/AppDiscovery.h"
#include "AppShell/AppShellHarness.h"
#include "Foundation/PerMacFolder.h"
#include "Support/AppSystemRoot.h"
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/PrivateSessionBus.h"
#include "Support/RecordingFileManager.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/WidgetChecks.h"

// The application on the private X display with a tray, an installed service (the launch has
// no scripts to write) reporting a loop-mounted drive with its Apps folder, and this computer's
// apps under a system root of the test's own. Its session bus is a private one where a
// recording file manager answers.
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
        VELMORA_REQUIRE_DRIVE(m_drive);
        VELMORA_REQUIRE_PRIVATE_BUS(m_bus);
        ASSERT_TRUE(m_fileManagerServed);
        QString why;
        if (!m_tray.start(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(m_system.isValid());
        pointServicesAtClosedPort(m_env);
        installBundledScripts(m_home.path());
        AppDiscovery::resetCacheForTesting();
        reportDrive(m_drive.path());
        ASSERT_TRUE(QDir().mkpath(perMacFolder(m_drive.path()) + QStringLiteral("/Apps")));
    }
    void TearDown() override
    {
        AppDiscovery::resetCacheForTesting();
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
    // Before the harness is made: the process's session bus, and with it the shared workspace's,
    // is the one the application first connects to.
    bool m_fileManagerServed = serveFileManager();
    AppShellHarness m_harness;
    std::map<QString, FixtureApp> m_apps;
};
