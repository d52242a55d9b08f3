#include "Support/PrivateSessionBus.h"

#include <atomic>

#include <QFile>
#include <QObject>

using namespace Qt::StringLiterals;

namespace
{

// A session bus that listens only on a socket in `folder` and activates nothing.
QByteArray configIn(const QString &folder)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir="
        + folder.toUtf8().toPercentEncoding("/")
        + "</listen>\n"
          "  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n"
          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
          "    <allow eavesdrop=\"true\"/>\n"
          "    <allow own=\"*\"/>\n"
          "  </policy>\n"
          "</busconfig>\n";
}

QString freshConnectionName()
{
    static std::atomic<int> next { 0 };
    return u"velmora-test-bus-"_s + QString::number(++next);
}

} // namespace

PrivateSessionBus::PrivateSessionBus()
    : m_connectionName(freshConnectionName())
{
    if (!m_folder.isValid())
        return;
    const QString config = m_folder.filePath(u"bus.conf"_s);
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(configIn(m_folder.path())) < 0)
        return;
    file.close();
    m_daemon.start(u"dbus-daemon"_s, { u"--config-file="_s + config, u"--nofork"_s, u"--print-address=1"_s });
    if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
        return;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    m_connection = QDBusConnection::connectToBus(m_address, m_connectionName);
    m_ready = m_connection.isConnected();
}

PrivateSessionBus::~PrivateSessionBus()
{
    for (const QString &name : std::as_const(m_clientNames))
        QDBusConnection::disconnectFromBus(name);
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

QDBusConnection PrivateSessionBus::newClient()
{
    const QString name = freshConnectionName();
    m_clientNames << name;
    return QDBusConnection::connectToBus(m_address, name);
}

bool PrivateSessionBus::serve(const QString &service, const QString &path, QObject *object)
{
    return m_ready && m_connection.registerObject(path, object, QDBusConnection::ExportAllSlots)
        && m_connection.registerService(service);
}
