#include "Support/PrivateSessionBus.h"

#include <atomic>

#include <QObject>

using namespace Qt::StringLiterals;

namespace
{

QString freshConnectionName()
{
    static std::atomic<int> next { 0 };
    return u"velmora-test-bus-"_s + QString::number(++next);
}

} // namespace

PrivateSessionBus::PrivateSessionBus()
    : m_connectionName(freshConnectionName())
{
    m_daemon.start(u"dbus-daemon"_s, { u"--session"_s, u"--nofork"_s, u"--print-address=1"_s });
    if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
        return;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    m_connection = QDBusConnection::connectToBus(m_address, m_connectionName);
    m_ready = m_connection.isConnected();
}

PrivateSessionBus::~PrivateSessionBus()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

bool PrivateSessionBus::ready() const
{
    return m_ready;
}

QString PrivateSessionBus::address() const
{
    return m_address;
}

QDBusConnection PrivateSessionBus::connection() const
{
    return m_connection;
}

bool PrivateSessionBus::serve(const QString &service, const QString &path, QObject *object)
{
    return m_ready && m_connection.registerObject(path, object, QDBusConnection::ExportAllSlots)
        && m_connection.registerService(service);
}
