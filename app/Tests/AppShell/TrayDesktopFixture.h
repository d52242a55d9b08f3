#pragma once

// A desktop whose tray, if any, is a StatusNotifier host on a private session bus: the test's
// own watcher, registered there from the start or when the test says, and the application
// delegate over today's neighbours made on that bus.
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QStringList>
#include <QTest>
#include <QThread>

#include "AppShell/AppShellHarness.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Support/NotifierWatcher.h"
#include "Support/PrivateSessionBus.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

inline constexpr int kTrayDesktopWaitMs = 20000;

class TrayDesktopFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_PRIVATE_BUS(m_bus);
        m_watcher.moveToThread(&m_watcherThread);
        m_watcherThread.start();
        if (withWatcherFromStart())
            ASSERT_NO_FATAL_FAILURE(registerWatcher());
        m_client = m_bus.newClient();
        pointServicesAtClosedPort(m_env);
        m_env.set("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
        UserDefaults::shared().setValue(QStringLiteral("SimpleWelcomeSeen"), true);
        ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);
        // Made on the private bus: the application's session bus is the one it first sees.
        m_harness = std::make_unique<AppShellHarness>();
    }
    // A panel with a tray on the bus before the application starts.
    virtual bool withWatcherFromStart() const
    {
        return true;
    }
    void registerWatcher()
    {
        m_watcherConnection = m_bus.newClient();
        ASSERT_TRUE(m_watcherConnection.registerObject(QStringLiteral("/StatusNotifierWatcher"),
            &m_watcher,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(m_watcherConnection.registerService(QString::fromLatin1(NotifierWatcher::kService)));
    }
    void TearDown() override
    {
        m_harness.reset();
        m_watcherThread.quit();
        m_watcherThread.wait();
    }

    // The call's reply, waited for with the event loop running: the item answers on this thread.
    std::optional<QDBusMessage> called(const QString &service,
        const QString &interface,
        const QString &method,
        const QVariantList &arguments,
        const QString &path = QStringLiteral("/StatusNotifierItem"))
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        call.setArguments(arguments);
        const QDBusPendingCall pending = m_client.asyncCall(call);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, kTrayDesktopWaitMs))
            return std::nullopt;
        return pending.reply();
    }
    QVariant property(const QString &service, const QString &name)
    {
        const std::optional<QDBusMessage> reply = called(service,
            QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"),
            { QStringLiteral("org.kde.StatusNotifierItem"), name });
        if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().isEmpty())
            return {};
        return reply->arguments().constFirst().value<QDBusVariant>().variant();
    }
    // The labels of a menu the item exports, submenus' after their own, as the desktop reads them.
    QStringList exportedLabels(const QString &service, const QString &path)
    {
        const std::optional<QDBusMessage> reply = called(service,
            QStringLiteral("com.canonical.dbusmenu"),
            QStringLiteral("GetLayout"),
            { 0, -1, QStringList { QStringLiteral("label") } },
            path);
        if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().size() < 2)
            return {};
        return NotifierWatcher::menuLabels(reply->arguments().at(1).value<QDBusArgument>());
    }

    PrivateSessionBus m_bus;
    QDBusConnection m_watcherConnection { QString() };
    QThread m_watcherThread;
    NotifierWatcher m_watcher;
    QDBusConnection m_client { QString() };
    TempHome m_home;
    ScopedEnvironment m_env;
    std::unique_ptr<AppShellHarness> m_harness;
};
