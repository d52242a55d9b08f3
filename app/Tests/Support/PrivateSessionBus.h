#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QObject;

// A D-Bus session bus of the test's own (a dbus-daemon child on a socket in a private
// folder, with no service files, so no desktop program is started on demand), so services
// the code talks to can be stood in for without touching the user's session. Objects registered here
// answer on the thread that owns the bus: keep its event loop running while the code under
// test calls them.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // The daemon runs and the test's connection to it is up.
    bool ready() const;
    // For DBUS_SESSION_BUS_ADDRESS of the code under test.
    QString address() const;
    QDBusConnection connection() const;
    // A further connection to the bus, as the code under test would hold its own; closed
    // with the bus.
    QDBusConnection newClient();
    // Exports every slot of `object` at `path` and claims `service` for it.
    bool serve(const QString &service, const QString &path, QObject *object);

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QString m_connectionName;
    QStringList m_clientNames;
    QDBusConnection m_connection { QString() };
    bool m_ready = false;
};

// Skips the test when no private bus could be started (dbus-daemon missing).
#define VELMORA_REQUIRE_PRIVATE_BUS(bus)                                                                               \
    do {                                                                                                               \
        if (!(bus).ready())                                                                                            \
            GTEST_SKIP() << "no private D-Bus session bus could be started";                                           \
    } while (0)
